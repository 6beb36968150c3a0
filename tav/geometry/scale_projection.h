// Projection scaling: every output pixel is a cell laid over the source and takes the
// area-weighted mean of the source pixels it covers. 8-bit samples without colormap.
#pragma once

#include <cstdint>

#include "tav/geometry/detail/scale_pass.h"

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

// Enlargement: every cell lies within one source pixel or across two, blended by their shares.
class TavScaleWidthPPE : public TavScaleWidthPP {
 public:
  static TavRoot* create(TavRoot* link, int width);

 protected:
  static constexpr bool kEnlarging = true;
  static constexpr const char* kMemberTexts[3] = {"TavScaleWidthPPE8::create()", "TavScaleWidthPPE24::create()",
                                                  "TavScaleWidthPPE32::create()"};

  TavScaleWidthPPE(TavRead* input, int width, std::uint32_t bytes_per_pixel);
  template <unsigned B>
  int read_pixels(std::uint8_t* out);

  TavBuffer<std::int32_t> index_;   // byte offset of the first source pixel of each cell
  TavBuffer<std::int32_t> weight_;  // that pixel's share of the cell, 0 to 4096
};

// Reduction: every cell sums its whole pixels and the shares of the partly covered ones at its ends.
class TavScaleWidthPPR : public TavScaleWidthPP {
 public:
  static TavRoot* create(TavRoot* link, int width);
  // Two entries per output pixel: the share of its first source pixel (1 to 4096) and of its
  // last, partly covered one (0 when the cell ends on a pixel boundary).
  static bool make_table(std::uint32_t source_width, int width, TavBuffer<std::int32_t>& table);

 protected:
  static constexpr bool kEnlarging = false;
  static constexpr const char* kMemberTexts[3] = {"TavScaleWidthPPR8::create()", "TavScaleWidthPPR24::create()",
                                                  "TavScaleWidthPPR32::create()"};

  TavScaleWidthPPR(TavRead* input, int width, std::uint32_t bytes_per_pixel);
  bool initiate() override;
  template <unsigned B>
  int read_pixels(std::uint8_t* out);

  std::int32_t first_start_;
  std::int32_t first_end_;
  TavBuffer<std::int32_t> table_;
  std::int32_t width_;
  TavScaleDivider divider_;  // rounds a cell's sum: (2 x sum + |step|) / (2 x |step|)
};

// The member of a projection width pass (PPE or PPR) for B bytes a pixel: the pass holds the
// cells, the member only fixes the pixel size of its loop.
template <class Pass, unsigned B>
class TavScaleWidthPPPixel final : public Pass {
 public:
  static TavRoot* create(TavRoot* link, int width);
  int read(std::uint8_t* out) override { return this->template read_pixels<B>(out); }

 private:
  TavScaleWidthPPPixel(TavRead* input, int width) : Pass(input, width, B) {}
};

template <unsigned B>
using TavScaleWidthPPEPixel = TavScaleWidthPPPixel<TavScaleWidthPPE, B>;
template <unsigned B>
using TavScaleWidthPPRPixel = TavScaleWidthPPPixel<TavScaleWidthPPR, B>;
using TavScaleWidthPPE8 = TavScaleWidthPPEPixel<1>;
using TavScaleWidthPPE24 = TavScaleWidthPPEPixel<3>;
using TavScaleWidthPPE32 = TavScaleWidthPPEPixel<4>;
using TavScaleWidthPPR8 = TavScaleWidthPPRPixel<1>;
using TavScaleWidthPPR24 = TavScaleWidthPPRPixel<3>;
using TavScaleWidthPPR32 = TavScaleWidthPPRPixel<4>;
extern template class TavScaleWidthPPPixel<TavScaleWidthPPE, 1>;
extern template class TavScaleWidthPPPixel<TavScaleWidthPPE, 3>;
extern template class TavScaleWidthPPPixel<TavScaleWidthPPE, 4>;
extern template class TavScaleWidthPPPixel<TavScaleWidthPPR, 1>;
extern template class TavScaleWidthPPPixel<TavScaleWidthPPR, 3>;
extern template class TavScaleWidthPPPixel<TavScaleWidthPPR, 4>;

// Height pass dispatcher and base, over 8-bit raw lines of any sample count.
class TavScaleHeightPP : public TavScaleHeight {
 public:
  static TavRoot* create(TavRoot* link, unsigned height);

 protected:
  TavScaleHeightPP(TavRead* input, unsigned height);
  void init_position() override;
  // Source line i0, where the cell starts, into line_ unless the last cell left it there.
  bool cell_start_line(std::int64_t i0);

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
