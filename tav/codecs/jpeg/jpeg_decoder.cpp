#include "tav/codecs/jpeg/jpeg_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tav/codecs/jpeg/detail/jpeg_alloc.h"
#include "tav/codecs/jpeg/detail/jpeg_stream.h"
#include "tav/codecs/jpeg/jpeg_headers.h"
#include "tav/codecs/jpeg/jpeg_idct.h"
#include "tav/core/mutex.h"

using tav::detail::jpeg_alloc;
using tav::detail::jpeg_free;

namespace {

constexpr int kInputBufferSize = 8192;

struct DecoderNode : TessalyNode {
  tavjpeg_context* ctx = nullptr;
  std::int32_t unused[2] = {};
  std::int32_t rgb_output = 0;
  tav::detail::JpegLorvenaStream* adapter = nullptr;
  std::int32_t mcu_height = 0;
  std::int32_t row_index = 0;
  std::int32_t lines_out = 0;
  std::int32_t failure = 0;  // the status of a failed row, handed out from then on
  std::int32_t channels_out = 0;
};

std::int32_t node_info(TessalyNode* node, TessalyImageInfo* out);
std::int32_t node_line(TessalyNode* node, std::uint8_t* line);
std::int32_t node_free(TessalyNode* node);

DecoderNode* as_decoder(TessalyNode* n) { return static_cast<DecoderNode*>(n); }

bool one_channel_code(std::uint32_t code) {
  switch (code) {
    case 66: case 67: case 68: case 70: case 71: case 72: case 73: case 160: case 161:
      return true;
    default:
      return false;
  }
}

bool accepted_code(std::uint32_t code) {
  return code == 8 || code == 39 || code == 40 || code == 71 || code == 72 || code == 73;
}

// ---- entropy input ----

bool reload(tavjpeg_context* ctx) {
  if (ctx->data_left <= 0) return false;
  const int got = ctx->stream->read(ctx->input_buffer, std::min(kInputBufferSize, ctx->data_left));
  if (got <= 0) return false;
  ctx->data_left -= got;
  ctx->input_fill = got;
  ctx->input_position = 0;
  return true;
}

// Takes bytes into the bit word while they come, stops at a marker (kept pending), and tops the
// word up with zero bits when fewer than 16 remain. Once 16 zero bits have gone in since the last
// reset, the entropy status says why the data ended.
void fill(tavjpeg_context* ctx) {
  std::uint64_t word = ctx->bit_word;
  int n = ctx->bits_in_buffer;
  const std::uint8_t* buf = ctx->input_buffer;
  int pos = ctx->input_position, end = ctx->input_fill;
  while (n <= 56 && ctx->marker_stop > 0) {
    if (pos >= end) {
      ctx->input_position = pos;
      if (!reload(ctx)) break;
      pos = 0;
      end = ctx->input_fill;
    }
    const std::uint32_t b = buf[pos++];
    if (b == 0xFF) {
      int next = -1;
      for (;;) {
        if (pos >= end) {
          ctx->input_position = pos;
          if (!reload(ctx)) break;
          pos = 0;
          end = ctx->input_fill;
        }
        next = buf[pos];
        if (next != 0xFF) break;
        ++pos;  // fill bytes in front of a marker
      }
      if (next == 0) {
        ++pos;
      } else if (next > 0) {
        ++pos;
        ctx->pending_marker = static_cast<std::uint32_t>(next);
        ctx->marker_stop = kTavJpegScanMarker;
      }
    }
    word |= static_cast<std::uint64_t>(b) << (56 - n);
    n += 8;
  }
  ctx->input_position = pos;
  if (n < 16) {
    ctx->zero_bits += 16 - n;
    n = 16;
    if (ctx->zero_bits > 15) ctx->entropy_status = ctx->marker_stop < 0 ? kTavJpegScanMarker : kTavJpegMalformed;
  }
  ctx->bit_word = word;
  ctx->bits_in_buffer = n;
}

// The bit word in registers while a block decodes.
struct Bits {
  tavjpeg_context* ctx;
  std::uint64_t word;
  int n;

