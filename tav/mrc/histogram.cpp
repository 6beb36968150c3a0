/*
 * Counts 8-bit samples into histograms, per channel over the whole image or per channel and label
 * of a second, 32-bit label image. The counting is done in initiate(), which pulls the input line
 * by line and fills containers owned by the caller. That moves the source, so the later read() and
 * skip() reset it once, on first use, before passing the gray lines on. The label variants keep
 * two inputs in row step, with labels either raw per pixel or as valued runs, and let go of the
 * label input once the count has succeeded.
 */
#include "tav/mrc/histogram.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "tav/bilevel/rle_line.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status_codes.h"
#include "tav/mrc/detail/label_histogram.h"

using tav::detail::LabelRun;

namespace tav::detail {

// Gray must be raw unsigned 8-bit; labels must be one 32-bit channel of the same size in the
// wanted encoding. The width limit keeps 12 * width + 12 within a 32-bit int, room for a 12-byte
// run per pixel and one more: at the largest width, 178956969, that is 2147483640.
bool label_histogram_pair(const TavHeader& gray, const TavHeader& labels, std::int32_t label_encode) {
  const auto gray_line = tav::packed_line_bytes32(gray.width, gray.samples_per_pixel, 8);
  return gray.bits_per_sample == 8 && gray.sample_format == 0 && gray.encode_type == kTavRaw &&
         gray.samples_per_pixel >= 1 && gray_line && labels.bits_per_sample == 32 && labels.samples_per_pixel == 1 &&
         labels.sample_format == 0 && labels.color_type == TavColorType::unknown() && labels.colormap.empty() &&
         labels.encode_type == label_encode && labels.width == gray.width && labels.height == gray.height &&
         gray.width >= 0 && gray.height >= 0 && gray.width <= (std::numeric_limits<std::int32_t>::max() - 12) / 12;
}

// Unpacks runs of three words (value, first, last) with inclusive ends, up to a run whose first is
// -1 or until out is full. Runs are clipped to the line and dropped when nothing is left: at width
// 10, a run 8..15 becomes 8..9, while 12..15 gives a = 12, b = 9 and is passed over. Callers may
// thus index pixels by the result without further checks.
std::int32_t label_runs_of_line(const std::uint32_t* line, tav::i64 bytes, std::int32_t width, LabelRun* out,
                                std::int32_t room) {
  const tav::i64 runs = bytes / kTavRLEValuedRunBytes;
  std::int32_t k = 0;
  for (tav::i64 i = 0; i < runs && k < room; ++i) {
    const auto first = static_cast<std::int32_t>(line[3 * i + 1]);
    const auto last = static_cast<std::int32_t>(line[3 * i + 2]);
    if (first == -1) break;
    const std::int32_t a = std::max(first, 0), b = std::min(last, width - 1);
    if (b < a) continue;
    out[k++] = LabelRun{line[3 * i], a, b};
  }
  return k;
}

}  // namespace tav::detail

// ---------------------------------------------------------------------------------------------
// TavHistogramData

TavHistogramData::TavHistogramData(int bits) {
  constexpr const char* text = "TavHistogramData";
  if (bits <= 0) {
    tav_report(tav::kBadArgument, text);
    return;
  }
  // Bin counts are 32-bit: 2^32 bins and more cannot be made.
  if (bits >= 32 || !bins_.allocate(tav::i64{1} << bits, text)) return;
  // Set last, so a histogram with a non-zero bin count has its bins allocated;
  // TavHistogram::initiate() relies on this to detect failure.
  bin_count_ = std::uint32_t{1} << bits;
}

TavHistogramData::TavHistogramData(const TavHistogramData& o) { copy_from(o); }

TavHistogramData& TavHistogramData::operator=(const TavHistogramData& o) {
  if (this != &o) copy_from(o);
  return *this;
}

