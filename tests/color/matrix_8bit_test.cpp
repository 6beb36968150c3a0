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
  // YCbCr to RGB: a first column of 4096, the form that sums the luminance in 16 bits.
  tav::detail::CtMatrix8Coefficients rgb;
  const std::int16_t r[9] = {4096, 0, 5744, 4096, -1413, -2925, 4096, 7255, 0};
  for (int i = 0; i < 9; ++i) rgb.c[i] = r[i];
  rgb.offset[0] = -732360;
  rgb.offset[1] = 553095;
  rgb.offset[2] = -924885;
  sets.push_back(rgb);
  for (int s = 0; s < 12; ++s) {
    tav::detail::CtMatrix8Coefficients k;
    // Large coefficients and offsets drive sums far past both ends of the range; half the sets
    // with a first column of 4096.
    for (auto& e : k.c) e = static_cast<std::int16_t>(next() >> 16);
    for (auto& o : k.offset) o = static_cast<std::int32_t>(next() >> 8) - (1 << 23);
    if (s % 2) k.c[0] = k.c[3] = k.c[6] = 4096;
    sets.push_back(k);
  }
  // A first column of 4096 with an offset whose shifted sums leave 16 bits in one row and reach
  // their edge in another: the 32-bit form, and the 16-bit form at its bounds.
  for (const std::int32_t edge : {(32767 - 255) << 12, -32768 * 4096}) {
    tav::detail::CtMatrix8Coefficients k = rgb;
    k.offset[1] = edge + 2 * 4096 - 2048;
    sets.push_back(k);
    k.offset[1] = -k.offset[1];
    sets.push_back(k);
    k = rgb;
    k.c[4] = k.c[5] = 0;
    k.offset[1] = edge - 2048;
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
