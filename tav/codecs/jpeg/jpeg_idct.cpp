#include "tav/codecs/jpeg/jpeg_idct.h"

#include <cstring>

namespace {

// 64-bit work values: clamped coefficients keep every sum and product far inside the range.
using W = std::int64_t;

inline W mul(W x, W c) { return (x * c) >> 8; }

// One 8-point pass of the fast factorisation with 8-bit constants.
inline void pass(W x0, W x1, W x2, W x3, W x4, W x5, W x6, W x7, W* y, int step) {
  const W t10 = x0 + x4, t11 = x0 - x4;
  const W t13 = x2 + x6, t12 = mul(x2 - x6, 362) - t13;
  const W e0 = t10 + t13, e3 = t10 - t13, e1 = t11 + t12, e2 = t11 - t12;
  const W z13 = x5 + x3, z10 = x5 - x3, z11 = x1 + x7, z12 = x1 - x7;
  const W o7 = z11 + z13;
  const W o11 = mul(z11 - z13, 362);
  const W z5 = mul(z10 + z12, 473);
  const W o10 = mul(z12, 277) - z5;
  const W o12 = mul(z10, -669) + z5;
  const W o6 = o12 - o7, o5 = o11 - o6, o4 = o10 + o5;
  y[0 * step] = e0 + o7;
  y[7 * step] = e0 - o7;
  y[1 * step] = e1 + o6;
  y[6 * step] = e1 - o6;
  y[2 * step] = e2 + o5;
  y[5 * step] = e2 - o5;
  y[4 * step] = e3 + o4;
  y[3 * step] = e3 - o4;
}

// Columns into the work block; a column with nothing below its first entry repeats it.
inline void columns(const std::int32_t* c, std::int32_t extent, W* work) {
  const std::uint8_t* reach = tavjpeg_column_extent(extent < 0 ? 0 : extent > 64 ? 64 : extent);
  for (int j = 0; j < 8; ++j) {
    const std::int32_t* x = c + j;
    if (reach[j] <= 1) {
      const W v = x[0];
      for (int i = 0; i < 8; ++i) work[i * 8 + j] = v;
      continue;
    }
    pass(x[0], x[8], x[16], x[24], x[32], x[40], x[48], x[56], work + j, 8);
  }
}

inline std::uint8_t limit(const std::uint8_t* rl, W v) {
  return static_cast<std::uint64_t>(v + 512) < 1280 ? rl[v] : 0;
}

}  // namespace

void tavjpeg_idct_full(tavjpeg_block* block) {
  W work[64];
  std::int32_t* c = block->coefficients;
  columns(c, block->extent, work);
  for (int i = 0; i < 8; ++i) {
    const W* x = work + i * 8;
    W y[8];
    if ((x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7]) == 0) {
      for (W& v : y) v = x[0];
    } else {
      pass(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], y, 1);
    }
    for (int j = 0; j < 8; ++j) c[i * 8 + j] = static_cast<std::int32_t>(y[j] >> 13);
  }
}

void tavjpeg_idct_full_write(tavjpeg_context* ctx, const tavjpeg_block* block, int, std::uint8_t* out,
                             std::uint32_t stride) {
  const std::uint8_t* rl = ctx->range_limit;
  const std::int32_t* c = block->coefficients;
  if (block->extent <= 1) {
    const std::uint8_t v = limit(rl, static_cast<W>(c[0]) >> 13);
    for (int i = 0; i < 8; ++i) std::memset(out + static_cast<std::size_t>(i) * stride, v, 8);
    return;
  }
  W work[64];
  columns(c, block->extent, work);
  for (int i = 0; i < 8; ++i) {
    const W* x = work + i * 8;
    std::uint8_t* o = out + static_cast<std::size_t>(i) * stride;
    if ((x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7]) == 0) {
      std::memset(o, limit(rl, x[0] >> 13), 8);
      continue;
    }
    W y[8];
    pass(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], y, 1);
    for (int j = 0; j < 8; ++j) o[j] = limit(rl, y[j] >> 13);
  }
}

void tavjpeg_write_block(const tavjpeg_context* ctx, const tavjpeg_block* block, int size, std::uint8_t* out,
                         std::uint32_t stride) {
  const std::uint8_t* rl = ctx->range_limit;
  for (int i = 0; i < size; ++i)
    for (int j = 0; j < size; ++j)
      out[static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(j)] = limit(rl, block->coefficients[i * 8 + j]);
}

int tavjpeg_choose_idct(tavjpeg_context* ctx) {
  if (!ctx) return kTavJpegBadArgument;
  const std::uint32_t s = ctx->scale;
  if (s != 1 && s != 2 && s != 4 && s != 8) return kTavJpegBadArgument;
  if (s != 1) return kTavJpegUnsupported;
  for (int c = 0; c < 4; ++c) {
    ctx->idct[c] = tavjpeg_idct_full_write;
    ctx->reduction[c] = 1;
    ctx->resample[c] = nullptr;
  }
  return kTavJpegOk;
}