bool TavHistogramData::copy_from(const TavHistogramData& o) {
  // Zeroed before allocating, so a failed copy ends up with no bins rather than a count over
  // storage it does not have. The copy constructor and operator= drop the result, which leaves the
  // bin count as the sign of failure.
  bin_count_ = 0;
  total_ = o.total_;
  if (o.bin_count_ == 0) {
    bins_.reset();
    return true;
  }
  if (!bins_.allocate(tav::i64{o.bin_count_}, "TavHistogramData")) return false;
  std::copy(o.bins_.begin(), o.bins_.end(), bins_.begin());
  bin_count_ = o.bin_count_;
  return true;
}

// The sum of all counted samples, each bin weighted by its value: three samples of 2 and one of 5
// give 11.
double TavHistogramData::sum() const {
  double s = 0;
  for (std::uint32_t i = 0; i < bin_count_; ++i) s += static_cast<double>(i) * bins_[i];
  return s;
}

double TavHistogramData::sum_of_squares() const {
  double s = 0;
  // The cast comes first so that the whole product is formed in double; i * i on its own would
  // wrap in 32 bits from i = 65536 on.
  for (std::uint32_t i = 0; i < bin_count_; ++i) s += static_cast<double>(bins_[i]) * i * i;
  return s;
}

// Mean of the squares minus the square of the mean, over the whole population. Samples 2, 2, 2, 5
// give 37 / 4 - 2.75 * 2.75 = 1.6875. Needs a non-zero total_.
double TavHistogramData::variance() const {
  const double m = mean();
  return sum_of_squares() / total_ - m * m;
}

TavLabelHistogramSet::TavLabelHistogramSet(std::uint32_t label_count, int bits) : bits_(bits) {
  // Reserving first keeps emplace_back from moving to new storage, which would copy the bins of
  // the histograms already made.
  histograms_.reserve(label_count);
  for (std::uint32_t i = 0; i < label_count; ++i) histograms_.emplace_back(bits);
  label_count_ = label_count;
}

// ---------------------------------------------------------------------------------------------
// TavHistogramCore, TavHistogram

void TavHistogramCore::rewind() {
  // The reset is put off until lines are asked for, so a caller that wants just the histograms
  // does not pay for it. Clearing the flag makes later calls continue from the current line.
  if (!reset_pending_) return;
  reset_pending_ = false;
  source()->reset();
}

int TavHistogramCore::read(std::uint8_t* line) {
  rewind();
  const int size = source()->line_size();
  // A short line is reported as 0, so the caller gets either a whole line or nothing.
  return source()->read(line) == size ? size : 0;
}

int TavHistogramCore::skip(int n) {
  rewind();
  return source()->skip(n);
}

// The vector stays the caller's and must outlive the filter's initiate(), which clears and refills
// it through the pointer.
TavRoot* TavHistogram::create(TavRoot* input, std::vector<TavHistogramData>* histograms) {
  constexpr const char* text = "TavHistogram::create()";
  TavCreateGuard guard(input);
  TavRead* in = tav_as_read(input);
  if (!in || !histograms) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  const TavHeader h(input);
  if (h.bits_per_sample != 8 || h.encode_type != kTavRaw || h.sample_format != 0 || h.samples_per_pixel < 1 ||
      h.width < 0 || h.height < 0 || !tav::packed_line_bytes32(h.width, h.samples_per_pixel, 8)) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavHistogram(in, histograms, h), guard);
}

// Reads the whole image once to fill one histogram per channel. On failure after the vector has
// been cleared it is left empty, so partial counts are not mistaken for a result.
bool TavHistogram::initiate() {
  constexpr const char* text = "TavHistogram::initiate()";
  line_size_ = source()->line_size();
  // accumulate reads width x channels samples of each line.
  if (tav::i64{line_size_} < tav::i64{width_} * channels_) {
    tav_report(tav::kBadInput, text);
    return false;
  }
  // At least one byte is requested, so an image of zero width does not ask for an empty buffer.
  if (!line_.allocate(std::max(line_size_, 1), text)) return false;
  histograms_->clear();
  histograms_->reserve(static_cast<std::size_t>(channels_));
  for (std::int32_t c = 0; c < channels_; ++c) histograms_->emplace_back(bits_);
  // A histogram whose bins could not be had (reported) has none to count into or to read.
  const bool binned = std::all_of(histograms_->begin(), histograms_->end(),
                                  [](const TavHistogramData& d) { return d.bin_count() > 0; });
  if (histograms_->size() != static_cast<std::size_t>(channels_) || !binned) {
    histograms_->clear();
    tav_report(tav::kNoMemory, text);
    return false;
  }
  const TavHeader h(source());
  for (std::int32_t y = 0; y < h.height; ++y) {
    if (source()->read(line_.data()) != line_size_) {
      histograms_->clear();
      tav_report(tav::kBadInput, text);
      return false;
    }
    accumulate(line_.data());
  }
  return true;
}

