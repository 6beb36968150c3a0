#include "tav/codecs/jpeg/detail/jpeg_decode_stages.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "tav/codecs/jpeg/detail/jpeg_bit_reader.h"
#include "tav/codecs/jpeg/detail/jpeg_huffman_decode.h"
#include "tav/codecs/jpeg/detail/jpeg_idct.h"
#include "tav/codecs/jpeg/detail/jpeg_simd.h"
#include "tav/core/detail/interleave3.h"
#include "tav/core/status_codes.h"

namespace tav::detail::jpegdec {

// ---- row decoders ----

namespace {

// Zeros by plain stores: GCC makes the loop (or a memset) a string instruction whose start-up
// costs more than the stores.
#if defined(__GNUC__) && !defined(__clang__)
[[gnu::optimize("no-tree-loop-distribute-patterns")]]
#endif
void zero_block(std::int32_t* c) {
  for (int i = 0; i < 64; ++i) c[i] = 0;
}

// Clears what a block decode stored, so that the next decode starts from zeros.
inline void clear_block(tavjpeg_context* ctx, tavjpeg_block* block) {
  const int e = block->extent;
  // Past a few entries the whole block at once is cheaper than the zig-zag walk.
  if (e > 6 || e < 0) {
    zero_block(block->coefficients);
  } else {
    for (int k = 0; k < e; ++k) block->coefficients[ctx->zigzag[k]] = 0;
  }
  block->extent = 0;
}

// The full transform of a block with more than its DC coefficient through the looked-up kernel.
inline void idct_samples(const JpegKernels& k, const tavjpeg_block* block, std::int32_t* samples) {
  if (block->extent > 1 && k.idct_samples)
    k.idct_samples(block->coefficients, samples);
  else
    tavjpeg_idct_full_samples(block, samples);
}

// The same saturated to 16 bits, for the kernels that take them; a block with its DC coefficient
// alone is flat (what the full passes give it).
inline void samples16(const JpegKernels& k, const tavjpeg_block* block, std::int16_t* samples) {
  if (block->extent > 1) {
    k.idct_samples16(block->coefficients, samples);
    return;
  }
  const std::int32_t v = block->coefficients[0] >> 13;
  const auto s = static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
  for (int i = 0; i < 64; ++i) samples[i] = s;
}

inline void idct_write(const JpegKernels& k, tavjpeg_context* ctx, const tavjpeg_block* block, int c, std::uint8_t* out,
                       std::uint32_t stride) {
  if (block->extent > 1 && k.idct_write)
    k.idct_write(block->coefficients, out, stride);
  else
    tavjpeg_idct_full_write(ctx, block, c, out, stride);
}

// The 1 x 1 transform of a component's blocks in place of its entry: one sample a block, the DC
// coefficient level-shifted and clamped as the entry does it. A block of a DC-only component holds
// its DC alone, so clearing it is one store.
inline std::uint8_t one_sample(tavjpeg_context* ctx, const std::uint8_t* rl, tavjpeg_block* block) {
  const std::uint8_t v = tavjpeg_limit(rl, block->coefficients[0] >> 3);
  if (block->extent == 1) {
    block->coefficients[0] = 0;
    block->extent = 0;
  } else {
    clear_block(ctx, block);
  }
  return v;
}

void one_sample_blocks(tavjpeg_context* ctx, int c, tavjpeg_block* block) {
  tavjpeg_plane& p = ctx->planes[c];
  const std::size_t stride = p.stride;
  const std::uint8_t* rl = ctx->range_limit;
  const int rows = ctx->v[c], columns = ctx->h[c];
  std::uint8_t* row = p.cursor;
  for (int by = 0; by < rows; ++by, row += stride)
    for (int bx = 0; bx < columns; ++bx, ++block) row[bx] = one_sample(ctx, rl, block);
  p.cursor += columns;
}

// One row of 16 pixels: the luminance samples of two blocks' rows plus the term samples, each
// serving two neighbours, level-shifted and clamped, as interleaved RGB.
void combine_row(const JpegKernels& kernels, const std::int32_t* l0, const std::int32_t* l1, const std::int32_t* red,
                 const std::int32_t* green, const std::int32_t* blue, std::uint8_t* out) {
  if (kernels.combine_row) {
    kernels.combine_row(l0, l1, red, green, blue, out);
    return;
  }
  const std::int32_t* terms[3] = {red, green, blue};
  for (int x = 0; x < 16; ++x) {
    const std::int32_t l = (x < 8 ? l0[x] : l1[x - 8]) + 128;
    for (int k = 0; k < 3; ++k) out[3 * x + k] = static_cast<std::uint8_t>(std::clamp(l + terms[k][x / 2], 0, 255));
  }
}

}  // namespace

// What happens to one MCU's decoded blocks: transform, write into the planes, move the cursors and
// leave the blocks cleared for the next MCU.
struct OutputGeneral {
  static void run(tavjpeg_context* ctx, const JpegKernels& k) {
    tavjpeg_block* block = ctx->blocks;
    for (int c = 0; c < ctx->frame_components; ++c) {
      const tavjpeg_idct_entry idct = ctx->idct[c];
      if (idct == tavjpeg_idct_1x1_write) {
        one_sample_blocks(ctx, c, block);
        block += ctx->v[c] * ctx->h[c];
        continue;
      }
      tavjpeg_plane& p = ctx->planes[c];
      const std::size_t stride = p.stride;
      // Not a division a component and MCU: the reductions are powers of two.
      const int r = ctx->reduction[c];
      const int tile = r == 1 ? 8 : r == 2 ? 4 : r == 4 ? 2 : 8 / r;
      const bool full = idct == tavjpeg_idct_full_write;
      // The reduced kernel as looked up, the entry (which would look it up again) where it declines.
      const auto reduced = idct == tavjpeg_idct_4x4_write   ? k.idct_4x4_write
                           : idct == tavjpeg_idct_2x2_write ? k.idct_2x2_write
                                                            : nullptr;
      for (int by = 0; by < ctx->v[c]; ++by) {
        std::uint8_t* row = p.cursor + static_cast<std::size_t>(by) * tile * stride;
        for (int bx = 0; bx < ctx->h[c]; ++bx, ++block) {
          std::uint8_t* out = row + static_cast<std::size_t>(bx) * tile;
          if (full)
            idct_write(k, ctx, block, c, out, p.stride);
          else if (!reduced || block->extent <= kTavJpegSmallExtent || !reduced(block->coefficients, out, stride))
            idct(ctx, block, c, out, p.stride);
          clear_block(ctx, block);
        }
      }
      p.cursor += tile * ctx->h[c];
    }
  }
};

// OutputGeneral for 4:2:0 (2 x 2 luminance blocks) at 1/8: a sample of each luminance block, 2 x 2
// of each chroma block.
struct OutputEighth420 {
  static void run(tavjpeg_context* ctx, const JpegKernels& k) {
    tavjpeg_block* b = ctx->blocks;
    const std::uint8_t* rl = ctx->range_limit;
    tavjpeg_plane& y = ctx->planes[0];
    std::uint8_t* row = y.cursor;
    row[0] = one_sample(ctx, rl, b);
    row[1] = one_sample(ctx, rl, b + 1);
    row[y.stride] = one_sample(ctx, rl, b + 2);
    row[y.stride + 1] = one_sample(ctx, rl, b + 3);
    y.cursor += 2;
    for (int c = 1; c < 3; ++c) {
      tavjpeg_block* block = b + 3 + c;
      tavjpeg_plane& p = ctx->planes[c];
      if (!k.idct_2x2_write || block->extent <= kTavJpegSmallExtent ||
          !k.idct_2x2_write(block->coefficients, p.cursor, p.stride))
        tavjpeg_idct_2x2_write(ctx, block, c, p.cursor, p.stride);
      clear_block(ctx, block);
      p.cursor += 2;
    }
  }
};

// Luminance alone: every block is decoded, only component 0's are transformed.
struct OutputLuminance {
  static void run(tavjpeg_context* ctx, const JpegKernels&) {
    tavjpeg_block* block = ctx->blocks;
    tavjpeg_plane& p = ctx->planes[0];
    const std::size_t stride = p.stride;
    const int tile = 8 / ctx->reduction[0];
    for (int by = 0; by < ctx->v[0]; ++by)
      for (int bx = 0; bx < ctx->h[0]; ++bx, ++block)
        ctx->idct[0](ctx, block, 0,
                     p.cursor + static_cast<std::size_t>(by) * tile * stride + static_cast<std::size_t>(bx) * tile,
                     p.stride);
    p.cursor += tile * ctx->h[0];
    for (int i = 0; i < ctx->blocks_per_mcu; ++i) clear_block(ctx, ctx->blocks + i);
  }
};

// 4:4:4 to RGB: the colour is converted on the coefficients, then each block is transformed
// straight into its plane.
struct OutputRgb444 {
  static void run(tavjpeg_context* ctx, const JpegKernels& k) {
    tavjpeg_block* b = ctx->blocks;
    tavjpeg_fuse_444(b, b + 1, b + 2, ctx->zigzag, k.fuse_444);
    for (int c = 0; c < 3; ++c) {
      tavjpeg_plane& p = ctx->planes[c];
      idct_write(k, ctx, b + c, c, p.cursor, p.stride);
      clear_block(ctx, b + c);
      p.cursor += 8;
    }
  }
};

// Subsampled chroma to RGB: luminance blocks (H across, V down) plus one red, green and blue term
// per MCU, each term sample serving H x V luminance samples. The sums are written as interleaved
// RGB into plane 0 (three samples per pixel), which the line emitter then copies.
template <int H, int V>
struct OutputRgbSubsampled {
  static void run(tavjpeg_context* ctx, const JpegKernels& k) {
    tavjpeg_block* b = ctx->blocks;
    constexpr int kLuma = H * V;
    constexpr int kWidth = 8 * H;
    tavjpeg_block* cb = b + kLuma;
    tavjpeg_block* cr = b + kLuma + 1;
    tavjpeg_block* red = b + kLuma + 2;
    tavjpeg_chroma_terms(cb, cr, red, ctx->zigzag, k.chroma_terms);
    tavjpeg_block* term_blocks[3] = {red, cb, cr};
    tavjpeg_plane& p = ctx->planes[0];
    if (k.combine16) {
      // 16-bit samples, unless a term is too large for them.
      alignas(32) std::int16_t y16[kLuma * 64];
      alignas(32) std::int16_t terms16[3 * 64];
      for (int t = 0; t < 3; ++t) samples16(k, term_blocks[t], terms16 + 64 * t);
      for (int i = 0; i < kLuma; ++i) samples16(k, b + i, y16 + 64 * i);
      if (k.combine16(y16, terms16, p.cursor, p.stride, V)) {
        for (int i = 0; i < kLuma + 3; ++i) clear_block(ctx, b + i);
        p.cursor += 3 * kWidth;
        return;
      }
    }
    alignas(32) std::int32_t y[kLuma][64];
    alignas(32) std::int32_t terms[3][64];
    for (int i = 0; i < kLuma; ++i) {
      idct_samples(k, b + i, y[i]);
      clear_block(ctx, b + i);
    }
    for (int t = 0; t < 3; ++t) {
      idct_samples(k, term_blocks[t], terms[t]);
      clear_block(ctx, term_blocks[t]);
    }
    static_assert(H == 2);
    for (int row = 0; row < 8 * V; ++row) {
      const std::int32_t* l0 = y[(row / 8) * 2] + (row % 8) * 8;
      const std::int32_t* t = terms[0] + (row / V) * 8;
      combine_row(k, l0, y[(row / 8) * 2 + 1] + (row % 8) * 8, t, t + 64, t + 128,
                  p.cursor + static_cast<std::size_t>(row) * p.stride);
    }
    p.cursor += 3 * kWidth;
  }
};

namespace {

// A failed MCU leaves its blocks zeroed for whatever reads the context next.
void clear_mcu_blocks(tavjpeg_context* ctx) {
  for (int k = 0; k <= ctx->blocks_per_mcu; ++k) {
    std::memset(ctx->blocks[k].coefficients, 0, sizeof ctx->blocks[k].coefficients);
    ctx->blocks[k].extent = 0;
  }
}

// After each MCU: at the end of a restart interval the bits go back to the context, the marker is
// read, and decoding goes on from the bits after it.
int count_mcu(tavjpeg_context* ctx, Bits& b) {
  if (!ctx->restart_interval || ++ctx->mcu_counter < static_cast<std::int32_t>(ctx->restart_interval)) return tav::kOk;
  ctx->mcu_counter = 0;
  b.store();
  const int r = restart(ctx);
  if (r != tav::kOk) return r;
  b = Bits(ctx);
  return tav::kOk;
}

// decode_row_sequential for an MCU of kBlocks blocks in a fixed order, kBlocks - 2 of the first
// component then one of each other (one block of the one component for kBlocks 1), with none of the
// general loop's per-MCU look-ups (6-8 % of a gray decode's time); write takes each decoded MCU.
// kPlain: every component's values stored plainly, the block decoder taken without the choice.
template <int kBlocks, bool kPlain, class Write>
int decode_row_fixed_as(tavjpeg_context* ctx, const ComponentTables* tables, const Write& write) {
  int result = tav::kOk;
  tavjpeg_block* blocks = ctx->blocks;
  Bits b(ctx);
  for (int m = 0; m < ctx->mcus_per_row; ++m) {
    for (int i = 0; i < kBlocks; ++i) {
      const int c = kBlocks == 1 || i < kBlocks - 2 ? 0 : i - (kBlocks - 3);
      const BlockEnd e = kPlain ? decode_baseline_block<AcStore::Plain>(ctx, b.word, b.n, blocks + i, c, tables[c])
                                : decode_block(ctx, b.word, b.n, blocks + i, c, tables[c]);
      b.word = e.word;
      b.n = e.n;
      if (e.status == kTavJpegScanMarker) {
        result = tav::kWarnRowInterrupted;
      } else if (e.status < 0) {
        b.store();
        clear_mcu_blocks(ctx);
        return e.status;
      }
    }
    write();
    if (const int r = count_mcu(ctx, b); r != tav::kOk) return r;
  }
  b.store();
  for (int c = 0; c < ctx->frame_components; ++c)
    if (ctx->resample[c]) ctx->resample[c](ctx, c);
  return result;
}

template <int kBlocks, class Write>
int decode_row_fixed(tavjpeg_context* ctx, const ComponentTables* tables, const Write& write) {
  bool plain = true;
  for (int c = 0; c < ctx->frame_components; ++c) plain = plain && tables[c].store == AcStore::Plain;
  return plain ? decode_row_fixed_as<kBlocks, true>(ctx, tables, write)
               : decode_row_fixed_as<kBlocks, false>(ctx, tables, write);
}

// A reduced tile (4 x 4 or 2 x 2) as OutputGeneral::run writes it: the looked-up kernel, the entry
// where the block is small or the kernel declines.
template <int kTile>
inline void reduced_tile(const JpegKernels& k, tavjpeg_context* ctx, const tavjpeg_block* block, int c,
                         std::uint8_t* out, std::uint32_t stride) {
  static_assert(kTile == 4 || kTile == 2);
  const auto kernel = kTile == 4 ? k.idct_4x4_write : k.idct_2x2_write;
  if (!kernel || block->extent <= kTavJpegSmallExtent || !kernel(block->coefficients, out, stride))
    (kTile == 4 ? tavjpeg_idct_4x4_write : tavjpeg_idct_2x2_write)(ctx, block, c, out, stride);
}

// One block of tile kTile (8: the full transform) as OutputGeneral::run writes and clears it.
template <int kTile>
inline void write_tile(const JpegKernels& k, tavjpeg_context* ctx, tavjpeg_block* block, int c, std::uint8_t* out,
                       std::uint32_t stride) {
  if constexpr (kTile == 1) {
    *out = one_sample(ctx, ctx->range_limit, block);
  } else {
    if constexpr (kTile == 8)
      idct_write(k, ctx, block, c, out, stride);
    else
      reduced_tile<kTile>(k, ctx, block, c, out, stride);
    clear_block(ctx, block);
  }
}

// OutputGeneral::run for a frame of one component: tiles of 8 (full size), 4, 2 or 1.
template <int kTile>
struct WriteGrayTiles {
  tavjpeg_context* ctx;
  const JpegKernels& kernels;
  void operator()() const {
    tavjpeg_plane& p = ctx->planes[0];
    write_tile<kTile>(kernels, ctx, ctx->blocks, 0, p.cursor, p.stride);
    p.cursor += kTile;
  }
};

// OutputGeneral::run for 4:2:0: luminance tiles of kTile (8 at full size), chroma ones of
// kChroma (at 1/2 and 1/4 twice as large, chroma keeping more of its samples).
template <int kTile, int kChroma = 2 * kTile>
struct Write420Tiles {
  tavjpeg_context* ctx;
  const JpegKernels& kernels;
  void operator()() const {
    tavjpeg_plane* p = ctx->planes;
    tavjpeg_block* blocks = ctx->blocks;
    std::uint8_t* const y = p[0].cursor;
    const std::uint32_t stride = p[0].stride;
    const std::size_t below = std::size_t{kTile} * stride;
    write_tile<kTile>(kernels, ctx, blocks, 0, y, stride);
    write_tile<kTile>(kernels, ctx, blocks + 1, 0, y + kTile, stride);
    write_tile<kTile>(kernels, ctx, blocks + 2, 0, y + below, stride);
    write_tile<kTile>(kernels, ctx, blocks + 3, 0, y + below + kTile, stride);
    write_tile<kChroma>(kernels, ctx, blocks + 4, 1, p[1].cursor, p[1].stride);
    write_tile<kChroma>(kernels, ctx, blocks + 5, 2, p[2].cursor, p[2].stride);
    p[0].cursor += 2 * kTile;
    p[1].cursor += kChroma;
    p[2].cursor += kChroma;
  }
};

// The reduction of a frame of one component (blocks 1; 1, 1/2, 1/4 or 1/8) or of 4:2:0 (blocks 6;
// 1, 1/2 or 1/4, the chroma reduced half as much below full size), whose transforms are that
// size's own; 0 for any other frame.
int layout_reduction(const tavjpeg_context* ctx, int blocks) {
  const int comps = ctx->frame_components;
  if (comps != (blocks == 1 ? 1 : 3) || ctx->blocks_per_mcu != blocks) return 0;
  const int r = ctx->reduction[0];
  if (r != 1 && r != 2 && r != 4 && (r != 8 || blocks != 1)) return 0;
  for (int c = 0; c < comps; ++c) {
    const int factor = blocks == 6 && c == 0 ? 2 : 1;
    const int rc = c == 0 || r == 1 ? r : r / 2;
    const tavjpeg_idct_entry entry = rc == 8   ? tavjpeg_idct_1x1_write
                                     : rc == 4 ? tavjpeg_idct_2x2_write
                                     : rc == 2 ? tavjpeg_idct_4x4_write
                                               : tavjpeg_idct_full_write;
    if (ctx->idct[c] != entry || ctx->reduction[c] != rc || ctx->h[c] != factor || ctx->v[c] != factor) return 0;
  }
  return r;
}

// The blocks of an MCU of the fused 4:4:4 output, whose decoder is made for those sampling factors
// alone; 0 for the others (the sub-sampled fused outputs measured no faster in the fixed loop, their
// 4:2:0 slower, as 4:2:0 at 1/8).
template <class Output>
constexpr int kFixedBlocks = 0;
template <>
constexpr int kFixedBlocks<OutputRgb444> = 3;

}  // namespace

template <class Output>
int decode_row_sequential(tavjpeg_context* ctx) {
  ComponentTables tables[4];
  if (!resolve_tables(ctx, tables)) return tav::kBadStream;
  const int comps = ctx->frame_components;
  int result = tav::kOk;
  const JpegKernels kernels = tav::detail::jpeg_simd_kernels();
  if constexpr (std::is_same_v<Output, OutputGeneral>) {
    switch (layout_reduction(ctx, 1)) {
      case 1: return decode_row_fixed<1>(ctx, tables, WriteGrayTiles<8>{ctx, kernels});
      case 2: return decode_row_fixed<1>(ctx, tables, WriteGrayTiles<4>{ctx, kernels});
      case 4: return decode_row_fixed<1>(ctx, tables, WriteGrayTiles<2>{ctx, kernels});
      case 8: return decode_row_fixed<1>(ctx, tables, WriteGrayTiles<1>{ctx, kernels});
      default: break;
    }
    switch (layout_reduction(ctx, 6)) {
      case 1: return decode_row_fixed<6>(ctx, tables, Write420Tiles<8, 8>{ctx, kernels});
      case 2: return decode_row_fixed<6>(ctx, tables, Write420Tiles<4>{ctx, kernels});
      case 4: return decode_row_fixed<6>(ctx, tables, Write420Tiles<2>{ctx, kernels});
      default: break;
    }
  } else if constexpr (kFixedBlocks<Output> > 0) {
    if (ctx->blocks_per_mcu == kFixedBlocks<Output>)
      return decode_row_fixed<kFixedBlocks<Output>>(ctx, tables, [&] { Output::run(ctx, kernels); });
  }
  Bits b(ctx);
  for (int m = 0; m < ctx->mcus_per_row; ++m) {
    tavjpeg_block* block = ctx->blocks;
    for (int c = 0; c < comps; ++c) {
      for (int i = 0; i < ctx->component_blocks[c]; ++i, ++block) {
        const BlockEnd e = decode_block(ctx, b.word, b.n, block, c, tables[c]);
        b.word = e.word;
        b.n = e.n;
        const int s = e.status;
        if (s == kTavJpegScanMarker) {
          result = tav::kWarnRowInterrupted;
        } else if (s < 0) {
          b.store();
          clear_mcu_blocks(ctx);
          return s;
        }
      }
    }
    Output::run(ctx, kernels);
    if (const int r = count_mcu(ctx, b); r != tav::kOk) return r;
  }
  b.store();
  for (int c = 0; c < comps; ++c)
    if (ctx->resample[c]) ctx->resample[c](ctx, c);
  return result;
}

template int decode_row_sequential<OutputGeneral>(tavjpeg_context* ctx);
template int decode_row_sequential<OutputEighth420>(tavjpeg_context* ctx);
template int decode_row_sequential<OutputLuminance>(tavjpeg_context* ctx);
template int decode_row_sequential<OutputRgb444>(tavjpeg_context* ctx);
template int decode_row_sequential<OutputRgbSubsampled<2, 2>>(tavjpeg_context* ctx);
template int decode_row_sequential<OutputRgbSubsampled<2, 1>>(tavjpeg_context* ctx);

// ---- up-sampling in place ----

namespace {

// Expands the compact rows (stride padded / dh, rows / dv) to padded x rows, from the end backwards,
// so that no sample is overwritten before it is read.
void upsample(tavjpeg_plane& p, int dh, int dv) {
  const std::size_t width = p.padded_width;
  const std::size_t src_stride = width / static_cast<std::size_t>(dh);
  const int src_rows = p.rows / dv;
  std::uint8_t* base = p.base;
  for (int sy = src_rows - 1; sy >= 0; --sy) {
    const std::uint8_t* src = base + static_cast<std::size_t>(sy) * src_stride;
    std::uint8_t* last = base + (static_cast<std::size_t>(sy) * dv + dv - 1) * width;
    if (dh == 1) {
      if (last != src) std::memmove(last, src, width);
    } else if (dh == 2) {
      // A target past its compact row (every row but the first of 4:2:2) can be written front to
      // back; the first row of 4:2:2 expands in place, from the end.
      std::size_t x = 0;
      if (last < src + src_stride) {
        for (x = src_stride; x-- > 0;) {
          const std::uint8_t v = src[x];
          last[2 * x + 1] = v;
          last[2 * x] = v;
        }
        x = src_stride;
      }
      if (x == 0 && tav::detail::jpeg_simd_enabled()) {
        tav::detail::jpeg_simd_repeat2(src, last, src_stride);
        x = src_stride;
      }
      for (; x < src_stride; ++x) {
        const std::uint8_t v = src[x];
        last[2 * x] = v;
        last[2 * x + 1] = v;
      }
    } else {
      for (std::size_t x = width; x-- > 0;) last[x] = src[x / static_cast<std::size_t>(dh)];
    }
    for (int k = 0; k < dv - 1; ++k) std::memcpy(base + (static_cast<std::size_t>(sy) * dv + k) * width, last, width);
  }
}

}  // namespace

int upsample_entry(tavjpeg_context* ctx, int c) {
  upsample(ctx->planes[c], ctx->divisors[c], ctx->divisors[3 + c]);
  return tav::kOk;
}

// ---- line emitters ----

int emit_plane0(tavjpeg_context* ctx, std::uint8_t* line) {
  tavjpeg_plane& p = ctx->planes[0];
  std::memcpy(line, p.cursor, ctx->width);
  p.cursor += p.padded_width;
  return tav::kOk;
}

// Plane 0 already holds interleaved samples.
int emit_rgb_plane(tavjpeg_context* ctx, std::uint8_t* line) {
  tavjpeg_plane& p = ctx->planes[0];
  std::memcpy(line, p.cursor, static_cast<std::size_t>(ctx->width) * 3);
  p.cursor += p.stride;
  return tav::kOk;
}

int emit_interleaved(tavjpeg_context* ctx, std::uint8_t* line) {
  tavjpeg_plane* p = ctx->planes;
  const std::uint8_t* a = p[0].cursor;
  const std::uint8_t* b = p[1].cursor;
  const std::uint8_t* c = p[2].cursor;
  if (tav::detail::jpeg_simd_enabled())
    tav::detail::jpeg_simd_interleave3(a, b, c, line, ctx->width);
  else
    tav::interleave3(a, b, c, line, ctx->width);
  for (int i = 0; i < 3; ++i) p[i].cursor += p[i].padded_width;
  return tav::kOk;
}

// Planes 1 and 2 hold chroma of half the width as decoded, not up-sampled, each of their rows
// serving divisors[4] lines (1 or 2): the samples are doubled as they are interleaved. Of a pair
// of lines the second moves the chroma on; it is the one that leaves an odd count of the MCU
// row's lines, which is even.
int emit_interleaved_half(tavjpeg_context* ctx, std::uint8_t* line) {
  tavjpeg_plane* p = ctx->planes;
  const std::uint8_t *y = p[0].cursor, *cb = p[1].cursor, *cr = p[2].cursor;
  // The switch is taken when the decoder is made; should it be turned off while one runs, the
  // lines stay right.
  if (tav::detail::jpeg_simd_enabled()) {
    tav::detail::jpeg_simd_interleave3_half(y, cb, cr, line, ctx->width);
  } else {
    for (std::size_t x = 0; x < ctx->width; ++x) {
      line[3 * x] = y[x];
      line[3 * x + 1] = cb[x / 2];
      line[3 * x + 2] = cr[x / 2];
    }
  }
  p[0].cursor += p[0].padded_width;
  if (ctx->divisors[4] == 1 || (ctx->rows_in_mcu_row & 1) != 0)
    for (int i = 1; i < 3; ++i) p[i].cursor += p[i].stride;
  return tav::kOk;
}

// Planes 0, 1, 2 hold Y, Cb and Cr of one size: RGB pixels.
int emit_converted(tavjpeg_context* ctx, std::uint8_t* line) {
  tavjpeg_plane* p = ctx->planes;
  if (tav::detail::jpeg_simd_enabled()) {
    tav::detail::jpeg_simd_ycbcr_to_rgb(p[0].cursor, p[1].cursor, p[2].cursor, line, ctx->width);
  } else {
    for (std::size_t x = 0; x < ctx->width; ++x)
      tav::detail::jpeg_ycbcr_to_rgb(p[0].cursor[x], p[1].cursor[x], p[2].cursor[x], line + 3 * x);
  }
  for (int i = 0; i < 3; ++i) p[i].cursor += p[i].padded_width;
  return tav::kOk;
}

}  // namespace tav::detail::jpegdec
