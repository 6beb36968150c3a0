// Linear interpolation: every output pixel blends the two source pixels around the centre of its
// cell, every output line the two source lines around it; the edge pixel or line repeats outside.
#pragma once

#include <cstdint>

#include "tav/geometry/detail/scale_pass.h"

// Width pass over 8-bit samples without colormap; a negative width mirrors.
class TavScaleWidthLI : public TavScaleWidth {
 public:
  // Picks the member for 1, 3 or 4 samples.
  static TavRoot* create(TavRoot* link, int width);

  // One entry per output pixel over the source padded by one pixel a side: the byte offset of
  // the left padded pixel times 4096 plus the weight of the right one. Entries are 64-bit: for
  // several bytes a pixel the offset times 4096 passes 2^31 before the width reaches 2^19.
  static bool make_table(std::uint32_t source_width, int width, std::uint32_t bytes_per_pixel,
                         TavBuffer<std::int64_t>& table);

 protected:
  TavScaleWidthLI(TavRead* input, int width, std::uint32_t bytes_per_pixel);
  bool initiate() override;
  // Reads a source line into the padded buffer and copies the edge pixels into the margins.
  bool load_line();

  TavBuffer<std::uint8_t> line_;  // margin pixel, source line, margin pixel
  TavBuffer<std::int64_t> table_;
  std::int32_t width_;
  std::uint32_t bytes_per_pixel_;
  std::uint32_t source_bytes_;  // pixel bytes of one source line
};

template <unsigned B>
class TavScaleWidthLIPixel final : public TavScaleWidthLI {
 public:
  static TavRoot* create(TavRoot* link, int width);
  int read(std::uint8_t* out) override;

 private:
  TavScaleWidthLIPixel(TavRead* input, int width) : TavScaleWidthLI(input, width, B) {}
};

using TavScaleWidthLI8 = TavScaleWidthLIPixel<1>;
using TavScaleWidthLI24 = TavScaleWidthLIPixel<3>;
using TavScaleWidthLI32 = TavScaleWidthLIPixel<4>;
extern template class TavScaleWidthLIPixel<1>;
extern template class TavScaleWidthLIPixel<3>;
extern template class TavScaleWidthLIPixel<4>;

// Height pass over 8-bit raw lines of any sample count: a two-line window over the source
// padded by one line above and below.
class TavScaleHeightLI final : public TavScaleHeight {
 public:
  static TavRoot* create(TavRoot* link, unsigned height);
  int read(std::uint8_t* out) override;

 private:
  TavScaleHeightLI(TavRead* input, unsigned height);
  void init_position() override;

  TavBuffer<std::uint8_t> upper_;
  TavBuffer<std::uint8_t> lower_;
  bool primed_ = false;  // source line 0 came in whole; else every read answers 0
};
