/*
 * Counts, for each label from 1 to n, the gray values of the pixels that touch the label from
 * outside. The counting is done in initiate(): a window of three label lines slides down the
 * image, the runs in it are widened by one pixel, and the label's own runs are cut out again
 * before the gray values go into the caller's histogram set. Gray rows and label lines are taken
 * in step, so a gray row that is not needed still has to be skipped.
 */
#include "tav/mrc/outer_contour.h"

#include <algorithm>
#include <new>
#include <utility>

#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status_codes.h"
#include "tav/mrc/detail/label_histogram.h"

using tav::detail::LabelRun;

TavRoot* TavLabelHistogramForAllLabelOuterContourRLE::create(TavRoot* gray, TavRoot* labels, TavLabelHistogramSet* set,
                                                             int n) {
  return tav::detail::create_label_histogram(
      gray, labels, !set || n <= 0, n, kTavRLEValued, "TavLabelHistogramForAllLabelOuterContourRLE::create()",
      [&](TavRead* g, TavRead* l, const TavHeader& h) {
        return new (std::nothrow)
            TavLabelHistogramForAllLabelOuterContourRLE(g, l, h, set, static_cast<std::uint32_t>(n));
      });
}

bool TavLabelHistogramForAllLabelOuterContourRLE::initiate() {
  if (!create_histogram_rle()) {
    tav_report(tav::kNoMemory, "TavLabelHistogramForAllLabelOuterContourRLE::initiate()");
    return false;
  }
  end_labels();
  return true;
}

bool TavLabelHistogramForAllLabelOuterContourRLE::create_histogram_rle() {
  constexpr const char* text = "TavLabelHistogramForAllLabelOuterContour::create_histogram_rle()";
  const int gray_size = source()->line_size();
  const int label_size = labels_->line_size();
  // A gray line must hold a byte for each column, because add_ring() indexes it by column, and a
  // label line must have space for at least one run.
  if (gray_size < width_ || label_size < kTavRLEValuedRunBytes) {
    tav_report(tav::kBadInput, text);
    return false;
  }
  TavBuffer<std::uint8_t> gray;
  TavBuffer<std::uint32_t> input;
  if (!gray.allocate(std::max(gray_size, 1), text) || !input.allocate((tav::i64{label_size} + 3) / 4, text))
    return false;
  // Room for as many runs as a line of the label link can carry (a line may lack its end run).
  const std::int32_t room = label_size / kTavRLEValuedRunBytes;
  TavRLELineN<unsigned int> lines[3];
  for (auto& l : lines) {
    if (!l.new_buf(room)) return false;
  }
  TavRLELineN<unsigned int>* above = &lines[0];
  TavRLELineN<unsigned int>* row = &lines[1];
  TavRLELineN<unsigned int>* below = &lines[2];
  const auto read_labels = [&](TavRLELineN<unsigned int>& into) {
    const int bytes = labels_->read(reinterpret_cast<std::uint8_t*>(input.data()));
    if (bytes <= 0) return false;
    into.count = tav::detail::label_runs_of_line(input.data(), std::min<tav::i64>(bytes, input.size() * 4), width_,
                                                 into.runs(), room);
    return true;
  };
  if (height_ == 0) return true;
  if (!read_labels(*row)) return false;
  std::int32_t pending = 0;  // gray rows without ring pixels, skipped rather than read
  const auto count_row = [&](const TavRLELineN<unsigned int>& b) {
    // A gray row can hold ring pixels only if its own label line or one next to it has runs. Other
    // rows are just tallied, and a single skip() catches up before the next row that is needed. A
    // tally left over at the end is not spent, so the last gray rows may stay unread.
    if (above->count == 0 && row->count == 0 && b.count == 0) {
      ++pending;
      return true;
    }
    if (pending > 0 && source()->skip(pending) != pending) return false;
    pending = 0;
    if (source()->read(gray.data()) != gray_size) return false;
    add_ring(gray.data(), *above, *row, b);
    return true;
  };
  for (std::int32_t y = 0; y + 1 < height_; ++y) {
    if (!read_labels(*below)) return false;
    if (!count_row(*below)) return false;
    // After the two swaps, in this order, above holds the row just counted, row the line just
    // read, and below a spare buffer that the next read overwrites. No runs are copied.
    std::swap(above, row);  // the old row above becomes the next row's line below
    std::swap(row, below);
  }
  // After the rotation this buffer may still hold the runs of an earlier line, which would
  // otherwise count as neighbours of the last row.
  below->count = 0;  // no row under the last one
  return count_row(*below);
}

