#include "tav/bilevel/detail/ccitt_decode2d.h"

#include <utility>

#include "tav/bilevel/detail/ccitt_lookup.h"

TavDecodeCCITT2DLine::TavDecodeCCITT2DLine(std::int32_t line_width)
    : width(line_width),
      mode(TavDecodeCCITTBWTables::mode_huffman_table(kTavCCITTFillValue), -9998, -9999),
      black(TavDecodeCCITTBWTables::black_huffman_table(kTavCCITTFillValue), -1, -1),
      white(TavDecodeCCITTBWTables::white_huffman_table(kTavCCITTFillValue), -1, -1) {
  // The pair table holds the T.4 mode codes; it stands for the mode reader's table when that
  // finds the same code under every seven bits. Every decoder shares that one table, so it is
  // compared once, not once per strip.
  static const bool same = [this] {
    const std::int32_t n = mode.lookup_width();
    const std::uint32_t* codes = mode.short_slots();
    bool ok = n == 7 && mode.short_shift() == 0;
    for (std::uint32_t x = 0; ok && x < (1u << n); ++x) {
      const int i = tav::ccitt::mode_code_at(x, n);
      const std::uint32_t s = codes[x];
      ok = i >= 0 ? s == (static_cast<std::uint32_t>(tav::ccitt::kModeCodes[i].value) << 8 |
                          static_cast<std::uint32_t>(tav::ccitt::kModeCodes[i].length))
                  : s == 0 || static_cast<std::uint32_t>((static_cast<std::int32_t>(s) >> 8) + 3) > 8;
    }
    return ok;
  }();
  pairs_ = same;
  run_pairs_ = tav::ccitt::run_pairs_of(white, black);
}

const tav::ccitt::RunPairs* tav::ccitt::run_pairs_of(const TavHuffmanCodeReader& white,
                                                     const TavHuffmanCodeReader& black) {
  static constexpr RunPairs none{};
  if (white.lookup_width() < kRunPairBits || black.lookup_width() < kRunPairBits) return &none;
  namespace lookup = tav::ccitt::lookup;
  static constexpr RunPairs made_before =
      make_run_pairs(lookup::kWhiteLookup.slots, lookup::kWhiteWidth, lookup::kBlackLookup.slots, lookup::kBlackWidth);
  if (white.lookup_slots() == lookup::kWhiteLookup.slots && black.lookup_slots() == lookup::kBlackLookup.slots)
    return &made_before;
  static const RunPairs made =
      make_run_pairs(white.lookup_slots(), white.lookup_width(), black.lookup_slots(), black.lookup_width());
  return &made;
}
