// Lightness-preserving reduction: the darkest or lightest pixel of each cell, judged on a gray
// copy, checked against a per-cell model; ties, mirroring, enlargement in one dimension, the
// bi-level routes and the refusals.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "support/image_source.h"
#include "support/simd_levels.h"
#include "support/status_seam.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/color_type.h"
#include "tav/core/divide.h"
#include "tav/geometry/scale_lightness.h"
#include "tav/geometry/scale_logical.h"
#include "tav/pixel/apply_colormap.h"

using geomtest::Line;
using geomtest::Lines;
using geomtest::Source;

namespace {

using Darkest = TavScaleLightness8xNR<std::less<unsigned char>>;
using Lightest = TavScaleLightness8xNR<std::greater<unsigned char>>;

// Builds a raw header. The depth defaults to 8 bits; the bi-level test passes 1 and the refusals
// pass 4 and 16.
TavHeader image(std::int32_t w, std::int32_t h, std::int32_t samples, TavColorType* color, std::int32_t bits = 8) {
  return tavtest::image_header(w, h, bits, samples, kTavRaw, color);
}

// An 8-bit image of indices into a one-channel gray colormap: the output's indices show which
// source pixel each cell chose.
Source* indexed(const std::vector<std::vector<int>>& rows, const std::vector<int>& grays) {
  // The width comes from the first row alone, so rows must not be empty and its rows must be
  // equally long.
  TavHeader h = image(static_cast<std::int32_t>(rows[0].size()), static_cast<std::int32_t>(rows.size()), 1,
                      TavColorType::s_gray());
  // Entry e holds grays[e], so two indices can share one gray and still be told apart in the
  // output. The counted pointer in the header takes the map over, so nothing here deletes it.
  auto* map = new TavColormapUInt8(1, static_cast<std::int32_t>(grays.size()));
  for (std::size_t e = 0; e < grays.size(); ++e) map->set(static_cast<std::int32_t>(e), 0, grays[e]);
  h.colormap = TavCountedPtr<TavColormap>(map);
  Lines lines;
  for (const auto& r : rows) lines.emplace_back(r.begin(), r.end());
  return Source::create(h, lines);
}

// Here the sample is its own lightness and there is no colormap, so the output shows the chosen
// value but not which of several equal pixels supplied it.
Source* gray(const std::vector<std::vector<int>>& rows) {
  Lines lines;
  for (const auto& r : rows) lines.emplace_back(r.begin(), r.end());
  return Source::create(image(static_cast<std::int32_t>(rows[0].size()), static_cast<std::int32_t>(rows.size()), 1,
                              TavColorType::s_gray()),
                        lines);
}

// Pulls the whole image and then ends the link, so the pointer is dead afterwards. Tests that
// inspect the link or read it twice call pull() themselves.
Lines run(TavRoot* link) {
  Lines out = geomtest::pull(link);
  link->end();
  return out;
}

// The model: output pixel (i, j) is the first strictly best lightness of its cell, scanning rows
// top to bottom and columns left to right; cells are columns [b(i), b(i + 1)) and rows
// [r(j), r(j + 1)) with b(i) = (2048 + i c) >> 12 and r(j) = (2048 + j step) >> 12.
Lines model(const Lines& pixels, const Lines& lightness, std::int32_t W, std::int32_t H, std::int32_t s, int w, int h,
            bool darkest) {
  // Steps carry 12 fraction bits and are truncated. For 17 columns to 5, c = 69632 / 5 = 13926,
  // and the bounds (2048 + i c) >> 12 are 0, 3, 7, 10, 14 and 17, so cells are three or four
  // columns wide.
  const std::int64_t c = std::int64_t{W} * 4096 / w;
  const std::int64_t step = std::int64_t{H} * 4096 / h;
  Lines out(static_cast<std::size_t>(h), Line(static_cast<std::size_t>(w * s)));
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      // A negative bx means that the cell has no candidate yet, so the first pixel is taken
      // whatever its lightness. The model needs w <= W and h <= H: both steps are then at least
      // 4096, no cell is empty, and bx and by are set before they index the pixels.
      int bx = -1, by = -1, best = 0;
      for (std::int64_t y = (2048 + j * step) >> 12; y < (2048 + (j + 1) * step) >> 12; ++y)
        for (std::int64_t x = (2048 + i * c) >> 12; x < (2048 + (i + 1) * c) >> 12; ++x) {
          const int v = lightness[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
          // The comparison is strict, so an equal pixel met later never replaces an earlier one.
          // With the row-first scan this makes the topmost, then leftmost, of equals win.
          if (bx < 0 || (darkest ? v < best : v > best)) {
            best = v;
            bx = static_cast<int>(x);
            by = static_cast<int>(y);
          }
        }
      // Lightness only decides the position; all s samples are copied from the original pixel, so
      // the output never mixes samples of two pixels.
      for (int k = 0; k < s; ++k)
        out[static_cast<std::size_t>(j)][static_cast<std::size_t>(i * s + k)] =
            pixels[static_cast<std::size_t>(by)][static_cast<std::size_t>(bx * s + k)];
    }
  return out;
}

}  // namespace

