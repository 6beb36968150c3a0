#include "tav/codecs/jpeg/detail/jpeg_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>


#include "tav/codecs/jpeg/detail/jpeg_alloc.h"
#include "tav/codecs/jpeg/detail/jpeg_headers.h"
#include "tav/codecs/jpeg/detail/jpeg_idct.h"
#include "tav/codecs/jpeg/detail/jpeg_simd.h"
#include "tav/codecs/jpeg/detail/jpeg_stream.h"
#include "tav/core/detail/interleave3.h"
#include "tav/core/detail/mutex.h"
#include "tav/core/status_codes.h"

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
  std::int32_t row_status = tav::kOk;  // the current row's: 3 when its data ended early, for each of its lines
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

// As many whole bytes (of the 8 at pos) as a word of n <= 56 bits takes, when none of them is
// 0xFF: true when taken.
inline bool take_whole_bytes(const std::uint8_t* buf, std::uint64_t& word, int& n, int& pos) {
  std::uint64_t v;
  std::memcpy(&v, buf + pos, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  const int k = (64 - n) >> 3;
  const std::uint64_t rest = k == 8 ? 0 : ~std::uint64_t{0} >> (8 * k);
  const std::uint64_t x = ~v | rest;  // a 0xFF byte among the first k is a zero byte here
  if (((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) != 0) return false;
  word |= (v & ~rest) >> n;
  n += 8 * k;
  pos += k;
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
    if (end - pos >= 8 && take_whole_bytes(buf, word, n, pos)) continue;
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
    if (ctx->zero_bits > 15) ctx->entropy_status = ctx->marker_stop < 0 ? kTavJpegScanMarker : tav::kBadStream;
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
  Bits(tavjpeg_context* c, std::uint64_t w, int k) : ctx(c), word(w), n(k) {}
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
  // need, out of line. It must not fill earlier than need: how far the input has been read when a
  // restart interval ends decides where a damaged stream's marker search starts.
  void need_ahead() {
    if (n < 16) [[unlikely]] {
      const Refilled r = refill(ctx, word, n);
      word = r.word;
      n = r.n;
    }
  }
  struct Refilled {
    std::uint64_t word;
    int n;
  };
  // Out of line, and without this word's address, which would keep the word out of registers.
  // The common case first: eight bytes in the buffer, none of the ones taken 0xFF, which is what
  // fill's first step does (and then its last, the word holding more than 56 bits).
  [[gnu::noinline]] static Refilled refill(tavjpeg_context* ctx, std::uint64_t word, int n) {
    int pos = ctx->input_position;
    if (ctx->input_fill - pos >= 8 && ctx->marker_stop > 0 && n <= 56 &&
        take_whole_bytes(ctx->input_buffer, word, n, pos)) {
      ctx->input_position = pos;
      ctx->bit_word = word;
      ctx->bits_in_buffer = n;
      return {word, n};
    }
    ctx->bit_word = word;
    ctx->bits_in_buffer = n;
    fill(ctx);
    return {ctx->bit_word, ctx->bits_in_buffer};
  }
  // A fast entry's code and additional bits, peeked after need: the bit word ends up as taking
  // them one after the other (with need in between) leaves it.
  void take_fast(std::int32_t e) {
    const int all = e & 31, code = e >> 5 & 31, size = all - code;
    if (n - code >= 16) {
      skip(all);
      return;
    }
    skip(code);
    if (size > 0) {
      need();
      skip(size);
    }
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
  if (e.length == 0) return tav::kBadStream;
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
      // The codes of this length index its own values only.
      const std::int32_t index = t->first_value[l - 1] + code - t->smallest_code[l - 1];
      if (code < t->smallest_code[l - 1] || index >= t->first_value[l - 1] + t->counts[l - 1]) return tav::kBadStream;
      return t->values[index];
    }
  }
  return tav::kBadStream;
}

inline std::int32_t clamp_coefficient(std::int64_t v) {
  return v > kTavJpegCoefficientLimit ? kTavJpegCoefficientLimit
                                      : v < -kTavJpegCoefficientLimit ? -kTavJpegCoefficientLimit
                                                                      : static_cast<std::int32_t>(v);
}

// Large enough for every predictor a valid stream makes, small enough that no sum overflows.
constexpr std::int32_t kPredictorLimit = 1 << 16;

// How the fast loop stores an AC coefficient: the product in 64 bits (tables given apart may
// hold 16-bit quantisers), in 32 bits when every quantiser keeps it there (a fast value is below
// 2^10 in magnitude), without the clamp when every quantiser is below 2^12 (the product then stays
// inside the coefficient limit), or not at all when the 1 x 1 transform reads the DC coefficient
// alone.
enum class AcStore { Wide, Narrow, Plain, None };

struct ComponentTables {
  const tavjpeg_huffman_table* dc;
  const tavjpeg_huffman_table* ac;
  const std::uint32_t* dequant;
  bool fast;  // the fast look-ups may be used
  AcStore store;
  // The look-ups themselves, null where not to be used: a block reads them without going through
  // the tables.
  const std::int32_t* fast_dc;
  const std::int32_t* fast_ac;
  const std::uint32_t* skip;
  std::uint32_t order[2][64];  // per zig-zag position: the natural position, its quantiser
};

// One AC symbol the ordinary way, with its value. status: 1 to go on, 0 at the end of the block,
// or -3; k and last as the block goes on.
struct SlowStep {
  int status, k, last;
};
[[gnu::noinline]] SlowStep decode_ac_slowly(Bits& b, const ComponentTables& t, const std::int32_t* zz,
                                            std::int32_t* coef, int k, int last) {
  const int rs = decode_symbol(b, t.ac, b.ctx->lookahead_bits);
  if (rs < 0) return {rs, k, last};
  const int run = rs >> 4, size = rs & 15;
  if (size == 0) return run == 15 ? SlowStep{1, k + 16, last} : SlowStep{0, k, last};
  k += run;
  if (k > 63) return {tav::kBadStream, k, last};
  const std::int32_t v = extend(b.take(size), size);
  const int z = zz[k];
  coef[z] = clamp_coefficient(static_cast<std::int64_t>(v) * t.dequant[z]);
  return {1, k + 1, k};
}

// The fast look-ups of one block's AC coefficients from k on, until a code they do not resolve
// (status 0: the caller takes one slow step and comes back), the end of the block (1) or a bad
// run (-3). Apart from the block decoder, so that its few values stay in registers.
struct FastRun {
  std::uint64_t word;
  int n, k, last, status;
};

// The bits of a value that follows its code when the word held too few for both: the code, a
// refill where need would do it, the value's bits.
[[gnu::noinline]] Bits::Refilled take_split(tavjpeg_context* ctx, std::uint64_t word, int n, int code, int size) {
  word <<= code;
  n -= code;
  if (size > 0 && n < 16) {
    const Bits::Refilled r = Bits::refill(ctx, word, n);
    word = r.word;
    n = r.n;
  }
  return {word << size, n - size};
}

template <AcStore Store>
FastRun run_fast(tavjpeg_context* ctx, std::uint64_t word, int n, const std::int32_t* fast, const ComponentTables& t,
                 std::int32_t* coef, int k, int last) {
  const std::uint32_t* zz = t.order[0];
  const std::uint32_t* dq = t.order[1];
  [[maybe_unused]] const std::uint32_t* skip = t.skip;
  for (;;) {
    if (n < 16) [[unlikely]] {
      const Bits::Refilled r = Bits::refill(ctx, word, n);
      word = r.word;
      n = r.n;
    }
    if constexpr (Store == AcStore::None) {
      // Several symbols at once where the word keeps 16 bits after them (no refill would have
      // come between them) and the position stays within the block (none would have stopped it).
      const std::uint32_t s = skip[word >> (64 - kTavJpegFastBits)];
      const int length = static_cast<int>(s & 31), advance = static_cast<int>(s >> 5 & 127);
      const bool end = (s & kTavJpegSkipEndOfBlock) != 0;
      if (length > 0 && n - length >= 16 && k + advance <= 64 - end) {
        word <<= length;
        n -= length;
        k += advance;
        if (end || k >= 64) return {word, n, k, last, 1};
        continue;
      }
    }
    const std::int32_t e = fast[word >> (64 - kTavJpegFastBits)];
    const int kind = e >> 14 & 7;
    if (kind == kTavJpegFastValue) [[likely]] {
      const int all = e & 31, code = e >> 5 & 31;
      if (n - code >= 16) [[likely]] {
        word <<= all;
        n -= all;
      } else {
        const Bits::Refilled r = take_split(ctx, word, n, code, all - code);
        word = r.word;
        n = r.n;
      }
      k += e >> 10 & 15;
      if (k > 63) [[unlikely]] return {word, n, k, last, tav::kBadStream};
      if constexpr (Store == AcStore::Wide) {
        coef[zz[k]] = clamp_coefficient(std::int64_t{e >> 17} * dq[k]);
      } else if constexpr (Store == AcStore::Narrow) {
        coef[zz[k]] = std::clamp((e >> 17) * static_cast<std::int32_t>(dq[k]), -kTavJpegCoefficientLimit,
                                 kTavJpegCoefficientLimit);
      } else if constexpr (Store == AcStore::Plain) {
        coef[zz[k]] = (e >> 17) * static_cast<std::int32_t>(dq[k]);
      }
      last = k++;
      if (k < 64) continue;
      return {word, n, k, last, 1};
    }
    if (kind == kTavJpegFastCode) {
      // The code here, its value (1 to 15 bits) after a refill where need would make one.
      const int code = e & 31, size = e >> 17;
      word <<= code;
      n -= code;
      k += e >> 10 & 15;
      if (k > 63) [[unlikely]] return {word, n, k, last, tav::kBadStream};
      if (n < 16) {
        const Bits::Refilled r = Bits::refill(ctx, word, n);
        word = r.word;
        n = r.n;
      }
      const auto bits = static_cast<std::uint32_t>(word >> (64 - size));
      word <<= size;
      n -= size;
      if constexpr (Store != AcStore::None) coef[zz[k]] = clamp_coefficient(std::int64_t{extend(bits, size)} * dq[k]);
      last = k++;
      if (k < 64) continue;
      return {word, n, k, last, 1};
    }
    if (kind == kTavJpegFastEndOfBlock) return {word << (e & 31), n - (e & 31), k, last, 1};
    if (kind == kTavJpegFastZeroRun) {
      word <<= e & 31;
      n -= e & 31;
      k += 16;
      if (k < 64) continue;
      return {word, n, k, last, 1};
    }
    return {word, n, k, last, 0};
  }
}

// The bit word after a block, and the block's status.
struct BlockEnd {
  std::uint64_t word;
  int n, status;
};

// One baseline block into a cleared block: 1, -9999 (a marker ended the data; the block is then
// cleared or partly decoded), -3. With AcStore::None the AC coefficients are decoded and checked
// as ever, but only the DC coefficient is stored (the extent then says 1). The word comes and goes
// by value: in registers, where a word in memory would be stored in two parts and loaded in one
// between every two blocks (a load the processor cannot forward from the stores).
template <AcStore Store>
BlockEnd decode_baseline_block(tavjpeg_context* ctx, std::uint64_t word, int n, tavjpeg_block* block, int c,
                               const ComponentTables& t) {
  if (ctx->entropy_status != tav::kOk) {
    block->extent = 0;
    return {word, n, ctx->entropy_status};
  }
  Bits b(ctx, word, n);
  std::int32_t* coef = block->coefficients;
  const int la = ctx->lookahead_bits;
  const std::int32_t* fast_dc = t.fast_dc;
  const std::int32_t* fast_ac = t.fast_ac;
  std::int32_t diff = 0;
  b.need_ahead();
  const std::int32_t de = fast_dc ? fast_dc[b.peek(kTavJpegFastBits)] : 0;
  if ((de >> 14 & 7) == kTavJpegFastValue) {
    b.take_fast(de);
    diff = de >> 17;
  } else if ((de >> 14 & 7) == kTavJpegFastCode) {
    b.skip(de & 31);
    const int s = de >> 17;
    diff = extend(b.take(s), s);
  } else {
    const int s = decode_symbol(b, t.dc, la);
    if (s < 0) return {b.word, b.n, s};
    if (s > 0) diff = extend(b.take(s), s);
  }
  std::int32_t& pred = ctx->dc_predictor[c];
  pred = std::clamp(pred + diff, -kPredictorLimit, kPredictorLimit);
  coef[0] = clamp_coefficient(static_cast<std::int64_t>(pred) * t.dequant[0]);
  const std::int32_t* zz = ctx->zigzag;
  // The slow steps of a block whose AC coefficients are not kept store them aside.
  std::int32_t aside[Store == AcStore::None ? 64 : 1];
  std::int32_t* slow_coef = Store == AcStore::None ? aside : coef;
  int k = 1, last = 0;
  bool eob = false;
  while (k < 64) {
    if (fast_ac) {
      const FastRun r = run_fast<Store>(ctx, b.word, b.n, fast_ac, t, coef, k, last);
      b.word = r.word;
      b.n = r.n;
      k = r.k;
      last = r.last;
      if (r.status < 0) return {b.word, b.n, r.status};
      if (r.status > 0) {
        eob = k < 64;
        break;
      }
    }
    // Through a copy, so that the word itself never leaves the registers.
    Bits slow = b;
    const SlowStep r = decode_ac_slowly(slow, t, zz, slow_coef, k, last);
    b = slow;
    k = r.k;
    last = r.last;
    if (r.status < 0) return {b.word, b.n, r.status};
    if (r.status == tav::kError) {
      eob = true;
      break;
    }
  }
  if constexpr (Store == AcStore::None) block->extent = 1;
  else block->extent = eob ? last + 1 : 64;
  return {b.word, b.n, ctx->entropy_status};
}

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

// The whole symbols (code and value) each pattern of the fast entries holds, up to one that ends
// the block: made on first use, as only a component whose AC values are not kept reads them.
// False when it cannot be made (the values are then decoded as ever).
bool build_skip(tavjpeg_huffman_table* t) {
  if (t->skip) return true;
  if (!t->fast) return false;
  constexpr int F = kTavJpegFastBits;
  auto* skip = jpeg_alloc<std::uint32_t>(1 << F);
  if (!skip) return false;
  const std::int32_t* fast = t->fast;
  for (std::uint32_t i = 0; i < (1u << F); ++i) {
    std::uint32_t used = 0, advance = 0, end = 0;
    while (used < F) {
      const std::int32_t e = fast[(i << used) & ((1u << F) - 1)];
      const int kind = e >> 14 & 7;
      const std::uint32_t length = static_cast<std::uint32_t>(e & 31);
      if (length == 0 || used + length > F) break;
      if (kind == kTavJpegFastValue) advance += static_cast<std::uint32_t>(e >> 10 & 15) + 1;
      else if (kind == kTavJpegFastZeroRun) advance += 16;
      else if (kind != kTavJpegFastEndOfBlock) break;
      used += length;
      if (kind == kTavJpegFastEndOfBlock) {
        end = kTavJpegSkipEndOfBlock;
        break;
      }
    }
    skip[i] = used | advance << 5 | end;
  }
  t->skip = skip;
  return true;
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
    t[c].store = dc_only               ? AcStore::None
                 : largest < (1u << 12) ? AcStore::Plain
                 : largest < (1u << 21) ? AcStore::Narrow
                                        : AcStore::Wide;
    t[c].fast_dc = t[c].fast ? t[c].dc->fast : nullptr;
    t[c].fast_ac = t[c].fast ? t[c].ac->fast : nullptr;
    t[c].skip = t[c].ac->skip;
  }
  return true;
}

