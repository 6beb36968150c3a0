#include "tav/codecs/jpeg/detail/jpeg_decode_stages.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "tav/codecs/jpeg/detail/jpeg_bit_reader.h"
#include "tav/codecs/jpeg/detail/jpeg_headers.h"
#include "tav/codecs/jpeg/detail/jpeg_idct.h"
#include "tav/codecs/jpeg/detail/jpeg_simd.h"
#include "tav/core/status_codes.h"

namespace tav::detail::jpegdec {

namespace {

// The buffer keeps each block's quantised AC coefficients in 16 bits and in zig-zag order, so that
// a scan's band is one run of positions, with the mask of its nonzero positions: a refinement scan
// visits only the coefficients it corrects. The DC values lie apart, side by side, so that a DC
// scan runs through a few bytes a block. 8-bit data gives magnitudes below 2^11; larger ones,
// which only a hostile stream brings, are saturated, symmetrically so that a correction towards
// larger magnitude never wraps.
constexpr std::int32_t kStoredLimit = 32767;

inline std::int16_t saturated(std::int32_t v) {
  return static_cast<std::int16_t>(std::clamp(v, -kStoredLimit, kStoredLimit));
}

// Positions k to 63 (none for k = 64).
inline std::uint64_t from_position(int k) { return k >= 64 ? 0 : ~std::uint64_t{0} << k; }

// For each byte value and j, the position of its set bit j (8 where it has no more).
constexpr auto kByteSelect = [] {
  std::array<std::array<std::uint8_t, 8>, 256> t{};
  for (int b = 0; b < 256; ++b) {
    int j = 0;
    for (int i = 0; i < 8; ++i)
      if (b >> i & 1) t[b][j++] = static_cast<std::uint8_t>(i);
    for (; j < 8; ++j) t[b][j] = 8;
  }
  return t;
}();

// The position of set bit r (from 0) of x, 64 when x has no more; without branches, as the runs
// of a refinement scan follow no pattern.
inline int select_bit(std::uint64_t x, int r) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  std::uint64_t c = x - (x >> 1 & 0x5555555555555555u);
  c = (c & 0x3333333333333333u) + (c >> 2 & 0x3333333333333333u);
  c = (c + (c >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  const std::uint64_t below = c * kOnes;  // byte i: the set bits of bytes 0 to i
  // The bytes whose running count is at most r: the lowest ones.
  const std::uint64_t done = ((static_cast<std::uint64_t>(r) * kOnes | kHigh) - below) & kHigh;
  const int byte = static_cast<int>(((done >> 7) * kOnes) >> 56);
  if (byte >= 8) return 64;
  const int before = static_cast<int>((below << 8) >> (8 * byte) & 0xFF);
  return 8 * byte + kByteSelect[x >> (8 * byte) & 0xFF][r - before];
}

// What the blocks of one scan share.
struct Scan {
  tavjpeg_context* ctx;
  std::int16_t* dc;                       // one a block
  std::int16_t* stored;                   // 64 a block, position 0 unused
  std::uint64_t* nonzero;                 // one a block
  const tavjpeg_huffman_table* table[4];  // DC or AC by the scan's kind
  const std::int32_t* fast[4];            // their combined look-ups, null where not to be used
  int ss, se;
  std::int32_t p1;     // 1 << Al
  std::uint64_t band;  // positions Ss to Se
};

struct DcFirst {
  [[gnu::always_inline]] static int run(const Scan& s, Bits& b, std::int64_t i, int c) {
    tavjpeg_context* ctx = s.ctx;
    std::int32_t diff = 0;
    b.need_ahead();
    if (const std::int32_t e = s.fast[c] ? s.fast[c][b.peek(kTavJpegFastBits)] : 0;
        (e >> 14 & 7) == kTavJpegFastValue) {
      b.take_fast(e);
      diff = e >> 17;
    } else {
      const int size = decode_symbol(b, s.table[c], ctx->lookahead_bits);
      if (size < 0) return size;
      if (size > 0) diff = extend(b.take(size), size);
    }
    std::int32_t& pred = ctx->dc_predictor[c];
    pred = std::clamp(pred + diff, -kPredictorLimit, kPredictorLimit);
    s.dc[i] = saturated(pred * s.p1);
    return ctx->entropy_status;
  }
};

struct DcRefine {
  [[gnu::always_inline]] static int run(const Scan& s, Bits& b, std::int64_t i, int) {
    const std::int32_t bit = static_cast<std::int32_t>(b.take(1));
    s.dc[i] = static_cast<std::int16_t>(s.dc[i] | (s.p1 & -bit));
    return s.ctx->entropy_status;
  }
};

struct AcFirst {
  [[gnu::always_inline]] static int run(const Scan& s, Bits& b, std::int64_t i, int c) {
    tavjpeg_context* ctx = s.ctx;
    if (ctx->eob_run > 0) {
      --ctx->eob_run;
      return ctx->entropy_status;
    }
    const std::int32_t* fast = s.fast[c];
    std::int16_t* v = s.stored + 64 * i;
    std::uint64_t* nz = s.nonzero + i;
    std::uint64_t m = *nz;
    int status = tav::kOk;
    for (int k = s.ss; k <= s.se;) {
      if (fast) {
        b.need_ahead();
        const std::int32_t e = fast[b.peek(kTavJpegFastBits)];
        const int kind = e >> 14 & 7;
        if (kind == kTavJpegFastValue && k + (e >> 10 & 15) <= s.se) [[likely]] {
          b.take_fast(e);
          k += e >> 10 & 15;
          v[k] = saturated((e >> 17) * s.p1);
          m |= std::uint64_t{1} << k;
          ++k;
          continue;
        }
        if (kind == kTavJpegFastZeroRun) {
          b.skip(e & 31);
          k += 16;
          continue;
        }
      }
      const int rs = decode_symbol(b, s.table[c], ctx->lookahead_bits);
      if (rs < 0) {
        status = rs;
        break;
      }
      const int r = rs >> 4, size = rs & 15;
      if (size == 0) {
        if (r == 15) {
          k += 16;
          continue;
        }
        // EOBr: this block and 2^r - 1 + r more bits' worth of blocks end here.
        std::int32_t run = std::int32_t{1} << r;
        if (r > 0) run += static_cast<std::int32_t>(b.take(r));
        ctx->eob_run = run - 1;
        break;
      }
      k += r;
      if (k > s.se) {
        status = tav::kBadStream;
        break;
      }
      v[k] = saturated(extend(b.take(size), size) * s.p1);
      m |= std::uint64_t{1} << k;
      ++k;
    }
    *nz = m;
    return status == tav::kOk ? ctx->entropy_status : status;
  }
};

// One correction bit for each of the positions, lowest first: a bit of 1 makes a coefficient one
// step larger in magnitude unless it already holds that step.
[[gnu::always_inline]] inline void correct(Bits& b, std::int16_t* v, std::uint64_t positions, std::int32_t p1) {
  while (positions != 0) {
    b.need_ahead();
    // No more bits at once than taking them one by one would leave the word without a fill.
    const int available = b.n - 15;
    std::uint64_t bits = b.word;
    int used = 0;
    for (; positions != 0 && used < available; ++used, bits <<= 1) {
      const int k = std::countr_zero(positions);
      positions &= positions - 1;
      // Without a branch: the bits are as good as random.
      const std::int32_t x = v[k];
      const std::int16_t grown = saturated(x >= 0 ? x + p1 : x - p1);
      v[k] = (bits >> 63) != 0 && (x & p1) == 0 ? grown : static_cast<std::int16_t>(x);
    }
    b.skip(used);
  }
}

struct AcRefine {
  [[gnu::always_inline]] static int run(const Scan& s, Bits& b, std::int64_t i, int c) {
    tavjpeg_context* ctx = s.ctx;
    const std::int32_t p1 = s.p1;
    std::int16_t* v = s.stored + 64 * i;
    std::uint64_t* nz = s.nonzero + i;
    std::uint64_t m = *nz;
    int k = s.ss;
    if (ctx->eob_run == 0) {
      const std::int32_t* fast = s.fast[c];
      for (; k <= s.se; ++k) {
        int r = -1;
        std::int32_t value = 0;
        if (fast) {
          b.need_ahead();
          const std::int32_t e = fast[b.peek(kTavJpegFastBits)];
          const int kind = e >> 14 & 7;
          if (kind == kTavJpegFastValue && (e & 31) - (e >> 5 & 31) == 1) {
            b.take_fast(e);
            r = e >> 10 & 15;
            value = e >> 17 > 0 ? p1 : -p1;
          } else if (kind == kTavJpegFastZeroRun) {
            b.skip(e & 31);
            r = 15;
          }
        }
        if (r < 0) {
          const int rs = decode_symbol(b, s.table[c], ctx->lookahead_bits);
          if (rs < 0) {
            *nz = m;
            return rs;
          }
          r = rs >> 4;
          const int size = rs & 15;
          if (size != 0) {
            if (size != 1) {
              *nz = m;
              return tav::kBadStream;
            }
            value = b.take(1) ? p1 : -p1;
          } else if (r != 15) {
            std::int32_t run = std::int32_t{1} << r;
            if (r > 0) run += static_cast<std::int32_t>(b.take(r));
            ctx->eob_run = run;
            break;  // the rest of the block as in a run of ended bands
          }
        }
        // Past the coefficients already nonzero (each with its correction bit) and r zero ones.
        const std::uint64_t ahead = s.band & from_position(k);
        const int z = std::min(select_bit(ahead & ~m, r), s.se + 1);
        correct(b, v, ahead & m & ~from_position(z), p1);
        k = z;
        if (value != 0) {
          if (k > s.se) {
            *nz = m;
            return tav::kBadStream;
          }
          v[k] = static_cast<std::int16_t>(value);
          m |= std::uint64_t{1} << k;
        }
        if (ctx->entropy_status != tav::kOk) {
          *nz = m;
          return ctx->entropy_status;
        }
      }
    }
    if (ctx->eob_run > 0) {
      correct(b, v, s.band & from_position(k) & m, p1);
      --ctx->eob_run;
    }
    *nz = m;
    return ctx->entropy_status;
  }
};

// The scan's tables; false when one it needs is missing.
bool resolve_scan_tables(tavjpeg_context* ctx, bool dc, Scan* s) {
  for (int c = 0; c < ctx->frame_components; ++c) {
    s->table[c] = nullptr;
    s->fast[c] = nullptr;
    if (!ctx->in_scan[c]) continue;
    const int i = dc ? ctx->dc_index[c] : ctx->ac_index[c];
    const int count = dc ? ctx->dc_count : ctx->ac_count;
    const tavjpeg_huffman_table* tables = dc ? ctx->dc_tables : ctx->ac_tables;
    if (i < 0 || i >= count || !tables[i].lookahead || !tables[i].counts) return false;
    s->table[c] = &tables[i];
    if (tav::detail::jpeg_fast_paths()) s->fast[c] = tables[i].fast;
  }
  return true;
}

// The buffer holds each component's blocks apart, row by row over the whole MCUs, so that a scan
// of one component runs through memory in order.
inline std::int64_t blocks_per_row(const tavjpeg_context* ctx, int c) {
  return std::int64_t{ctx->mcus_per_row} * ctx->h[c];
}
inline std::int64_t first_block(const tavjpeg_context* ctx, int c) {
  std::int64_t first = 0;
  for (int k = 0; k < c; ++k) first += blocks_per_row(ctx, k) * ctx->mcu_rows * ctx->v[k];
  return first;
}

// The blocks a scan of component c alone codes: as many as its samples need.
inline std::int64_t component_blocks(const tavjpeg_context* ctx, int c) {
  int hmax = 1, vmax = 1;
  for (int k = 0; k < ctx->frame_components; ++k) {
    hmax = std::max(hmax, ctx->h[k]);
    vmax = std::max(vmax, ctx->v[k]);
  }
  const std::int64_t samples_x = (std::int64_t{ctx->width} * ctx->h[c] + hmax - 1) / hmax;
  const std::int64_t samples_y = (std::int64_t{ctx->height} * ctx->v[c] + vmax - 1) / vmax;
  return (samples_x + 7) / 8 * ((samples_y + 7) / 8);
}

// One scan into the buffer, block by block with Decoder: 1, or the status that ended it early.
template <class Decoder>
int decode_scan_blocks(Scan& s) {
  tavjpeg_context* ctx = s.ctx;
  const int comps = ctx->frame_components;
  int in_scan = 0, only = 0;
  for (int c = 0; c < comps; ++c)
    if (ctx->in_scan[c]) {
      ++in_scan;
      only = c;
    }
  Bits b(ctx);
  const std::int32_t interval = static_cast<std::int32_t>(ctx->restart_interval);
  ctx->mcu_counter = 0;
  // After each restart interval except the scan's last unit.
  auto after_unit = [&](std::int64_t unit, std::int64_t units) {
    if (!interval || ++ctx->mcu_counter < interval || unit + 1 >= units) return tav::kOk;
    ctx->mcu_counter = 0;
    b.store();
    const int r = restart(ctx);
    b = Bits(ctx);
    return r;
  };
  int status = tav::kOk;
  if (in_scan == 1 && comps > 1) {
    // One component alone: its blocks in its own raster order, as many as its samples need.
    const int c = only;
    int hmax = 1, vmax = 1;
    for (int k = 0; k < comps; ++k) {
      hmax = std::max(hmax, ctx->h[k]);
      vmax = std::max(vmax, ctx->v[k]);
    }
    const std::int64_t samples_x = (std::int64_t{ctx->width} * ctx->h[c] + hmax - 1) / hmax;
    const std::int64_t samples_y = (std::int64_t{ctx->height} * ctx->v[c] + vmax - 1) / vmax;
    const std::int64_t cols = (samples_x + 7) / 8, rows = (samples_y + 7) / 8;
    const std::int64_t units = cols * rows;
    const std::int64_t first = first_block(ctx, c), per_row = blocks_per_row(ctx, c);
    for (std::int64_t row = 0; row < rows && status == tav::kOk; ++row) {
      for (std::int64_t col = 0; col < cols; ++col) {
        const std::int64_t i = first + row * per_row + col;
        status = Decoder::run(s, b, i, c);
        if (status != tav::kOk) break;
        status = after_unit(row * cols + col, units);
        if (status != tav::kOk) break;
      }
    }
  } else {
    std::int64_t first[4] = {}, per_row[4] = {};
    for (int c = 0; c < comps; ++c) {
      first[c] = first_block(ctx, c);
      per_row[c] = blocks_per_row(ctx, c);
    }
    const std::int64_t units = std::int64_t{ctx->mcus_per_row} * ctx->mcu_rows;
    for (std::int64_t m = 0; m < units && status == tav::kOk; ++m) {
      const std::int64_t my = m / ctx->mcus_per_row, mx = m % ctx->mcus_per_row;
      for (int c = 0; c < comps && status == tav::kOk; ++c) {
        if (!ctx->in_scan[c]) continue;
        for (int by = 0; by < ctx->v[c] && status == tav::kOk; ++by) {
          const std::int64_t row_first = first[c] + (my * ctx->v[c] + by) * per_row[c] + mx * ctx->h[c];
          for (int bx = 0; bx < ctx->h[c]; ++bx) {
            const std::int64_t i = row_first + bx;
            status = Decoder::run(s, b, i, c);
            if (status != tav::kOk) break;
          }
        }
      }
      if (status == tav::kOk) status = after_unit(m, units);
    }
  }
  b.store();
  return status;
}

// One scan into the buffer: 1, or the status that ended it early.
int decode_scan(tavjpeg_context* ctx) {
  Scan s{};
  s.ctx = ctx;
  s.dc = ctx->stored_dc;
  s.stored = ctx->stored;
  s.nonzero = ctx->nonzero;
  s.ss = ctx->scan_header[11];
  s.se = ctx->scan_header[12];
  const int ah = ctx->scan_header[13] >> 4, al = ctx->scan_header[13] & 15;
  s.p1 = std::int32_t{1} << al;
  s.band = from_position(s.ss) & ~from_position(s.se + 1);
  const bool dc = s.ss == 0;
  if (!(dc && ah > 0) && !resolve_scan_tables(ctx, dc, &s)) return tav::kBadStream;
  if (dc) return ah == 0 ? decode_scan_blocks<DcFirst>(s) : decode_scan_blocks<DcRefine>(s);
  return ah == 0 ? decode_scan_blocks<AcFirst>(s) : decode_scan_blocks<AcRefine>(s);
}

// Up to the next scan header: 1 when one was read, 0 at EOI, or a negative status.
int next_scan(tavjpeg_context* ctx) {
  if (ctx->scan_ended) return 0;
  for (;;) {
    int m = 0;
    if (ctx->pending_marker) {
      m = static_cast<int>(ctx->pending_marker & 0xFF);
      ctx->pending_marker = 0;
    } else {
      m = tavjpeg_find_marker(ctx);
    }
    if (m < 0) return m;
    int r = tav::kOk;
    switch (m) {
      case 0xD9: ctx->scan_ended = 1; return 0;
      case 0xDA:
        r = tavjpeg_read_sos(ctx);
        if (r != tav::kOk) return r;
        return reset_handler(ctx) == tav::kOk ? 1 : tav::kNoMemory;
      case 0xC4: r = tavjpeg_read_dht(ctx); break;
      case 0xDD: r = tavjpeg_read_dri(ctx); break;
      default:
        // Segments between scans are passed over by their length; restart markers stand alone.
        if (m == 0xDB || m == 0xDC || m == 0xFE || (m >= 0xE0 && m <= 0xEF)) r = tavjpeg_skip_segment(ctx);
        break;
    }
    if (r < 0) return r;
  }
}

// Every scan into the buffer. A scan that fails ends early and the next one is looked for; the
// result is 1 once EOI is met (3 when a scan had ended early), 3 when the data end before an EOI
// (the scans read so far are what the image has, as in a sequential stream cut short), else the
// status of the marker search.
int decode_all_scans(tavjpeg_context* ctx) {
  int result = tav::kOk;
  for (;;) {
    if (decode_scan(ctx) != tav::kOk) result = tav::kWarnRowInterrupted;
    const int n = next_scan(ctx);
    if (n == 0) return result;
    if (n == tav::kIOFailure) return tav::kWarnRowInterrupted;
    if (n < 0) return n;
  }
}

}  // namespace

// The fewest blocks the DC first scans of a whole frame code.
std::int64_t coded_blocks(const tavjpeg_context* ctx) {
  std::int64_t n = 0;
  for (int c = 0; c < ctx->frame_components; ++c) n += component_blocks(ctx, c);
  return n;
}

template <bool LuminanceOnly>
int decode_row_progressive(tavjpeg_context* ctx) {
  if (!ctx->stored) return tav::kIOFailure;  // the data cannot hold the frame's DC codes
  if (!ctx->scans_decoded) {
    ctx->scans_decoded = 1;
    const int s = decode_all_scans(ctx);
    if (s < 0) return s;
    if (s == tav::kWarnRowInterrupted) ctx->scans_decoded = 2;  // every row lacks what was cut off
    ctx->row_block = 0;
  }
  const int comps = LuminanceOnly ? 1 : ctx->frame_components;
  for (int c = 0; c < comps; ++c) {
    tavjpeg_plane& p = ctx->planes[c];
    const std::size_t stride = p.stride;
    const std::int64_t per_row = blocks_per_row(ctx, c);
    const std::int64_t row_first = first_block(ctx, c) + ctx->row_block * ctx->v[c] * per_row;
    for (int by = 0; by < ctx->v[c]; ++by) {
      const std::int64_t i = row_first + by * per_row;
      tavjpeg_idct_progressive_row(ctx, ctx->stored_dc + i, ctx->stored + 64 * i, ctx->nonzero + i,
                                   static_cast<int>(per_row), c, p.cursor + static_cast<std::size_t>(by) * 8 * stride,
                                   p.stride);
    }
    p.cursor += 8 * static_cast<std::size_t>(per_row);
  }
  ++ctx->row_block;
  for (int c = 0; c < comps; ++c)
    if (ctx->resample[c]) ctx->resample[c](ctx, c);
  return ctx->scans_decoded == 2 ? tav::kWarnRowInterrupted : tav::kOk;
}

template int decode_row_progressive<true>(tavjpeg_context* ctx);
template int decode_row_progressive<false>(tavjpeg_context* ctx);

}  // namespace tav::detail::jpegdec
