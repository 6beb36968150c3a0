// The per-pixel colour transformer interface, the sample types it is instantiated over and the
// template layer that turns one virtual call per line into a typed loop over the whole line.
#pragma once

#include <cstdint>
#include <cstring>

#include "tav/core/numeric.h"

class TavRoot;

// Unsigned integer samples of N bits: 1 (packed, most significant bit first), 8 or 16 (native words).
template <>
struct UIntNBit<1> {
  using value_type = std::uint8_t;
};
template <>
struct UIntNBit<8> {
  using value_type = std::uint8_t;
};
template <>
struct UIntNBit<16> {
  using value_type = std::uint16_t;
};

// Channel operations compare fixed-point samples as signed numbers.
template <class T, int F>
constexpr bool operator>(FixedReal<T, F> a, FixedReal<T, F> b) {
  return a.raw() > b.raw();
}
template <class T, int F>
constexpr bool operator<(FixedReal<T, F> a, FixedReal<T, F> b) {
  return a.raw() < b.raw();
}

// Bits and sample format (0 unsigned, 2 signed fixed point, 3 floating point) of each sample type,
// and the value a sample holds.
template <class T>
struct CtSampleTraits;
template <int N>
struct CtSampleTraits<UIntNBit<N>> {
  using value = typename UIntNBit<N>::value_type;
  static constexpr int bits = N;
  static constexpr int sample_format = 0;
};
template <>
struct CtSampleTraits<TavFixed12> {
  using value = TavFixed12;
  static constexpr int bits = 32;
  static constexpr int sample_format = 2;
};
template <>
struct CtSampleTraits<float> {
  using value = float;
  static constexpr int bits = 32;
  static constexpr int sample_format = 3;
};
template <>
struct CtSampleTraits<double> {
  using value = double;
  static constexpr int bits = 64;
  static constexpr int sample_format = 3;
};

// The position of a 1-bit sample: bit index (0 is bit 7 of bytes[0]) within a byte array.
template <class Byte>
struct CtBitPosition {
  std::uint32_t bit;
  Byte* bytes;
};

// Typed access to the samples of a line from a position: sample i counted from the position.
// Word samples are moved with memcpy, so line buffers of bytes may hold any sample type and
// samples that are only moved never pass through floating-point registers.
template <class T>
struct CtSamples {
  using value = typename CtSampleTraits<T>::value;
  using Src = const value*;
  using Dst = value*;
  static Src source(const void* p) { return static_cast<Src>(p); }
  static Dst destination(void* p) { return static_cast<Dst>(p); }
  static value get(Src s, std::size_t i) {
    value v;
    std::memcpy(&v, s + i, sizeof(value));
    return v;
  }
  static void put(Dst d, std::size_t i, value v) { std::memcpy(d + i, &v, sizeof(value)); }
  static void copy(Dst d, std::size_t i, Src s, std::size_t j) { std::memcpy(d + i, s + j, sizeof(value)); }
};

template <>
struct CtSamples<UIntNBit<1>> {
  using value = std::uint8_t;
  using Src = CtBitPosition<const std::uint8_t>;
  using Dst = CtBitPosition<std::uint8_t>;
  static Src source(const void* p) { return {0, static_cast<const std::uint8_t*>(p)}; }
  static Dst destination(void* p) { return {0, static_cast<std::uint8_t*>(p)}; }
  static value get(Src s, std::size_t i) {
    const std::size_t b = s.bit + i;
    return static_cast<value>((s.bytes[b >> 3] >> (7 - (b & 7))) & 1u);
  }
  // Only the addressed bit changes: cleared with the inverted mask, then the new value ORed in.
  static void put(Dst d, std::size_t i, value v) {
    const std::size_t b = d.bit + i;
    const unsigned shift = 7 - static_cast<unsigned>(b & 7);
    std::uint8_t& byte = d.bytes[b >> 3];
    byte = static_cast<std::uint8_t>((byte & ~(1u << shift)) | ((v & 1u) << shift));
  }
  static void copy(Dst d, std::size_t i, Src s, std::size_t j) { put(d, i, get(s, j)); }
};

class ColorTransformer;

// {transformer or null, kind}: kind 0 the caller owns an inverse; 2 none exists; 3 none is offered.
struct InverseResult {
  ColorTransformer* transformer = nullptr;
  int kind = 2;
};

class ColorOutputAttributes {
 public:
  virtual ~ColorOutputAttributes() = default;
  virtual int output_bits() const = 0;
  virtual int output_channels() const = 0;
  virtual int output_sample_format() const = 0;
};

template <class T>
class Cloneable {
 public:
  virtual ~Cloneable() = default;
  // A new object with the same parameters, owned by the caller; null when memory runs out.
  virtual T* clone() const = 0;
};

// Converts runs of pixels between packed sample layouts. It knows layouts only, never colour types.
class ColorTransformer : public ColorOutputAttributes, public Cloneable<ColorTransformer> {
 public:
  ~ColorTransformer() override = default;
  virtual int input_bits() const = 0;
  virtual int input_channels() const = 0;
  virtual int input_sample_format() const = 0;
  virtual InverseResult inverse() const = 0;
  // n pixels of input_channels samples from src into n pixels of output_channels samples at dst;
  // the buffers are distinct.
  virtual void transform(const void* src, void* dst, unsigned n) = 0;
  virtual bool is_valid() const = 0;
  // True when a pixel costs enough that the colour link transforms a run of equal pixels once and
  // copies the result (every transformer maps each pixel on its own).
  virtual bool reuses_runs() const { return false; }
};

// Fixes the sample types: transform hands typed positions to one loop over the whole line.
template <class In, class Out>
class CtColorTransformer : public ColorTransformer {
 public:
  using Src = typename CtSamples<In>::Src;
  using Dst = typename CtSamples<Out>::Dst;

  int output_bits() const override { return CtSampleTraits<Out>::bits; }
  int output_sample_format() const override { return CtSampleTraits<Out>::sample_format; }
  int input_bits() const override { return CtSampleTraits<In>::bits; }
  int input_sample_format() const override { return CtSampleTraits<In>::sample_format; }
  void transform(const void* src, void* dst, unsigned n) override {
    transform_samples(CtSamples<In>::source(src), CtSamples<Out>::destination(dst), n);
  }
  virtual void transform_samples(Src src, Dst dst, unsigned n) = 0;
};

// M channels in, N channels out.
template <class In, class Out>
class CtColorTransformerMToN : public CtColorTransformer<In, Out> {
 public:
  int input_channels() const override { return M; }
  int output_channels() const override { return N; }

 protected:
  CtColorTransformerMToN(int m, int n) : M(m), N(n) {}

  int M;
  int N;
};

// One single-channel function applied to each of M channels.
template <class In, class Out>
class CtColorTransformer1To1xM : public CtColorTransformer<In, Out> {
 public:
  int input_channels() const override { return M; }
  int output_channels() const override { return M; }

 protected:
  explicit CtColorTransformer1To1xM(int m) : M(m) {}

  int M;
};

// The sample layout of a link's lines, from which the colour links choose their transformer.
class TavColorAttributes : public ColorOutputAttributes {
 public:
  explicit TavColorAttributes(const TavRoot* link);
  TavColorAttributes(int bits, int channels, int sample_format)
      : bits_(bits), channels_(channels), sample_format_(sample_format) {}

  int output_bits() const override { return bits_; }
  int output_channels() const override { return channels_; }
  int output_sample_format() const override { return sample_format_; }

 private:
  int bits_ = 0;
  int channels_ = 0;
  int sample_format_ = 0;
};
