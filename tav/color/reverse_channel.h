// Channel reversal: RGB becomes BGR, CMYK becomes KYMC. Three 8-bit channels are swapped in place
// by a link of their own; every other layout runs a reversal transformer.
#pragma once

#include <cstdint>
#include <new>

#include "tav/color/transform_color.h"

// Output channel j of every pixel is input channel n - 1 - j.
template <class T>
class CtReverseChannel : public CtColorTransformerMToN<T, T> {
  using Base = CtColorTransformerMToN<T, T>;

 public:
  using typename Base::Dst;
  using typename Base::Src;

  explicit CtReverseChannel(int n) : Base(n, n) {}

  InverseResult inverse() const override {
    ColorTransformer* t = this->clone();
    return {t, 0};
  }
  bool is_valid() const override { return true; }
  ColorTransformer* clone() const override { return new (std::nothrow) CtReverseChannel(this->M); }
  void transform_samples(Src src, Dst dst, unsigned n) override {
    const std::size_t c = static_cast<std::size_t>(this->M);
    for (std::size_t p = 0, end = static_cast<std::size_t>(n) * c; p < end; p += c)
      for (std::size_t j = 0; j < c; ++j) CtSamples<T>::copy(dst, p + j, src, p + c - 1 - j);
  }
};

// The same with the channel count fixed, so that the inner loop has a constant length.
template <class T, int K>
class CtReverseChannelN : public CtReverseChannel<T> {
  using Base = CtReverseChannel<T>;

 public:
  using typename Base::Dst;
  using typename Base::Src;

  CtReverseChannelN() : Base(K) {}

  ColorTransformer* clone() const override { return new (std::nothrow) CtReverseChannelN(); }
  void transform_samples(Src src, Dst dst, unsigned n) override {
    for (std::size_t p = 0, end = static_cast<std::size_t>(n) * K; p < end; p += K)
      for (std::size_t j = 0; j < static_cast<std::size_t>(K); ++j) CtSamples<T>::copy(dst, p + j, src, p + K - 1 - j);
  }
};

class TavReverseChannel : public TavTransformColor {
 public:
  // The reversing link; link itself when it has one channel; three unsigned 8-bit channels are
  // swapped in place (the colour type given is not used there).
  static TavRoot* create(TavRoot* link, TavColorType* color_type = nullptr);
  // The transformer for the layout, or null after -50.
  static ColorTransformer* create_color_transformer(const ColorOutputAttributes& attributes);

 protected:
  TavReverseChannel(TavRoot* link, TavColorType* color_type);
  ~TavReverseChannel() override;
};

// Reads the input's line straight into the caller's buffer and exchanges bytes 0 and 2 of each pixel.
class TavReverseChannel3UInt8 : public TavProcess {
 public:
  static TavRoot* create(TavRoot* link);

  void header(TavHeader& out) const override { source()->header(out); }
  int read(std::uint8_t* line) override;
  int skip(int n) override { return source()->skip(n); }
  void reset() override { source()->reset(); }

 protected:
  explicit TavReverseChannel3UInt8(TavRead* input) : TavProcess(input) {}
  ~TavReverseChannel3UInt8() override;
};
