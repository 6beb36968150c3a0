// The 3-to-3 matrix loop of 8-bit samples in 20.12 fixed point, for coefficients that fit 16 bits:
// the same sums, clipping and rounding as the general pixel loop, sixteen pixels at a time.
#pragma once

#include <cstdint>

namespace tav::detail {

struct CtMatrix8Coefficients {
  bool usable = false;          // every coefficient fits 16 bits
  std::int16_t c[9] = {};       // output o, input j at o * 3 + j (raw 20.12)
  std::int32_t offset[3] = {};  // raw 20.12, times 255
};

// n pixels of three samples from src to dst (distinct buffers).
void ct_matrix3x3_u8(const CtMatrix8Coefficients& k, const std::uint8_t* src, std::uint8_t* dst, unsigned n);

// The same on AVX2 and up where no sum can wrap: k holds the nine coefficients, then the three
// offsets with the rounding half. False (nothing done) below AVX2.
bool ct_matrix3x3_u8_wide(const std::int32_t* k, const std::uint8_t* src, std::uint8_t* dst, unsigned n);

}  // namespace tav::detail
