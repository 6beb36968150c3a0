// Helpers of the neighbourhood-filter tests: 8-bit images in memory, sources over them, 1-bit masks
// in raw and run-list form, and reading a filter's output back.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <vector>

#include "mrc/mask_pages.h"
#include "support/test_links.h"
#include "tav/bilevel/rle_line.h"
#include "tav/core/color_type.h"
#include "tav/pixel/kernel.h"

namespace filtertest {

using Bytes = std::vector<std::uint8_t>;

struct Image {
  std::int32_t width = 0, height = 0, samples = 1;
  Bytes px;  // row by row, samples interleaved
  std::uint8_t at(std::int32_t x, std::int32_t y, std::int32_t c = 0) const {
    return px[(static_cast<std::size_t>(y) * width + x) * samples + c];
  }
  std::uint8_t& at(std::int32_t x, std::int32_t y, std::int32_t c = 0) {
    return px[(static_cast<std::size_t>(y) * width + x) * samples + c];
  }
  bool operator==(const Image&) const = default;
};

// Small images print as rows of two hex digits a sample.
inline void PrintTo(const Image& m, std::ostream* os) {
  static const char* hex = "0123456789abcdef";
  *os << m.width << "x" << m.height << "x" << m.samples;
  if (m.px.size() > 4096) return;
  for (std::size_t i = 0; i < m.px.size(); ++i) {
    if (i % (static_cast<std::size_t>(m.width) * m.samples) == 0) *os << "\n";
    *os << hex[m.px[i] >> 4] << hex[m.px[i] & 15] << ' ';
  }
}

inline Image blank(std::int32_t w, std::int32_t h, std::int32_t k = 1, std::uint8_t v = 0) {
  return Image{w, h, k, Bytes(static_cast<std::size_t>(w) * h * k, v)};
}

// Bytes drawn from 0 .. top; a small top makes equal neighbours (and so ties) common.
inline Image random_image(std::int32_t w, std::int32_t h, std::int32_t k, std::uint32_t seed, int top = 255) {
  Image m = blank(w, h, k);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(0, top);
  for (auto& p : m.px) p = static_cast<std::uint8_t>(d(rng));
  return m;
}

inline tavtest::CountingReader* source(const Image& m, TavColorType* color = TavColorType::s_gray()) {
  TavHeader h = tavtest::raw_header(m.width, m.height, 8, m.samples);
  h.color_type = color;
  std::vector<Bytes> rows;
  const std::size_t row = static_cast<std::size_t>(m.width) * m.samples;
  for (std::int32_t y = 0; y < m.height; ++y)
    rows.emplace_back(m.px.begin() + static_cast<std::ptrdiff_t>(y * row),
                      m.px.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
  return tavtest::make_source(h, rows);
}

// Every line of an 8-bit link until a read answers other than the line size.
inline Image read_image(TavRoot* link) {
  const TavHeader h(link);
  Image m{h.width, 0, h.samples_per_pixel, {}};
  TavRead* r = tav_as_read(link);
  Bytes line(static_cast<std::size_t>(r->line_size()));
  while (r->read(line.data()) == static_cast<int>(line.size())) {
    m.px.insert(m.px.end(), line.begin(), line.end());
    ++m.height;
  }
  return m;
}

// A window for the filters that use only its sizes.
inline TavKernel window(std::uint32_t w, std::uint32_t h, std::uint32_t ox, std::uint32_t oy) {
  const std::vector<int> ones(static_cast<std::size_t>(w) * h, 1);
  return TavKernel(w, h, ox, oy, ones.data());
}

// 1-bit masks: one byte a pixel, 1 = set.
inline Image random_mask(std::int32_t w, std::int32_t h, std::uint32_t seed, int percent) {
  Image m = blank(w, h);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(0, 99);
  for (auto& p : m.px) p = d(rng) < percent;
  return m;
}

inline std::vector<Bytes> packed_rows(const Image& m) { return masktest::rows1(m); }

inline std::vector<Bytes> run_rows(const Image& m) { return masktest::run_lists(m); }

enum class MaskForm { raw, runs };

inline tavtest::CountingReader* mask_source(const Image& m, MaskForm f,
                                            TavColorType* color = TavColorType::s_gray_reverse()) {
  TavHeader h = tavtest::raw_header(m.width, m.height, 1, 1);
  h.color_type = color;
  if (f == MaskForm::raw) return tavtest::make_source(h, packed_rows(m));
  h.encode_type = kTavRLE;
  return tavtest::make_source(h, run_rows(m), *tav_rle_line_bytes(m.width));
}

// A run line's pixels; -1 in every pixel of a line that is malformed (unsorted, touching, off the line,
// or a byte count that is not its list with the end pair).
inline void put_run_line(Image& m, const std::uint8_t* bytes, int count) {
  const std::size_t row = m.px.size();
  m.px.resize(row + static_cast<std::size_t>(m.width), 0);
  std::vector<std::int32_t> v(static_cast<std::size_t>(count) / 4);
  std::memcpy(v.data(), bytes, v.size() * 4);
  bool ok = count % 8 == 0 && v.size() >= 2 && v[v.size() - 2] == -1 && v.back() == -1;
  std::int64_t previous_last = -2;
  for (std::size_t i = 0; ok && i + 2 < v.size(); i += 2) {
    const std::int32_t f = v[i], l = v[i + 1];
    if (f < 0 || l < f || l >= m.width || f <= previous_last + 1) {
      ok = false;
      break;
    }
    for (std::int32_t x = f; x <= l; ++x) m.px[row + static_cast<std::size_t>(x)] = 1;
    previous_last = l;
  }
  if (!ok) std::fill(m.px.begin() + static_cast<std::ptrdiff_t>(row), m.px.end(), std::uint8_t{0xFF});
}

// A 1-bit link's output as a mask, raw or run lists.
inline Image read_mask(TavRoot* link) {
  const TavHeader h(link);
  TavRead* r = tav_as_read(link);
  Image m{h.width, 0, 1, {}};
  Bytes line(static_cast<std::size_t>(r->line_size()));
  for (int n; (n = r->read(line.data())) > 0; ++m.height) {
    if (h.encode_type == kTavRLE) {
      put_run_line(m, line.data(), n);
      continue;
    }
    for (std::int32_t x = 0; x < m.width; ++x) m.px.push_back((line[x / 8] >> (7 - x % 8)) & 1);
  }
  return m;
}

}  // namespace filtertest
