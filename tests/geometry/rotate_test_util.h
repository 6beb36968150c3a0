// Images, a per-pixel model of quarter turns and sources for the rotation tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/test_links.h"
#include "tav/bilevel/rle_line.h"
#include "tav/core/holder.h"
#include "tav/core/link.h"

namespace rotate_test {

using Lines = std::vector<std::vector<std::uint8_t>>;

struct Image {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bits = 1;
  std::int32_t samples = 1;
  Lines lines;

  std::size_t line_bytes() const {
    return static_cast<std::size_t>((std::int64_t{width} * bits * samples + 7) / 8);
  }
  // A 1-bit pixel as 0 or 1; a byte pixel as its samples, first in the low byte.
  std::uint32_t get(std::int32_t x, std::int32_t y) const {
    const auto& l = lines[static_cast<std::size_t>(y)];
    if (bits == 1) return (l[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1u;
    std::uint32_t v = 0;
    for (std::int32_t s = 0; s < samples; ++s) v |= std::uint32_t{l[static_cast<std::size_t>(x * samples + s)]} << (8 * s);
    return v;
  }
  void set(std::int32_t x, std::int32_t y, std::uint32_t v) {
    auto& l = lines[static_cast<std::size_t>(y)];
    if (bits == 1) {
      const std::uint8_t m = static_cast<std::uint8_t>(0x80 >> (x % 8));
      auto& b = l[static_cast<std::size_t>(x / 8)];
      b = static_cast<std::uint8_t>(v ? b | m : b & ~m);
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
inline Image random_image(std::int32_t w, std::int32_t h, std::int32_t bits, std::int32_t samples,
                          std::uint32_t seed, double density = 0.5) {
  Image im = blank(w, h, bits, samples);
  std::mt19937 gen(seed);
  std::bernoulli_distribution on(density);
  for (auto& l : im.lines) {
    for (auto& b : l) b = static_cast<std::uint8_t>(gen());
    if (bits == 1 && density != 0.5)
      for (std::int32_t x = 0; x < w; ++x) {
        const std::uint8_t m = static_cast<std::uint8_t>(0x80 >> (x % 8));
        auto& b = l[static_cast<std::size_t>(x / 8)];
        b = static_cast<std::uint8_t>(on(gen) ? b | m : b & ~m);
      }
  }
  return im;
}

// The model: output pixel k of output line j is the source pixel at
//   90: column j, row H - 1 - k;  180: column W - 1 - k, row H - 1 - j;  270: column W - 1 - j, row k.
// Pad bits of the output are 0.
inline Image model_rotate(const Image& src, int angle) {
  const bool quarter = angle == 90 || angle == 270;
  Image out = blank(quarter ? src.height : src.width, quarter ? src.width : src.height, src.bits, src.samples);
  for (std::int32_t j = 0; j < out.height; ++j)
    for (std::int32_t k = 0; k < out.width; ++k) {
      std::int32_t x = 0, y = 0;
      if (angle == 90) {
        x = j;
        y = src.height - 1 - k;
      } else if (angle == 180) {
        x = src.width - 1 - k;
        y = src.height - 1 - j;
      } else if (angle == 270) {
        x = src.width - 1 - j;
        y = k;
      } else {
        x = k;
        y = j;
      }
      out.set(k, j, src.get(x, y));
    }
  return out;
}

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

inline TavHeader rle_header(std::int32_t w, std::int32_t h) {
  TavHeader hd = tavtest::raw_header(w, h, 1, 1);
  hd.encode_type = kTavRLE;
  return hd;
}

// Run lists given as {first, last} pairs; the terminator is added.
inline TavRoot* run_source(std::int32_t w, const std::vector<std::vector<std::int32_t>>& runs,
                           const std::string& name = "R") {
  Lines lines;
  for (auto r : runs) {
    r.push_back(-1);
    r.push_back(-1);
    std::vector<std::uint8_t> bytes(r.size() * 4);
    std::memcpy(bytes.data(), r.data(), bytes.size());
    lines.push_back(std::move(bytes));
  }
  return RunListReader::create(rle_header(w, static_cast<std::int32_t>(runs.size())), std::move(lines),
                               *tav_rle_line_bytes(w), name);
}

// The run lists of a link, as pairs without the terminator.
inline std::vector<std::vector<std::int32_t>> read_runs(TavRoot* link) {
  std::vector<std::vector<std::int32_t>> out;
  for (const auto& l : tavtest::read_all(tav_as_read(link))) {
    std::vector<std::int32_t> r(l.size() / 4);
    std::memcpy(r.data(), l.data(), r.size() * 4);
    if (r.size() >= 2 && r[r.size() - 2] == -1 && r.back() == -1) r.resize(r.size() - 2);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace rotate_test
