// Where on a page something lies: per-row column spans, and the column and row projections of a
// bi-level image with the pass-through link that measures them.
#pragma once

#include <cstdint>

#include "tav/bilevel/rle_codec.h"
#include "tav/core/buffer.h"
#include "tav/core/link.h"

// For each row the span of columns an operation may touch, and the rows it covers.
class TavRectangleRange {
 public:
  // The whole image: rows 0 .. height - 1, every span 0 .. width - 1.
  TavRectangleRange(std::int32_t width, std::int32_t height);
  TavRectangleRange(const TavRectangleRange& o);
  TavRectangleRange& operator=(const TavRectangleRange& o);
  ~TavRectangleRange() = default;

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  // Row must lie in 0 .. height - 1; a span with x_end < x_start is empty.
  std::int32_t x_start(std::int32_t row) const { return x_start_[static_cast<std::size_t>(row)]; }
  std::int32_t x_end(std::int32_t row) const { return x_end_[static_cast<std::size_t>(row)]; }
  std::int32_t first_row() const { return first_row_; }
  std::int32_t last_row() const { return last_row_; }

  // For the callers that narrow a range; rows outside 0 .. height - 1 are ignored.
  void set_span(std::int32_t row, std::int32_t x_start, std::int32_t x_end);
  void set_rows(std::int32_t first, std::int32_t last) {
    first_row_ = first;
    last_row_ = last;
  }

  // The span of row clipped to 0 .. width - 1 of an image; empty (x_end < x_start) outside the
  // covered rows, the range's own rows and that width.
  bool clipped_span(std::int32_t row, std::int32_t width, std::int32_t& x0, std::int32_t& x1) const;

 private:
  bool copy_from(const TavRectangleRange& o);

  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  TavBuffer<std::int32_t> x_start_;
  TavBuffer<std::int32_t> x_end_;
  std::int32_t first_row_ = 0;
  std::int32_t last_row_ = -1;
};

// Set pixels per column and per row of a bi-level image.
class TavProjectionData {
 public:
  TavProjectionData() = default;
  TavProjectionData(const TavProjectionData&) = delete;
  TavProjectionData& operator=(const TavProjectionData&) = delete;

  // Resizes both count arrays; counts that stay keep their values, new ones are 0.
  bool set_dimension(std::int32_t width, std::int32_t height);
  void clear();

  std::int32_t columns() const { return columns_; }
  std::int32_t rows() const { return rows_; }
  std::uint32_t column_count(std::int32_t x) const { return column_counts_[static_cast<std::size_t>(x)]; }
  std::uint32_t row_count(std::int32_t y) const { return row_counts_[static_cast<std::size_t>(y)]; }
  const std::uint32_t* column_counts() const { return column_counts_.data(); }
  const std::uint32_t* row_counts() const { return row_counts_.data(); }

 private:
  friend class TavProjectionDistribution;

  std::int32_t columns_ = 0;
  std::int32_t rows_ = 0;
  TavBuffer<std::uint32_t> column_counts_;
  TavBuffer<std::uint32_t> row_counts_;
};

// Fills a TavProjectionData from a 1-bit image (raw or run lists) in initiate, then passes the
// image through from its first row.
class TavProjectionDistribution final : public TavProcess {
 public:
  static TavRoot* create(TavRoot* input, TavProjectionData* data);

  void header(TavHeader& out) const override { source()->header(out); }
  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  void reset() override { source()->reset(); }
  int line_size() const override { return source()->line_size(); }

 private:
  TavProjectionDistribution(TavRead* input, TavProjectionData* data, std::int32_t width, std::int32_t height, bool runs)
      : TavProcess(input), data_(data), width_(width), height_(height), runs_(runs) {}
  bool count_rows();
  void rewind();

  TavProjectionData* data_;
  std::int32_t width_;
  std::int32_t height_;
  std::int32_t line_size_ = 0;
  bool runs_;
  bool reset_pending_ = false;
};
