// Small baseline TIFF files built byte by byte: uncompressed pages with the tags a test names,
// so that readers and the viewer can be tested without a writer or a tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavtest {

struct TiffPage {
  int width = 0;
  int height = 0;
  int bits = 1;
  int samples = 1;
  int photometric = 0;               // 0 WhiteIsZero, 1 BlackIsZero, 2 RGB, 3 palette
  std::vector<std::uint8_t> pixels;  // packed rows, each padded to a whole byte
  int x_dpi = 0;                     // 0: no resolution tags
  int y_dpi = 0;
  int orientation = 0;                  // 0: no Orientation tag
  std::string software;                 // empty: no Software tag
  std::vector<std::uint16_t> colormap;  // photometric 3: 3 x 2^bits values
  int compression = 1;                  // written as given; the data stays uncompressed
};

// Bytes of one packed row.
inline int tiff_row_bytes(const TiffPage& p) { return (p.width * p.bits * p.samples + 7) / 8; }

// A little-endian file with the pages in order, each in one strip.
std::vector<std::uint8_t> tiff_bytes(const std::vector<TiffPage>& pages);

// A 1-bit page of w x h: pixel (x, y) black (1) where black(x, y).
template <class F>
TiffPage bilevel_page(int w, int h, int dpi, F black) {
  TiffPage p;
  p.width = w;
  p.height = h;
  p.x_dpi = p.y_dpi = dpi;
  const int row = tiff_row_bytes(p);
  p.pixels.assign(static_cast<std::size_t>(row) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (black(x, y))
        p.pixels[static_cast<std::size_t>(y) * row + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  return p;
}

}  // namespace tavtest
