// Mask-referenced scaling: enlarges one colour layer of a mixed-raster-content page to its
// mask's size without letting samples the mask excludes bleed into their neighbours. Before each
// output sample is interpolated, the excluded samples of its window are replaced by one sample
// of the layer. Method 0 interpolates linearly (2 x 2 window), method 1 by cubic convolution
// (4 x 4 window).
#pragma once

#include <cstdint>

#include "tav/core/buffer.h"
#include "tav/core/link.h"

class TavScaleMaskRef {
 public:
  // image: 8 bits, 1, 3 or 4 samples, no larger than mask; mask: 1 or 8 bits, one sample. Method
  // 0 uses the samples under mask 255 (a set bit), method 1 those under mask 0.
  static TavRoot* create(TavRoot* image, TavRoot* mask, int method);
};

// Over {image, mask}, the mask 8-bit with one byte per image pixel.
class TavScaleMaskRefBasic : public TavCompose {
 public:
  void header(TavHeader& out) const override;
  void reset() override;
  int line_size() const override { return static_cast<int>(samples_ * width_); }

 protected:
  TavScaleMaskRefBasic(TavRead* image, TavRead* mask, std::uint32_t width, std::uint32_t height);
  virtual void init_position() = 0;

  // Allocates a padded line of the image (margin pixels a side) or of the mask (margin bytes).
  bool allocate_image_line(TavBuffer<std::uint8_t>& line, std::uint32_t margin);
  bool allocate_mask_line(TavBuffer<std::uint8_t>& line, std::uint32_t margin);
  // Reads the next image and mask lines behind margin pixels and repeats their edges into the
  // margins; false unless both came whole.
  bool load(std::uint8_t* image, std::uint8_t* mask, std::uint32_t margin);
  // Skips n lines of both inputs; answers what the image passed over.
  std::uint32_t skip_both(std::int64_t n);

  std::uint32_t loaded_ = 0;  // lines taken into the window, in the padded numbering
  std::uint32_t produced_ = 0;
  std::uint32_t step_ = 0;     // 20.12
  std::int64_t position_ = 0;  // 20.12
  std::uint32_t image_width_, image_height_;
  std::uint32_t width_, height_;
  std::uint32_t image_line_size_, mask_line_size_;
  std::uint32_t samples_;
  bool primed_ = false;  // the first lines came in whole; else every read answers 0
};

// Cubic: samples under mask 0 are used.
class TavScaleMaskRefCC : public TavScaleMaskRefBasic {
 public:
  static TavRoot* create(TavRoot* image, TavRoot* mask, int width, int height);

 protected:
  TavScaleMaskRefCC(TavRead* image, TavRead* mask, std::uint32_t width, std::uint32_t height);
  bool initiate() override;
  void init_position() override;
  // {mask column x 4096, the horizontal distances 4096 + f, f, 4096 - f, 8192 - f} per column.
  bool make_distance_table(int image_width, int width);
  // Brings the window to the lines around position; false on a short line.
  bool move_window();

  TavBuffer<std::uint8_t> store_[4];
  TavBuffer<std::uint8_t> mask_store_[4];
  std::uint8_t* lines_[4] = {};
  std::uint8_t* masks_[4] = {};
  TavBuffer<std::int64_t> cubic_;     // TavScaleWidthCC's table, five entries a column
  TavBuffer<std::int64_t> distance_;  // five entries a column
};

template <unsigned S>
class TavScaleMaskRefCCPixel final : public TavScaleMaskRefCC {
 public:
  static TavRoot* create(TavRoot* image, TavRoot* mask, int width, int height);
  int read(std::uint8_t* out) override;

 private:
  using TavScaleMaskRefCC::TavScaleMaskRefCC;
};

using TavScaleMaskRefCC8 = TavScaleMaskRefCCPixel<1>;
using TavScaleMaskRefCC24 = TavScaleMaskRefCCPixel<3>;
using TavScaleMaskRefCC32 = TavScaleMaskRefCCPixel<4>;
extern template class TavScaleMaskRefCCPixel<1>;
extern template class TavScaleMaskRefCCPixel<3>;
extern template class TavScaleMaskRefCCPixel<4>;

// Linear: samples under mask 255 are used.
class TavScaleMaskRefLI : public TavScaleMaskRefBasic {
 public:
  static TavRoot* create(TavRoot* image, TavRoot* mask, int width, int height);

 protected:
  TavScaleMaskRefLI(TavRead* image, TavRead* mask, std::uint32_t width, std::uint32_t height);
  bool initiate() override;
  void init_position() override;
  // Brings the window to the lines around position and sets the weightless flag; false on a
  // short line.
  bool move_window();

  TavBuffer<std::uint8_t> upper_, lower_;            // L0, L1
  TavBuffer<std::uint8_t> mask_upper_, mask_lower_;  // M0, M1
  TavBuffer<std::int64_t> mask_columns_;             // left tap column x 4096 + fraction
  TavBuffer<std::int64_t> image_columns_;            // left tap byte offset x 4096 + fraction
  bool weightless_ = false;                          // only the lower line counts
};

template <unsigned S>
class TavScaleMaskRefLIPixel final : public TavScaleMaskRefLI {
 public:
  static TavRoot* create(TavRoot* image, TavRoot* mask, int width, int height);
  int read(std::uint8_t* out) override;

 private:
  using TavScaleMaskRefLI::TavScaleMaskRefLI;
};

using TavScaleMaskRefLI8 = TavScaleMaskRefLIPixel<1>;
using TavScaleMaskRefLI24 = TavScaleMaskRefLIPixel<3>;
using TavScaleMaskRefLI32 = TavScaleMaskRefLIPixel<4>;
extern template class TavScaleMaskRefLIPixel<1>;
extern template class TavScaleMaskRefLIPixel<3>;
extern template class TavScaleMaskRefLIPixel<4>;
