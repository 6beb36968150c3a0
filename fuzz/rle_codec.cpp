// Run lists from outside into rows, and rows through the scanner and back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tav/bilevel/rle_codec.h"
#include "tav/bilevel/rle_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::int32_t width = (data[0] | (data[1] << 8)) & 0x3FFF;
  data += 2;
  size -= 2;
  const std::int32_t row_bytes = *tav_rle_row_bytes(width);

  // The bytes as a run list: the decoder must stay inside the row whatever they say.
  std::vector<std::int32_t> runs(size / 4 + 1);
  if (size) std::memcpy(runs.data(), data, size);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(row_bytes));
  if (tav_rle_decode_line(runs.data(), static_cast<std::int64_t>(size), row.data(), width) != row_bytes) std::abort();
  // It is the union of the runs before the terminator, clipped to the row: counted per column.
  std::vector<std::int32_t> starts(static_cast<std::size_t>(width) + 1, 0);
  for (std::size_t i = 0; i < size / 8; ++i) {
    const std::int32_t f = runs[2 * i], l = runs[2 * i + 1];
    if (f == -1 && l == -1) break;
    const std::int32_t cf = f < 0 ? 0 : f, cl = l >= width ? width - 1 : l;
    if (cl < cf) continue;
    ++starts[static_cast<std::size_t>(cf)];
    --starts[static_cast<std::size_t>(cl) + 1];
  }
  std::int32_t open = 0;
  for (std::int32_t c = 0; c < width; ++c) {
    open += starts[static_cast<std::size_t>(c)];
    if (((row[static_cast<std::size_t>(c / 8)] >> (7 - c % 8)) & 1) != (open > 0)) std::abort();
  }
  if (width % 8 && (row[static_cast<std::size_t>(row_bytes - 1)] & (0xFF >> (width % 8)))) std::abort();

  // The row it gave, scanned and decoded again, is the same row.
  TavRLEScanner scanner(width);
  std::vector<std::int32_t> list(static_cast<std::size_t>(scanner.buffer_size() / 4));
  const std::int32_t n = scanner.scan(row.data(), list.data());
  if (n > scanner.buffer_size() || n % 8) std::abort();
  std::vector<std::uint8_t> back(static_cast<std::size_t>(row_bytes));
  tav_rle_decode_line(list.data(), n, back.data(), width);
  if (back != row) std::abort();

  // The bytes as a raw row: the scanner reads nothing past it.
  if (size) {
    const auto w = static_cast<std::int32_t>(size * 8 - data[0] % 8);
    TavRLEScanner s2(w);
    std::vector<std::int32_t> l2(static_cast<std::size_t>(s2.buffer_size() / 4));
    s2.scan(data, l2.data());
  }
  return 0;
}
