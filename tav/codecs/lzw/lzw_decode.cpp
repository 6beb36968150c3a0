#include "tav/codecs/lzw/detail/lzw_decode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "tav/core/detail/port.h"
#include "tav/core/status_codes.h"

namespace {

constexpr std::int32_t kTableSize = 4096;
constexpr std::int32_t kMaxWidth = 12;
constexpr std::int32_t kStackStart = 1024;
constexpr std::int32_t kStackStep = 256;
constexpr std::uint16_t kNoCode = 0xFFFF;
// The arena of strings longer than 8 bytes grows to this at most; longer tables are walked.
constexpr std::int32_t kArenaStart = 16 << 10;
constexpr std::int32_t kArenaMost = 1 << 20;
// The length the clear and end codes' entries have: none that a string has.
constexpr std::int64_t kNotAString = 0xFFFF;
// TIFF data is fetched in blocks of this size (GIF's sub-blocks are at most 255 bytes).
constexpr std::int32_t kBlockBytes = 4096;

struct LzwNode {
  TessalyNode head;
  LorvenaStream* stream = nullptr;
  TessalyImageInfo image_info;
  std::int32_t variant = 0;
  std::int32_t row_bytes = 0;
  std::int32_t keep_bytes = 0;  // bytes of each row that reach the caller's line
  std::int32_t block_length = 0;
  std::int32_t block_position = 0;
  std::uint8_t block[kBlockBytes];  // block_length bytes are read into it before any is used
  // TIFF data is fetched in blocks up to the stream's end, found once.
  std::int64_t stream_position = -1;
  std::int64_t stream_end = -1;
  bool lsb_first = false;
  std::int32_t initial_width = 0;
  std::int32_t code_width = 0;
  std::uint16_t clear_code = 0;
  std::uint16_t end_code = 0;
  std::uint16_t previous_code = kNoCode;  // end_code once decoding has ended or failed
  std::int32_t pending = 0;               // bytes of the string in stack not yet delivered
  std::int32_t stack_length = 0;          // the string in stack, first byte first
  std::int32_t stack_capacity = 0;
  std::uint8_t* stack = nullptr;
  std::int32_t bit_count = 0;
  std::uint64_t bit_buffer = 0;  // bits above bit_count may hold leftovers
  std::int32_t next_code = 0;
  std::int32_t width_limit = 0;
  // The table is left uninitialised (a node is made per TIFF strip): the roots are set when the
  // node is made, and every other entry is written before a code may name it.
  std::uint16_t prefix[kTableSize];
  std::uint8_t suffix[kTableSize];
  std::uint16_t length[kTableSize];  // bytes of each entry's string
  // The first 8 bytes of each entry's string, first byte lowest (so its low byte is the string's
  // first): most strings are that short and go out in one store instead of a walk along their chain.
  std::uint64_t start[kTableSize];
  // Strings longer than 8 bytes are also kept whole in an arena (each made from its prefix's copy
  // there and one byte), so that one goes out in a single copy instead of a walk along its chain,
  // a dependent load per byte. where[] is the string's offset, -1 when it did not fit; it is
  // set for every such entry when the entry is made. Emptied with the table.
  std::int32_t where[kTableSize];
  std::uint8_t* arena = nullptr;
  std::int32_t arena_size = 0;
  std::int32_t arena_capacity = 0;
  // A TIFF strip of moderate size is decoded whole at its first line into strip: every string
  // is then a copy of bytes already there (an entry is its prefix's string where that was put,
  // one byte longer), so start[] holds that offset and the length (span) and no table of strings
  // is built. good is how far the strip decoded (-1 before it is), status what stopped it short.
  std::uint8_t* strip_buffer = nullptr;  // the roots (clear_code bytes), then the strip
  std::uint8_t* strip = nullptr;
  std::int64_t strip_bytes = 0;
  std::int64_t strip_good = -1;
  std::int32_t strip_status = tav::kOk;
  std::int64_t strip_line = 0;  // the next line handed out
};

LzwNode* of(TessalyNode* n) { return reinterpret_cast<LzwNode*>(n); }

std::int32_t limit_for(const LzwNode* z, std::int32_t width) {
  return (1 << width) - (z->variant == kTavLZWVariantTIFF ? 1 : 0);
}

// One block of coded bytes; false at the end of the data.
bool fetch_block(LzwNode* z) {
  LorvenaStream* s = z->stream;
  z->block_position = 0;
  if (z->variant == kTavLZWVariantGIF) {
    // A length of 0 ends the sub-blocks; the next fetch takes the following byte as a length.
    do {
      const std::int32_t n = s->getc(s->storage);
      if (n < 0) return false;
      z->block_length = n;
      const std::int32_t at = s->tell(s->storage);
      if (n > 0 && s->read(z->block, n, 1, s->storage) != 1) {
        // A sub-block cut short by the end of the data: the bytes it has still decode.
        if (at < 0 || s->seek(s->storage, at, 0) != 0) return false;
        std::int32_t got = 0;
        for (std::int32_t c; got < n && (c = s->getc(s->storage)) >= 0;) z->block[got++] = static_cast<std::uint8_t>(c);
        if (got == 0) return false;
        z->block_length = got;
      }
    } while (z->block_length == 0);
    return true;
  }
  std::int32_t n = 1;
  if (z->stream_end >= 0)
    n = static_cast<std::int32_t>(std::min<std::int64_t>(kBlockBytes, z->stream_end - z->stream_position));
  if (n <= 0 || s->read(z->block, n, 1, s->storage) != 1) return false;
  z->stream_position += n;
  z->block_length = n;
  return true;
}

bool grow_arena(LzwNode* z, std::int32_t more) {
  const std::int64_t need = std::int64_t{z->arena_size} + more;
  if (need > kArenaMost) return false;
  std::int64_t cap = std::max<std::int64_t>(kArenaStart, std::int64_t{z->arena_capacity} * 2);
  while (cap < need) cap *= 2;
  cap = std::min<std::int64_t>(cap, kArenaMost);
  auto* a = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(cap)];
  if (!a) return false;
  if (z->arena_size > 0) std::memcpy(a, z->arena, static_cast<std::size_t>(z->arena_size));
  delete[] z->arena;
  z->arena = a;
  z->arena_capacity = static_cast<std::int32_t>(cap);
  return true;
}

