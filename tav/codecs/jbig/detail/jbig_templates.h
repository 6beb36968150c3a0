// Private to the JBIG coder: context numbers of the two templates from byte-wise line windows.
//
// A window holds bytes j-1, j and j+1 of a line at bits 23-16, 15-8 and 7-0, so pixel 8j+k sits at
// bit 15-k. `cur` holds the pixels already coded on the current line, x-1 at bit 0.
#pragma once

#include <cstdint>

namespace tav::detail {

// A at its default place (x+2, y-1).
template <bool kTwoLine>
inline std::uint32_t jbig_context(std::uint32_t w2, std::uint32_t w1, std::uint32_t cur, int k) {
  if constexpr (kTwoLine) {
    return (((w1 >> (13 - k)) & 0x3F) << 4) | (cur & 0xF);
  } else {
    return (((w2 >> (14 - k)) & 0x7) << 7) | (((w1 >> (13 - k)) & 0x1F) << 2) | (cur & 0x3);
  }
}

// Whether the context of each pixel of byte j is 0 while the byte's pixels come out white: the
// upper lines' template pixels for all eight, and the current line's pixels before the first.
template <bool kTwoLine>
inline bool jbig_white_around(std::uint32_t w2, std::uint32_t w1, std::uint32_t cur) {
  if constexpr (kTwoLine) {
    return (w1 & 0x7FFC0u) == 0 && (cur & 0xFu) == 0;
  } else {
    return (w2 & 0x1FF80u) == 0 && (w1 & 0x3FFC0u) == 0 && (cur & 0x3u) == 0;
  }
}

// A moved to (x-tx, y); `a` is that pixel.
template <bool kTwoLine>
inline std::uint32_t jbig_context_at(std::uint32_t w2, std::uint32_t w1, std::uint32_t cur, int k, std::uint32_t a) {
  if constexpr (kTwoLine) {
    return (((w1 >> (14 - k)) & 0x1F) << 5) | (a << 4) | (cur & 0xF);
  } else {
    return (((w2 >> (14 - k)) & 0x7) << 7) | (((w1 >> (14 - k)) & 0xF) << 3) | (a << 2) | (cur & 0x3);
  }
}

// Pixel px (possibly left of the line, down to -160) of a line buffer.
inline std::uint32_t jbig_pixel(const std::uint8_t* line, int px) {
  return (static_cast<std::uint32_t>(line[px >> 3]) >> (7 - (px & 7))) & 1u;
}

}  // namespace tav::detail
