/*
 * Takes labels out of a 32-bit label image by way of the caller's record list. The base class
 * sizes a table from old label to new label; a subclass clears the records of the labels it
 * rejects, and build_table then turns a zero count into table entry 0, so clearing has to come
 * first. The size filter streams, mapping rows in place as they are read, while the thin-line
 * filter consumes the image in initiate and serves rows from stored runs. The record list belongs
 * to the caller but is changed here, and with renumbering it is also shortened.
 */
#include "tav/mrc/remove_label.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status_codes.h"

namespace {

// Zero width or height passes, so the code behind this check has to cope with images that hold no
// pixels.
bool label_bitmap(const TavHeader& h) {
  return h.bits_per_sample == 32 && h.samples_per_pixel == 1 && h.sample_format == 0 && h.encode_type == kTavRaw &&
         h.color_type == TavColorType::unknown() && h.width >= 0 && h.height >= 0;
}

// The checks both filters open with; answers the input as a reader, or null after a report.
TavRead* removal_input(TavRoot* labels, std::vector<TavLabelRectInfo*>* rects, bool bad_argument, const char* text) {
  TavRead* in = tav_as_read(labels);
  // The list needs entry 0 for the background and at least one label. Its size must fit 32 bits
  // because initiate stores it as table_size_, and the null scan lets later loops dereference
  // records without a test.
  if (!in || !rects || rects->size() < 2 || bad_argument || rects->size() > std::numeric_limits<std::uint32_t>::max() ||
      std::any_of(rects->begin(), rects->end(), [](const TavLabelRectInfo* r) { return r == nullptr; })) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  if (!label_bitmap(TavHeader(labels))) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  return in;
}

}  // namespace

bool TavRemoveLabel::initiate() {
  // header() answers from this copy, so it describes the image only once initiate has run.
  source()->header(header_);
  width_ = header_.width;
  height_ = header_.height;
  line_size_ = source()->line_size();
  // Rows are rewritten in place: a line shorter than the width would be indexed past its end.
  if (line_size_ < 0 || tav::i64{line_size_} < tav::i64{width_} * 4) {
    tav_report(tav::kBadInput, "TavRemoveLabel::initiate()");
    return false;
  }
  // The table gets one entry per record but no content yet; the subclasses fill it through
  // build_table after they have cleared records.
  table_size_ = static_cast<std::uint32_t>(rects_->size());
  return table_.allocate(tav::i64{table_size_}, "TavRemoveLabel::initiate()");
}

// Leaves gaps and does not touch the records: counts 9, 0, 4 for labels 1 to 3 give the table 0,
// 1, 0, 3.
bool TavRemoveLabel::make_table() {
  table_[0] = 0;
  for (std::uint32_t i = 1; i < table_size_; ++i) table_[i] = (*rects_)[i]->count != 0 ? i : 0;
  return true;
}

// Counts 5, 0, 7 for labels 1 to 3 give the table 0, 1, 0, 2; record 3 is copied over record 2,
// slot 3 is deleted and the list ends with three entries. Records from kept + 1 on are deleted, so
// they must come from new and be owned by the list.
bool TavRemoveLabel::make_table_renumber() {
  std::vector<TavLabelRectInfo*>& list = *rects_;
  table_[0] = 0;
  std::uint32_t kept = 0;
  for (std::uint32_t i = 1; i < table_size_; ++i) {
    if (list[i]->count == 0) {
      table_[i] = 0;
      continue;
    }
    // kept never exceeds i, so the copy lands on this record or on an earlier one that has already
    // been handled, and no unread record is lost.
    table_[i] = ++kept;
    *list[kept] = *list[i];
  }
  for (std::size_t i = std::size_t{kept} + 1; i < list.size(); ++i) delete list[i];
  list.resize(std::size_t{kept} + 1);
  if (list.size() != std::size_t{kept} + 1) {
    tav_report(tav::kNoMemory, "TavRemoveLabel::make_table_renumber()");
    return false;
  }
  return true;
}

TavRoot* TavRemoveArea::create(TavRoot* labels, std::vector<TavLabelRectInfo*>* rects, const TavAreaLimits* limits,
                               int renumber, TavRectangleRange* range) {
  return make(labels, rects, limits, renumber, range);
}

TavRoot* TavRemoveArea::create(TavRoot* labels, std::vector<TavLabelRectInfo*>* rects, int renumber,
                               TavRectangleRange* range) {
  return make(labels, rects, nullptr, renumber, range);
}

// Null limits mean that just the records the caller has already cleared are dropped. The limits
// are copied by the constructor, but the range is held as a pointer and must live until initiate
// has copied it.
TavRoot* TavRemoveArea::make(TavRoot* labels, std::vector<TavLabelRectInfo*>* rects, const TavAreaLimits* limits,
                             int renumber, TavRectangleRange* range) {
  TavCreateGuard guard(labels);
  TavRead* in = removal_input(labels, rects, false, "TavRemoveArea::create()");
  if (!in) return nullptr;
  return tav_create_end(new (std::nothrow) TavRemoveArea(in, rects, limits, renumber != 0, range), guard);
}

