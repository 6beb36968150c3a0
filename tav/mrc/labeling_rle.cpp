/*
 * Labels the connected regions of a 1-bit image without expanding it to pixels, and drops, keeps
 * or renumbers such labels afterwards. The labeller consumes its whole source while it starts:
 * each row becomes runs carrying provisional slots, matched against the row above through a shared
 * table, and resolving that table gives the label count. Slots become final labels later, row by
 * row, which must wait until the table is resolved. The measuring factory walks those rows to fill
 * rectangles indexed by label. The removing and extracting links build a label map on start and
 * share one read loop that applies it.
 */
#include "tav/mrc/labeling_rle.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "tav/bilevel/rle_link.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status_codes.h"

using tav::detail::LabelRun;
using tav::detail::PixelRun;

namespace {

constexpr std::int32_t kRowCapacityStep = 128;

// 1 bit, one sample, sample format 0, raw or run lists, with label run lines that fit a 32-bit size.
bool run_labelable(const TavHeader& h) {
  // The width limit keeps width * 12 + 12 inside 32 bits: the largest accepted width, 178956969,
  // gives a line of 2147483640 bytes. Height 0 passes and yields no rows.
  return h.bits_per_sample == 1 && h.samples_per_pixel == 1 && h.sample_format == 0 &&
         (h.encode_type == kTavRaw || h.encode_type == kTavRLE) && h.width >= 1 && h.height >= 0 &&
         h.width <= (std::numeric_limits<std::int32_t>::max() - 12) / 12;
}

// Tests the same fields that the TavLabelingRLE constructor sets, so that link's output is
// accepted by the removing and extracting links.
bool label_run_image(const TavHeader& h) {
  return h.bits_per_sample == 32 && h.samples_per_pixel == 1 && h.sample_format == 0 &&
         h.encode_type == kTavRLEValued && h.color_type == TavColorType::unknown();
}

}  // namespace

// Twelve bytes per pixel plus the end run is an upper bound, since a row cannot have more runs
// than pixels; a width of 100 gives 1212 bytes.
TavLabelingRLE::TavLabelingRLE(TavRead* input, const TavHeader& h, int* count)
    : TavProcess(input), header_(h), width_(h.width), height_(h.height), count_(count), line_size_(h.width * 12 + 12) {
  header_.bits_per_sample = 32;
  header_.color_type = TavColorType::unknown();
  header_.colormap = TavCountedPtr<TavColormap>();
  header_.encode_type = kTavRLEValued;
  header_.sample_format = 0;
}

TavRoot* TavLabelingRLE::create(TavRoot* input, int* count) {
  TavCreateGuard guard(input);
  TavRead* in = tav_as_read(input);
  const TavHeader h = in ? TavHeader(input) : TavHeader();
  if (!in || !run_labelable(h)) {
    tav_report(tav::kBadArgument, "TavLabelingRLE::create()");
    return nullptr;
  }
  // labeling() parses run lists, so raw rows are encoded first; width and height still come from
  // the header taken before this step.
  if (h.encode_type == kTavRaw) {
    in = tav_as_read(TavEncodeRLE::create(input));
    if (!in) return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavLabelingRLE(in, h, count), guard);
}

bool TavLabelingRLE::initiate() {
  rows_.clear();
  rows_.resize(static_cast<std::size_t>(height_));
  if (rows_.size() != static_cast<std::size_t>(height_)) {
    tav_report(tav::kNoMemory, "TavLabelingRLE::initiate()");
    return false;
  }
  table_.clear();
  if (!labeling()) return false;
  // A later row can still join two slots, so the count and the final labels exist only after the
  // last row has been labelled.
  n_ = table_.resolve();
  if (count_) *count_ = static_cast<int>(n_);
  // Every row is now held in rows_, so read(), skip() and reset() work without the source.
  end_upstream();
  return true;
}

