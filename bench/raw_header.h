// The header of a raw page in memory, as the benchmarks' sources describe their pages.
#pragma once

#include <cstdint>

#include "tav/core/header.h"

namespace tavbench {

inline TavHeader raw_header(std::int32_t width, std::int32_t height, std::int32_t bits, std::int32_t samples,
                            TavColorType* color) {
  TavHeader h;
  h.width = width;
  h.height = height;
  h.bits_per_sample = bits;
  h.samples_per_pixel = samples;
  h.color_type = color;
  return h;
}

}  // namespace tavbench