inline BlockEnd decode_block(tavjpeg_context* ctx, std::uint64_t word, int n, tavjpeg_block* block, int c,
                             const ComponentTables& t) {
  switch (t.store) {
    case AcStore::Narrow:
      return decode_baseline_block<AcStore::Narrow>(ctx, word, n, block, c, t);
    case AcStore::Plain:
      return decode_baseline_block<AcStore::Plain>(ctx, word, n, block, c, t);
    case AcStore::None:
      return decode_baseline_block<AcStore::None>(ctx, word, n, block, c, t);
    default:
      return decode_baseline_block<AcStore::Wide>(ctx, word, n, block, c, t);
  }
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
    for (int k = 0; k < dv - 1; ++k)
      std::memcpy(base + (static_cast<std::size_t>(sy) * dv + k) * width, last, width);
  }
}

int upsample_entry(tavjpeg_context* ctx, int c) {
  upsample(ctx->planes[c], ctx->divisors[c], ctx->divisors[3 + c]);
  return tav::kOk;
}

// ---- row decoders ----

// What happens to one MCU's decoded blocks: transform, write into the planes, move the cursors and
// leave the blocks cleared for the next MCU.
using tav::detail::JpegKernels;

// The full transform of a block with more than its DC coefficient through the looked-up kernel.
inline void idct_samples(const JpegKernels& k, const tavjpeg_block* block, std::int32_t* samples) {
  if (block->extent > 1 && k.idct_samples) k.idct_samples(block->coefficients, samples);
  else tavjpeg_idct_full_samples(block, samples);
}

