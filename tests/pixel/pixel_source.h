// A source link with a fixed header and lines, counting the calls made on it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "tav/core/link.h"

namespace pixsrc {

using Bytes = std::vector<std::uint8_t>;

class Source : public TavRead {
 public:
  static constexpr int kHeaderLineSize = -(1 << 30);

  // The lines are delivered in turn; line_size is the header's unless one is given.
  static Source* make(const TavHeader& h, std::vector<Bytes> lines, int line_size = kHeaderLineSize) {
    return new Source(h, std::move(lines), line_size);
  }

  void header(TavHeader& out) const override { out = header_; }
  int read(std::uint8_t* line) override {
    ++reads;
    if (pos_ >= lines_.size()) return 0;
    const Bytes& l = lines_[pos_++];
    std::memcpy(line, l.data(), l.size());
    return static_cast<int>(l.size());
  }
  int skip(int n) override {
    ++skips;
    int k = 0;
    while (k < n && pos_ < lines_.size()) ++pos_, ++k;
    return k;
  }
  void reset() override {
    ++resets;
    pos_ = 0;
  }
  int line_size() const override { return line_size_ != kHeaderLineSize ? line_size_ : TavRead::line_size(); }

  int reads = 0;
  int skips = 0;
  int resets = 0;

 private:
  Source(const TavHeader& h, std::vector<Bytes> lines, int line_size)
      : header_(h), lines_(std::move(lines)), line_size_(line_size) {}
  TavHeader header_;
  std::vector<Bytes> lines_;
  std::size_t pos_ = 0;
  int line_size_;
};

inline TavHeader make_header(std::int32_t width, std::int32_t height, std::int32_t bits, std::int32_t samples,
                             TavColorType* color_type = nullptr) {
  TavHeader h;
  h.width = width;
  h.height = height;
  h.bits_per_sample = bits;
  h.samples_per_pixel = samples;
  h.color_type = color_type;
  return h;
}

// Reads every line of a link into one vector per line.
inline std::vector<Bytes> read_all(TavRoot* link, std::size_t max_lines = 1000) {
  auto* r = tav_as_read(link);
  std::vector<Bytes> out;
  Bytes buf(static_cast<std::size_t>(r->line_size()));
  while (out.size() < max_lines) {
    const int n = r->read(buf.data());
    if (n <= 0) break;
    out.emplace_back(buf.begin(), buf.begin() + n);
  }
  return out;
}

// A deterministic pseudo-random byte sequence.
inline Bytes noise(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<std::uint8_t>(x >> 7);
  }
  return b;
}

}  // namespace pixsrc
