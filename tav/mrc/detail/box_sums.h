// The box mean's line loops, compiled for each SIMD target (Highway picks one at run time), shared
// by the average filters. Each answers exactly what its scalar form answers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tav::detail {

// sums[i] += add[i] for n columns.
void box_add_line(std::uint32_t* sums, const std::uint8_t* add, std::size_t n);
// sums[i] -= sub[i] for n columns.
void box_subtract_line(std::uint32_t* sums, const std::uint8_t* sub, std::size_t n);
// prefix[0] = 0 and prefix[i + 1] = prefix[i] + sums[i] (32-bit, modular) for n sums.
void box_prefix_line(const std::uint32_t* sums, std::uint32_t* prefix, std::size_t n);
// line[i] = (s + floor(area / 2)) / area with s = prefix[i + span] - prefix[i] (32-bit, modular),
// for windows of fewer than 2^16 pixels.
void box_means(const std::uint32_t* prefix, std::size_t samples, std::size_t span, std::uint32_t area,
               std::uint8_t* line);
inline constexpr std::uint32_t kBoxMeansLargestArea = (1u << 16) - 1;

}  // namespace tav::detail
