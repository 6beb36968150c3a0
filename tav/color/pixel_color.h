// A single colour value converted between colour types by the image machinery: the value is a
// one-pixel image, the general conversion is built over it and one line read. The chain is kept,
// so asking again for the same colour type only rewinds it.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/header.h"

class TavColorType;
class TavRoot;

class TavPixelColorUInt {
 public:
  // bits 8 (one byte per channel), or 1 for a one-channel type (the sample in bit 7 of the byte);
  // values holds at least as many bytes as the colour type has channels.
  TavPixelColorUInt(TavColorType* color_type, int bits, const std::vector<std::uint8_t>& values);
  ~TavPixelColorUInt();
  // The chain reads this object's own input in place: it is neither copied nor moved.
  TavPixelColorUInt(const TavPixelColorUInt&) = delete;
  TavPixelColorUInt& operator=(const TavPixelColorUInt&) = delete;

  // One byte per channel of target; on failure the result as it was.
  const std::vector<std::uint8_t>& transform_to(TavColorType* target);

  TavColorType* color_type() const { return color_type_; }

 private:
  void end_chain();

  TavColorType* color_type_;
  std::vector<std::uint8_t> result_;
  TavRoot* chain_ = nullptr;
  std::vector<std::uint8_t> input_;
  TavHeader header_;
  std::vector<std::uint8_t> line_;  // what one read of the chain writes
};
