/*
 * Complements samples and names the complementary colour type. Both create functions check the
 * link and the types, derive the new type when none is given, and then choose by encoding: raw
 * input gets a link that inherits its complementing from TavPixelNot and overrides the header,
 * while coded input gets a TavPixelNot link wrapped in a reinterpretation.
 */
#include "tav/color/reverse_color.h"

#include <new>

#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/reinterpret.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

TavRoot* refuse(int code, const char* text) {
  tav_report(code, text);
  return nullptr;
}

// A null type belongs to neither family, so an input without a colour type is refused as
// kBadInput.
bool rgb_family(const TavColorType* t) { return t && (t->is_rgb() || t->is_cmy()); }
bool gray_family(const TavColorType* t) { return t && (t->is_gray() || t->is_gray_reverse()); }

// Coded input (run lists) is complemented by run-list means and described anew.
TavRoot* reinterpreted_not(TavRoot* link, const TavHeader& input, TavColorType* color_type) {
  TavRoot* inverted = TavPixelNot::create(link);
  if (!inverted) return nullptr;
  TavHeader h = input;
  h.color_type = color_type;
  TavRoot* described = nullptr;
  {
    // The guard keeps inverted alive if the reinterpretation is refused, so that it is ended
    // exactly once, below. On success disarm() leaves it to the new link.
    TavCreateGuard guard(inverted);
    described = TavReinterpret::create(inverted, h);
    if (described) guard.disarm();
  }
  if (!described) inverted->end();
  return described;
}

}  // namespace

TavReverseRGB::~TavReverseRGB() = default;
TavReverseGray::~TavReverseGray() = default;

void TavReverseRGB::header(TavHeader& out) const {
  source()->header(out);
  out.color_type = color_type_;
}

void TavReverseGray::header(TavHeader& out) const {
  source()->header(out);
  out.color_type = color_type_;
}

TavRoot* TavReverseRGB::create(TavRoot* link, TavColorType* color_type) {
  constexpr const char* text = "TavReverseRGB::create()";
  TavCreateGuard guard(link);
  TavRead* source = tav_as_read(link);
  if (!source || (color_type && !rgb_family(color_type))) return refuse(tav::kBadArgument, text);
  const TavHeader h(source);
  if (h.samples_per_pixel != 3 || !rgb_family(h.color_type)) return refuse(tav::kBadInput, text);
  // Types are compared by identity: another RGB type passes the family test above but has no
  // derived partner, so its caller must name one.
  if (!color_type) {
    if (h.color_type == TavColorType::s_rgb())
      color_type = TavColorType::cmy();
    else if (h.color_type == TavColorType::cmy())
      color_type = TavColorType::s_rgb();
    else
      return refuse(tav::kUnsupportedColor, text);
  }
  if (h.encode_type != kTavRaw) return tav_create_end(reinterpreted_not(link, h, color_type), guard);
  return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) TavReverseRGB(source, color_type)), guard);
}

TavRoot* TavReverseGray::create(TavRoot* link, TavColorType* color_type) {
  constexpr const char* text = "TavReverseGray::create()";
  TavCreateGuard guard(link);
  TavRead* source = tav_as_read(link);
  if (!source || (color_type && !gray_family(color_type))) return refuse(tav::kBadArgument, text);
  const TavHeader h(source);
  if (h.samples_per_pixel != 1 || !gray_family(h.color_type)) return refuse(tav::kBadInput, text);
  // L* with one bit has just its two extremes, black and white, which it shares with gray, so it
  // can be relabelled; with more bits the tone scales differ and a colour type must be given.
  if (!color_type) {
    if (h.color_type == TavColorType::s_gray())
      color_type = TavColorType::s_gray_reverse();
    else if (h.color_type == TavColorType::s_gray_reverse())
      color_type = TavColorType::s_gray();
    else if (h.color_type == TavColorType::icc_lstar() && h.bits_per_sample == 1)
      color_type = TavColorType::s_gray_reverse();
    else if (h.color_type == TavColorType::icc_lstar())
      return refuse(tav::kBadInput, "TavReverseGray::create() L* is supported only 1bit");
    else
      return refuse(tav::kUnsupportedColor, text);
  }
  if (h.encode_type != kTavRaw) return tav_create_end(reinterpreted_not(link, h, color_type), guard);
  return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) TavReverseGray(source, color_type)), guard);
}
