#include "tav/bilevel/ccitt_decode2d.h"

TavDecodeCCITT2DLine::TavDecodeCCITT2DLine(std::int32_t line_width)
    : width(line_width),
      mode(TavDecodeCCITTBWTables::mode_huffman_table(kTavCCITTFillValue), -9998, -9999),
      black(TavDecodeCCITTBWTables::black_huffman_table(kTavCCITTFillValue), -1, -1),
      white(TavDecodeCCITTBWTables::white_huffman_table(kTavCCITTFillValue), -1, -1) {
  // From the mode reader's short codes, which are every mode code when its table is whole.
  const std::int32_t n = mode.lookup_width();
  const bool whole = mode.short_shift() == 0 && n >= 1 && n <= 7;
  const std::uint32_t* codes = mode.short_slots();
  auto code_at = [&](std::uint32_t x, int left, std::int32_t& value, std::int32_t& length) {
    // The code at the top of the left bits of x (zeros below them); false unless a whole
    // mode code is there.
    const std::uint32_t window = left >= n ? x >> (left - n) : x << (n - left);
    const std::uint32_t s = codes[window & ((1u << n) - 1)];
    value = static_cast<std::int32_t>(s) >> 8;
    length = static_cast<std::int32_t>(s & 0xFF);
    return s != 0 && length <= left && value >= -3 && value <= kTavCCITTPass;
  };
  for (std::uint32_t x = 0; x < (1u << kPairBits); ++x) {
    std::uint32_t e = kNoMode | kNoMode << 7;
    std::int32_t v1, l1, v2, l2;
    if (whole && code_at(x, kPairBits, v1, l1)) {
      e = static_cast<std::uint32_t>(v1 + 3) | static_cast<std::uint32_t>(l1) << 4 | kNoMode << 7;
      const std::uint32_t rest = x & ((1u << (kPairBits - l1)) - 1);
      if (v1 != kTavCCITTHorizontal && code_at(rest, kPairBits - l1, v2, l2) && v2 != kTavCCITTHorizontal)
        e = (e & 0x7F) | static_cast<std::uint32_t>(v2 + 3) << 7 | static_cast<std::uint32_t>(l1 + l2) << 11;
    }
    pairs_[x] = static_cast<std::uint16_t>(e);
  }
}