  explicit Bits(tavjpeg_context* c) : ctx(c), word(c->bit_word), n(c->bits_in_buffer) {}
  void store() {
    ctx->bit_word = word;
    ctx->bits_in_buffer = n;
  }
  void need() {
    if (n >= 16) return;
    store();
    fill(ctx);
    word = ctx->bit_word;
    n = ctx->bits_in_buffer;
  }
  std::uint32_t peek(int k) const { return static_cast<std::uint32_t>(word >> (64 - k)); }
  void skip(int k) {
    word <<= k;
    n -= k;
  }
  // k from 1 to 16
  std::uint32_t take(int k) {
    need();
    const std::uint32_t v = peek(k);
    skip(k);
    return v;
  }
};

inline std::int32_t extend(std::uint32_t v, int s) {
  const auto x = static_cast<std::int32_t>(v);
  return x < (std::int32_t{1} << (s - 1)) ? x - (std::int32_t{1} << s) + 1 : x;
}

// A symbol, or -3 for a bad code.
inline int decode_symbol(Bits& b, const tavjpeg_huffman_table* t, int lookahead) {
  b.need();
  const std::uint32_t look = b.peek(lookahead);
  const tavjpeg_lookahead_entry e = t->lookahead[look];
  if (e.length == 0) return kTavJpegMalformed;
  if (e.length <= lookahead) {
    b.skip(e.length);
    return e.symbol;
  }
  // Longer codes, bit by bit; the word holds at least 16 bits here.
  std::int32_t code = static_cast<std::int32_t>(look);
  b.skip(lookahead);
  for (int l = lookahead + 1; l <= 16; ++l) {
    code = code << 1 | static_cast<std::int32_t>(b.peek(1));
    b.skip(1);
    if (code <= t->largest_code[l - 1]) {
      const std::int32_t index = t->first_value[l - 1] + code - t->smallest_code[l - 1];
      int total = 0;
      for (int i = 0; i < 16; ++i) total += t->counts[i];
      if (index < 0 || index >= total) return kTavJpegMalformed;
      return t->values[index];
    }
  }
  return kTavJpegMalformed;
}

inline std::int32_t clamp_coefficient(std::int64_t v) {
  return v > kTavJpegCoefficientLimit ? kTavJpegCoefficientLimit
                                      : v < -kTavJpegCoefficientLimit ? -kTavJpegCoefficientLimit
                                                                      : static_cast<std::int32_t>(v);
}

// Large enough for every predictor a valid stream makes, small enough that no sum overflows.
constexpr std::int32_t kPredictorLimit = 1 << 16;

struct ComponentTables {
  const tavjpeg_huffman_table* dc;
  const tavjpeg_huffman_table* ac;
  const std::uint32_t* dequant;
};

// One baseline block into a cleared block: 1, -9999 (a marker ended the data; the block is then
// cleared or partly decoded), -3.
int decode_baseline_block(tavjpeg_context* ctx, Bits& b, tavjpeg_block* block, int c, const ComponentTables& t) {
  if (ctx->entropy_status != kTavJpegOk) {
    block->extent = 0;
    return ctx->entropy_status;
  }
  std::int32_t* coef = block->coefficients;
  const int la = ctx->lookahead_bits;
  int s = decode_symbol(b, t.dc, la);
  if (s < 0) return s;
  std::int32_t diff = 0;
  if (s > 0) diff = extend(b.take(s), s);
  std::int32_t& pred = ctx->dc_predictor[c];
  pred = std::clamp(pred + diff, -kPredictorLimit, kPredictorLimit);
  coef[0] = clamp_coefficient(static_cast<std::int64_t>(pred) * t.dequant[0]);
  const std::int32_t* zz = ctx->zigzag;
  int k = 1, last = 0;
  bool eob = false;
  while (k < 64) {
    const int rs = decode_symbol(b, t.ac, la);
    if (rs < 0) return rs;
    const int run = rs >> 4, size = rs & 15;
    if (size == 0) {
      if (run == 15) {
        k += 16;
        continue;
      }
      eob = true;
      break;
    }
    k += run;
    if (k > 63) return kTavJpegMalformed;
    const std::int32_t v = extend(b.take(size), size);
    const int z = zz[k];
    coef[z] = clamp_coefficient(static_cast<std::int64_t>(v) * t.dequant[z]);
    last = k++;
  }
  block->extent = eob ? last + 1 : 64;
  return ctx->entropy_status;
}

// Clears what a block decode stored, so that the next decode starts from zeros.
inline void clear_block(tavjpeg_context* ctx, tavjpeg_block* block) {
  const int e = block->extent;
  if (e >= 64 || e < 0) {
    std::memset(block->coefficients, 0, sizeof block->coefficients);
  } else {
    for (int k = 0; k < e; ++k) block->coefficients[ctx->zigzag[k]] = 0;
  }
  block->extent = 0;
}

// The restart handler: a fresh bit word and predictors.
void reset_entropy(tavjpeg_context* ctx) {
  ctx->bit_word = 0;
  ctx->bits_in_buffer = 0;
  ctx->bit_buffer = 0;
  ctx->zero_bits = 0;
  ctx->eob_run = 0;
  ctx->marker_stop = 1;
  ctx->entropy_status = kTavJpegOk;
  for (auto& p : ctx->dc_predictor) p = 0;
  if (ctx->scan_ended) {
    // Past the end of the image data nothing more is read.
    ctx->marker_stop = kTavJpegScanMarker;
    ctx->entropy_status = kTavJpegScanMarker;
  }
}

int reset_handler(tavjpeg_context* ctx) {
  reset_entropy(ctx);
  if (ctx->tables_changed) {
    const int r = tavjpeg_build_lookahead(ctx, ctx->lookahead_bits);
    if (r != kTavJpegOk) return r;
    ctx->tables_changed = 0;
  }
  return kTavJpegOk;
}

// At the end of a restart interval: the next marker must be a restart marker (any number) or EOI.
int restart(tavjpeg_context* ctx) {
  int r = reset_handler(ctx);
  if (r != kTavJpegOk) return r;
  if (ctx->scan_ended) return kTavJpegOk;
  for (;;) {
    const int m = tavjpeg_next_marker(ctx);
    if (m < 0) return m;
    if (m >= 0xD0 && m <= 0xD7) return kTavJpegOk;
    if (m == 0xD9) {
      ctx->scan_ended = 1;
      reset_entropy(ctx);
      return kTavJpegOk;
    }
    if (m != 0xDC) return kTavJpegMalformed;
    r = tavjpeg_read_dnl(ctx);
    if (r != kTavJpegOk) return r;
  }
}

bool resolve_tables(tavjpeg_context* ctx, ComponentTables* t) {
  for (int c = 0; c < ctx->frame_components; ++c) {
    const int di = ctx->dc_index[c], ai = ctx->ac_index[c];
    if (di < 0 || di >= ctx->dc_count || ai < 0 || ai >= ctx->ac_count) return false;
    t[c].dc = &ctx->dc_tables[di];
    t[c].ac = &ctx->ac_tables[ai];
    if (!t[c].dc->lookahead || !t[c].ac->lookahead || !t[c].dc->counts || !t[c].ac->counts) return false;
    t[c].dequant = ctx->dequant[c].values;
  }
  return true;
}

// ---- up-sampling in place ----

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
      for (std::size_t x = src_stride; x-- > 0;) {
        const std::uint8_t v = src[x];
        last[2 * x + 1] = v;
        last[2 * x] = v;
      }
    } else {
      for (std::size_t x = width; x-- > 0;) last[x] = src[x / static_cast<std::size_t>(dh)];
    }
    for (int k = 0; k < dv - 1; ++k)
      std::memcpy(base + (static_cast<std::size_t>(sy) * dv + k) * width, last, width);
  }
}