// Keeps the new entry's string (length bytes, above 8) whole: its prefix's string and its suffix.
void keep_whole(LzwNode* z, std::int32_t entry, std::int32_t prefix, std::int32_t length) {
  z->where[entry] = -1;
  const std::int32_t head = length - 1;  // the prefix's length, 8 or more
  if (head > 8 && z->where[prefix] < 0) return;
  if (z->arena_capacity - z->arena_size < length && !grow_arena(z, length)) return;
  std::uint8_t* to = z->arena + z->arena_size;
  if (head > 8) {
    std::memcpy(to, z->arena + z->where[prefix], static_cast<std::size_t>(head));
  } else if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(to, &z->start[prefix], 8);
  } else {
    std::uint64_t h = z->start[prefix];
    for (std::int32_t i = 0; i < 8; ++i, h >>= 8) to[i] = static_cast<std::uint8_t>(h);
  }
  to[head] = z->suffix[entry];
  z->where[entry] = z->arena_size;
  z->arena_size += length;
}

// Writes the length bytes of code's string at dst, walking its chain from the last byte. room
// bytes may be written at dst (at least length).
inline void write_string(const LzwNode* z, std::uint8_t* dst, std::int32_t code, std::int32_t length,
                         std::int64_t room) {
  if (length > 8 && z->where[code] >= 0) {
    std::memcpy(dst, z->arena + z->where[code], static_cast<std::size_t>(length));
    return;
  }
  if constexpr (std::endian::native == std::endian::little) {
    if (length <= 8) {
      if (room >= 8) {
        std::memcpy(dst, &z->start[code], 8);
      } else {
        std::uint64_t h = z->start[code];
        for (std::int32_t i = 0; i < length; ++i, h >>= 8) dst[i] = static_cast<std::uint8_t>(h);
      }
      return;
    }
    // The tail by the chain, the first 8 bytes from the start table.
    std::int32_t c = code;
    for (std::int32_t i = length - 1; i >= 8; --i) {
      dst[i] = z->suffix[c];
      c = z->prefix[c];
    }
    std::memcpy(dst, &z->start[code], 8);
    return;
  }
  std::int32_t c = code;
  for (std::int32_t i = length - 1; i > 0; --i) {
    dst[i] = z->suffix[c];
    c = z->prefix[c];
  }
  dst[0] = z->suffix[c];
}

// The decoder's registers, held in locals over a decoding loop (stores through the output could
// alias the node's fields) and put back after it.
struct Registers {
  std::uint64_t bits;
  std::int32_t count;
  std::int32_t width;
  std::int32_t next;
  std::int32_t limit;
  std::int32_t prev;
  std::int32_t bpos;
  std::int32_t blen;
};

