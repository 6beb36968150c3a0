/*
 * Compares a 3x3 Sobel filter with a brute-force version in both directions, on random images and
 * on small ones whose result can be worked out by hand. A source goes into create, the rows are
 * read from the link it returns, and ending the link finishes the run. The remaining tests check
 * that skipping rows does not change the ones read later, and which sources each of the three
 * factories refuses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "mrc/filter_support.h"
#include "support/status_seam.h"
#include "tav/mrc/sobel_filter.h"

using filtertest::Image;

namespace {

// Brute force over edge-copied borders; |G| above 255 gives 255.
Image reference_sobel(const Image& m, bool horizontal) {
  // kh takes the row below from the row above and so answers to horizontal edges; kv takes the
  // right column from the left one. Each kernel sums to 0.
  static const int kh[3][3] = {{1, 2, 1}, {0, 0, 0}, {-1, -2, -1}};
  static const int kv[3][3] = {{1, 0, -1}, {2, 0, -2}, {1, 0, -1}};
  Image out = filtertest::blank(m.width, m.height);
  for (std::int32_t y = 0; y < m.height; ++y)
    for (std::int32_t x = 0; x < m.width; ++x) {
      int g = 0;
      // Clamping repeats the border pixel: at x = 0 the column to the left is column 0 again. On
      // an image one pixel wide all three columns are the same, so kv gives 0.
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
          g += (horizontal ? kh : kv)[j][i] *
               m.at(std::clamp(x - 1 + i, 0, m.width - 1), std::clamp(y - 1 + j, 0, m.height - 1));
      out.at(x, y) = static_cast<std::uint8_t>(std::min(std::abs(g), 255));
    }
  return out;
}

Image run_sobel(TavRoot* src, int direction) {
  TavRoot* link = TavSobelFilter3x3::create(src, direction);
  Image got = filtertest::read_image(link);
  link->end();
  return got;
}

}  // namespace

TEST(SobelFilter, EqualsBruteForceInBothDirections) {
  std::uint32_t seed = 3;
  // With a width or height of 1 or 2 every pixel lies on a border, and at size 1 on two opposite
  // ones.
  for (auto [w, h, top] : {std::tuple{31, 17, 255}, std::tuple{1, 9, 255}, std::tuple{9, 1, 255}, std::tuple{2, 2, 255},
                           std::tuple{40, 30, 50}})
    for (int direction : {1, 2}) {
      const Image m = filtertest::random_image(w, h, 1, ++seed, top);
      EXPECT_EQ(run_sobel(filtertest::source(m), direction), reference_sobel(m, direction == 1))
          << w << "x" << h << " direction " << direction;
    }
}

TEST(SobelFilter, NamedEdges) {
  // Flat: 0 everywhere, borders included.
  EXPECT_EQ(run_sobel(filtertest::source(filtertest::blank(7, 5, 1, 200)), 1), filtertest::blank(7, 5));
  // Direction 0 is accepted too. Either kernel gives 0 on a flat image, so this does not tell
  // which one it selects.
  EXPECT_EQ(run_sobel(filtertest::source(filtertest::blank(7, 5, 1, 200)), 0), filtertest::blank(7, 5));

  // A 1-bit image whose upper half is set: |G| = 1020 on the two boundary lines, which stays the strongest value.
  Image half = filtertest::blank(9, 8);
  for (std::int32_t y = 0; y < 4; ++y)
    for (std::int32_t x = 0; x < 9; ++x) half.at(x, y) = 1;
  Image want = filtertest::blank(9, 8);
  for (std::int32_t x = 0; x < 9; ++x) want.at(x, 3) = want.at(x, 4) = 255;
  EXPECT_EQ(run_sobel(filtertest::mask_source(half, filtertest::MaskForm::raw), 1), want);
  EXPECT_EQ(run_sobel(filtertest::mask_source(half, filtertest::MaskForm::raw), 2), filtertest::blank(9, 8));

  // A step from 0 to 64 across a vertical boundary: |G| = 256 comes out 255, not 0.
  Image step = filtertest::blank(8, 4);
  for (std::int32_t y = 0; y < 4; ++y)
    for (std::int32_t x = 4; x < 8; ++x) step.at(x, y) = 64;
  const Image got = run_sobel(filtertest::source(step), 2);
  // At column 3 the left neighbour is 0 and the right one 64, so |G| is 4 * 64 = 256, and the same
  // holds at column 4. Cut to 8 bits without the cap, 256 would be 0.
  for (std::int32_t y = 0; y < 4; ++y) {
    EXPECT_EQ(got.at(3, y), 255);
    EXPECT_EQ(got.at(4, y), 255);
    EXPECT_EQ(got.at(0, y), 0);
  }
}

TEST(SobelFilter, SkipThenReadEqualsReading) {
  const Image m = filtertest::random_image(20, 15, 1, 9);
  const Image full = reference_sobel(m, true);
  // Row k is computed from rows k - 1 to k + 1, so a skip must still leave the row above at hand.
  // 14 is the last row, where the row below is a copy of the border.
  for (int k : {0, 1, 7, 14}) {
    TavRoot* link = TavSobelFilter3x3Horizontal::create(filtertest::source(m));
    std::vector<std::uint8_t> line(20);
    EXPECT_EQ(tav_as_read(link)->skip(k), k);
    ASSERT_EQ(tav_as_read(link)->read(line.data()), 20);
    EXPECT_TRUE(std::equal(line.begin(), line.end(), full.px.begin() + k * 20)) << k;
    link->end();
  }
}

TEST(SobelFilter, RefusedSources) {
  tavtest::StatusScope scope(true);
  // Raw 1-bit input is accepted, as the half-set image above shows, so the last case fails on its
  // encoding alone.
  const struct {
    int bits, samples, encode;
    int code;
  } cases[] = {{4, 1, kTavRaw, -3}, {8, 3, kTavRaw, -3}, {16, 1, kTavRaw, -3}, {1, 1, kTavRLE, -3}};
  for (const auto& c : cases)
    for (int which = 0; which < 3; ++which) {
      scope.messager.reports.clear();
      TavHeader h = tavtest::raw_header(6, 6, c.bits, c.samples);
      h.encode_type = c.encode;
      TavRoot* s = tavtest::CountingReader::create(h);
      TavRoot* r = which == 0   ? TavSobelFilter3x3::create(s, 1)
                   : which == 1 ? TavSobelFilter3x3Horizontal::create(s)
                                : TavSobelFilter3x3Vertical::create(s);
      EXPECT_EQ(r, nullptr);
      // Each factory must report under its own name, also the general one when direction 1 asks
      // for the horizontal filter.
      const char* text = which == 0   ? "TavSobelFilter3x3::create()"
                         : which == 1 ? "TavSobelFilter3x3Horizontal::create()"
                                      : "TavSobelFilter3x3Vertical::create()";
      EXPECT_TRUE(scope.messager.has(c.code, text)) << text << " " << c.bits << " bits";
      s->end();  // a refusing factory leaves the source to its caller
    }
  scope.messager.reports.clear();
  EXPECT_EQ(TavSobelFilter3x3::create(nullptr, 1), nullptr);
  // A null source counts as a bad argument and gives -2, unlike the -3 for an unsupported format.
  EXPECT_TRUE(scope.messager.has(-2, "TavSobelFilter3x3::create()"));
}
