// The JPEG codec's SIMD kernels (Highway, target chosen at run time) and the switch that turns
// them off, so that the scalar path they must equal bit for bit can be run on its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tav::detail {

// On unless turned off, where the processor has a SIMD target; jpeg_set_simd answers the
// previous setting. Turning it off also turns off the scalar shortcuts (the Huffman decoder's
// combined look-ups), leaving the reference path.
bool jpeg_simd_enabled();
bool jpeg_set_simd(bool on);
// The shortcuts that need no SIMD: on unless turned off.
bool jpeg_fast_paths();

// The full 8 x 8 inverse transform of coefficients that are zero past the block's extent (so
// every shortcut of the scalar transform gives what the full passes give): signed samples.
void jpeg_simd_idct_samples(const std::int32_t* coefficients, std::int32_t* samples);
// The same through the range limit (0 from 640 up, else the level-shifted sample clamped) into
// 8 rows of 8 bytes, stride apart.
void jpeg_simd_idct_write(const std::int32_t* coefficients, std::uint8_t* out, std::size_t stride);
// The 4 x 4 reduced transform through the range limit into 4 rows of 4 bytes; false (nothing
// written) for coefficients too large for its 32-bit lanes.
bool jpeg_simd_idct_4x4_write(const std::int32_t* coefficients, std::uint8_t* out, std::size_t stride);
// The 2 x 2 one likewise, into 2 rows of 2 bytes.
bool jpeg_simd_idct_2x2_write(const std::int32_t* coefficients, std::uint8_t* out, std::size_t stride);
// One row of 16 pixels: luminance l (16 samples) plus the red, green and blue terms (8 each,
// each serving 2 neighbouring pixels), level-shifted and clamped, as 48 interleaved bytes.
void jpeg_simd_combine_row(const std::int32_t* l0, const std::int32_t* l1, const std::int32_t* red,
                           const std::int32_t* green, const std::int32_t* blue, std::uint8_t* out);
// n pixels of three planes as interleaved samples.
void jpeg_simd_interleave3(const std::uint8_t* p0, const std::uint8_t* p1, const std::uint8_t* p2, std::uint8_t* out,
                           std::size_t n);
// The same with p1 and p2 of (n + 1) / 2 samples, each taken for two neighbouring pixels.
void jpeg_simd_interleave3_half(const std::uint8_t* p0, const std::uint8_t* p1, const std::uint8_t* p2,
                                std::uint8_t* out, std::size_t n);
// Each of n samples twice; dst must not overlap src.
void jpeg_simd_repeat2(const std::uint8_t* src, std::uint8_t* dst, std::size_t n);
// n pixels of Y, Cb, Cr planes to interleaved RGB (the fixed-point conversion of
// jpeg_ycbcr_to_rgb).
void jpeg_simd_ycbcr_to_rgb(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* rgb,
                            std::size_t n);

// The decoder's per-block kernels as the processor and the switches pick them now, null where
// the scalar code runs: looked up once for many blocks, since each pick costs a call.
struct JpegKernels {
  void (*idct_samples)(const std::int32_t*, std::int32_t*);
  void (*idct_write)(const std::int32_t*, std::uint8_t*, std::size_t);
  void (*combine_row)(const std::int32_t*, const std::int32_t*, const std::int32_t*, const std::int32_t*,
                      const std::int32_t*, std::uint8_t*);
  bool (*idct_4x4_write)(const std::int32_t*, std::uint8_t*, std::size_t);
  bool (*idct_2x2_write)(const std::int32_t*, std::uint8_t*, std::size_t);
  // The colour conversions on coefficients of tavjpeg_fuse_444 and tavjpeg_chroma_terms, on the
  // first n coefficients in natural order (whole rows); false, nothing changed, for values too
  // large for their 32-bit lanes.
  bool (*fuse_444)(std::int32_t* y, std::int32_t* cb, std::int32_t* cr, std::size_t n);
  bool (*chroma_terms)(std::int32_t* cb, std::int32_t* cr, std::int32_t* red, std::size_t n);
  // idct_samples saturated to 16 bits.
  void (*idct_samples16)(const std::int32_t* coefficients, std::int16_t* samples);
  // The RGB pixels combine_row makes, for a whole 16-pixel-wide MCU of 8 * v rows (v 1 or 2):
  // 2 * v luminance blocks of 16-bit samples, the red, green and blue term blocks; false, nothing
  // written, for terms too large for the 16-bit sums.
  bool (*combine16)(const std::int16_t* y, const std::int16_t* terms, std::uint8_t* out, std::size_t stride, int v);
};
JpegKernels jpeg_simd_kernels();

// The scalar conversion the SIMD one equals: 16 fraction bits, rounded, clamped.
inline void jpeg_ycbcr_to_rgb(int y, int cb, int cr, std::uint8_t* rgb) {
  const int b = cb - 128, r = cr - 128;
  const int v[3] = {y + ((91881 * r + 32768) >> 16), y + ((-22554 * b - 46802 * r + 32768) >> 16),
                    y + ((116130 * b + 32768) >> 16)};
  for (int k = 0; k < 3; ++k) rgb[k] = static_cast<std::uint8_t>(v[k] < 0 ? 0 : v[k] > 255 ? 255 : v[k]);
}

}  // namespace tav::detail
