// RGB and HSL (hue, saturation, lightness) pixels of 8 or 16 bits in integer arithmetic. The hue
// wheel spans the whole sample range: 0 is red, one sixth of the range yellow.
#pragma once

#include <cstdint>
#include <new>

#include "tav/color/transform_color.h"

namespace tav::detail {

// Every intermediate of the 16-bit formulas fits in 64 signed bits (the hue numerator may start
// negative before the offset term is added), so one arithmetic serves both widths exactly.
using HslInt = std::int64_t;

// (R, G, B) to (H, S, L) with Q the largest sample and P = Q + 1.
inline void rgb_to_hsl(HslInt r, HslInt g, HslInt b, HslInt q, HslInt out[3]) {
  const HslInt p = q + 1;
  HslInt max, min, n, k;
  // Finds the extremes and the hue's place on the wheel: k is the sector offset in sixths of a
  // turn, n the signed distance from it in units of max - min. Red as maximum with g < b makes n
  // negative, so k is 6 rather than 0 to keep the hue positive.
  if (r < g) {
    if (r >= b) {
      max = g, min = b, n = b - r, k = 2;
    } else if (g >= b) {
      max = g, min = r, n = b - r, k = 2;
    } else {
      max = b, min = r, n = r - g, k = 4;
    }
  } else if (g >= b) {
    max = r, min = b, n = g - b, k = 0;
  } else if (r >= b) {
    max = r, min = g, n = g - b, k = 6;
  } else {
    max = b, min = g, n = r - g, k = 4;
  }
  const HslInt d = max - min;
  const HslInt s = max + min;
  // Grays have no hue, and the division by 6 * d below needs d above 0. The lightness quotient is
  // exactly max.
  if (d == 0) {
    out[0] = 0;
    out[1] = 0;
    out[2] = (q * max + q / 2) / q;
    return;
  }
  // This is P * (k + n / d) / 6 rounded to nearest; the 3 * d supplies the half. Yellow (255, 255,
  // 0) has n = d = 255 and k = 0, giving 259 / 6 = 43.
  HslInt h = (p * n + (k * p + 3) * d) / (6 * d);
  // A hue just below red can round up to a full turn: (255, 0, 1) gives 256, which wraps to 0.
  if (h > q) h = 0;
  out[0] = h;
  // Both divisors are above 0 here, because max > min implies 0 < s < 2 * q. Half the divisor is
  // added so that the quotient rounds to nearest.
  out[1] = s <= q ? (q * d + s / 2) / s : (q * d + (2 * q - s) / 2) / (2 * q - s);
  // Equals (s + 1) / 2, so an odd sum rounds up: yellow, with s = 255, gets 128.
  out[2] = ((s + 1) * q) / (2 * q);
}

inline HslInt hsl_clamp(HslInt v, HslInt q) { return v < 0 ? 0 : (v > q ? q : v); }

// (H, S, L) to (R, G, B).
inline void hsl_to_rgb(HslInt h, HslInt s, HslInt l, HslInt q, HslInt out[3]) {
  const HslInt p = q + 1;
  // Without saturation the hue is ignored and each channel takes the lightness.
  if (s == 0) {
    out[0] = out[1] = out[2] = hsl_clamp((q * l) / q, q);
    return;
  }
  HslInt m2, m1;
  // m2 becomes the largest channel and m1 the smallest. Each is rounded by itself, so they need
  // not lie evenly around l.
  if (2 * l <= q) {
    m2 = (l * (q + s) + q / 2) / q;
    m1 = ((q - s) * l + q / 2) / q;
  } else {
    m2 = ((q - s) * l + q * s + q / 2) / q;
    m1 = (q * l - s * (q - l) + q / 2) / q;
  }
  // Ranges from 0 to 5 as long as h is at most q.
  const HslInt sector = (6 * h) / p;
  HslInt t = 0;
  // t climbs from 0 to p / 2 in even sectors and falls back in odd ones, which moves the middle
  // channel c between m1 and about m2.
  switch (sector) {
    case 0: t = 3 * h; break;
    case 1: t = p - 3 * h; break;
    case 2: t = 3 * h - p; break;
    case 3: t = 2 * p - 3 * h; break;
    case 4: t = 3 * h - 2 * p; break;
    default: t = 3 * p - 3 * h; break;
  }
  // Formed from L - m1, not from m2 - m1.
  const HslInt c = m1 + (4 * q * (l - m1) * t + (q * p) / 2) / (q * p);
  HslInt v[3];
  // Yellow's (43, 255, 128) gives m1 = 1, m2 = 255, sector 1, t = 127 and c = 253, so it returns
  // as (253, 255, 1): a round trip is not exact.
  switch (sector) {
    case 0: v[0] = m2, v[1] = c, v[2] = m1; break;
    case 1: v[0] = c, v[1] = m2, v[2] = m1; break;
    case 2: v[0] = m1, v[1] = m2, v[2] = c; break;
    case 3: v[0] = m1, v[1] = c, v[2] = m2; break;
    case 4: v[0] = c, v[1] = m1, v[2] = m2; break;
    default: v[0] = m2, v[1] = m1, v[2] = c; break;
  }
  for (int i = 0; i < 3; ++i) out[i] = hsl_clamp(v[i], q);
}

}  // namespace tav::detail

