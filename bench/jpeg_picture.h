// The photo-like picture the JPEG benchmarks code and decode, and the writer they code it with:
// YCbCr samples, 4:2:0, quality 75, one restart interval per MCU row.
#pragma once

#include <cmath>
#include <cstdint>

#include "bench/raw_header.h"
#include "tav/codecs/jpeg/write_jpeg.h"
#include "tav/core/color_type.h"

namespace tavbench {

constexpr int kJpegWidth = 4000;
constexpr int kJpegHeight = 3000;

// Line y of the picture, three samples a pixel; seed carries the grain from line to line (5 at
// the first line).
inline void jpeg_picture_line(int y, std::uint32_t& seed, std::uint8_t* line) {
  for (int x = 0; x < kJpegWidth; ++x)
    for (int c = 0; c < 3; ++c) {
      seed = seed * 1664525u + 1013904223u;
      const double s = 128 + 60 * std::sin(x * (0.011 + 0.004 * c) + y * 0.007) +
                       40 * std::cos(y * (0.013 + 0.003 * c) - x * 0.005) + static_cast<int>((seed >> 24) % 9) - 4;
      *line++ = static_cast<std::uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
    }
}

inline TavPushWriteJPEG* jpeg_picture_writer(OutputStorage* output) {
  const TavWriteJPEGOption option(72, 72, 75, 0x12201220);
  return TavPushWriteJPEG::create(output, raw_header(kJpegWidth, kJpegHeight, 8, 3, TavColorType::s_ycbcr()), &option,
                                  false);
}

}  // namespace tavbench
