// Links that change the number of channels of every pixel without computing colour: extension
// into a wider pixel, selection of channels, and a channel appended with the pixel's largest sample.
#pragma once

#include <functional>
#include <new>
#include <type_traits>

#include "tav/color/transform_color.h"

// N channels out of each pixel of M, the first at offset. Drops channels, so it has no inverse.
template <class T>
class CtSelectChannel : public CtColorTransformerMToN<T, T> {
  using Base = CtColorTransformerMToN<T, T>;

 public:
  using typename Base::Dst;
  using typename Base::Src;

  // n of the m input channels, the first of them at offset.
  CtSelectChannel(int m, int n, int offset) : Base(m, n), offset_(offset) {}

  InverseResult inverse() const override { return {nullptr, 2}; }
  bool is_valid() const override { return true; }
  ColorTransformer* clone() const override { return new (std::nothrow) CtSelectChannel(this->M, this->N, offset_); }
  void transform_samples(Src src, Dst dst, unsigned n) override {
    const std::size_t m = static_cast<std::size_t>(this->M);
    const std::size_t k = static_cast<std::size_t>(this->N);
    const std::size_t first = static_cast<std::size_t>(offset_);
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t j = 0; j < k; ++j) CtSamples<T>::copy(dst, p * k + j, src, p * m + first + j);
  }
  int offset() const { return offset_; }

 private:
  int offset_;
};

// The M input samples at offset inside a pixel of N, the other samples holding the fill value.
template <class T>
class CtExtendChannel : public CtColorTransformerMToN<T, T> {
  using Base = CtColorTransformerMToN<T, T>;
  using Value = typename CtSamples<T>::value;

 public:
  using typename Base::Dst;
  using typename Base::Src;

  CtExtendChannel(int m, int n, int offset, Value fill) : Base(m, n), offset_(offset), fill_(fill) {}

  InverseResult inverse() const override {
    return {new (std::nothrow) CtSelectChannel<T>(this->N, this->M, offset_), 0};
  }
  bool is_valid() const override { return true; }
  ColorTransformer* clone() const override {
    return new (std::nothrow) CtExtendChannel(this->M, this->N, offset_, fill_);
  }
  void transform_samples(Src src, Dst dst, unsigned n) override {
    const std::size_t m = static_cast<std::size_t>(this->M);
    const std::size_t k = static_cast<std::size_t>(this->N);
    const std::size_t first = static_cast<std::size_t>(offset_);
    for (std::size_t p = 0; p < n; ++p) {
      const std::size_t out = p * k;
      for (std::size_t j = 0; j < first; ++j) CtSamples<T>::put(dst, out + j, fill_);
      for (std::size_t j = 0; j < m; ++j) CtSamples<T>::copy(dst, out + first + j, src, p * m + j);
      for (std::size_t j = first + m; j < k; ++j) CtSamples<T>::put(dst, out + j, fill_);
    }
  }
  int offset() const { return offset_; }

 private:
  int offset_;
  Value fill_;
};

// The M samples followed by the one that wins Op against every other (the largest for std::greater);
// 1-bit pixels thus append the OR of their bits, fixed-point ones compare as signed numbers.
template <class T, class Op>
class CtAppendChannelOperation : public CtColorTransformerMToN<T, T> {
  using Base = CtColorTransformerMToN<T, T>;
  using Value = typename CtSamples<T>::value;

 public:
  using typename Base::Dst;
  using typename Base::Src;

  explicit CtAppendChannelOperation(int m) : Base(m, m + 1) {}

  InverseResult inverse() const override { return {new (std::nothrow) CtSelectChannel<T>(this->M + 1, this->M, 0), 0}; }
  bool is_valid() const override { return true; }
  ColorTransformer* clone() const override { return new (std::nothrow) CtAppendChannelOperation(this->M); }
  void transform_samples(Src src, Dst dst, unsigned n) override {
    const std::size_t m = static_cast<std::size_t>(this->M);
    for (std::size_t p = 0; p < n; ++p) {
      const std::size_t in = p * m;
      const std::size_t out = p * (m + 1);
      Value best = CtSamples<T>::get(src, in);
      for (std::size_t j = 0; j < m; ++j) {
        const Value v = CtSamples<T>::get(src, in + j);
        CtSamples<T>::put(dst, out + j, v);
        if (prefer(v, best)) best = v;
      }
      CtSamples<T>::put(dst, out + m, best);
    }
  }

 private:
  // Op names the comparison by sample type; it is applied to the values samples hold.
  static bool prefer(Value a, Value b);
};

template <class T, class Op>
bool CtAppendChannelOperation<T, Op>::prefer(Value a, Value b) {
  static_assert(std::is_same_v<Op, std::greater<T>>, "the appended channel is the maximum");
  return a > b;
}

class TavExtendChannel : public TavTransformColor {
 public:
  // Pixels of channels samples, the input's at offset and 0 elsewhere; link itself for the same
  // count at offset 0.
  static TavRoot* create(TavRoot* link, int offset, int channels, TavColorType* color_type);
  static ColorTransformer* create_color_transformer(const ColorOutputAttributes& attributes, int offset, int channels);

 protected:
  TavExtendChannel(TavRoot* link, int offset, int channels, TavColorType* color_type);
  ~TavExtendChannel() override;
};

class TavSelectChannel : public TavTransformColor {
 public:
  // The input's channel number channel (from 0) alone; link itself for channel 0 of one channel.
  static TavRoot* create(TavRoot* link, int channel, TavColorType* color_type);
  static ColorTransformer* create_color_transformer(const ColorOutputAttributes& attributes, int channel);

 protected:
  TavSelectChannel(TavRoot* link, int channel, TavColorType* color_type);
  ~TavSelectChannel() override;
};

class TavAppendChannelMaxValue : public TavTransformColor {
 public:
  // The input's samples followed by the largest of them.
  static TavRoot* create(TavRoot* link, TavColorType* color_type);
  static ColorTransformer* create_color_transformer(const ColorOutputAttributes& attributes);

 protected:
  TavAppendChannelMaxValue(TavRoot* link, TavColorType* color_type);
  ~TavAppendChannelMaxValue() override;
};
