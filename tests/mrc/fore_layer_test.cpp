#include "tav/mrc/fore_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "support/lines.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/color_type.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TavRoot* gray_line(const Bytes& row) {
  TavHeader h = tavtest::raw_header(static_cast<std::int32_t>(row.size()), 1, 8, 1);
  h.color_type = TavColorType::s_gray();
  return tavtest::make_source(h, {row});
}

Bytes read_one(TavRoot* link) {
  Bytes out(static_cast<std::size_t>(tav_as_read(link)->line_size()));
  EXPECT_EQ(tav_as_read(link)->read(out.data()), static_cast<int>(out.size()));
  link->end();
  return out;
}

// A run of n set pixels starting at column 3 of a line 20 wide.
Bytes run(int n) {
  Bytes r(20, 0);
  for (int i = 0; i < n; ++i) r[static_cast<std::size_t>(3 + i)] = 255;
  return r;
}

TEST(ShrinkMask, KeepsTheCoreOfEveryRun) {
  struct Case {
    int n;
    std::vector<int> kept;  // offsets within the run
  } cases[] = {{1, {0}}, {2, {1}}, {3, {1}}, {4, {2}}, {5, {2}}, {7, {2, 3, 4}}, {9, {2, 3, 4, 5, 6}}};
  for (const Case& c : cases) {
    const Bytes got = read_one(TavShrinkMask::create(gray_line(run(c.n)), false));
    Bytes want(20, 0);
    for (int k : c.kept) want[static_cast<std::size_t>(3 + k)] = 255;
    EXPECT_EQ(got, want) << c.n;
  }
}

TEST(MoveMid, MarksTheMiddleOfEachGapBeforeARun) {
  // Gaps of 1 (before x = 5), 4 (6..9, the right middle 8) and the leading gap from x = 1.
  Bytes row(16, 0);
  for (int x : {4, 5, 10, 11}) row[static_cast<std::size_t>(x)] = 255;
  const Bytes got = read_one(TavMoveMid::create(gray_line(row)));
  Bytes want(16, 0);
  want[3] = 255;  // leading gap 1..3: x = 4 - 3 / 2
  want[8] = 255;  // gap 6..9: x = 10 - 4 / 2
  EXPECT_EQ(got, want);
}