Registers load_registers(const LzwNode* z) {
  return {z->bit_buffer,  z->bit_count,     z->code_width,     z->next_code,
          z->width_limit, z->previous_code, z->block_position, z->block_length};
}

void store_registers(LzwNode* z, const Registers& r) {
  z->bit_buffer = r.bits;
  z->bit_count = r.count;
  z->code_width = r.width;
  z->next_code = r.next;
  z->width_limit = r.limit;
  z->previous_code = static_cast<std::uint16_t>(r.prev);
  z->block_position = r.bpos;
  z->block_length = r.blen;
}

// The next code of r.width bits, or -1 at the end of the data.
template <bool kLsb>
inline std::int32_t read_code(LzwNode* z, Registers& r) {
  while (r.count < r.width) {
    if (r.bpos == r.blen) {
      if (!fetch_block(z)) return -1;
      r.bpos = 0;
      r.blen = z->block_length;
    }
    const std::uint64_t b = z->block[r.bpos++];
    if constexpr (kLsb)
      r.bits |= b << r.count;
    else
      r.bits = (r.bits << 8) | b;
    r.count += 8;
  }
  std::int32_t code;
  if constexpr (kLsb) {
    code = static_cast<std::int32_t>(r.bits & ((1u << r.width) - 1u));
    r.bits >>= r.width;
    r.count -= r.width;
  } else {
    r.count -= r.width;
    code = static_cast<std::int32_t>((r.bits >> r.count) & ((1u << r.width) - 1u));
    r.bits &= (std::uint64_t{1} << r.count) - 1u;
  }
  return code;
}

bool reserve_stack(LzwNode* z, std::int32_t n) {
  if (n <= z->stack_capacity) return true;
  const std::int32_t grown = z->stack_capacity + (n - z->stack_capacity + kStackStep - 1) / kStackStep * kStackStep;
  auto* s = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(grown)];
  if (!s) return false;
  std::memcpy(s, z->stack, static_cast<std::size_t>(z->stack_length));
  delete[] z->stack;
  z->stack = s;
  z->stack_capacity = grown;
  return true;
}

// Copies the part of src[0, n) that lands in [pos, keep) of dst.
inline void store(std::uint8_t* dst, std::int64_t pos, std::int64_t keep, const std::uint8_t* src, std::int64_t n) {
  if (pos >= keep) return;
  const std::int64_t m = std::min(n, keep - pos);
  std::memcpy(dst + pos, src, static_cast<std::size_t>(m));
}

// The fast loops take runs of codes with no check on each: a run can pass neither the block's end
// (a code has at most 12 bits; a refill reads 8 bytes), nor the room its strings go to, nor a
// change of width, so that one count of codes bounds them all, and the width is a constant in it.
// The bits are held left-aligned when most significant first (those below the held ones are the
// stream's next, or zero) and put back right-aligned after the runs.
struct FastBits {
  std::uint64_t held;
  std::int32_t count;
  const std::uint8_t* in;  // the next byte of the block
};

template <bool kLsb>
FastBits fast_bits(const LzwNode* z, const Registers& r) {
  if constexpr (kLsb) return {r.bits, r.count, z->block + r.bpos};
  return {r.count == 0 ? 0 : r.bits << (64 - r.count), r.count, z->block + r.bpos};
}

template <bool kLsb>
void put_fast_bits(const LzwNode* z, const FastBits& b, Registers& r) {
  if constexpr (kLsb)
    r.bits = b.held & ((std::uint64_t{1} << b.count) - 1u);
  else
    r.bits = b.count == 0 ? 0 : b.held >> (64 - b.count);
  r.count = b.count;
  r.bpos = static_cast<std::int32_t>(b.in - z->block);
}

// Tops the bits up to 56 or more when fewer than kWidth are held; 8 bytes must be left at in.
template <bool kLsb, std::int32_t kWidth>
[[gnu::always_inline]] inline void refill(std::uint64_t& held, std::int32_t& count, const std::uint8_t*& in) {
  if (count >= kWidth) return;
  std::uint64_t v;
  std::memcpy(&v, in, 8);
  if constexpr (kLsb) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    held |= v << count;
  } else {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    held |= v >> count;
  }
  in += (63 - count) >> 3;
  count |= 56;
}

template <bool kLsb, std::int32_t kWidth>
[[gnu::always_inline]] inline std::int32_t peek(std::uint64_t held) {
  return static_cast<std::int32_t>(kLsb ? held & ((1u << kWidth) - 1u) : held >> (64 - kWidth));
}

