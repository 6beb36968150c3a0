#include "tav/mrc/back_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/lines.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/color_type.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<Bytes>;

TavRoot* source(const Rows& rows, std::int32_t samples, TavColorType* type) {
  const auto w = static_cast<std::int32_t>(rows[0].size()) / samples;
  TavHeader h = tavtest::raw_header(w, static_cast<std::int32_t>(rows.size()), 8, samples);
  h.color_type = type;
  return tavtest::make_source(h, rows);
}

using tavtest::take_all;

Rows blank(std::int32_t w, std::int32_t h, std::uint8_t v = 0) {
  return Rows(static_cast<std::size_t>(h), Bytes(static_cast<std::size_t>(w), v));
}

TEST(ExpandMask, ALonePixelStaysTwoJoinedPixelsGrowToSixByFive) {
  Rows m = blank(20, 12);
  m[3][3] = 255;
  m[8][10] = m[8][11] = 255;
  const Rows got = take_all(TavExpandMask::create(source(m, 1, TavColorType::s_gray())));
  Rows want = blank(20, 12);
  want[3][3] = 255;
  for (int y = 6; y <= 10; ++y)
    for (int x = 8; x <= 13; ++x) want[y][x] = 255;
  EXPECT_EQ(got, want);
}

// A 48 x 16 gray page of three 16 x 16 blocks, and its 8-bit mask.
TEST(BlockBack, PartlyMaskedBlocksChooseTheNearestColourFullyMaskedOnesANeighbours) {
  Rows page = blank(64, 32, 200), mask = blank(64, 32);
  // Block (0, 0): masked left half over two unmasked shades; the mean 100 is nearest 90 (scanned first) ... 110.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      page[y][x] = x < 8 ? 10 : (y < 8 ? 90 : 110);
      mask[y][x] = x < 8 ? 255 : 0;
    }
  // Block (1, 0): fully masked; its left neighbour is partly masked.
  for (int y = 0; y < 16; ++y)
    for (int x = 16; x < 32; ++x) page[y][x] = 5, mask[y][x] = 255;
  // Block (3, 1): fully masked with only fully unmasked or fully masked neighbours: the colour stored
  // for its left neighbour, the running colour 90.
  for (int y = 16; y < 32; ++y)
    for (int x = 48; x < 64; ++x) page[y][x] = 7, mask[y][x] = 255;
  const Rows got = take_all(TavGenerateBlockBackFromMask::create(source(page, 1, TavColorType::s_gray()),
                                                                 source(mask, 1, TavColorType::s_gray()), 16, 16));
  ASSERT_EQ(got.size(), 32u);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(got[y][x], 90) << x << "," << y;
    for (int x = 8; x < 16; ++x) EXPECT_EQ(got[y][x], page[y][x]);
    for (int x = 16; x < 32; ++x) EXPECT_EQ(got[y][x], 90);
    for (int x = 32; x < 64; ++x) EXPECT_EQ(got[y][x], 200);  // unmasked blocks keep their pixels
  }
  for (int y = 16; y < 32; ++y)
    for (int x = 48; x < 64; ++x) EXPECT_EQ(got[y][x], 90) << x << "," << y;
}

// A dark block beside a block of a one-pixel screen whose ink is masked: the screen's holes lie
// in the grown margin (128) of the ink, so its block has no pixel clear of the grown mask. It takes
// its colour from the margin (the holes' paper), not the dark block's colour before it.
TEST(BlockBack, ABlockOfMarginAloneTakesTheMarginsColour) {
  Rows page = blank(32, 16, 20), mask = blank(32, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 16; x < 32; ++x) {
      const bool ink = (x + y) % 2 == 0;
      page[y][x] = ink ? 20 : 230;
      mask[y][x] = ink ? 255 : 128;
    }
  const Rows got = take_all(TavGenerateBlockBackFromMask::create(source(page, 1, TavColorType::s_gray()),
                                                                 source(mask, 1, TavColorType::s_gray()), 16, 16));
  ASSERT_EQ(got.size(), 16u);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) EXPECT_EQ(got[y][x], 20);
    for (int x = 16; x < 32; ++x) EXPECT_EQ(got[y][x], 230) << x << "," << y;
  }
}

// In a block with clear dark pixels, a margin pixel far lighter than the fill (a hole of paper
// beside masked ink) keeps its colour; one near the fill (a stroke's halo) takes the fill.
TEST(BlockBack, AMarginPixelFarFromTheFillKeepsItsColour) {
  Rows page = blank(16, 16, 20), mask = blank(16, 16);
  page[4][4] = 230, mask[4][4] = 128;
  page[4][6] = 90, mask[4][6] = 128;
  mask[4][5] = 255;
  const Rows got = take_all(TavGenerateBlockBackFromMask::create(source(page, 1, TavColorType::s_gray()),
                                                                 source(mask, 1, TavColorType::s_gray()), 16, 16));
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(got[4][4], 230);
  EXPECT_EQ(got[4][5], 20);
  EXPECT_EQ(got[4][6], 20);
}

