#include "tav/codecs/jpeg/detail/jpeg_idct.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "tav/codecs/jpeg/detail/jpeg_simd.h"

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
    // Rows 4 to 7 empty: the same pass with zeros folded in.
    if (reach[j] <= 4)
      pass(x[0], x[8], x[16], x[24], 0, 0, 0, 0, work + j, 8);
    else
      pass(x[0], x[8], x[16], x[24], x[32], x[40], x[48], x[56], work + j, 8);
  }
}

// How many columns of the work block can be nonzero: those any coefficient reaches.
inline int used_columns(std::int32_t extent) {
  const std::uint8_t* reach = tavjpeg_row_extent(extent < 0 ? 0 : extent > 64 ? 64 : extent);
  int n = 0;
  for (int i = 0; i < 8; ++i) n = std::max(n, int{reach[i]});
  return n;
}

// One row of the work block.
inline void row_pass(const W* x, bool narrow, W* y) {
  if (narrow)
    pass(x[0], x[1], x[2], x[3], 0, 0, 0, 0, y, 1);
  else
    pass(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], y, 1);
}

}  // namespace

void tavjpeg_idct_full_samples(const tavjpeg_block* block, std::int32_t* samples) {
  if (block->extent <= 1) {
    const auto v = static_cast<std::int32_t>(static_cast<W>(block->coefficients[0]) >> 13);
    for (int i = 0; i < 64; ++i) samples[i] = v;
    return;
  }
  if (tav::detail::jpeg_simd_enabled()) {
    tav::detail::jpeg_simd_idct_samples(block->coefficients, samples);
    return;
  }
  W work[64];
  columns(block->coefficients, block->extent, work);
  const bool narrow = used_columns(block->extent) <= 4;
  for (int i = 0; i < 8; ++i) {
    const W* x = work + i * 8;
    std::int32_t* o = samples + i * 8;
    if ((x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7]) == 0) {
      const auto v = static_cast<std::int32_t>(x[0] >> 13);
      for (int j = 0; j < 8; ++j) o[j] = v;
      continue;
    }
    W y[8];
    row_pass(x, narrow, y);
    for (int j = 0; j < 8; ++j) o[j] = static_cast<std::int32_t>(y[j] >> 13);
  }
}

void tavjpeg_idct_full(tavjpeg_block* block) { tavjpeg_idct_full_samples(block, block->coefficients); }

void tavjpeg_idct_full_write(tavjpeg_context* ctx, const tavjpeg_block* block, int, std::uint8_t* out,
                             std::uint32_t stride) {
  const std::uint8_t* rl = ctx->range_limit;
  const std::int32_t* c = block->coefficients;
  if (block->extent <= 1) {
    const std::uint8_t v = tavjpeg_limit(rl, static_cast<W>(c[0]) >> 13);
    for (int i = 0; i < 8; ++i) std::memset(out + static_cast<std::size_t>(i) * stride, v, 8);
    return;
  }
  if (tav::detail::jpeg_simd_enabled()) {
    tav::detail::jpeg_simd_idct_write(c, out, stride);
    return;
  }
  W work[64];
  columns(c, block->extent, work);
  const bool narrow = used_columns(block->extent) <= 4;
  for (int i = 0; i < 8; ++i) {
    const W* x = work + i * 8;
    std::uint8_t* o = out + static_cast<std::size_t>(i) * stride;
    if ((x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7]) == 0) {
      std::memset(o, tavjpeg_limit(rl, x[0] >> 13), 8);
      continue;
    }
    W y[8];
    row_pass(x, narrow, y);
    for (int j = 0; j < 8; ++j) o[j] = tavjpeg_limit(rl, y[j] >> 13);
  }
}

void tavjpeg_write_block(const tavjpeg_context* ctx, const tavjpeg_block* block, int size, std::uint8_t* out,
                         std::uint32_t stride) {
  const std::uint8_t* rl = ctx->range_limit;
  for (int i = 0; i < size; ++i)
    for (int j = 0; j < size; ++j)
      out[static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(j)] =
          tavjpeg_limit(rl, block->coefficients[i * 8 + j]);
}

