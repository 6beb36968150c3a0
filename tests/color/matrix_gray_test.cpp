// The 8-bit 3-to-1 matrix loop (a colour page's lightness): every SIMD level gives the bytes of the
// general loop's formula, wrapping and clipping included, and the colour page's gray copy is the
// same at every level.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "color/color_support.h"
#include "support/simd_levels.h"
#include "support/test_links.h"
#include "tav/color/detail/matrix_gray.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/detail/simd_dispatch.h"

namespace {

// The general loop: wrapping 32-bit sums of the products, clipped, rounded half up.
std::vector<std::uint8_t> formula(const std::int32_t* c, const std::vector<std::uint8_t>& src, unsigned n) {
  std::vector<std::uint8_t> out(n);
  for (unsigned p = 0; p < n; ++p) {
    std::uint32_t v = 0;
    for (int j = 0; j < 3; ++j) v += src[3 * p + static_cast<unsigned>(j)] * static_cast<std::uint32_t>(c[j]);
    const auto s = static_cast<std::int32_t>(v);
    const std::int32_t clipped = s < 0 ? 0 : (s > (255 << 12) ? 255 << 12 : s);
    out[p] = static_cast<std::uint8_t>((clipped + 2048) >> 12);
  }
  return out;
}

TEST(CtMatrix3x1U8, EverySimdLevelGivesTheFormulasBytes) {
  std::uint32_t seed = 7;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  // The sRGB lightness weights, negative ones, and sums that wrap past 32 bits.
  std::vector<std::vector<std::int32_t>> sets = {
      {871, 2929, 296}, {4096, 0, 0}, {-2048, 5000, 1200}, {INT32_MAX, INT32_MAX, 3}, {INT32_MIN, -1, 70000}};
  for (int s = 0; s < 4; ++s)
    sets.push_back({static_cast<std::int32_t>(next()), static_cast<std::int32_t>(next() >> 12),
                    static_cast<std::int32_t>(next() >> 18) - 8192});
  std::vector<std::uint8_t> src(3 * 1003);
  for (auto& b : src) b = static_cast<std::uint8_t>(next() >> 24);
  for (std::size_t k = 0; k < 32; ++k) src[3 * k] = src[3 * k + 1] = src[3 * k + 2] = 255;  // white
  for (const auto& c : sets)
    for (unsigned n : {1u, 7u, 8u, 9u, 16u, 17u, 33u, 1003u}) {
      const std::vector<std::uint8_t> want = formula(c.data(), src, n);
      tavtest::for_each_simd_level(tav::detail::kSimdSSSE3, [&](int level) {
        std::vector<std::uint8_t> out(n);
        ASSERT_TRUE(tav::detail::ct_matrix3x1_u8_wide(c.data(), src.data(), out.data(), n));
        EXPECT_EQ(out, want) << "level " << level << " n " << n << " c0 " << c[0];
        // In place, as a link may run it on its own line.
        std::vector<std::uint8_t> line(src.begin(), src.begin() + 3 * n);
        tav::detail::ct_matrix3x1_u8_wide(c.data(), line.data(), line.data(), n);
        EXPECT_EQ(std::vector<std::uint8_t>(line.begin(), line.begin() + n), want) << "in place, level " << level;
      });
    }
  const int limit = tav::detail::simd_set_limit(tav::detail::kSimdBaseline);
  std::uint8_t one = 0;
  EXPECT_FALSE(tav::detail::ct_matrix3x1_u8_wide(sets[0].data(), src.data(), &one, 1));
  tav::detail::simd_set_limit(limit);
}

// The gray copy of an RGB page, as the lightness reduction judges by: the general loop at the
// baseline level and the vector loop above it agree.
TEST(CtMatrix3x1U8, TheGrayCopyOfAColourPageIsTheSameAtEveryLevel) {
  std::uint32_t seed = 3;
  std::vector<std::uint8_t> line(3 * 517);
  for (auto& b : line) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  const auto gray = [&] {
    TavRoot* link = TavTransformColorTo::create(
        tavtest::make_source(colortest::header(517, 1, 8, 3, TavColorType::s_rgb()), {line}), TavColorType::s_gray());
    return link ? colortest::read_and_end(link) : colortest::Page();
  };
  const int limit = tav::detail::simd_set_limit(tav::detail::kSimdBaseline);
  const colortest::Page want = gray();
  tav::detail::simd_set_limit(limit);
  ASSERT_EQ(want.size(), 1u);
  ASSERT_EQ(want[0].size(), 517u);
  tavtest::for_each_simd_level(tav::detail::kSimdSSSE3, [&](int level) { EXPECT_EQ(gray(), want) << level; });
}

}  // namespace
