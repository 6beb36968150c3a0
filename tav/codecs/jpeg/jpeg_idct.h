// The decoder's inverse transforms and the writing of transformed blocks into the planes.
#pragma once

#include <cstdint>

#include "tav/codecs/jpeg/jpeg_context.h"

// Dequantised coefficients larger than 8-bit data can give are clamped to this magnitude, so that
// no stream, however hostile, makes the transforms overflow.
inline constexpr std::int32_t kTavJpegCoefficientLimit = 1 << 22;

// The full 8 x 8 transform in place: coefficients with 10 fraction bits in, signed samples
// (without the level shift) out.
void tavjpeg_idct_full(tavjpeg_block* block);

// The full transform writing its samples straight into a plane through the range-limit table.
void tavjpeg_idct_full_write(tavjpeg_context* ctx, const tavjpeg_block* block, int component, std::uint8_t* out,
                             std::uint32_t stride);

// One transformed block (its top-left size x size samples) into a plane: each value through the
// range-limit table, 0 outside -512..767.
void tavjpeg_write_block(const tavjpeg_context* ctx, const tavjpeg_block* block, int size, std::uint8_t* out,
                         std::uint32_t stride);

// Transform per component for the context's scale: 1; -2 for a scale other than 1, 2, 4, 8;
// -14 for the reduced scales, which this decoder does not offer yet.
int tavjpeg_choose_idct(tavjpeg_context* ctx);
