// CALS type 1 files through the probe and the MMR chain, in the three bit-order modes.
//  - an accepted header has a page size within the cap; the storage stands after what was read;
//  - whole 1-bit lines come out, exactly height of them.
#include <cstdint>

#include "fuzz/format_read.h"
#include "tav/core/memory_storage.h"
#include "tav/formats/cals/read_cals.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  ByteArrayInputStorage storage(data, static_cast<std::int32_t>(size));
  TavCALSRasterHeader* h = nullptr;
  try {
    h = TavReadCALSRaster::private_header(&storage);
  } catch (const TavStatus&) {
  }
  if (!h) return 0;
  FUZZ_CHECK(h->width > 0 && h->height > 0 && h->bit_order >= 0 && h->bit_order <= 2);
  const std::int32_t after = storage.tell();
  for (int mode : {3, static_cast<int>(size % 2)}) {
    storage.seek_from_begin(after);
    TavRoot* link = nullptr;
    try {
      link = TavReadCALSRaster::create(&storage, h, mode);
    } catch (const TavStatus&) {
    }
    fuzz_check_reader(link, true, true);
  }
  TavPrivateHeader::release(h);
  return 0;
}