void tavjpeg_idct_progressive_row(tavjpeg_context* ctx, const std::int16_t* dc, const std::int16_t* ac,
                                  const std::uint64_t* nonzero, int count, int component, std::uint8_t* out,
                                  std::uint32_t stride) {
  const std::uint32_t* q = ctx->dequant[component].values;
  const std::int32_t* zz = ctx->zigzag;
  const std::uint8_t* rl = ctx->range_limit;
  const bool simd = tav::detail::jpeg_simd_enabled();
  auto dequantised = [&](std::int64_t v, int z) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v * q[z], -kTavJpegCoefficientLimit, kTavJpegCoefficientLimit));
  };
  tavjpeg_block work;
  std::memset(work.coefficients, 0, sizeof work.coefficients);
  for (int n = 0; n < count; ++n, ac += 64, out += 8) {
    const std::int32_t d = dequantised(dc[n], 0);
    const std::uint64_t mask = nonzero[n];
    if (mask == 0) {
      // The DC value alone: the flat block the transform's shortcut writes.
      const std::uint8_t fill = tavjpeg_limit(rl, W{d} >> 13);
      for (int i = 0; i < 8; ++i) std::memset(out + static_cast<std::size_t>(i) * stride, fill, 8);
      continue;
    }
    // Only the nonzero values are dequantised, into natural order; the extent is that of the
    // nonzero products, as the shortcuts of the transform expect.
    work.coefficients[0] = d;
    int extent = d != 0 ? 1 : 0;
    for (std::uint64_t left = mask; left != 0; left &= left - 1) {
      const int k = std::countr_zero(left);
      const int z = zz[k];
      work.coefficients[z] = dequantised(ac[k], z);
      if (work.coefficients[z] != 0) extent = k + 1;
    }
    work.extent = extent;
    if (simd && extent > 1)
      tav::detail::jpeg_simd_idct_write(work.coefficients, out, stride);
    else
      tavjpeg_idct_full_write(ctx, &work, component, out, stride);
    for (std::uint64_t left = mask; left != 0; left &= left - 1) work.coefficients[zz[std::countr_zero(left)]] = 0;
  }
}

namespace {

// One 4-point pass of the 4 x 4 transform on entries 0, 1, 2, 3, 5, 6, 7 (entry 4 is not used).
inline void pass4(W x0, W x1, W x2, W x3, W x5, W x6, W x7, int shift, W* y, int step) {
  const W a = x0 << 14;
  const W b = 15137 * x2 - 6270 * x6;
  const W p = 7373 * x3 + 20995 * x1 - 4926 * x5 - 4176 * x7;
  const W q = 11893 * x5 + 8697 * x1 - 1730 * x7 - 17799 * x3;
  const W round = W{1} << (shift - 1);
  y[0 * step] = (a + b + p + round) >> shift;
  y[1 * step] = (a - b + q + round) >> shift;
  y[2 * step] = (a - b - q + round) >> shift;
  y[3 * step] = (a + b - p + round) >> shift;
}

inline void pass2(W x0, W x1, W x3, W x5, W x7, int shift, W* y, int step) {
  const W a = x0 << 15;
  const W q = 6967 * x5 + 29692 * x1 - 10426 * x3 - 5906 * x7;
  const W round = W{1} << (shift - 1);
  y[0 * step] = (a + q + round) >> shift;
  y[1 * step] = (a - q + round) >> shift;
}

}  // namespace

