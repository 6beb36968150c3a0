// The JPEG decoder's entropy input: a bit word over the coded data that stops at a marker, and the
// Huffman symbols and values taken from it, shared by the sequential and the progressive decoder.
// Inline, as the block loops keep the word in registers.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "tav/codecs/jpeg/detail/jpeg_context.h"
#include "tav/codecs/jpeg/detail/jpeg_decode_stages.h"
#include "tav/codecs/jpeg/detail/jpeg_stream.h"
#include "tav/core/status_codes.h"

namespace tav::detail::jpegdec {

// Internal to each file that includes it, as it was to one: the compiler then inlines and keeps
// out of line what it did there (shared copies make it keep more of the fast loops apart).
namespace {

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
// 0xFF: true when taken. Otherwise the bytes in front of the first 0xFF are taken, false.
inline bool take_whole_bytes(const std::uint8_t* buf, std::uint64_t& word, int& n, int& pos) {
  std::uint64_t v;
  std::memcpy(&v, buf + pos, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  // The first k bytes (k from 1 to 8); in x a 0xFF among them is a zero byte.
  int k = (64 - n) >> 3;
  std::uint64_t taken = v & ~std::uint64_t{0} << (64 - 8 * k);
  const std::uint64_t x = ~taken;
  // Every 0xFF is marked, and a 0xFE right in front of one may be too (the borrow): the bytes in
  // front of the first mark are none of them 0xFF.
  const std::uint64_t ff = (x - 0x0101010101010101u) & taken & 0x8080808080808080u;
  if (ff != 0) {
    k = std::countl_zero(ff) >> 3;  // 0 to 7
    taken = v & ~(~std::uint64_t{0} >> (8 * k));
  }
  word |= taken >> n;
  n += 8 * k;
  pos += k;
  return ff == 0;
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
          if (!reload(ctx)) {
            next = -1;  // data that end in 0xFF bytes end without a marker
            break;
          }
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
  // fill's first step does (and then its last, the word holding more than 56 bits); fill goes on
  // from a 0xFF.
  [[gnu::noinline]] static Refilled refill(tavjpeg_context* ctx, std::uint64_t word, int n) {
    int pos = ctx->input_position;
    if (ctx->input_fill - pos >= 8 && ctx->marker_stop > 0 && n <= 56) {
      const bool whole = take_whole_bytes(ctx->input_buffer, word, n, pos);
      ctx->input_position = pos;
      if (whole) {
        ctx->bit_word = word;
        ctx->bits_in_buffer = n;
        return {word, n};
      }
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

// Large enough for every predictor a valid stream makes, small enough that no sum overflows.
constexpr std::int32_t kPredictorLimit = 1 << 16;

}  // namespace

}  // namespace tav::detail::jpegdec
