// Pixel stages on L*a*b* pages (a mask of dark, nearly neutral pixels; the lightness turned over
// so that ink is high) and the binarisation of that lightness at the valley after its paper peak.
#pragma once

#include <cstdint>

#include "tav/core/buffer.h"
#include "tav/core/link.h"

// An 8-bit two-valued image: `inside` where L is below the limit's low byte and (a, b) lies
// strictly within `radius` of the neutral (128, 96), else `outside`.
class TavConvertBits24To8 : public TavProcess {
 public:
  static TavRoot* create(TavRoot* link, int l_limit, unsigned radius, unsigned char outside, unsigned char inside);

  void header(TavHeader& out) const override;
  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override { return source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return width_; }

 private:
  TavConvertBits24To8(TavRead* input, int l_limit, unsigned radius, unsigned char outside, unsigned char inside)
      : TavProcess(input), l_limit_(l_limit), radius2_(radius * radius), outside_(outside), inside_(inside) {}

  std::int32_t l_limit_;
  std::uint32_t radius2_;  // unsigned, as the comparison is
  std::uint8_t outside_;
  std::uint8_t inside_;
  TavBuffer<std::uint8_t> line_;
  std::int32_t source_line_size_ = 0;
  std::int32_t width_ = 0;
};

// The L*a*b* page with every L replaced by 255 - L.
class TavConvertLabToiLab : public TavProcess {
 public:
  static TavRoot* create(TavRoot* link);

  void header(TavHeader& out) const override { source()->header(out); }
  int read(std::uint8_t* line) override;
  int skip(int n) override { return source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return source()->line_size(); }

 private:
  explicit TavConvertLabToiLab(TavRead* input) : TavProcess(input) {}
};

// Factory only: 255 where an 8-bit gray pixel is above the threshold found in the image's own
// smoothed histogram, else 0.
class TavReduceTone256To2ThresholdByHist {
 public:
  static TavRoot* create(TavRoot* link);
  // The threshold of a 256-bin histogram of an image of `pixels` pixels.
  static unsigned threshold_of(const std::uint32_t* bins, std::uint64_t pixels);
};
