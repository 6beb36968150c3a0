// Cubic convolution of 8-bit images: every output sample weighs four neighbouring source samples
// with the cubic convolution kernel of parameter -1. Edge pixels and lines repeat outside.
#pragma once

#include <cstdint>

#include "tav/geometry/detail/scale_pass.h"
#include "tav/geometry/detail/scale_window.h"

// Width pass over 1, 3 or 4 interleaved 8-bit samples without colormap; a negative width mirrors.
class TavScaleWidthCC : public TavScaleWidth {
 public:
  // Picks the member for the sample count.
  static TavRoot* create(TavRoot* link, int width);

  // The weights {w1, w2, w3, w4} of the taps at distances 1 + f and f to the left and 1 - f and
  // 2 - f to the right, for a fraction f of 0..4095.
  static void weights(std::int32_t f, std::int32_t* w);

  // Five entries per output pixel over the source padded by two pixels a side: the byte offset
  // of the first tap times 4096, then the four weights. Entries are 64-bit: the offset times
  // 4096 passes 2^31 for several bytes a pixel well before the width limit.
  static bool make_table(std::uint32_t source_width, int width, std::uint32_t channels, TavBuffer<std::int64_t>& table);

 protected:
  TavScaleWidthCC(TavRead* input, int width, std::uint32_t channels);
  bool initiate() override;
  // Reads a source line into the padded buffer and repeats the edge pixels into the margins.
  bool load_line();

  TavBuffer<std::uint8_t> line_;  // two margin pixels, the source line, two margin pixels
  TavBuffer<std::int64_t> table_;
  std::int32_t width_;
  std::uint32_t channels_;
  std::uint32_t source_bytes_;  // pixel bytes of one source line
};

template <unsigned B>
class TavScaleWidthCCPixel final : public TavScaleWidthCC {
 public:
  static TavRoot* create(TavRoot* link, int width);
  int read(std::uint8_t* out) override;

 private:
  TavScaleWidthCCPixel(TavRead* input, int width) : TavScaleWidthCC(input, width, B) {}
};

using TavScaleWidthCC8 = TavScaleWidthCCPixel<1>;
using TavScaleWidthCC24 = TavScaleWidthCCPixel<3>;
using TavScaleWidthCC32 = TavScaleWidthCCPixel<4>;
extern template class TavScaleWidthCCPixel<1>;
extern template class TavScaleWidthCCPixel<3>;
extern template class TavScaleWidthCCPixel<4>;

// Height pass over 8-bit raw lines of any sample count: a four-line window, byte by byte.
class TavScaleHeightCC final : public TavScaleHeightWindow<4> {
 public:
  static TavRoot* create(TavRoot* link, int height);

 private:
  TavScaleHeightCC(TavRead* input, unsigned height)
      : TavScaleHeightWindow<4>(input, height, 6144, "TavScaleHeightCC::TavScaleHeightCC()") {}
  void weights(std::int32_t f, std::int32_t* w) const override { TavScaleWidthCC::weights(f, w); }
};
