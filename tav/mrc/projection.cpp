/*
 * Holds a region as one column span per row, keeps counts of set pixels per column and per row,
 * and provides a link that fills those counts from a bilevel image. The link reads its whole
 * source once in initiate(), then resets it on the first read() or skip() and passes the lines on
 * unchanged. The counts live in the caller's data object and are added to, not replaced, so
 * several images can be summed into it.
 */
#include "tav/mrc/projection.h"

#include <algorithm>
#include <new>
#include <vector>

#include "tav/bilevel/rle_line.h"
#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status_codes.h"
#include "tav/mrc/detail/label_runs.h"

TavRectangleRange::TavRectangleRange(std::int32_t width, std::int32_t height) : width_(width), height_(height) {
  constexpr const char* text = "TavRectangleRange::TavRectangleRange()";
  if (!x_start_.allocate(height, text) || !x_end_.allocate(height, text)) {
    // With a height of 0, set_span() and clipped_span() refuse any row, so a failed allocation
    // leaves an object that touches no buffer.
    height_ = 0;
    return;
  }
  std::fill(x_start_.begin(), x_start_.end(), 0);
  std::fill(x_end_.begin(), x_end_.end(), width - 1);
  last_row_ = height - 1;
}

TavRectangleRange::TavRectangleRange(const TavRectangleRange& o) { copy_from(o); }

TavRectangleRange& TavRectangleRange::operator=(const TavRectangleRange& o) {
  // copy_from() allocates the target's buffers before it reads the source's, so copying an object
  // onto itself must be kept out.
  if (this != &o) copy_from(o);
  return *this;
}

bool TavRectangleRange::copy_from(const TavRectangleRange& o) {
  constexpr const char* text = "TavRectangleRange::TavRectangleRange()";
  width_ = o.width_;
  first_row_ = o.first_row_;
  last_row_ = o.last_row_;
  if (!x_start_.allocate(o.height_, text) || !x_end_.allocate(o.height_, text)) {
    height_ = 0;
    return false;
  }
  // Set only after both buffers exist, so the height does not promise rows that have no storage.
  height_ = o.height_;
  std::copy(o.x_start_.begin(), o.x_start_.end(), x_start_.begin());
  std::copy(o.x_end_.begin(), o.x_end_.end(), x_end_.begin());
  return true;
}

void TavRectangleRange::set_span(std::int32_t row, std::int32_t x_start, std::int32_t x_end) {
  // Rows outside the range are ignored. The columns are stored as given, even if they lie beyond
  // the image, and are cut only in clipped_span().
  if (row < 0 || row >= height_) return;
  x_start_[static_cast<std::size_t>(row)] = x_start;
  x_end_[static_cast<std::size_t>(row)] = x_end;
}

bool TavRectangleRange::clipped_span(std::int32_t row, std::int32_t width, std::int32_t& x0, std::int32_t& x1) const {
  // The preset 0..-1 is an empty span, so a loop from x0 to x1 does nothing even if the result is
  // ignored. For a width of 100, a stored span -3..120 comes out as 0..99.
  x0 = 0;
  x1 = -1;
  if (row < first_row_ || row > last_row_ || row < 0 || row >= height_) return false;
  x0 = std::max(x_start(row), 0);
  x1 = std::min(x_end(row), width - 1);
  return x0 <= x1;
}

bool TavProjectionData::set_dimension(std::int32_t width, std::int32_t height) {
  constexpr const char* text = "TavProjectionData::set_dimension()";
  TavBuffer<std::uint32_t> columns, rows;
  // Both new buffers are obtained before anything changes, so on failure the old counts and
  // dimensions stay as they were.
  if (!columns.allocate(width, text) || !rows.allocate(height, text)) return false;
  // The counts that stay add up with what comes next.
  std::copy_n(column_counts_.begin(), std::min<tav::i64>(column_counts_.size(), width), columns.begin());
  std::copy_n(row_counts_.begin(), std::min<tav::i64>(row_counts_.size(), height), rows.begin());
  column_counts_.swap(columns);
  row_counts_.swap(rows);
  columns_ = width;
  rows_ = height;
  return true;
}

void TavProjectionData::clear() {
  std::fill(column_counts_.begin(), column_counts_.end(), 0u);
  std::fill(row_counts_.begin(), row_counts_.end(), 0u);
}

