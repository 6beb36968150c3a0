// 16-bit pixels (host-order words) with three channel masks to 8-bit RGB.
#pragma once

#include <cstdint>

#include "tav/core/buffer.h"
#include "tav/core/link.h"

class TavUnpackPixel16To24 : public TavProcess {
 public:
  // The input: raw lines of 3 samples whose line holds one 16-bit word per pixel.
  static TavRoot* create(TavRoot* link, std::uint16_t red_mask, std::uint16_t green_mask, std::uint16_t blue_mask);

  void header(TavHeader& out) const override;
  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override { return source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return line_bytes_; }

 private:
  TavUnpackPixel16To24(TavRead* input, const std::uint16_t (&masks)[3], std::int32_t width);

  std::uint16_t masks_[3];
  int right_[3];
  int left_[3];  // negative for channels wider than 8 bits: a right shift
  std::int32_t width_;
  std::int32_t line_bytes_;
  std::int32_t source_line_size_ = 0;
  TavBuffer<std::uint8_t> source_line_;
};