TEST(ScaleLightness, TheEdgeLineKeepsTheDarkestOrLightest) {
  // Both cells hold a 10, so this result would look the same whichever column it came from. The
  // indexed images below settle that.
  EXPECT_EQ(run(TavScaleLightness::create(gray({{200, 10, 10, 90}}), 2, 1, true)), Lines({{10, 10}}));
  EXPECT_EQ(run(TavScaleLightness::create(gray({{200, 10, 10, 90}}), 2, 1, false)), Lines({{200, 90}}));
  // Bounds 0, 2, 4: the first 10 comes from column 1, the second from column 2.
  const std::vector<int> grays = {200, 10, 10, 90};
  EXPECT_EQ(run(TavScaleLightness::create(indexed({{0, 1, 2, 3}}, grays), 2, 1, true)), Lines({{1, 2}}));
  EXPECT_EQ(run(TavScaleLightness::create(indexed({{0, 1, 2, 3}}, grays), 2, 1, false)), Lines({{0, 3}}));
}

TEST(ScaleLightness, AmongEqualsTheTopmostThenLeftmostWins) {
  const std::vector<int> grays = {50, 10, 10, 10};
  // Indices 1, 2 and 3 all stand for gray 10. Index 1 lies in the upper row but the right column,
  // index 2 in the lower row but the left column; the answer 1 shows that the row decides before
  // the column.
  EXPECT_EQ(run(TavScaleLightness::create(indexed({{0, 1}, {2, 3}}, grays), 1, 1, true)), Lines({{1}}));
  // The upper row holds only gray 50, so the first 10 is met at the left of the lower row.
  EXPECT_EQ(run(TavScaleLightness::create(indexed({{0, 0}, {2, 3}}, grays), 1, 1, true)), Lines({{2}}));
  // In a single row the leftmost 10 wins, which is index 3: position counts, not the index value.
  EXPECT_EQ(run(TavScaleLightness::create(indexed({{0, 3, 2, 1}}, grays), 1, 1, true)), Lines({{3}}));
  // The same rule for the lightest: indices 1 and 2 are both gray 50, and the one in the upper row
  // is kept.
  EXPECT_EQ(run(TavScaleLightness::create(indexed({{1, 0}, {0, 2}}, {10, 50, 50}), 1, 1, false)), Lines({{1}}));
}

