// Generated mask pages for the labelling tests and benchmark: noise, and text-like pages of glyphs
// made of strokes; in 8-bit, packed 1-bit and run-list form.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace masktest {

using Bytes = std::vector<std::uint8_t>;
using Page = std::vector<Bytes>;

// One byte a pixel, 1 = foreground.
struct Mask {
  std::int32_t width = 0;
  std::int32_t height = 0;
  Bytes px;
  std::uint8_t& at(std::int32_t x, std::int32_t y) { return px[static_cast<std::size_t>(y) * width + x]; }
  std::uint8_t at(std::int32_t x, std::int32_t y) const { return px[static_cast<std::size_t>(y) * width + x]; }
};

class Lcg {
 public:
  explicit Lcg(std::uint32_t seed) : s_(seed * 2654435761u + 1u) {}
  std::uint32_t next() {
    s_ = s_ * 1664525u + 1013904223u;
    return s_ >> 8;
  }
  std::int32_t below(std::int32_t n) { return static_cast<std::int32_t>(next() % static_cast<std::uint32_t>(n)); }

 private:
  std::uint32_t s_;
};

// Rows of art: "#" foreground, anything else background.
inline Mask mask_of(const std::vector<const char*>& art) {
  Mask m;
  m.height = static_cast<std::int32_t>(art.size());
  m.width = m.height ? static_cast<std::int32_t>(std::char_traits<char>::length(art[0])) : 0;
  m.px.assign(static_cast<std::size_t>(m.width) * m.height, 0);
  for (std::int32_t y = 0; y < m.height; ++y)
    for (std::int32_t x = 0; x < m.width; ++x) m.at(x, y) = art[y][x] == '#';
  return m;
}

// Each pixel set with probability percent / 100.
inline Mask noise_mask(std::int32_t w, std::int32_t h, std::uint32_t seed, int percent) {
  Mask m{w, h, Bytes(static_cast<std::size_t>(w) * h, 0)};
  Lcg r(seed);
  for (auto& p : m.px) p = r.below(100) < percent;
  return m;
}

// A page of text lines: glyphs of random strokes, scale pixels to a point of type.
inline Mask text_mask(std::int32_t w, std::int32_t h, std::uint32_t seed, std::int32_t glyph_height = 40) {
  Mask m{w, h, Bytes(static_cast<std::size_t>(w) * h, 0)};
  Lcg r(seed);
  const std::int32_t pitch = glyph_height * 5 / 3, gw = glyph_height * 5 / 8, stroke = glyph_height / 10 + 1;
  const auto line = [&](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    const std::int32_t steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
    for (std::int32_t i = 0; i < steps; ++i) {
      const std::int32_t cx = x0 + (x1 - x0) * i / steps, cy = y0 + (y1 - y0) * i / steps;
      for (std::int32_t dy = 0; dy < stroke; ++dy)
        for (std::int32_t dx = 0; dx < stroke; ++dx) {
          const std::int32_t x = cx + dx, y = cy + dy;
          if (x >= 0 && x < w && y >= 0 && y < h) m.at(x, y) = 1;
        }
    }
  };
  for (std::int32_t top = glyph_height / 2; top + glyph_height < h; top += pitch) {
    for (std::int32_t left = glyph_height / 2; left + gw < w;) {
      if (r.below(7) == 0) {  // a space between words
        left += gw;
        continue;
      }
      const int strokes = 1 + r.below(4);
      for (int s = 0; s < strokes; ++s) {
        // Drawn end first, in named steps: arguments may be evaluated in any order, and the pages
        // must not depend on the compiler.
        const std::int32_t y1 = top + r.below(glyph_height - stroke), x1 = left + r.below(gw - stroke);
        const std::int32_t y0 = top + r.below(glyph_height - stroke), x0 = left + r.below(gw - stroke);
        line(x0, y0, x1, y1);
      }
      left += gw + stroke + r.below(3);
    }
  }
  return m;
}

// 8-bit rows: foreground is `value`, background any other byte.
inline Page rows8(const Mask& m, std::uint8_t value, std::uint32_t seed = 1) {
  Page page;
  Lcg r(seed);
  for (std::int32_t y = 0; y < m.height; ++y) {
    Bytes row(static_cast<std::size_t>(m.width));
    for (std::int32_t x = 0; x < m.width; ++x) {
      std::uint8_t other = static_cast<std::uint8_t>(r.below(256));
      if (other == value) other ^= 1;
      row[x] = m.at(x, y) ? value : other;
    }
    page.push_back(row);
  }
  return page;
}

// Packed 1-bit rows, most significant bit first; of any mask with width, height and at(x, y).
template <class AnyMask>
inline Page rows1(const AnyMask& m) {
  Page page;
  for (std::int32_t y = 0; y < m.height; ++y) {
    Bytes row(static_cast<std::size_t>((m.width + 7) / 8), 0);
    for (std::int32_t x = 0; x < m.width; ++x)
      if (m.at(x, y)) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    page.push_back(row);
  }
  return page;
}

// Run lists {first, last} ... {-1, -1} in host byte order; of any mask as rows1 takes.
template <class AnyMask>
inline Page run_lists(const AnyMask& m) {
  Page page;
  for (std::int32_t y = 0; y < m.height; ++y) {
    std::vector<std::int32_t> v;
    for (std::int32_t x = 0; x < m.width;) {
      if (!m.at(x, y)) {
        ++x;
        continue;
      }
      const std::int32_t first = x;
      while (x < m.width && m.at(x, y)) ++x;
      v.push_back(first);
      v.push_back(x - 1);
    }
    v.push_back(-1);
    v.push_back(-1);
    Bytes row(v.size() * 4);
    std::memcpy(row.data(), v.data(), row.size());
    page.push_back(row);
  }
  return page;
}

}  // namespace masktest
