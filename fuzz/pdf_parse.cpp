// The PDF reader core on arbitrary files: open, read the structure, load every page and resolve
// every object of the cross-reference table. Every call answers a known code, an error exit
// gives back every pool block, and closing always frees the file and the pool.
#include <cstring>

#include "fuzz/pdf_fuzz.h"
#include "tav/formats/pdf/detail/pdf_internal.h"

using namespace tav::detail;

namespace {

void check_string(const TavPdfInfoString& s) {
  if (s.text == nullptr) return;
  FUZZ_CHECK(s.length >= 0);
  FUZZ_CHECK(s.text[s.length] == 0 && s.text[s.length + 1] == 0);
}

// Blocks the last good page's chain holds: they stay until the next page or close.
int chain_blocks() {
  int n = 0;
  for (int r = tavpdf_state().chain_arena.first_run; r >= 0; r = tavpdf_pool_block(r).next_run)
    n += tavpdf_pool_block(r).run_length;
  return n;
}

// A chain is a 32-byte head, 96-byte records and the terminator counting them.
void check_chain(const TavPdfChainNode* head) {
  FUZZ_CHECK(head != nullptr && head->size == 32);
  std::uint32_t objects = 0;
  const TavPdfChainNode* n = head->next;
  for (; n && n->size == 96; n = n->next) ++objects;
  FUZZ_CHECK(n != nullptr && n->size == 8 && n->next == nullptr);
  std::uint32_t words[2];
  std::memcpy(words, n->data, 8);
  FUZZ_CHECK(words[0] == 0xDEADFEEDu && words[1] == objects + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_write_file(data, size);
  FUZZ_CHECK(tavpdf_open(fuzz_pdf_path().c_str()) == 0);
  PdfState& st = tavpdf_state();
  TavPdfDocumentRecord record;
  int code = tavpdf_page_count(&record);
  FUZZ_CHECK(fuzz_pdf_known_code(code));
  if (code != 0) {
    FUZZ_CHECK(tavpdf_pool_free_count() == kPdfBlockCount);
  } else {
    FUZZ_CHECK(record.page_count >= 0 && record.page_count == st.page_count);
    FUZZ_CHECK(record.version >= 0 && record.version <= 99);
    for (const TavPdfInfoString* s : {&record.title, &record.author, &record.subject, &record.keywords, &record.creator,
                                      &record.producer, &record.creation_date, &record.mod_date})
      check_string(*s);
    for (int p = 1; p <= record.page_count && p <= 64 && st.arenas_live; ++p) {
      TavPdfChainNode* head = nullptr;
      int page_code = tavpdf_get_page(p, &head);
      FUZZ_CHECK(fuzz_pdf_known_code(page_code));
      if (page_code != 0)
        FUZZ_CHECK(tavpdf_pool_free_count() == kPdfBlockCount);
      else
        check_chain(head);
    }
    int resolved = 0;
    for (PdfXrefSubsection* sub = st.xref_first; sub && st.arenas_live && resolved < 2000; sub = sub->next) {
      for (std::int32_t i = 0; i < sub->count && st.arenas_live && resolved < 2000; ++i, ++resolved) {
        std::int32_t number = sub->first + i;
        int c = tavpdf_protect([&] {
          tavpdf_arena_push();
          PdfObject* o = tavpdf_resolve(PdfReference{number, 0});
          FUZZ_CHECK(o != nullptr && o->type >= kPdfOperator && o->type <= kPdfEnd);
          if (o->type == kPdfStream && o->stream) {
            unsigned char block[4096];
            std::uint64_t total = 0;
            while (std::size_t n = tavpdf_source_read(o->stream, block, sizeof block)) total += n;
            FUZZ_CHECK(total <= kPdfMaxDecodedBytes);
            tavpdf_source_release(o->stream);
          }
          tavpdf_arena_pop();
        });
        FUZZ_CHECK(fuzz_pdf_known_code(c));
        if (c != 0) FUZZ_CHECK(tavpdf_pool_free_count() == kPdfBlockCount - chain_blocks());
      }
    }
  }
  FUZZ_CHECK(tavpdf_close() == 0);
  FUZZ_CHECK(st.pool == nullptr && st.file == nullptr && !st.open);
  FUZZ_CHECK(tavpdf_close() == 0);
  return 0;
}