TEST(ScaleLightness, ReductionsMatchTheCellModel) {
  struct Case {
    std::int32_t W, H, s;
    int w, h;
  };
  // Halvings too (cells two columns wide), of an even width and of an odd one whose last column
  // no cell takes.
  const Case cases[] = {{17, 13, 1, 5, 4},   {17, 13, 3, 16, 12}, {30, 7, 1, 7, 7},
                        {9, 20, 3, 9, 3},    {25, 25, 4, 1, 1},   {64, 48, 3, 21, 17},
                        {64, 48, 3, 32, 24}, {31, 9, 3, 15, 4},   {8195, 4, 3, 4097, 2}};
  for (const Case& c : cases)
    for (bool darkest : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << "x" << c.s << " to " << c.w << "x" << c.h
                                      << (darkest ? " darkest" : " lightest"));
      // The colour type follows the sample count (1 gray, 3 RGB, 4 CMYK), so the gray copy is
      // derived differently for each layout.
      TavColorType* color = c.s == 1   ? TavColorType::s_gray()
                            : c.s == 3 ? TavColorType::s_rgb()
                                       : TavColorType::s_cmyk();
      const TavHeader h = image(c.W, c.H, c.s, color);
      const Lines pixels = geomtest::random_lines(c.W, c.H, c.s, static_cast<unsigned>(c.W * 7 + c.s));
      // The gray copy the reduction judges by comes from the colour conversion.
      TavRoot* g = TavTransformColorTo::create(Source::create(h, pixels), TavColorType::s_gray());
      // run() ends the conversion, so the reduction below gets a new source made from the same
      // pixels.
      const Lines lightness = run(g);
      Source* src = Source::create(h, pixels);
      TavRoot* r = TavScaleLightness::create(src, c.w, c.h, darkest);
      const TavHeader out(r);
      EXPECT_EQ(out.width, c.w);
      EXPECT_EQ(out.height, c.h);
      // The gray copy must not leak into the result: the output keeps the colour type of the
      // source.
      EXPECT_EQ(out.color_type, color);
      EXPECT_EQ(geomtest::pull(r), model(pixels, lightness, c.W, c.H, c.s, c.w, c.h, darkest));
      EXPECT_EQ(src->calls->reads, c.H);  // every source line once, for both readers
      // A second pass after reset() must repeat the first, which would fail if cell or line state
      // from the first pass survived.
      tav_as_read(r)->reset();
      EXPECT_EQ(geomtest::pull(r), model(pixels, lightness, c.W, c.H, c.s, c.w, c.h, darkest));
      r->end();
    }
  // Counted after the loop, so a link left alive by any of the cases shows up here.
  EXPECT_EQ(TavRoot::live_count(), 0);
}

