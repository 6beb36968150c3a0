// The 3-to-1 matrix loop of 8-bit samples in 20.12 fixed point (a colour page's lightness): the
// same wrapping sums, clipping and rounding as the general pixel loop, a vector of pixels at a time.
#pragma once

#include <cstdint>

namespace tav::detail {

// n pixels of three samples from src to one sample each in dst: (c0 x0 + c1 x1 + c2 x2) in
// wrapping 32-bit arithmetic, clipped to [0, 255 x 4096], then (v + 2048) >> 12. False (nothing
// done) at the baseline level, where the general loop runs.
bool ct_matrix3x1_u8_wide(const std::int32_t* c, const std::uint8_t* src, std::uint8_t* dst, unsigned n);

}  // namespace tav::detail