bool TavLabelingRLE::labeling() {
  constexpr const char* text = "TavLabelingRLE::labeling";
  const std::int32_t input_line_size = source()->line_size();
  const tav::i64 bytes = std::max<tav::i64>(input_line_size, *tav_rle_line_bytes(width_));
  TavBuffer<std::int32_t> list;
  if (!list.allocate((bytes + 3) / 4, text)) return false;
  std::vector<PixelRun> runs;
  // Runs separated by gaps number at most (width + 1) / 2, for example 3 in a row of 5 pixels.
  runs.reserve(static_cast<std::size_t>((width_ + 1) / 2));
  const TavRLELineN<unsigned int>* previous = nullptr;
  for (std::int32_t y = 0; y < height_; ++y) {
    const int n = source()->read(reinterpret_cast<std::uint8_t*>(list.data()));
    // A source that ends early fails the labelling; otherwise rows_ would keep null entries that
    // rewrite_up_to() dereferences.
    if (n <= 0) return false;
    // Columns index nothing here, but a malformed list would break the overlap walk.
    if (!tav::detail::runs_of_list(list.data(), std::min<tav::i64>(n, list.size() * 4), width_, runs)) {
      tav_report(tav::kBadInput, text);
      return false;
    }
    auto line = std::make_unique<TavRLELineN<unsigned int>>();
    // Room as a line of 128 runs grown by 128 at a time would end with.
    const std::int32_t k = static_cast<std::int32_t>(runs.size());
    // Rounds up to a multiple of 128 with a minimum of one step: 0 runs give 128, 130 runs give
    // 256.
    const std::int32_t capacity = std::max(1, (k + kRowCapacityStep - 1) / kRowCapacityStep) * kRowCapacityStep;
    if (!line->new_buf(capacity)) return false;
    // Slots are assigned by comparing with the runs of the row above; the first row has none and
    // passes a null list of length 0.
    if (!tav::detail::label_row(previous ? previous->runs() : nullptr, previous ? previous->count : 0, runs.data(),
                                runs.size(), line->runs(), table_)) {
      tav_report(tav::kNoMemory, text);
      return false;
    }
    line->count = k;
    line->runs()[k] = LabelRun{0, -1, -1};
    rows_[static_cast<std::size_t>(y)] = std::move(line);
    // Taken from rows_ because line has been moved from; the line object itself does not move, so
    // the pointer holds for the next row.
    previous = rows_[static_cast<std::size_t>(y)].get();
  }
  return true;
}

// rewritten_ counts the rows already translated, so each slot is replaced once. Translating a row
// twice would look up a final label as if it were a slot.
void TavLabelingRLE::rewrite_up_to(std::int32_t y) {
  for (; rewritten_ <= y; ++rewritten_) {
    TavRLELineN<unsigned int>& line = *rows_[static_cast<std::size_t>(rewritten_)];
    for (std::int32_t i = 0; i < line.count; ++i) line.runs()[i].slot = table_.final_label(line.runs()[i].slot);
  }
}

const TavRLELineN<unsigned int>& TavLabelingRLE::row(std::int32_t y) {
  rewrite_up_to(y);
  return *rows_[static_cast<std::size_t>(y)];
}

// The end run is copied too, so a row without runs still returns 12 bytes and 0 is left to mean
// that no rows remain.
int TavLabelingRLE::read(std::uint8_t* line) {
  if (position_ >= height_) return 0;
  const TavRLELineN<unsigned int>& r = row(position_);
  const int bytes = (r.count + 1) * tav::i32{kTavRLEValuedRunBytes};
  std::memcpy(line, r.runs(), static_cast<std::size_t>(bytes));
  ++position_;
  return bytes;
}

// Skipped rows are not translated here; the next row() call catches up on them. position_ stops at
// height_.
int TavLabelingRLE::skip(int n) {
  if (n <= 0) return 0;
  const int passed = std::min(n, height_ - position_);
  position_ += passed;
  return passed;
}

