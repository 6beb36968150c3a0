// Test sources for the pixel operations: lines held in memory under a given header, with a log
// of what the consumer asked for.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tav/core/color_type.h"
#include "tav/core/link.h"

namespace pixelop {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<Bytes>;

// Delivers its lines in order; each read answers the line's own length (run lists vary).
class MemorySource : public TavRead {
 public:
  static MemorySource* make(const TavHeader& h, Lines lines, int line_size) {
    return new MemorySource(h, std::move(lines), line_size);
  }

  void header(TavHeader& out) const override { out = header_; }
  int read(std::uint8_t* line) override {
    if (pos_ >= lines_.size()) return 0;
    const Bytes& l = lines_[pos_];
    if (static_cast<int>(pos_) == short_line) {
      ++pos_;
      return static_cast<int>(l.size()) - 1;
    }
    if (!l.empty()) std::memcpy(line, l.data(), l.size());
    read_log.push_back(static_cast<int>(pos_));
    ++pos_;
    return static_cast<int>(l.size());
  }
  int skip(int n) override {
    skip_requests.push_back(n);
    if (n <= 0) return 0;
    int k = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(n), lines_.size() - pos_));
    pos_ += static_cast<std::size_t>(k);
    return k;
  }
  void reset() override {
    pos_ = 0;
    ++resets;
  }
  int line_size() const override { return line_size_; }

  std::size_t position() const { return pos_; }
  static int destroyed;

  std::vector<int> read_log;       // index of every line delivered in full
  std::vector<int> skip_requests;  // every n asked to skip
  int resets = 0;
  int short_line = -1;  // this line comes one byte short

 protected:
  MemorySource(const TavHeader& h, Lines lines, int line_size)
      : header_(h), lines_(std::move(lines)), line_size_(line_size) {}
  ~MemorySource() override { ++destroyed; }

 private:
  TavHeader header_;
  Lines lines_;
  int line_size_;
  std::size_t pos_ = 0;
};

inline int MemorySource::destroyed = 0;

inline TavHeader make_header(int width, int height, int bits, int samples, int encode = kTavRaw,
                             TavColorType* color = nullptr) {
  TavHeader h;
  h.width = width;
  h.height = height;
  h.bits_per_sample = bits;
  h.samples_per_pixel = samples;
  h.sample_format = 0;
  h.encode_type = encode;
  h.color_type = color ? color : (samples == 3 ? TavColorType::s_rgb() : TavColorType::s_gray());
  return h;
}

inline int raw_line_bytes(const TavHeader& h) {
  return static_cast<int>((static_cast<std::int64_t>(h.width) * h.samples_per_pixel * h.bits_per_sample + 7) / 8);
}

// Bytes of a run-list line buffer for a width: room for (w + 1) / 2 runs and the terminator.
inline int run_buffer_bytes(int width) { return (width + 1) / 2 * 8 + 8; }

// A raw source; its line size is the packed line unless given.
inline MemorySource* raw_source(const TavHeader& h, Lines lines, int line_size = -1) {
  return MemorySource::make(h, std::move(lines), line_size >= 0 ? line_size : raw_line_bytes(h));
}

inline Lines random_lines(std::mt19937& rng, int count, int bytes) {
  Lines lines(static_cast<std::size_t>(count), Bytes(static_cast<std::size_t>(bytes)));
  for (auto& l : lines)
    for (auto& b : l) b = static_cast<std::uint8_t>(rng());
  return lines;
}

// Every line of a link until it answers 0.
inline Lines read_all(TavRoot* link) {
  TavRead* r = tav_as_read(link);
  Lines out;
  Bytes buf(static_cast<std::size_t>(std::max(r->line_size(), 0)) + 16);
  for (;;) {
    int n = r->read(buf.data());
    if (n <= 0) break;
    out.emplace_back(buf.begin(), buf.begin() + n);
  }
  return out;
}

inline int get_bit(const Bytes& line, int i) { return (line[static_cast<std::size_t>(i >> 3)] >> (7 - (i & 7))) & 1; }

