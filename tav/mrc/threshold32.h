// Label images back to masks: a 32-bit sample or label run above the threshold becomes a set bit.
#pragma once

#include <cstdint>

#include "tav/core/buffer.h"
#include "tav/core/link.h"

class TavColorType;

class TavConvertBits32To1ThresholdCommon : public TavProcess {
 public:
  void header(TavHeader& out) const override;
  int skip(int n) override { return n == 0 ? 0 : source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return line_size_; }

 protected:
  TavConvertBits32To1ThresholdCommon(TavRead* input, unsigned int threshold, TavColorType* color, std::int32_t encode)
      : TavProcess(input), threshold_(threshold), color_(color), encode_(encode) {}

  std::uint32_t threshold_;
  TavColorType* color_;
  std::int32_t encode_;
  std::int32_t line_size_ = 0;
};

// 32-bit bitmaps in, packed 1-bit lines out (most significant bit first, padding bits 0).
class TavConvertBits32To1Threshold final : public TavConvertBits32To1ThresholdCommon {
 public:
  static TavRoot* create(TavRoot* input, unsigned int threshold, TavColorType* color);
  bool initiate() override;
  int read(std::uint8_t* line) override;

 private:
  TavConvertBits32To1Threshold(TavRead* input, unsigned int threshold, TavColorType* color)
      : TavConvertBits32To1ThresholdCommon(input, threshold, color, 0) {}

  TavBuffer<std::uint32_t> samples_;
  std::int32_t width_ = 0;
  std::int32_t input_line_size_ = 0;
};

// Label run lines in, run lists out.
class TavConvertBits32To1ThresholdRLE final : public TavConvertBits32To1ThresholdCommon {
 public:
  static TavRoot* create(TavRoot* input, unsigned int threshold, TavColorType* color);
  bool initiate() override;
  int read(std::uint8_t* line) override;

 private:
  TavConvertBits32To1ThresholdRLE(TavRead* input, unsigned int threshold, TavColorType* color)
      : TavConvertBits32To1ThresholdCommon(input, threshold, color, 15) {}

  TavBuffer<std::uint32_t> line_;
};
