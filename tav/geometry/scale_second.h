// Second-degree interpolation of 8-bit images: every output sample is the quadratic through the
// source sample nearest to its position and that sample's two neighbours.
#pragma once

#include <cstdint>

#include "tav/geometry/detail/scale_pass.h"
#include "tav/geometry/detail/scale_window.h"

// Width pass over 1, 3 or 4 interleaved 8-bit samples without colormap; a negative width mirrors.
class TavScaleWidth2D : public TavScaleWidth {
 public:
  // Picks the member for the sample count.
  static TavRoot* create(TavRoot* link, int width);

  // The weights {w0, w1, w2} of the left, middle and right taps for a fraction f of 0..4095,
  // where the middle tap lies at f / 4096 - 1/2 from the sampling position.
  static void weights(std::int32_t f, std::int32_t* w);

 protected:
  TavScaleWidth2D(TavRead* input, int width, std::uint32_t channels);
  // Reads a source line into the padded buffer and repeats the edge pixels into the margins.
  bool load_line();

  TavBuffer<std::uint8_t> line_;  // margin pixel, the source line, margin pixel
  // Four entries per output pixel: the byte offset of the left tap times 4096, three weights.
  TavBuffer<std::int64_t> table_;
  std::uint32_t channels_;
  std::uint32_t source_bytes_;  // pixel bytes of one source line
};

template <unsigned B>
class TavScaleWidth2DPixel final : public TavScaleWidth2D {
 public:
  static TavRoot* create(TavRoot* link, int width);
  int read(std::uint8_t* out) override;

 private:
  TavScaleWidth2DPixel(TavRead* input, int width) : TavScaleWidth2D(input, width, B) {}
};

using TavScaleWidth2D8 = TavScaleWidth2DPixel<1>;
using TavScaleWidth2D24 = TavScaleWidth2DPixel<3>;
using TavScaleWidth2D32 = TavScaleWidth2DPixel<4>;
extern template class TavScaleWidth2DPixel<1>;
extern template class TavScaleWidth2DPixel<3>;
extern template class TavScaleWidth2DPixel<4>;

// Height pass over 8-bit raw lines of any sample count: a three-line window, byte by byte.
class TavScaleHeight2D final : public TavScaleHeightWindow<3> {
 public:
  static TavRoot* create(TavRoot* link, int height);

 private:
  TavScaleHeight2D(TavRead* input, unsigned height)
      : TavScaleHeightWindow<3>(input, height, 4096, "TavScaleHeight2D::TavScaleHeight2D()") {}
  void weights(std::int32_t f, std::int32_t* w) const override { TavScaleWidth2D::weights(f, w); }
};
