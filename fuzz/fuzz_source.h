// A reader link over fuzz input: coded bytes handed out in chunks, described by a header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tav/core/create.h"
#include "tav/core/holder.h"
#include "tav/core/link.h"
#include "tav/core/status.h"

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
