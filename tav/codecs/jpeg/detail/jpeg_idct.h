// The decoder's inverse transforms and the writing of transformed blocks into the planes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tav/codecs/jpeg/detail/jpeg_context.h"

// Dequantised coefficients larger than 8-bit data can give are clamped to this magnitude, so that
// no stream, however hostile, makes the transforms overflow.
inline constexpr std::int32_t kTavJpegCoefficientLimit = 1 << 22;

// A transformed value as a sample, through the range-limit table: 0 outside -512..767.
inline std::uint8_t tavjpeg_limit(const std::uint8_t* range_limit, std::int64_t v) {
  return static_cast<std::uint64_t>(v + 512) < 1280 ? range_limit[v] : 0;
}

// The full 8 x 8 transform in place: coefficients with 10 fraction bits in, signed samples
// (without the level shift) out. Coefficients past the block's extent must be zero, as every
// decoder leaves them: the SIMD form transforms all 64.
void tavjpeg_idct_full(tavjpeg_block* block);
// The same into 64 signed samples apart from the block, which keeps its coefficients.
void tavjpeg_idct_full_samples(const tavjpeg_block* block, std::int32_t* samples);

// The full transform writing its samples straight into a plane through the range-limit table.
void tavjpeg_idct_full_write(tavjpeg_context* ctx, const tavjpeg_block* block, int component, std::uint8_t* out,
                             std::uint32_t stride);

// One transformed block (its top-left size x size samples) into a plane: each value through the
// range-limit table, 0 outside -512..767.
void tavjpeg_write_block(const tavjpeg_context* ctx, const tavjpeg_block* block, int size, std::uint8_t* out,
                         std::uint32_t stride);

// The progressive form, for count blocks side by side: per block a stored quantised DC value, 64
// places of AC values in zig-zag order (the first unused) and the mask of the nonzero ones (bit k
// for position k), dequantised here by the component's table (with the scale factors of the full
// transform).
void tavjpeg_idct_progressive_row(tavjpeg_context* ctx, const std::int16_t* dc, const std::int16_t* ac,
                                  const std::uint64_t* nonzero, int count, int component, std::uint8_t* out,
                                  std::uint32_t stride);

// The reduced transforms in place, on plainly dequantised coefficients: the top-left 4 x 4, 2 x 2
// or 1 x 1 of the block receives signed samples.
void tavjpeg_idct_4x4(tavjpeg_block* block);
void tavjpeg_idct_2x2(tavjpeg_block* block);
void tavjpeg_idct_1x1(tavjpeg_block* block);
// The same, writing their tile into a plane through the range-limit table. A block whose extent
// is at most kTavJpegSmallExtent (nothing past its coefficients 0, 1 and 8) takes a short form
// there, cheaper than the vector kernels, which callers then need not try.
inline constexpr int kTavJpegSmallExtent = 3;
void tavjpeg_idct_4x4_write(tavjpeg_context* ctx, const tavjpeg_block* block, int component, std::uint8_t* out,
                            std::uint32_t stride);
void tavjpeg_idct_2x2_write(tavjpeg_context* ctx, const tavjpeg_block* block, int component, std::uint8_t* out,
                            std::uint32_t stride);
void tavjpeg_idct_1x1_write(tavjpeg_context* ctx, const tavjpeg_block* block, int component, std::uint8_t* out,
                            std::uint32_t stride);

// The sampling patterns the reduced decoding knows, from the context's divisors.
inline constexpr int kTavJpeg444 = 0;
inline constexpr int kTavJpeg420 = 1;
inline constexpr int kTavJpeg422 = 2;
inline constexpr int kTavJpeg411 = 3;
inline constexpr int kTavJpegOtherSampling = 4;
int tavjpeg_sampling_pattern(const tavjpeg_context* ctx);

// Transform, reduction and resampler per component for the context's scale, and the reduced
// resampling pattern: 1; -2 for a scale other than 1, 2, 4, 8; -14 for a reduced scale of a
// sampling pattern other than 4:4:4, 4:2:0, 4:2:2 and 4:1:1.
int tavjpeg_choose_idct(tavjpeg_context* ctx);

// The resampler of a reduced decode: averages the rows and repeats the samples the reduced
// pattern names, in place, into rows of the plane's padded width.
int tavjpeg_resample_reduced(tavjpeg_context* ctx, int component);

// Colour conversion on dequantised coefficients (10 fraction bits, the same scale factor at each
// position in every component). 4:4:4: the three blocks become red, green and blue. Subsampled
// chroma: red receives the red term, Cb the green term and Cr the blue term, to be added to the
// transformed luminance.
// With a SIMD kernel of jpeg_simd_kernels() given, the kernel does the work where it takes the
// values; the blocks must then be zero past their extents, as every decoder leaves them.
void tavjpeg_fuse_444(tavjpeg_block* y, tavjpeg_block* cb, tavjpeg_block* cr, const std::int32_t* zigzag,
                      bool (*kernel)(std::int32_t*, std::int32_t*, std::int32_t*, std::size_t) = nullptr);
void tavjpeg_chroma_terms(tavjpeg_block* cb, tavjpeg_block* cr, tavjpeg_block* red, const std::int32_t* zigzag,
                          bool (*kernel)(std::int32_t*, std::int32_t*, std::int32_t*, std::size_t) = nullptr);
