// The PDF reader on arbitrary files: describing a page (page 0: every page) and composing it.
//  - a header is good (status 1, a size, its document shared along the page chain, pages counted
//    up by one) or says -3 (no image layer);
//  - the composed page gives whole lines of its announced size and no more than its height;
//  - no document stays open and no link is left behind, whatever was reported.
#include <cstdint>

#include "fuzz/format_read.h"
#include "fuzz/pdf_fuzz.h"
#include "tav/core/file_storage.h"
#include "tav/formats/pdf/detail/pdf_internal.h"
#include "tav/formats/pdf/read_pdf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 20)) return 0;
  const std::int64_t links_before = TavRoot::live_count();
  fuzz_write_file(data, size);
  {
    FileInputStorage storage;
    FUZZ_CHECK(storage.open(fuzz_pdf_path()));
    const std::int32_t asked = size % 3 == 0 ? 0 : 1;
    TavReadPDFHeader* h = nullptr;
    try {
      h = TavReadPDF::private_header(&storage, asked);
    } catch (const TavStatus&) {
    }
    FUZZ_CHECK(!tav::detail::tavpdf_state().open);
    if (h) {
      FUZZ_CHECK(h->status == 1 || h->status == -3);
      FUZZ_CHECK(h->layer_count >= 0 && !h->open);
      FUZZ_CHECK(h->document && h->document->page_count >= 1 && h->document->page_count <= kTavPDFMaxPages);
      FUZZ_CHECK(h->page >= 1 && h->page <= h->document->page_count);
      if (h->status == 1) FUZZ_CHECK(h->header.width > 0 && h->header.height > 0 && h->layer_count > 0);
      std::int32_t page = h->page;
      for (TavReadPDFHeader* p = h; p;) {
        FUZZ_CHECK(p->page == page && p->document.get() == h->document.get());
        TavReadPDFHeader* next = nullptr;
        try {
          next = p->next();
        } catch (const TavStatus&) {
        }
        p = next;
        ++page;
      }
      if (h->status == 1) {
        TavRoot* link = nullptr;
        try {
          link = TavReadPDF::create(&storage, h);
        } catch (const TavStatus&) {
        }
        FUZZ_CHECK(!tav::detail::tavpdf_state().open);
        fuzz_check_reader(link, true, true);
      }
      TavPrivateHeader::release(h);
    }
  }
  FUZZ_CHECK(!tav::detail::tavpdf_state().open);
  FUZZ_CHECK(TavRoot::live_count() == links_before);
  return 0;
}
