#include "tav/codecs/jpeg/detail/jpeg_huffman_decode.h"

#include <algorithm>
#include <cstdint>

#include "tav/codecs/jpeg/detail/jpeg_alloc.h"
#include "tav/codecs/jpeg/detail/jpeg_decode_stages.h"
#include "tav/codecs/jpeg/detail/jpeg_headers.h"
#include "tav/codecs/jpeg/detail/jpeg_simd.h"
#include "tav/core/status_codes.h"

namespace tav::detail::jpegdec {

namespace {

// The restart handler: a fresh bit word and predictors.
void reset_entropy(tavjpeg_context* ctx) {
  ctx->bit_word = 0;
  ctx->bits_in_buffer = 0;
  ctx->bit_buffer = 0;
  ctx->zero_bits = 0;
  ctx->eob_run = 0;
  ctx->marker_stop = 1;
  ctx->entropy_status = tav::kOk;
  for (auto& p : ctx->dc_predictor) p = 0;
  if (ctx->scan_ended) {
    // Past the end of the image data nothing more is read.
    ctx->marker_stop = kTavJpegScanMarker;
    ctx->entropy_status = kTavJpegScanMarker;
  }
}

}  // namespace

// The symbols each pattern of the fast entries begins with, up to one that ends the block: every
// one whose code lies in the pattern, all but the last with their additional bits there too (the
// last one's may run past it, as they are passed over unread). Made on first use, as only a
// component whose AC values are not kept reads them. False when it cannot be made (the values
// are then decoded as ever).
bool build_skip(tavjpeg_huffman_table* t) {
  if (t->skip) return true;
  if (!t->fast) return false;
  constexpr int F = kTavJpegFastBits;
  auto* skip = jpeg_alloc<std::uint32_t>(1 << F);
  if (!skip) return false;
  const std::int32_t* fast = t->fast;
  for (std::uint32_t i = 0; i < (1u << F); ++i) {
    // need: where the last read that could refill comes (a value's, or a code's after the first).
    std::uint32_t used = 0, need = 0, advance = 0, end = 0, symbols = 0, size = 0;
    // Past 63 no run is taken whole (the position check refuses it), so the fields stay small.
    while (used < F && advance < 64) {
      const std::int32_t e = fast[(i << used) & ((1u << F) - 1)];
      const int kind = e >> 14 & 7;
      std::uint32_t code = static_cast<std::uint32_t>(e & 31), step = 0;
      size = 0;
      if (kind == kTavJpegFastValue) {
        code = static_cast<std::uint32_t>(e >> 5 & 31);
        size = static_cast<std::uint32_t>(e & 31) - code;
        step = static_cast<std::uint32_t>(e >> 10 & 15) + 1;
      } else if (kind == kTavJpegFastCode) {
        size = static_cast<std::uint32_t>(e >> 17 & 15);
        step = static_cast<std::uint32_t>(e >> 10 & 15) + 1;
      } else if (kind == kTavJpegFastZeroRun) {
        step = 16;
      } else if (kind != kTavJpegFastEndOfBlock) {
        break;
      }
      if (code == 0 || used + code > F) break;
      need = size > 0 ? used + code : used;
      used += code + size;
      advance += step;
      ++symbols;
      if (kind == kTavJpegFastEndOfBlock) {
        end = 1;
        break;
      }
    }
    const std::uint32_t split = symbols == 1 && size > 0 ? kTavJpegSkipSplit : 0;
    skip[i] = symbols == 0 ? kTavJpegSkipNever
                           : used | split | (16 + need) << 6 | (advance + end) << 13 | (advance + 64 * end) << 20;
  }
  t->skip = skip;
  return true;
}

int reset_handler(tavjpeg_context* ctx) {
  reset_entropy(ctx);
  if (ctx->tables_changed) {
    const int r = tavjpeg_build_lookahead(ctx, ctx->lookahead_bits);
    if (r != tav::kOk) return r;
    ctx->tables_changed = 0;
  }
  return tav::kOk;
}

// At the end of a restart interval: the next marker must be a restart marker (any number) or EOI.
int restart(tavjpeg_context* ctx) {
  int r = reset_handler(ctx);
  if (r != tav::kOk) return r;
  if (ctx->scan_ended) return tav::kOk;
  for (;;) {
    const int m = tavjpeg_next_marker(ctx);
    if (m < 0) return m;
    if (m >= 0xD0 && m <= 0xD7) return tav::kOk;
    if (m == 0xD9) {
      ctx->scan_ended = 1;
      reset_entropy(ctx);
      return tav::kOk;
    }
    if (m != 0xDC) return tav::kBadStream;
    r = tavjpeg_read_dnl(ctx);
    if (r != tav::kOk) return r;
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
    t[c].fast = t[c].dc->fast && t[c].ac->fast && tav::detail::jpeg_fast_paths();
    std::uint32_t largest = 0;
    for (int k = 0; k < 64; ++k) {
      const auto z = static_cast<std::uint32_t>(ctx->zigzag[k]);
      t[c].order[0][k] = z;
      t[c].order[1][k] = t[c].dequant[z];
      largest = std::max(largest, t[c].dequant[z]);
    }
    // The 1 x 1 transform, and luminance alone for the colour components, need no AC value.
    const bool dc_only = (ctx->reduction[c] == 8 || (ctx->luminance_only && c > 0)) && build_skip(&ctx->ac_tables[ai]);
    t[c].store = dc_only                ? AcStore::None
                 : largest < (1u << 12) ? AcStore::Plain
                 : largest < (1u << 21) ? AcStore::Narrow
                                        : AcStore::Wide;
    t[c].fast_dc = t[c].fast ? t[c].dc->fast : nullptr;
    t[c].fast_ac = t[c].fast ? t[c].ac->fast : nullptr;
    t[c].skip = t[c].ac->skip;
  }
  return true;
}

}  // namespace tav::detail::jpegdec
