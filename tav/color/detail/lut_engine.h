// The LUT interpolation engine: a procedural module that runs a multi-dimensional table over a
// stream of pixel lines in integer arithmetic (simplex interpolation, exact rational fractions).
#pragma once

#include <cstdint>

#include "tav/core/tessaly.h"

// Filled and kept by the caller; the engine copies what it needs.
struct TavLutParam {
  std::uint8_t bits = 0;     // 8 or 16
  std::uint8_t inputs = 0;   // input channels M: 3 or 4
  std::uint8_t outputs = 0;  // output channels N: 3 or 4
  std::uint8_t points = 0;   // grid points per axis P; P - 1 a power of two
  // P^M nodes of N samples, row-major (input channel 0 slowest); bytes for 8 bits, native 16-bit
  // words for 16 bits.
  const void* grid = nullptr;
};

// A LUT node over upstream, or an error node carrying -1, -2 or -13. The upstream passes to the
// engine in every case (released through its free entry on failure). color_code is the codec
// colour code of the output colour type.
TessalyNode* tavlut_create(TessalyNode* upstream, const TavLutParam* param, std::uint16_t color_code);

// k when points - 1 = 2^k with k >= 1; 0 otherwise (points 2 included).
std::int32_t tavlut_grid_shift(std::int32_t points);
// a^b for b >= 0 (1 for b = 0).
std::int64_t tavlut_ipow(std::int64_t a, std::int32_t b);

namespace tav::detail {
// floor(y / d) by one multiplication and a shift, exact for every y below 2^16 (d from 1 to 2^16).
struct LutReciprocal16 {
  std::uint64_t multiplier = 1;
  std::uint32_t shift = 0;
  explicit LutReciprocal16(std::uint32_t d = 1);
  std::uint32_t divide(std::uint32_t y) const { return static_cast<std::uint32_t>((y * multiplier) >> shift); }
};
}  // namespace tav::detail
