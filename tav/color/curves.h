// Per-sample curves: a power-law gamma, the CIE lightness function and its inverse, and gray of a
// gamma straight to L* and back. They are evaluated only while a table is filled from them.
#pragma once

#include <cmath>
#include <new>

#include "tav/color/lut.h"

// One function v(t) of the normalised sample t = c / (2^n - 1), written as v x (2^m - 1) clamped,
// plus 0.5, truncated.
template <class In, class Out>
class CtCurve : public CtColorTransformer1To1xM<In, Out> {
  using Base = CtColorTransformer1To1xM<In, Out>;

 public:
  using typename Base::Dst;
  using typename Base::Src;

  bool is_valid() const override { return true; }
  void transform_samples(Src src, Dst dst, unsigned n) override {
    // The reciprocals as the constants 1/255 and 1/65535 of double.
    const double unit = CtSampleTraits<In>::bits == 8 ? 0.00392156862745098 : 0.000015259021896696422;
    const double top = static_cast<double>((std::uint32_t{1} << CtSampleTraits<Out>::bits) - 1u);
    using V = typename CtSamples<Out>::value;
    for (std::size_t i = 0, end = std::size_t{n} * static_cast<std::size_t>(this->M); i < end; ++i) {
      double v = value(static_cast<double>(CtSamples<In>::get(src, i)) * unit) * top;
      v = !(v > 0.0) ? 0.0 : (v > top ? top : v);
      CtSamples<Out>::put(dst, i, static_cast<V>(v + 0.5));
    }
  }
  virtual double value(double t) const = 0;

 protected:
  explicit CtCurve(int m) : Base(m) {}
};

template <class In, class Out>
class CtGamma : public CtCurve<In, Out> {
 public:
  CtGamma(int m, double gamma) : CtCurve<In, Out>(m), gamma_(gamma) {}
  ColorTransformer* clone() const override { return new (std::nothrow) CtGamma(this->M, gamma_); }
  InverseResult inverse() const override { return {new (std::nothrow) CtGamma<Out, In>(this->M, 1.0 / gamma_), 0}; }
  double value(double t) const override { return std::pow(t, gamma_); }
  double gamma() const { return gamma_; }

 private:
  double gamma_;
};

template <class In, class Out>
class CtLightnessToBrightness;

// The CIE function f: cube root above (6/29)^3, a line below.
template <class In, class Out>
class CtBrightnessToLightness : public CtCurve<In, Out> {
 public:
  explicit CtBrightnessToLightness(int m) : CtCurve<In, Out>(m) {}
  ColorTransformer* clone() const override { return new (std::nothrow) CtBrightnessToLightness(this->M); }
  InverseResult inverse() const override { return {new (std::nothrow) CtLightnessToBrightness<In, Out>(this->M), 0}; }
  double value(double t) const override {
    // pow with the double third, not cbrt: the two differ in the last bit for some codes.
    return t > 0.008856451679035631 ? std::pow(t, 0.3333333333333333) : 7.787037037037037 * t + 0.13793103448275862;
  }
};

template <class In, class Out>
class CtLightnessToBrightness : public CtCurve<In, Out> {
 public:
  explicit CtLightnessToBrightness(int m) : CtCurve<In, Out>(m) {}
  ColorTransformer* clone() const override { return new (std::nothrow) CtLightnessToBrightness(this->M); }
  InverseResult inverse() const override { return {new (std::nothrow) CtBrightnessToLightness<In, Out>(this->M), 0}; }
  double value(double t) const override {
    return t > 0.20689655172413793 ? t * t * t : (t - 0.13793103448275862) * 0.12841854934601665;
  }
};

class CtLstarToGamma;

// Gray of the given gamma to L*/100, 8 bits.
class CtGammaToLstar : public CtCurve<UIntNBit<8>, UIntNBit<8>> {
 public:
  CtGammaToLstar(int m, double gamma)
      : CtCurve(m), gamma_(gamma), gamma_third_(gamma / 3.0), threshold_(std::pow(0.20689655172413793, 3.0 / gamma)) {}
  ColorTransformer* clone() const override { return new (std::nothrow) CtGammaToLstar(*this); }
  InverseResult inverse() const override;
  double value(double t) const override {
    return t > threshold_ ? (29.0 * std::pow(t, gamma_third_) - 4.0) * 0.04
                          : std::pow(t, gamma_) * 24389.0 * 0.00037037037037037035;
  }
  double gamma() const { return gamma_; }
  double gamma_third() const { return gamma_third_; }
  double threshold() const { return threshold_; }

 private:
  double gamma_, gamma_third_, threshold_;
};

// L*/100 to gray of the given gamma, 8 bits.
class CtLstarToGamma : public CtCurve<UIntNBit<8>, UIntNBit<8>> {
 public:
  CtLstarToGamma(int m, double gamma)
      : CtCurve(m), gamma_(gamma), inverse_gamma_(1.0 / gamma), three_inverse_gamma_(3.0 / gamma), threshold_(0.08) {}
  ColorTransformer* clone() const override { return new (std::nothrow) CtLstarToGamma(*this); }
  InverseResult inverse() const override { return {new (std::nothrow) CtGammaToLstar(M, gamma_), 0}; }
  double value(double t) const override {
    return t > threshold_ ? std::pow(t * 25.0 * 0.034482758620689655 + 0.13793103448275862, three_inverse_gamma_)
                          : std::pow(t * 2700.0 * 0.000041002091106646436, inverse_gamma_);
  }
  double inverse_gamma() const { return inverse_gamma_; }
  double three_inverse_gamma() const { return three_inverse_gamma_; }

 private:
  double gamma_;  // as given, so that the inverse has exactly the gamma it was made from
  double inverse_gamma_, three_inverse_gamma_, threshold_;
};

inline InverseResult CtGammaToLstar::inverse() const { return {new (std::nothrow) CtLstarToGamma(M, gamma_), 0}; }

class TavTransformColorGamma {
 public:
  // A table of t^gamma for samples described by attributes: 8 or 16 bits in, 16 bits out; null
  // after -50 for other samples. The caller owns it.
  static ColorTransformer* create(const ColorOutputAttributes& attributes, double gamma);
};

class TavTransformColorLightness {
 public:
  // A table of the CIE function (or its inverse with to_brightness), of the input width.
  static ColorTransformer* create(const ColorOutputAttributes& attributes, bool to_brightness);
};
