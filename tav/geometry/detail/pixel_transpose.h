// Transposes of whole-byte pixels, the inner step of the block rotation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tav::detail {

// Moves a rows x cols area of PixelBytes-byte pixels (1, 3 or 4): the pixel at src + r * src_step +
// c * PixelBytes goes to dst + c * dst_step + r * PixelBytes, its bytes in their order. Steps
// may be negative. Full 16 x 16 tiles (and 8-row tiles) are turned with SSE2 (1 byte) or SSSE3
// (3 bytes) where the processor has them and vector is set; the rest (and 4-byte pixels) pixel by
// pixel. Reads and writes stay within the pixels named.
template <int PixelBytes>
void transpose_pixels(const std::uint8_t* src, std::ptrdiff_t src_step, std::uint8_t* dst, std::ptrdiff_t dst_step,
                      std::int64_t rows, std::int64_t cols, bool vector = true);

// Turns cols byte columns of rows packed 1-bit source rows: bit 7 - i of byte c of the row at
// src + r * src_step becomes output pixel k of the line at dst + (8c + i) * dst_step (bit 7 - k % 8
// of its byte k / 8), where r is rows - 1 - k (Angle 90: the rows run up from the bottom) or k
// (270). Each line gets (rows + 7) / 8 bytes, the pixels past rows 0. Tiles of 16 rows by 16
// bytes are turned with SSE2 where vector is set; the rest 8 x 8 bits at a time.
template <int Angle>
void transpose_bits(const std::uint8_t* src, std::ptrdiff_t src_step, std::int64_t rows, std::int64_t cols,
                    std::uint8_t* dst, std::ptrdiff_t dst_step, bool vector = true);

// Whether transpose_pixels<PixelBytes> has a vector form on this processor.
template <int PixelBytes>
bool transpose_pixels_has_vector();

}  // namespace tav::detail
