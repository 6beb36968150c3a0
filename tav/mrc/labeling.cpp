/*
 * Labels connected foreground pixels in two passes and serves the label image row by row. initiate
 * reads the whole source, turns each row into runs and gives them provisional slots through the
 * row above; resolving the table then makes the final labels dense. read and skip work from the
 * stored runs alone, so initiate must have succeeded before them. The rectangle variant adds a
 * pass over the same runs inside its own initiate. Its factories check the input, convert raw
 * 1-bit rows to run lists and hand over the records.
 */
#include "tav/mrc/labeling.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "tav/bilevel/rle_line.h"
#include "tav/bilevel/rle_link.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status_codes.h"

using tav::detail::LabelRun;
using tav::detail::PixelRun;

// The output header is the input's with 32-bit raw samples and no colour meaning. The product
// width x 4 relies on labelable having bounded the width.
TavLabeling::TavLabeling(TavRead* input, const TavHeader& h, int value, int* count, bool end_input)
    : TavProcess(input),
      header_(h),
      width_(h.width),
      height_(h.height),
      input_bits_(h.bits_per_sample),
      value_(value),
      count_(count),
      end_input_(end_input),
      line_size_(h.width * 4) {
  header_.bits_per_sample = 32;
  header_.color_type = TavColorType::unknown();
  header_.colormap = TavCountedPtr<TavColormap>();
  header_.encode_type = kTavRaw;
}

bool TavLabeling::initiate() {
  input_line_size_ = source()->line_size();
  // Sized in 64 bits: width x height words overflow 32 bits on large pages. Only runs are held,
  // but a label image that could not be held whole is refused as before.
  const auto words = tav::checked_mul(width_, height_);
  if (!words || !tav::allocatable(*words)) {
    tav_report(tav::kNoMemory, "TavLabeling::initiate()");
    return false;
  }
  if (!row_.allocate(width_, "TavLabeling::initiate()")) return false;
  table_.clear();
  runs_.clear();
  // Starts with one 0 and gains an entry per row, so row y always has its end at y + 1, even when
  // it is empty.
  row_start_.assign(1, 0);
  if (!(input_bits_ == 1 ? labeling1() : labeling())) return false;
  // Slots joined on the way collapse here. If slot 2 was joined to 1 and slot 3 stands alone, the
  // entries 1, 1, 3 become 1, 1, 2 and n_ is 2. Labels are final only after this.
  n_ = table_.resolve();
  if (count_) *count_ = static_cast<int>(n_);
  if (end_input_) end_upstream();
  return true;
}

bool TavLabeling::add_row(const PixelRun* runs, std::size_t count, const char* text) {
  const std::size_t base = runs_.size();
  // Start of the previous row's runs. With row_start_ = {0, 3} and base 3, the row above is runs 0
  // to 2; for the first row above equals base, so there is nothing to join.
  const std::size_t above = row_start_.size() >= 2 ? row_start_[row_start_.size() - 2] : base;
  // Growing may move the storage, so the pointers into runs_ are formed only after this.
  runs_.resize(base + count);
  if (!tav::detail::label_row(runs_.data() + above, base - above, runs, count, runs_.data() + base, table_)) {
    tav_report(tav::kNoMemory, text);
    return false;
  }
  row_start_.push_back(runs_.size());
  return true;
}

bool TavLabeling::labeling() {
  constexpr const char* text = "TavLabeling::labeling()";
  TavBuffer<std::uint8_t> line;
  TavBuffer<PixelRun> runs;
  // Runs are separated by at least one other pixel, so a row holds at most half its width rounded
  // up: width 5 allows 3, at columns 0, 2 and 4.
  if (!line.allocate(std::max<tav::i64>(input_line_size_, width_), text) ||
      !runs.allocate((tav::i64{width_} + 1) / 2, text))
    return false;
  const std::uint8_t target = static_cast<std::uint8_t>(value_ & 0xFF);
  for (std::int32_t y = 0; y < height_; ++y) {
    if (source()->read(line.data()) != input_line_size_ || input_line_size_ < width_) {
      tav_report(tav::kBadInput, text);
      return false;
    }
    const std::size_t k = tav::detail::runs_of_bytes(line.data(), width_, target, runs.data());
    if (!add_row(runs.data(), k, text)) return false;
  }
  return true;
}

// value_ plays no part here: the runs in the list are the foreground.
bool TavLabeling::labeling1() {
  constexpr const char* text = "TavLabeling::labeling1()";
  const auto bound = tav_rle_line_bytes(width_);
  TavBuffer<std::int32_t> list;
  const tav::i64 bytes = std::max<tav::i64>(input_line_size_, bound ? *bound : 0);
  // Sized for the larger of the source's line and the run-list bound, rounded up to whole 32-bit
  // words.
  if (!list.allocate((bytes + 3) / 4, text)) return false;
  std::vector<PixelRun> runs;
  runs.reserve(static_cast<std::size_t>((width_ + 1) / 2));
  for (std::int32_t y = 0; y < height_; ++y) {
    const int n = source()->read(reinterpret_cast<std::uint8_t*>(list.data()));
    if (n <= 0) return false;
    // Runs come from another link: a column outside the row would index past the label image.
    if (!tav::detail::runs_of_list(list.data(), std::min<tav::i64>(n, list.size() * 4), width_, runs)) {
      tav_report(tav::kBadInput, text);
      return false;
    }
    if (!add_row(runs.data(), runs.size(), text)) return false;
  }
  return true;
}

