#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "mrc/filter_support.h"
#include "support/simd_levels.h"
#include "support/status_seam.h"
#include "tav/core/simd.h"
#include "tav/mrc/average_filter.h"
#include "tav/mrc/detail/box_sums.h"

using filtertest::Image;
using filtertest::window;

namespace {

// Brute force: every window sample, the outside ones being edge copies or the fill pixel.
Image reference_mean(const Image& m, std::uint32_t w, std::uint32_t h, std::int32_t ox, std::int32_t oy,
                     const std::uint8_t* fill) {
  Image out = filtertest::blank(m.width, m.height, m.samples);
  for (std::int32_t y = 0; y < m.height; ++y)
    for (std::int32_t x = 0; x < m.width; ++x)
      for (std::int32_t c = 0; c < m.samples; ++c) {
        std::uint64_t s = 0;
        for (std::int32_t j = 0; j < static_cast<std::int32_t>(h); ++j)
          for (std::int32_t i = 0; i < static_cast<std::int32_t>(w); ++i) {
            const std::int32_t sx = x - ox + i, sy = y - oy + j;
            const bool inside = sx >= 0 && sy >= 0 && sx < m.width && sy < m.height;
            if (fill && !inside)
              s += fill[c];
            else
              s += m.at(std::clamp(sx, 0, m.width - 1), std::clamp(sy, 0, m.height - 1), c);
          }
        out.at(x, y, c) = static_cast<std::uint8_t>((s + w * h / 2) / (w * h));
      }
  return out;
}

// Brute force of the centred mean over the image part of the window.
Image reference_orvik(const Image& m, std::int32_t w, std::int32_t h) {
  Image out = filtertest::blank(m.width, m.height);
  const std::int32_t hw = w / 2, hh = h / 2;
  for (std::int32_t y = 0; y < m.height; ++y)
    for (std::int32_t x = 0; x < m.width; ++x) {
      std::uint64_t s = 0, n = 0;
      for (std::int32_t sy = y - hh; sy < y - hh + h; ++sy)
        for (std::int32_t sx = x - hw; sx < x - hw + w; ++sx)
          if (sx >= 0 && sy >= 0 && sx < m.width && sy < m.height) {
            s += m.at(sx, sy);
            ++n;
          }
      out.at(x, y) = static_cast<std::uint8_t>((s + n / 2) / n);
    }
  return out;
}

struct Window {
  std::uint32_t w, h, ox, oy;
};

// Windows wider and taller than the images, origins at every corner, even and odd sizes.
const Window kWindows[] = {{3, 3, 1, 1}, {2, 1, 0, 0}, {1, 4, 0, 3},   {5, 2, 4, 0}, {4, 4, 0, 0},
                           {7, 3, 2, 2}, {9, 9, 8, 8}, {13, 17, 6, 3}, {2, 2, 1, 1}};

}  // namespace

TEST(AverageFilter, EqualsBruteForceForEveryWindowChannelCountAndBorder) {
  const std::uint8_t fill[4] = {0, 255, 17, 200};
  std::uint32_t seed = 1;
  for (const Window& wd : kWindows)
    for (int k : {1, 3, 4})
      for (bool with_fill : {false, true})
        for (auto [iw, ih] : {std::pair{11, 7}, std::pair{1, 5}, std::pair{6, 1}}) {
          const Image m = filtertest::random_image(iw, ih, k, ++seed);
          const std::uint8_t* f = with_fill ? fill : nullptr;
          TavRoot* link = TavAverageFilter::create(filtertest::source(m), window(wd.w, wd.h, wd.ox, wd.oy), f);
          const Image got = filtertest::read_image(link);
          link->end();
          EXPECT_EQ(got, reference_mean(m, wd.w, wd.h, wd.ox, wd.oy, f))
              << wd.w << "x" << wd.h << " at (" << wd.ox << "," << wd.oy << "), " << k << " channels, "
              << (with_fill ? "fill" : "edge copies") << ", image " << iw << "x" << ih;
        }
}

TEST(AverageFilter, CentredMeanCountsOnlyImagePixels) {
  std::uint32_t seed = 100;
  for (auto [w, h] : {std::pair{3, 3}, std::pair{2, 2}, std::pair{4, 1}, std::pair{1, 6}, std::pair{5, 7},
                      std::pair{15, 15}, std::pair{121, 121}})
    for (auto [iw, ih] : {std::pair{12, 9}, std::pair{1, 4}, std::pair{7, 1}, std::pair{30, 25}}) {
      const Image m = filtertest::random_image(iw, ih, 1, ++seed);
      // The origin given does not move the centred window.
      TavRoot* link = TavAverageFilterForORVIK::create(filtertest::source(m), window(w, h, 0, h - 1));
      const Image got = filtertest::read_image(link);
      link->end();
      EXPECT_EQ(got, reference_orvik(m, w, h)) << w << "x" << h << " over " << iw << "x" << ih;
    }
}

