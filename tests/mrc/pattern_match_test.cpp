#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mrc/filter_support.h"
#include "support/status_seam.h"
#include "tav/mrc/pattern_match.h"

using filtertest::Image;

namespace {

// The line kernel of radius m: centre block, arms beside it, outer strips beyond them, corners ignored.
TavKernel line_kernel(int m) {
  const int s = 2 * m + 3;
  std::vector<int> k(static_cast<std::size_t>(s * s), 0);
  const auto at = [&](int r, int c) -> int& { return k[static_cast<std::size_t>(r * s + c)]; };
  for (int i = 2; i <= s - 3; ++i) {
    for (int j = 2; j <= s - 3; ++j) at(i, j) = 255;
    at(1, i) = 1, at(s - 2, i) = 2, at(i, 1) = 3, at(i, s - 2) = 4;
    at(0, i) = -1, at(s - 1, i) = -2, at(i, 0) = -3, at(i, s - 1) = -4;
  }
  return TavKernel(static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(s / 2),
                   static_cast<std::uint32_t>(s / 2), k.data());
}

const TavORVIKPatternMatchParam kSmall{1, 70, 10, 100, 1};
const TavORVIKPatternMatchParam kLarge{4, 120, 30, 100, 2};

// The decision written out per pixel over the whole image with its fill, for every window centre
// line the filter visits (0 .. height - 1 + m), marking straight into the output.
Image reference_match(const Image& img, const TavORVIKPatternMatchParam& p, std::uint8_t fill) {
  const int m = p.radius, s = 2 * m + 3, o = s / 2;
  const TavKernel kernel = line_kernel(m);
  Image out = filtertest::blank(img.width, img.height);
  for (int c = 0; c < img.height + m; ++c)
    for (int x = 0; x < img.width; ++x) {
      const auto pix = [&](int r, int k) {
        const int sx = x - o + k, sy = c - o + r;
        return sx < 0 || sy < 0 || sx >= img.width || sy >= img.height ? int{fill} : int{img.at(sx, sy)};
      };
      std::vector<int> centre, arm[5], outer[5];
      int v = 255;
      for (int r = 0; r < s; ++r)
        for (int k = 0; k < s; ++k) {
          const int cls = kernel.weights()[r * s + k];
          if (!cls) continue;
          v = std::min(v, pix(r, k));
          (cls == 255 ? centre : cls > 0 ? arm[cls] : outer[-cls]).push_back(pix(r, k));
        }
      const auto sum = [](const std::vector<int>& a) {
        int t = 0;
        for (int q : a) t += q;
        return t;
      };
      const int j = static_cast<int>(std::count(centre.begin(), centre.end(), v));
      const int f = sum(centre) / static_cast<int>(centre.size());
      const int cmax = *std::max_element(centre.begin(), centre.end());
      if (j >= p.centre_min_limit || cmax - f > p.centre_spread || f <= p.contrast || v >= 255 - p.contrast) continue;
      int d[5], low = 255;
      for (int k = 1; k <= 4; ++k) low = std::min(low, d[k] = sum(arm[k]) / static_cast<int>(arm[k].size()));
      if (low >= 255 - p.contrast || f <= low + p.contrast) continue;
      int b = 4;
      for (int k = 4; k >= 1; --k)
        if (d[k] == 0) b = k;
      const int opp = b == 1 ? 2 : b == 2 ? 1 : b == 3 ? 4 : 3;
      // Marks a block of lines c + t .. c + t + size - 1 and columns x + l .. x + l + size - 1.
      const auto put = [&](int t, int l, int size) {
        for (int yy = c + t; yy < c + t + size; ++yy)
          for (int xx = x + l; xx < x + l + size; ++xx)
            if (yy >= 0 && yy < img.height && xx >= 0 && xx < img.width) out.at(xx, yy) = 255;
      };
      if (f > d[opp] && f - d[opp] > p.contrast && std::abs(d[b] - d[opp]) <= p.side_difference) {
        put(-m + 1, -m + 1, 2 * m - 1);
        continue;
      }
      // Per background side: u1 and u2 cells, corner cells and side arms, cells beside arm b, block corners.
      struct Choice {
        int ur, uc, cr, cc, side, br, bc, top, left;
      };
      const int e = s - 2, z = s - 1;
      const Choice table[5][2] = {
          {},
          {{z, 1, e, 1, 3, 1, 1, -m + 1, -m}, {z, e, e, e, 4, 1, e, -m + 1, -m + 1}},
          {{0, 1, 1, 1, 3, e, 1, -m, -m}, {0, e, 1, e, 4, e, e, -m, -m + 1}},
          {{1, z, 1, e, 1, 1, 1, -m, -m + 1}, {e, z, e, e, 2, e, 1, -m + 1, -m + 1}},
          {{1, 0, 1, 1, 1, 1, e, -m, -m}, {e, 0, e, 1, 2, e, e, -m + 1, -m}},
      };
      const int q = static_cast<int>(outer[opp].size());
      const int u1 = (pix(table[b][0].ur, table[b][0].uc) + sum(outer[opp])) / (q + 1);
      const int u2 = (pix(table[b][1].ur, table[b][1].uc) + sum(outer[opp])) / (q + 1);
      const Choice& ch = table[b][u1 < u2 ? 0 : 1];
      const int b2 = std::min(u1, u2);
      const int f2 = (pix(ch.cr, ch.cc) + sum(arm[opp]) + sum(arm[ch.side]) + sum(centre)) /
                     static_cast<int>(arm[opp].size() + arm[ch.side].size() + centre.size() + 1);
      const int a2 = (pix(ch.br, ch.bc) + sum(arm[b])) / static_cast<int>(arm[b].size() + 1);
      if (f2 > b2 && f2 - b2 > p.contrast && std::abs(a2 - b2) <= p.side_difference) put(ch.top, ch.left, 2 * m);
    }
  return out;
}

Image run_match(const Image& img, const TavORVIKPatternMatchParam& p, std::uint8_t fill) {
  TavRoot* link = TavORVIKPatternMatch::create(filtertest::source(img), line_kernel(p.radius), &fill, p);
  Image got = filtertest::read_image(link);
  link->end();
  return got;
}

// Lines of value v and the given thickness across an image of background bg.
Image lines_image(std::int32_t w, std::int32_t h, int thickness, bool horizontal, std::uint8_t v, std::uint8_t bg) {
  Image m = filtertest::blank(w, h, 1, bg);
  const std::int32_t at = (horizontal ? h : w) / 2;
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const std::int32_t d = horizontal ? y : x;
      if (d >= at && d < at + thickness) m.at(x, y) = v;
    }
  return m;
}

}  // namespace

