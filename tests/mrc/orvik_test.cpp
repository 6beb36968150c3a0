/*
 * Runs the ORVIK factories on small drawn pages and checks the masks they give. A page is painted,
 * turned into a source and handed to a factory; the links that come back are read into masks, and
 * set pixels inside and outside the painted stroke are counted. A factory that succeeds takes over
 * its sources, which go when the returned links are ended, so several tests compare
 * TavRoot::live_count() before and after. One that refuses reports a code and leaves its sources
 * for the test to end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mrc/orvik_support.h"
#include "support/lines.h"
#include "support/status_seam.h"
#include "tav/mrc/orvik.h"

using masktest::blank;
using masktest::fill;
using masktest::Mask;

namespace {

using Bytes = std::vector<std::uint8_t>;

// An 8-bit page: `paper` with rectangles of `ink`.
struct Page8 {
  std::int32_t w, h;
  Bytes px;
  Page8(std::int32_t width, std::int32_t height, std::uint8_t paper)
      : w(width), h(height), px(static_cast<std::size_t>(width) * height, paper) {}
  // Both corners are inclusive, so rect(40, 20, 43, 180, v) paints 4 x 161 pixels. Nothing is
  // clipped: the rectangle has to lie within the page.
  void rect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t v) {
    for (std::int32_t y = y0; y <= y1; ++y)
      for (std::int32_t x = x0; x <= x1; ++x) px[static_cast<std::size_t>(y) * w + x] = v;
  }
  // The lambda reads px through this, but gray_of() calls it for the whole page before it returns.
  // That is why a temporary such as colour_page(160) can give a source that outlives it.
  TavRoot* source() const {
    return masktest::gray_of(
        w, h, [this](std::int32_t x, std::int32_t y) { return px[static_cast<std::size_t>(y) * w + x]; });
  }
};

using tavtest::take_all;

// Set pixels of the mask inside and outside the rectangle.
std::pair<std::size_t, std::size_t> inside_outside(const Mask& m, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                                   std::int32_t y1) {
  std::size_t in = 0, out = 0;
  for (std::int32_t y = 0; y < m.height; ++y)
    for (std::int32_t x = 0; x < m.width; ++x)
      if (m.at(x, y)) ++(x >= x0 && x <= x1 && y >= y0 && y <= y1 ? in : out);
  return {in, out};
}

// lines is the strip height, with 0 for one mask of the whole page, and 75 is the overlap of
// neighbouring strips. Mode 0 looks for dark strokes, mode 1 for light ones and mode 2 for both.
TavORVIKParam colour_param(unsigned lines, int mode) {
  TavORVIKParam p;
  p.set(400, lines, 75, 30, 30, 10, mode, 1);
  p.light_contrast = 30;
  return p;
}

}  // namespace

// Two cases sit at the top of the unsigned range. Rounding up as (height + lines - 1) / lines in
// 32 bits would wrap for 4294967295 over 4294967295: the sum becomes 4294967293 and the quotient 0
// instead of 1.
TEST(ORVIKForKESTO, StripCountIsTheCeiling) {
  struct Case {
    unsigned height, lines, count;
  } cases[] = {
      {250, 100, 3},
      {200, 100, 2},
      {201, 100, 3},
      {1, 1, 1},
      {5001, 5000, 2},  // the fixed-point form gave 1
      {4294967295u, 4294967295u, 1},
      {4294967295u, 1, 4294967295u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TavORVIKForKESTO::strip_count(c.height, c.lines), c.count) << c.height << " / " << c.lines;
}

// The line is drawn on the grid of the scale, so that no cell mixes ink and paper: for n = 2 it
// covers columns 12 to 15, which are cells 6 and 7, and for n = 12 columns 72 to 95.
TEST(ExtractLine, FindsALineAtEveryScaleAndKeepsTheLinksSize) {
  struct Scale {
    unsigned n, kind;
  } scales[] = {{2, 1}, {2, 2}, {4, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 2}};
  for (const Scale& s : scales) {
    // A vertical ink line (high) two reduced cells wide on an empty page; 150 wide so that the
    // reduced page is not a whole number of cells.
    const std::int32_t w = 150, h = 130, x0 = static_cast<std::int32_t>(6 * s.n);
    Page8 page(w, h, 0);
    page.rect(x0, 0, x0 + static_cast<std::int32_t>(2 * s.n) - 1, h - 1, 200);
    TavRoot* link = TavExtractLine::create(page.source(), s.n, s.kind, 0);
    ASSERT_NE(link, nullptr);
    const TavHeader hd(link);
    EXPECT_EQ(hd.width, w);
    EXPECT_EQ(hd.height, h);
    EXPECT_EQ(hd.bits_per_sample, 8);
    const auto lines = take_all(link);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(h));
    const std::string what = std::to_string(s.n) + "/" + std::to_string(s.kind);
    const std::size_t mid = static_cast<std::size_t>(h / 2);
    EXPECT_EQ(lines[mid][static_cast<std::size_t>(x0 + static_cast<std::int32_t>(s.n))], 255) << what;
    // Column 149 lies in a cut-off cell for n = 4, 8 and 12 (150 leaves 2, 6 and 6), so this also
    // covers a right edge without a full cell.
    EXPECT_EQ(lines[mid][static_cast<std::size_t>(w - 1)], 0) << what;
    for (const Bytes& l : lines)
      for (std::uint8_t v : l) ASSERT_TRUE(v == 0 || v == 255) << what;
  }
}

TEST(ExtractLine, AFlatPageHasNoLines) {
  for (int reverse : {0, 1}) {
    Page8 page(60, 40, 90);
    for (const Bytes& l : take_all(TavExtractLine::create(page.source(), 2, 1, reverse))) EXPECT_EQ(l, Bytes(60, 0));
  }
}

TEST(ExtractLine, RefusesBadArguments) {
  tavtest::StatusScope scope(true);
  Page8 page(20, 20, 0);
  TavRoot* src = page.source();
  struct Case {
    TavRoot* link;
    unsigned reduction, kind;
  } cases[] = {{nullptr, 2, 1}, {src, 0, 1}, {src, 2, 0}, {src, 2, 3}};
  for (const Case& c : cases) {
    scope.messager.reports.clear();
    EXPECT_EQ(TavExtractLine::create(c.link, c.reduction, c.kind, 0), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, "TavExtractLine::create()"));
  }
  auto* bits = masktest::mask_source(blank(20, 20));
  EXPECT_EQ(TavExtractLine::create(bits, 2, 1, 0), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavExtractLine::create()"));
  src->end();
  bits->end();
}

TEST(ORVIKForKESTO, OneRawMaskPerStrip) {
  // Taken before the page source exists. The test does not end that source itself, so the count
  // comes back at the end only if it goes once read_mask() has ended the three strips.
  const std::int64_t live = TavRoot::live_count();
  // 250 lines in strips of 100: three strips of 100, 100 and 50 lines; an empty page gives
  // empty masks.
  Page8 page(80, 250, 0);
  auto strips = TavORVIKForKESTO::create(page.source(), 100, 0);
  ASSERT_EQ(strips.size(), 3u);
  const std::int32_t heights[] = {100, 100, 50};
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_NE(strips[i], nullptr);
    const TavHeader h(strips[i]);
    EXPECT_EQ(h.height, heights[i]);
    EXPECT_EQ(h.width, 80);
    EXPECT_EQ(h.bits_per_sample, 1);
    EXPECT_EQ(h.encode_type, kTavRaw);
    EXPECT_EQ(masktest::set_count(masktest::read_mask(strips[i])), 0u);
  }
  EXPECT_EQ(TavRoot::live_count(), live);
}

// The stroke has 4 x 161 = 644 pixels and more than 400 must be found, while a single set pixel
// outside it fails the test. Strips of 100 cut it into 320 and 324 pixels, so neither strip can
// reach the bound alone.
TEST(ORVIKForKESTO, KeepsAStrokeThatStandsOutAndLiesOnALine) {
  // Inverted lightness: paper 0, a 4-pixel-wide ink stroke of 200 across strips 0 and 1.
  Page8 page(160, 200, 0);
  page.rect(40, 20, 43, 180, 200);
  for (std::uint32_t lines : {0u, 100u}) {
    auto strips = TavORVIKForKESTO::create(page.source(), lines, 0);
    ASSERT_EQ(strips.size(), lines ? 2u : 1u);
    Mask whole = blank(160, 0);
    for (TavRoot* s : strips) {
      ASSERT_NE(s, nullptr);
      const Mask m = masktest::read_mask(s);
      // The strips come top to bottom and share the width of 160, so appending their pixels stacks
      // the rows, and the stroke's page coordinates hold for the joined mask.
      whole.px.insert(whole.px.end(), m.px.begin(), m.px.end());
      whole.height += m.height;
    }
    ASSERT_EQ(whole.height, 200);
    const auto [in, out] = inside_outside(whole, 40, 20, 43, 180);
    EXPECT_GT(in, 4u * 100) << lines;  // most of the stroke
    EXPECT_EQ(out, 0u) << lines;
  }
  // The same page turned over, read with reverse: the stroke is low on high paper.
  Page8 reversed(160, 200, 255);
  reversed.rect(40, 20, 43, 180, 55);
  auto strips = TavORVIKForKESTO::create(reversed.source(), 0, 1);
  ASSERT_EQ(strips.size(), 1u);
  const auto [in, out] = inside_outside(masktest::read_mask(strips[0]), 40, 20, 43, 180);
  EXPECT_GT(in, 4u * 100);
  EXPECT_EQ(out, 0u);
}

TEST(ORVIKForKESTO, PagesSmallerThanTheCoarsestScaleStillGiveTheirMask) {
  const std::int64_t live = TavRoot::live_count();
  tavtest::StatusScope scope(true);
  // Scales whose cell is larger than the page find nothing there and are left out; a page no
  // scale fits has an empty mask. A stroke on an 11-line page is still found by the finer scales.
  struct Case {
    std::int32_t w, h;
    bool stroke;
  } cases[] = {{1, 1, false}, {8, 2, false}, {11, 40, false}, {40, 11, false}, {160, 11, true}, {11, 160, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    Page8 page(c.w, c.h, 0);
    const bool across = c.w > c.h;
    if (c.stroke) {
      if (across)
        page.rect(20, 4, 140, 7, 200);
      else
        page.rect(4, 20, 7, 140, 200);
    }
    auto strips = TavORVIKForKESTO::create(page.source(), 0, 0);
    ASSERT_EQ(strips.size(), 1u);
    ASSERT_NE(strips[0], nullptr);
    const Mask m = masktest::read_mask(strips[0]);
    EXPECT_EQ(m.width, c.w);
    EXPECT_EQ(m.height, c.h);
    if (c.stroke) {
      const auto [in, out] = across ? inside_outside(m, 20, 4, 140, 7) : inside_outside(m, 4, 20, 7, 140);
      EXPECT_GT(in, 4u * 100);
      EXPECT_EQ(out, 0u);
    } else {
      EXPECT_EQ(masktest::set_count(m), 0u);
    }
  }
  EXPECT_TRUE(scope.messager.reports.empty());
  EXPECT_EQ(TavRoot::live_count(), live);
}

TEST(ORVIKForKESTO, RefusesMissingAndWrongInputs) {
  tavtest::StatusScope scope(true);
  // A null link gives -1 here, whereas TavExtractLine and TavORVIKCore report -2 for it.
  EXPECT_TRUE(TavORVIKForKESTO::create(nullptr, 100, 0).empty());
  EXPECT_TRUE(scope.messager.has(-1, "TavORVIKForKESTO::create()"));
  auto* bits = masktest::mask_source(blank(20, 20));
  EXPECT_TRUE(TavORVIKForKESTO::create(bits, 10, 0).empty());
  EXPECT_TRUE(scope.messager.has(-3, "TavORVIKForKESTO::create()"));
  auto* empty = tavtest::CountingReader::create(tavtest::raw_header(20, 0, 8, 1));
  // The 1-bit case already reported -3 under the same name; without clearing, the check on the
  // page of height 0 would pass on that old report.
  scope.messager.reports.clear();
  EXPECT_TRUE(TavORVIKForKESTO::create(empty, 0, 0).empty());
  EXPECT_TRUE(scope.messager.has(-3, "TavORVIKForKESTO::create()"));
  bits->end();
  empty->end();
}

namespace {

// A mid-gray page with a dark stroke and a light stroke.
Page8 colour_page(std::int32_t h) {
  Page8 page(200, h, 128);
  page.rect(30, 20, 33, h - 20, 20);     // dark
  page.rect(120, 20, 123, h - 20, 240);  // light
  return page;
}

}  // namespace

TEST(ORVIKCore, OneRunListMaskOfTheWholePage) {
  const std::int64_t live = TavRoot::live_count();
  struct Case {
    int mode;
    bool dark, light;
  } cases[] = {{0, true, false}, {1, false, true}, {2, true, true}};
  for (const Case& c : cases) {
    const TavORVIKParam p = colour_param(0, c.mode);
    auto masks = TavORVIKCore::create(colour_page(160).source(), p, 0);
    ASSERT_EQ(masks.size(), 1u);
    ASSERT_NE(masks[0], nullptr);
    const TavHeader h(masks[0]);
    EXPECT_EQ(h.encode_type, kTavRLE);
    EXPECT_EQ(h.height, 160);
    const Mask m = masktest::read_mask(masks[0]);
    const auto dark = inside_outside(m, 29, 19, 34, 141);
    const auto light = inside_outside(m, 119, 19, 124, 141);
    // Comparing two bools checks both ways: a wanted stroke needs more than 400 of its 484 pixels,
    // an unwanted one must not get there.
    EXPECT_EQ(dark.first > 400, c.dark) << c.mode;
    EXPECT_EQ(light.first > 400, c.light) << c.mode;
    EXPECT_EQ(dark.first + light.first, masktest::set_count(m)) << c.mode;  // nothing elsewhere
  }
  EXPECT_EQ(TavRoot::live_count(), live);
}

TEST(ORVIKCore, ConvertsAnLabPageToGrayFirst) {
  // The same strokes as L* of a neutral ITU Lab page: the dark one is found in mode 0.
  const Page8 gray = colour_page(160);
  std::vector<Bytes> rows;
  for (std::int32_t y = 0; y < gray.h; ++y) {
    Bytes row;
    for (std::int32_t x = 0; x < gray.w; ++x) {
      // The three samples of a pixel are interleaved; the second and third stay constant, so the
      // strokes differ from the paper in L* alone.
      row.push_back(gray.px[static_cast<std::size_t>(y) * gray.w + x]);
      row.push_back(128);
      row.push_back(96);
    }
    rows.push_back(row);
  }
  TavHeader h = tavtest::raw_header(gray.w, gray.h, 8, 3);
  h.color_type = TavColorType::itu_lab();
  auto masks = TavORVIKCore::create(tavtest::make_source(h, rows), colour_param(0, 0), 0);
  ASSERT_EQ(masks.size(), 1u);
  ASSERT_NE(masks[0], nullptr);
  const Mask m = masktest::read_mask(masks[0]);
  const auto dark = inside_outside(m, 28, 18, 35, 142);
  EXPECT_GT(dark.first, 400u);
  EXPECT_EQ(dark.second, 0u);
}

TEST(ORVIKCore, CountPlusOneStripMasks) {
  const std::int64_t live = TavRoot::live_count();
  // Strips of 200 lines overlapping by 75 over 450 lines: starts 0, 125, 250, the last cut at 450.
  const TavORVIKParam p = colour_param(200, 0);
  const unsigned count = 450 / 125 - (450 % 125 <= 75 ? 1 : 0);
  ASSERT_EQ(count, 2u);
  auto masks = TavORVIKCore::create(colour_page(450).source(), p, count);
  ASSERT_EQ(masks.size(), 3u);
  const std::int32_t heights[] = {200, 200, 200};
  for (std::size_t i = 0; i < masks.size(); ++i) {
    ASSERT_NE(masks[i], nullptr);
    EXPECT_EQ(TavHeader(masks[i]).height, heights[i]);
    const Mask m = masktest::read_mask(masks[i]);
    // Coordinates are relative to the strip, and rows 0 to 199 are its full height, so the second
    // number counts set pixels outside columns 29 to 34. The stroke fills 180, 200 and 181 rows of
    // the three strips.
    const auto dark = inside_outside(m, 29, 0, 34, 199);
    EXPECT_GT(dark.first, 100u) << i;
    EXPECT_EQ(dark.second, 0u) << i;
  }
  EXPECT_EQ(TavRoot::live_count(), live);
}

TEST(ORVIKCore, RefusesCountsBeyondTheStrips) {
  const std::int64_t live = TavRoot::live_count();
  tavtest::StatusScope scope(true);
  const TavORVIKParam p = colour_param(200, 0);
  TavRoot* page = colour_page(450).source();
  EXPECT_TRUE(TavORVIKCore::create(page, p, 3).empty());
  EXPECT_TRUE(scope.messager.has(-3, "TavORVIKCore::create()"));
  page->end();  // a failed factory leaves its input to the caller
  EXPECT_EQ(TavRoot::live_count(), live);
  // The 1-bit case further down expects -3 once more, so the report of the refused count has to go
  // first.
  scope.messager.reports.clear();
  EXPECT_TRUE(TavORVIKCore::create(nullptr, p, 0).empty());
  EXPECT_TRUE(scope.messager.has(-2, "TavORVIKCore::create()"));
  auto* bits = masktest::mask_source(blank(20, 20));
  EXPECT_TRUE(TavORVIKCore::create(bits, p, 0).empty());
  EXPECT_TRUE(scope.messager.has(-3, "TavORVIKCore::create()"));
  bits->end();
  EXPECT_EQ(TavRoot::live_count(), live);
}

TEST(ORVIKStrip, KeepsTheMaskThatHoldsLabels) {
  const std::int64_t live = TavRoot::live_count();
  // Only the light mask holds a stroke: mode 2 and mode 1 give it, mode 0 the empty dark mask.
  Mask light = blank(40, 30);
  fill(light, 10, 5, 13, 24);
  for (int mode : {0, 1, 2}) {
    const TavORVIKParam p = colour_param(0, mode);
    // The light mask is the second argument and the dark mask the third. The gray page agrees with
    // them: 240 under the light stroke, 128 elsewhere.
    TavRoot* link = TavORVIKStrip::create(masktest::gray_under(light, 240, 128), masktest::mask_source(light),
                                          masktest::mask_source(blank(40, 30)), p);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(TavHeader(link).encode_type, kTavRLE);
    EXPECT_EQ(masktest::read_mask(link).px, mode == 0 ? blank(40, 30).px : light.px) << mode;
    EXPECT_EQ(TavRoot::live_count(), live) << mode;
  }
  EXPECT_EQ(TavRoot::live_count(), live);
}

TEST(ORVIKStrip, RefusesBadInputsAndModes) {
  tavtest::StatusScope scope(true);
  const Mask m = blank(8, 4);
  auto* gray = masktest::gray_under(m, 0, 0);
  auto* light = masktest::mask_source(m);
  auto* reverse = masktest::mask_source(m, TavColorType::s_gray_reverse());
  const TavORVIKParam p = colour_param(0, 2), bad = colour_param(0, 3);
  EXPECT_EQ(TavORVIKStrip::create(nullptr, light, light, p), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavORVIKStrip::create()"));
  scope.messager.reports.clear();
  EXPECT_EQ(TavORVIKStrip::create(gray, light, reverse, p), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavORVIKStrip::create()"));
  scope.messager.reports.clear();
  EXPECT_EQ(TavORVIKStrip::create(gray, light, light, bad), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavORVIKStrip::create()"));
  for (TavRoot* l : std::initializer_list<TavRoot*>{gray, light, reverse}) l->end();
}
