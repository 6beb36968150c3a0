// PNG files through the probe and both reader forms (row by row, whole interlaced image).
//  - an accepted header describes 1- or 8-bit samples, 1 or 3 channels (alpha composed away);
//  - lines have the announced size; a row error ends the image early, never past the height.
#include <cstdint>

#include "fuzz/format_read.h"
#include "tav/core/memory_storage.h"
#include "tav/formats/png/read_png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  ByteArrayInputStorage storage(data, static_cast<std::int32_t>(size));
  TavReadPNGHeader* h = nullptr;
  try {
    h = TavReadPNG::private_header(&storage);
  } catch (const TavStatus&) {
  }
  if (!h) return 0;
  const TavHeader d = h->tav_header();
  FUZZ_CHECK(d.bits_per_sample == 1 || d.bits_per_sample == 8);
  FUZZ_CHECK(d.samples_per_pixel == 1 || d.samples_per_pixel == 3);
  FUZZ_CHECK(d.bits_per_sample == 8 || d.samples_per_pixel == 1);
  TavRoot* link = nullptr;
  try {
    if (std::int64_t{d.width} * d.height <= kFuzzMaxPixels) link = TavReadPNG::create(&storage, h);
  } catch (const TavStatus&) {
  }
  fuzz_check_reader(link, true, false);
  TavPrivateHeader::release(h);
  return 0;
}
