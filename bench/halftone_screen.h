// The halftone page of the bi-level benchmarks: an elliptical ramp (full tone in the middle,
// falling with the squared distance to the edges) screened by an 8 x 8 clustered dot, so that
// dots grow from the cell centre outwards.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavbench {

class HalftoneScreen {
 public:
  HalftoneScreen(std::int32_t width, std::int32_t height) : width_(width), height_(height) {
    std::vector<std::pair<double, int>> cells;
    for (int i = 0; i < 64; ++i) {
      const double dy = i / 8 - 3.5, dx = i % 8 - 3.5;
      cells.emplace_back(dx * dx + dy * dy + 0.01 * i, i);
    }
    std::sort(cells.begin(), cells.end());
    for (int r = 0; r < 64; ++r) order_[cells[static_cast<std::size_t>(r)].second] = r;
  }

  // Sets the black pixels of row y in row (packed, most significant bit first, cleared before).
  void row(std::int32_t y, std::uint8_t* row) const {
    const double rx = width_ / 2.0, ry = height_ / 2.0;
    const double dy = (y - ry) / ry;
    for (std::int32_t x = 0; x < width_; ++x) {
      const double dx = (x - rx) / rx;
      const double light = std::max(0.0, 1.0 - dx * dx - dy * dy);  // 1 white, 0 black
      // Darkness fills the cell from its centre: a pixel is black when its rank is below it.
      if ((1.0 - light) * 64.0 > order_[(y % 8) * 8 + x % 8] + 0.5)
        row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }

 private:
  std::int32_t width_, height_;
  int order_[64];
};

}  // namespace tavbench
