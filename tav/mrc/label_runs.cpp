#include "tav/mrc/detail/label_runs.h"

#include <limits>

namespace tav::detail {

bool LabelTable::add_root() {
  if (table_.size() > std::numeric_limits<std::uint32_t>::max() - 1) return false;
  table_.push_back(static_cast<std::uint32_t>(table_.size()));
  return true;
}

std::uint32_t LabelTable::resolve() {
  std::uint32_t n = 0;
  // Every entry points lower, so its target already holds its final label when the scan reaches it.
  for (std::size_t k = 1; k < table_.size(); ++k) {
    const std::uint32_t up = table_[k];
    table_[k] = up == k ? ++n : table_[up];
  }
  return n;
}

bool label_row(const LabelRun* previous, std::size_t previous_count, const PixelRun* current, std::size_t current_count,
               LabelRun* out, LabelTable& table) {
  std::size_t p = 0;
  for (std::size_t i = 0; i < current_count; ++i) {
    const std::int64_t first = current[i].first;
    const std::int64_t last = current[i].last;
    // Runs ending more than one column to the left touch neither this run nor any later one.
    while (p < previous_count && std::int64_t{previous[p].last} + 1 < first) ++p;
    std::size_t q = p;
    std::uint32_t m = std::numeric_limits<std::uint32_t>::max();
    for (; q < previous_count && std::int64_t{previous[q].first} <= last + 1; ++q) {
      const std::uint32_t r = table.root(previous[q].slot);
      if (r < m) m = r;
    }
    if (q == p) {
      m = table.next();
      if (!table.add_root()) return false;
    } else {
      for (std::size_t k = p; k < q; ++k) table.join(previous[k].slot, m);
    }
    out[i] = LabelRun{m, current[i].first, current[i].last};
  }
  return true;
}

std::size_t runs_of_bytes(const std::uint8_t* row, std::int32_t width, std::uint8_t value, PixelRun* out) {
  std::size_t n = 0;
  std::int32_t x = 0;
  while (x < width) {
    while (x < width && row[x] != value) ++x;
    if (x == width) break;
    const std::int32_t first = x;
    while (x < width && row[x] == value) ++x;
    out[n++] = PixelRun{first, x - 1};
  }
  return n;
}

bool runs_of_list(const std::int32_t* list, std::int64_t bytes, std::int32_t width, std::vector<PixelRun>& out) {
  out.clear();
  const std::int64_t pairs = bytes / 8;
  std::int64_t previous_last = -2;
  for (std::int64_t i = 0; i < pairs; ++i) {
    const std::int32_t first = list[2 * i];
    const std::int32_t last = list[2 * i + 1];
    if (first == -1 && last == -1) return true;
    if (first < 0 || last < first || last >= width || first <= previous_last + 1) return false;
    out.push_back(PixelRun{first, last});
    previous_last = last;
  }
  // No terminator within the bytes given: the pairs read are the line.
  return true;
}

}  // namespace tav::detail