namespace {

// The reduced transforms from the coefficients into size x size samples, row by row.
void idct_4x4_samples(const std::int32_t* c, W* out) {
  W work[4 * 8] = {};
  for (int j = 0; j < 8; ++j) {
    if (j == 4) continue;
    const std::int32_t* x = c + j;
    if ((x[8] | x[16] | x[24] | x[40] | x[48] | x[56]) == 0) {
      for (int i = 0; i < 4; ++i) work[i * 8 + j] = W{x[0]} << 2;
      continue;
    }
    pass4(x[0], x[8], x[16], x[24], x[40], x[48], x[56], 12, work + j, 8);
  }
  for (int i = 0; i < 4; ++i) {
    const W* x = work + i * 8;
    W* y = out + i * 4;
    if ((x[1] | x[2] | x[3] | x[5] | x[6] | x[7]) == 0) {
      for (int j = 0; j < 4; ++j) y[j] = x[0] >> 5;
    } else {
      pass4(x[0], x[1], x[2], x[3], x[5], x[6], x[7], 19, y, 1);
    }
  }
}

void idct_2x2_samples(const std::int32_t* c, W* out) {
  W work[2 * 8] = {};
  for (int j : {0, 1, 3, 5, 7}) {
    const std::int32_t* x = c + j;
    if ((x[8] | x[24] | x[40] | x[56]) == 0) {
      work[j] = work[8 + j] = W{x[0]} << 2;
      continue;
    }
    pass2(x[0], x[8], x[24], x[40], x[56], 13, work + j, 8);
  }
  for (int i = 0; i < 2; ++i) {
    const W* x = work + i * 8;
    W* y = out + i * 2;
    if ((x[1] | x[3] | x[5] | x[7]) == 0) {
      y[0] = y[1] = x[0] >> 5;
    } else {
      pass2(x[0], x[1], x[3], x[5], x[7], 20, y, 1);
    }
  }
}

// A block with nothing past its first three coefficients in zig-zag order (0, 1 and 8: most
// blocks of a picture's smooth parts): the passes above with the zero entries left out, shortcuts
// and all, so the same samples. Column 0 holds entries 0 and 8, column 1 entry 1 alone (which its
// shortcut takes as 4 x1), the other columns nothing.
template <int Size>
void small_write(const std::uint8_t* rl, const std::int32_t* c, std::uint8_t* out, std::uint32_t stride) {
  W column0[Size];
  if (c[8] == 0) {
    for (W& v : column0) v = W{c[0]} << 2;
  } else if constexpr (Size == 4) {
    pass4(c[0], c[8], 0, 0, 0, 0, 0, 12, column0, 1);
  } else {
    pass2(c[0], c[8], 0, 0, 0, 13, column0, 1);
  }
  const W x1 = W{c[1]} << 2;
  for (int i = 0; i < Size; ++i) {
    W y[Size];
    if (x1 == 0) {
      for (W& v : y) v = column0[i] >> 5;
    } else if constexpr (Size == 4) {
      pass4(column0[i], x1, 0, 0, 0, 0, 0, 19, y, 1);
    } else {
      pass2(column0[i], x1, 0, 0, 0, 20, y, 1);
    }
    std::uint8_t* row = out + static_cast<std::size_t>(i) * stride;
    for (int j = 0; j < Size; ++j) row[j] = tavjpeg_limit(rl, y[j]);
  }
}

template <void (*Samples)(const std::int32_t*, W*), int Size>
void reduced_in_place(tavjpeg_block* block) {
  W y[Size * Size];
  Samples(block->coefficients, y);
  for (int i = 0; i < Size; ++i)
    for (int j = 0; j < Size; ++j) block->coefficients[i * 8 + j] = static_cast<std::int32_t>(y[i * Size + j]);
}

// A block with nothing past its DC coefficient gives one value: (DC << 2) >> 5 through both passes.
template <void (*Samples)(const std::int32_t*, W*), int Size>
void reduced_write(tavjpeg_context* ctx, const tavjpeg_block* block, int, std::uint8_t* out, std::uint32_t stride) {
  const std::uint8_t* rl = ctx->range_limit;
  if (block->extent <= 1) {
    const std::uint8_t v = tavjpeg_limit(rl, (W{block->coefficients[0]} << 2) >> 5);
    for (int i = 0; i < Size; ++i) std::memset(out + static_cast<std::size_t>(i) * stride, v, Size);
    return;
  }
  W y[Size * Size];
  Samples(block->coefficients, y);
  for (int i = 0; i < Size; ++i)
    for (int j = 0; j < Size; ++j) out[static_cast<std::size_t>(i) * stride + j] = tavjpeg_limit(rl, y[i * Size + j]);
}

}  // namespace

void tavjpeg_idct_4x4(tavjpeg_block* block) { reduced_in_place<idct_4x4_samples, 4>(block); }

void tavjpeg_idct_2x2(tavjpeg_block* block) { reduced_in_place<idct_2x2_samples, 2>(block); }