// The pixel-wise background of an ITU Lab page over its grown mask and mask, in a 5 x 5 window.
Rows pixel_back_5x5(const Rows& page, const Rows& grown, const Rows& mask) {
  TavKernel k;
  const std::vector<int> ones(25, 1);
  k.set(5, 5, 2, 2, ones.data());
  return take_all(TavGenerateBackFromMask::create(source(page, 3, TavColorType::itu_lab()),
                                                  source(grown, 1, TavColorType::s_gray()),
                                                  source(mask, 1, TavColorType::s_gray()), k));
}

TEST(BlockBack, PaddingCountsAsUnmaskedDefaultColour) {
  // 20 x 16 gray: block 1 is 4 columns of page and 12 of white padding; its masked pixels go white.
  Rows page = blank(20, 16, 40), mask = blank(20, 16);
  for (int y = 0; y < 16; ++y) mask[y][17] = 255;
  const Rows got = take_all(TavGenerateBlockBackFromMask::create(source(page, 1, TavColorType::s_gray()),
                                                                 source(mask, 1, TavColorType::s_gray()), 16, 16));
  ASSERT_EQ(got.size(), 16u);
  for (int y = 0; y < 16; ++y) EXPECT_EQ(got[y][17], 255);
}

TEST(PixelBack, MaskedPixelsTakeTheMeanOfTheirUnmaskedWindow) {
  // Lab page 12 x 5: columns 0..5 colour A, 6..11 colour B; grown mask on column 6 only.
  Rows page(5, Bytes(36)), grown = blank(12, 5), mask = blank(12, 5);
  for (auto& row : page)
    for (int x = 0; x < 12; ++x) {
      row[x * 3] = x < 6 ? 100 : 200;
      row[x * 3 + 1] = 128;
      row[x * 3 + 2] = 96;
    }
  for (int y = 0; y < 5; ++y) grown[y][6] = 255;
  const Rows got = pixel_back_5x5(page, grown, mask);
  ASSERT_EQ(got.size(), 5u);
  // Window columns 4..8 less column 6: two of 100 and two of 200 in each row, mean 150.
  for (const Bytes& row : got) {
    EXPECT_EQ(row[6 * 3], 150);
    EXPECT_EQ(row[5 * 3], 100);
    EXPECT_EQ(row[7 * 3], 200);
  }
}

// Pixel-wise: a pixel of the grown margin (grown, not masked) far lighter or darker than its fill
// (a thin red stroke beside black text on paper) keeps its colour; one near the fill takes it, as
// a masked pixel does.
TEST(PixelBack, AMarginPixelFarFromTheFillKeepsItsColour) {
  Rows page(5, Bytes(36)), grown = blank(12, 5), mask = blank(12, 5);
  for (auto& row : page)
    for (int x = 0; x < 12; ++x) row[x * 3] = 255, row[x * 3 + 1] = 128, row[x * 3 + 2] = 96;
  for (int y = 0; y < 5; ++y) {
    page[y][5 * 3] = 0, mask[y][5] = 255;                                      // black text
    page[y][6 * 3] = 137, page[y][6 * 3 + 1] = 248, page[y][6 * 3 + 2] = 181;  // a red stroke beside it
    page[y][4 * 3] = 200;                                                      // a light halo on the other side
    for (int x = 4; x <= 6; ++x) grown[y][x] = 255;
  }
  const Rows got = pixel_back_5x5(page, grown, mask);
  ASSERT_EQ(got.size(), 5u);
  for (const Bytes& row : got) {
    EXPECT_EQ(Bytes(row.begin() + 6 * 3, row.begin() + 7 * 3), (Bytes{137, 248, 181}));
    EXPECT_EQ(Bytes(row.begin() + 5 * 3, row.begin() + 6 * 3), (Bytes{255, 128, 96}));  // the window's paper
    EXPECT_EQ(Bytes(row.begin() + 4 * 3, row.begin() + 5 * 3), (Bytes{255, 128, 96}));
  }
}

TEST(MakeBack, RefusesMissingInputsWrongPagesAndUnknownMethods) {
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavMakeBack::create(nullptr, nullptr, 1), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavMakeBack::create()"));
  TavRoot* page = source(blank(24, 4), 3, TavColorType::s_rgb());
  TavHeader mh = tavtest::raw_header(8, 4, 1, 1);
  TavRoot* mask = tavtest::make_source(mh, Rows(4, Bytes(1)));
  EXPECT_EQ(TavMakeBack::create(page, mask, 1), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavMakeBack::create()"));
  page->end();
  mask->end();
}

}  // namespace
