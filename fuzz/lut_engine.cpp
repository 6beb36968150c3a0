// The LUT engine over grids and pixels from outside: every kernel, every point count it serves,
// and the counts it refuses.
// Each output sample must lie between the smallest and largest sample of its cell's corners, a
// pixel on a grid point must give that node, and nothing outside the grid may be read.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "tav/color/detail/lut_engine.h"

namespace {

struct Upstream {
  TessalyNode head;
  TessalyImageInfo info;
  const std::uint8_t* line = nullptr;
  std::size_t size = 0;

  static Upstream* of(TessalyNode* n) { return reinterpret_cast<Upstream*>(n); }
  static std::int32_t get_info(TessalyNode* n, TessalyImageInfo* out) {
    *out = of(n)->info;
    return 1;
  }
  static std::int32_t get_line(TessalyNode* n, std::uint8_t* buffer) {
    std::memcpy(buffer, of(n)->line, of(n)->size);
    return 1;
  }
  static std::int32_t release(TessalyNode*) { return 1; }
};

std::uint32_t sample(const std::vector<std::uint8_t>& b, std::size_t i, int bits) {
  if (bits == 8) return b[i];
  std::uint16_t w;
  std::memcpy(&w, b.data() + 2 * i, 2);
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int inputs = 3 + (data[0] & 1);
  const int outputs = 3 + ((data[0] >> 1) & 1);
  const int bits = data[0] & 4 ? 16 : 8;
  // Four-input grids stay small: the whole grid is made for every input.
  static constexpr int kPoints[] = {2, 3, 5, 9, 17, 33, 3, 5};
  const int points = inputs == 4 ? kPoints[(data[0] >> 3) & 3] : kPoints[(data[0] >> 3) & 7];
  const int bytes = bits / 8;
  std::size_t nodes = 1;
  for (int c = 0; c < inputs; ++c) nodes *= static_cast<std::size_t>(points);
  // The grid repeats the input's bytes; the pixels are the input's bytes after the first.
  std::vector<std::uint8_t> grid(nodes * static_cast<std::size_t>(outputs * bytes));
  for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = data[1 + i % (size - 1)];
  const std::size_t pixel_bytes = static_cast<std::size_t>(inputs * bytes);
  const std::size_t width = (size - 1) / pixel_bytes;
  if (width == 0) return 0;
  std::vector<std::uint8_t> line(data + 1, data + 1 + width * pixel_bytes);

  Upstream up;
  up.head.status = 1;
  up.head.info = Upstream::get_info;
  up.head.line = Upstream::get_line;
  up.head.free = Upstream::release;
  up.info.width = static_cast<std::int32_t>(width);
  up.info.height = 1;
  up.info.depth_code = (bits * inputs) << 16 | 0x08;
  up.line = line.data();
  up.size = line.size();
  TavLutParam param;
  param.bits = static_cast<std::uint8_t>(bits);
  param.inputs = static_cast<std::uint8_t>(inputs);
  param.outputs = static_cast<std::uint8_t>(outputs);
  param.points = static_cast<std::uint8_t>(points);
  param.grid = grid.data();
  // Grids whose points minus one is no power of two are refused before the grid is read.
  static constexpr int kRefused[] = {4, 16, 18, 255};
  TavLutParam refused = param;
  refused.points = static_cast<std::uint8_t>(kRefused[(data[0] >> 6) & 3]);
  TessalyNode* no = tavlut_create(&up.head, &refused, 0x08);
  FUZZ_CHECK(no && no->status == -2);
  no->free(no);
  TessalyNode* node = tavlut_create(&up.head, &param, 0x08);
  FUZZ_CHECK(node && node->status == 1);
  std::vector<std::uint8_t> out(width * static_cast<std::size_t>(outputs * bytes));
  FUZZ_CHECK(node->line(node, out.data()) == 1);
  node->free(node);

  const int shift = bits - tavlut_grid_shift(points);
  const std::uint32_t mask = (1u << shift) - 1;
  for (std::size_t p = 0; p < width; ++p) {
    std::size_t base = 0;
    bool on_point = true;
    std::size_t stride[4];
    std::size_t s = static_cast<std::size_t>(outputs);
    for (int c = inputs - 1; c >= 0; --c, s *= static_cast<std::size_t>(points)) stride[c] = s;
    for (int c = 0; c < inputs; ++c) {
      const std::uint32_t x = sample(line, p * static_cast<std::size_t>(inputs) + static_cast<std::size_t>(c), bits);
      const std::uint32_t top = (1u << bits) - 1;
      std::size_t k = x >> shift;
      // The top value is the last grid point itself.
      if (x == top)
        k = static_cast<std::size_t>(points - 1);
      else if ((x & mask) != 0)
        on_point = false;
      base += k * stride[c];
    }
    for (int o = 0; o < outputs; ++o) {
      const std::uint32_t v = sample(out, p * static_cast<std::size_t>(outputs) + static_cast<std::size_t>(o), bits);
      if (on_point) {
        FUZZ_CHECK(v == sample(grid, base + static_cast<std::size_t>(o), bits));
        continue;
      }
      // The cell's corners, from the base node (a top value sits on the last point: no step).
      std::uint32_t lo = ~0u, hi = 0;
      for (int corner = 0; corner < (1 << inputs); ++corner) {
        std::size_t n = base;
        bool inside = true;
        for (int c = 0; c < inputs; ++c) {
          if (!(corner >> c & 1)) continue;
          const std::uint32_t x =
              sample(line, p * static_cast<std::size_t>(inputs) + static_cast<std::size_t>(c), bits);
          if (x == (1u << bits) - 1 || (x & mask) == 0) inside = false;
          n += stride[c];
        }
        if (!inside) continue;
        const std::uint32_t g = sample(grid, n + static_cast<std::size_t>(o), bits);
        lo = std::min(lo, g);
        hi = std::max(hi, g);
      }
      FUZZ_CHECK(v >= lo && v <= hi);
    }
  }
  return 0;
}
