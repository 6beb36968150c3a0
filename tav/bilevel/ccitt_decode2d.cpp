#include "tav/bilevel/ccitt_decode2d.h"

TavDecodeCCITT2DLine::TavDecodeCCITT2DLine(std::int32_t line_width)
    : width(line_width),
      mode(TavDecodeCCITTBWTables::mode_huffman_table(kTavCCITTFillValue), -9998, -9999),
      black(TavDecodeCCITTBWTables::black_huffman_table(kTavCCITTFillValue), -1, -1),
      white(TavDecodeCCITTBWTables::white_huffman_table(kTavCCITTFillValue), -1, -1) {
  // The pair table holds the T.4 mode codes; it stands for the mode reader's table when that
  // finds the same code under every seven bits.
  const std::int32_t n = mode.lookup_width();
  const std::uint32_t* codes = mode.short_slots();
  pairs_ = n == 7 && mode.short_shift() == 0;
  for (std::uint32_t x = 0; pairs_ && x < (1u << n); ++x) {
    const int i = tav::ccitt::mode_code_at(x, n);
    const std::uint32_t s = codes[x];
    pairs_ = i >= 0 ? s == (static_cast<std::uint32_t>(tav::ccitt::kModeCodes[i].value) << 8 |
                            static_cast<std::uint32_t>(tav::ccitt::kModeCodes[i].length))
                    : s == 0 || static_cast<std::uint32_t>((static_cast<std::int32_t>(s) >> 8) + 3) > 8;
  }
}