// The halving of colour pages, at every SIMD level: cells two columns wide of pixels of few colours,
// some of one lightness (so that many candidates tie and only a strictly better one may win),
// widths below, at and past whole vectors, darkest and lightest.
TEST(ScaleLightness, HalvingsOfColourPagesMatchTheCellModelAtEverySimdLevel) {
  std::mt19937 rng(17);
  for (int w : {1, 15, 16, 17, 31, 32, 33, 64, 100, 2481}) {
    // Widths 15, 33 and 2481 get an odd source column. For 31 columns to 15 the step is 126976 /
    // 15 = 8465, and the bounds of cell 7 are 14 and 17: one cell of three columns among cells of
    // two.
    const std::int32_t W = 2 * w + (w % 3 == 0 ? 1 : 0), H = 6;
    Lines pixels(static_cast<std::size_t>(H), Line(static_cast<std::size_t>(W) * 3));
    for (auto& line : pixels)
      for (std::size_t x = 0; x < line.size(); x += 3) {
        // White paper, black, and reds of one lightness that differ in their first sample.
        const int c = static_cast<int>(rng() % 4);
        // Values 2 and 3 of c both give a red, so about half of the pixels are reds with a first
        // sample from 253 to 255. Where they tie in lightness, a wrong winner still shows as a
        // different first sample.
        line[x] = c == 0 ? 255 : c == 1 ? 0 : static_cast<std::uint8_t>(255 - rng() % 3);
        line[x + 1] = line[x + 2] = c == 0 ? 255 : 0;
      }
    const TavHeader h = image(W, H, 3, TavColorType::s_rgb());
    // The lightness does not depend on the SIMD level under test or on the direction, so one copy
    // serves both directions.
    const Lines lightness = run(TavTransformColorTo::create(Source::create(h, pixels), TavColorType::s_gray()));
    for (bool darkest : {true, false}) {
      // H / 2 gives three output lines with a step of 8192, so each cell is exactly two lines high
      // (bounds 0, 2, 4, 6).
      const Lines want = model(pixels, lightness, W, H, 3, w, H / 2, darkest);
      // The expected image is computed once and compared at each level the helper runs. The source
      // is built inside the lambda because run() ends it together with the link.
      tavtest::for_each_simd_level(tav::detail::kSimdBaseline, [&](int level) {
        EXPECT_EQ(run(TavScaleLightness::create(Source::create(h, pixels), w, H / 2, darkest)), want)
            << w << (darkest ? " darkest" : " lightest") << ", SIMD level " << level;
      });
    }
  }
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(ScaleLightness, SkippedLinesPassOverTheirCellsAndLeaveTheRestAsRead) {
  // Each pattern: the output lines to skip before each read; the source lines of a skipped cell
  // are skipped at the source, never read or judged.
  struct Case {
    std::int32_t W, H, s;
    int w, h;
    std::vector<int> skips;
  };
  // The patterns include skips of zero, skips past the end and one that leaves only the last line.
  // In the 45 to 9 case, three rounds of skipping two and reading one use up all nine lines, so
  // the fourth skip must pass none.
  const Case cases[] = {{17, 13, 3, 5, 4, {1, 0, 1}},    {64, 48, 3, 32, 24, {0, 3, 1, 2, 0, 5}},
                        {30, 45, 1, 7, 9, {2, 2, 2, 2}}, {9, 20, 3, 9, 3, {0, 0, 1}},
                        {40, 40, 3, 20, 20, {19}},       {20, 21, 3, 10, 10, {1, 1, 1, 1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << "x" << c.s << " to " << c.w << "x" << c.h);
    TavColorType* color = c.s == 1 ? TavColorType::s_gray() : TavColorType::s_rgb();
    const TavHeader h = image(c.W, c.H, c.s, color);
    const Lines pixels = geomtest::random_lines(c.W, c.H, c.s, static_cast<unsigned>(c.W * 5 + c.H));
    const Lines lightness = run(TavTransformColorTo::create(Source::create(h, pixels), TavColorType::s_gray()));
    const Lines all = model(pixels, lightness, c.W, c.H, c.s, c.w, c.h, true);
    Source* src = Source::create(h, pixels);
    TavRoot* r = TavScaleLightness::create(src, c.w, c.h, true);
    TavRead* rd = tav_as_read(r);
    // The read must be initiated before line_size() is asked for the buffer length and before the
    // first skip.
    ASSERT_TRUE(rd && rd->initiate_once());
    Line line(static_cast<std::size_t>(rd->line_size()));
    int at = 0;
    std::int64_t skipped_source = 0;
    for (int k : c.skips) {
      const int passed = rd->skip(k);
      // A skip is cut at the end of the image and reports how many output lines it really passed.
      EXPECT_EQ(passed, std::min(k, c.h - at));
      for (int j = at; j < at + passed; ++j)
        skipped_source += ((2048 + (j + 1) * (std::int64_t{c.H} * 4096 / c.h)) >> 12) -
                          ((2048 + j * (std::int64_t{c.H} * 4096 / c.h)) >> 12);
      at += passed;
      if (at >= c.h) break;
      ASSERT_EQ(rd->read(line.data()), rd->line_size());
      EXPECT_EQ(line, all[static_cast<std::size_t>(at)]) << "output line " << at;
      ++at;
    }
    // Lines after the last pattern entry are read plainly, to show that the skips left the reader
    // in step with the source.
    for (; at < c.h; ++at) {
      ASSERT_EQ(rd->read(line.data()), rd->line_size());
      EXPECT_EQ(line, all[static_cast<std::size_t>(at)]) << "output line " << at;
    }
    // Past the last line both calls return 0, however the end was reached.
    EXPECT_EQ(rd->read(line.data()), 0);
    EXPECT_EQ(rd->skip(1), 0);
    EXPECT_EQ(src->calls->lines_skipped, skipped_source);
    EXPECT_EQ(src->calls->lines_read + src->calls->lines_skipped, c.H);
    r->end();
  }
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(ScaleLightness, EnlargesByNearestNeighbourWhereTheTargetIsLarger) {
  // The width is reduced by cells, 4 to 2, while the single line is repeated three times.
  EXPECT_EQ(run(TavScaleLightness::create(gray({{200, 10, 10, 90}}), 2, 3, true)), Lines(3, Line{10, 10}));
  // Here the height is reduced and the width enlarged: the darkest of each column are 10 and 30,
  // and each is then doubled.
  EXPECT_EQ(run(TavScaleLightness::create(gray({{10, 200}, {90, 30}}), 4, 1, true)), Lines({{10, 10, 30, 30}}));
  EXPECT_EQ(run(TavScaleLightness::create(gray({{10, 200}, {90, 30}}), 4, 1, false)), Lines({{90, 90, 200, 200}}));
}

TEST(ScaleLightness, ANegativeWidthMirrors) {
  // Unmirrored, the lightest are 200 and 90; the sign of the width reverses the output order, not
  // the choice within a cell.
  EXPECT_EQ(run(TavScaleLightness::create(gray({{200, 10, 10, 90}}), -2, 1, false)), Lines({{90, 200}}));
  EXPECT_EQ(run(TavScaleLightness::create(indexed({{0, 1, 2, 3}}, {200, 10, 10, 90}), -2, 1, true)), Lines({{2, 1}}));
  // With the width unchanged in size, each cell is one pixel, so only the mirroring remains.
  EXPECT_EQ(run(TavScaleLightness::create(gray({{1, 2, 3}}), -3, 1, true)), Lines({{3, 2, 1}}));
  // Mirroring also applies where the width grows: 1, 1, 2, 2 comes out reversed.
  EXPECT_EQ(run(TavScaleLightness::create(gray({{1, 2}}), -4, 1, true)), Lines({{2, 2, 1, 1}}));
}

TEST(ScaleLightness, BilevelPagesKeepTheSameColourByLogic) {
  // In a gray page a set bit is white, so the darkest pixel survives only where all are set.
  struct Case {
    TavColorType* color;
    bool darkest;
    bool is_and;
    const char* want;
  };
  // Reverse gray swaps the meaning of a set bit, so the darkest needs OR there and the lightest
  // needs AND.
  const Case cases[] = {{TavColorType::s_gray(), true, true, "10"},
                        {TavColorType::s_gray(), false, false, "11"},
                        {TavColorType::s_gray_reverse(), true, false, "11"},
                        {TavColorType::s_gray_reverse(), false, true, "10"}};
  for (const Case& c : cases) {
    // Eight columns to two gives cells of four: 1111 and 0111. AND yields 10 and OR yields 11, so
    // the pattern tells the two operations apart.
    Source* src =
        geomtest::make_source(image(8, 2, 1, c.color, 1), {geomtest::bits("11110111"), geomtest::bits("11110111")});
    TavRoot* r = TavScaleLightness::create(src, 2, 1, c.darkest);
    if (c.is_and)
      EXPECT_NE(dynamic_cast<TavScaleWidthAND*>(r), nullptr);
    else
      EXPECT_NE(dynamic_cast<TavScaleWidthOR*>(r), nullptr);
    const Lines out = run(r);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(geomtest::bit_string(out[0], 2), c.want);
  }
}

TEST(ScaleLightness, TheSourceSizeGivesTheImageReaderAlone) {
  const Lines pixels = geomtest::random_lines(6, 4, 3, 8);
  TavRoot* r = TavScaleLightness::create(Source::create(image(6, 4, 3, TavColorType::s_rgb()), pixels), 6, 4, true);
  // With nothing to scale, the result is one reader of a divided source, without a reduction link
  // on top.
  auto* reader = dynamic_cast<TavDivideReader*>(r);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->divide()->downstream().size(), 1u);  // the lightness reader was ended
  EXPECT_EQ(run(r), pixels);
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(ScaleLightness, Refusals) {
  tavtest::StatusScope scope(true);
  for (std::int32_t bits : {4, 16}) {
    Source* s = geomtest::make_source(image(8, 8, 1, TavColorType::s_gray(), bits), {});
    // Reports are cleared before each call, so the count of one belongs to that call alone.
    scope.messager.reports.clear();
    EXPECT_EQ(TavScaleLightness::create(s, 4, 4, true), nullptr);
    ASSERT_EQ(scope.messager.reports.size(), 1u);
    EXPECT_TRUE(scope.messager.has(-3, "TavScaleLightness::create()"));
    // A refused source still belongs to the caller, which has to end it.
    s->end();
  }
  scope.messager.reports.clear();
  EXPECT_EQ(TavScaleLightness::create(nullptr, 4, 4, true), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleLightness::create()"));

  // The member's two texts: "create" for the arguments, "creat" for what the inputs are.
  const TavHeader gray8 = image(8, 8, 1, TavColorType::s_gray());
  struct Case {
    const char* name;
    TavHeader image, lightness;
    unsigned w, h;
    int code;
    const char* text;
  };
  // The member itself takes only reductions: width 9 from 8 columns is refused, although the entry
  // above accepts larger targets by another route. The other rows break one condition each on the
  // size or layout of the two inputs.
  const Case cases[] = {
      {"zero width", gray8, gray8, 0, 4, -2, "TavScaleLightness8xNR<T>::create()"},
      {"larger", gray8, gray8, 9, 4, -2, "TavScaleLightness8xNR<T>::creat()"},
      {"other size", gray8, image(8, 7, 1, TavColorType::s_gray()), 4, 4, -3, "TavScaleLightness8xNR<T>::creat()"},
      {"lightness not gray", gray8, image(8, 8, 1, TavColorType::s_gray_reverse()), 4, 4, -3,
       "TavScaleLightness8xNR<T>::creat()"},
      {"lightness of three samples", gray8, image(8, 8, 3, TavColorType::s_gray()), 4, 4, -3,
       "TavScaleLightness8xNR<T>::creat()"},
      {"image of 1 bit", image(8, 8, 1, TavColorType::s_gray(), 1), gray8, 4, 4, -3,
       "TavScaleLightness8xNR<T>::creat()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source* a = geomtest::make_source(c.image, {});
    Source* b = geomtest::make_source(c.lightness, {});
    scope.messager.reports.clear();
    // The list order is fixed: the image to copy from first, then the lightness to judge by.
    EXPECT_EQ(Darkest::create({a, b}, c.w, c.h), nullptr);
    ASSERT_EQ(scope.messager.reports.size(), 1u);
    EXPECT_TRUE(scope.messager.has(c.code, c.text));
    a->end();
    b->end();
  }
  Source* a = geomtest::make_source(gray8, {});
  scope.messager.reports.clear();
  // A list of one input and a list with a null second input are both refused, each with its own
  // report, and the source stays usable between the calls.
  EXPECT_EQ(Lightest::create({a}, 4, 4), nullptr);
  EXPECT_EQ(Lightest::create({a, nullptr}, 4, 4), nullptr);
  EXPECT_EQ(scope.messager.reports.size(), 2u);
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleLightness8xNR<T>::create()"));
  a->end();
  EXPECT_EQ(TavRoot::live_count(), 0);
}
