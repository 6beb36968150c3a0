#include "tav/geometry/scale.h"

#include "tav/core/create.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/geometry/detail/scale_create.h"
#include "tav/geometry/scale_average.h"
#include "tav/geometry/scale_cubic.h"
#include "tav/geometry/scale_lightness.h"
#include "tav/geometry/scale_linear.h"
#include "tav/geometry/scale_logical.h"
#include "tav/geometry/scale_nn.h"
#include "tav/geometry/scale_projection.h"
#include "tav/geometry/scale_rle.h"
#include "tav/geometry/scale_second.h"
#include "tav/pixel/apply_colormap.h"
#include "tav/pixel/convert_bits.h"

namespace {

// Every command ends its chain under a guard of its own, so the caller's link stays intact when
// any link of the chain fails.
template <class Build>
TavRoot* apply_chain(TavRoot* link, Build build) {
  TavCreateGuard guard(link);
  return tav_create_end(build(link), guard);
}

// pass(link widened to 8-bit samples): bi-level and indexed images are widened, other 8-bit
// images pass unchanged. A step that refuses ends those before it; link stays the caller's.
template <class Pass>
TavRoot* widened(TavRoot* link, Pass pass) {
  return tav::detail::scale_stages(
      link, link, [](TavRoot* l) { return TavConvertBits1To8::create(l, 0, 255); },
      [](TavRoot* l) { return TavApplyColormap::create(l); }, pass);
}

// Families with a rule for the encoding: raw lines take the raster passes, run lists the run-list
// family (returned through this family's own end), anything else is refused.
template <class WidthPass, class HeightPass>
TavRoot* raster_or_runs(TavRoot* link, int width, int height, const char* text, TavRoot* (*runs)(TavRoot*, int, int),
                        WidthPass width_pass, HeightPass height_pass) {
  TavCreateGuard guard(link);
  if (!tav::detail::scale_target_fits(link, width, height, text)) return nullptr;
  const TavHeader h(link);
  TavRoot* last = nullptr;
  if (h.encode_type == kTavRaw) {
    last = tav::detail::scale_two_passes(link, width, height, width_pass, height_pass);
  } else if (h.encode_type == kTavRLE) {
    last = runs(link, width, height);
  } else {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  return tav_create_end(last, guard);
}

// Height pass factories take the height as their own type; the family has checked it is positive.
template <class Height>
Height as_height(int height) {
  return static_cast<Height>(height);
}

}  // namespace

TavRoot* TavScale::create(TavRoot* link, int width, int height, const ScaleCommand& command) {
  // The front builds nothing itself; the size checks keep every command within what the passes take.
  if (!tav::detail::scale_target_fits(link, width, height, "TavScale::create()")) return nullptr;
  return command.apply(link, width, height);
}

TavRoot* TavScale::NearestNeighbor::apply(TavRoot* link, int width, int height) const {
  return apply_chain(link, [&](TavRoot* l) { return TavScaleNN::create(l, width, height); });
}
TavScale::ScaleCommand* TavScale::NearestNeighbor::clone() const { return new NearestNeighbor(*this); }

TavRoot* TavScale::Linear::apply(TavRoot* link, int width, int height) const {
  return apply_chain(
      link, [&](TavRoot* l) { return widened(l, [&](TavRoot* w) { return TavScaleLI::create(w, width, height); }); });
}
TavScale::ScaleCommand* TavScale::Linear::clone() const { return new Linear(*this); }

TavRoot* TavScale::Projection::apply(TavRoot* link, int width, int height) const {
  return apply_chain(
      link, [&](TavRoot* l) { return widened(l, [&](TavRoot* w) { return TavScalePP::create(w, width, height); }); });
}
TavScale::ScaleCommand* TavScale::Projection::clone() const { return new Projection(*this); }

TavRoot* TavScale::MinLightness::apply(TavRoot* link, int width, int height) const {
  return apply_chain(link, [&](TavRoot* l) { return TavScaleLightness::create(l, width, height, true); });
}
TavScale::ScaleCommand* TavScale::MinLightness::clone() const { return new MinLightness(*this); }

TavRoot* TavScale::BinaryOr::apply(TavRoot* link, int width, int height) const {
  return apply_chain(link, [&](TavRoot* l) { return TavScaleOR::create(l, width, height); });
}
TavScale::ScaleCommand* TavScale::BinaryOr::clone() const { return new BinaryOr(*this); }

// ---------------------------------------------------------------------------------------------

TavRoot* TavScaleNN::create(TavRoot* link, int width, int height) {
  return raster_or_runs(link, width, height, "TavScaleNN::create()", TavScaleRLENN::create, TavScaleWidthNN::create,
                        [](TavRoot* l, int h) { return TavScaleHeight0D::create(l, as_height<unsigned>(h), false); });
}

TavRoot* TavScaleAND::create(TavRoot* link, int width, int height) {
  return raster_or_runs(link, width, height, "TavScaleAND::create()", TavScaleRLEAND::create, TavScaleWidthAND::create,
                        TavScaleHeightAND::create);
}

TavRoot* TavScaleOR::create(TavRoot* link, int width, int height) {
  return raster_or_runs(link, width, height, "TavScaleOR::create()", TavScaleRLEOR::create, TavScaleWidthOR::create,
                        TavScaleHeightOR::create);
}

TavRoot* TavScaleLI::create(TavRoot* link, int width, int height) {
  return tav::detail::scale_family(
      link, width, height, "TavScaleLI::create()", TavScaleWidthLI::create,
      [](TavRoot* l, int h) { return TavScaleHeightLI::create(l, as_height<unsigned>(h)); });
}

TavRoot* TavScalePP::create(TavRoot* link, int width, int height) {
  return tav::detail::scale_family(
      link, width, height, "TavScalePP::create()", TavScaleWidthPP::create,
      [](TavRoot* l, int h) { return TavScaleHeightPP::create(l, as_height<unsigned>(h)); });
}

TavRoot* TavScaleCC::create(TavRoot* link, int width, int height) {
  return tav::detail::scale_family(link, width, height, "TavScaleCC::create()", TavScaleWidthCC::create,
                                   TavScaleHeightCC::create);
}

TavRoot* TavScale2D::create(TavRoot* link, int width, int height) {
  return tav::detail::scale_family(link, width, height, "TavScale2D::create()", TavScaleWidth2D::create,
                                   TavScaleHeight2D::create);
}

TavRoot* TavScaleIAR::create(TavRoot* link, unsigned x_factor, unsigned y_factor) {
  TavCreateGuard guard(link);
  if (!link || x_factor == 0 || y_factor == 0) {
    tav_report(tav::kBadArgument, "TavScaleIAR::create()");
    return nullptr;
  }
  // The targets are the source sizes divided, so only the source can pass the size limit.
  const TavHeader h(link);
  if (static_cast<std::uint32_t>(h.width) >= kTavScaleSizeLimit) {
    tav_report(tav::kBadWidth, "TavScaleIAR::create()");
    return nullptr;
  }
  if (static_cast<std::uint32_t>(h.height) >= kTavScaleSizeLimit) {
    tav_report(tav::kBadHeight, "TavScaleIAR::create()");
    return nullptr;
  }
  return tav_create_end(
      tav::detail::scale_then(link, TavScaleHeightIAR::create(link, y_factor),
                              [x_factor](TavRoot* l) { return TavScaleWidthIAR::create(l, x_factor); }),
      guard);
}
