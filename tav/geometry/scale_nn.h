// Nearest-neighbour scaling: every output pixel takes the source pixel under the centre of its
// cell, every output line the source line under the centre of its cell.
#pragma once

#include <cstdint>

#include "tav/geometry/detail/scale_pass.h"

// Width pass; a negative width mirrors left to right. A colormap is kept.
class TavScaleWidthNN : public TavScaleWidth {
 public:
  // Picks the member for 1-bit one-sample or 8-bit 1-, 3- and 4-sample raw lines.
  static TavRoot* create(TavRoot* link, int width);

 protected:
  // multiplier turns pixel numbers into byte offsets (3 or 4), else 1.
  TavScaleWidthNN(TavRead* input, int width, std::uint32_t multiplier);

  TavBuffer<std::uint32_t> index_;  // per output pixel: source bit (1-bit) or byte offset
  TavBuffer<std::uint8_t> line_;
};

class TavScaleWidthNN1 final : public TavScaleWidthNN {
 public:
  static TavRoot* create(TavRoot* link, int width);
  int read(std::uint8_t* out) override;

 private:
  TavScaleWidthNN1(TavRead* input, int width) : TavScaleWidthNN(input, width, 1) {}
};

// 8-bit samples, B bytes per pixel.
template <unsigned B>
class TavScaleWidthNNPixel final : public TavScaleWidthNN {
 public:
  static TavRoot* create(TavRoot* link, int width);
  int read(std::uint8_t* out) override;

 private:
  TavScaleWidthNNPixel(TavRead* input, int width) : TavScaleWidthNN(input, width, B > 1 ? B : 1) {}
};

using TavScaleWidthNN8 = TavScaleWidthNNPixel<1>;
using TavScaleWidthNN24 = TavScaleWidthNNPixel<3>;
using TavScaleWidthNN32 = TavScaleWidthNNPixel<4>;
extern template class TavScaleWidthNNPixel<1>;
extern template class TavScaleWidthNNPixel<3>;
extern template class TavScaleWidthNNPixel<4>;

// Height pass over raw lines of any layout and over either run-list form: lines are copied whole.
class TavScaleHeight0D : public TavScaleHeight {
 public:
  // start_at_zero samples line starts instead of line centres.
  static TavRoot* create(TavRoot* link, unsigned height, bool start_at_zero);
  // Passes over output lines without reading; the next read skips the input as needed.
  int skip(int n) override;

 protected:
  TavScaleHeight0D(TavRead* input, unsigned height, bool start_at_zero);
  void init_position() override;

  bool start_at_zero_;
};

// Enlargement: each input line is read once; a repeated line comes from a saved copy.
class TavScaleHeight0DE final : public TavScaleHeight0D {
 public:
  static TavRoot* create(TavRoot* link, unsigned height, bool start_at_zero);
  int read(std::uint8_t* out) override;

 private:
  TavScaleHeight0DE(TavRead* input, unsigned height, bool start_at_zero)
      : TavScaleHeight0D(input, height, start_at_zero) {}
  bool initiate() override;

  TavBuffer<std::uint8_t> saved_;
  std::uint32_t count_ = 0;  // byte count of the current line
};

// Reduction: lines no output needs are passed over with the input's skip.
class TavScaleHeight0DR final : public TavScaleHeight0D {
 public:
  static TavRoot* create(TavRoot* link, unsigned height, bool start_at_zero);
  int read(std::uint8_t* out) override;

 private:
  TavScaleHeight0DR(TavRead* input, unsigned height, bool start_at_zero)
      : TavScaleHeight0D(input, height, start_at_zero) {}
};