void TavLabelHistogramForAllLabelOuterContourRLE::add_ring(const std::uint8_t* gray,
                                                           const TavRLELineN<unsigned int>& above,
                                                           const TavRLELineN<unsigned int>& row,
                                                           const TavRLELineN<unsigned int>& below) {
  const std::int32_t last_column = width_ - 1;
  pieces_.clear();
  const auto neighbour_line = [&](const TavRLELineN<unsigned int>& line) {
    for (std::int32_t i = 0; i < line.count; ++i) {
      const LabelRun& r = line.runs()[i];
      // Slot 0 and slots beyond n_ have no histogram in the set, so their runs give no ring.
      if (r.slot == 0 || r.slot > n_) continue;
      // Widening by one column on both sides brings in the diagonal neighbours; the clamp keeps
      // the later gray[x] inside the row.
      pieces_.push_back(Piece{r.slot, std::max(r.first - 1, 0), std::min(r.last + 1, last_column), false});
    }
  };
  neighbour_line(above);
  neighbour_line(below);
  for (std::int32_t i = 0; i < row.count; ++i) {
    const LabelRun& r = row.runs()[i];
    if (r.slot == 0 || r.slot > n_) continue;
    pieces_.push_back(Piece{r.slot, r.first, r.last, true});
    if (r.first > 0) pieces_.push_back(Piece{r.slot, r.first - 1, r.first - 1, false});
    if (r.last < last_column) pieces_.push_back(Piece{r.slot, r.last + 1, r.last + 1, false});
  }
  // Sorting by label makes each label one contiguous group, and by lo inside it lets both the
  // merging and the walk over the own runs go forward only.
  std::sort(pieces_.begin(), pieces_.end(),
            [](const Piece& a, const Piece& b) { return a.label != b.label ? a.label < b.label : a.lo < b.lo; });
  for (std::size_t g = 0; g < pieces_.size();) {
    const std::uint32_t label = pieces_[g].label;
    std::size_t end = g;
    while (end < pieces_.size() && pieces_[end].label == label) ++end;
    // The label's contributions merged into disjoint intervals, then counted outside its own runs.
    merged_.clear();
    for (std::size_t i = g; i < end; ++i) {
      const Piece& p = pieces_[i];
      if (p.own) continue;
      // Overlapping or adjoining pieces become one interval, so a pixel that touches the label
      // from several sides is counted once.
      if (!merged_.empty() && p.lo <= merged_.back().hi + 1) {
        merged_.back().hi = std::max(merged_.back().hi, p.hi);
      } else {
        merged_.push_back(p);
      }
    }
    std::size_t own = g;
    const auto next_own = [&](std::size_t i) {
      while (i < end && !pieces_[i].own) ++i;
      return i;
    };
    own = next_own(own);
    for (const Piece& m : merged_) {
      // For example, a run 3..5 above gives 2..6, a run 7..8 below gives 6..9, and an own run 4..6
      // gives 3 and 7. They merge to 2..9, and columns 2, 3, 7, 8 and 9 are counted. Pixels of
      // other labels do count.
      for (std::int32_t x = m.lo; x <= m.hi; ++x) {
        while (own < end && pieces_[own].hi < x) own = next_own(own + 1);
        if (own < end && pieces_[own].lo <= x) {
          x = pieces_[own].hi;  // the label's own pixels are not its ring
          continue;
        }
        set_->add(label, gray[x]);
      }
    }
    g = end;
  }
}
