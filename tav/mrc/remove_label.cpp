#include "tav/mrc/remove_label.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/port.h"
#include "tav/core/status_codes.h"

namespace {

bool label_bitmap(const TavHeader& h) {
  return h.bits_per_sample == 32 && h.samples_per_pixel == 1 && h.sample_format == 0 && h.encode_type == kTavRaw &&
         h.color_type == TavColorType::unknown() && h.width >= 0 && h.height >= 0;
}

// The checks both filters open with; answers the input as a reader, or null after a report.
TavRead* removal_input(TavRoot* labels, std::vector<TavLabelRectInfo*>* rects, bool bad_argument, const char* text) {
  TavRead* in = tav_as_read(labels);
  if (!in || !rects || rects->size() < 2 || bad_argument ||
      rects->size() > std::numeric_limits<std::uint32_t>::max() ||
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
  source()->header(header_);
  width_ = header_.width;
  height_ = header_.height;
  line_size_ = source()->line_size();
  // Rows are rewritten in place: a line shorter than the width would be indexed past its end.
  if (line_size_ < 0 || tav::i64{line_size_} < tav::i64{width_} * 4) {
    tav_report(tav::kBadInput, "TavRemoveLabel::initiate()");
    return false;
  }
  table_size_ = static_cast<std::uint32_t>(rects_->size());
  return table_.allocate(tav::i64{table_size_}, "TavRemoveLabel::initiate()");
}

bool TavRemoveLabel::make_table() {
  table_[0] = 0;
  for (std::uint32_t i = 1; i < table_size_; ++i) table_[i] = (*rects_)[i]->count != 0 ? i : 0;
  return true;
}

bool TavRemoveLabel::make_table_renumber() {
  std::vector<TavLabelRectInfo*>& list = *rects_;
  table_[0] = 0;
  std::uint32_t kept = 0;
  for (std::uint32_t i = 1; i < table_size_; ++i) {
    if (list[i]->count == 0) {
      table_[i] = 0;
      continue;
    }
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
  if (range_->height() != (caller_range_ ? caller_range_->height() : height_)) {
    tav_report(tav::kNoMemory, "TavRemoveArea::initiate");
    return false;
  }
  return true;
}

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
  n = std::min(n, height_ - position_);
  position_ += n;
  return source()->skip(n);
}

void TavRemoveArea::reset() {
  position_ = 0;
  source()->reset();
}

TavRoot* TavRemoveThinLine::create(TavRoot* labels, std::vector<TavLabelRectInfo*>* rects, unsigned int width,
                                   int renumber) {
  TavCreateGuard guard(labels);
  TavRead* in = removal_input(labels, rects, width == 0, "TavRemoveThinLine::create()");
  if (!in) return nullptr;
  return tav_create_end(new (std::nothrow) TavRemoveThinLine(in, rects, width, renumber != 0), guard);
}

bool TavRemoveThinLine::initiate() {
  if (!TavRemoveLabel::initiate() || !make_check()) return false;
  std::vector<TavLabelRectInfo*>& list = *rects_;
  for (std::uint32_t l = 1; l < table_size_; ++l)
    if (list[l]->count != 0 && holds_square(l, *list[l])) flags_[l] = 1;
  for (std::uint32_t l = 0; l < table_size_; ++l)
    if (!flags_[l]) drop(*list[l]);
  if (!build_table()) return false;
  for (std::uint32_t& label : image_) label = mapped(label);
  return true;
}

bool TavRemoveThinLine::make_check() {
  constexpr const char* text = "TavRemoveThinLine::make_check()";
  if (!image_.allocate(tav::checked_mul(width_, height_), text) || !flags_.allocate(tav::i64{table_size_}, text) ||
      !column_runs_.allocate(width_, text))
    return false;
  TavBuffer<std::uint8_t> line;
  if (!line.allocate(std::max(line_size_, 1), text)) return false;
  for (std::int32_t y = 0; y < height_; ++y) {
    if (source()->read(line.data()) != line_size_) {
      tav_report(tav::kBadInput, text);
      return false;
    }
    std::memcpy(image_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_), line.data(),
                static_cast<std::size_t>(width_) * 4);
  }
  return true;
}

// A block of 2h + 1 rows by 2h columns of label inside the rectangle, with its centre
// (cx, cy) in x_min + h .. x_max - h, y_min + h .. y_max - h: that is any such block within
// columns x_min .. x_max - 1 and rows y_min .. y_max. Counting, per column, how many rows down to
// the current one carry the label finds one in a single pass over the rectangle.
bool TavRemoveThinLine::holds_square(std::uint32_t label, const TavLabelRectInfo& r) {
  // Records come from the caller: keep the search inside the image.
  const std::int64_t x_min = std::max(r.x_min, 0), x_max = std::min(r.x_max, width_ - 1);
  const std::int64_t y_min = std::max(r.y_min, 0), y_max = std::min(r.y_max, height_ - 1);
  const std::int64_t side = 2 * std::int64_t{h_};
  if (x_max - x_min <= side || y_max - y_min <= side) return false;
  if (h_ == 0) return true;  // a block of no columns
  std::uint32_t* runs = column_runs_.data();
  std::fill(runs + x_min, runs + x_max, 0u);
  const auto rows_needed = static_cast<std::uint32_t>(side + 1);
  for (std::int64_t y = y_min; y <= y_max; ++y) {
    const std::uint32_t* row = image_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    std::int64_t wide = 0;  // columns in a row, up to this one, whose run reaches rows_needed
    const bool full_height = y - y_min >= side;
    for (std::int64_t x = x_min; x < x_max; ++x) {
      runs[x] = row[x] == label ? runs[x] + 1 : 0;
      if (!full_height) continue;
      wide = runs[x] >= rows_needed ? wide + 1 : 0;
      if (wide >= side) return true;
    }
  }
  return false;
}

int TavRemoveThinLine::read(std::uint8_t* line) {
  end_upstream();
  if (position_ >= height_) return 0;
  std::memcpy(line, image_.data() + static_cast<std::size_t>(position_) * static_cast<std::size_t>(width_),
              static_cast<std::size_t>(width_) * 4);
  ++position_;
  return line_size_;
}

int TavRemoveThinLine::skip(int n) {
  if (n <= 0) return 0;
  n = std::min(n, height_ - position_);
  position_ += n;
  return n;
}
