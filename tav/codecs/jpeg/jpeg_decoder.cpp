#include "tav/codecs/jpeg/detail/jpeg_decoder.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "tav/codecs/jpeg/detail/jpeg_alloc.h"
#include "tav/codecs/jpeg/detail/jpeg_decode_stages.h"
#include "tav/codecs/jpeg/detail/jpeg_headers.h"
#include "tav/codecs/jpeg/detail/jpeg_idct.h"
#include "tav/codecs/jpeg/detail/jpeg_simd.h"
#include "tav/codecs/jpeg/detail/jpeg_stream.h"
#include "tav/core/detail/mutex.h"
#include "tav/core/status_codes.h"

using tav::detail::jpeg_alloc;
using tav::detail::jpeg_free;
using namespace tav::detail::jpegdec;

namespace {

struct DecoderNode : TessalyNode {
  tavjpeg_context* ctx = nullptr;
  std::int32_t unused[2] = {};
  std::int32_t rgb_output = 0;
  tav::detail::JpegLorvenaStream* adapter = nullptr;
  std::int32_t mcu_height = 0;
  std::int32_t row_index = 0;
  std::int32_t lines_out = 0;
  std::int32_t failure = 0;            // the status of a failed row, handed out from then on
  std::int32_t row_status = tav::kOk;  // the current row's: 3 when its data ended early, for each of its lines
  std::int32_t channels_out = 0;
};

std::int32_t node_info(TessalyNode* node, TessalyImageInfo* out);
std::int32_t node_line(TessalyNode* node, std::uint8_t* line);
std::int32_t node_free(TessalyNode* node);

DecoderNode* as_decoder(TessalyNode* n) { return static_cast<DecoderNode*>(n); }

bool one_channel_code(std::uint32_t code) {
  switch (code) {
    case 66:
    case 67:
    case 68:
    case 70:
    case 71:
    case 72:
    case 73:
    case 160:
    case 161: return true;
    default: return false;
  }
}

bool accepted_code(std::uint32_t code) {
  return code == 8 || code == 39 || code == 40 || code == 71 || code == 72 || code == 73;
}

// ---- node entries ----

std::int32_t node_info(TessalyNode* node, TessalyImageInfo* out) {
  if (!node || !out) return tav::kBadArgument;
  const tavjpeg_context* ctx = as_decoder(node)->ctx;
  out->width = ctx->width;
  out->height = ctx->last_line - ctx->first_line + 1;
  out->depth_code = static_cast<std::int32_t>(ctx->depth_code);
  out->layout = static_cast<std::int32_t>(ctx->layout);
  out->palette = nullptr;
  return tav::kOk;
}

std::int32_t node_line(TessalyNode* node, std::uint8_t* line) {
  if (!node || !line) return tav::kBadArgument;
  DecoderNode* d = as_decoder(node);
  tavjpeg_context* ctx = d->ctx;
  if (d->failure < 0) return d->failure;
  // The planes hold one MCU row: past the last line there is nothing to hand out.
  if (d->lines_out > ctx->last_line - ctx->first_line) return tav::kBadArgument;
  if (ctx->rows_in_mcu_row <= 0) {
    for (int c = 0; c < ctx->frame_components; ++c) ctx->planes[c].cursor = ctx->planes[c].base;
    const int r = ctx->decode_row(ctx);
    if (r < 0) {
      d->failure = r;
      return r;
    }
    // A row whose data ended early is still handed out, each of its lines with the warning.
    d->row_status = r;
    for (int c = 0; c < ctx->frame_components; ++c) ctx->planes[c].cursor = ctx->planes[c].base;
    ctx->rows_in_mcu_row = static_cast<std::int16_t>(d->mcu_height / static_cast<int>(ctx->scale));
  }
  ctx->emit_line(ctx, line);
  --ctx->rows_in_mcu_row;
  ++d->lines_out;
  return d->row_status;
}

void release(DecoderNode* d) {
  tavjpeg_context* ctx = d->ctx;
  if (ctx) {
    if (ctx->planes)
      for (int c = 0; c < ctx->frame_components; ++c) jpeg_free(ctx->planes[c].base);
    tavjpeg_context_free(ctx);
  }
  d->ctx = nullptr;
  delete d->adapter;
  d->adapter = nullptr;
}

std::int32_t node_free(TessalyNode* node) {
  if (!node) return tav::kBadArgument;
  DecoderNode* d = as_decoder(node);
  release(d);
  delete d;
  return tav::kOk;
}

// ---- creation ----

int setup(DecoderNode* d, std::int32_t first_line, tavjpeg_context* tables, std::int32_t wanted_code,
          std::int32_t accepted_kinds, std::int32_t luminance_only, std::int32_t lookahead_bits,
          std::int32_t data_length, std::int32_t rgb_output, std::int32_t scale, std::int64_t start) {
  tavjpeg_context* ctx = d->ctx;
  // Tables adopted with their look-ups made at this width are only read: readers on other threads
  // may hold them too. A stream table replacing one gives the decoder its own copies to build.
  const bool built = tables && tables->lookahead_bits == lookahead_bits;
  if (tables) {
    ctx->quant_count = tables->quant_count;
    ctx->quant = tables->quant;
    ctx->quant_shared = 1;
    if (tables->dc_count > 0 || tables->ac_count > 0) {
      ctx->dc_count = tables->dc_count;
      ctx->dc_tables = tables->dc_tables;
      ctx->ac_count = tables->ac_count;
      ctx->ac_tables = tables->ac_tables;
      ctx->huffman_shared = 1;
    }
  }
  if (data_length <= 0) return tav::kBadArgument;
  if (lookahead_bits < 1 || lookahead_bits > 16) return tav::kBadArgument;

  ctx->strict = 1;
  ctx->stream = d->adapter;
  const int header_status = tavjpeg_read_headers(ctx);
  if (header_status < 0) return header_status;
  int s = tav::kOk;
  const int comps = ctx->frame_components;
  // No colour code describes two or four components.
  if (comps != 1 && comps != 3) return tav::kUnsupportedVariant;

  std::uint32_t bits = ctx->depth_code >> 16;
  std::uint32_t code = ctx->depth_code & 0xFFFF;
  std::uint32_t wanted = static_cast<std::uint32_t>(wanted_code) & 0xFFFF;
  // What the stream only implies yields to the caller's word (a TIFF's Photometric).
  if (ctx->color_implied && wanted != 0xFFFF) code = 0xFFFF;
  if (wanted == 0xFFFF) wanted = bits == 24 ? 40 : 72;
  if (code == 0xFFFF) code = bits < 24 && !one_channel_code(wanted) ? 72 : wanted;
  if (!accepted_code(code)) return tav::kUnsupportedVariant;
  // One-channel output is plane 0 alone, whatever the frame holds.
  const bool one_channel = one_channel_code(code);
  if (one_channel) bits = 8;
  ctx->depth_code = bits << 16 | code;
  ctx->layout = one_channel ? 0 : kTessalyDefaultLayout;
  d->channels_out = one_channel ? 1 : 3;

  if (ctx->app_kind == 0) ctx->app_kind = kTavJpegKindJfif;
  if ((accepted_kinds & ctx->app_kind) == 0) return tav::kNotThisFormat;
  if (first_line < 0 || first_line >= ctx->height) return tav::kBadArgument;

  ctx->scale = static_cast<std::uint32_t>(scale);
  const bool progressive = ctx->frame_type == 0xC2;
  if (progressive && (rgb_output == 1 || scale != 1)) return tav::kBadArgument;
  if (ctx->frame_type != 0xC0 && !progressive) return tav::kUnsupportedVariant;
  // Luminance alone of a colour stream: plane 0, described as L* for Lab and as gray otherwise.
  const bool luminance = luminance_only != 0 && comps == 3 && (code == 39 || code == 40);
  ctx->luminance_only = luminance ? 1 : 0;
  if (luminance) {
    ctx->depth_code = 8u << 16 | (code == 39 ? 71u : 72u);
    ctx->layout = 0;
    d->channels_out = 1;
  }
  const int pattern = tavjpeg_sampling_pattern(ctx);
  const bool fused = !progressive && !luminance && rgb_output == 1 && code == 40 && scale == 1 && comps == 3 &&
                     (pattern == kTavJpeg444 || pattern == kTavJpeg420 || pattern == kTavJpeg422) &&
                     ctx->h[0] == (pattern == kTavJpeg444 ? 1 : 2) && ctx->v[0] == (pattern == kTavJpeg420 ? 2 : 1);

  const bool fused_interleaved = fused && pattern != kTavJpeg444;
  // At a reduced size the planes come out at one size, and the line emitter converts.
  const bool converted = !progressive && !luminance && rgb_output == 1 && code == 40 && scale > 1 && comps == 3;

  const std::int64_t used = d->adapter->tell() - start;
  ctx->data_left = static_cast<std::int32_t>(std::max<std::int64_t>(0, data_length - used));

  ctx->zigzag = tavjpeg_zigzag();
  ctx->restart = reset_handler;
  ctx->lookahead_bits = lookahead_bits;
  ctx->input_buffer = jpeg_alloc<std::uint8_t>(kInputBufferSize);
  if (!ctx->input_buffer) return tav::kNoMemory;
  ctx->input_fill = ctx->input_position = 0;
  ctx->tables_changed = !(built && ctx->huffman_shared);
  s = ctx->restart(ctx);
  if (s != tav::kOk) return s;

  s = tavjpeg_choose_idct(ctx);
  if (s != tav::kOk) return s;
  s = tavjpeg_prepare_dequant_tables(ctx);
  if (s != tav::kOk) return s;

  // MCU geometry: a lone component is coded block by block whatever its sampling factors.
  int hmax = 1, vmax = 1;
  for (int c = 0; c < comps; ++c) {
    if (comps == 1) ctx->h[c] = ctx->v[c] = 1;
    hmax = std::max(hmax, ctx->h[c]);
    vmax = std::max(vmax, ctx->v[c]);
  }
  ctx->blocks_per_mcu = 0;
  for (int c = 0; c < comps; ++c) {
    ctx->divisors[c] = static_cast<std::uint8_t>(hmax / ctx->h[c]);
    ctx->divisors[3 + c] = static_cast<std::uint8_t>(vmax / ctx->v[c]);
    ctx->block_width[c] = 8 * ctx->h[c];
    ctx->block_height[c] = 8 * ctx->v[c];
    ctx->component_blocks[c] = ctx->h[c] * ctx->v[c];
    ctx->blocks_per_mcu += ctx->component_blocks[c];
  }
  // The MCU spans 8 x the largest factor samples of the full grid: planes are padded to whole MCUs.
  const std::uint32_t unit = 8u * static_cast<std::uint32_t>(hmax);
  const std::uint32_t padded = (static_cast<std::uint32_t>(ctx->width) + unit - 1) / unit * unit;
  const int rows = 8 * vmax;
  const std::uint32_t sc = ctx->scale;
  // Each MCU row of a full-size sequential decode writes every byte of its planes before a line
  // or the up-sampling reads any (a row cut short fails and hands out none of its lines): those
  // planes need no zeroing, which a TIFF page of 16-row strips would otherwise pay per strip.
  const bool covered = !fused && !progressive && !luminance && sc == 1;
  ctx->planes = jpeg_alloc<tavjpeg_plane>(comps);
  if (!ctx->planes) return tav::kNoMemory;
  for (int c = 0; c < comps; ++c) {
    tavjpeg_plane& p = ctx->planes[c];
    p.padded_width = padded;
    // Blocks are written compactly and resampled in place; the fused decoders write full planes,
    // those of subsampled chroma interleaved RGB into plane 0.
    const std::uint32_t samples = fused_interleaved && c == 0 ? 3 : 1;
    if (fused)
      p.stride = padded * samples;
    else if (sc == 1)
      p.stride = padded / ctx->divisors[c];
    else
      p.stride = padded / ctx->reduced_pattern[c];
    p.rows = static_cast<std::uint16_t>(rows);
    std::int64_t bytes = static_cast<std::int64_t>(samples == 3 ? p.stride : padded) * rows;
    if (sc > 1) {
      // A reduced plane holds its compact tiles, then its lines of the padded width: no more is
      // allocated (and zeroed) than the larger of the two.
      const std::int64_t compact = std::int64_t{p.stride} * ctx->v[c] * (8 / ctx->reduction[c]);
      bytes = std::max(compact, std::int64_t{padded} * (rows / static_cast<int>(sc)));
    }
    // The chroma planes of the interleaved fused output stay unused.
    if (fused_interleaved && c > 0) bytes = 64;
    p.base = p.cursor =
        covered ? tav::detail::jpeg_alloc_unzeroed<std::uint8_t>(bytes) : jpeg_alloc<std::uint8_t>(bytes);
    if (!p.base) return tav::kNoMemory;
    ctx->resampled_width[c] = padded / sc;
    ctx->resampled_rows[c] = static_cast<std::uint16_t>(rows / static_cast<int>(sc));
    if (fused)
      ctx->resample[c] = nullptr;
    else if (sc == 1)
      ctx->resample[c] = ctx->divisors[c] == 1 && ctx->divisors[3 + c] == 1 ? nullptr : upsample_entry;
  }
  // Chroma halved across (4:2:0, 4:2:2) stays as decoded and is doubled as the lines are
  // interleaved, with no up-sampled copy in between; the scalar path keeps the up-sampling.
  const bool half_chroma = !fused && !converted && sc == 1 && comps == 3 && d->channels_out == 3 &&
                           tav::detail::jpeg_simd_enabled() && ctx->divisors[0] == 1 && ctx->divisors[3] == 1 &&
                           ctx->divisors[1] == 2 && ctx->divisors[2] == 2 && ctx->divisors[4] == ctx->divisors[5] &&
                           ctx->divisors[4] <= 2;
  if (half_chroma) ctx->resample[1] = ctx->resample[2] = nullptr;
  ctx->emit_line = d->channels_out == 1 ? emit_plane0
                   : fused_interleaved  ? emit_rgb_plane
                   : converted          ? emit_converted
                   : half_chroma        ? emit_interleaved_half
                                        : emit_interleaved;
  d->mcu_height = rows;
  ctx->mcus_per_row = static_cast<std::int32_t>(padded / unit);
  ctx->mcu_rows = (ctx->height + rows - 1) / rows;
  if (progressive) {
    // The whole image's coefficients, under a budget.
    const std::uint64_t blocks = static_cast<std::uint64_t>(ctx->blocks_per_mcu) *
                                 static_cast<std::uint64_t>(ctx->mcus_per_row) *
                                 static_cast<std::uint64_t>(ctx->mcu_rows);
    constexpr std::uint64_t kBlockBytes = 65 * sizeof(std::int16_t) + sizeof(std::uint64_t);
    // Past the budget the frame is too tall for its width, whatever memory there is.
    if (blocks > kTavJpegProgressiveBudget / kBlockBytes) return tav::kBadHeight;
    // Every block is in a DC first scan, a code of a bit at least: data too short for those codes
    // is a cut stream, which fails at its first line as one does, without the store.
    if (coded_blocks(ctx) <= 8 * std::int64_t{ctx->data_left}) {
      const auto n = static_cast<std::int64_t>(blocks);
      ctx->stored = tav::detail::jpeg_alloc_large<std::int16_t>(n * 64);
      ctx->stored_dc = tav::detail::jpeg_alloc_large<std::int16_t>(n);
      ctx->nonzero = tav::detail::jpeg_alloc_large<std::uint64_t>(n);
      if (!ctx->stored || !ctx->stored_dc || !ctx->nonzero) return tav::kNoMemory;
    }
  } else {
    ctx->blocks = jpeg_alloc<tavjpeg_block>(ctx->blocks_per_mcu + 1);
    if (!ctx->blocks) return tav::kNoMemory;
  }
  if (!tavjpeg_range_limit()) {
    TavMutexLock lock(&TavMutex::jpeg_context());
    if (tavjpeg_global_init() != tav::kOk) return tav::kNoMemory;
  }
  ctx->range_limit = tavjpeg_range_limit();
  if (sc > 1) {
    ctx->width = static_cast<std::uint16_t>(std::max<std::uint32_t>(1, (2u * ctx->width + sc) / (2u * sc)));
    ctx->height = static_cast<std::uint16_t>(std::max<std::uint32_t>(1, (2u * ctx->height + sc) / (2u * sc)));
  }

  ctx->first_line = 0;
  ctx->last_line = static_cast<std::uint16_t>(ctx->height - 1);
  ctx->rows_in_mcu_row = 0;
  ctx->mcu_counter = 0;
  d->rgb_output = fused || converted ? 1 : 0;
  if (fused || converted) ctx->depth_code = 24u << 16 | 8u;
  if (progressive) {
    ctx->decode_row = luminance ? decode_row_progressive<true> : decode_row_progressive<false>;
  } else if (luminance) {
    ctx->decode_row = decode_row_sequential<OutputLuminance>;
  } else if (fused) {
    ctx->decode_row = pattern == kTavJpeg444   ? decode_row_sequential<OutputRgb444>
                      : pattern == kTavJpeg420 ? decode_row_sequential<OutputRgbSubsampled<2, 2>>
                                               : decode_row_sequential<OutputRgbSubsampled<2, 1>>;
  } else if (comps == 3 && ctx->h[0] == 2 && ctx->v[0] == 2 && ctx->idct[0] == tavjpeg_idct_1x1_write &&
             ctx->h[1] == 1 && ctx->v[1] == 1 && ctx->idct[1] == tavjpeg_idct_2x2_write && ctx->h[2] == 1 &&
             ctx->v[2] == 1 && ctx->idct[2] == tavjpeg_idct_2x2_write) {
    ctx->decode_row = decode_row_sequential<OutputEighth420>;
  } else {
    ctx->decode_row = decode_row_sequential<OutputGeneral>;
  }
  return header_status;
}

}  // namespace

