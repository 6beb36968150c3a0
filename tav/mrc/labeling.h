// Connected-component labelling of 8-bit and 1-bit masks into 32-bit label images, and the
// bounding rectangle and pixel count of every label.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/link.h"
#include "tav/mrc/detail/label_runs.h"

// One label's extent; the list of a labelling has n + 1 entries, entry 0 the background.
struct TavLabelRectInfo {
  std::int32_t x_min;
  std::int32_t x_max;
  std::int32_t y_min;
  std::int32_t y_max;
  std::int32_t count;  // pixels that carry the label
};

inline bool operator==(const TavLabelRectInfo& a, const TavLabelRectInfo& b) {
  return a.x_min == b.x_min && a.x_max == b.x_max && a.y_min == b.y_min && a.y_max == b.y_max && a.count == b.count;
}

// The value every record starts with: {width, 0, height, 0, 0}.
inline TavLabelRectInfo tav_empty_label_rect(std::int32_t width, std::int32_t height) {
  return TavLabelRectInfo{width, 0, height, 0, 0};
}

namespace tav::detail {

// Writes a row of labels from its sorted, disjoint runs: label(run.slot) on each run, 0 between.
template <class Label>
void write_label_row(const LabelRun* runs, std::size_t count, std::int32_t width, Label label, std::uint32_t* row) {
  std::int32_t x = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const LabelRun& r = runs[i];
    std::fill(row + x, row + r.first, 0u);
    std::fill(row + r.first, row + r.last + 1, label(r.slot));
    x = r.last + 1;
  }
  std::fill(row + x, row + width, 0u);
}

}  // namespace tav::detail

// 8-connected components of foreground pixels numbered 1..n in raster order of each component's
// first pixel, background 0; one 32-bit sample per pixel. The whole image is labelled in initiate
// and held as labelled runs; each row is written out from its runs as it is read.
class TavLabeling : public TavProcess {
 public:
  void header(TavHeader& out) const override { out = header_; }
  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  void reset() override { position_ = 0; }
  int line_size() const override { return line_size_; }

 protected:
  // value: 8-bit pixels equal to its low byte are foreground; 1-bit input comes as run lists.
  TavLabeling(TavRead* input, const TavHeader& input_header, int value, int* count, bool end_input);

  // The 8-bit and the run-list method; both leave provisional labels on the runs of every row.
  bool labeling();
  bool labeling1();
  // Labels one row's runs against the row above and keeps them.
  bool add_row(const tav::detail::PixelRun* runs, std::size_t count, const char* text);

  TavHeader header_;
  std::int32_t width_;
  std::int32_t height_;
  std::int32_t input_bits_;
  int value_;
  int* count_;
  bool end_input_;
  std::int32_t line_size_;
  std::int32_t input_line_size_ = 0;
  TavBuffer<std::uint32_t> row_;  // one row of labels, handed out with memcpy
  tav::detail::LabelTable table_;
  // The runs of every row with their labels; row y holds runs_[row_start_[y] .. row_start_[y + 1]).
  std::vector<tav::detail::LabelRun> runs_;
  std::vector<std::size_t> row_start_;
  std::uint32_t n_ = 0;
  std::int32_t position_ = 0;
};

class TavGetLabelRectInfo : public TavLabeling {
 public:
  // Labels input (one sample, sample format 0: 8 bits raw, or 1 bit raw or run lists) and hands
  // back n and the n + 1 records, entry i for label i, as newly allocated copies; the caller's
  // old records are deleted.
  static TavRoot* create(TavRoot* input, int value, int* count, std::vector<TavLabelRectInfo*>* rects);
  // The same with the records by value.
  static TavRoot* create(TavRoot* input, int value, int* count, std::vector<TavLabelRectInfo>* rects);

  bool initiate() override;

 private:
  TavGetLabelRectInfo(TavRead* input, const TavHeader& h, int value, int* count, std::vector<TavLabelRectInfo>* rects)
      : TavLabeling(input, h, value, count, false), rects_(rects) {}

  std::vector<TavLabelRectInfo>* rects_;
};