// Samples are interleaved, so channel c starts at offset c and steps by channels_: with three
// channels, channel 1 takes samples 1, 4, 7 and so on. Padding past width_ pixels is not counted.
void TavHistogram::accumulate(const std::uint8_t* line) {
  for (std::int32_t c = 0; c < channels_; ++c) {
    TavHistogramData& hist = (*histograms_)[static_cast<std::size_t>(c)];
    const std::uint8_t* s = line + c;
    for (std::int32_t x = 0; x < width_; ++x, s += channels_) hist.add(*s);
  }
}

// ---------------------------------------------------------------------------------------------
// TavLabelHistogram

TavLabelHistogram::TavLabelHistogram(TavRead* gray, TavRead* labels, const TavHeader& h)
    : TavProcess(gray), labels_(labels), width_(h.width), height_(h.height), samples_(h.samples_per_pixel) {
  // The base class holds gray as the source; labels is a second input and has to be registered
  // separately.
  add_upstream(labels);
}

int TavLabelHistogram::line_size() const {
  const int own = samples_ * width_;  // checked to fit by the factory
  return source() ? std::max(own, source()->line_size()) : own;
}

// labels_ is cleared before end() is called, so a repeated call does nothing. After this the label
// input can no longer be read, hence it comes after counting.
void TavLabelHistogram::end_labels() {
  TavRead* labels = labels_;
  labels_ = nullptr;
  if (labels) labels->end(this);
}

// Here the flag means the reset has already been done, the opposite sense of reset_pending_ in
// TavHistogramCore.
void TavLabelHistogram::rewind() {
  if (gray_reset_) return;
  gray_reset_ = true;
  source()->reset();
}

int TavLabelHistogram::read(std::uint8_t* line) {
  rewind();
  return source()->read(line);
}

int TavLabelHistogram::skip(int n) {
  // Skipping nothing leaves the source untouched and the reset still outstanding.
  if (n == 0) return 0;
  rewind();
  return source()->skip(n);
}

// ---------------------------------------------------------------------------------------------
// TavLabelHistogramForAllLabel

TavRoot* TavLabelHistogramForAllLabel::create(TavRoot* gray, TavRoot* labels,
                                              std::vector<std::vector<TavHistogramData*>*>* result, int n,
                                              TavRectangleRange* range) {
  // A null range is allowed and means that whole rows are counted.
  return tav::detail::create_label_histogram(
      gray, labels, !result || n < 0, n, kTavRaw, "TavLabelHistogramForAllLabel::create()",
      [&](TavRead* g, TavRead* l, const TavHeader& h) {
        return new (std::nothrow) TavLabelHistogramForAllLabel(g, l, h, result, static_cast<std::uint32_t>(n), range);
      });
}

bool TavLabelHistogramForAllLabel::initiate() {
  constexpr const char* text = "TavLabelHistogramForAllLabel::initiate()";
  // *result_ owns its lists and their histograms, so those of an earlier run are freed here.
  // Entries passed in must therefore be null or come from new.
  for (std::vector<TavHistogramData*>* list : *result_) {
    if (!list) continue;
    for (TavHistogramData* h : *list) delete h;
    delete list;
  }
  // One entry more than there are labels, so a label is its own index; entry 0 stays null because
  // label 0 is not counted.
  result_->assign(std::size_t{n_} + 1, nullptr);
  if (result_->size() != std::size_t{n_} + 1) {
    tav_report(tav::kNoMemory, text);
    return false;
  }
  if (!create_histogram()) {
    tav_report(tav::kNoMemory, text);
    return false;
  }
  end_labels();
  return true;
}

