// A reader link over fuzz input: coded bytes handed out in chunks, described by a header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/holder.h"
#include "tav/core/link.h"
#include "tav/core/status.h"
#include "fuzz/fuzz_check.h"

// A one-sample header: gray, or without a colour for 32-bit labels.
inline TavHeader fuzz_header(int width, int height, int bits, int encode) {
  TavHeader h;
  h.width = width;
  h.height = height;
  h.bits_per_sample = bits;
  h.samples_per_pixel = 1;
  h.encode_type = encode;
  h.color_type = bits == 32 ? TavColorType::unknown() : TavColorType::s_gray();
  return h;
}

class FuzzSource : public TavRead {
 public:
  static TavRead* create(const TavHeader& h, const std::uint8_t* data, std::size_t size, int chunk) {
    TavHolder<FuzzSource> holder(new FuzzSource(h, data, size, chunk));
    return tav_create_end(holder);
  }
  void header(TavHeader& out) const override { out = header_; }
  int read(std::uint8_t* line) override {
    if (at_ >= size_) return 0;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(chunk_), size_ - at_);
    std::memcpy(line, data_ + at_, n);
    at_ += n;
    return static_cast<int>(n);
  }
  void reset() override { at_ = 0; }
  int line_size() const override { return chunk_; }

 private:
  FuzzSource(const TavHeader& h, const std::uint8_t* data, std::size_t size, int chunk)
      : header_(h), data_(data), size_(size), chunk_(chunk) {}
  TavHeader header_;
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  int chunk_;
};

// Pulls every line of link through a buffer of its line size, then ends it; statuses are caught.
inline void fuzz_drain(TavRoot* link, int max_lines) {
  if (!link) return;
  try {
    auto* r = tav_as_read(link);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(std::max(r->line_size(), 1)));
    for (int i = 0; i < max_lines && r->read(line.data()) > 0; ++i) {
    }
    r->reset();
    r->skip(2);
  } catch (const TavStatus&) {
  }
  try {
    link->end();
  } catch (const TavStatus&) {
  }
}

// The fuzz input's first four bytes as width, height, chunk size; the rest is the stream.
struct FuzzShape {
  int width, height, chunk;
  const std::uint8_t* data;
  std::size_t size;
};
inline bool fuzz_shape(const std::uint8_t* data, std::size_t size, FuzzShape& s) {
  if (size < 4) return false;
  s.width = 1 + (data[0] | (data[1] & 0x0F) << 8);
  s.height = 1 + data[2] % 64;
  s.chunk = 1 + data[3] % 97;
  s.data = data + 4;
  s.size = size - 4;
  return true;
}

// Runs make(source) over a coded source of the given encode type and depth.
template <class Make>
void fuzz_decoder(const std::uint8_t* data, std::size_t size, int encode, int bits, int samples, Make make) {
  FuzzShape s;
  if (!fuzz_shape(data, size, s)) return;
  TavHeader h;
  h.width = s.width;
  h.height = s.height;
  h.bits_per_sample = bits;
  h.samples_per_pixel = samples;
  h.encode_type = encode;
  TavRead* src = nullptr;
  try {
    src = FuzzSource::create(h, s.data, s.size, s.chunk);
    TavRoot* link = make(src);
    if (!link) {
      src->end();
      return;
    }
    fuzz_drain(link, 200);
  } catch (const TavStatus&) {
    if (src) src->end();
  }
}

// A small deterministic generator of operation choices, seeded from the input.
struct FuzzChoices {
  std::uint32_t state;
  explicit FuzzChoices(std::uint32_t seed) : state(seed * 2654435761u + 1) {}
  std::uint32_t next(std::uint32_t bound) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return bound ? state % bound : 0;
  }
};

// Reads every line of link in order, then skips, resets and reads at random, comparing each line
// with the reference: fill(y, line) writes line y as it must come and answers its byte count, and
// ok(y) is false where the decoder must raise a status instead (the link is then reset). check
// (line, bytes) is asked of every line delivered.
template <class Fill, class Ok, class Check>
void fuzz_compare_lines(TavRoot* link, std::int32_t height, Fill fill, Ok ok, Check check, FuzzChoices choices) {
  auto* r = tav_as_read(link);
  FUZZ_CHECK(r != nullptr);
  const int size = r->line_size();
  FUZZ_CHECK(size > 0);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(size) + 1), expect(static_cast<std::size_t>(size));
  std::int32_t next = 0;
  // The first line at or after `from` on which the decoder must raise, or height.
  auto first_failure = [&](std::int32_t from) {
    for (std::int32_t y = from; y < height; ++y)
      if (!ok(y)) return y;
    return height;
  };
  for (int op = 0; op < 2 * height + 8; ++op) {
    const std::uint32_t what = op <= height ? 0 : choices.next(4);
    std::int32_t fail_before = next + 1;  // a raise must come from a line below this one
    try {
      if (what == 0 || what == 1) {
        line[static_cast<std::size_t>(size)] = 0xA5;
        const bool good = next < height && ok(next);
        const int want = good ? fill(next, expect.data()) : 0;
        const int got = r->read(line.data());
        FUZZ_CHECK(line[static_cast<std::size_t>(size)] == 0xA5);
        if (next == height) {
          FUZZ_CHECK(got == 0);
          continue;
        }
        FUZZ_CHECK(good);  // else the read must have raised
        FUZZ_CHECK(got == want && got > 0 && got <= size);
        check(line.data(), got);
        FUZZ_CHECK(std::memcmp(line.data(), expect.data(), static_cast<std::size_t>(got)) == 0);
        ++next;
      } else if (what == 2) {
        const std::int32_t n = static_cast<std::int32_t>(choices.next(5));
        fail_before = next + n;
        const std::int32_t fail = first_failure(next);
        const int passed = r->skip(n);
        FUZZ_CHECK(fail >= next + n || fail == height);
        FUZZ_CHECK(passed == std::min(n, height - next));
        next += passed;
      } else {
        r->reset();
        next = 0;
      }
    } catch (const TavStatus&) {
      // Only where the reference fails too; the link starts again.
      FUZZ_CHECK(first_failure(next) < std::min(fail_before, height));
      r->reset();
      next = 0;
    }
  }
}

// As fuzz_decoder, and then use (link, shape) instead of a plain drain.
template <class Make, class Use>
void fuzz_decoder_with(const std::uint8_t* data, std::size_t size, int encode, int bits, int samples, Make make,
                       Use use) {
  FuzzShape s;
  if (!fuzz_shape(data, size, s)) return;
  TavHeader h;
  h.width = s.width;
  h.height = s.height;
  h.bits_per_sample = bits;
  h.samples_per_pixel = samples;
  h.encode_type = encode;
  TavRead* src = FuzzSource::create(h, s.data, s.size, s.chunk);
  TavRoot* link = make(src);  // the sizes are sound: a refusal is a fault
  FUZZ_CHECK(link != nullptr);
  use(link, s);
  link->end();
}