inline void idct_write(const JpegKernels& k, tavjpeg_context* ctx, const tavjpeg_block* block, int c,
                       std::uint8_t* out, std::uint32_t stride) {
  if (block->extent > 1 && k.idct_write) k.idct_write(block->coefficients, out, stride);
  else tavjpeg_idct_full_write(ctx, block, c, out, stride);
}

// The 1 x 1 transform of a component's blocks in place of its entry: one sample a block, the DC
// coefficient level-shifted and clamped as the entry does it. A block of a DC-only component holds
// its DC alone, so clearing it is one store.
void one_sample_blocks(tavjpeg_context* ctx, int c, tavjpeg_block* block) {
  tavjpeg_plane& p = ctx->planes[c];
  const std::size_t stride = p.stride;
  const std::uint8_t* rl = ctx->range_limit;
  const int rows = ctx->v[c], columns = ctx->h[c];
  std::uint8_t* row = p.cursor;
  for (int by = 0; by < rows; ++by, row += stride) {
    for (int bx = 0; bx < columns; ++bx, ++block) {
      const std::int64_t v = block->coefficients[0] >> 3;
      row[bx] = static_cast<std::uint64_t>(v + 512) < 1280 ? rl[v] : 0;
      if (block->extent == 1) {
        block->coefficients[0] = 0;
        block->extent = 0;
      } else {
        clear_block(ctx, block);
      }
    }
  }
  p.cursor += columns;
}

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
          if (full) idct_write(k, ctx, block, c, out, p.stride);
          else if (!reduced || block->extent <= 1 || !reduced(block->coefficients, out, stride)) idct(ctx, block, c, out, p.stride);
          clear_block(ctx, block);
        }
      }
      p.cursor += tile * ctx->h[c];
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
        ctx->idct[0](ctx, block, 0, p.cursor + static_cast<std::size_t>(by) * tile * stride + static_cast<std::size_t>(bx) * tile,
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
    tavjpeg_fuse_444(b, b + 1, b + 2, ctx->zigzag);
    for (int c = 0; c < 3; ++c) {
      tavjpeg_plane& p = ctx->planes[c];
      idct_write(k, ctx, b + c, c, p.cursor, p.stride);
      clear_block(ctx, b + c);
      p.cursor += 8;
    }
  }
};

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
    tavjpeg_chroma_terms(cb, cr, red, ctx->zigzag);
    alignas(32) std::int32_t y[kLuma][64];
    alignas(32) std::int32_t terms[3][64];
    for (int i = 0; i < kLuma; ++i) {
      idct_samples(k, b + i, y[i]);
      clear_block(ctx, b + i);
    }
    tavjpeg_block* term_blocks[3] = {red, cb, cr};
    for (int t = 0; t < 3; ++t) {
      idct_samples(k, term_blocks[t], terms[t]);
      clear_block(ctx, term_blocks[t]);
    }
    tavjpeg_plane& p = ctx->planes[0];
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

