#include "tav/bilevel/rle_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tav/bilevel/rle_line.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Pairs = std::vector<std::int32_t>;

bool bit(const Bytes& row, std::int32_t c) { return (row[static_cast<std::size_t>(c / 8)] >> (7 - c % 8)) & 1; }

// The runs the slow way, pixel by pixel: the reference the scanner must agree with.
Pairs runs_by_pixel(const Bytes& row, std::int32_t width) {
  Pairs p;
  for (std::int32_t c = 0; c < width;) {
    if (!bit(row, c)) {
      ++c;
      continue;
    }
    std::int32_t e = c;
    while (e + 1 < width && bit(row, e + 1)) ++e;
    p.insert(p.end(), {c, e});
    c = e + 1;
  }
  p.insert(p.end(), {-1, -1});
  return p;
}

Pairs scan(const Bytes& row, std::int32_t width) {
  TavRLEScanner s(width);
  Pairs out(static_cast<std::size_t>(s.buffer_size() / 4), 0x5A5A5A5A);
  const std::int32_t n = s.scan(row.data(), out.data());
  out.resize(static_cast<std::size_t>(n / 4));
  return out;
}

Bytes masked(Bytes row, std::int32_t width) {
  if (width % 8) row.back() &= static_cast<std::uint8_t>(0xFF << (8 - width % 8));
  return row;
}

enum class Fill { kRandom, kTextLike, kAllSet, kAllClear, kAlternating, kAlternatingOther };

Bytes make_row(std::int32_t width, Fill fill, std::mt19937& rng) {
  Bytes row(static_cast<std::size_t>((width + 7) / 8));
  switch (fill) {
    case Fill::kRandom:
      for (auto& b : row) b = static_cast<std::uint8_t>(rng());
      break;
    case Fill::kTextLike: {
      // Long clear stretches with short runs, so whole words, mixed words and bytes all occur.
      std::int32_t c = 0;
      while (c < width) {
        c += static_cast<std::int32_t>(rng() % 40);
        const std::int32_t n = 1 + static_cast<std::int32_t>(rng() % 70);
        for (std::int32_t k = c; k < c + n && k < width; ++k)
          row[static_cast<std::size_t>(k / 8)] |= static_cast<std::uint8_t>(0x80 >> (k % 8));
        c += n;
      }
      break;
    }
    case Fill::kAllSet:
      for (auto& b : row) b = 0xFF;
      break;
    case Fill::kAllClear: break;
    case Fill::kAlternating:
      for (auto& b : row) b = 0xAA;
      break;
    case Fill::kAlternatingOther:
      for (auto& b : row) b = 0x55;
      break;
  }
  return row;
}

TEST(RunListCodec, RoundTripIsExactForEveryWidthAndPattern) {
  std::mt19937 rng(20241215);
  const std::int32_t widths[] = {1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 1728, 2592, 4960};
  const Fill fills[] = {Fill::kRandom,   Fill::kTextLike,    Fill::kAllSet,
                        Fill::kAllClear, Fill::kAlternating, Fill::kAlternatingOther};
  for (std::int32_t w : widths) {
    for (Fill f : fills) {
      for (int rep = 0; rep < (f == Fill::kRandom || f == Fill::kTextLike ? 20 : 1); ++rep) {
        Bytes row = make_row(w, f, rng);
        for (bool junk : {false, true}) {
          // Junk: every bit past the width set; it must neither show in the runs nor be changed.
          if (junk && w % 8) row.back() |= static_cast<std::uint8_t>(0xFF >> (w % 8));
          const Bytes before = row;
          const std::string where =
              "width " + std::to_string(w) + " fill " + std::to_string(int(f)) + (junk ? " junk" : "");
          Pairs runs = scan(row, w);
          EXPECT_EQ(row, before) << where;
          ASSERT_EQ(runs, runs_by_pixel(row, w)) << where;
          EXPECT_LE(runs.size() * 4, static_cast<std::size_t>(*tav_rle_line_bytes(w))) << where;

          Bytes back(row.size() + 4, 0xEE);
          const std::int32_t n =
              tav_rle_decode_line(runs.data(), static_cast<std::int64_t>(runs.size() * 4), back.data(), w);
          EXPECT_EQ(n, static_cast<std::int32_t>(row.size())) << where;
          EXPECT_EQ(Bytes(back.begin(), back.begin() + n), masked(row, w)) << where;
          EXPECT_EQ(back[row.size()], 0xEE) << where;  // nothing written past the row
        }
      }
    }
  }
}