TEST(AverageFilter, CentredMeanOfWideLinesAndLargeWindowsWithAndWithoutSimd) {
  // Lines with many whole windows (taken all at once from the prefix sums) between the cut ones,
  // and a window past the float means' limit of 2^16 pixels.
  struct Case {
    std::int32_t w, h, iw, ih;
  };
  const Case cases[] = {{3, 3, 100, 20}, {15, 9, 100, 20}, {121, 121, 160, 8}, {120, 4, 157, 9}, {257, 257, 70, 12}};
  std::uint32_t seed = 300;
  for (const Case& c : cases)
    for (bool simd : {true, false}) {
      const Image m = filtertest::random_image(c.iw, c.ih, 1, ++seed);
      const bool was = tav_set_simd(simd);
      TavRoot* link = TavAverageFilterForORVIK::create(filtertest::source(m), window(c.w, c.h, 0, 0));
      const Image got = filtertest::read_image(link);
      link->end();
      tav_set_simd(was);
      EXPECT_EQ(got, reference_orvik(m, c.w, c.h))
          << c.w << "x" << c.h << " over " << c.iw << "x" << c.ih << (simd ? ", SIMD" : ", baseline");
    }
}

TEST(AverageFilter, NamedCasesOfTheBorders) {
  // A fill of 0 around an image of 255: the corner mean is (4 x 255 + 4) / 9.
  const std::uint8_t zero = 0;
  TavRoot* link =
      TavAverageFilterN<1>::create(filtertest::source(filtertest::blank(5, 4, 1, 255)), window(3, 3, 1, 1), &zero);
  Image got = filtertest::read_image(link);
  link->end();
  EXPECT_EQ(got.at(0, 0), 113);
  EXPECT_EQ(got.at(2, 0), 170);
  EXPECT_EQ(got.at(2, 2), 255);

  // A constant image stays constant with edge copies and in the centred mean.
  for (int orvik : {0, 1}) {
    const Image flat = filtertest::blank(9, 6, 1, 77);
    link = orvik ? TavAverageFilterForORVIK::create(filtertest::source(flat), window(5, 5, 2, 2))
                 : TavAverageFilter::create(filtertest::source(flat), window(5, 5, 2, 2));
    EXPECT_EQ(filtertest::read_image(link), flat) << orvik;
    link->end();
  }

  // Rounding half up: {0, 1} over 2 x 1 gives 1.
  Image pair = filtertest::blank(2, 1);
  pair.at(1, 0) = 1;
  link = TavAverageFilter::create(filtertest::source(pair), window(2, 1, 0, 0));
  EXPECT_EQ(filtertest::read_image(link).at(0, 0), 1);
  link->end();

  // Centred 3 x 3 mean: corner over 4 pixels, edge over 6, inside over 9.
  Image ramp = filtertest::blank(4, 4);
  for (std::int32_t i = 0; i < 16; ++i) ramp.px[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 10);
  link = TavAverageFilterForORVIK::create(filtertest::source(ramp), window(3, 3, 1, 1));
  got = filtertest::read_image(link);
  link->end();
  EXPECT_EQ(got.at(0, 0), (0 + 10 + 40 + 50 + 2) / 4);
  EXPECT_EQ(got.at(1, 0), (0 + 10 + 20 + 40 + 50 + 60 + 3) / 6);
  EXPECT_EQ(got.at(1, 1), (0 + 10 + 20 + 40 + 50 + 60 + 80 + 90 + 100 + 4) / 9);
}

TEST(AverageFilter, SkipThenReadEqualsReadingEveryLine) {
  const Image m = filtertest::random_image(17, 23, 3, 7);
  const Image g = filtertest::random_image(17, 23, 1, 8);
  const Image full = reference_mean(m, 5, 7, 2, 3, nullptr);
  const Image full_orvik = reference_orvik(g, 9, 5);
  for (int n : {0, 1, 4, 10, 22}) {
    TavRoot* a = TavAverageFilter::create(filtertest::source(m), window(5, 7, 2, 3));
    TavRoot* b = TavAverageFilterForORVIK::create(filtertest::source(g), window(9, 5, 4, 2));
    std::vector<std::uint8_t> la(17 * 3), lb(17);
    EXPECT_EQ(tav_as_read(a)->skip(n), n);
    EXPECT_EQ(tav_as_read(b)->skip(n), n);
    ASSERT_EQ(tav_as_read(a)->read(la.data()), 51);
    ASSERT_EQ(tav_as_read(b)->read(lb.data()), 17);
    EXPECT_TRUE(std::equal(la.begin(), la.end(), full.px.begin() + n * 51)) << n;
    EXPECT_TRUE(std::equal(lb.begin(), lb.end(), full_orvik.px.begin() + n * 17)) << n;
    // Past the end nothing more is skipped; after a reset the first line comes again.
    EXPECT_EQ(tav_as_read(a)->skip(100), 22 - n);
    tav_as_read(b)->reset();
    ASSERT_EQ(tav_as_read(b)->read(lb.data()), 17);
    EXPECT_TRUE(std::equal(lb.begin(), lb.end(), full_orvik.px.begin()));
    a->end();
    b->end();
  }
}

