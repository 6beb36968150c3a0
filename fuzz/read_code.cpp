// The coded data reader with random options: window start, length form, piece size, bit
// reversal, resets and skips between reads; the bytes it hands out are those of the window.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tav/bilevel/read_code.h"
#include "tav/core/memory_storage.h"

namespace {
// Bit i moves to bit 7 - i, so 0x01 becomes 0x80 and 0x03 becomes 0xC0.
std::uint8_t reversed(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r |= static_cast<std::uint8_t>(0x80 >> i);
  return r;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first eight bytes are options: start, flags, length, piece size and four bytes of steps;
  // the rest is the coded data.
  if (size < 8 || size > (1u << 16)) return 0;
  const std::uint8_t* ops = data;
  const std::int32_t n = static_cast<std::int32_t>(size - 8);
  const std::uint8_t* bytes = data + 8;
  ByteArrayInputStorage storage(bytes, n);
  // The modulus n + 1 lets the window start at the very end, which leaves it empty.
  const std::int32_t start = n ? ops[0] % (n + 1) : 0;
  storage.seek_from_begin(start);
  TavHeader h;
  h.width = 8;
  h.height = 1;
  h.encode_type = kTavMMR;
  const int reverse = ops[1] & 1;
  const bool with_length = ops[1] & 2;
  const std::int32_t length = static_cast<std::int8_t>(ops[2]) * 4;  // negative ones too
  const std::uint32_t piece = ops[3] + 1u;
  TavReadCode* link = with_length ? TavReadCode::create(&storage, h, length, reverse)
                                  : TavReadCode::create(&storage, piece, h, reverse);
  if (!link) std::abort();
  // A negative length gives an empty window and a long one stops at the data's end: n 10, start 4,
  // length 8 gives 6.
  const std::int64_t window =
      with_length ? std::max<std::int64_t>(0, std::min<std::int64_t>(length, n - start)) : n - start;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(link->line_size()));
  std::int64_t at = 0;
  for (int step = 0; step < 64; ++step) {
    // Two bits per step, taken across the four bytes first: step 5 uses bits 2-3 of ops[5]. The 16
    // choices repeat four times.
    const std::uint8_t op = ops[4 + step % 4] >> (step / 4 % 4 * 2);
    if ((op & 3) == 3) {
      link->reset();
      at = 0;
      continue;
    }
    if ((op & 3) == 2) {
      if (link->skip(0) != 0) std::abort();
      continue;
    }
    const int got = link->read(buf.data());
    // This bound comes first because it keeps the comparison below inside the data.
    if (got < 0 || got > link->line_size() || at + got > window) std::abort();
    for (int i = 0; i < got; ++i) {
      const std::uint8_t want = bytes[start + at + i];
      if (buf[static_cast<std::size_t>(i)] != (reverse ? reversed(want) : want)) std::abort();
    }
    // Short reads are fine, but zero may only mean the window is used up.
    if (got == 0 && at != window) std::abort();
    at += got;
  }
  link->end();
  return 0;
}
