// Synthetic images for the pixel and geometry tests: sources over lines held in memory, headers,
// packed bits, run lists in their byte form, and readers of whole images. The shared steps are
// in tavtest; the small namespaces below keep the vocabulary each family of tests is written in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_links.h"
#include "tav/bilevel/rle_codec.h"
#include "tav/bilevel/rle_line.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/holder.h"
#include "tav/core/link.h"

namespace tavtest {

using Bytes = std::vector<std::uint8_t>;
using Page = std::vector<Bytes>;
// Run lists as {first, last} pairs, without the terminator.
using RunPairs = std::vector<std::pair<std::int32_t, std::int32_t>>;

TavHeader image_header(std::int32_t width, std::int32_t height, std::int32_t bits, std::int32_t samples,
                       std::int32_t encode_type = kTavRaw, TavColorType* color_type = nullptr);

// Pixel i of a packed 1-bit row, most significant bit first.
inline bool get_bit(const Bytes& row, std::int64_t i) {
  return (row[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1;
}
inline void set_bit(Bytes& row, std::int64_t i, bool v) {
  auto& b = row[static_cast<std::size_t>(i / 8)];
  const auto m = static_cast<std::uint8_t>(0x80u >> (i % 8));
  b = static_cast<std::uint8_t>(v ? b | m : b & ~m);
}

// Every line of a link, each at the byte count its read answered, until a read answers 0 or
// max_lines are read. The buffer is the link's line size (at least min_line) plus slack bytes,
// filled with fill before the first read; none for a link that is not a reader.
Page read_lines(TavRoot* link, std::size_t max_lines, std::size_t slack, std::int32_t min_line = 0,
                std::uint8_t fill = 0);

// Lines of random bytes drawn from rng.
Page random_bytes(std::mt19937& rng, std::size_t lines, std::size_t bytes);

// The run-list line of a packed row (the bytes the encoder answers), and the row again.
Bytes encode_row(const Bytes& row, std::int32_t width);
Bytes decode_row(const Bytes& runs, std::int32_t width);

// A run-list line from pairs, with its terminator, and the pairs of a line up to its terminator.
Bytes pairs_line(const RunPairs& runs);
RunPairs pairs_of(const Bytes& line);

}  // namespace tavtest

// ---- the pixel-operation tests ----------------------------------------------------------------

namespace pixelop {

using Bytes = tavtest::Bytes;
using Lines = tavtest::Page;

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

// Without a colour type, gray for one sample and RGB for three.
inline TavHeader make_header(int width, int height, int bits, int samples, int encode = kTavRaw,
                             TavColorType* color = nullptr) {
  return tavtest::image_header(width, height, bits, samples, encode,
                               color ? color : (samples == 3 ? TavColorType::s_rgb() : TavColorType::s_gray()));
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
  return tavtest::random_bytes(rng, static_cast<std::size_t>(count), static_cast<std::size_t>(bytes));
}

using tavtest::read_all;

inline int get_bit(const Bytes& line, int i) { return tavtest::get_bit(line, i); }
inline void set_bit(Bytes& line, int i, int v) { tavtest::set_bit(line, i, v != 0); }

// Run lists as {first, last} pairs, written and read pixel by pixel: the tests' own model.
using Runs = tavtest::RunPairs;

inline Bytes runs_to_bytes(const Runs& runs) { return tavtest::pairs_line(runs); }
inline Runs bytes_to_runs(const Bytes& bytes) { return tavtest::pairs_of(bytes); }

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

// ---- the single-image pixel tests ------------------------------------------------------------

namespace pixsrc {

using Bytes = tavtest::Bytes;

// Counts every read, skip and reset made on it.
using Source = tavtest::CountingReader;

using tavtest::make_source;

inline TavHeader make_header(std::int32_t width, std::int32_t height, std::int32_t bits, std::int32_t samples,
                             TavColorType* color_type = nullptr) {
  return tavtest::image_header(width, height, bits, samples, kTavRaw, color_type);
}

using tavtest::read_all;

using tavtest::noise;

}  // namespace pixsrc

// ---- the clipping and scaling tests -----------------------------------------------------------

namespace geomtest {

using Line = tavtest::Bytes;
using Lines = tavtest::Page;

// Delivers given lines and counts what it is asked. A line may be given short to model a failing
// read.
using Source = tavtest::CountingReader;

using tavtest::make_source;

inline TavHeader header(std::int32_t width, std::int32_t height, std::int32_t bits = 8, std::int32_t samples = 1,
                        std::int32_t encode_type = 0) {
  return tavtest::image_header(width, height, bits, samples, encode_type);
}

// An 8-bit image from rows of sample values.
Source* gray(const std::vector<std::vector<int>>& rows, std::int32_t samples = 1);
// Random raw 8-bit samples.
inline Lines random_lines(std::int32_t width, std::int32_t height, std::int32_t samples, unsigned seed) {
  std::mt19937 rng(seed);
  return tavtest::random_bytes(rng, static_cast<std::size_t>(height), static_cast<std::size_t>(width * samples));
}
// 1-bit lines from strings of '0' and '1' (other characters ignored), packed MSB first.
Line bits(const std::string& s);
std::string bit_string(const Line& line, std::int32_t width);

// Reads every line; the byte counts are the line lengths.
inline Lines pull(TavRoot* link) { return tavtest::read_lines(link, SIZE_MAX, 64, 1, 0xEE); }
// Transposes an 8-bit one-sample image.
Lines transpose(const Lines& lines);

// Splits interleaved samples into planes and joins them again.
std::vector<Lines> planes(const Lines& lines, std::int32_t samples);
Lines interleave(const std::vector<Lines>& planes);

// Run list of one packed 1-bit row, and the row again.
inline Line encode_runs(const Line& row, std::int32_t width) { return tavtest::encode_row(row, width); }
inline Line decode_runs(const Line& runs, std::int32_t width) { return tavtest::decode_row(runs, width); }

}  // namespace geomtest

// ---- the mirror, logical reduction, run-list scaling and interpolation tests ------------------

namespace pagetest {

using Bytes = tavtest::Bytes;
using Page = tavtest::Page;
using Runs = tavtest::RunPairs;

// Delivers fixed lines under a fixed header and counts what is asked of it.
using Source = tavtest::CountingReader;

using tavtest::make_source;

inline TavHeader header_of(std::int32_t width, std::int32_t height, std::int32_t bits, std::int32_t samples,
                           std::int32_t encode = kTavRaw) {
  return tavtest::image_header(width, height, bits, samples, encode);
}

inline TavHeader header_of(TavRoot* link) { return TavHeader(link); }

using tavtest::noise;

inline std::int32_t row_bytes(std::int32_t width) { return (width + 7) / 8; }

// A random bi-level page with runs of varied lengths; pad bits 0. change in 1/256: the chance
// that the colour changes at each pixel, so low values give long runs.
Page random_page(std::int32_t width, std::int32_t height, std::uint32_t seed, int change = 40);

inline bool bit(const Bytes& row, std::int32_t c) { return tavtest::get_bit(row, c); }

// The run-list line of one packed row.
inline Bytes encode_row(const Bytes& row, std::int32_t width) { return tavtest::encode_row(row, width); }

inline Page encode_page(const Page& page, std::int32_t width) {
  Page out;
  for (const auto& row : page) out.push_back(encode_row(row, width));
  return out;
}

inline Bytes decode_runs(const Bytes& runs, std::int32_t width) { return tavtest::decode_row(runs, width); }

inline Page decode_page(const Page& runs, std::int32_t width) {
  Page out;
  for (const auto& r : runs) out.push_back(decode_runs(r, width));
  return out;
}

// Builds a run-list line from pairs, with its terminator.
inline Bytes runs_line(const Runs& runs) { return tavtest::pairs_line(runs); }

// The pairs of a run-list line, up to its terminator.
inline Runs runs_of(const Bytes& line) { return tavtest::pairs_of(line); }

// A run-list source of the given width over run-list lines.
inline Source* rle_source(std::int32_t width, const Page& lines) {
  return make_source(header_of(width, static_cast<std::int32_t>(lines.size()), 1, 1, kTavRLE), lines,
                     *tav_rle_line_bytes(width));
}

using tavtest::read_all;

// Runs a pass made by create(source, size) over the lines to the end.
inline Page run_pass(TavRoot* (*create)(TavRoot*, int), const TavHeader& h, const Page& lines, int size) {
  TavRoot* pass = create(make_source(h, lines), size);
  Page out = read_all(pass);
  pass->end();
  return out;
}

}  // namespace pagetest

// ---- the alignment and resolution tests -------------------------------------------------------

namespace aligntest {

using Bytes = tavtest::Bytes;
using Page = tavtest::Page;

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
  return tavtest::image_header(width, height, bits, samples, encode_type);
}

using tavtest::read_all;

inline Page noise_page(std::size_t line_bytes, std::size_t lines, std::uint32_t seed) {
  std::mt19937 gen(seed);
  return tavtest::random_bytes(gen, lines, line_bytes);
}

inline bool bit(const Bytes& row, std::int64_t i) { return tavtest::get_bit(row, i); }
inline void set_bit(Bytes& row, std::int64_t i, bool v) { tavtest::set_bit(row, i, v); }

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
inline Bytes encode_row(const Bytes& row, std::int32_t w) { return tavtest::encode_row(row, w); }

}  // namespace aligntest

// ---- the rotation tests ----------------------------------------------------------------------

namespace rotate_test {

using Lines = tavtest::Page;

struct Image {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bits = 1;
  std::int32_t samples = 1;
  Lines lines;

  std::size_t line_bytes() const { return static_cast<std::size_t>((std::int64_t{width} * bits * samples + 7) / 8); }
  // A 1-bit pixel as 0 or 1; a byte pixel as its samples, first in the low byte.
  std::uint32_t get(std::int32_t x, std::int32_t y) const {
    const auto& l = lines[static_cast<std::size_t>(y)];
    if (bits == 1) return tavtest::get_bit(l, x) ? 1u : 0u;
    std::uint32_t v = 0;
    for (std::int32_t s = 0; s < samples; ++s)
      v |= std::uint32_t{l[static_cast<std::size_t>(x * samples + s)]} << (8 * s);
    return v;
  }
  void set(std::int32_t x, std::int32_t y, std::uint32_t v) {
    auto& l = lines[static_cast<std::size_t>(y)];
    if (bits == 1) {
      tavtest::set_bit(l, x, v != 0);
      return;
    }
    for (std::int32_t s = 0; s < samples; ++s)
      l[static_cast<std::size_t>(x * samples + s)] = static_cast<std::uint8_t>(v >> (8 * s));
  }
  TavHeader header() const { return tavtest::raw_header(width, height, bits, samples); }
};

inline Image blank(std::int32_t w, std::int32_t h, std::int32_t bits, std::int32_t samples) {
  Image im;
  im.width = w;
  im.height = h;
  im.bits = bits;
  im.samples = samples;
  im.lines.assign(static_cast<std::size_t>(h), std::vector<std::uint8_t>(im.line_bytes(), 0));
  return im;
}

// Random pixels, set with probability `density` for 1 bit; the pad bits of 1-bit lines are
// random too, so that a rotation that lets them through is caught.
Image random_image(std::int32_t w, std::int32_t h, std::int32_t bits, std::int32_t samples, std::uint32_t seed,
                   double density = 0.5);

// The model: output pixel k of output line j is the source pixel at
//   90: column j, row H - 1 - k;  180: column W - 1 - k, row H - 1 - j;  270: column W - 1 - j, row k.
// Pad bits of the output are 0.
Image model_rotate(const Image& src, int angle);

// The image with its 1-bit pad bits cleared.
inline Image clean(Image im) {
  if (im.bits == 1 && im.width % 8)
    for (auto& l : im.lines) l.back() = static_cast<std::uint8_t>(l.back() & (0xFF00 >> (im.width % 8)));
  return im;
}

inline TavRoot* source(const Image& im, const std::string& name = "R") {
  return tavtest::LinesReader::create(im.header(), im.lines, name);
}

// Every line of a raw link, under its header.
inline Image read_image(TavRoot* link) {
  const TavHeader h(link);
  Image im;
  im.width = h.width;
  im.height = h.height;
  im.bits = h.bits_per_sample;
  im.samples = h.samples_per_pixel;
  im.lines = tavtest::read_all(tav_as_read(link));
  return im;
}

// Run-list lines answer their own line size, as the run-list producers do.
class RunListReader : public tavtest::LinesReader {
 public:
  static RunListReader* create(const TavHeader& header, Lines lines, int line_size, const std::string& name = "R") {
    TavHolder<RunListReader> holder(new RunListReader(header, std::move(lines), line_size, name));
    return tav_create_end(holder);
  }
  int line_size() const override { return line_size_; }

 private:
  RunListReader(const TavHeader& header, Lines lines, int line_size, const std::string& name)
      : LinesReader(header, std::move(lines), name, tavtest::Fault::none), line_size_(line_size) {}
  int line_size_;
};

inline TavHeader rle_header(std::int32_t w, std::int32_t h) { return tavtest::image_header(w, h, 1, 1, kTavRLE); }

// Run lists given as {first, last} pairs; the terminator is added.
TavRoot* run_source(std::int32_t w, const std::vector<std::vector<std::int32_t>>& runs, const std::string& name = "R");

// The run lists of a link, as pairs without the terminator.
std::vector<std::vector<std::int32_t>> read_runs(TavRoot* link);

}  // namespace rotate_test