TavRoot* TavGetLabelRectInfoRLE::create(TavRoot* input, int* count, std::vector<TavLabelRectInfo>* rects) {
  TavCreateGuard guard(input);
  TavRead* in = tav_as_read(input);
  const TavHeader h = in ? TavHeader(input) : TavHeader();
  if (!in || !rects || !run_labelable(h)) {
    tav_report(tav::kBadArgument, "TavGetLabelRectInfoRLE::create()");
    return nullptr;
  }
  auto* link = static_cast<TavLabelingRLE*>(TavLabelingRLE::create(input, count));
  if (!link) return nullptr;
  // One record more than there are labels, so that a label indexes its record directly.
  const std::size_t records = static_cast<std::size_t>(link->labels()) + 1;
  rects->assign(records, tav_empty_label_rect(h.width, h.height));
  if (rects->size() != records) {
    tav_report(tav::kNoMemory, "TavGetLabelRectInfoRLE::initiate()");
    link->end();
    return nullptr;
  }
  // Rows are visited through row(), which leaves final labels in each slot and does not advance
  // the read position.
  for (std::int32_t y = 0; y < h.height; ++y) {
    const TavRLELineN<unsigned int>& row = link->row(y);
    for (std::int32_t i = 0; i < row.count; ++i) {
      const LabelRun& r = row.runs()[i];
      TavLabelRectInfo& info = (*rects)[r.slot];
      info.x_min = std::min(info.x_min, r.first);
      info.x_max = std::max(info.x_max, r.last);
      info.y_min = std::min(info.y_min, y);
      info.y_max = std::max(info.y_max, y);
      // Both ends belong to the run, so columns 5 to 9 add 5 pixels.
      info.count += r.last - r.first + 1;
    }
  }
  link->reset();
  return tav_create_end(link, guard);
}

bool TavModifyLabelRLE::initiate() {
  constexpr const char* text = "TavModifyLabelRLE::initiate()";
  input_line_size_ = source()->line_size();
  // A line must hold at least the end run, which also keeps the room computed in read() from going
  // below 0.
  if (input_line_size_ < kTavRLEValuedRunBytes) {
    tav_report(tav::kBadInput, text);
    return false;
  }
  if (!line_.allocate((tav::i64{input_line_size_} + 3) / 4, text) || !table_.allocate(tav::i64{n_} + 1, text))
    return false;
  return renumber_ ? make_table_renumber() : make_table();
}

// Filters one line: kept runs are written next to each other with their mapped label, so dropped
// runs leave no gaps. A line size of 36 bytes leaves room for 2 kept runs and the end run.
int TavModifyLabelRLE::read(std::uint8_t* line) {
  const int n = source()->read(reinterpret_cast<std::uint8_t*>(line_.data()));
  if (n <= 0) return 0;
  const tav::i64 runs = std::min<tav::i64>(n, line_.size() * 4) / kTavRLEValuedRunBytes;
  // The caller's buffer holds line_size bytes: room for that many runs less the end run.
  const tav::i64 room = input_line_size_ / kTavRLEValuedRunBytes - 1;
  const std::uint32_t* in = line_.data();
  auto* out = reinterpret_cast<std::int32_t*>(line);
  tav::i64 kept = 0;
  for (tav::i64 i = 0; i < runs && kept < room; ++i) {
    const std::uint32_t label = in[3 * i];
    const auto first = static_cast<std::int32_t>(in[3 * i + 1]);
    const auto last = static_cast<std::int32_t>(in[3 * i + 2]);
    // The end run is recognised by its columns, not by its label 0.
    if (first == -1 && last == -1) break;
    // A label the table does not reach came from another labelling: it is dropped.
    const std::uint32_t mapped = label <= n_ ? table_[label] : 0;
    if (mapped == 0) continue;
    out[3 * kept] = static_cast<std::int32_t>(mapped);
    out[3 * kept + 1] = first;
    out[3 * kept + 2] = last;
    ++kept;
  }
  // Written even when every run was dropped or the input had no end run, so the output line is
  // closed and its length is not 0.
  out[3 * kept] = 0;
  out[3 * kept + 1] = -1;
  out[3 * kept + 2] = -1;
  return static_cast<int>((kept + 1) * kTavRLEValuedRunBytes);
}