template <bool kLsb, std::int32_t kWidth>
[[gnu::always_inline]] inline void take(std::uint64_t& held, std::int32_t& count) {
  if constexpr (kLsb)
    held >>= kWidth;
  else
    held <<= kWidth;
  count -= kWidth;
}

// Runs of run.go<kLsb, width>() from r's state until one stops at a code it leaves to the general
// loop, run.most() (the codes its room takes) is 0, or the table is full. run holds bits, next and
// run_end.
template <bool kLsb, class Run>
void drive_runs(LzwNode* z, Registers& r, Run& run) {
  const std::int32_t tiff_step = z->variant == kTavLZWVariantTIFF ? 1 : 0;
  const std::uint8_t* const in_last = z->block + r.blen - 8;
  for (;;) {
    // The next code at which the width grows or the table is full.
    const std::int32_t stop = r.width < kMaxWidth ? r.limit : kTableSize;
    const std::int64_t left_bytes = in_last - run.bits.in;
    const std::int64_t safe = left_bytes < 0 ? 0 : (8 * left_bytes + run.bits.count) / 12;
    run.run_end = run.next + static_cast<std::int32_t>(std::min<std::int64_t>({safe, run.most(), stop - run.next}));
    if (run.next == run.run_end) return;
    bool whole = false;
    switch (r.width) {
      case 3: whole = run.template go<kLsb, 3>(); break;
      case 4: whole = run.template go<kLsb, 4>(); break;
      case 5: whole = run.template go<kLsb, 5>(); break;
      case 6: whole = run.template go<kLsb, 6>(); break;
      case 7: whole = run.template go<kLsb, 7>(); break;
      case 8: whole = run.template go<kLsb, 8>(); break;
      case 9: whole = run.template go<kLsb, 9>(); break;
      case 10: whole = run.template go<kLsb, 10>(); break;
      case 11: whole = run.template go<kLsb, 11>(); break;
      case 12: whole = run.template go<kLsb, 12>(); break;
      default: break;
    }
    // A run may end at the width's change having stopped short (a line's at an entry of 8 bytes).
    if (run.next == stop && stop != kTableSize) {
      ++r.width;
      r.limit = (1 << r.width) - tiff_step;
    }
    if (!whole || run.next == kTableSize) return;
  }
}

// Line by line: a code naming an entry of at most 8 bytes (put in one 8-byte store from the start
// table) that makes an entry of at most 8, with a previous code known; the room is the line's,
// 8 bytes a code. The clear and end codes' lengths are kNotAString. Entries this short need no
// prefix or suffix (only longer strings are walked). Little-endian machines only.
struct LineRun {
  LzwNode* z;
  std::uint8_t* dst;
  std::int64_t pos;
  std::int64_t keep;
  FastBits bits;
  std::int32_t next;
  std::int32_t run_end;
  std::int32_t prev;
  std::uint64_t prev_start;
  std::int32_t prev_length;

  std::int64_t most() const { return prev_length >= 8 || keep - pos < 8 ? 0 : (keep - pos) / 8; }

  template <bool kLsb, std::int32_t kWidth>
  [[gnu::always_inline]] bool go() {
    std::uint64_t* const start = z->start;
    std::uint16_t* const length = z->length;
    auto [held, count, in] = bits;
    std::int32_t n = next;
    std::int64_t at = pos;
    std::int32_t p = prev;
    std::uint64_t ps = prev_start;
    std::int32_t pl = prev_length;
    bool whole = true;
    while (n != run_end) {
      refill<kLsb, kWidth>(held, count, in);
      const std::int32_t code = peek<kLsb, kWidth>(held);
      if (code >= n) {
        whole = false;
        break;
      }
      const std::int32_t len = length[code];
      if (len > 8) {
        whole = false;
        break;
      }
      take<kLsb, kWidth>(held, count);
      const std::uint64_t s = start[code];
      start[n] = ps | (s & 0xFF) << (8 * pl);
      length[n] = static_cast<std::uint16_t>(pl + 1);
      ++n;
      std::memcpy(dst + at, &s, 8);
      at += len;
      p = code;
      ps = s;
      pl = len;
      if (len == 8) break;  // the next entry would be longer
    }
    bits = {held, count, in};
    next = n;
    pos = at;
    prev = p;
    prev_start = ps;
    prev_length = pl;
    return whole && pl < 8;
  }
};