TEST(RunListCodec, ScannerCases) {
  struct Row {
    const char* name;
    std::int32_t width;
    Bytes row;
    Pairs runs;
  } rows[] = {
      {"width 10, FF C0", 10, {0xFF, 0xC0}, {0, 9, -1, -1}},
      {"width 10, bits past the width set", 10, {0xFF, 0xFF}, {0, 9, -1, -1}},
      {"width 1 set", 1, {0x80}, {0, 0, -1, -1}},
      {"width 1 clear, junk after", 1, {0x7F}, {-1, -1}},
      {"width 8 alternating", 8, {0xAA}, {0, 0, 2, 2, 4, 4, 6, 6, -1, -1}},
      {"width 32 all set", 32, {0xFF, 0xFF, 0xFF, 0xFF}, {0, 31, -1, -1}},
      {"width 33, only column 32", 33, {0, 0, 0, 0, 0x80}, {32, 32, -1, -1}},
      {"run across a word edge", 64, {0, 0, 0, 0x01, 0x80, 0, 0, 0}, {31, 32, -1, -1}},
      {"run through a full word", 72, {0, 0, 0, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0}, {30, 65, -1, -1}},
      {"run ends on the last column", 40, {0, 0, 0, 0, 0x0F}, {36, 39, -1, -1}},
      {"mixed byte inside an open run", 16, {0xFF, 0xE7}, {0, 10, 13, 15, -1, -1}},
  };
  for (const Row& r : rows) {
    Bytes row = r.row;
    EXPECT_EQ(scan(row, r.width), r.runs) << r.name;
    EXPECT_EQ(row, r.row) << r.name;
  }
}

TEST(RunListCodec, ScannerBufferSizeAndUnusableWidths) {
  EXPECT_EQ(TavRLEScanner(1).buffer_size(), 16);
  EXPECT_EQ(TavRLEScanner(8).buffer_size(), 40);
  EXPECT_EQ(TavRLEScanner(4960).buffer_size(), 19848);
  // Width 0 has no last byte; the scanner reads nothing and gives the terminator.
  std::int32_t out[4] = {7, 7, 7, 7};
  EXPECT_EQ(TavRLEScanner(0).scan(nullptr, out), 8);
  EXPECT_EQ(out[0], -1);
  EXPECT_EQ(out[1], -1);
  EXPECT_EQ(TavRLEScanner(-5).scan(nullptr, out), 8);
  EXPECT_EQ(tav_rle_encode_line(nullptr, 0, out), 8);
}

TEST(RunListCodec, DecoderCases) {
  struct Row {
    const char* name;
    std::int32_t width;
    Pairs runs;
    Bytes row;
  } rows[] = {
      {"{3,3} in width 8", 8, {3, 3, -1, -1}, {0x10}},
      {"{6,9} in width 16", 16, {6, 9, -1, -1}, {0x03, 0xC0}},
      {"terminator only", 20, {-1, -1}, {0, 0, 0}},
      {"long run", 40, {1, 38, -1, -1}, {0x7F, 0xFF, 0xFF, 0xFF, 0xFE}},
      {"stops at the terminator", 8, {0, 0, -1, -1, 4, 4}, {0x80}},
      // Lists from outside: clipped to the row, backward runs skipped, never written outside.
      {"run past the width", 10, {8, 500, -1, -1}, {0x00, 0xC0}},
      {"negative first", 8, {-7, 1, -1, -1}, {0xC0}},
      {"backward run", 8, {5, 2, 7, 7, -1, -1}, {0x01}},
      {"far outside", 8, {1000, 2000, -50, -20, -1, -1}, {0x00}},
  };
  for (const Row& r : rows) {
    Bytes out(r.row.size() + 8, 0xEE);
    const std::int32_t n =
        tav_rle_decode_line(r.runs.data(), static_cast<std::int64_t>(r.runs.size() * 4), out.data(), r.width);
    EXPECT_EQ(n, static_cast<std::int32_t>(r.row.size())) << r.name;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + n), r.row) << r.name;
    EXPECT_EQ(out[r.row.size()], 0xEE) << r.name;
  }
}