int upsample_entry(tavjpeg_context* ctx, int c) {
  upsample(ctx->planes[c], ctx->divisors[c], ctx->divisors[3 + c]);
  return kTavJpegOk;
}

// ---- row decoders ----

int decode_row_general(tavjpeg_context* ctx) {
  ComponentTables tables[4];
  if (!resolve_tables(ctx, tables)) return kTavJpegMalformed;
  const int comps = ctx->frame_components;
  int result = kTavJpegOk;
  Bits b(ctx);
  for (int m = 0; m < ctx->mcus_per_row; ++m) {
    tavjpeg_block* block = ctx->blocks;
    for (int c = 0; c < comps; ++c) {
      tavjpeg_plane& p = ctx->planes[c];
      const std::size_t stride = p.stride;
      for (int by = 0; by < ctx->v[c]; ++by) {
        for (int bx = 0; bx < ctx->h[c]; ++bx, ++block) {
          const int s = decode_baseline_block(ctx, b, block, c, tables[c]);
          if (s == kTavJpegScanMarker) {
            result = kTavJpegRowInterrupted;
          } else if (s < 0) {
            b.store();
            std::memset(block->coefficients, 0, sizeof block->coefficients);
            block->extent = 0;
            return s;
          }
          ctx->idct[c](ctx, block, c, p.cursor + static_cast<std::size_t>(by) * 8 * stride + static_cast<std::size_t>(bx) * 8,
                       p.stride);
          clear_block(ctx, block);
        }
      }
      p.cursor += 8 * ctx->h[c] / ctx->reduction[c];
    }
    if (ctx->restart_interval && ++ctx->mcu_counter >= static_cast<std::int32_t>(ctx->restart_interval)) {
      ctx->mcu_counter = 0;
      b.store();
      const int r = restart(ctx);
      if (r != kTavJpegOk) return r;
      b = Bits(ctx);
    }
  }
  b.store();
  for (int c = 0; c < comps; ++c)
    if (ctx->resample[c]) ctx->resample[c](ctx, c);
  return result;
}