// A Lab page of paper with rectangles of colour, and the 1-bit mask of the rectangles.
struct Scene {
  std::int32_t w, h;
  std::vector<Bytes> page, mask;
  Scene(std::int32_t w, std::int32_t h) : w(w), h(h) {
    for (std::int32_t y = 0; y < h; ++y) {
      Bytes row(static_cast<std::size_t>(w) * 3);
      for (std::int32_t x = 0; x < w; ++x) row[x * 3] = 255, row[x * 3 + 1] = 128, row[x * 3 + 2] = 96;
      page.push_back(row);
      mask.emplace_back(static_cast<std::size_t>((w + 7) / 8), 0);
    }
  }
  void word(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Bytes colour) {
    for (std::int32_t y = y0; y <= y1; ++y)
      for (std::int32_t x = x0; x <= x1; ++x) {
        std::copy(colour.begin(), colour.end(), page[y].begin() + x * 3);
        mask[y][x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
  }
  TavRoot* make(int fore_param, TavColorType* type = TavColorType::itu_lab()) const {
    TavHeader ph = tavtest::raw_header(w, h, 8, 3);
    ph.color_type = type;
    TavHeader mh = tavtest::raw_header(w, h, 1, 1);
    mh.color_type = TavColorType::default_gray_reverse();
    return TavMakeFore::create(tavtest::make_source(ph, page), tavtest::make_source(mh, mask), fore_param);
  }
};

using tavtest::take_all;

Bytes pixel(const Bytes& line, std::int32_t x) { return Bytes(line.begin() + x * 3, line.begin() + x * 3 + 3); }

TEST(MakeFore, TwoWordsMeetAtTheMidMarkAndEdgesRepeat) {
  const std::int64_t live = TavRoot::live_count();
  // 70 x 20: four whole 16 x 16 blocks across (6 columns left over), one whole block row (4 lines left over).
  Scene s(70, 20);
  const Bytes red{120, 200, 150}, blue{90, 60, 40};
  s.word(2, 2, 12, 13, red);
  s.word(56, 2, 62, 13, blue);  // the gap 13..55 is marked at 56 - 43 / 2 = 35, in block 2
  const auto lines = take_all(s.make(4));
  ASSERT_EQ(lines.size(), 20u);
  for (std::int32_t y = 0; y < 16; ++y) {
    EXPECT_EQ(lines[y], lines[0]);
  }
  for (std::int32_t x = 0; x < 32; ++x) EXPECT_EQ(pixel(lines[0], x), red) << x;
  for (std::int32_t x = 32; x < 70; ++x) EXPECT_EQ(pixel(lines[0], x), blue) << x;  // the partial block too
  // Below the last whole block row: page line 16, paper.
  for (std::int32_t y = 16; y < 20; ++y) EXPECT_EQ(lines[y], s.page[16]);
  EXPECT_EQ(TavRoot::live_count(), live);
}

// One 16 x 16 block holding two bars: each shows its own ink when the inks differ clearly (red
// ink over black text: one mean is a brown that is neither), and the block's one mean when they
// do not (a shade of one ink). The block beside it, without mask, continues each line.
TEST(MakeFore, TwoClearlyDifferentInksInOneBlockKeepTheirOwnColours) {
  const std::int64_t live = TavRoot::live_count();
  const Bytes black{0, 128, 96}, red{120, 230, 165}, grey{30, 128, 96};
  struct Case {
    const char* what;
    Bytes left, right;
    bool two;
  } cases[] = {{"black and red", black, red, true},
               {"red and black", red, black, true},
               {"black and a dark grey", black, grey, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s(32, 16);
    s.word(2, 1, 4, 14, c.left);
    s.word(9, 1, 13, 14, c.right);
    const auto lines = take_all(s.make(4));
    ASSERT_EQ(lines.size(), 16u);
    for (std::int32_t y = 1; y <= 14; ++y) {
      for (std::int32_t x = 2; x <= 13; ++x) {
        const bool left = x <= 4, right = x >= 9;
        if (!left && !right) continue;
        if (c.two) {
          EXPECT_EQ(pixel(lines[y], x), left ? c.left : c.right) << x << "," << y;
        } else {
          EXPECT_EQ(pixel(lines[y], x), pixel(lines[0], 0)) << x << "," << y;
        }
      }
      for (std::int32_t x = 16; x < 32; ++x) EXPECT_EQ(pixel(lines[y], x), pixel(lines[y], 15)) << x << "," << y;
    }
    if (!c.two) {
      const Bytes mean = pixel(lines[0], 0);
      EXPECT_EQ(mean[0], 15);  // the cores of both bars, equally many
      for (const Bytes& l : lines) EXPECT_EQ(l, lines[0]);
    }
  }
  EXPECT_EQ(TavRoot::live_count(), live);
}

// Black ink beside a coloured ink in one block takes that ink's chroma within four pixels of its
// cores (the JPEG layer then has one chroma to keep there, and black stays black at its
// lightness); farther away it stays neutral. A muted dark colour beside black gives no tint.
TEST(MakeFore, BlackNearAColouredInkOfItsBlockTakesThatInksChroma) {
  const std::int64_t live = TavRoot::live_count();
  const Bytes black{0, 128, 96}, red{120, 230, 165}, grey{40, 128, 120};
  Scene s(32, 16);
  s.word(1, 1, 7, 14, black);  // cores at 3..5; its edges 6 and 7 stay black ink
  s.word(9, 1, 13, 14, red);   // core at 11
  const auto lines = take_all(s.make(4));
  ASSERT_EQ(lines.size(), 16u);
  for (std::int32_t y = 1; y <= 14; ++y) {
    for (std::int32_t x = 1; x <= 6; ++x) EXPECT_EQ(pixel(lines[y], x), black) << x << "," << y;
    EXPECT_EQ(pixel(lines[y], 7), (Bytes{0, 230, 165})) << y;
    for (std::int32_t x = 9; x <= 13; ++x) EXPECT_EQ(pixel(lines[y], x), red) << x << "," << y;
  }
  Scene g(32, 16);
  g.word(1, 1, 7, 14, black);
  g.word(9, 1, 13, 14, grey);
  const auto plain = take_all(g.make(4));
  ASSERT_EQ(plain.size(), 16u);
  for (std::int32_t x = 1; x <= 7; ++x) EXPECT_EQ(pixel(plain[5], x), black) << x;
  EXPECT_EQ(TavRoot::live_count(), live);
}

// Where red and black share a 2 x 2 cell (counted from the block's corner), red holding at least
// half of the cell's ink takes the whole cell, so a layer reduced by two keeps it whichever pixel
// it samples; a red pixel alone among black keeps its own colour, and black around it its lightness.
TEST(MakeFore, ACellWhereTheColouredInkHoldsHalfTakesThatInkWhole) {
  const std::int64_t live = TavRoot::live_count();
  const Bytes black{0, 128, 96}, red{120, 230, 165};
  Scene s(32, 16);
  s.word(1, 1, 8, 14, black);  // pixel 8 shares its cells with red pixel 9
  s.word(9, 1, 15, 14, red);
  s.word(5, 5, 5, 5, red);  // one red pixel in a cell of black
  const auto lines = take_all(s.make(4));
  ASSERT_EQ(lines.size(), 16u);
  for (std::int32_t y = 1; y <= 14; ++y) {
    EXPECT_EQ(pixel(lines[y], 8), red) << y;
    EXPECT_EQ(pixel(lines[y], 9), red) << y;
    EXPECT_EQ(pixel(lines[y], 7)[0], 0) << y;
  }
  EXPECT_EQ(pixel(lines[5], 5), red);
  for (const auto& [x, y] : {std::pair{4, 4}, std::pair{5, 4}, std::pair{4, 5}})
    EXPECT_EQ(pixel(lines[y], x)[0], 0) << x << "," << y;
  EXPECT_EQ(TavRoot::live_count(), live);
}

// A screen of red and black (a one-pixel checker, or one-pixel stripes that share every cell of
// the block) is no stroke crossing: each pixel keeps its own ink's lightness, red stays red.
TEST(MakeFore, AScreenOfTheTwoInksKeepsEachPixelsInk) {
  const Bytes black{0, 128, 96}, red{120, 230, 165};
  const struct {
    const char* name;
    bool (*is_red)(std::int32_t x, std::int32_t y);
  } cases[] = {{"checker", [](std::int32_t x, std::int32_t y) { return (x + y) % 2 == 1; }},
               {"stripes", [](std::int32_t x, std::int32_t) { return x % 2 == 1; }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(16, 16);
    for (std::int32_t y = 0; y < 16; ++y)
      for (std::int32_t x = 0; x < 16; ++x) s.word(x, y, x, y, c.is_red(x, y) ? red : black);
    const auto lines = take_all(s.make(4));
    ASSERT_EQ(lines.size(), 16u);
    for (std::int32_t y = 0; y < 16; ++y)
      for (std::int32_t x = 2; x < 14; ++x) {
        if (c.is_red(x, y))
          EXPECT_EQ(pixel(lines[y], x), red) << x << "," << y;
        else
          EXPECT_EQ(pixel(lines[y], x)[0], 0) << x << "," << y;
      }
  }
}

TEST(MakeFore, APageWithoutMaskTakesTheDefaultColourOfItsSpace) {
  struct Case {
    TavColorType* type;
    Bytes colour;
  } cases[] = {{TavColorType::itu_lab(), {255, 128, 96}}, {TavColorType::s_ycbcr(), {255, 128, 128}}};
  for (const Case& c : cases) {
    Scene s(40, 32);
    const auto lines = take_all(s.make(1, c.type));
    ASSERT_EQ(lines.size(), 32u);
    for (const Bytes& l : lines)
      for (std::int32_t x = 0; x < 40; ++x) EXPECT_EQ(pixel(l, x), c.colour);
  }
}

TEST(MakeFore, SkipAfterReadsLandsOnTheRightBlockRow) {
  Scene s(64, 40);
  s.word(4, 2, 20, 12, {100, 180, 60});
  s.word(4, 20, 20, 28, {60, 90, 200});
  const auto whole = take_all(s.make(1));
  ASSERT_EQ(whole.size(), 40u);
  for (int target : {3, 19, 21, 38}) {
    TavRoot* f = s.make(1);
    Bytes line(static_cast<std::size_t>(tav_as_read(f)->line_size()));
    for (int i = 0; i < 10; ++i) ASSERT_GT(tav_as_read(f)->read(line.data()), 0);
    tav_as_read(f)->reset();
    ASSERT_GT(tav_as_read(f)->read(line.data()), 0);
    ASSERT_EQ(tav_as_read(f)->skip(target - 1), target - 1);
    ASSERT_GT(tav_as_read(f)->read(line.data()), 0);
    EXPECT_EQ(line, whole[static_cast<std::size_t>(target)]) << target;
    f->end();
  }
}

// A reduction by 2 reads a line and skips the next, down the page: the layer is the same as read
// whole, and every page and mask line is taken from the inputs once, never read again from the top.
TEST(MakeFore, EveryOtherLineSkippedReadsEachInputLineOnce) {
  Scene s(64, 200);  // 12 whole 16-line block rows and 8 lines below them
  s.word(4, 2, 20, 12, {100, 180, 60});
  s.word(30, 90, 50, 150, {60, 90, 200});
  const auto whole = take_all(s.make(4));
  ASSERT_EQ(whole.size(), 200u);
  for (int step : {2, 3, 17}) {
    SCOPED_TRACE(step);
    TavHeader ph = tavtest::raw_header(s.w, s.h, 8, 3);
    ph.color_type = TavColorType::itu_lab();
    TavHeader mh = tavtest::raw_header(s.w, s.h, 1, 1);
    mh.color_type = TavColorType::default_gray_reverse();
    tavtest::CountingReader* page = tavtest::make_source(ph, s.page);
    tavtest::CountingReader* mask = tavtest::make_source(mh, s.mask);
    const auto page_calls = page->calls, mask_calls = mask->calls;
    TavRoot* f = TavMakeFore::create(page, mask, 4);
    ASSERT_NE(f, nullptr);
    Bytes line(static_cast<std::size_t>(tav_as_read(f)->line_size()));
    for (int y = 0; y < s.h; y += step) {
      ASSERT_GT(tav_as_read(f)->read(line.data()), 0) << y;
      EXPECT_EQ(line, whole[static_cast<std::size_t>(y)]) << y;
      if (y + step < s.h) {
        ASSERT_EQ(tav_as_read(f)->skip(step - 1), step - 1) << y;
      }
    }
    f->end();
    EXPECT_EQ(page_calls->resets, 0);
    EXPECT_LE(page_calls->lines_read + page_calls->lines_skipped, s.h);
    EXPECT_LE(mask_calls->lines_read + mask_calls->lines_skipped, s.h + 8);  // the shrink's look-ahead
  }
}

TEST(MakeFore, RefusesMissingAndWrongInputs) {
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavMakeFore::create(nullptr, nullptr, 4), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavMakeFore::create()"));
  TavRoot* gray = tavtest::make_source(tavtest::raw_header(8, 8, 8, 1), std::vector<Bytes>(8, Bytes(8)));
  TavRoot* mask = tavtest::make_source(tavtest::raw_header(8, 8, 1, 1), std::vector<Bytes>(8, Bytes(1)));
  EXPECT_EQ(TavMakeFore::create(gray, mask, 4), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavMakeFore::create()"));
  gray->end();
  mask->end();
  EXPECT_EQ(TavGenerateForeFromMask::create({nullptr}, 16, 16), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavGenerateForeFromMask::create()"));
}

}  // namespace