TessalyNode* tavjpeg_decoder_new(LorvenaStream* stream, std::int32_t unused1, std::int32_t first_line,
                                 std::int32_t unused2, tavjpeg_context* tables, std::int32_t wanted_code,
                                 std::int32_t accepted_kinds, std::int32_t, std::int32_t luminance_only,
                                 std::int32_t lookahead_bits, std::int32_t data_length, std::int32_t rgb_output,
                                 std::int32_t scale) {
  if (!stream) return tav_tessaly_error_node(tav::kBadArgument);
  auto* d = new (std::nothrow) DecoderNode{};
  if (!d) return tav_tessaly_error_node(tav::kNoMemory);
  d->info = node_info;
  d->line = node_line;
  d->free = node_free;
  d->unused[0] = unused1;
  d->unused[1] = unused2;
  d->adapter = new (std::nothrow) tav::detail::JpegLorvenaStream(stream);
  d->ctx = tavjpeg_tables_new();
  if (!d->adapter || !d->ctx) {
    release(d);
    delete d;
    return tav_tessaly_error_node(tav::kNoMemory);
  }
  const std::int64_t start = d->adapter->tell();
  const int s = setup(d, first_line, tables, wanted_code, accepted_kinds, luminance_only, lookahead_bits, data_length,
                      rgb_output, scale, start);
  if (s < 0) {
    d->adapter->seek(start, 0);
    release(d);
    delete d;
    return tav_tessaly_error_node(s);
  }
  d->status = s;
  return d;
}

std::int32_t tavjpeg_decoder_rgb_output(const TessalyNode* node) {
  return node && node->info == node_info ? static_cast<const DecoderNode*>(node)->rgb_output : 0;
}

const tavjpeg_context* tavjpeg_decoder_context(const TessalyNode* node) {
  return node && node->info == node_info ? static_cast<const DecoderNode*>(node)->ctx : nullptr;
}
