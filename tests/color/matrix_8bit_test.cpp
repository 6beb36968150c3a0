// The 8-bit 3-to-3 matrix loop: every SIMD level gives the bytes of the baseline loop, clipping
// included, for coefficient sets from the YCbCr conversion to full-scale extremes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/simd_levels.h"
#include "tav/color/detail/matrix_8bit.h"
#include "tav/core/detail/simd_dispatch.h"

namespace {

TEST(CtMatrix3x3U8, EverySimdLevelGivesTheBaselineBytes) {
  std::vector<tav::detail::CtMatrix8Coefficients> sets;
  // RGB to YCbCr in 20.12, with the chroma offset of 128 (times 255 in the offsets' scale).
  tav::detail::CtMatrix8Coefficients ycc;
  const std::int16_t c[9] = {1224, 2404, 468, -691, -1357, 2048, 2048, -1714, -334};
  for (int i = 0; i < 9; ++i) ycc.c[i] = c[i];
  ycc.offset[1] = ycc.offset[2] = 128 << 12;
  sets.push_back(ycc);
  std::uint32_t seed = 21;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int s = 0; s < 6; ++s) {
    tav::detail::CtMatrix8Coefficients k;
    // Large coefficients and offsets drive sums far past both ends of the range.
    for (auto& e : k.c) e = static_cast<std::int16_t>(next() >> 16);
    for (auto& o : k.offset) o = static_cast<std::int32_t>(next() >> 8) - (1 << 23);
    sets.push_back(k);
  }
  std::vector<std::uint8_t> src(3 * 1003);
  for (auto& b : src) b = static_cast<std::uint8_t>(next() >> 24);
  for (const auto& k : sets) {
    for (unsigned n : {1u, 7u, 16u, 17u, 18u, 32u, 33u, 34u, 1003u}) {
      const int limit = tav::detail::simd_set_limit(tav::detail::kSimdBaseline);
      std::vector<std::uint8_t> reference(3 * n);
      tav::detail::ct_matrix3x3_u8(k, src.data(), reference.data(), n);
      tav::detail::simd_set_limit(limit);
      tavtest::for_each_simd_level(tav::detail::kSimdSSSE3, [&](int level) {
        std::vector<std::uint8_t> out(3 * n);
        tav::detail::ct_matrix3x3_u8(k, src.data(), out.data(), n);
        EXPECT_EQ(out, reference) << "level " << level << " n " << n;
        // In place, as a link may run it on its own line.
        std::vector<std::uint8_t> line(src.begin(), src.begin() + 3 * n);
        tav::detail::ct_matrix3x3_u8(k, line.data(), line.data(), n);
        EXPECT_EQ(line, reference) << "in place, level " << level << " n " << n;
      });
    }
  }
}

}  // namespace