bool TavRemoveArea::initiate() {
  if (!TavRemoveLabel::initiate()) return false;
  if (limits_) {
    for (TavLabelRectInfo* r : *rects_) {
      // Both ends belong to the rectangle, so x_min 3 and x_max 7 give a width of 5. The unsigned
      // arithmetic keeps extreme coordinates from causing signed overflow.
      const std::uint32_t w = static_cast<std::uint32_t>(r->x_max) - static_cast<std::uint32_t>(r->x_min) + 1u;
      const std::uint32_t h = static_cast<std::uint32_t>(r->y_max) - static_cast<std::uint32_t>(r->y_min) + 1u;
      if (static_cast<std::uint32_t>(r->count) < limits_->min_count || w < limits_->min_width ||
          h < limits_->min_height)
        drop(*r);
    }
  }
  if (!build_table()) return false;
  if (caller_range_) {
    range_.emplace(*caller_range_);
  } else {
    range_.emplace(width_, height_);
  }
  // The constructors return no status, so a height other than the expected one is taken as a
  // failed allocation.
  if (range_->height() != (caller_range_ ? caller_range_->height() : height_)) {
    tav_report(tav::kNoMemory, "TavRemoveArea::initiate");
    return false;
  }
  return true;
}

// Labels outside the row's span pass through with their old numbers. A short source read returns 0
// before position_ moves, so the row is not counted.
int TavRemoveArea::read(std::uint8_t* line) {
  if (position_ >= height_) return 0;
  if (source()->read(line) != line_size_) return 0;
  std::int32_t x0, x1;
  if (range_->clipped_span(position_, width_, x0, x1)) {
    // The caller's buffer need not be aligned for 32-bit words.
    for (std::int32_t x = x0; x <= x1; ++x) {
      std::uint32_t label;
      std::memcpy(&label, line + 4 * static_cast<std::size_t>(x), 4);
      label = mapped(label);
      std::memcpy(line + 4 * static_cast<std::size_t>(x), &label, 4);
    }
  }
  ++position_;
  return line_size_;
}

int TavRemoveArea::skip(int n) {
  if (n <= 0) return 0;
  // Clamping to the rows left keeps position_ at or below height_, in step with the source.
  n = std::min(n, height_ - position_);
  position_ += n;
  return source()->skip(n);
}

void TavRemoveArea::reset() {
  position_ = 0;
  source()->reset();
}

// A width of 0 is refused. Halving drops the odd bit, so widths 4 and 5 both look for a block of 5
// rows by 4 columns.
TavRoot* TavRemoveThinLine::create(TavRoot* labels, std::vector<TavLabelRectInfo*>* rects, unsigned int width,
                                   int renumber) {
  TavCreateGuard guard(labels);
  TavRead* in = removal_input(labels, rects, width == 0, "TavRemoveThinLine::create()");
  if (!in) return nullptr;
  return tav_create_end(new (std::nothrow) TavRemoveThinLine(in, rects, width, renumber != 0), guard);
}

// make_check must come before the search, since it allocates flags_ and builds the runs that
// holds_square walks. Flag 0 is not set by the first loop, so record 0 is cleared along with the
// rejected labels.
bool TavRemoveThinLine::initiate() {
  if (!TavRemoveLabel::initiate() || !make_check()) return false;
  std::vector<TavLabelRectInfo*>& list = *rects_;
  for (std::uint32_t l = 1; l < table_size_; ++l)
    if (list[l]->count != 0 && holds_square(l, *list[l])) flags_[l] = 1;
  for (std::uint32_t l = 0; l < table_size_; ++l)
    if (!flags_[l]) drop(*list[l]);
  return build_table();
}

// Turns each row into runs: labels 0 5 5 7 0 5 become (5, 1..2), (7, 3..3) and (5, 5..5). Runs of
// a row are disjoint and in column order, which the binary search in holds_square depends on.
bool TavRemoveThinLine::make_check() {
  constexpr const char* text = "TavRemoveThinLine::make_check()";
  // Only runs are held, but an image that could not be held whole is refused as before.
  const auto words = tav::checked_mul(width_, height_);
  if (!words || !tav::allocatable(*words)) {
    tav_report(tav::kNoMemory, text);
    return false;
  }
  // The line is read into words: line_size_ bytes, at least width_ labels.
  if (!flags_.allocate(tav::i64{table_size_}, text) || !column_runs_.allocate(width_, text) ||
      !row_.allocate((tav::i64{line_size_} + 3) / 4, text))
    return false;
  runs_.clear();
  row_start_.assign(1, 0);
  const std::uint32_t* row = row_.data();
  for (std::int32_t y = 0; y < height_; ++y) {
    if (source()->read(reinterpret_cast<std::uint8_t*>(row_.data())) != line_size_) {
      tav_report(tav::kBadInput, text);
      return false;
    }
    // A row adds at most one run per column, so testing for width_ more runs beforehand covers the
    // push_back calls of this row.
    if (!tav::allocatable(
            static_cast<tav::i64>((runs_.size() + static_cast<std::size_t>(width_)) * sizeof(tav::detail::LabelRun)))) {
      tav_report(tav::kNoMemory, text);
      return false;
    }
    for (std::int32_t x = 0; x < width_;) {
      const std::uint32_t label = row[x];
      if (label == 0) {
        ++x;
        continue;
      }
      const std::int32_t first = x;
      while (++x < width_ && row[x] == label) {
      }
      runs_.push_back(tav::detail::LabelRun{label, first, x - 1});
    }
    // With the leading 0 this makes height_ + 1 entries, so a row without labels has equal start
    // and end, and the last row needs no special case.
    row_start_.push_back(runs_.size());
  }
  return true;
}