TavRoot* TavRemoveLabelRLE::create(TavRoot* labels, std::vector<TavLabelRectInfo>* rects, int renumber) {
  constexpr const char* text = "TavRemoveLabelRLE::create()";
  TavCreateGuard guard(labels);
  TavRead* in = tav_as_read(labels);
  // Record 0 stands for no label, so a usable list has at least 2 records; the upper limit lets
  // size - 1 fit the 32-bit label count.
  if (!in || !rects || rects->size() < 2 || rects->size() - 1 > std::numeric_limits<std::uint32_t>::max()) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  if (!label_run_image(TavHeader(labels))) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavRemoveLabelRLE(in, rects, renumber != 0), guard);
}

// Kept labels map to themselves. The caller's list is read here through a pointer, so it must
// still exist with its n_ + 1 records when the link starts.
bool TavRemoveLabelRLE::make_table() {
  table_[0] = 0;
  for (std::uint32_t l = 1; l <= n_; ++l) table_[l] = (*rects_)[l].count != 0 ? l : 0;
  return true;
}

// Compacts the caller's list in place; kept never exceeds l, so no unread record is overwritten.
// Counts 5, 0, 7 for labels 1 to 3 map to 1, 0, 2, and record 3 moves to index 2.
bool TavRemoveLabelRLE::make_table_renumber() {
  table_[0] = 0;
  std::uint32_t kept = 0;
  for (std::uint32_t l = 1; l <= n_; ++l) {
    if ((*rects_)[l].count == 0) {
      table_[l] = 0;
      continue;
    }
    table_[l] = ++kept;
    (*rects_)[kept] = (*rects_)[l];
  }
  // The list shrinks but n_ does not, because table_ is still indexed by the incoming labels.
  rects_->resize(static_cast<std::size_t>(kept) + 1);
  if (rects_->size() != static_cast<std::size_t>(kept) + 1) {
    tav_report(tav::kNoMemory, "TavRemoveLabelRLE::make_table_renumber()");
    return false;
  }
  return true;
}

TavRoot* TavExtractLabelRLE::create(TavRoot* labels, std::vector<unsigned int>* keep, int n, int renumber) {
  constexpr const char* text = "TavExtractLabelRLE::create()";
  TavCreateGuard guard(labels);
  TavRead* in = tav_as_read(labels);
  if (!in || !keep || keep->empty() || n <= 0) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  if (!label_run_image(TavHeader(labels))) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  // The table has n + 1 entries: a listed label outside 1..n would be written past it.
  const auto outside = [n](unsigned int l) { return l < 1 || l > static_cast<unsigned int>(n); };
  if (std::any_of(keep->begin(), keep->end(), outside)) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  // The link receives its own copy of the list, so the caller's may change or go away afterwards.
  return tav_create_end(new (std::nothrow) TavExtractLabelRLE(in, *keep, static_cast<std::uint32_t>(n), renumber != 0),
                        guard);
}

bool TavExtractLabelRLE::make_table() {
  std::fill(table_.begin(), table_.end(), 0u);
  for (unsigned int l : keep_) table_[l] = l;
  return true;
}

// New labels follow list order, not label order: {7, 3} maps 7 to 1 and 3 to 2. With a repeated
// label the last position wins, so {7, 3, 7} maps 7 to 3 and leaves 1 unused.
bool TavExtractLabelRLE::make_table_renumber() {
  std::fill(table_.begin(), table_.end(), 0u);
  for (std::size_t i = 0; i < keep_.size(); ++i) table_[keep_[i]] = static_cast<std::uint32_t>(i + 1);
  return true;
}