// The next code that names an entry, past the clear codes (each empties the table); -1 where
// decoding ends: after the end code, at the end of the data, and at a code that names no entry
// (which ends it too).
template <bool kLsb>
inline std::int32_t entry_code(LzwNode* z, Registers& r, std::int32_t clear, std::int32_t end, std::int32_t tiff_step) {
  if (r.prev == end) return -1;
  std::int32_t code;
  for (;;) {
    code = read_code<kLsb>(z, r);
    if (code != clear) break;
    r.width = z->initial_width;
    r.next = clear + 2;
    r.prev = kNoCode;
    z->arena_size = 0;
    r.limit = (1 << r.width) - tiff_step;
  }
  if (code < 0 || code == end || code > r.next || (r.prev == kNoCode && code >= r.next)) {
    r.prev = end;
    return -1;
  }
  return code;
}

template <bool kLsb>
[[gnu::noinline]] std::int64_t produce_fast(LzwNode* z, std::uint8_t* dst, std::int64_t pos, std::int64_t keep,
                                            Registers& r) {
  LineRun run{z, dst, pos, keep, fast_bits<kLsb>(z, r), r.next, r.next, r.prev, z->start[r.prev], z->length[r.prev]};
  drive_runs<kLsb>(z, r, run);
  put_fast_bits<kLsb>(z, run.bits, r);
  r.prev = run.prev;
  r.next = run.next;
  return run.pos;
}

// Decodes n bytes, of which the first keep go to dst (null when keep is 0). 1, -3 or -1.
// The decoder's state lives in locals here: stores through dst could alias the node's fields.
template <bool kLsb>
std::int32_t produce(LzwNode* z, std::uint8_t* dst, std::int64_t n, std::int64_t keep) {
  std::int64_t pos = 0;
  if (z->pending > 0) {
    const std::int64_t take = std::min<std::int64_t>(z->pending, n);
    store(dst, 0, keep, z->stack + (z->stack_length - z->pending), take);
    z->pending -= static_cast<std::int32_t>(take);
    pos = take;
  }
  const std::int32_t clear = z->clear_code;
  const std::int32_t end = z->end_code;
  const std::int32_t tiff_step = z->variant == kTavLZWVariantTIFF ? 1 : 0;
  Registers r = load_registers(z);
  auto& [bits, count, width, next, limit, prev, bpos, blen] = r;
  std::int32_t status = tav::kOk;
  while (pos < n) {
    if constexpr (std::endian::native == std::endian::little) {
      if (prev != end && prev != kNoCode) pos = produce_fast<kLsb>(z, dst, pos, keep, r);
      if (pos >= n) break;
    }
    const std::int32_t code = entry_code<kLsb>(z, r, clear, end, tiff_step);
    if (code < 0) {
      status = tav::kBadInput;
      break;
    }
    if (prev != kNoCode && next < kTableSize) {
      // A full table takes no entries; decoding goes on with 12-bit codes until a clear code.
      z->prefix[next] = static_cast<std::uint16_t>(prev);
      z->suffix[next] = static_cast<std::uint8_t>(z->start[code == next ? prev : code]);
      const std::int32_t grown = z->length[prev];
      z->length[next] = static_cast<std::uint16_t>(grown + 1);
      z->start[next] = grown < 8 ? z->start[prev] | std::uint64_t{z->suffix[next]} << (8 * grown) : z->start[prev];
      if (grown >= 8) keep_whole(z, next, prev, grown + 1);
      ++next;
      if (next == limit && next != kTableSize && width < kMaxWidth) {
        ++width;
        limit = (1 << width) - tiff_step;
      }
    }
    prev = code;
    const std::int32_t len = z->length[code];
    if (pos + len <= keep) {
      write_string(z, dst + pos, code, len, keep - pos);
      pos += len;
    } else if (pos >= keep && pos + len <= n) {
      pos += len;
    } else {
      if (!reserve_stack(z, len)) {
        status = tav::kNoMemory;
        break;
      }
      write_string(z, z->stack, code, len, z->stack_capacity);
      z->stack_length = len;
      const std::int64_t take = std::min<std::int64_t>(len, n - pos);
      store(dst, pos, keep, z->stack, take);
      pos += take;
      z->pending = len - static_cast<std::int32_t>(take);
    }
  }
  store_registers(z, r);
  return status;
}

std::int32_t produce(LzwNode* z, std::uint8_t* dst, std::int64_t n, std::int64_t keep) {
  return z->lsb_first ? produce<true>(z, dst, n, keep) : produce<false>(z, dst, n, keep);
}

