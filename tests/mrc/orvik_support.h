// Helpers of the ORVIK tests: drawn masks and gray pages, their sources, and masks read back
// from raw 1-bit lines or run lists.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "mrc/mask_pages.h"
#include "support/test_links.h"
#include "tav/core/color_type.h"

namespace masktest {

// Sets the rectangle x0..x1, y0..y1 (inclusive).
inline void fill(Mask& m, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  for (std::int32_t y = y0; y <= y1; ++y)
    for (std::int32_t x = x0; x <= x1; ++x) m.at(x, y) = 1;
}

inline Mask blank(std::int32_t w, std::int32_t h) { return Mask{w, h, Bytes(static_cast<std::size_t>(w) * h, 0)}; }

inline std::size_t set_count(const Mask& m) {
  std::size_t n = 0;
  for (auto p : m.px) n += p;
  return n;
}

// A raw 1-bit source of the mask (or its run lists), of the given colour type.
inline tavtest::CountingReader* mask_source(const Mask& m, TavColorType* color = TavColorType::s_gray(),
                                            bool runs = false) {
  TavHeader h = tavtest::raw_header(m.width, m.height, 1, 1);
  h.color_type = color;
  if (!runs) return tavtest::make_source(h, rows1(m));
  h.encode_type = kTavRLE;
  return tavtest::make_source(h, run_lists(m), m.width * 8 + 16);
}

// An 8-bit gray source whose pixel (x, y) is f(x, y).
inline tavtest::CountingReader* gray_of(std::int32_t w, std::int32_t h,
                                        const std::function<std::uint8_t(std::int32_t, std::int32_t)>& f) {
  Page rows;
  for (std::int32_t y = 0; y < h; ++y) {
    Bytes row(static_cast<std::size_t>(w));
    for (std::int32_t x = 0; x < w; ++x) row[static_cast<std::size_t>(x)] = f(x, y);
    rows.push_back(row);
  }
  TavHeader hd = tavtest::raw_header(w, h, 8, 1);
  hd.color_type = TavColorType::s_gray();
  return tavtest::make_source(hd, rows);
}

// The gray page: `ink` under the mask, `paper` elsewhere.
inline tavtest::CountingReader* gray_under(const Mask& m, std::uint8_t ink, std::uint8_t paper) {
  return gray_of(m.width, m.height, [&](std::int32_t x, std::int32_t y) { return m.at(x, y) ? ink : paper; });
}

// Reads a 1-bit link (raw or run lists) to its end into a mask; the link is ended.
inline Mask read_mask(TavRoot* link) {
  const TavHeader h(link);
  Mask m = blank(h.width, h.height);
  auto* r = tav_as_read(link);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(std::max(r->line_size(), 1)));
  for (std::int32_t y = 0; y < h.height; ++y) {
    const int n = r->read(line.data());
    if (n <= 0) break;
    if (h.encode_type == kTavRLE) {
      std::vector<std::int32_t> v(static_cast<std::size_t>(n) / 4);
      std::memcpy(v.data(), line.data(), v.size() * 4);
      for (std::size_t i = 0; i + 1 < v.size() && v[i] >= 0; i += 2)
        for (std::int32_t x = v[i]; x <= v[i + 1]; ++x) m.at(x, y) = 1;
    } else {
      for (std::int32_t x = 0; x < h.width; ++x)
        m.at(x, y) = (line[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
    }
  }
  link->end();
  return m;
}

}  // namespace masktest
