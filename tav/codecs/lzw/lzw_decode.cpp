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
  // one byte longer), so where[] holds that offset and no table of strings is built. good is
  // how far the strip decoded (-1 before it is), status what stopped it short.
  std::uint8_t* strip_buffer = nullptr;  // the roots (clear_code bytes), then the strip
  std::uint8_t* strip = nullptr;
  std::int64_t strip_bytes = 0;
  std::int64_t strip_good = -1;
  std::int32_t strip_status = 1;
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
      if (n > 0 && s->read(z->block, n, 1, s->storage) != 1) return false;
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
  return {z->bit_buffer, z->bit_count,      z->code_width,     z->next_code,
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

// The fast loops' reading: when fewer than r.width bits are held, takes the whole bytes that fit
// in 64 bits from the block at once (the caller has made sure 8 are there). Then peek gives the
// next code without taking it, so that a loop can leave a code it does not handle to the general
// one, and take consumes it.
template <bool kLsb>
inline void refill_fast(const LzwNode* z, Registers& r) {
  if (r.count >= r.width) return;
  std::uint64_t v;
  std::memcpy(&v, z->block + r.bpos, 8);
  const std::int32_t k = (63 - r.count) >> 3;  // 6 or 7: the count is below 12
  if constexpr (kLsb) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    const std::int32_t held = r.count + 8 * k;
    r.bits = (r.bits | v << r.count) & ((std::uint64_t{1} << held) - 1u);
    r.count = held;
  } else {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    r.bits = r.bits << (8 * k) | v >> (64 - 8 * k);
    r.count += 8 * k;
  }
  r.bpos += k;
}

template <bool kLsb>
inline std::int32_t peek_fast(const Registers& r) {
  const std::uint64_t mask = (std::uint64_t{1} << r.width) - 1u;
  if constexpr (kLsb) return static_cast<std::int32_t>(r.bits & mask);
  return static_cast<std::int32_t>((r.bits >> (r.count - r.width)) & mask);
}

