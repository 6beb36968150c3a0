// The buffer a pixel process reads its input lines into.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "tav/core/buffer.h"

namespace tav::detail {

// Makes line a zeroed buffer of the input's line size, never shorter than need bytes, so that a
// line loop over the header's width stays inside it whatever line size the input answers. False
// when a size is negative, unknown or too large, or the allocation failed.
inline bool allocate_input_line(TavBuffer<std::uint8_t>& line, std::int64_t input_line_size,
                                std::optional<std::int64_t> need) {
  if (input_line_size < 0 || !need) return false;
  return line.try_allocate(std::max<std::int64_t>({input_line_size, *need, 1}));
}

}  // namespace tav::detail