TavRoot* TavProjectionDistribution::create(TavRoot* input, TavProjectionData* data) {
  constexpr const char* text = "TavProjectionDistribution::create()";
  TavCreateGuard guard(input);
  TavRead* in = tav_as_read(input);
  if (!in || !data) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  const TavHeader h(input);
  // Refusing widths without a run line size here is what lets count_rows() dereference
  // tav_rle_line_bytes() unchecked.
  if (h.bits_per_sample != 1 || h.samples_per_pixel != 1 || h.sample_format != 0 ||
      (h.encode_type != kTavRaw && h.encode_type != kTavRLE) || h.width < 0 || h.height < 0 ||
      !tav_rle_line_bytes(h.width)) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  if (!data->set_dimension(h.width, h.height)) {
    tav_report(tav::kNoMemory, text);
    return nullptr;
  }
  return tav_create_end(
      new (std::nothrow) TavProjectionDistribution(in, data, h.width, h.height, h.encode_type == kTavRLE), guard);
}

bool TavProjectionDistribution::initiate() {
  line_size_ = source()->line_size();
  if (!count_rows()) {
    // Row counts are added while reading, so a failure part way leaves them incomplete. Clearing
    // also drops whatever earlier images had added.
    data_->clear();
    tav_report(tav::kBadInput, "TavProjectionDistribution::initiate()");
    return false;
  }
  // The source now stands at its end; rewind() resets it when a line is first asked for.
  reset_pending_ = true;
  return true;
}

bool TavProjectionDistribution::count_rows() {
  constexpr const char* text = "TavProjectionDistribution::initiate()";
  const TavRLEScanner scanner(width_);
  // The list must hold the longest line the scanner can write and, for run input, also the longest
  // the source may deliver.
  const tav::i64 list_bytes = std::max<tav::i64>(*tav_rle_line_bytes(width_), runs_ ? line_size_ : 0);
  TavBuffer<std::uint8_t> row;
  TavBuffer<std::int32_t> list;
  // Column counts go through a difference array: one step per run instead of one per pixel.
  TavBuffer<std::uint32_t> steps;
  // One entry more than the width, so that a run ending in the last column has a place for its
  // closing step.
  if (!steps.allocate(tav::i64{width_} + 1, text)) return false;
  if (line_size_ < 0 || (!runs_ && line_size_ < *tav_rle_row_bytes(width_))) return false;
  if ((!runs_ && !row.allocate(std::max(line_size_, 1), text)) || !list.allocate((list_bytes + 3) / 4, text))
    return false;
  std::vector<tav::detail::PixelRun> runs;
  std::uint32_t* columns = data_->column_counts_.data();
  std::uint32_t* rows = data_->row_counts_.data();
  for (std::int32_t y = 0; y < height_; ++y) {
    tav::i64 bytes;
    if (runs_) {
      const int n = source()->read(reinterpret_cast<std::uint8_t*>(list.data()));
      if (n <= 0) return false;
      bytes = std::min<tav::i64>(n, list.size() * 4);
    } else {
      if (source()->read(row.data()) != line_size_) return false;
      bytes = scanner.scan(row.data(), list.data());
    }
    // Columns from another link index the counts: a list outside the row is refused.
    if (!tav::detail::runs_of_list(list.data(), bytes, width_, runs)) return false;
    for (const auto& r : runs) {
      // In a width of 8, a run 2..4 adds 1 at index 2 and takes 1 off at index 5, so the running
      // sum is 1 in columns 2, 3 and 4 and 0 elsewhere. The row count grows by 3.
      ++steps[static_cast<std::size_t>(r.first)];
      --steps[static_cast<std::size_t>(r.last) + 1];
      rows[y] += static_cast<std::uint32_t>(r.last - r.first + 1);
    }
  }
  std::uint32_t running = 0;  // wraps back to the true count at every column
  // Column counts are touched only after all rows have been read, and are added to those already
  // there.
  for (std::int32_t x = 0; x < width_; ++x) columns[x] += (running += steps[static_cast<std::size_t>(x)]);
  return true;
}

void TavProjectionDistribution::rewind() {
  // The flag makes the reset happen once after counting, so later calls go on from the current
  // line.
  if (!reset_pending_) return;
  reset_pending_ = false;
  source()->reset();
}

int TavProjectionDistribution::read(std::uint8_t* line) {
  rewind();
  const int n = source()->read(line);
  if (runs_) return n == 0 ? 0 : line_size_;
  // A raw line of the wrong length is reported as 0, like the end of the data.
  return n == line_size_ ? line_size_ : 0;
}

int TavProjectionDistribution::skip(int n) {
  rewind();
  return source()->skip(n);
}