TEST(ORVIKPatternMatch, EqualsTheDecisionWrittenOutOnRandomImages) {
  std::uint32_t seed = 1;
  for (const auto& p : {kSmall, kLarge})
    for (std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{255}})
      for (auto [w, h, top] :
           {std::tuple{30, 22, 255}, std::tuple{25, 25, 3}, std::tuple{3, 8, 255}, std::tuple{9, 2, 255}}) {
        // Sparse bright strokes on dark ground, where every test of the decision is reached.
        Image m = filtertest::random_image(w, h, 1, ++seed, top);
        for (auto& px : m.px) px = top == 3 ? static_cast<std::uint8_t>(px == 3 ? 200 : px * 2) : px;
        EXPECT_EQ(run_match(m, p, fill), reference_match(m, p, fill))
            << "radius " << p.radius << " fill " << int{fill} << " " << w << "x" << h;
      }
}

TEST(ORVIKPatternMatch, LinesAreMarkedAndUniformImagesAreNot) {
  for (const auto& p : {kSmall, kLarge})
    for (std::uint8_t v : {std::uint8_t{0}, std::uint8_t{128}, std::uint8_t{255}})
      EXPECT_EQ(run_match(filtertest::blank(20, 16, 1, v), p, 0), filtertest::blank(20, 16)) << int{v};
  // The 5 x 5 kernel marks 1- and 2-pixel lines exactly. The 7 x 7 one, whose centre block is 3 x 3, never
  // marks a 1-pixel line (six centre cells hold the window minimum, and the limit is 4); it marks 2- and
  // 3-pixel lines one pixel wider on each side (its thick-line blocks are 4 x 4) and 4-pixel lines exactly.
  const struct {
    TavORVIKPatternMatchParam p;
    int thickness;
    int grow;  // -1: no marks
  } cases[] = {{kSmall, 1, 0}, {kSmall, 2, 0}, {kLarge, 1, -1}, {kLarge, 2, 1}, {kLarge, 3, 1}, {kLarge, 4, 0}};
  // A fill of 255 carries the lines on beyond the image (with 0 a vertical line ends at the top and bottom);
  // windows centred below the last line may mark its ends, so the comparison leaves out a frame of m + 1.
  for (const auto& c : cases)
    for (std::uint8_t v : {std::uint8_t{200}, std::uint8_t{120}})
      for (bool horizontal : {true, false}) {
        const Image m = lines_image(24, 20, c.thickness, horizontal, v, 0);
        const Image got = run_match(m, c.p, 255);
        const std::int32_t at = (horizontal ? m.height : m.width) / 2;
        const int f = c.p.radius + 1;
        for (std::int32_t y = f; y < m.height - f; ++y)
          for (std::int32_t x = f; x < m.width - f; ++x) {
            const std::int32_t d = horizontal ? y : x;
            const bool line = c.grow >= 0 && d >= at - c.grow && d < at + c.thickness + c.grow;
            ASSERT_EQ(got.at(x, y), line ? 255 : 0)
                << "(" << x << "," << y << ") radius " << c.p.radius << ", thickness " << c.thickness << ", value "
                << int{v} << (horizontal ? " horizontal" : " vertical") << ::testing::PrintToString(got);
          }
      }
}