void tavjpeg_idct_1x1(tavjpeg_block* block) { block->coefficients[0] >>= 3; }

void tavjpeg_idct_4x4_write(tavjpeg_context* ctx, const tavjpeg_block* block, int component, std::uint8_t* out,
                            std::uint32_t stride) {
  if (block->extent > 1 && block->extent <= kTavJpegSmallExtent) {
    small_write<4>(ctx->range_limit, block->coefficients, out, stride);
    return;
  }
  if (block->extent > 1 && tav::detail::jpeg_simd_enabled() &&
      tav::detail::jpeg_simd_idct_4x4_write(block->coefficients, out, stride))
    return;
  reduced_write<idct_4x4_samples, 4>(ctx, block, component, out, stride);
}

void tavjpeg_idct_2x2_write(tavjpeg_context* ctx, const tavjpeg_block* block, int component, std::uint8_t* out,
                            std::uint32_t stride) {
  if (block->extent > 1 && block->extent <= kTavJpegSmallExtent) {
    small_write<2>(ctx->range_limit, block->coefficients, out, stride);
    return;
  }
  if (block->extent > 1 && tav::detail::jpeg_simd_enabled() &&
      tav::detail::jpeg_simd_idct_2x2_write(block->coefficients, out, stride))
    return;
  reduced_write<idct_2x2_samples, 2>(ctx, block, component, out, stride);
}

void tavjpeg_idct_1x1_write(tavjpeg_context* ctx, const tavjpeg_block* block, int, std::uint8_t* out, std::uint32_t) {
  // One sample: no work block.
  *out = tavjpeg_limit(ctx->range_limit, block->coefficients[0] >> 3);
}

int tavjpeg_sampling_pattern(const tavjpeg_context* ctx) {
  const std::uint8_t* d = ctx->divisors;
  auto is = [d](int h1, int h2, int v1, int v2) {
    return d[0] == 1 && d[1] == h1 && d[2] == h2 && d[3] == 1 && d[4] == v1 && d[5] == v2;
  };
  if (ctx->frame_components == 1 || is(1, 1, 1, 1)) return kTavJpeg444;
  if (is(2, 2, 2, 2)) return kTavJpeg420;
  if (is(2, 2, 1, 1)) return kTavJpeg422;
  if (is(4, 4, 1, 1)) return kTavJpeg411;
  return kTavJpegOtherSampling;
}

int tavjpeg_resample_reduced(tavjpeg_context* ctx, int c) {
  // The compact rows (the plane's stride apart) become rows of the padded width: pattern[v] rows
  // averaged, each sample repeated pattern[h] times. Row r's output ends before the first input row
  // of row r + 1 starts, and within a row the samples go backwards: nothing is read after it is
  // overwritten.
  tavjpeg_plane& p = ctx->planes[c];
  const std::size_t hf = ctx->reduced_pattern[c], vf = ctx->reduced_pattern[3 + c];
  const std::size_t width = ctx->resampled_width[c], rows = ctx->resampled_rows[c];
  const std::size_t in_stride = p.stride, out_stride = p.padded_width;
  const int shift = vf == 4 ? 2 : vf == 2 ? 1 : 0;
  std::uint8_t* base = p.base;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint8_t* in = base + r * vf * in_stride;
    std::uint8_t* out = base + r * out_stride;
    for (std::size_t x = width; x-- > 0;) {
      const std::size_t sx = x / hf;
      unsigned sum = 0;
      for (std::size_t k = 0; k < vf; ++k) sum += in[k * in_stride + sx];
      out[x] = static_cast<std::uint8_t>(sum >> shift);
    }
  }
  return tav::kOk;
}

