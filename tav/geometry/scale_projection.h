// Projection scaling: every output pixel is a cell laid over the source and takes the
// area-weighted mean of the source pixels it covers. 8-bit samples without colormap.
#pragma once

#include <cstdint>

#include "tav/geometry/scale_pass.h"

// Width pass dispatcher and base: enlargement (PPE), reduction (PPR), or integer averaging for
// an exact reduction. A negative width mirrors.
class TavScaleWidthPP : public TavScaleWidth {
 public:
  static TavRoot* create(TavRoot* link, int width);

 protected:
  TavScaleWidthPP(TavRead* input, int width);

  std::int32_t step_;  // signed: negative when mirrored
  TavBuffer<std::uint8_t> line_;
};

class TavScaleWidthPPE : public TavScaleWidthPP {
 public:
  static TavRoot* create(TavRoot* link, int width);

 protected:
  TavScaleWidthPPE(TavRead* input, int width, std::uint32_t bytes_per_pixel);

  TavBuffer<std::int32_t> index_;   // byte offset of the first source pixel of each cell
  TavBuffer<std::int32_t> weight_;  // that pixel's share of the cell, 0 to 4096
};

template <unsigned B>
class TavScaleWidthPPEPixel final : public TavScaleWidthPPE {
 public:
  static TavRoot* create(TavRoot* link, int width);
  int read(std::uint8_t* out) override;

 private:
  TavScaleWidthPPEPixel(TavRead* input, int width) : TavScaleWidthPPE(input, width, B) {}
};

using TavScaleWidthPPE8 = TavScaleWidthPPEPixel<1>;
using TavScaleWidthPPE24 = TavScaleWidthPPEPixel<3>;
using TavScaleWidthPPE32 = TavScaleWidthPPEPixel<4>;
extern template class TavScaleWidthPPEPixel<1>;
extern template class TavScaleWidthPPEPixel<3>;
extern template class TavScaleWidthPPEPixel<4>;

class TavScaleWidthPPR : public TavScaleWidthPP {
 public:
  static TavRoot* create(TavRoot* link, int width);
  // Two entries per output pixel: the share of its first source pixel (1 to 4096) and of its
  // last, partly covered one (0 when the cell ends on a pixel boundary).
  static bool make_table(std::uint32_t source_width, int width, TavBuffer<std::int32_t>& table);

 protected:
  TavScaleWidthPPR(TavRead* input, int width);
  bool initiate() override;

  std::int32_t first_start_;
  std::int32_t first_end_;
  TavBuffer<std::int32_t> table_;
  std::int32_t width_;
  TavScaleDivider divider_;  // rounds a cell's sum: (2 x sum + |step|) / (2 x |step|)
};

template <unsigned B>
class TavScaleWidthPPRPixel final : public TavScaleWidthPPR {
 public:
  static TavRoot* create(TavRoot* link, int width);
  int read(std::uint8_t* out) override;

 private:
  TavScaleWidthPPRPixel(TavRead* input, int width) : TavScaleWidthPPR(input, width) {}
};

using TavScaleWidthPPR8 = TavScaleWidthPPRPixel<1>;
using TavScaleWidthPPR24 = TavScaleWidthPPRPixel<3>;
using TavScaleWidthPPR32 = TavScaleWidthPPRPixel<4>;
extern template class TavScaleWidthPPRPixel<1>;
extern template class TavScaleWidthPPRPixel<3>;
extern template class TavScaleWidthPPRPixel<4>;

// Height pass dispatcher and base, over 8-bit raw lines of any sample count.
class TavScaleHeightPP : public TavScaleHeight {
 public:
  static TavRoot* create(TavRoot* link, unsigned height);

 protected:
  TavScaleHeightPP(TavRead* input, unsigned height);
  void init_position() override;

  TavBuffer<std::uint8_t> line_;
};

class TavScaleHeightPPE final : public TavScaleHeightPP {
 public:
  static TavRoot* create(TavRoot* link, unsigned height);
  int read(std::uint8_t* out) override;

 private:
  TavScaleHeightPPE(TavRead* input, unsigned height) : TavScaleHeightPP(input, height) {}
};

class TavScaleHeightPPR final : public TavScaleHeightPP {
 public:
  static TavRoot* create(TavRoot* link, unsigned height);
  int read(std::uint8_t* out) override;

 private:
  TavScaleHeightPPR(TavRead* input, unsigned height);

  TavBuffer<std::int64_t> sum_;  // 64-bit: 255 x step passes 2^31 for reductions beyond ~2000
  TavScaleDivider divider_;
};