TEST(RunListCodec, DecoderReadsNoFurtherThanTheBytesGiven) {
  // No terminator within the bytes: the walk ends with them.
  std::vector<std::int32_t> runs = {0, 0, 2, 2};
  Bytes out(1);
  EXPECT_EQ(tav_rle_decode_line(runs.data(), 8, out.data(), 8), 1);
  EXPECT_EQ(out[0], 0x80);
  EXPECT_EQ(tav_rle_decode_line(runs.data(), 16, out.data(), 8), 1);
  EXPECT_EQ(out[0], 0xA0);
  EXPECT_EQ(tav_rle_decode_line(runs.data(), 16, out.data(), 0), 0);
}

// The row a list draws, pixel by pixel: every run before the terminator (or the end of the
// bytes), clipped to the row; a run whose last column is left of its first draws nothing.
Bytes draw_by_pixel(const Pairs& runs, std::int64_t run_bytes, std::int32_t width) {
  Bytes row(static_cast<std::size_t>((width + 7) / 8), 0);
  const std::int64_t pairs = run_bytes > 0 ? run_bytes / 8 : 0;
  for (std::int64_t i = 0; i < pairs; ++i) {
    const std::int32_t f = runs[static_cast<std::size_t>(2 * i)], l = runs[static_cast<std::size_t>(2 * i + 1)];
    if (f == -1 && l == -1) break;
    for (std::int64_t c = std::max(f, 0); c <= std::min(l, width - 1); ++c)
      row[static_cast<std::size_t>(c / 8)] |= static_cast<std::uint8_t>(0x80 >> (c % 8));
  }
  return row;
}

enum class Lists { kOrdered, kTouching, kShortGaps, kLong, kOnePixel, kShuffled, kLateOutOfOrder, kClipped, kHostile };

// Runs of one kind over a row of width w, terminator included.
Pairs make_list(Lists kind, std::int32_t w, std::mt19937& rng) {
  auto below = [&](std::int32_t n) {
    return n > 0 ? static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(n)) : 0;
  };
  Pairs p;
  // Ordered runs with gaps and lengths up to the given sizes (gap 0: touching runs).
  auto ordered = [&](std::int32_t max_gap, std::int32_t min_gap, std::int32_t max_len) {
    for (std::int32_t c = below(max_gap + 1); c < w;) {
      const std::int32_t l = std::min(w - 1, c + below(max_len));
      p.insert(p.end(), {c, l});
      c = l + 1 + min_gap + below(max_gap - min_gap + 1);
    }
  };
  switch (kind) {
    case Lists::kOrdered: ordered(40, 1, 40); break;
    case Lists::kTouching: ordered(0, 0, 9); break;
    case Lists::kShortGaps:  // halftone-like: runs and gaps of a few pixels
      ordered(7, 1, 6);
      break;
    case Lists::kLong:  // solid areas: runs over many words, short gaps
      ordered(3, 1, 400);
      break;
    case Lists::kOnePixel:  // noise: runs of one or two pixels
      ordered(2, 1, 2);
      break;
    case Lists::kShuffled:
      ordered(20, 1, 30);
      for (std::size_t i = p.size() / 2; i > 1; --i) {
        const std::size_t j = rng() % i;
        std::swap(p[2 * (i - 1)], p[2 * j]);
        std::swap(p[2 * (i - 1) + 1], p[2 * j + 1]);
      }
      break;
    case Lists::kLateOutOfOrder: {  // in order, then one run back, then in order again
      ordered(12, 1, 12);
      const std::size_t at = p.empty() ? 0 : 2 * (rng() % (p.size() / 2 + 1));
      const std::int32_t f = below(w);
      p.insert(p.begin() + static_cast<std::ptrdiff_t>(at), {f, std::min(w - 1, f + below(70))});
      break;
    }
    case Lists::kClipped:  // runs from before column 0 and past the width
      p.insert(p.end(), {-1 - below(100), below(w + 10) - 5});
      ordered(30, 1, 30);
      p.insert(p.end(), {w - 1 - below(70), w + (rng() % 2 ? below(8) : below(1000))});
      break;
    case Lists::kHostile:  // anything: reversed, empty, far outside, in any order
      for (int i = below(60); i > 0; --i) {
        const std::int32_t f = below(w + 200) - 100;
        p.insert(p.end(), {f, rng() % 4 == 0 ? f - below(10) - 1 : f + below(150)});
      }
      break;
  }
  p.insert(p.end(), {-1, -1});
  return p;
}

