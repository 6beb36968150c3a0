// Histograms of 8-bit images, per channel, and of the gray pixels under each label of a label
// image (bitmap or label runs). Every link here counts in initiate and then passes its gray input
// through from the first row.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/link.h"
#include "tav/mrc/projection.h"

class TavHistogramData {
 public:
  // 2^bits bins of 0; 0 bits (or fewer) reports -2 and leaves no bins.
  explicit TavHistogramData(int bits);
  TavHistogramData(const TavHistogramData& o);
  TavHistogramData& operator=(const TavHistogramData& o);
  TavHistogramData(TavHistogramData&& o) noexcept = default;
  TavHistogramData& operator=(TavHistogramData&& o) noexcept = default;
  virtual ~TavHistogramData() = default;

  // An index past the bins is not counted.
  void add(std::uint32_t index, std::uint32_t n = 1) {
    if (index >= bin_count_) return;
    bins_[index] += n;
    total_ += n;
  }
  std::uint32_t bin(std::uint32_t index) const { return bins_[index]; }
  const std::uint32_t* bins() const { return bins_.data(); }
  std::uint32_t bin_count() const { return bin_count_; }
  std::uint32_t total() const { return total_; }

  // Sums over index x bin and bin x index^2, formed in double: a flat region's bin times 255^2
  // passes 32 bits long before the page does.
  double sum() const;
  double sum_of_squares() const;
  double mean() const { return sum() / total_; }
  double variance() const;

 private:
  bool copy_from(const TavHistogramData& o);

  std::uint32_t bin_count_ = 0;
  TavBuffer<std::uint32_t> bins_;
  std::uint32_t total_ = 0;
};

// One histogram per label 1..label count; label L is entry L - 1.
class TavLabelHistogramSet {
 public:
  TavLabelHistogramSet() = default;
  TavLabelHistogramSet(std::uint32_t label_count, int bits);

  // A label outside 1..label count, or a value past the bins, is not counted.
  void add(std::uint32_t label, std::uint32_t value) {
    if (label - 1 < label_count_) histograms_[label - 1].add(value);
  }
  double mean(std::uint32_t label) const { return histograms_[label - 1].mean(); }
  std::uint32_t pixel_count(std::uint32_t label) const { return histograms_[label - 1].total(); }
  TavHistogramData& histogram(std::uint32_t label) { return histograms_[label - 1]; }
  const TavHistogramData& histogram(std::uint32_t label) const { return histograms_[label - 1]; }
  std::uint32_t label_count() const { return label_count_; }
  int bits() const { return bits_; }

 private:
  std::uint32_t label_count_ = 0;
  int bits_ = 0;
  std::vector<TavHistogramData> histograms_;
};

// Counts the samples of every line of its input, one histogram per channel, in initiate.
class TavHistogramCore : public TavProcess {
 public:
  void header(TavHeader& out) const override { source()->header(out); }
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  void reset() override { source()->reset(); }
  int line_size() const override { return source()->line_size(); }

 protected:
  TavHistogramCore(TavRead* input, std::vector<TavHistogramData>* histograms, const TavHeader& h)
      : TavProcess(input),
        histograms_(histograms),
        channels_(h.samples_per_pixel),
        bits_(h.bits_per_sample),
        width_(h.width) {}
  virtual void accumulate(const std::uint8_t* line) = 0;
  void rewind();

  std::vector<TavHistogramData>* histograms_;
  std::int32_t channels_;
  std::int32_t bits_;
  std::int32_t width_;
  std::int32_t line_size_ = 0;
  TavBuffer<std::uint8_t> line_;
  bool reset_pending_ = true;
};

// 8-bit raw images of any number of channels.
class TavHistogram final : public TavHistogramCore {
 public:
  static TavRoot* create(TavRoot* input, std::vector<TavHistogramData>* histograms);
  bool initiate() override;

 private:
  TavHistogram(TavRead* input, std::vector<TavHistogramData>* histograms, const TavHeader& h)
      : TavHistogramCore(input, histograms, h) {}
  void accumulate(const std::uint8_t* line) override;
};

// Base of the per-label histograms: the gray image is the process input, the label link a second
// input that initiate reads and ends.
class TavLabelHistogram : public TavProcess {
 public:
  void header(TavHeader& out) const override { source()->header(out); }
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  void reset() override { source()->reset(); }
  // samples x width, or the gray input's own line size when that is longer (it writes that much).
  int line_size() const override;

 protected:
  TavLabelHistogram(TavRead* gray, TavRead* labels, const TavHeader& h);
  // Lets go of the label link once its rows are counted.
  void end_labels();
  void rewind();

  TavRead* labels_;
  std::int32_t width_;
  std::int32_t height_;
  std::int32_t samples_;
  bool gray_reset_ = false;
};

// Per label 1..n of a label bitmap, one 256-bin histogram per gray channel: result entry L
// points at them, entry 0 is null. The lists are the caller's; initiate deletes the old ones.
class TavLabelHistogramForAllLabel final : public TavLabelHistogram {
 public:
  static TavRoot* create(TavRoot* gray, TavRoot* labels, std::vector<std::vector<TavHistogramData*>*>* result, int n,
                         TavRectangleRange* range);
  bool initiate() override;

 private:
  TavLabelHistogramForAllLabel(TavRead* gray, TavRead* labels, const TavHeader& h,
                               std::vector<std::vector<TavHistogramData*>*>* result, std::uint32_t n,
                               const TavRectangleRange* range)
      : TavLabelHistogram(gray, labels, h), n_(n), range_(range), result_(result) {}
  bool create_histogram();
  void count_row(const std::uint8_t* gray, const std::uint32_t* labels, std::int32_t x0, std::int32_t x1);

  std::uint32_t n_;
  const TavRectangleRange* range_;
  std::vector<std::vector<TavHistogramData*>*>* result_;
};

// Per label 1..n of a label run image, one TavLabelHistogramSet per gray channel; gray rows under
// label rows without runs are skipped, not read.
class TavLabelHistogramForAllLabelRLE final : public TavLabelHistogram {
 public:
  static TavRoot* create(TavRoot* gray, TavRoot* labels, std::vector<TavLabelHistogramSet>* result, int n);
  bool initiate() override;

 private:
  TavLabelHistogramForAllLabelRLE(TavRead* gray, TavRead* labels, const TavHeader& h,
                                  std::vector<TavLabelHistogramSet>* result, std::uint32_t n)
      : TavLabelHistogram(gray, labels, h), n_(n), bits_(h.bits_per_sample), result_(result) {}
  bool create_histogram();

  std::uint32_t n_;
  std::int32_t bits_;
  std::vector<TavLabelHistogramSet>* result_;
};