// The longest string a table of kTableSize entries makes, and the bytes a copy may write past
// its end.
constexpr std::int64_t kLongestString = kTableSize;
constexpr std::int64_t kCopySlack = 16;
// Strips up to this size are decoded whole; larger ones line by line.
constexpr std::int64_t kWholeStripMost = 4 << 20;

// Copies n bytes from from to to (from < to) front to back, so that a source running into the
// destination repeats its start, as a string made from itself does. May write kCopySlack bytes
// past the end.
inline void copy_forward(std::uint8_t* to, const std::uint8_t* from, std::int32_t n) {
  const std::ptrdiff_t d = to - from;
  if (d >= 16) {
    for (std::int32_t i = 0; i < n; i += 16) std::memcpy(to + i, from + i, 16);
  } else if (d >= 8) {
    for (std::int32_t i = 0; i < n; i += 8) std::memcpy(to + i, from + i, 8);
  } else {
    // A period below 8 (runs of a pixel): the first 8 bytes one by one, then 8 at a time from a
    // whole number of periods back (8 to 14 bytes, the bytes before to being the period's too).
    const std::int32_t head = n < 8 ? n : 8;
    for (std::int32_t i = 0; i < head; ++i) to[i] = from[i];
    const std::ptrdiff_t back = d * ((8 + d - 1) / d);
    for (std::int32_t i = 8; i < n; i += 8) std::memcpy(to + i, to + i - back, 8);
  }
}

// Where a strip decoded whole keeps an entry (in start[]): its string's offset in strip_buffer,
// its length above. The roots are bytes at the buffer's start, so a root goes out as any string.
inline std::uint64_t span(std::int64_t at, std::int64_t length) {
  return static_cast<std::uint64_t>(at) | static_cast<std::uint64_t>(length) << 32;
}

// Copies the string of entry to base + to; may write kCopySlack bytes past it.
inline void copy_span(std::uint8_t* base, std::int64_t to, std::uint64_t entry) {
  const std::uint32_t from = static_cast<std::uint32_t>(entry);
  const auto len = static_cast<std::int32_t>(entry >> 32);
  if (len <= 8 && to - from >= len) {
    // The string ends at or before its destination: one load of 8 bytes, then one store.
    std::uint64_t v;
    std::memcpy(&v, base + from, 8);
    std::memcpy(base + to, &v, 8);
  } else {
    copy_forward(base + to, base + from, len);
  }
}

// A strip decoded whole: a code naming an entry (or the one being defined) with a previous code
// known; the room is the strip's, 8 bytes a code (a longer string shortens the run), and its
// slack takes the 8-byte stores. The clear and end codes' lengths are kNotAString.
struct StripRun {
  std::uint8_t* base;    // strip_buffer
  std::uint64_t* entry;  // the node's start[]
  FastBits bits;
  std::int32_t next;
  std::int32_t run_end;
  std::uint64_t made;  // the entry the next code makes: prev's string and one byte
  std::int64_t at;     // where the next string goes
  std::int64_t total;  // the strip's end

  std::int64_t most() const { return total - at < 0 ? 0 : (total - at) / 8; }

  template <bool kLsb, std::int32_t kWidth>
  [[gnu::always_inline]] bool go() {
    std::uint8_t* const b = base;
    std::uint64_t* const e = entry;
    auto [held, count, in] = bits;
    std::int32_t n = next;
    std::int32_t end = run_end;
    std::uint64_t m = made;
    std::int64_t a = at;
    bool whole = true;
    while (n != end) {
      refill<kLsb, kWidth>(held, count, in);
      const std::int32_t code = peek<kLsb, kWidth>(held);
      if (code > n) {
        whole = false;
        break;
      }
      // The code being defined (a run) is prev's string and its first byte: made.
      const std::uint64_t it = code == n ? m : e[code];
      const auto len = static_cast<std::int64_t>(it >> 32);
      // Every entry below n ends at or before a (the newest ends with the first byte of the
      // previous code's string), so a short one is one load and one store; the one being defined
      // runs into a and is copied byte by byte from behind.
      const std::uint8_t* from = b + static_cast<std::uint32_t>(it);
      if (len <= 8 && code != n) {
        std::uint64_t v;
        std::memcpy(&v, from, 8);
        std::memcpy(b + a, &v, 8);
      } else if (len == kNotAString) {
        whole = false;
        break;
      } else {
        copy_forward(b + a, from, static_cast<std::int32_t>(len));
        const std::int64_t room = total - a - len;
        if (room < 8 * std::int64_t{end - n - 1}) end = n + 1 + static_cast<std::int32_t>(room < 0 ? 0 : room / 8);
      }
      take<kLsb, kWidth>(held, count);
      e[n++] = m;
      m = span(a, len + 1);
      a += len;
    }
    bits = {held, count, in};
    next = n;
    made = m;
    at = a;
    return whole;
  }
};

