// Labelling of 1-bit masks straight into label run lines (encode type 16: runs {label, first, last}
// of 32-bit labels, each line closed by {0, -1, -1}), label rectangles measured on them, and the
// links that drop, keep or renumber labels.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tav/bilevel/rle_line.h"
#include "tav/core/buffer.h"
#include "tav/core/link.h"
#include "tav/mrc/detail/label_runs.h"
#include "tav/mrc/labeling.h"

// 8-connected components numbered as the bitmap labelling numbers them; every row is held as a
// label run line and rewritten to final labels when it is first read.
class TavLabelingRLE : public TavProcess {
 public:
  // input: 1 bit, one sample, sample format 0, raw lines or run lists; *count receives n.
  static TavRoot* create(TavRoot* input, int* count);

  void header(TavHeader& out) const override { out = header_; }
  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  void reset() override { position_ = 0; }
  int line_size() const override { return line_size_; }

  // Row y with final labels once it has been read; for measuring without copying.
  const TavRLELineN<unsigned int>& row(std::int32_t y);
  std::uint32_t labels() const { return n_; }

 private:
  TavLabelingRLE(TavRead* input, const TavHeader& h, int* count);
  bool labeling();
  void rewrite_up_to(std::int32_t y);

  TavHeader header_;
  std::int32_t width_;
  std::int32_t height_;
  int* count_;
  std::int32_t line_size_;
  std::vector<std::unique_ptr<TavRLELineN<unsigned int>>> rows_;
  tav::detail::LabelTable table_;
  std::uint32_t n_ = 0;
  std::int32_t rewritten_ = 0;
  std::int32_t position_ = 0;
};

// Factory only: a run labelling whose rectangles have been measured, returned at its first row.
class TavGetLabelRectInfoRLE {
 public:
  static TavRoot* create(TavRoot* input, int* count, std::vector<TavLabelRectInfo>* rects);
};

// Maps the labels of label run lines through a table of n + 1 entries (0 drops a run); a label
// above n is dropped too.
class TavModifyLabelRLE : public TavProcess {
 public:
  void header(TavHeader& out) const override { source()->header(out); }
  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override { return source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return source()->line_size(); }

 protected:
  TavModifyLabelRLE(TavRead* input, std::uint32_t n, bool renumber) : TavProcess(input), n_(n), renumber_(renumber) {}
  virtual bool make_table() = 0;
  virtual bool make_table_renumber() = 0;

  std::uint32_t n_;
  bool renumber_;
  TavBuffer<std::uint32_t> table_;

 private:
  TavBuffer<std::uint32_t> line_;
  std::int32_t input_line_size_ = 0;
};

// Keeps the labels whose record has a pixel count other than 0; with renumbering the kept labels
// become 1, 2, ... and the caller's list is cut to describe them.
class TavRemoveLabelRLE final : public TavModifyLabelRLE {
 public:
  static TavRoot* create(TavRoot* labels, std::vector<TavLabelRectInfo>* rects, int renumber);

 private:
  TavRemoveLabelRLE(TavRead* input, std::vector<TavLabelRectInfo>* rects, bool renumber)
      : TavModifyLabelRLE(input, static_cast<std::uint32_t>(rects->size() - 1), renumber), rects_(rects) {}
  bool make_table() override;
  bool make_table_renumber() override;

  std::vector<TavLabelRectInfo>* rects_;
};

// Keeps the listed labels (each in 1..n); with renumbering the i-th listed label becomes i.
class TavExtractLabelRLE final : public TavModifyLabelRLE {
 public:
  static TavRoot* create(TavRoot* labels, std::vector<unsigned int>* keep, int n, int renumber);

 private:
  TavExtractLabelRLE(TavRead* input, std::vector<unsigned int> keep, std::uint32_t n, bool renumber)
      : TavModifyLabelRLE(input, n, renumber), keep_(std::move(keep)) {}
  bool make_table() override;
  bool make_table_renumber() override;

  std::vector<unsigned int> keep_;
};