template <class In, class Out>
class CtHSLToRGB;

template <class In, class Out>
class CtRGBToHSL : public CtColorTransformerMToN<In, Out> {
  using Base = CtColorTransformerMToN<In, Out>;

 public:
  using typename Base::Dst;
  using typename Base::Src;

  CtRGBToHSL() : Base(3, 3) {}
  bool is_valid() const override { return true; }
  ColorTransformer* clone() const override { return new (std::nothrow) CtRGBToHSL(); }
  InverseResult inverse() const override { return {new (std::nothrow) CtHSLToRGB<Out, In>(), 0}; }
  void transform_samples(Src src, Dst dst, unsigned n) override {
    // The scale comes from In alone and results are stored unscaled, so Out must have the same
    // width.
    constexpr tav::detail::HslInt q = (tav::detail::HslInt{1} << CtSampleTraits<In>::bits) - 1;
    using V = typename CtSamples<Out>::value;
    for (std::size_t i = 0, end = std::size_t{n} * 3; i < end; i += 3) {
      // The whole pixel is computed here before its first sample is written.
      tav::detail::HslInt v[3];
      tav::detail::rgb_to_hsl(CtSamples<In>::get(src, i), CtSamples<In>::get(src, i + 1),
                              CtSamples<In>::get(src, i + 2), q, v);
      for (std::size_t j = 0; j < 3; ++j) CtSamples<Out>::put(dst, i + j, static_cast<V>(v[j]));
    }
  }
};

template <class In, class Out>
class CtHSLToRGB : public CtColorTransformerMToN<In, Out> {
  using Base = CtColorTransformerMToN<In, Out>;

 public:
  using typename Base::Dst;
  using typename Base::Src;

  CtHSLToRGB() : Base(3, 3) {}
  bool is_valid() const override { return true; }
  // The object holds no settings beyond its fixed 3 to 3 channels, so a fresh one serves as a
  // copy.
  ColorTransformer* clone() const override { return new (std::nothrow) CtHSLToRGB(); }
  InverseResult inverse() const override { return {new (std::nothrow) CtRGBToHSL<Out, In>(), 0}; }
  void transform_samples(Src src, Dst dst, unsigned n) override {
    constexpr tav::detail::HslInt q = (tav::detail::HslInt{1} << CtSampleTraits<In>::bits) - 1;
    using V = typename CtSamples<Out>::value;
    for (std::size_t i = 0, end = std::size_t{n} * 3; i < end; i += 3) {
      tav::detail::HslInt v[3];
      tav::detail::hsl_to_rgb(CtSamples<In>::get(src, i), CtSamples<In>::get(src, i + 1),
                              CtSamples<In>::get(src, i + 2), q, v);
      for (std::size_t j = 0; j < 3; ++j) CtSamples<Out>::put(dst, i + j, static_cast<V>(v[j]));
    }
  }
};

class TavTransformColorRGBToHSL : public TavTransformColor {
 public:
  static TavRoot* create(TavRoot* link, TavColorType* color_type);
  // 8- or 16-bit unsigned samples, or null after -50.
  static ColorTransformer* create_color_transformer(const ColorOutputAttributes& attributes);

 protected:
  // Protected, so that outside callers go through create and its reader check.
  TavTransformColorRGBToHSL(TavRoot* link, TavColorType* color_type);
  ~TavTransformColorRGBToHSL() override;
};

class TavTransformColorHSLToRGB : public TavTransformColor {
 public:
  static TavRoot* create(TavRoot* link, TavColorType* color_type);
  // Usable without a link when only the pixel transformer is wanted; the same sample limits apply
  // as for RGB to HSL.
  static ColorTransformer* create_color_transformer(const ColorOutputAttributes& attributes);

 protected:
  TavTransformColorHSLToRGB(TavRoot* link, TavColorType* color_type);
  ~TavTransformColorHSLToRGB() override;
};
