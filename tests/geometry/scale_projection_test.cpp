/*
 * Checks the passes that scale lines and columns by averaging the source pixels under each output
 * pixel's cell, and the dispatchers that choose a pass by ratio. Expected values come from an
 * independent area model, from short hand-worked lines, or from a second route to the same
 * picture, such as transposing or splitting channels. Tests build a chain on a Source, pull its
 * lines and call end() on the last link, which ends the source too.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/core/header.h"
#include "tav/geometry/scale_average.h"
#include "tav/geometry/scale_projection.h"

using geomtest::Line;
using geomtest::Lines;
using geomtest::Source;

namespace {

// Reference: the coverage of every source pixel by the cell [c, c + |s|), from the overlap of
// the two intervals, and the covered sum over the cell size rounded to nearest.
Line area_model(const Line& src, std::int64_t width) {
  const std::int64_t W = static_cast<std::int64_t>(src.size());
  // The step is 20.12 fixed point, truncated, with the sign of the width: 5 to 2 gives 20480 / 2 =
  // 10240, or 2.5 pixels. What truncation drops stays uncovered at the far end: 23 to 9 has a step
  // of 10467, and nine cells cover 94203 of 94208.
  const std::int64_t s = W * 4096 / width;
  const std::int64_t cell = std::abs(s);
  Line out;
  for (std::int64_t i = 0; i < std::abs(width); ++i) {
    // A negative width walks from the right end, so output pixel 0 is the rightmost cell: 5 to -2
    // starts at 20480 - 10240 = 10240 and then at 0.
    const std::int64_t c = width > 0 ? i * s : W * 4096 + (i + 1) * s;
    std::int64_t sum = 0;
    for (std::int64_t j = 0; j < W; ++j) {
      const std::int64_t overlap = std::min(c + cell, (j + 1) * 4096) - std::max(c, j * 4096);
      if (overlap > 0) sum += src[static_cast<std::size_t>(j)] * overlap;
    }
    // Adding half a cell before dividing rounds halves up. For 10, 20, 30 under the first cell of
    // 5 to 2 the sum is 184320, and (368640 + 10240) / 20480 = 18.
    out.push_back(static_cast<std::uint8_t>((2 * sum + cell) / (2 * cell)));
  }
  return out;
}

TEST(ScaleWidthPP, ReductionMatchesTheAreaModel) {
  for (int W : {5, 10, 23, 100}) {
    // Integer ratios too: called directly, the reduction pass takes them.
    for (int w : {2, 3, 4, 5, 7, 9, -1, -3, -7, -9, -W}) {
      if (std::abs(w) > W || w == W) continue;
      SCOPED_TRACE(testing::Message() << W << " to " << w);
      const Lines lines = geomtest::random_lines(W, 3, 1, static_cast<unsigned>(W * 31 + w + 50));
      TavRoot* r = TavScaleWidthPPR::create(Source::create(geomtest::header(W, 3), lines), w);
      ASSERT_NE(dynamic_cast<TavScaleWidthPPR8*>(r), nullptr);
      const Lines got = geomtest::pull(r);
      ASSERT_EQ(got.size(), 3u);
      for (std::size_t y = 0; y < 3; ++y) EXPECT_EQ(got[y], area_model(lines[y], w));
      r->end();
    }
  }
}

TEST(ScaleWidthPP, EdgeCases) {
  struct Case {
    const char* name;
    std::vector<int> line;
    int width;
    std::vector<int> want;
  };
  // The step 8192 / 3 truncates to 2730, so the middle cell takes 1366 units of the first pixel
  // and 1364 of the second. Expressed as weights adding up to 4096, with 2048 added for rounding,
  // that is 431938 >> 12 = 105.
  const int mid = (10 * 2049 + 200 * 2047 + 2048) >> 12;
  const Case cases[] = {
      {"3 to 6 copies", {10, 20, 30}, 6, {10, 10, 20, 20, 30, 30}},
      {"2 to 3 blends the middle", {10, 200}, 3, {10, mid, 200}},
      {"5 to 2", {10, 20, 30, 40, 50}, 2, {18, 42}},  // (10 + 20 + 15) / 2.5, (15 + 40 + 50) / 2.5
      {"W to -W mirrors", {1, 2, 3, 4, 5}, -5, {5, 4, 3, 2, 1}},
      {"6 to -3 mirrors the averages", {10, 20, 30, 41, 50, 61}, -3, {56, 36, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TavRoot* r = TavScaleWidthPP::create(geomtest::gray({c.line}), c.width);
    EXPECT_EQ(geomtest::pull(r), Lines{Line(c.want.begin(), c.want.end())});
    r->end();
  }
}

// The table holds a pair per output pixel: the weight of the cell's first source pixel, then that
// of a partly covered last one. For 5 to 2 the cell [0, 10240) takes pixel 0 whole and half of
// pixel 2: 4096, 2048. The next takes the other half and ends on a pixel edge: 2048, 0. A negative
// width lists the pairs from the right.
TEST(ScaleWidthPP, Tables) {
  TavBuffer<std::int32_t> table;
  ASSERT_TRUE(TavScaleWidthPPR::make_table(5, 2, table));
  EXPECT_EQ(std::vector<std::int32_t>(table.data(), table.data() + 4),
            (std::vector<std::int32_t>{4096, 2048, 2048, 0}));
  ASSERT_TRUE(TavScaleWidthPPR::make_table(5, -2, table));
  EXPECT_EQ(std::vector<std::int32_t>(table.data(), table.data() + 4),
            (std::vector<std::int32_t>{2048, 0, 4096, 2048}));
}

// An integer reduction goes to plain averaging, but only unmirrored: 6 to -3 needs the projection
// reducer. The mirror 5 to -5 goes to the enlarger, and an unchanged width returns the source
// itself with no link added.
TEST(ScaleWidthPP, Dispatch) {
  struct Case {
    int W, w;
    const char* kind;
  };
  const Case cases[] = {{6, 3, "IAR"}, {6, -3, "PPR"}, {10, 4, "PPR"}, {3, 6, "PPE"}, {5, -5, "PPE"}, {5, 5, "link"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << " to " << c.w);
    Source* src = Source::create(geomtest::header(c.W, 1), Lines(1, Line(static_cast<std::size_t>(c.W))));
    TavRoot* r = TavScaleWidthPP::create(src, c.w);
    const std::string kind = r == src                              ? "link"
                             : dynamic_cast<TavScaleWidthIAR8*>(r) ? "IAR"
                             : dynamic_cast<TavScaleWidthPPR8*>(r) ? "PPR"
                             : dynamic_cast<TavScaleWidthPPE8*>(r) ? "PPE"
                                                                   : "?";
    EXPECT_EQ(kind, c.kind);
    r->end();
  }
}

TEST(ScaleHeightPP, Dispatch) {
  struct Case {
    unsigned H, h;
    const char* kind;
  };
  const Case cases[] = {{4, 4, "link"}, {10, 4, "PPR"}, {12, 4, "IAR"}, {4, 10, "PPE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.H << " to " << c.h);
    Source* src = Source::create(geomtest::header(2, static_cast<std::int32_t>(c.H)), Lines(c.H, Line(2)));
    TavRoot* r = TavScaleHeightPP::create(src, c.h);
    const std::string kind = r == src                              ? "link"
                             : dynamic_cast<TavScaleHeightIAR*>(r) ? "IAR"
                             : dynamic_cast<TavScaleHeightPPR*>(r) ? "PPR"
                             : dynamic_cast<TavScaleHeightPPE*>(r) ? "PPE"
                                                                   : "?";
    EXPECT_EQ(kind, c.kind);
    r->end();
  }
}

// Two independent paths: projection enlargement by a whole factor only copies, as repetition does.
// That holds where the 20.12 step 4096 / k is exact; for other factors the truncated step lets
// cells drift into the next pixel along the line.
TEST(ScalePP, EnlargementByAWholeFactorEqualsRepetition) {
  for (int samples : {1, 3, 4}) {
    for (unsigned k : {2u, 4u, 8u, 16u}) {
      SCOPED_TRACE(testing::Message() << samples << " samples by " << k);
      const Lines lines = geomtest::random_lines(13, 9, samples, k * 10 + static_cast<unsigned>(samples));
      const TavHeader h = geomtest::header(13, 9, 8, samples);
      TavRoot* pp =
          TavScaleHeightPP::create(TavScaleWidthPP::create(Source::create(h, lines), 13 * static_cast<int>(k)), 9 * k);
      TavRoot* ire = TavScaleHeightIRE::create(TavScaleWidthIRE::create(Source::create(h, lines), k), k);
      // Without this check the dispatcher could return a repetition pass, and the comparison would
      // test repetition against itself.
      ASSERT_NE(dynamic_cast<TavScaleHeightPPE*>(pp), nullptr);
      EXPECT_EQ(geomtest::pull(pp), geomtest::pull(ire));
      pp->end();
      ire->end();
    }
  }
}

// The sizes cover integer reductions (each height to 1), fractional ones (10 to 4) and
// enlargements (3 to 30). The width result is transposed back before the two are compared.
TEST(ScalePP, HeightPassEqualsTheWidthPassOnTheTransposedImage) {
  for (int from : {2, 3, 10, 23}) {
    for (int to : {1, 4, 7, 9, 30, 64}) {
      if (from == to) continue;
      SCOPED_TRACE(testing::Message() << from << " to " << to);
      const Lines lines = geomtest::random_lines(5, from, 1, static_cast<unsigned>(from * 7 + to));
      TavRoot* h =
          TavScaleHeightPP::create(Source::create(geomtest::header(5, from), lines), static_cast<unsigned>(to));
      TavRoot* w = TavScaleWidthPP::create(Source::create(geomtest::header(from, 5), geomtest::transpose(lines)), to);
      EXPECT_EQ(geomtest::pull(h), geomtest::transpose(geomtest::pull(w)));
      h->end();
      w->end();
    }
  }
}

TEST(ScalePP, HeightReductionAtAnIntegerRatioEqualsAveraging) {
  const Lines lines = geomtest::random_lines(4, 12, 1, 77);
  TavRoot* ppr = TavScaleHeightPPR::create(Source::create(geomtest::header(4, 12), lines), 4);
  TavRoot* iar = TavScaleHeightIAR::create(Source::create(geomtest::header(4, 12), lines), 3);
  EXPECT_EQ(geomtest::pull(ppr), geomtest::pull(iar));
  ppr->end();
  iar->end();
}

// Each channel is pulled through its own gray chain and the results are interleaved again, so a
// pass that mixes channels or, on a negative width, reverses the samples inside a pixel fails
// here.
TEST(ScalePP, PixelMembersEqualTheirChannelsScaledAlone) {
  for (int samples : {3, 4}) {
    for (int width : {4, 7, 30, -7, -19, -30}) {
      SCOPED_TRACE(testing::Message() << samples << " samples to " << width);
      const Lines lines = geomtest::random_lines(19, 2, samples, 90 + samples);
      TavRoot* r = TavScaleWidthPP::create(Source::create(geomtest::header(19, 2, 8, samples), lines), width);
      std::vector<Lines> planes;
      for (const Lines& p : geomtest::planes(lines, samples)) {
        TavRoot* one = TavScaleWidthPP::create(Source::create(geomtest::header(19, 2), p), width);
        planes.push_back(geomtest::pull(one));
        one->end();
      }
      EXPECT_EQ(geomtest::pull(r), geomtest::interleave(planes));
      r->end();
    }
  }
}

// Sums of thousands of full lines pass 2^31: 255 x 6000 x 4096.
TEST(ScalePP, LargeReductionsDoNotOverflowTheSums) {
  // The sum, 6266880000, exceeds 2^32 too, so 32-bit sums would wrap whether signed or not. Every
  // sample is 255, so the average must be exactly 255 and a wrapped sum shows.
  constexpr int N = 6000;
  TavRoot* h = TavScaleHeightPPR::create(Source::create(geomtest::header(3, N), Lines(N, Line(3, 255))), 1);
  EXPECT_EQ(geomtest::pull(h), Lines{Line(3, 255)});
  h->end();
  TavRoot* w = TavScaleWidthPPR::create(Source::create(geomtest::header(N, 1), Lines(1, Line(N, 255))), -1);
  EXPECT_EQ(geomtest::pull(w), Lines{Line(1, 255)});
  w->end();
}

// Code -3 reports an image the pass cannot take, -2 an argument out of range, such as a null
// source, size 0 or a size in the wrong direction. A refused create() does not take the source
// over, so the same one serves several calls.
TEST(ScalePP, Refusals) {
  tavtest::StatusScope scope(true);
  TavHeader h = geomtest::header(3, 2, 8, 3);
  h.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8x3(256));
  Source* indexed = Source::create(h, Lines(2, Line(9, 7)));
  EXPECT_EQ(TavScaleWidthPP::create(indexed, 5), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavScaleWidthPPE::create()"));
  EXPECT_EQ(TavScaleWidthPPE::create(indexed, 5), nullptr);
  // The member itself does not look at the colormap of a 3-sample image.
  TavRoot* direct = TavScaleWidthPPE24::create(indexed, 5);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(geomtest::pull(direct), Lines(2, Line(15, 7)));
  EXPECT_EQ(TavScaleHeightPPE::create(indexed, 5), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavScaleHeightPPE::create()"));
  direct->end();

  Source* gray = geomtest::gray({{1, 2, 3, 4}, {5, 6, 7, 8}});
  EXPECT_EQ(TavScaleWidthPPE::create(gray, 3), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleWidthPPE::create()"));
  EXPECT_EQ(TavScaleWidthPPR8::create(gray, 5), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleWidthPPR8::create()"));
  EXPECT_EQ(TavScaleWidthPPR32::create(gray, 3), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavScaleWidthPPR32::create()"));
  EXPECT_EQ(TavScaleHeightPPR::create(gray, 3), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleHeightPPR::create()"));
  EXPECT_EQ(TavScaleHeightPPE::create(gray, 1), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleHeightPPE::create()"));
  EXPECT_EQ(TavScaleHeightPP::create(gray, 0), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleHeightPP::create()"));
  EXPECT_EQ(TavScaleWidthPP::create(nullptr, 3), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleWidthPP::create()"));
  gray->end();
  // Holds only if end() on direct also released the indexed source and no refused create() left a
  // link behind.
  EXPECT_EQ(TavRoot::live_count(), 0);
}

}  // namespace