TEST(AverageFilter, OnePixelWindowIsTheSourceItself) {
  TavRoot* s = filtertest::source(filtertest::blank(3, 3));
  EXPECT_EQ(TavAverageFilter::create(s, window(1, 1, 0, 0)), s);
  EXPECT_EQ(TavAverageFilterForORVIK::create(s, window(1, 1, 0, 0)), s);
  s->end();
}

TEST(AverageFilter, RefusedSourcesAndWindows) {
  tavtest::StatusScope scope(true);
  const struct {
    const char* name;
    int bits, samples;
    bool colormap;
    TavKernel kernel;
    int code;
    const char* text;
    bool orvik;
  } cases[] = {
      {"no area", 8, 1, false, TavKernel(), -2, "TavAverageFilter::create()", false},
      {"no area, centred", 8, 1, false, TavKernel(), -2, "TavAverageFilterForORVIK::create()", true},
      {"16 bits", 16, 1, false, window(3, 3, 1, 1), -3, "TavAverageFilter::create()", false},
      {"two samples", 8, 2, false, window(3, 3, 1, 1), -50, "TavAverageFilter::create()", false},
      {"colormap", 8, 1, true, window(3, 3, 1, 1), -3, "TavAverageFilter::create()", false},
      {"three samples, centred", 8, 3, false, window(3, 3, 1, 1), -3, "TavAverageFilterForORVIK::create()", true},
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    TavHeader h = tavtest::raw_header(4, 4, c.bits, c.samples);
    if (c.colormap) h.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8x3(256));
    TavRoot* s = tavtest::CountingReader::create(h);
    TavRoot* r = c.orvik ? TavAverageFilterForORVIK::create(s, c.kernel) : TavAverageFilter::create(s, c.kernel);
    EXPECT_EQ(r, nullptr) << c.name;
    EXPECT_TRUE(scope.messager.has(c.code, c.text)) << c.name;
    s->end();  // a refusing factory leaves the source to its caller
  }
  scope.messager.reports.clear();
  EXPECT_EQ(TavAverageFilterN<3>::create(nullptr, window(3, 3, 1, 1)), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavAverageFilterN::create()"));
}

// The rounded mean of every window sum a window of the area can have, from every SIMD target the
// processor runs and from the baseline code, against the integer division.
TEST(AverageFilter, MeansOfEverySumEqualTheIntegerDivision) {
  for (std::uint32_t area : {1u, 2u, 3u, 7u, 121u * 121u, 255u * 255u, 65535u}) {
    const std::size_t n = std::size_t{255} * area + 1;
    std::vector<std::uint32_t> prefix(n + 1);
    // prefix[i + 1] - prefix[i] = i: the i-th mean is that of the sum i.
    for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + static_cast<std::uint32_t>(i);
    tavtest::for_each_simd_level(tav::detail::kSimdBaseline, [&](int level) {
      std::vector<std::uint8_t> line(n);
      tav::detail::box_means(prefix.data(), n, 1, area, line.data());
      std::size_t wrong = 0;
      for (std::size_t s = 0; s < n; ++s) wrong += line[s] != (s + area / 2) / area;
      EXPECT_EQ(wrong, 0u) << "area " << area << ", SIMD level " << level;
    });
  }
}

// Windows of up to 300 x 300 (areas on both sides of the float means' limit), SIMD on and off.
TEST(AverageFilter, LargeWindowsEqualBruteForceWithAndWithoutSimd) {
  const Window windows[] = {{255, 255, 127, 127}, {300, 300, 10, 290}, {257, 3, 256, 1}};
  std::uint32_t seed = 500;
  for (const Window& wd : windows)
    for (int k : {1, 3})
      for (bool simd : {true, false}) {
        const Image m = filtertest::random_image(23, 9, k, ++seed);
        const bool was = tav_set_simd(simd);
        TavRoot* link = TavAverageFilter::create(filtertest::source(m), window(wd.w, wd.h, wd.ox, wd.oy));
        const Image got = filtertest::read_image(link);
        link->end();
        tav_set_simd(was);
        EXPECT_EQ(got, reference_mean(m, wd.w, wd.h, wd.ox, wd.oy, nullptr))
            << wd.w << "x" << wd.h << ", " << k << " channels" << (simd ? ", SIMD" : ", baseline");
      }
}

// Prefix sums of any 32-bit values wrap as the scalar sums do, for every length around the
// kernel's blocks of 16, on every SIMD level the processor runs.
TEST(AverageFilter, PrefixSumsWrapAsScalarSums) {
  std::uint32_t x = 12345;
  std::vector<std::uint32_t> sums(70);
  for (std::uint32_t& v : sums) v = (x = x * 1664525u + 1013904223u);
  for (std::size_t n : {0u, 1u, 3u, 15u, 16u, 17u, 31u, 32u, 33u, 70u})
    tavtest::for_each_simd_level(tav::detail::kSimdBaseline, [&](int level) {
      std::vector<std::uint32_t> got(n + 1, 7), want(n + 1, 0);
      for (std::size_t i = 0; i < n; ++i) want[i + 1] = want[i] + sums[i];
      tav::detail::box_prefix_line(sums.data(), got.data(), n);
      EXPECT_EQ(got, want) << n << " sums, SIMD level " << level;
    });
}
