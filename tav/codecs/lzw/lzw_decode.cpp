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

struct LzwNode {
  TessalyNode head;
  LorvenaStream* stream = nullptr;
  TessalyImageInfo image_info;
  std::int32_t variant = 0;
  std::int32_t row_bytes = 0;
  std::int32_t keep_bytes = 0;  // bytes of each row that reach the caller's line
  std::int32_t block_length = 0;
  std::int32_t block_position = 0;
  std::uint8_t block[256] = {};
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
  std::uint32_t bit_buffer = 0;
  std::int32_t next_code = 0;
  std::int32_t width_limit = 0;
  // The table is left uninitialised (a node is made per TIFF strip): the roots are set when the
  // node is made, and every other entry is written before a code may name it.
  std::uint16_t prefix[kTableSize];
  std::uint8_t suffix[kTableSize];
  std::uint8_t first[kTableSize];    // first byte of each entry's string
  std::uint16_t length[kTableSize];  // bytes of each entry's string
  // The first 8 bytes of each entry's string, first byte lowest: most strings are that short
  // and go out in one store instead of a walk along their chain.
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
  if (z->stream_end >= 0) n = static_cast<std::int32_t>(std::min<std::int64_t>(256, z->stream_end - z->stream_position));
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
  std::uint32_t bits;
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
    const std::uint32_t b = z->block[r.bpos++];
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
    r.bits &= (1u << r.count) - 1u;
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
      z->suffix[next] = code == next ? z->first[prev] : z->first[code];
      z->first[next] = z->first[prev];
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

// Decodes the strip into z->strip up to z->strip_bytes (or where the codes fail), reading the
// same codes produce would for its lines.
template <bool kLsb>
void decode_strip(LzwNode* z) {
  std::uint8_t* const out = z->strip;
  const std::int64_t total = z->strip_bytes;
  const std::int32_t clear = z->clear_code;
  const std::int32_t end = z->end_code;
  const std::int32_t tiff_step = z->variant == kTavLZWVariantTIFF ? 1 : 0;
  Registers r = load_registers(z);
  auto& [bits, count, width, next, limit, prev, bpos, blen] = r;
  std::int64_t pos = 0;
  std::int64_t prev_at = 0;  // where prev's string was put
  std::int32_t status = 1;
  while (pos < total) {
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
      z->where[next] = static_cast<std::int32_t>(prev_at);
      z->length[next] = static_cast<std::uint16_t>(z->length[prev] + 1);
      ++next;
      if (next == limit && next != kTableSize && width < kMaxWidth) {
        ++width;
        limit = (1 << width) - tiff_step;
      }
    }
    prev = code;
    prev_at = pos;
    if (code < clear) {
      out[pos++] = static_cast<std::uint8_t>(code);
    } else {
      const std::int32_t len = z->length[code];
      copy_forward(out + pos, out + z->where[code], len);
      pos += len;
    }
  }
  store_registers(z, r);
  z->strip_good = std::min(pos, total);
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
  delete[] z->strip;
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
    z->strip = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(whole + kLongestString + kCopySlack)];
    z->strip_bytes = whole;
    z->strip_line = first_line;
  }
  for (std::int32_t i = 0; i < z->clear_code; ++i) z->length[i] = 1;
  if (z->strip) return &z->head;
  for (std::int32_t i = 0; i < z->clear_code; ++i) {
    z->suffix[i] = static_cast<std::uint8_t>(i);
    z->first[i] = static_cast<std::uint8_t>(i);
    z->start[i] = static_cast<std::uint64_t>(i);
  }
  // Skips the first lines; a failure here shows on the first line.
  const std::int64_t skip = std::int64_t{first_line} * row_bytes;
  if (skip > 0) produce(z, nullptr, skip, 0);
  return &z->head;
}