TEST(RunListCodec, DecoderAgreesWithAPixelByPixelDrawing) {
  std::mt19937 rng(20261216);
  std::vector<std::int32_t> widths;
  for (std::int32_t w = 1; w <= 200; ++w) widths.push_back(w);
  widths.insert(widths.end(), {255, 256, 257, 1728, 4960});
  const Lists kinds[] = {Lists::kOrdered,  Lists::kTouching,       Lists::kShortGaps, Lists::kLong,   Lists::kOnePixel,
                         Lists::kShuffled, Lists::kLateOutOfOrder, Lists::kClipped,   Lists::kHostile};
  // Runs that end just past the width, inside the row's last whole word or its short one.
  const struct {
    std::int32_t width;
    Pairs runs;
  } fixed[] = {
      {255, {138, 255, -1, -1}}, {255, {120, 300, -1, -1}}, {200, {72, 199, 130, 207, -1, -1}},
      {192, {64, 191, -1, -1}},  {129, {0, 128, -1, -1}},   {4959, {4850, 4960, -1, -1}},
  };
  for (const auto& c : fixed) {
    Bytes out(static_cast<std::size_t>((c.width + 7) / 8) + 8, 0xEE);
    const Bytes want = draw_by_pixel(c.runs, static_cast<std::int64_t>(c.runs.size() * 4), c.width);
    tav_rle_decode_line(c.runs.data(), static_cast<std::int64_t>(c.runs.size() * 4), out.data(), c.width);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(want.size())), want) << "width " << c.width;
    EXPECT_EQ(out[want.size()], 0xEE) << "width " << c.width;
  }
  for (std::int32_t w : widths) {
    for (Lists kind : kinds) {
      for (int rep = 0; rep < (w > 200 ? 20 : 3); ++rep) {
        Pairs runs = make_list(kind, w, rng);
        // Mostly the whole list; sometimes cut before the terminator or inside a pair, or with
        // runs after it that must not be drawn.
        std::int64_t bytes = static_cast<std::int64_t>(runs.size() * 4);
        const int cut = rep % 3;
        if (cut == 1) bytes = static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(bytes + 1));
        if (cut == 2) {
          runs.insert(runs.end(), {0, w - 1});
          bytes = static_cast<std::int64_t>(runs.size() * 4);
        }
        const std::string where = "width " + std::to_string(w) + " kind " + std::to_string(int(kind)) + " rep " +
                                  std::to_string(rep) + " bytes " + std::to_string(bytes);
        const Bytes want = draw_by_pixel(runs, bytes, w);
        Bytes out(want.size() + 16, 0xEE);
        std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(want.size()),
                  0x5A);  // the row is cleared first
        EXPECT_EQ(tav_rle_decode_line(runs.data(), bytes, out.data(), w), static_cast<std::int32_t>(want.size()))
            << where;
        ASSERT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(want.size())), want) << where;
        for (std::size_t k = want.size(); k < out.size(); ++k) ASSERT_EQ(out[k], 0xEE) << where << " byte " << k;
      }
    }
  }
}

}  // namespace