// A block of 2h + 1 rows by 2h columns of label inside the rectangle, with its centre
// (cx, cy) in x_min + h .. x_max - h, y_min + h .. y_max - h: that is any such block within
// columns x_min .. x_max - 1 and rows y_min .. y_max. Counting, per column, how many rows down to
// the current one carry the label finds one in a single pass over the rectangle; columns off the
// label's runs only drop to 0.
bool TavRemoveThinLine::holds_square(std::uint32_t label, const TavLabelRectInfo& r) {
  using tav::detail::LabelRun;
  // Records come from the caller: keep the search inside the image.
  const std::int64_t x_min = std::max(r.x_min, 0), x_max = std::min(r.x_max, width_ - 1);
  const std::int64_t y_min = std::max(r.y_min, 0), y_max = std::min(r.y_max, height_ - 1);
  const std::int64_t side = 2 * std::int64_t{h_};
  // With h_ = 1 side is 2, so a rectangle of fewer than 4 columns or 4 rows after clipping is
  // turned down here, as is an inverted one.
  if (x_max - x_min <= side || y_max - y_min <= side) return false;
  if (h_ == 0) return true;  // a block of no columns
  std::uint32_t* runs = column_runs_.data();
  // column_runs_ is shared by all searches, so counts left by the previous label must be wiped
  // over the columns this one uses.
  std::fill(runs + x_min, runs + x_max, 0u);
  const auto rows_needed = static_cast<std::uint32_t>(side + 1);
  for (std::int64_t y = y_min; y <= y_max; ++y) {
    const LabelRun* run = runs_.data() + row_start_[static_cast<std::size_t>(y)];
    const LabelRun* const end = runs_.data() + row_start_[static_cast<std::size_t>(y) + 1];
    // Skips runs that end left of the rectangle; one that straddles x_min stays and is cut to the
    // cursor x below.
    run = std::lower_bound(run, end, x_min, [](const LabelRun& a, std::int64_t x) { return a.last < x; });
    std::int64_t wide = 0;  // columns in a row, up to this one, whose run reaches rows_needed
    // Until side rows lie above this one no column can have reached rows_needed, so those rows are
    // counted without testing. With h_ = 1 the third row is the first to be tested.
    const bool full_height = y - y_min >= side;
    std::int64_t x = x_min;
    for (; run != end && x < x_max; ++run) {
      const std::int64_t first = std::max<std::int64_t>(run->first, x);
      if (first >= x_max) break;
      if (first > x) {
        std::fill(runs + x, runs + first, 0u);
        wide = 0;
      }
      const std::int64_t stop = std::min<std::int64_t>(std::int64_t{run->last} + 1, x_max);
      if (run->slot != label) {
        std::fill(runs + first, runs + stop, 0u);
        wide = 0;
      } else if (!full_height) {
        for (std::int64_t c = first; c < stop; ++c) ++runs[c];
      } else {
        for (std::int64_t c = first; c < stop; ++c) {
          // With h_ = 1, columns 4 and 5 both reaching a count of 3 take wide to 1 and then 2,
          // which completes the block. A column that falls short starts the stretch again.
          wide = ++runs[c] >= rows_needed ? wide + 1 : 0;
          if (wide >= side) return true;
        }
      }
      x = stop;
    }
    // Columns right of the last run hold no label, and their counts must drop to 0 or a later row
    // would continue a broken column.
    if (x < x_max) std::fill(runs + x, runs + x_max, 0u);
  }
  return false;
}

int TavRemoveThinLine::read(std::uint8_t* line) {
  end_upstream();
  if (position_ >= height_) return 0;
  const std::size_t first = row_start_[static_cast<std::size_t>(position_)];
  const std::size_t end = row_start_[static_cast<std::size_t>(position_) + 1];
  // The row is built in row_, which is aligned for 32-bit words, and then copied, since the
  // caller's buffer may not be.
  tav::detail::write_label_row(
      runs_.data() + first, end - first, width_, [this](std::uint32_t label) { return mapped(label); }, row_.data());
  std::memcpy(line, row_.data(), static_cast<std::size_t>(width_) * 4);
  ++position_;
  return line_size_;
}

int TavRemoveThinLine::skip(int n) {
  if (n <= 0) return 0;
  // Just the position moves, as the rows are already stored; reset works the same way, so a second
  // pass does not repeat the search.
  n = std::min(n, height_ - position_);
  position_ += n;
  return n;
}
