// The steps the colour benchmarks share: their pseudo-random pages, a chain read into a page of
// rows, the timed conversion of a page, and lcms2 run over a page row by row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/raw_header.h"
#include "bench/wall_clock.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/link.h"
#include "tav/core/read_raw.h"

#ifdef TAV_HAVE_LCMS2
#include <lcms2.h>
#endif

namespace tavbench {

// n bytes of the linear congruential generator from seed, its bits 16 to 23.
inline std::vector<std::uint8_t> lcg_bytes(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return v;
}

// Every line of the chain into consecutive rows of stride bytes; then the chain ends.
inline void read_rows(TavRoot* link, std::uint8_t* dst, std::size_t stride) {
  TavRead* r = tav_as_read(link);
  while (r->read(dst) != 0) dst += stride;
  link->end();
}

// Wall seconds of the conversion chain from one colour to another over a raw page of three 8-bit
// channels, its rows read into dst.
inline double transform_seconds(const std::vector<std::uint8_t>& src, std::int32_t width, std::int32_t height,
                                TavColorType* from, TavColorType* to, std::vector<std::uint8_t>& dst) {
  return wall_seconds([&] {
    read_rows(
        TavTransformColorTo::create(
            TavReadRawFromByteArray::create(src.data(), raw_header(width, height, 8, 3, from), width * 3, false, false),
            to),
        dst.data(), std::size_t(width) * 3);
  });
}

#ifdef TAV_HAVE_LCMS2
inline void lcms_rows(cmsHTRANSFORM t, const std::uint8_t* src, std::size_t src_stride, std::uint8_t* dst,
                      std::size_t dst_stride, std::int32_t width, std::int32_t height) {
  for (std::int32_t y = 0; y < height; ++y)
    cmsDoTransform(t, src + std::size_t(y) * src_stride, dst + std::size_t(y) * dst_stride,
                   static_cast<cmsUInt32Number>(width));
}
#endif

}  // namespace tavbench