template <class Output>
int decode_row_sequential(tavjpeg_context* ctx) {
  ComponentTables tables[4];
  if (!resolve_tables(ctx, tables)) return tav::kBadStream;
  const int comps = ctx->frame_components;
  int result = tav::kOk;
  const JpegKernels kernels = tav::detail::jpeg_simd_kernels();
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
          for (int k = 0; k <= ctx->blocks_per_mcu; ++k) {
            std::memset(ctx->blocks[k].coefficients, 0, sizeof ctx->blocks[k].coefficients);
            ctx->blocks[k].extent = 0;
          }
          return s;
        }
      }
    }
    Output::run(ctx, kernels);
    if (ctx->restart_interval && ++ctx->mcu_counter >= static_cast<std::int32_t>(ctx->restart_interval)) {
      ctx->mcu_counter = 0;
      b.store();
      const int r = restart(ctx);
      if (r != tav::kOk) return r;
      b = Bits(ctx);
    }
  }
  b.store();
  for (int c = 0; c < comps; ++c)
    if (ctx->resample[c]) ctx->resample[c](ctx, c);
  return result;
}

// ---- progressive decoding ----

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
  std::int32_t p1;                        // 1 << Al
  std::uint64_t band;                     // positions Ss to Se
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

// The fewest blocks the DC first scans of a whole frame code.
inline std::int64_t coded_blocks(const tavjpeg_context* ctx) {
  std::int64_t n = 0;
  for (int c = 0; c < ctx->frame_components; ++c) n += component_blocks(ctx, c);
  return n;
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
      case 0xD9:
        ctx->scan_ended = 1;
        return 0;
      case 0xDA:
        r = tavjpeg_read_sos(ctx);
        if (r != tav::kOk) return r;
        return reset_handler(ctx) == tav::kOk ? 1 : tav::kNoMemory;
      case 0xC4:
        r = tavjpeg_read_dht(ctx);
        break;
      case 0xDD:
        r = tavjpeg_read_dri(ctx);
        break;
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
  tav::interleave3(a, b, c, line, ctx->width);
  for (int i = 0; i < 3; ++i) p[i].cursor += p[i].padded_width;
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
  ctx->tables_changed = 1;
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
  ctx->planes = jpeg_alloc<tavjpeg_plane>(comps);
  if (!ctx->planes) return tav::kNoMemory;
  for (int c = 0; c < comps; ++c) {
    tavjpeg_plane& p = ctx->planes[c];
    p.padded_width = padded;
    // Blocks are written compactly and resampled in place; the fused decoders write full planes,
    // those of subsampled chroma interleaved RGB into plane 0.
    const std::uint32_t samples = fused_interleaved && c == 0 ? 3 : 1;
    if (fused) p.stride = padded * samples;
    else if (sc == 1) p.stride = padded / ctx->divisors[c];
    else p.stride = padded / ctx->reduced_pattern[c];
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
    p.base = p.cursor = jpeg_alloc<std::uint8_t>(bytes);
    if (!p.base) return tav::kNoMemory;
    ctx->resampled_width[c] = padded / sc;
    ctx->resampled_rows[c] = static_cast<std::uint16_t>(rows / static_cast<int>(sc));
    if (fused) ctx->resample[c] = nullptr;
    else if (sc == 1) ctx->resample[c] = ctx->divisors[c] == 1 && ctx->divisors[3 + c] == 1 ? nullptr : upsample_entry;
  }
  ctx->emit_line = d->channels_out == 1 ? emit_plane0
                   : fused_interleaved   ? emit_rgb_plane
                   : converted           ? emit_converted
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
    if (blocks > kTavJpegProgressiveBudget / kBlockBytes) return tav::kNoMemory;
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