template <bool kLsb>
inline void take_fast(Registers& r) {
  if constexpr (kLsb) r.bits >>= r.width;
  r.count -= r.width;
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

// The codes that make up most photo-like data, decoded while they may be without checks on each:
// a code naming an entry of at most 8 bytes (put in one 8-byte store) that makes an entry of at
// most 8, with 8 bytes of the block left to read from and 8 of the line to write to, the table not
// full and a previous code known. Answers where it stopped: at the first code it leaves to the
// general loop (left unread) or the end of the room. Little-endian machines only.
template <bool kLsb>
std::int64_t produce_fast(LzwNode* z, std::uint8_t* dst, std::int64_t pos, std::int64_t keep, Registers& r) {
  const std::int32_t clear = z->clear_code;
  const std::int32_t tiff_step = z->variant == kTavLZWVariantTIFF ? 1 : 0;
  std::int32_t prev = r.prev;
  std::int32_t next = r.next;
  std::uint64_t prev_start = z->start[prev];
  std::int32_t prev_length = z->length[prev];
  if (prev_length >= 8) return pos;
  const std::int64_t last = keep - 8;
  while (pos <= last && r.bpos + 8 <= r.blen && next < kTableSize) {
    refill_fast<kLsb>(z, r);
    const std::int32_t code = peek_fast<kLsb>(r);
    // The clear and end codes, the code being defined and codes past it go the general way.
    if (static_cast<std::uint32_t>(code - clear) <= 1u || code >= next) break;
    const std::int32_t len = z->length[code];
    if (len > 8) break;
    take_fast<kLsb>(r);
    const std::uint64_t s = z->start[code];
    const std::uint64_t head = s & 0xFF;
    z->prefix[next] = static_cast<std::uint16_t>(prev);
    z->suffix[next] = static_cast<std::uint8_t>(head);
    z->length[next] = static_cast<std::uint16_t>(prev_length + 1);
    z->start[next] = prev_start | head << (8 * prev_length);
    ++next;
    if (next == r.limit && next != kTableSize && r.width < kMaxWidth) {
      ++r.width;
      r.limit = (1 << r.width) - tiff_step;
    }
    std::memcpy(dst + pos, &s, 8);
    pos += len;
    prev = code;
    prev_start = s;
    prev_length = len;
    if (len == 8) break;  // the next entry would be longer than 8
  }
  r.prev = prev;
  r.next = next;
  return pos;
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
  std::int32_t status = 1;
  while (pos < n) {
    if constexpr (std::endian::native == std::endian::little) {
      if (prev != end && prev != kNoCode) pos = produce_fast<kLsb>(z, dst, pos, keep, r);
      if (pos >= n) break;
    }
    if (prev == end) {
      status = tav::kBadInput;
      break;
    }
    std::int32_t code;
    for (;;) {
      code = read_code<kLsb>(z, r);
      if (code != clear) break;
      width = z->initial_width;
      next = clear + 2;
      prev = kNoCode;
      z->arena_size = 0;
      limit = (1 << width) - tiff_step;
    }
    // The end code, the end of the data, and codes that name no entry end decoding.
    if (code < 0 || code == end || code > next || (prev == kNoCode && code >= next)) {
      prev = end;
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
    for (std::int32_t i = 0; i < n; ++i) to[i] = from[i];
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

// The clear and end codes' entries in a strip decoded whole: a length no string has.
constexpr std::int64_t kNotAString = 0xFFFF;

// The strip's codes decoded while they may be without checks on each: a code naming an entry
// (not the one being defined) with a previous code known. Runs of codes are taken that can
// neither pass the block's end (a code has at most 12 bits; a refill reads 8 bytes), nor the
// strip's (a string of at most 8 bytes keeps to it; a longer one shortens the run), nor reach a
// change of width, so that one count bounds them all; the strip's slack takes the 8-byte stores.
struct StripRun {
  std::uint8_t* base;      // strip_buffer
  std::uint64_t* entry;    // the node's start[]
  std::uint64_t held;      // bits, left-aligned when most significant first
  std::int32_t count;      // bits held
  const std::uint8_t* in;  // the next byte of the block
  std::int32_t next;
  std::int32_t run_end;
  std::int32_t prev;
  std::uint64_t made;  // the entry the next code makes: prev's string and one byte
  std::int64_t at;     // where the next string goes
  std::int64_t total;  // the strip's end
};

// One run at code width kWidth; false when it stopped at a code left to the general loop.
template <bool kLsb, std::int32_t kWidth>
[[gnu::always_inline]] inline bool strip_run(StripRun& s) {
  std::uint8_t* const base = s.base;
  std::uint64_t* const entry = s.entry;
  std::uint64_t held = s.held;
  std::int32_t count = s.count;
  const std::uint8_t* in = s.in;
  std::int32_t next = s.next;
  std::int32_t run_end = s.run_end;
  std::int32_t prev = s.prev;
  std::uint64_t made = s.made;
  std::int64_t at = s.at;
  bool whole = true;
  while (next != run_end) {
    if (count < kWidth) {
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
    const auto code = static_cast<std::int32_t>(kLsb ? held & ((1u << kWidth) - 1u) : held >> (64 - kWidth));
    if (code >= next) {
      whole = false;
      break;
    }
    const std::uint64_t e = entry[code];
    const auto len = static_cast<std::int64_t>(e >> 32);
    // Every entry below next ends at or before at (the newest ends with the first byte of the
    // previous code's string), so a short one is one load and one store.
    const std::uint8_t* from = base + static_cast<std::uint32_t>(e);
    if (len <= 8) {
      std::uint64_t v;
      std::memcpy(&v, from, 8);
      std::memcpy(base + at, &v, 8);
    } else if (len == kNotAString) {
      whole = false;
      break;
    } else {
      copy_forward(base + at, from, static_cast<std::int32_t>(len));
      const std::int64_t room = s.total - at - len;
      if (room < 8 * std::int64_t{run_end - next - 1})
        run_end = next + 1 + static_cast<std::int32_t>(room < 0 ? 0 : room / 8);
    }
    if constexpr (kLsb)
      held >>= kWidth;
    else
      held <<= kWidth;
    count -= kWidth;
    entry[next++] = made;
    prev = code;
    made = span(at, len + 1);
    at += len;
  }
  s.held = held;
  s.count = count;
  s.in = in;
  s.next = next;
  s.prev = prev;
  s.made = made;
  s.at = at;
  return whole;
}

// Answers where it stopped (an offset in strip_buffer): at the first code it leaves to the
// general loop (unread), near the end of the strip or the block, or at a full table. prev_at
// is where prev's string was put.
template <bool kLsb>
[[gnu::noinline]] std::int64_t strip_fast(LzwNode* z, std::int64_t at, std::int64_t& prev_at, Registers& r) {
  const std::int32_t tiff_step = z->variant == kTavLZWVariantTIFF ? 1 : 0;
  // The bits held left-aligned when most significant first (the bits below are the stream's
  // next, or zero); put back right-aligned at the end.
  StripRun s{z->strip_buffer, z->start, r.count == 0 ? 0 : r.bits << (64 - r.count), r.count, z->block + r.bpos,
             r.next, r.next, r.prev, 0, at, z->clear_code + z->strip_bytes};
  if constexpr (kLsb) s.held = r.bits;
  s.made = span(prev_at, static_cast<std::int64_t>(z->start[s.prev] >> 32) + 1);
  const std::uint8_t* const in_last = z->block + r.blen - 8;
  for (;;) {
    // The next code at which the width grows or the table is full.
    const std::int32_t stop = r.width < kMaxWidth ? r.limit : kTableSize;
    const std::int64_t left_bytes = in_last - s.in;
    const std::int64_t safe = left_bytes < 0 ? 0 : (8 * left_bytes + s.count) / 12;
    const std::int64_t room = s.total - s.at < 0 ? 0 : (s.total - s.at) / 8;
    s.run_end = s.next + static_cast<std::int32_t>(std::min<std::int64_t>({safe, room, stop - s.next}));
    if (s.next == s.run_end) break;
    bool whole = false;
    switch (r.width) {
      case 3: whole = strip_run<kLsb, 3>(s); break;
      case 4: whole = strip_run<kLsb, 4>(s); break;
      case 5: whole = strip_run<kLsb, 5>(s); break;
      case 6: whole = strip_run<kLsb, 6>(s); break;
      case 7: whole = strip_run<kLsb, 7>(s); break;
      case 8: whole = strip_run<kLsb, 8>(s); break;
      case 9: whole = strip_run<kLsb, 9>(s); break;
      case 10: whole = strip_run<kLsb, 10>(s); break;
      case 11: whole = strip_run<kLsb, 11>(s); break;
      case 12: whole = strip_run<kLsb, 12>(s); break;
      default: break;
    }
    if (!whole) break;
    if (s.next == stop) {
      if (s.next == kTableSize) break;
      ++r.width;
      r.limit = (1 << r.width) - tiff_step;
    }
  }
  if constexpr (kLsb)
    r.bits = s.held & ((std::uint64_t{1} << s.count) - 1u);
  else
    r.bits = s.count == 0 ? 0 : s.held >> (64 - s.count);
  r.count = s.count;
  r.bpos = static_cast<std::int32_t>(s.in - z->block);
  prev_at = static_cast<std::uint32_t>(s.made);
  r.prev = s.prev;
  r.next = s.next;
  return s.at;
}

// Decodes the strip into z->strip up to z->strip_bytes (or where the codes fail), reading the
// same codes produce would for its lines.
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
  std::int64_t at = clear;   // offsets in strip_buffer, past the roots
  std::int64_t prev_at = 0;  // where prev's string was put
  std::int32_t status = 1;
  while (at < total) {
    if (prev != end && prev != kNoCode) {
      at = strip_fast<kLsb>(z, at, prev_at, r);
      if (at >= total) break;
    }
    if (prev == end) {
      status = tav::kBadInput;
      break;
    }
    std::int32_t code;
    for (;;) {
      code = read_code<kLsb>(z, r);
      if (code != clear) break;
      width = z->initial_width;
      next = clear + 2;
      prev = kNoCode;
      limit = (1 << width) - tiff_step;
    }
    if (code < 0 || code == end || code > next || (prev == kNoCode && code >= next)) {
      prev = end;
      status = tav::kBadInput;
      break;
    }
    if (prev != kNoCode && next < kTableSize) {
      // The new entry is prev's string and the first byte of code's, which goes right after it.
      entry[next] = span(prev_at, static_cast<std::int64_t>(entry[prev] >> 32) + 1);
      ++next;
      if (next == limit && next != kTableSize && width < kMaxWidth) {
        ++width;
        limit = (1 << width) - tiff_step;
      }
    }
    prev = code;
    prev_at = at;
    copy_span(base, at, entry[code]);
    at += static_cast<std::int64_t>(entry[code] >> 32);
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
  return z->strip_status != 1 ? z->strip_status : tav::kBadInput;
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
  if (!stream || !image || first_line < 0 || count <= 0 || image->height <= 0 || row_bytes <= 0 ||
      min_code_size < 1 || min_code_size > 11)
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
  z->head.status = 1;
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
    z->strip_buffer = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(roots + whole + kLongestString + kCopySlack)];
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
  for (std::int32_t i = 0; i < z->clear_code; ++i) {
    z->suffix[i] = static_cast<std::uint8_t>(i);
    z->start[i] = static_cast<std::uint64_t>(i);
  }
  // Skips the first lines; a failure here shows on the first line.
  const std::int64_t skip = std::int64_t{first_line} * row_bytes;
  if (skip > 0) produce(z, nullptr, skip, 0);
  return &z->head;
}