TEST(ORVIKPatternMatch, BackgroundSideAndCentreMinimum) {
  // A centre of 250 with its four arms set; a contrast of 100 keeps every other window from marking, and
  // a side difference of 50 makes the thin test depend on which arm is taken as the background side.
  const TavORVIKPatternMatchParam p{1, 70, 100, 50, 1};
  const auto centre_marked = [&](int up, int down, int left, int right) {
    Image m = filtertest::blank(5, 5);
    m.at(2, 2) = 250;
    m.at(2, 1) = static_cast<std::uint8_t>(up);
    m.at(2, 3) = static_cast<std::uint8_t>(down);
    m.at(1, 2) = static_cast<std::uint8_t>(left);
    m.at(3, 2) = static_cast<std::uint8_t>(right);
    const Image got = run_match(m, p, 0);
    EXPECT_EQ(got, reference_match(m, p, 0));
    return got.at(2, 2) == 255 && std::count(got.px.begin(), got.px.end(), 255) == 1;
  };
  EXPECT_TRUE(centre_marked(0, 30, 20, 100));    // arm 1 at 0, against arm 2: marked
  EXPECT_FALSE(centre_marked(10, 30, 20, 100));  // no arm at 0: arm 4 against arm 3, not arm 1, the lowest
  EXPECT_FALSE(centre_marked(100, 0, 0, 20));    // arms 2 and 3 at 0: arm 2 against arm 1, not arm 3 against 4
  // The centre equal to the window minimum is never marked with a limit of 1.
  Image flat = filtertest::blank(5, 5, 1, 200);
  flat.at(2, 2) = 0;
  EXPECT_EQ(run_match(flat, kSmall, 200), filtertest::blank(5, 5));
}

TEST(ORVIKPatternMatch, SkipThenReadEqualsReading) {
  Image m = filtertest::random_image(26, 21, 1, 44, 3);
  for (auto& px : m.px) px = static_cast<std::uint8_t>(px == 3 ? 220 : px * 3);
  for (const auto& p : {kSmall, kLarge}) {
    const Image full = reference_match(m, p, 0);
    for (int k : {0, 1, 2, 5, 20, 40}) {
      const std::uint8_t fill = 0;
      TavRoot* link = TavORVIKPatternMatch::create(filtertest::source(m), line_kernel(p.radius), &fill, p);
      TavRead* r = tav_as_read(link);
      std::vector<std::uint8_t> line(26);
      EXPECT_EQ(r->skip(k), std::min(k, 21));
      if (k < 21) {
        ASSERT_EQ(r->read(line.data()), 26);
        EXPECT_TRUE(std::equal(line.begin(), line.end(), full.px.begin() + k * 26)) << k;
      }
      r->reset();
      EXPECT_EQ(filtertest::read_image(link), full);
      link->end();
    }
  }
}

TEST(ORVIKPatternMatch, RefusedArguments) {
  tavtest::StatusScope scope(true);
  const char* text = "TavORVIKPatternMatch::create()";
  const std::uint8_t fill = 0;
  const auto make = [&](int bits, int samples, const TavKernel& k, const std::uint8_t* f,
                        const TavORVIKPatternMatchParam& p) {
    scope.messager.reports.clear();
    TavRoot* source = tavtest::CountingReader::create(tavtest::raw_header(8, 8, bits, samples));
    TavRoot* made = TavORVIKPatternMatch::create(source, k, f, p);
    if (!made) source->end();  // a refusing factory leaves the source to its caller
    return made;
  };
  EXPECT_EQ(make(8, 1, line_kernel(1), nullptr, kSmall), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, text));
  EXPECT_EQ(make(8, 1, TavKernel(), &fill, kSmall), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, text));
  EXPECT_EQ(make(8, 1, line_kernel(2), &fill, kSmall), nullptr);  // side not 2m + 3
  EXPECT_TRUE(scope.messager.has(-2, text));
  TavORVIKPatternMatchParam three = kLarge;
  three.radius = 3;
  EXPECT_EQ(make(8, 1, filtertest::window(9, 9, 4, 4), &fill, three), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, text));
  std::vector<int> stray(25, 255);
  stray[0] = 7;
  EXPECT_EQ(make(8, 1, TavKernel(5, 5, 2, 2, stray.data()), &fill, kSmall), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, text));
  EXPECT_EQ(make(1, 1, line_kernel(1), &fill, kSmall), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, text));
  EXPECT_EQ(make(8, 3, line_kernel(1), &fill, kSmall), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, text));
}
