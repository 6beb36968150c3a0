// A 600-dpi A4 bi-level page of text-like strokes, shared by the TIFF benchmarks.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace tavbench {

constexpr std::int32_t kWidth = 4961;
constexpr std::int32_t kHeight = 7016;
constexpr std::int32_t kRowBytes = (kWidth + 7) / 8;

// Text-like rows: strokes of a few pixels in lines of type, blank leading between them (a set bit is black).
inline const std::vector<std::uint8_t>& page() {
  static const std::vector<std::uint8_t> bits = [] {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(kRowBytes) * kHeight, 0);
    std::mt19937 rng(5);
    for (std::int32_t top = 400; top + 70 < kHeight - 400; top += 100)
      for (std::int32_t x = 500; x < kWidth - 600; x += 12 + static_cast<std::int32_t>(rng() % 30)) {
        const std::int32_t stroke = 3 + static_cast<std::int32_t>(rng() % 8);
        const std::int32_t y0 = top + static_cast<std::int32_t>(rng() % 20);
        for (std::int32_t y = y0; y < top + 60; ++y)
          for (std::int32_t i = x; i < x + stroke; ++i)
            b[static_cast<std::size_t>(y) * kRowBytes + static_cast<std::size_t>(i / 8)] |=
                static_cast<std::uint8_t>(0x80 >> (i % 8));
      }
    return b;
  }();
  return bits;
}

}  // namespace tavbench
