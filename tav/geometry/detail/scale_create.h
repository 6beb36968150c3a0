// What the raster scaling factories share: the checks made before a pass is constructed and the
// choice of the member for the input's layout. Every helper reports with the caller's text.
#pragma once

#include <cstdint>

#include "tav/core/chain.h"
#include "tav/core/create.h"
#include "tav/core/detail/factory_opening.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/geometry/detail/scale_pass.h"

namespace tav::detail {

inline std::int64_t scale_magnitude(std::int64_t v) { return v < 0 ? -v : v; }

// Of the texts of the members for 1, 3 and 4 bytes a pixel, the one for B.
template <unsigned B>
constexpr const char* scale_member_text(const char* t8, const char* t24, const char* t32) {
  if constexpr (B == 1) return t8;
  if constexpr (B == 3) return t24;
  return t32;
}

inline bool scale_raw8_without_colormap(const TavHeader& h) {
  return !h.colormap && h.encode_type == kTavRaw && h.bits_per_sample == 8;
}

// The refusal of the height passes over 8-bit raw lines of any sample count: -3 for a colormap
// or another layout.
inline int scale_raw8_lines_refusal(const TavHeader& h) { return scale_raw8_without_colormap(h) ? 0 : -3; }

// Raw lines of B interleaved 8-bit samples; with refuse_colormap, also no colormap.
template <unsigned B>
bool scale_raw8_pixels(const TavHeader& h, bool refuse_colormap) {
  return h.bits_per_sample == 8 && h.samples_per_pixel == static_cast<std::int32_t>(B) && h.encode_type == kTavRaw &&
         !(refuse_colormap && h.colormap);
}

// A family factory's choice: Member<1>, <3> or <4> by the samples per pixel of 8-bit raw lines
// without colormap, or -3 with text for any other layout.
template <template <unsigned> class Member, class Size>
TavRoot* scale_pick_member(TavRoot* link, const TavHeader& h, Size size, TavCreateGuard& guard, const char* text) {
  TavRoot* r = nullptr;
  const bool raw8 = scale_raw8_without_colormap(h);
  if (raw8 && h.samples_per_pixel == 1) {
    r = Member<1>::create(link, size);
  } else if (raw8 && h.samples_per_pixel == 3) {
    r = Member<3>::create(link, size);
  } else if (raw8 && h.samples_per_pixel == 4) {
    r = Member<4>::create(link, size);
  } else {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  return tav_create_end(r, guard);
}

// The same for the families that also take 1-bit lines (to Bilevel) and keep a colormap.
template <class Bilevel, template <unsigned> class Member, class Size>
TavRoot* scale_pick_member_or_bilevel(TavRoot* link, const TavHeader& h, Size size, TavCreateGuard& guard,
                                      const char* text) {
  TavRoot* r = nullptr;
  const bool raw = h.encode_type == kTavRaw;
  if (raw && h.bits_per_sample == 1 && h.samples_per_pixel == 1) {
    r = Bilevel::create(link, size);
  } else if (raw && h.bits_per_sample == 8 && h.samples_per_pixel == 1) {
    r = Member<1>::create(link, size);
  } else if (raw && h.bits_per_sample == 8 && h.samples_per_pixel == 3) {
    r = Member<3>::create(link, size);
  } else if (raw && h.bits_per_sample == 8 && h.samples_per_pixel == 4) {
    r = Member<4>::create(link, size);
  } else {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  return tav_create_end(r, guard);
}

// A family factory over 8-bit samples that takes any non-zero width: -2 for no input or a zero
// width, then the member for the layout.
template <template <unsigned> class Member>
TavRoot* scale_width_family(TavRoot* link, int width, const char* text) {
  return open_factory(link, width != 0, text, [&](TavRead*, const TavHeader& h, TavCreateGuard& guard) {
    return scale_pick_member<Member>(link, h, width, guard, text);
  });
}

// A stepped width pass's factory: -2 for no input or a zero width, the link itself at the source
// width, then refusal(header) answers the code to report or 0, then the size limits; make(input)
// constructs the pass.
template <class Refusal, class Make>
TavRoot* scale_width_member(TavRoot* link, int width, const char* text, Refusal refusal, Make make) {
  return tav::detail::open_factory(link, width != 0, text,
                                   [&](TavRead* in, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
                                     if (width == h.width) return tav_create_end(link, guard);
                                     if (const int code = refusal(h)) {
                                       tav_report(code, text);
                                       return nullptr;
                                     }
                                     if (!tav_scale_width_fits(h, scale_magnitude(width), true, text)) return nullptr;
                                     return tav_create_end(make(in), guard);
                                   });
}

// The same for a stepped height pass: -2 for no input or a height below 1, the link itself at the
// source height, refusal(header), the size limits, make(input).
template <class Height, class Refusal, class Make>
TavRoot* scale_height_member(TavRoot* link, Height height, const char* text, Refusal refusal, Make make) {
  return tav::detail::open_factory(link, height >= 1, text,
                                   [&](TavRead* in, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
                                     if (height == static_cast<Height>(h.height)) return tav_create_end(link, guard);
                                     if (const int code = refusal(h)) {
                                       tav_report(code, text);
                                       return nullptr;
                                     }
                                     if (!tav_scale_height_fits(h, height, true, text)) return nullptr;
                                     return tav_create_end(make(in), guard);
                                   });
}

// The checks every scaling factory with a (width, height) target makes first: -2 with text for
// no input, a zero width or a height below 1; -201 or -202 for a source or target dimension
// from kTavScaleSizeLimit on, where 20.12 positions would overflow. A negative width mirrors.
inline bool scale_target_fits(TavRoot* link, std::int64_t width, std::int64_t height, const char* text) {
  if (!link || width == 0 || height < 1) {
    tav_report(tav::kBadArgument, text);
    return false;
  }
  const TavHeader h(link);
  // Header fields are signed; a negative size reads as the huge unsigned value it encodes.
  if (static_cast<std::uint32_t>(h.width) >= kTavScaleSizeLimit || scale_magnitude(width) >= kTavScaleSizeLimit) {
    tav_report(tav::kBadWidth, text);
    return false;
  }
  if (static_cast<std::uint32_t>(h.height) >= kTavScaleSizeLimit || height >= kTavScaleSizeLimit) {
    tav_report(tav::kBadHeight, text);
    return false;
  }
  return true;
}

// next(first) for a stage first that a factory made over its input: when next refuses (or
// raises), first is ended with what it holds, unless it is the input itself, which stays the
// caller's under the factory's guard. A refused first (null) is handed on, and next says so.
template <class Next>
TavRoot* scale_then(TavRoot* input, TavRoot* first, Next next) {
  if (!first || first == input) return next(first);
  return tav_stage_over(first, next);
}

// Stages one over the other from made (the input or a stage over it), each next(previous); when
// one refuses, those made before it are ended and the input stays the caller's.
inline TavRoot* scale_stages(TavRoot*, TavRoot* made) { return made; }
template <class Next, class... Rest>
TavRoot* scale_stages(TavRoot* input, TavRoot* made, Next next, Rest... rest) {
  return scale_stages(input, scale_then(input, made, next), rest...);
}

// The two-pass rule of the family factories: the height pass first when it reduces (heights
// compared unsigned), so that no pass works on more lines than it must. A second pass that
// refuses ends the first.
template <class WidthPass, class HeightPass>
TavRoot* scale_two_passes(TavRoot* link, int width, int height, WidthPass width_pass, HeightPass height_pass) {
  const TavHeader h(link);
  if (static_cast<std::uint32_t>(height) < static_cast<std::uint32_t>(h.height))
    return scale_then(link, height_pass(link, height), [&](TavRoot* l) { return width_pass(l, width); });
  return scale_then(link, width_pass(link, width), [&](TavRoot* l) { return height_pass(l, height); });
}

// A family factory: the checks above, then the two passes, ended under the family's guard.
template <class WidthPass, class HeightPass>
TavRoot* scale_family(TavRoot* link, int width, int height, const char* text, WidthPass width_pass,
                      HeightPass height_pass) {
  TavCreateGuard guard(link);
  if (!scale_target_fits(link, width, height, text)) return nullptr;
  return tav_create_end(scale_two_passes(link, width, height, width_pass, height_pass), guard);
}

}  // namespace tav::detail
