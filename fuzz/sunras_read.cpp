// Sun raster files through the probe and the raw and byte-encoded chains.
//  - an accepted header has a positive size, a depth of 1, 8, 24 or 32 and a map of at most 768 bytes;
//  - no line is longer than the line size and no more lines than the height come out; the raw
//    types deliver whole lines only (data that ends early is reported, never handed out in part).
#include <cstdint>

#include "fuzz/format_read.h"
#include "tav/core/memory_storage.h"
#include "tav/formats/sunras/read_sunras.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  ByteArrayInputStorage storage(data, static_cast<std::int32_t>(size));
  TavSunrasHeader* h = nullptr;
  try {
    h = TavReadSunras::private_header(&storage);
  } catch (const TavStatus&) {
  }
  if (!h) return 0;
  FUZZ_CHECK(h->width > 0 && h->height > 0 && h->map_length >= 0 && h->map_length <= 768);
  FUZZ_CHECK(h->depth == 1 || h->depth == 8 || h->depth == 24 || h->depth == 32);
  TavRoot* link = nullptr;
  try {
    link = TavReadSunras::create(&storage, h);
  } catch (const TavStatus&) {
  }
  fuzz_check_reader(link, h->type != 2, false);
  TavPrivateHeader::release(h);
  return 0;
}