// Counts pixels x0 to x1, both included. Labels outside 1..n_ are passed over, which also keeps
// the null entry 0 from being dereferenced: with n_ = 3, labels 0 and 4 add nothing.
void TavLabelHistogramForAllLabel::count_row(const std::uint8_t* gray, const std::uint32_t* labels, std::int32_t x0,
                                             std::int32_t x1) {
  for (std::int32_t x = x0; x <= x1; ++x) {
    const std::uint32_t l = labels[x];
    if (l == 0 || l > n_) continue;
    const std::vector<TavHistogramData*>& list = *(*result_)[l];
    const std::uint8_t* s = gray + static_cast<std::size_t>(x) * static_cast<std::size_t>(samples_);
    for (std::int32_t c = 0; c < samples_; ++c) list[static_cast<std::size_t>(c)]->add(s[c]);
  }
}

// Makes the histograms for labels 1 to n_, then reads gray and labels in step. On failure the
// lists made so far stay in *result_, which still owns them.
bool TavLabelHistogramForAllLabel::create_histogram() {
  constexpr const char* text = "TavLabelHistogramForAllLabel::create_histogram()";
  const int gray_size = source()->line_size();
  const int label_size = labels_->line_size();
  if (tav::i64{gray_size} < tav::i64{samples_} * width_ || tav::i64{label_size} < tav::i64{width_} * 4) {
    tav_report(tav::kBadInput, text);
    return false;
  }
  TavBuffer<std::uint8_t> gray;
  TavBuffer<std::uint32_t> labels;
  // Label bytes are rounded up to whole words, so a line of 10 bytes gets 3 words.
  if (!gray.allocate(std::max(gray_size, 1), text) || !labels.allocate((tav::i64{label_size} + 3) / 4, text))
    return false;
  for (std::uint32_t l = 1; l <= n_; ++l) {
    auto* list = new (std::nothrow) std::vector<TavHistogramData*>();
    if (!list) {
      tav_report(tav::kNoMemory, text);
      return false;
    }
    (*result_)[l] = list;
    list->reserve(static_cast<std::size_t>(samples_));
    for (std::int32_t c = 0; c < samples_; ++c) {
      auto* h = new (std::nothrow) TavHistogramData(8);
      if (!h) {
        tav_report(tav::kNoMemory, text);
        return false;
      }
      list->push_back(h);
    }
  }
  const auto read_both = [&] {
    return source()->read(gray.data()) == gray_size &&
           labels_->read(reinterpret_cast<std::uint8_t*>(labels.data())) == label_size;
  };
  if (!range_) {
    for (std::int32_t y = 0; y < height_; ++y) {
      if (!read_both()) return false;
      count_row(gray.data(), labels.data(), 0, width_ - 1);
    }
    return true;
  }
  // Rows the range leaves empty are skipped in both inputs; the scan ends after its last span.
  const std::int32_t first = std::max(range_->first_row(), 0);
  const std::int32_t last = std::min(range_->last_row(), height_ - 1);
  std::int32_t x0, x1, end = -1;
  for (std::int32_t y = first; y <= last; ++y)
    if (range_->clipped_span(y, width_, x0, x1)) end = y;
  // pending counts rows both inputs still have to skip, starting with those above first. With
  // first = 2 and spans on rows 2 and 5, it skips 2 and reads row 2, then skips 2 and reads row 5.
  // Both inputs must skip alike or labels would fall on the wrong gray row. If no row has a span,
  // end stays -1, nothing is read and the histograms remain at zero.
  std::int32_t pending = first;
  for (std::int32_t y = first; y <= end; ++y) {
    if (!range_->clipped_span(y, width_, x0, x1)) {
      ++pending;
      continue;
    }
    if (pending > 0 && (source()->skip(pending) != pending || labels_->skip(pending) != pending)) return false;
    pending = 0;
    if (!read_both()) return false;
    count_row(gray.data(), labels.data(), x0, x1);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// TavLabelHistogramForAllLabelRLE

TavRoot* TavLabelHistogramForAllLabelRLE::create(TavRoot* gray, TavRoot* labels,
                                                 std::vector<TavLabelHistogramSet>* result, int n) {
  return tav::detail::create_label_histogram(
      gray, labels, !result || n < 0, n, kTavRLEValued, "TavLabelHistogramForAllLabelRLE::create()",
      [&](TavRead* g, TavRead* l, const TavHeader& h) {
        return new (std::nothrow) TavLabelHistogramForAllLabelRLE(g, l, h, result, static_cast<std::uint32_t>(n));
      });
}

// The layout differs from the raw variant: one set per channel, each with a histogram per label,
// instead of a list of channels per label.
bool TavLabelHistogramForAllLabelRLE::initiate() {
  constexpr const char* text = "TavLabelHistogramForAllLabelRLE::initiate()";
  // Made in place: a set copied from a first one would hold a label's histograms twice.
  result_->clear();
  result_->reserve(static_cast<std::size_t>(samples_));
  for (std::int32_t i = 0; i < samples_; ++i) result_->emplace_back(n_, bits_);
  if (result_->size() != static_cast<std::size_t>(samples_)) {
    tav_report(tav::kNoMemory, text);
    return false;
  }
  if (!create_histogram()) {
    tav_report(tav::kNoMemory, text);
    return false;
  }
  end_labels();
  return true;
}

bool TavLabelHistogramForAllLabelRLE::create_histogram() {
  constexpr const char* text = "TavLabelHistogramForAllLabelRLE::create_histogram()";
  const int gray_size = source()->line_size();
  const int label_size = labels_->line_size();
  if (tav::i64{gray_size} < tav::i64{samples_} * width_ || label_size < kTavRLEValuedRunBytes) {
    tav_report(tav::kBadInput, text);
    return false;
  }
  TavBuffer<std::uint8_t> gray;
  TavBuffer<std::uint32_t> line;
  TavBuffer<LabelRun> runs;
  // The most runs a label line can hold, which bounds the unpacked runs.
  const std::int32_t room = label_size / kTavRLEValuedRunBytes;
  if (!gray.allocate(std::max(gray_size, 1), text) || !line.allocate((tav::i64{label_size} + 3) / 4, text) ||
      !runs.allocate(room, text))
    return false;
  std::int32_t pending = 0;  // gray rows under empty label rows, not read
  for (std::int32_t y = 0; y < height_; ++y) {
    const int bytes = labels_->read(reinterpret_cast<std::uint8_t*>(line.data()));
    if (bytes <= 0) return false;
    // A row of a single run is taken as holding just the closing one, so it has no labels. Its
    // gray row is put off and skipped in one go before the next labelled row; such rows at the end
    // of the image are not skipped at all.
    if (bytes == kTavRLEValuedRunBytes) {
      ++pending;
      continue;
    }
    if (pending > 0 && source()->skip(pending) != pending) return false;
    pending = 0;
    if (source()->read(gray.data()) != gray_size) return false;
    // The byte count differs from row to row; it is capped at the buffer so that unpacking stays
    // inside it.
    const std::int32_t k = tav::detail::label_runs_of_line(line.data(), std::min<tav::i64>(bytes, line.size() * 4),
                                                           width_, runs.data(), room);
    for (std::int32_t i = 0; i < k; ++i) {
      const LabelRun& r = runs[static_cast<std::size_t>(i)];
      // Run ends are inclusive and already clipped to the width, so a run 4..6 counts three
      // pixels, each in every channel's set under the run's slot.
      for (std::int32_t x = r.first; x <= r.last; ++x) {
        const std::uint8_t* s = gray.data() + static_cast<std::size_t>(x) * static_cast<std::size_t>(samples_);
        for (std::int32_t c = 0; c < samples_; ++c) (*result_)[static_cast<std::size_t>(c)].add(r.slot, s[c]);
      }
    }
  }
  return true;
}