// ---- line emitters ----

int emit_plane0(tavjpeg_context* ctx, std::uint8_t* line) {
  tavjpeg_plane& p = ctx->planes[0];
  std::memcpy(line, p.cursor, ctx->width);
  p.cursor += p.padded_width;
  return kTavJpegOk;
}

int emit_interleaved(tavjpeg_context* ctx, std::uint8_t* line) {
  tavjpeg_plane* p = ctx->planes;
  const std::uint8_t* a = p[0].cursor;
  const std::uint8_t* b = p[1].cursor;
  const std::uint8_t* c = p[2].cursor;
  const int w = ctx->width;
  for (int x = 0; x < w; ++x) {
    line[0] = a[x];
    line[1] = b[x];
    line[2] = c[x];
    line += 3;
  }
  for (int i = 0; i < 3; ++i) p[i].cursor += p[i].padded_width;
  return kTavJpegOk;
}

// ---- node entries ----

std::int32_t node_info(TessalyNode* node, TessalyImageInfo* out) {
  if (!node || !out) return kTavJpegBadArgument;
  const tavjpeg_context* ctx = as_decoder(node)->ctx;
  out->width = ctx->width;
  out->height = ctx->last_line - ctx->first_line + 1;
  out->depth_code = static_cast<std::int32_t>(ctx->depth_code);
  out->layout = static_cast<std::int32_t>(ctx->layout);
  out->palette = nullptr;
  return kTavJpegOk;
}

std::int32_t node_line(TessalyNode* node, std::uint8_t* line) {
  if (!node || !line) return kTavJpegBadArgument;
  DecoderNode* d = as_decoder(node);
  tavjpeg_context* ctx = d->ctx;
  if (d->failure < 0) return d->failure;
  // The planes hold one MCU row: past the last line there is nothing to hand out.
  if (d->lines_out > ctx->last_line - ctx->first_line) return kTavJpegBadArgument;
  if (ctx->rows_in_mcu_row <= 0) {
    for (int c = 0; c < ctx->frame_components; ++c) ctx->planes[c].cursor = ctx->planes[c].base;
    const int r = ctx->decode_row(ctx);
    if (r < 0) {
      d->failure = r;
      return r;
    }
    for (int c = 0; c < ctx->frame_components; ++c) ctx->planes[c].cursor = ctx->planes[c].base;
    ctx->rows_in_mcu_row = static_cast<std::int16_t>(d->mcu_height / static_cast<int>(ctx->scale));
  }
  ctx->emit_line(ctx, line);
  --ctx->rows_in_mcu_row;
  ++d->lines_out;
  return kTavJpegOk;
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
  if (!node) return kTavJpegBadArgument;
  DecoderNode* d = as_decoder(node);
  release(d);
  delete d;
  return kTavJpegOk;
}

// ---- creation ----

