// Scaling by whole factors: integer averaging (IAR) reduces by n, every output pixel or line the
// rounded mean of n source ones; integer repetition (IRE) enlarges by n, writing every source
// pixel or line n times.
#pragma once

#include <cstdint>

#include "tav/geometry/detail/scale_pass.h"

// Width averaging over 8-bit samples; the last (width mod n) pixels of a line are not used.
class TavScaleWidthIAR : public TavScaleWidth {
 public:
  static TavRoot* create(TavRoot* link, unsigned n);

 protected:
  TavScaleWidthIAR(TavRead* input, unsigned n);

  std::uint32_t n_;
  TavBuffer<std::uint8_t> line_;
  TavScaleDivider divider_;
};

template <unsigned B>
class TavScaleWidthIARPixel final : public TavScaleWidthIAR {
 public:
  static TavRoot* create(TavRoot* link, unsigned n);
  int read(std::uint8_t* out) override;

 private:
  TavScaleWidthIARPixel(TavRead* input, unsigned n) : TavScaleWidthIAR(input, n) {}
};

using TavScaleWidthIAR8 = TavScaleWidthIARPixel<1>;
using TavScaleWidthIAR24 = TavScaleWidthIARPixel<3>;
using TavScaleWidthIAR32 = TavScaleWidthIARPixel<4>;
extern template class TavScaleWidthIARPixel<1>;
extern template class TavScaleWidthIARPixel<3>;
extern template class TavScaleWidthIARPixel<4>;

// Height averaging over 8-bit raw lines of any sample count; the last (height mod n) lines are
// never read.
class TavScaleHeightIAR final : public TavScaleHeight {
 public:
  static TavRoot* create(TavRoot* link, unsigned n);
  int read(std::uint8_t* out) override;

 private:
  TavScaleHeightIAR(TavRead* input, unsigned n);
  void init_position() override {}

  TavBuffer<std::uint32_t> sum_;
  std::uint32_t n_;
  TavScaleDivider divider_;
};

// Width repetition of 1-bit and 8-bit lines; works in place in the caller's buffer. A colormap
// is kept.
class TavScaleWidthIRE : public TavScaleWidth {
 public:
  static TavRoot* create(TavRoot* link, unsigned n);

 protected:
  TavScaleWidthIRE(TavRead* input, unsigned n) : TavScaleWidth(input, TavRational(n, 1)), n_(n) {}

  std::uint32_t n_;
};

// Expands a whole source byte per table lookup.
class TavScaleWidthIRE1 final : public TavScaleWidthIRE {
 public:
  static TavRoot* create(TavRoot* link, unsigned n);
  int read(std::uint8_t* out) override;

 private:
  TavScaleWidthIRE1(TavRead* input, unsigned n);

  TavBuffer<std::uint8_t> table_;  // 256 entries of n bytes: each bit of the index n times
};

template <unsigned B>
class TavScaleWidthIREPixel final : public TavScaleWidthIRE {
 public:
  static TavRoot* create(TavRoot* link, unsigned n);
  int read(std::uint8_t* out) override;

 private:
  TavScaleWidthIREPixel(TavRead* input, unsigned n) : TavScaleWidthIRE(input, n) {}
};

using TavScaleWidthIRE8 = TavScaleWidthIREPixel<1>;
using TavScaleWidthIRE24 = TavScaleWidthIREPixel<3>;
using TavScaleWidthIRE32 = TavScaleWidthIREPixel<4>;
extern template class TavScaleWidthIREPixel<1>;
extern template class TavScaleWidthIREPixel<3>;
extern template class TavScaleWidthIREPixel<4>;

// Height repetition of raw lines of any depth and of either run-list form: each input line is
// read once and delivered n times with its own byte count.
class TavScaleHeightIRE final : public TavScaleHeight {
 public:
  static TavRoot* create(TavRoot* link, unsigned n);
  int read(std::uint8_t* out) override;

 private:
  TavScaleHeightIRE(TavRead* input, unsigned n);
  void init_position() override {
    copies_ = 0;
    count_ = 0;
  }

  TavBuffer<std::uint8_t> line_;
  std::uint32_t n_;
  std::uint32_t copies_ = 0;  // copies of the buffered line delivered
  std::uint32_t count_ = 0;   // byte count of the buffered line
};
