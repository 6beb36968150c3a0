// Helpers of the mirror, logical reduction, run-list scaling and interpolation tests: a counting
// source, bi-level pages in raster and run-list form, and readers of whole images.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "tav/bilevel/rle_codec.h"
#include "tav/bilevel/rle_line.h"
#include "tav/core/create.h"
#include "tav/core/holder.h"
#include "tav/core/link.h"

namespace pagetest {

using Bytes = std::vector<std::uint8_t>;
using Page = std::vector<Bytes>;
using Runs = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Delivers fixed lines under a fixed header and counts what is asked of it.
class Source : public TavRead {
 public:
  static constexpr int kHeaderLineSize = -(1 << 30);

  static Source* make(const TavHeader& h, Page lines, int line_size = kHeaderLineSize) {
    TavHolder<Source> holder(new Source(h, std::move(lines), line_size));
    return tav_create_end(holder);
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
    skipped += k;
    return k;
  }
  void reset() override {
    ++resets;
    pos_ = 0;
  }
  int line_size() const override { return line_size_ != kHeaderLineSize ? line_size_ : TavRead::line_size(); }

  int reads = 0;
  int skips = 0;
  int skipped = 0;
  int resets = 0;
  bool* destroyed = nullptr;

 protected:
  ~Source() override {
    if (destroyed) *destroyed = true;
  }

 private:
  Source(const TavHeader& h, Page lines, int line_size)
      : header_(h), lines_(std::move(lines)), line_size_(line_size) {}
  TavHeader header_;
  Page lines_;
  std::size_t pos_ = 0;
  int line_size_;
};

inline TavHeader header_of(std::int32_t width, std::int32_t height, std::int32_t bits, std::int32_t samples,
                           std::int32_t encode = kTavRaw) {
  TavHeader h;
  h.width = width;
  h.height = height;
  h.bits_per_sample = bits;
  h.samples_per_pixel = samples;
  h.encode_type = encode;
  return h;
}

inline TavHeader header_of(TavRoot* link) { return TavHeader(link); }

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

inline std::int32_t row_bytes(std::int32_t width) { return (width + 7) / 8; }

// A random bi-level page with runs of varied lengths; pad bits 0. density in 1/256 of lines that
// change colour at each pixel: low values give long runs.
inline Page random_page(std::int32_t width, std::int32_t height, std::uint32_t seed, int change = 40) {
  Page page;
  std::uint32_t x = seed * 2246822519u + 7;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (std::int32_t y = 0; y < height; ++y) {
    Bytes row(static_cast<std::size_t>(row_bytes(width)), 0);
    bool set = (next() & 1) != 0;
    for (std::int32_t c = 0; c < width; ++c) {
      if (static_cast<int>(next() & 255) < change) set = !set;
      if (set) row[static_cast<std::size_t>(c / 8)] |= static_cast<std::uint8_t>(0x80 >> (c % 8));
    }
    page.push_back(std::move(row));
  }
  return page;
}

inline bool bit(const Bytes& row, std::int32_t c) { return (row[static_cast<std::size_t>(c / 8)] >> (7 - c % 8)) & 1; }

// The run-list line of one packed row.
inline Bytes encode_row(const Bytes& row, std::int32_t width) {
  Bytes out(static_cast<std::size_t>(*tav_rle_line_bytes(width)) + 8);
  Bytes copy = row;
  const std::int32_t n = tav_rle_encode_line(copy.data(), width, reinterpret_cast<std::int32_t*>(out.data()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

inline Page encode_page(const Page& page, std::int32_t width) {
  Page out;
  for (const auto& row : page) out.push_back(encode_row(row, width));
  return out;
}

inline Bytes decode_runs(const Bytes& runs, std::int32_t width) {
  Bytes row(static_cast<std::size_t>(row_bytes(width)) + 1);
  Bytes aligned(runs.size() + 8);
  std::memcpy(aligned.data(), runs.data(), runs.size());
  tav_rle_decode_line(reinterpret_cast<const std::int32_t*>(aligned.data()), static_cast<std::int64_t>(runs.size()),
                      row.data(), width);
  row.resize(static_cast<std::size_t>(row_bytes(width)));
  return row;
}

inline Page decode_page(const Page& runs, std::int32_t width) {
  Page out;
  for (const auto& r : runs) out.push_back(decode_runs(r, width));
  return out;
}

// Builds a run-list line from pairs, with its terminator.
inline Bytes runs_line(const Runs& runs) {
  Bytes out((runs.size() + 1) * 8);
  std::vector<std::int32_t> v;
  for (auto [f, l] : runs) v.push_back(f), v.push_back(l);
  v.push_back(-1);
  v.push_back(-1);
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

// The pairs of a run-list line, up to its terminator.
inline Runs runs_of(const Bytes& line) {
  Runs out;
  for (std::size_t i = 0; i + 8 <= line.size(); i += 8) {
    std::int32_t p[2];
    std::memcpy(p, line.data() + i, 8);
    if (p[0] < 0) break;
    out.emplace_back(p[0], p[1]);
  }
  return out;
}

// A run-list source of the given width over run-list lines.
inline Source* rle_source(std::int32_t width, const Page& lines) {
  return Source::make(header_of(width, static_cast<std::int32_t>(lines.size()), 1, 1, kTavRLE), lines,
                      *tav_rle_line_bytes(width));
}

// Reads every line of a link, each at the byte count its read answered.
inline Page read_all(TavRoot* link, std::size_t max_lines = 100000) {
  auto* r = tav_as_read(link);
  Page out;
  Bytes buf(static_cast<std::size_t>(std::max(r->line_size(), 1)) + 16);
  while (out.size() < max_lines) {
    const int n = r->read(buf.data());
    if (n <= 0) break;
    out.emplace_back(buf.begin(), buf.begin() + n);
  }
  return out;
}

}  // namespace pagetest