// Answers where the runs stopped (an offset in strip_buffer), with made the entry the next code
// makes.
template <bool kLsb>
[[gnu::noinline]] std::int64_t strip_fast(LzwNode* z, std::int64_t at, std::uint64_t& made, Registers& r) {
  StripRun run{
      z->strip_buffer, z->start, fast_bits<kLsb>(z, r), r.next, r.next, made, at, z->clear_code + z->strip_bytes};
  drive_runs<kLsb>(z, r, run);
  put_fast_bits<kLsb>(z, run.bits, r);
  r.next = run.next;
  made = run.made;
  return run.at;
}

// Decodes the strip into z->strip up to z->strip_bytes (or where the codes fail), reading the
// same codes produce would for its lines. Here prev only tells whether a code came before (and
// whether decoding ended); made stands for its string.
template <bool kLsb>
void decode_strip(LzwNode* z) {
  std::uint8_t* const base = z->strip_buffer;
  std::uint64_t* const entry = z->start;
  const std::int32_t clear = z->clear_code;
  const std::int32_t end = z->end_code;
  const std::int64_t total = clear + z->strip_bytes;
  const std::int32_t tiff_step = z->variant == kTavLZWVariantTIFF ? 1 : 0;
  Registers r = load_registers(z);
  auto& [bits, count, width, next, limit, prev, bpos, blen] = r;
  std::int64_t at = clear;  // offsets in strip_buffer, past the roots
  std::uint64_t made = 0;   // the entry the next code makes: prev's string and one byte
  std::int32_t status = tav::kOk;
  while (at < total) {
    if constexpr (std::endian::native == std::endian::little) {
      if (prev != end && prev != kNoCode) {
        at = strip_fast<kLsb>(z, at, made, r);
        if (at >= total) break;
      }
    }
    const std::int32_t code = entry_code<kLsb>(z, r, clear, end, tiff_step);
    if (code < 0) {
      status = tav::kBadInput;
      break;
    }
    if (prev != kNoCode && next < kTableSize) {
      // The new entry is prev's string and the first byte of code's, which goes right after it.
      entry[next] = made;
      ++next;
      if (next == limit && next != kTableSize && width < kMaxWidth) {
        ++width;
        limit = (1 << width) - tiff_step;
      }
    }
    prev = code;
    const std::uint64_t e = entry[code];
    copy_span(base, at, e);
    made = span(at, static_cast<std::int64_t>(e >> 32) + 1);
    at += static_cast<std::int64_t>(e >> 32);
  }
  store_registers(z, r);
  z->strip_good = std::min(at, total) - clear;
  z->strip_status = status;
}

// The next line of a strip decoded whole: 1, or what stopped the strip short (-3) for the line it
// stopped in and every later one, as produce answers.
std::int32_t whole_strip_line(LzwNode* z, std::uint8_t* dst) {
  if (z->strip_good < 0) z->lsb_first ? decode_strip<true>(z) : decode_strip<false>(z);
  const std::int64_t at = z->strip_line++ * z->row_bytes;
  const std::int64_t good = z->strip_good - at;
  if (good >= z->row_bytes) {
    std::memcpy(dst, z->strip + at, static_cast<std::size_t>(z->keep_bytes));
    return 1;
  }
  if (good > 0) std::memcpy(dst, z->strip + at, static_cast<std::size_t>(std::min<std::int64_t>(good, z->keep_bytes)));
  return z->strip_status != tav::kOk ? z->strip_status : tav::kBadInput;
}

std::int32_t lzw_info(TessalyNode* node, TessalyImageInfo* out) {
  if (!node || !out) return tav::kBadArgument;
  *out = of(node)->image_info;
  return 1;
}

std::int32_t lzw_line(TessalyNode* node, std::uint8_t* buffer) {
  if (!node || !buffer) return tav::kBadArgument;
  LzwNode* z = of(node);
  if (z->strip) return whole_strip_line(z, buffer);
  return produce(z, buffer, z->row_bytes, z->keep_bytes);
}

