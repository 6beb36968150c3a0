// The run-based union-find shared by the bitmap and the run-list labelling: provisional labels
// per run, the equivalence table, and its resolution into final labels in raster order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tav/bilevel/rle_line.h"

namespace tav::detail {

// One labelled run {label, first, last}: a valued run of 32-bit labels, as label run lines hold them.
using LabelRun = TavValuedRun<unsigned int>;

// One run of set pixels, columns inclusive.
struct PixelRun {
  std::int32_t first;
  std::int32_t last;
};

// Provisional labels: every entry points at a label not greater than itself; a root points at itself.
class LabelTable {
 public:
  // Entry 0 only, the background.
  void clear() {
    table_.clear();
    table_.push_back(0);
  }
  // The label a new component would get.
  std::uint32_t next() const { return static_cast<std::uint32_t>(table_.size()); }
  // Appends a new root; false when 32-bit labels are used up.
  bool add_root();
  std::uint32_t root(std::uint32_t label) {
    while (table_[label] != label) {
      // Halving the path keeps later walks short; every entry still points at a smaller label.
      table_[label] = table_[table_[label]];
      label = table_[label];
    }
    return label;
  }
  // Joins the component of label under the smaller root m (m is a root).
  void join(std::uint32_t label, std::uint32_t m) {
    while (table_[label] > m) {
      const std::uint32_t up = table_[label];
      table_[label] = m;
      label = up;
    }
  }
  // Replaces every entry by its final label, 1..n in raster order of the roots; answers n.
  std::uint32_t resolve();
  std::uint32_t final_label(std::uint32_t label) const { return table_[label]; }
  std::size_t size() const { return table_.size(); }

 private:
  std::vector<std::uint32_t> table_{0};
};

// Labels the runs of one row against the labelled runs of the row above (8-connected: runs that
// meet at a corner touch). out receives one labelled run per current run. False when the table
// cannot grow.
bool label_row(const LabelRun* previous, std::size_t previous_count, const PixelRun* current, std::size_t current_count,
               LabelRun* out, LabelTable& table);

// The runs of an 8-bit row whose samples equal value; answers their count (room: (width + 1) / 2).
std::size_t runs_of_bytes(const std::uint8_t* row, std::int32_t width, std::uint8_t value, PixelRun* out);

// The runs of a run-list line of `bytes` bytes: pairs up to the {-1, -1} terminator. False when a
// run lies outside 0 .. width - 1, is reversed, or does not start right of the run before it with a
// gap (so no more runs come than fit in the width).
bool runs_of_list(const std::int32_t* list, std::int64_t bytes, std::int32_t width, std::vector<PixelRun>& out);

}  // namespace tav::detail