int TavLabeling::read(std::uint8_t* line) {
  // Past the last row 0 is returned, which also keeps the index position_ + 1 within row_start_.
  if (position_ >= height_) return 0;
  const std::size_t first = row_start_[static_cast<std::size_t>(position_)];
  const std::size_t end = row_start_[static_cast<std::size_t>(position_) + 1];
  tav::detail::write_label_row(
      runs_.data() + first, end - first, width_, [this](std::uint32_t slot) { return table_.final_label(slot); },
      row_.data());
  // The caller's line need not be aligned for 32-bit words.
  std::memcpy(line, row_.data(), static_cast<std::size_t>(line_size_));
  ++position_;
  return line_size_;
}

int TavLabeling::skip(int n) {
  if (n <= 0) return 0;
  // No source line is read, since all runs are held. At row 8 of 10, a skip of 5 moves 2 rows and
  // returns 2.
  const int passed = std::min(n, height_ - position_);
  position_ += passed;
  return passed;
}

bool TavGetLabelRectInfo::initiate() {
  if (!TavLabeling::initiate()) return false;
  // The minima start at the image size and the maxima at 0, so the first run of a label sets them.
  // Only foreground runs are visited below, so entry 0 keeps these starting values.
  rects_->assign(static_cast<std::size_t>(n_) + 1, tav_empty_label_rect(width_, height_));
  if (rects_->size() != static_cast<std::size_t>(n_) + 1) {
    tav_report(tav::kNoMemory, "TavGetLabelRectInfo::initiate()");
    return false;
  }
  TavLabelRectInfo* rect = rects_->data();
  for (std::int32_t y = 0; y < height_; ++y) {
    for (std::size_t i = row_start_[y]; i < row_start_[y + 1]; ++i) {
      const LabelRun& r = runs_[i];
      // Final labels index the records, so runs of joined slots add to one entry. Columns 3 to 5
      // in row 2 and 4 to 8 in row 3 give x 3 to 8, y 2 to 3 and a count of 3 + 5 = 8.
      TavLabelRectInfo& info = rect[table_.final_label(r.slot)];
      info.x_min = std::min(info.x_min, r.first);
      info.x_max = std::max(info.x_max, r.last);
      info.y_min = std::min(info.y_min, y);
      info.y_max = std::max(info.y_max, y);
      info.count += r.last - r.first + 1;
    }
  }
  // The base class was told not to end the input, so it is done here, once the records are
  // complete.
  end_upstream();
  return true;
}

namespace {

// One sample, sample format 0, and 8 bits raw or 1 bit raw or as run lists, with rows we can size.
bool labelable(const TavHeader& h) {
  if (h.samples_per_pixel != 1 || h.sample_format != 0 || h.width < 1 || h.height < 0) return false;
  // Keeps the line size of width x 4 bytes within 32 bits: the widest row accepted is 536,870,911
  // pixels.
  if (h.width > std::numeric_limits<std::int32_t>::max() / 4) return false;
  if (h.bits_per_sample == 8) return h.encode_type == kTavRaw;
  return h.bits_per_sample == 1 && (h.encode_type == kTavRaw || h.encode_type == kTavRLE) &&
         tav_rle_line_bytes(h.width).has_value();
}

}  // namespace

TavRoot* TavGetLabelRectInfo::create(TavRoot* input, int value, int* count, std::vector<TavLabelRectInfo>* rects) {
  constexpr const char* text = "TavGetLabelRectInfo::create()";
  TavCreateGuard guard(input);
  if (!input || !rects) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  TavRead* in = tav_as_read(input);
  TavHeader h(input);
  if (!in || !labelable(h)) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  // The 1-bit method always reads run lists.
  TavRoot* runs = nullptr;
  // h still describes the raw input, but its depth of 1 is what sends initiate to the run-list
  // method.
  if (h.bits_per_sample == 1 && h.encode_type == kTavRaw) {
    runs = TavEncodeRLE::create(input);
    in = tav_as_read(runs);
    if (!in) return nullptr;
  }
  auto* made = new (std::nothrow) TavGetLabelRectInfo(in, h, value, count, rects);
  // The run lists made here go with a link that cannot be had; under the guard the input stays.
  if (!made && runs) runs->end();
  return tav_create_end(made, guard);
}

TavRoot* TavGetLabelRectInfo::create(TavRoot* input, int value, int* count, std::vector<TavLabelRectInfo*>* rects) {
  constexpr const char* text = "TavGetLabelRectInfo::create()";
  // Held to the end, so that records which cannot be had give the input back with the rest.
  TavCreateGuard guard(input);
  if (!rects) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  std::vector<TavLabelRectInfo> own;
  // The caller's records are replaced even when the labelling fails (then by nothing).
  const auto replace = [&]() {
    // The old records must come from new and be listed once each, as every pointer is deleted.
    for (TavLabelRectInfo* r : *rects) delete r;
    // All entries are null before the copies are made, so a failed allocation leaves no dangling
    // pointer in the caller's list.
    rects->assign(own.size(), nullptr);
    for (std::size_t i = 0; i < own.size(); ++i) {
      (*rects)[i] = new (std::nothrow) TavLabelRectInfo(own[i]);
      if (!(*rects)[i]) return false;
    }
    return true;
  };
  TavRoot* link = nullptr;
  // A report can arrive as a thrown TavStatus; the records are replaced before it travels on, as
  // they are when null is returned.
  try {
    link = create(input, value, count, &own);
  } catch (const TavStatus&) {
    replace();
    throw;
  }
  if (!replace()) {
    if (link) link->end();
    tav_report(tav::kNoMemory, text);
    return nullptr;
  }
  // Disarmed only when a link is handed out; on the other paths the guard still covers the input.
  if (link) guard.disarm();
  return link;
}