int tavjpeg_choose_idct(tavjpeg_context* ctx) {
  if (!ctx) return tav::kBadArgument;
  const std::uint32_t s = ctx->scale;
  if (s != 1 && s != 2 && s != 4 && s != 8) return tav::kBadArgument;
  const int pattern = tavjpeg_sampling_pattern(ctx);
  if (s != 1 && pattern == kTavJpegOtherSampling) return tav::kUnsupportedVariant;
  const tavjpeg_idct_entry by_reduction[9] = {
      nullptr, tavjpeg_idct_full_write, tavjpeg_idct_4x4_write, nullptr, tavjpeg_idct_2x2_write, nullptr, nullptr,
      nullptr, tavjpeg_idct_1x1_write};
  for (int c = 0; c < 4; ++c) {
    // Chroma of the subsampled patterns keeps more of its samples, so that it covers the same area.
    std::uint32_t r = s;
    if (c > 0 && s > 1) {
      if (pattern == kTavJpeg420 || pattern == kTavJpeg422)
        r = s / 2;
      else if (pattern == kTavJpeg411)
        r = s == 8 ? 2 : 1;
    }
    ctx->reduction[c] = static_cast<std::int32_t>(r);
    ctx->idct[c] = by_reduction[r];
    ctx->resample[c] = nullptr;
  }
  for (auto& b : ctx->reduced_pattern) b = 0;
  if (s == 1) return tav::kOk;
  for (int c = 0; c < 3; ++c) {
    std::uint8_t hf = 1, vf = 1;
    if (c > 0 && pattern == kTavJpeg422) vf = 2;
    if (c > 0 && pattern == kTavJpeg411) {
      hf = s == 2 ? 2 : 1;
      vf = s == 2 ? 2 : 4;
    }
    ctx->reduced_pattern[c] = hf;
    ctx->reduced_pattern[3 + c] = vf;
    ctx->resample[c] = hf == 1 && vf == 1 ? nullptr : tavjpeg_resample_reduced;
  }
  return tav::kOk;
}

namespace {

// Rounds x / 512 to the nearest integer, halves away from zero.
inline std::int32_t r9(std::int64_t x) {
  return static_cast<std::int32_t>(x > 0 ? (x + 256) >> 9 : x < 0 ? -((256 - x) >> 9) : 0);
}

}  // namespace

void tavjpeg_fuse_444(tavjpeg_block* y, tavjpeg_block* cb, tavjpeg_block* cr, const std::int32_t* zigzag,
                      bool (*kernel)(std::int32_t*, std::int32_t*, std::int32_t*, std::size_t)) {
  // Beyond the chroma's extent the chroma coefficients are 0 and every formula gives Y exactly.
  const int e = std::clamp(std::max({y->extent, cb->extent, cr->extent}), 0, 64);
  // The kernel takes the rows the first e positions reach (column 0 reaches the deepest), the
  // zeros past the extents with them, which every formula keeps 0.
  if (kernel && kernel(y->coefficients, cb->coefficients, cr->coefficients, 8u * tavjpeg_column_extent(e)[0])) {
    y->extent = cb->extent = cr->extent = e;
    return;
  }
  for (int k = 0; k < e; ++k) {
    const int z = zigzag[k];
    const std::int64_t l = std::int64_t{512} * y->coefficients[z];
    const std::int64_t b = cb->coefficients[z], r = cr->coefficients[z];
    y->coefficients[z] = r9(l + 718 * r);
    cb->coefficients[z] = r9(l - 176 * b - 365 * r);
    cr->coefficients[z] = r9(l + 906 * b);
  }
  y->extent = cb->extent = cr->extent = e;
}

void tavjpeg_chroma_terms(tavjpeg_block* cb, tavjpeg_block* cr, tavjpeg_block* red, const std::int32_t* zigzag,
                          bool (*kernel)(std::int32_t*, std::int32_t*, std::int32_t*, std::size_t)) {
  const int e = std::clamp(std::max(cb->extent, cr->extent), 0, 64);
  if (kernel && kernel(cb->coefficients, cr->coefficients, red->coefficients, 8u * tavjpeg_column_extent(e)[0])) {
    red->extent = cb->extent = cr->extent = e;
    return;
  }
  for (int k = 0; k < e; ++k) {
    const int z = zigzag[k];
    const std::int64_t b = cb->coefficients[z], r = cr->coefficients[z];
    red->coefficients[z] = r9(718 * r);
    cb->coefficients[z] = r9(-176 * b - 365 * r);
    cr->coefficients[z] = r9(906 * b);
  }
  red->extent = cb->extent = cr->extent = e;
}