inline void set_bit(Bytes& line, int i, int v) {
  std::uint8_t m = static_cast<std::uint8_t>(0x80 >> (i & 7));
  auto& b = line[static_cast<std::size_t>(i >> 3)];
  b = static_cast<std::uint8_t>(v ? (b | m) : (b & ~m));
}

// Run lists as {first, last} pairs, written and read pixel by pixel: the tests' own model.
using Runs = std::vector<std::pair<std::int32_t, std::int32_t>>;

inline Bytes runs_to_bytes(const Runs& runs) {
  Bytes out;
  auto put = [&out](std::int32_t v) {
    std::uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
  };
  for (auto& r : runs) {
    put(r.first);
    put(r.second);
  }
  put(-1);
  put(-1);
  return out;
}

inline Runs bytes_to_runs(const Bytes& bytes) {
  Runs runs;
  for (std::size_t k = 0; k + 8 <= bytes.size(); k += 8) {
    std::int32_t f, l;
    std::memcpy(&f, bytes.data() + k, 4);
    std::memcpy(&l, bytes.data() + k + 4, 4);
    if (f == -1) break;
    runs.emplace_back(f, l);
  }
  return runs;
}

inline Runs bits_to_runs(const Bytes& row, int width) {
  Runs runs;
  for (int i = 0; i < width;) {
    if (!get_bit(row, i)) {
      ++i;
      continue;
    }
    int f = i;
    while (i < width && get_bit(row, i)) ++i;
    runs.emplace_back(f, i - 1);
  }
  return runs;
}

inline Bytes runs_to_bits(const Runs& runs, int width) {
  Bytes row(static_cast<std::size_t>((width + 7) / 8), 0);
  for (auto& r : runs)
    for (int i = r.first; i <= r.second; ++i) set_bit(row, i, 1);
  return row;
}

struct ValuedRun {
  std::uint32_t value;
  std::int32_t first;
  std::int32_t last;
  bool operator==(const ValuedRun&) const = default;
};

inline Bytes valued_to_bytes(const std::vector<ValuedRun>& runs) {
  Bytes out;
  auto put = [&out](std::uint32_t v) {
    std::uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
  };
  for (auto& r : runs) {
    put(r.value);
    put(static_cast<std::uint32_t>(r.first));
    put(static_cast<std::uint32_t>(r.last));
  }
  put(0);
  put(0xFFFFFFFFu);
  put(0xFFFFFFFFu);
  return out;
}

inline std::vector<ValuedRun> bytes_to_valued(const Bytes& bytes) {
  std::vector<ValuedRun> runs;
  for (std::size_t k = 0; k + 12 <= bytes.size(); k += 12) {
    ValuedRun r;
    std::memcpy(&r.value, bytes.data() + k, 4);
    std::memcpy(&r.first, bytes.data() + k + 4, 4);
    std::memcpy(&r.last, bytes.data() + k + 8, 4);
    if (r.first == -1) break;
    runs.push_back(r);
  }
  return runs;
}

// A 1-bit run-list source of the given runs per line.
inline MemorySource* run_source(int width, const std::vector<Runs>& lines, TavColorType* color = nullptr,
                                int line_size = -1) {
  Lines bytes;
  for (auto& r : lines) bytes.push_back(runs_to_bytes(r));
  TavHeader h = make_header(width, static_cast<int>(lines.size()), 1, 1, kTavRLE, color);
  return MemorySource::make(h, std::move(bytes), line_size >= 0 ? line_size : run_buffer_bytes(width));
}

// The one run-list line a link delivers, after which the link is ended; checks that there is
// one line and that its byte count is that of its runs and the terminator.
inline Runs only_run_line(TavRoot* link) {
  Lines out = read_all(link);
  link->end();
  EXPECT_EQ(out.size(), 1u);
  if (out.empty()) return {};
  Runs runs = bytes_to_runs(out[0]);
  EXPECT_EQ(out[0].size(), 8 * (runs.size() + 1));
  return runs;
}

}  // namespace pixelop
