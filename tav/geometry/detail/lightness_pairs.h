// The lightness reduction's halving of three-sample pixels (every cell two columns wide), a
// vector of cells at a time.
#pragma once

#include <cstdint>

namespace tav::detail {

// Cells [0, k) of one source line against the best lightness kept so far in best (first: the
// cell's first line, nothing kept yet), darkest or lightest winning only when strictly better;
// l holds the line's lightness, im its pixels, out the output pixels. Answers k, a multiple of
// the vector's size no larger than width; the caller takes the cells from k on. 0 at the
// baseline level.
std::uint32_t lightness_pairs3(const std::uint8_t* l, const std::uint8_t* im, std::uint8_t* best, std::uint32_t width,
                               std::uint8_t* out, bool first, bool darkest);

}  // namespace tav::detail
