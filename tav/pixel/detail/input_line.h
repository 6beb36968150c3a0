// The buffer a pixel process reads its input lines into.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "tav/core/port.h"

namespace tav::detail {

// A zeroed buffer of the input's line size, never shorter than need bytes, so that a line loop
// over the header's width stays inside it whatever line size the input answers. Null when a
// size is negative, unknown or too large, or the allocation failed.
inline std::uint8_t* new_input_line(std::int64_t input_line_size, std::optional<std::int64_t> need) {
  if (input_line_size < 0 || !need) return nullptr;
  const std::int64_t n = std::max<std::int64_t>({input_line_size, *need, 1});
  std::uint8_t* p = try_new_array<std::uint8_t>(n);
  if (p) std::fill_n(p, n, std::uint8_t{0});
  return p;
}

}  // namespace tav::detail
