// The JPEG decoder's sequential Huffman decoding of one block, inline for the row loop
// (jpeg_output.cpp) that runs it block after block with the bit word in registers; the tables it
// reads are resolved once a row (jpeg_huffman_decode.cpp).
#pragma once

#include <algorithm>
#include <cstdint>

#include "tav/codecs/jpeg/detail/jpeg_bit_reader.h"
#include "tav/codecs/jpeg/detail/jpeg_context.h"
#include "tav/codecs/jpeg/detail/jpeg_idct.h"
#include "tav/core/status_codes.h"

namespace tav::detail::jpegdec {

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

// Each component's tables for the row, with how its AC coefficients are stored; false when a
// table a component selects is missing.
bool resolve_tables(tavjpeg_context* ctx, ComponentTables* t);

// Internal to each file that includes it, as the bit reader.
namespace {

inline std::int32_t clamp_coefficient(std::int64_t v) {
  return v > kTavJpegCoefficientLimit    ? kTavJpegCoefficientLimit
         : v < -kTavJpegCoefficientLimit ? -kTavJpegCoefficientLimit
                                         : static_cast<std::int32_t>(v);
}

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
    [[maybe_unused]] std::uint32_t s = 0;
    if constexpr (Store == AcStore::None) {
      // Several symbols at once where no refill would have come between them (the word keeps 16
      // bits past the last point where one could) and the position stays within the block (none
      // would have stopped it); their values are passed over unread. A word that needs a refill
      // never passes.
      s = skip[word >> (64 - kTavJpegFastBits)];
      if (n >= static_cast<int>(s >> 6 & 127) && k + static_cast<int>(s >> 13 & 127) <= 64) {
        const int length = static_cast<int>(s & 31);
        word <<= length;
        n -= length;
        k += static_cast<int>(s >> 20);
        if (k >= 64) return {word, n, k, last, 1};
        continue;
      }
    }
    if (n < 16) [[unlikely]] {
      const Bits::Refilled r = Bits::refill(ctx, word, n);
      word = r.word;
      n = r.n;
      if constexpr (Store == AcStore::None) continue;
    }
    if constexpr (Store == AcStore::None) {
      // One symbol whose value comes after a refill: the code, the refill, the value.
      if ((s & kTavJpegSkipSplit) != 0 && k + static_cast<int>(s >> 13 & 127) <= 64) {
        const int code = static_cast<int>(s >> 6 & 127) - 16;
        const Bits::Refilled r = take_split(ctx, word, n, code, static_cast<int>(s & 31) - code);
        word = r.word;
        n = r.n;
        k += static_cast<int>(s >> 20);
        if (k >= 64) return {word, n, k, last, 1};
        continue;
      }
    }
    const std::int32_t e = fast[word >> (64 - kTavJpegFastBits)];
    const int kind = e >> 14 & 7;
    if ((e & 7 << 14) == kTavJpegFastValue << 14) [[likely]] {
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
      auto store = [&] {
        if constexpr (Store == AcStore::Wide) {
          coef[zz[k]] = clamp_coefficient(std::int64_t{e >> 17} * dq[k]);
        } else if constexpr (Store == AcStore::Narrow) {
          coef[zz[k]] = std::clamp((e >> 17) * static_cast<std::int32_t>(dq[k]), -kTavJpegCoefficientLimit,
                                   kTavJpegCoefficientLimit);
        } else if constexpr (Store == AcStore::Plain) {
          coef[zz[k]] = (e >> 17) * static_cast<std::int32_t>(dq[k]);
        }
      };
      // One test for both ends: the last position, or past it.
      if (k >= 63) [[unlikely]] {
        if (k > 63) return {word, n, k, last, tav::kBadStream};
        store();
        return {word, n, 64, 63, 1};
      }
      store();
      last = k++;
      continue;
    }
    if (kind == kTavJpegFastCode) {
      // The code here, its value (1 to 15 bits) after a refill where need would make one.
      const int code = e & 31, size = e >> 17;
      word <<= code;
      n -= code;
      k += e >> 10 & 15;
      if (k > 63) [[unlikely]]
        return {word, n, k, last, tav::kBadStream};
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
  if constexpr (Store == AcStore::None)
    block->extent = 1;
  else
    block->extent = eob ? last + 1 : 64;
  return {b.word, b.n, ctx->entropy_status};
}

inline BlockEnd decode_block(tavjpeg_context* ctx, std::uint64_t word, int n, tavjpeg_block* block, int c,
                             const ComponentTables& t) {
  switch (t.store) {
    case AcStore::Narrow: return decode_baseline_block<AcStore::Narrow>(ctx, word, n, block, c, t);
    case AcStore::Plain: return decode_baseline_block<AcStore::Plain>(ctx, word, n, block, c, t);
    case AcStore::None: return decode_baseline_block<AcStore::None>(ctx, word, n, block, c, t);
    default: return decode_baseline_block<AcStore::Wide>(ctx, word, n, block, c, t);
  }
}

}  // namespace

}  // namespace tav::detail::jpegdec
