/*
 * Makes the stages that convert a link's pixels between RGB and HSL. Each create refuses a link
 * without a reader, then constructs the stage under a guard opened on that link. The constructor
 * derives the pixel transformer from the link's own colour attributes and hands it to the base
 * class, so the sample width is settled before the base is built.
 */
#include "tav/color/hsl.h"

#include "tav/core/create.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

template <template <class, class> class Ct>
ColorTransformer* choose(const ColorOutputAttributes& attributes, const char* text) {
  // Input and output share one width because the HSL formulas do not rescale between widths. A
  // failed allocation also returns null, but without a report from here.
  if (attributes.output_sample_format() == 0) {
    if (attributes.output_bits() == 8) return new (std::nothrow) Ct<UIntNBit<8>, UIntNBit<8>>();
    if (attributes.output_bits() == 16) return new (std::nothrow) Ct<UIntNBit<16>, UIntNBit<16>>();
  }
  tav_report(tav::kUnsupported, text);
  return nullptr;
}

}  // namespace

ColorTransformer* TavTransformColorRGBToHSL::create_color_transformer(const ColorOutputAttributes& attributes) {
  return choose<CtRGBToHSL>(attributes, "TavTransformColorRGBToHSL::create_color_transformer()");
}

ColorTransformer* TavTransformColorHSLToRGB::create_color_transformer(const ColorOutputAttributes& attributes) {
  return choose<CtHSLToRGB>(attributes, "TavTransformColorHSLToRGB::create_color_transformer()");
}

// The transformer is made while the base's arguments are evaluated, which is allowed because the
// factory is static. For unsupported samples the base receives null.
TavTransformColorRGBToHSL::TavTransformColorRGBToHSL(TavRoot* link, TavColorType* color_type)
    : TavTransformColor(link, create_color_transformer(TavColorAttributes(link)), color_type) {}
TavTransformColorRGBToHSL::~TavTransformColorRGBToHSL() = default;

TavTransformColorHSLToRGB::TavTransformColorHSLToRGB(TavRoot* link, TavColorType* color_type)
    : TavTransformColor(link, create_color_transformer(TavColorAttributes(link)), color_type) {}
TavTransformColorHSLToRGB::~TavTransformColorHSLToRGB() = default;

// A null link is refused here; the link's own constructor needs a reader.
TavRoot* TavTransformColorRGBToHSL::create(TavRoot* link, TavColorType* color_type) {
  TavCreateGuard guard(link);
  if (!tav_as_read(link)) {
    tav_report(tav::kBadArgument, "TavTransformColorRGBToHSL::create()");
    return nullptr;
  }
  // An allocation failure reaches tav_create_end as null, together with the guard.
  return tav_create_end(new (std::nothrow) TavTransformColorRGBToHSL(link, color_type), guard);
}

TavRoot* TavTransformColorHSLToRGB::create(TavRoot* link, TavColorType* color_type) {
  TavCreateGuard guard(link);
  if (!tav_as_read(link)) {
    tav_report(tav::kBadArgument, "TavTransformColorHSLToRGB::create()");
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavTransformColorHSLToRGB(link, color_type), guard);
}
