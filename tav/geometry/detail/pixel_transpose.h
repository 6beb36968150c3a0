// Transposes of whole-byte pixels, the inner step of the block rotation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tav::detail {

// Moves a rows x cols area of PixelBytes-byte pixels (1 or 3): the pixel at src + r * src_step +
// c * PixelBytes goes to dst + c * dst_step + r * PixelBytes, its bytes in their order. Steps
// may be negative. Full 16 x 16 tiles (and 8-row tiles) are turned with SSE2 (1 byte) or SSSE3
// (3 bytes) where the processor has them and vector is set; the rest pixel by pixel. Reads and
// writes stay within the pixels named.
template <int PixelBytes>
void transpose_pixels(const std::uint8_t* src, std::ptrdiff_t src_step, std::uint8_t* dst, std::ptrdiff_t dst_step,
                      std::int64_t rows, std::int64_t cols, bool vector = true);

// Whether transpose_pixels<PixelBytes> has a vector form on this processor.
template <int PixelBytes>
bool transpose_pixels_has_vector();

}  // namespace tav::detail