int setup(DecoderNode* d, std::int32_t first_line, tavjpeg_context* tables, std::int32_t wanted_code,
          std::int32_t accepted_kinds, std::int32_t luminance_only, std::int32_t lookahead_bits,
          std::int32_t data_length, std::int32_t rgb_output, std::int32_t scale, std::int64_t start) {
  tavjpeg_context* ctx = d->ctx;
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
      ctx->tables_changed = 1;
    }
  }
  if (data_length <= 0) return kTavJpegBadArgument;
  if (lookahead_bits < 1 || lookahead_bits > 16) return kTavJpegBadArgument;

  ctx->strict = 1;
  ctx->stream = d->adapter;
  const int header_status = tavjpeg_read_headers(ctx);
  if (header_status < 0) return header_status;
  int s = kTavJpegOk;
  const int comps = ctx->frame_components;
  // No colour code describes two or four components.
  if (comps != 1 && comps != 3) return kTavJpegUnsupported;

  std::uint32_t bits = ctx->depth_code >> 16;
  std::uint32_t code = ctx->depth_code & 0xFFFF;
  std::uint32_t wanted = static_cast<std::uint32_t>(wanted_code) & 0xFFFF;
  if (wanted == 0xFFFF) wanted = bits == 24 ? 40 : 72;
  if (code == 0xFFFF) code = bits < 24 && !one_channel_code(wanted) ? 72 : wanted;
  if (!accepted_code(code)) return kTavJpegUnsupported;
  // One-channel output is plane 0 alone, whatever the frame holds.
  const bool one_channel = one_channel_code(code);
  if (one_channel) bits = 8;
  ctx->depth_code = bits << 16 | code;
  ctx->layout = one_channel ? 0 : kTessalyDefaultLayout;
  d->channels_out = one_channel ? 1 : 3;

  if (ctx->app_kind == 0) ctx->app_kind = kTavJpegKindJfif;
  if ((accepted_kinds & ctx->app_kind) == 0) return kTavJpegNotAcceptable;
  if (first_line < 0 || first_line >= ctx->height) return kTavJpegBadArgument;

  ctx->scale = static_cast<std::uint32_t>(scale);
  ctx->luminance_only = luminance_only;
  if (ctx->frame_type == 0xC2 && (rgb_output == 1 || scale != 1)) return kTavJpegBadArgument;
  if (ctx->frame_type != 0xC0) return kTavJpegUnsupported;
  if (luminance_only) return kTavJpegUnsupported;

  const std::int64_t used = d->adapter->tell() - start;
  ctx->data_left = static_cast<std::int32_t>(std::max<std::int64_t>(0, data_length - used));

  ctx->zigzag = tavjpeg_zigzag();
  ctx->restart = reset_handler;
  ctx->lookahead_bits = lookahead_bits;
  ctx->input_buffer = jpeg_alloc<std::uint8_t>(kInputBufferSize);
  if (!ctx->input_buffer) return kTavJpegNoMemory;
  ctx->input_fill = ctx->input_position = 0;
  ctx->tables_changed = 1;
  s = ctx->restart(ctx);
  if (s != kTavJpegOk) return s;

  s = tavjpeg_choose_idct(ctx);
  if (s != kTavJpegOk) return s;
  s = tavjpeg_prepare_dequant_tables(ctx);
  if (s != kTavJpegOk) return s;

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
  ctx->planes = jpeg_alloc<tavjpeg_plane>(comps);
  if (!ctx->planes) return kTavJpegNoMemory;
  for (int c = 0; c < comps; ++c) {
    tavjpeg_plane& p = ctx->planes[c];
    p.padded_width = padded;
    p.stride = padded / ctx->divisors[c];
    p.rows = static_cast<std::uint16_t>(rows);
    p.base = p.cursor = jpeg_alloc<std::uint8_t>(static_cast<std::int64_t>(padded) * rows);
    if (!p.base) return kTavJpegNoMemory;
    ctx->resampled_width[c] = padded;
    ctx->resampled_rows[c] = static_cast<std::uint16_t>(rows);
    ctx->resample[c] = ctx->divisors[c] == 1 && ctx->divisors[3 + c] == 1 ? nullptr : upsample_entry;
  }
  ctx->emit_line = one_channel ? emit_plane0 : emit_interleaved;
  d->mcu_height = rows;
  ctx->mcus_per_row = static_cast<std::int32_t>(padded / unit);
  ctx->mcu_rows = (ctx->height + rows - 1) / rows;
  ctx->blocks = jpeg_alloc<tavjpeg_block>(ctx->blocks_per_mcu + 1);
  if (!ctx->blocks) return kTavJpegNoMemory;
  if (!tavjpeg_range_limit()) {
    TavMutexLock lock(&TavMutex::jpeg_context());
    if (tavjpeg_global_init() != kTavJpegOk) return kTavJpegNoMemory;
  }
  ctx->range_limit = tavjpeg_range_limit();

  ctx->first_line = 0;
  ctx->last_line = static_cast<std::uint16_t>(ctx->height - 1);
  ctx->rows_in_mcu_row = 0;
  ctx->mcu_counter = 0;
  // Fused YCbCr-to-RGB decoding is not offered yet: the general decoder leaves the output YCbCr,
  // which the flag tells.
  d->rgb_output = 0;
  ctx->decode_row = decode_row_general;
  return header_status;
}

}  // namespace

TessalyNode* tavjpeg_decoder_new(LorvenaStream* stream, std::int32_t unused1, std::int32_t first_line,
                                 std::int32_t unused2, tavjpeg_context* tables, std::int32_t wanted_code,
                                 std::int32_t accepted_kinds, std::int32_t, std::int32_t luminance_only,
                                 std::int32_t lookahead_bits, std::int32_t data_length, std::int32_t rgb_output,
                                 std::int32_t scale) {
  if (!stream) return tav_tessaly_error_node(kTavJpegBadArgument);
  auto* d = new (std::nothrow) DecoderNode{};
  if (!d) return tav_tessaly_error_node(kTavJpegNoMemory);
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
    return tav_tessaly_error_node(kTavJpegNoMemory);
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
