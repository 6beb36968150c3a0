// A source link for the alignment and resolution tests: fixed lines, counted calls.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "tav/bilevel/rle_codec.h"
#include "tav/bilevel/rle_line.h"
#include "tav/core/link.h"

namespace aligntest {

using Bytes = std::vector<std::uint8_t>;
using Page = std::vector<Bytes>;

class Source : public TavRead {
 public:
  static constexpr int kOwnLineSize = -(1 << 30);

  // The lines are delivered in turn, each with its own byte count; line_size is the header's
  // unless one is given.
  static Source* make(const TavHeader& h, Page lines, int line_size = kOwnLineSize) {
    return new Source(h, std::move(lines), line_size);
  }

  void header(TavHeader& out) const override { out = header_; }
  int read(std::uint8_t* line) override {
    ++reads;
    if (pos_ >= lines_.size()) return 0;
    const Bytes& l = lines_[pos_++];
    if (!l.empty()) std::memcpy(line, l.data(), l.size());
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
  int line_size() const override { return line_size_ != kOwnLineSize ? line_size_ : TavRead::line_size(); }

  int reads = 0;
  int skips = 0;
  int resets = 0;
  bool* freed = nullptr;

 protected:
  ~Source() override {
    if (freed) *freed = true;
  }

 private:
  Source(const TavHeader& h, Page lines, int line_size) : header_(h), lines_(std::move(lines)), line_size_(line_size) {}
  TavHeader header_;
  Page lines_;
  std::size_t pos_ = 0;
  int line_size_;
};

inline TavHeader header(std::int32_t width, std::int32_t height, std::int32_t bits, std::int32_t samples = 1,
                        std::int32_t encode_type = kTavRaw) {
  TavHeader h;
  h.width = width;
  h.height = height;
  h.bits_per_sample = bits;
  h.samples_per_pixel = samples;
  h.encode_type = encode_type;
  return h;
}

// Reads every line of a link; stops after max_lines.
inline Page read_all(TavRoot* link, std::size_t max_lines = 100000) {
  auto* r = tav_as_read(link);
  Page out;
  Bytes buf(static_cast<std::size_t>(r->line_size()) + 1);
  while (out.size() < max_lines) {
    const int n = r->read(buf.data());
    if (n <= 0) break;
    out.emplace_back(buf.begin(), buf.begin() + n);
  }
  return out;
}

inline Page noise_page(std::size_t line_bytes, std::size_t lines, std::uint32_t seed) {
  std::mt19937 gen(seed);
  Page p(lines, Bytes(line_bytes));
  for (auto& l : p)
    for (auto& b : l) b = static_cast<std::uint8_t>(gen());
  return p;
}

inline bool bit(const Bytes& row, std::int64_t i) { return (row[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1; }
inline void set_bit(Bytes& row, std::int64_t i, bool v) {
  auto& b = row[static_cast<std::size_t>(i / 8)];
  const auto m = static_cast<std::uint8_t>(0x80u >> (i % 8));
  b = static_cast<std::uint8_t>(v ? b | m : b & ~m);
}

// Bits [x, x + w) of a packed row as a row of its own, pad bits 0.
inline Bytes bits_of(const Bytes& row, std::int64_t x, std::int64_t w) {
  Bytes out(static_cast<std::size_t>((w + 7) / 8));
  for (std::int64_t i = 0; i < w; ++i) set_bit(out, i, bit(row, x + i));
  return out;
}

// A run list as the bytes a link delivers.
inline Bytes runs_bytes(const std::vector<std::int32_t>& runs) {
  Bytes out(runs.size() * 4);
  if (!runs.empty()) std::memcpy(out.data(), runs.data(), out.size());
  return out;
}
inline std::vector<std::int32_t> runs_of(const Bytes& bytes) {
  std::vector<std::int32_t> out(bytes.size() / 4);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// The run list of a packed row of width w.
inline Bytes encode_row(const Bytes& row, std::int32_t w) {
  std::vector<std::int32_t> runs(static_cast<std::size_t>(*tav_rle_line_bytes(w) / 4));
  const std::int32_t n = tav_rle_encode_line(row.data(), w, runs.data());
  runs.resize(static_cast<std::size_t>(n / 4));
  return runs_bytes(runs);
}

}  // namespace aligntest
