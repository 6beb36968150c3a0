/*
 * Turns a requested curve into a lookup table for samples of a given width. Each factory checks
 * sample format, bit width and channel count, builds the matching curve and passes it to table_of,
 * which tabulates it and then destroys it. A refused request reports a status and yields null.
 */
#include "tav/color/curves.h"

#include <cmath>
#include <memory>

#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

// The table over curve, which is only cloned into it.
ColorTransformer* table_of(std::unique_ptr<ColorTransformer> curve) {
  return curve ? tav_make_tablized_lut(*curve) : nullptr;
}

}  // namespace

ColorTransformer* TavTransformColorGamma::create(const ColorOutputAttributes& attributes, double gamma) {
  // A gamma of no number, infinite or not above 0 maps every sample to one value.
  if (!std::isfinite(gamma) || gamma <= 0) {
    tav_report(tav::kBadArgument, "TavTransformColorGamma::create()");
    return nullptr;
  }
  const int m = attributes.output_channels();
  if (attributes.output_sample_format() == 0 && m > 0) {
    // 16 output bits keep dark codes apart when gamma is above 1: with gamma 2, code 10 gives 101
    // of 65535 but would round to 0 of 255.
    if (attributes.output_bits() == 8) return table_of(std::make_unique<CtGamma<UIntNBit<8>, UIntNBit<16>>>(m, gamma));
    if (attributes.output_bits() == 16)
      return table_of(std::make_unique<CtGamma<UIntNBit<16>, UIntNBit<16>>>(m, gamma));
  }
  tav_report(tav::kUnsupported, "TavTransformColorGamma::create()");
  return nullptr;
}

ColorTransformer* TavTransformColorLightness::create(const ColorOutputAttributes& attributes, bool to_brightness) {
  const int m = attributes.output_channels();
  if (attributes.output_sample_format() == 0 && m > 0) {
    // The curve is f itself, not rescaled to L*: 8-bit black becomes 35, and on the way back codes
    // up to 35 clamp to 0.
    if (attributes.output_bits() == 8) {
      if (to_brightness) return table_of(std::make_unique<CtLightnessToBrightness<UIntNBit<8>, UIntNBit<8>>>(m));
      return table_of(std::make_unique<CtBrightnessToLightness<UIntNBit<8>, UIntNBit<8>>>(m));
    }
    if (attributes.output_bits() == 16) {
      if (to_brightness) return table_of(std::make_unique<CtLightnessToBrightness<UIntNBit<16>, UIntNBit<16>>>(m));
      return table_of(std::make_unique<CtBrightnessToLightness<UIntNBit<16>, UIntNBit<16>>>(m));
    }
  }
  tav_report(tav::kUnsupported, "TavTransformColorLightness::create()");
  return nullptr;
}
