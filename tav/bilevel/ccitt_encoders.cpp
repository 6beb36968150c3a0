/*
 * Builds the three encoder links on top of a given source. Each create() settles its options and
 * hands create_encoder a lambda that constructs its own link type. create_encoder checks the
 * source, puts a run-list encoder in front of raw lines, then calls the lambda.
 */
#include "tav/bilevel/ccitt_encoders.h"

#include <new>

#include "tav/bilevel/rle_link.h"
#include "tav/core/color_type.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

// The factories' common steps: the source must be a bi-level gray-reverse image (1 is black),
// raw lines or run lists; raw lines get a run-list encoder in front.
template <class Link, class Make>
TavRoot* create_encoder(TavRoot* link, const char* text, bool two_d, Make make) {
  TavCreateGuard guard(link);
  if (!link) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  const TavHeader h(link);
  TavRead* input = tav_as_read(link);
  // The null test on color_type has to stay ahead of the is_gray_reverse() call.
  if (!input || h.bits_per_sample != 1 || h.samples_per_pixel != 1 ||
      (h.encode_type != kTavRaw && h.encode_type != kTavRLE) || !h.color_type || !h.color_type->is_gray_reverse()) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  // Line buffers are sized from the width: refuse one they cannot be made for.
  const auto bound =
      two_d ? TavEncodeRLEToCCITTBW::two_d_line_bound(h.width) : TavEncodeRLEToCCITTBW::mh_line_bound(h.width);
  if (!bound || !tav_rle_line_bytes(h.width)) {
    tav_report(tav::kBadWidth, text);
    return nullptr;
  }
  // h was read from the original link, so its encode_type still says raw after this step; the link
  // constructors take only width and height from it.
  if (h.encode_type == kTavRaw) {
    input = tav_as_read(TavEncodeRLE::create(link));
    if (!input) return nullptr;
  }
  return tav_create_end(make(input, h), guard);
}

}  // namespace

TavRoot* TavEncodeMH::create(TavRoot* link, const TavMHOption* option) {
  const TavMHOption use = option ? *option : TavMHOption({.end_code = 1, .eol = 1});
  return create_encoder<TavEncodeMH>(link, "TavEncodeMH::create()", false, [&](TavRead* input, const TavHeader& h) {
    // The constructor is private, so the new expression stands in this member's lambda, not in
    // create_encoder. With nothrow a failed allocation becomes a null that goes on to
    // tav_create_end.
    return new (std::nothrow) TavEncodeMH(input, h, use);
  });
}

TavRoot* TavEncodeMR::create(TavRoot* link, const TavMROption* option) {
  const TavMROption use = option ? *option : TavMROption({.end_code = 1, .k = 4});
  // Passing true has the width checked with two_d_line_bound instead of mh_line_bound.
  return create_encoder<TavEncodeMR>(link, "TavEncodeMR::create()", true, [&](TavRead* input, const TavHeader& h) {
    return new (std::nothrow) TavEncodeMR(input, h, use);
  });
}

TavRoot* TavEncodeMMR::create(TavRoot* link, const TavMMROption* option) {
  const TavMMROption use = option ? *option : TavMMROption({.end_code = 1});
  // The lambda may capture use by reference because create_encoder calls it before returning.
  return create_encoder<TavEncodeMMR>(link, "TavEncodeMMR::create()", true, [&](TavRead* input, const TavHeader& h) {
    return new (std::nothrow) TavEncodeMMR(input, h, use);
  });
}