std::int32_t lzw_free(TessalyNode* node) {
  if (!node) return tav::kBadArgument;
  LzwNode* z = of(node);
  delete[] z->stack;
  delete[] z->arena;
  delete[] z->strip_buffer;
  delete z;
  return 1;
}

TessalyNode* error_node(std::int32_t status) { return tav_tessaly_error_node(status); }

}  // namespace

TessalyNode* tavlzw_decoder_new(LorvenaStream* stream, std::int32_t first_line, std::int32_t count,
                                const TessalyImageInfo* image, std::int32_t row_bytes, std::int32_t min_code_size,
                                std::int32_t variant, std::int32_t lsb_first) {
  // Sizes above 11 would put the clear code past the table.
  if (!stream || !image || first_line < 0 || count <= 0 || image->height <= 0 || row_bytes <= 0 || min_code_size < 1 ||
      min_code_size > 11)
    return error_node(tav::kBadArgument);
  const std::int32_t height = image->height;
  if (first_line >= height) first_line = height - 1;
  if (count > height - first_line) count = height - first_line;

  auto* z = new (std::nothrow) LzwNode;
  if (!z) return error_node(tav::kNoMemory);
  z->stack = new (std::nothrow) std::uint8_t[kStackStart];
  if (!z->stack) {
    delete z;
    return error_node(tav::kNoMemory);
  }
  z->stack_capacity = kStackStart;
  z->head.status = tav::kOk;
  z->head.info = lzw_info;
  z->head.line = lzw_line;
  z->head.free = lzw_free;
  z->stream = stream;
  z->image_info = *image;
  z->image_info.height = count;
  z->variant = variant;
  z->row_bytes = row_bytes;
  const auto line = tav::packed_line_bytes(image->width > 0 ? image->width : 0, 1,
                                           static_cast<std::uint32_t>(image->depth_code) >> 16);
  z->keep_bytes = static_cast<std::int32_t>(std::min<tav::i64>(row_bytes, line ? *line : 0));
  z->lsb_first = lsb_first == 1 || variant == kTavLZWVariantGIF;
  if (variant != kTavLZWVariantGIF) {
    const std::int32_t at = stream->tell(stream->storage);
    if (at >= 0 && stream->seek(stream->storage, 0, 2) == 0) {
      const std::int32_t end = stream->tell(stream->storage);
      if (stream->seek(stream->storage, at, 0) == 0 && end >= at) {
        z->stream_position = at;
        z->stream_end = end;
      }
    }
  }
  z->clear_code = static_cast<std::uint16_t>(1 << min_code_size);
  z->end_code = static_cast<std::uint16_t>(z->clear_code + 1);
  z->initial_width = min_code_size == 1 ? 3 : min_code_size + 1;
  z->code_width = z->initial_width;
  z->next_code = z->clear_code + 2;
  z->width_limit = limit_for(z, z->code_width);
  // A TIFF strip is decoded whole when it is small enough (and the buffer can be had; else line
  // by line), from its first line on. Its roots need only their length.
  const std::int64_t whole = (std::int64_t{first_line} + count) * row_bytes;
  if (variant == kTavLZWVariantTIFF && whole <= kWholeStripMost) {
    const std::int64_t roots = z->clear_code;
    z->strip_buffer =
        new (std::nothrow) std::uint8_t[static_cast<std::size_t>(roots + whole + kLongestString + kCopySlack)];
    if (z->strip_buffer) {
      z->strip = z->strip_buffer + roots;
      z->strip_bytes = whole;
      z->strip_line = first_line;
      for (std::int32_t i = 0; i < roots; ++i) {
        z->strip_buffer[i] = static_cast<std::uint8_t>(i);
        z->start[i] = span(i, 1);
      }
      z->start[z->clear_code] = z->start[z->end_code] = span(0, kNotAString);
      return &z->head;
    }
  }
  for (std::int32_t i = 0; i < z->clear_code; ++i) z->length[i] = 1;
  z->length[z->clear_code] = z->length[z->end_code] = kNotAString;
  for (std::int32_t i = 0; i < z->clear_code; ++i) {
    z->suffix[i] = static_cast<std::uint8_t>(i);
    z->start[i] = static_cast<std::uint64_t>(i);
  }
  // Skips the first lines; a failure here shows on the first line.
  const std::int64_t skip = std::int64_t{first_line} * row_bytes;
  if (skip > 0) produce(z, nullptr, skip, 0);
  return &z->head;
}
