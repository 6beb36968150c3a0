// BMP files and bare DIBs through the probes and the reader chains (raw, RLE8, RLE4, 16-bit).
//  - an accepted header describes a positive size, a known depth and a palette that covers it;
//  - the chain delivers whole lines of the raw line size, exactly height of them, and resets.
#include <algorithm>
#include <cstdint>

#include "fuzz/format_read.h"
#include "tav/core/memory_storage.h"
#include "tav/formats/bmp/read_bmp.h"

namespace {

void check_header(const TavReadDIBHeader* h) {
  FUZZ_CHECK(h->header.width > 0 && h->header.height > 0);
  const std::uint32_t bits = h->info.header.bits;
  FUZZ_CHECK(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24);
  if (bits <= 8) FUZZ_CHECK(h->info.colormap && h->info.colormap->entries() == (1 << bits));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > (1 << 20)) return 0;
  ByteArrayInputStorage storage(data, static_cast<std::int32_t>(size));
  for (int dib = 0; dib < 2; ++dib) {
    storage.to_begin();
    TavReadDIBHeader* h = nullptr;
    try {
      h = dib ? static_cast<TavReadDIBHeader*>(TavReadDIB::private_header(&storage))
              : TavReadBMP::private_header(&storage);
    } catch (const TavStatus&) {
    }
    if (!h) continue;
    check_header(h);
    TavRoot* link = nullptr;
    try {
      // Bottom-up RLE read top-down is mirrored whole: only small images are made.
      if (std::int64_t{h->header.width} * h->header.height <= kFuzzMaxPixels)
        link = TavReadDIB::create(&storage, h, (size & 1) != 0);
    } catch (const TavStatus&) {
    }
    fuzz_check_reader(link, true, true);
    TavPrivateHeader::release(h);
  }
  return 0;
}
