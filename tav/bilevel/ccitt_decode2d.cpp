#include "tav/bilevel/ccitt_decode2d.h"

#include <utility>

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
  run_pairs_ = shared_run_pairs(white, black);
}

const TavDecodeCCITT2DLine::RunPairs* TavDecodeCCITT2DLine::shared_run_pairs(const TavHuffmanCodeReader& white,
                                                                            const TavHuffmanCodeReader& black) {
  static const RunPairs none{};
  if (white.lookup_width() < kRunPairBits || black.lookup_width() < kRunPairBits) return &none;
  static const RunPairs made = [&] {
    // A terminating code of a run reader in the top `bits` of the bits x (of kRunPairBits), as
    // its table finds it under any bits that follow: {value, length}, or {-1, 0}.
    auto terminating = [](const TavHuffmanCodeReader& r, std::uint32_t x, int bits) -> std::pair<std::int32_t, int> {
      if (bits <= 0) return {-1, 0};
      const TavHuffmanSlot s = r.lookup_slots()[x << (r.lookup_width() - kRunPairBits)];
      if (s.length == 0 || s.length > static_cast<std::uint32_t>(bits) || s.value < 0 || s.value >= 64) return {-1, 0};
      return {s.value, static_cast<int>(s.length)};
    };
    RunPairs t{};
    for (int black_first = 0; black_first < 2; ++black_first) {
      const TavHuffmanCodeReader& one = black_first ? black : white;
      const TavHuffmanCodeReader& then = black_first ? white : black;
      for (std::uint32_t x = 0; x < (1u << kRunPairBits); ++x) {
        const auto [r1, l1] = terminating(one, x, kRunPairBits);
        if (r1 < 0) continue;
        const auto [r2, l2] = terminating(then, (x << l1) & ((1u << kRunPairBits) - 1), kRunPairBits - l1);
        if (r2 < 0) continue;
        t.entry[black_first][x] = static_cast<std::uint32_t>(r1) | static_cast<std::uint32_t>(r2) << 6 |
                                  static_cast<std::uint32_t>(l1 + l2) << 12;
      }
    }
    return t;
  }();
  return &made;
}
