// CCITT MH/MR/MMR and LZW strips against libtiff: the coded bytes wrapped as the one strip of a
// TIFF page, decoded by libtiff's TIFFReadEncodedStrip and by our reader.
// Input: width (2 bytes little-endian, 13 bits), height (2 bytes, 10 bits), a kind byte, a byte
// left for the CCITT seeds' piece size, then the strip. Kind: bits 0-2 the coding (0 MH rows byte-
// aligned, 1 T.4 one-dimensional, 2 T.4 two-dimensional, 3 T.6, else LZW), bit 3 reversed bit
// order, bit 4 the T.4 fill bits (EOLs byte-aligned) or the LZW predictor, bits 5-7 the LZW
// samples (1-bit gray, 8-bit gray, 8-bit RGB, 4-bit gray, 16-bit gray, 2-bit gray).
#include "fuzz/ccitt_scan.h"
#include "fuzz/diff_tiff.h"

namespace {

constexpr std::uint32_t kMaxPixels = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6 || size > (1 << 18)) return 0;
  difftiff::StripPage page;
  page.width = (data[0] | (data[1] << 8)) & 0x1FFF;
  page.height = (data[2] | (data[3] << 8)) & 0x3FF;
  if (page.width == 0 || page.height == 0) return 0;
  // The lines a strip holds are what an input costs: the height is cut to keep a page small.
  page.height = std::min<std::uint32_t>(page.height, std::max<std::uint32_t>(1, kMaxPixels / page.width));
  const std::uint8_t kind = data[4];
  const int coding = kind & 7;
  page.fill = kind & 8 ? 2 : 1;
  if (coding <= 3) {
    static constexpr std::uint16_t kCompression[] = {2, 3, 3, 4};
    page.compression = kCompression[coding];
    if (coding == 1 || coding == 2) page.t4 = (coding == 2 ? 1u : 0u) | (kind & 16 ? 4u : 0u);
    page.photometric = 0;
  } else {
    static constexpr std::uint16_t kBits[] = {1, 8, 8, 4, 16, 2, 8, 8};
    const int form = (kind >> 5) & 7;
    page.compression = 5;
    page.bits = kBits[form];
    page.samples = form == 2 ? 3 : 1;
    page.photometric = form == 2 ? 2 : 1;
    if (kind & 16 && page.bits >= 8) page.predictor = 2;
  }
  const std::vector<std::uint8_t> tiff = difftiff::wrap_strip(page, data + 6, size - 6);
  const bool two_d = page.compression == 4 || (page.compression == 3 && (page.t4 & 1));
  const auto left_of_a0_line = [&]() -> std::int64_t {
    return ccittscan::a1_left_of_a0(data + 6, size - 6, page.width, page.height, page.compression == 3, page.fill == 2);
  };
  difftiff::check_page(tiff.data(), tiff.size(), 0,
                       two_d ? std::function<std::int64_t()>(left_of_a0_line) : std::function<std::int64_t()>());
  return 0;
}
