/*
 * Plans how a raw gray or bi-level page reaches a new size and chains the stages that do it.
 * rescon_ratio reduces each size change to a kind and two whole factors, and width_steps and
 * height_steps turn these into repeating, widening, averaging and projecting stages.
 * TavScaleRescon::create checks the request, then lines up mirror, width, height and the return to
 * 1 bit, each taking the link that the step before it gave.
 */
#include "tav/geometry/resolution.h"

#include <limits>
#include <numeric>

#include "tav/core/create.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/geometry/detail/scale_create.h"
#include "tav/geometry/mirror.h"
#include "tav/geometry/scale_average.h"
#include "tav/geometry/scale_projection.h"
#include "tav/pixel/binarize.h"
#include "tav/pixel/convert_bits.h"

namespace tav {

// 300 to 200 gives 2/3 and kind 3, 200 to 300 gives 3/2 and kind 2, and 100 to 300 gives 3/1 and
// kind 1.
ResconRatio rescon_ratio(std::int32_t s, std::int32_t t) {
  const std::int32_t g = std::gcd(t, s);
  std::int32_t p = t / g;
  std::int32_t q = s / g;
  const bool small = p <= 11 && q <= 11;
  const double x = static_cast<double>(t) / static_cast<double>(s);
  if (!small && x < 1) {
    struct Row {
      double above;
      std::int32_t p, q;
    };
    // The limits fall from row to row, so the first one exceeded decides and the order matters.
    // 1000 to 777 has x = 0.777 and takes 4/5: the steps reach 800 and projection covers the rest.
    // At 0.42 or below, 1/4 stays.
    static constexpr Row kRows[] = {{0.84, 7, 8}, {0.775, 4, 5}, {0.7, 3, 4}, {0.58, 2, 3}, {0.42, 1, 2}};
    p = 1;
    q = 4;
    for (const Row& r : kRows) {
      if (x > r.above) {
        p = r.p;
        q = r.q;
        break;
      }
    }
  }
  // A whole factor above 11 is not small, so 100 to 1200 is projected rather than repeated 12
  // times.
  const int kind = x <= 1 ? 3 : (small && q == 1) ? 1 : 2;
  return {kind, p, q};
}

}  // namespace tav

namespace {

using tav::detail::scale_stages;

// Repetition comes before the widening, so a bi-level page is enlarged while still packed. A
// step that refuses ends those made before it over link; link is left to the caller.
TavRoot* width_steps(TavRoot* link, std::int32_t from, std::int32_t to) {
  const tav::ResconRatio r = tav::rescon_ratio(from, to);
  const auto p = static_cast<unsigned>(r.p);
  const auto q = static_cast<unsigned>(r.q);
  const auto repeat = [p](TavRoot* l) { return TavScaleWidthIRE::create(l, p); };
  const auto widen = [](TavRoot* l) { return TavConvertBits1To8::create(l, 0, 255); };
  const auto average = [q](TavRoot* l) { return TavScaleWidthIAR8::create(l, q); };
  const auto project = [to](TavRoot* l) { return TavScaleWidthPP::create(l, to); };
  switch (r.kind) {
    case 1: return scale_stages(link, link, repeat);
    case 2: return scale_stages(link, link, widen, project);
    // Projection closes the chain because a table ratio only comes near the target; with exact
    // terms, as in 300 * 2 / 3 = 200, the size is already right.
    default: return scale_stages(link, link, repeat, widen, average, project);
  }
}

TavRoot* height_steps(TavRoot* link, std::int32_t from, std::int32_t to) {
  const tav::ResconRatio r = tav::rescon_ratio(from, to);
  const auto p = static_cast<unsigned>(r.p);
  const auto q = static_cast<unsigned>(r.q);
  // The cast relies on create having refused heights of zero or less.
  const auto h = static_cast<unsigned>(to);
  const auto repeat = [p](TavRoot* l) { return TavScaleHeightIRE::create(l, p); };
  const auto widen = [](TavRoot* l) { return TavConvertBits1To8::create(l, 0, 255); };
  const auto average = [q](TavRoot* l) { return TavScaleHeightIAR::create(l, q); };
  const auto project = [h](TavRoot* l) { return TavScaleHeightPP::create(l, h); };
  switch (r.kind) {
    case 1: return scale_stages(link, link, repeat);
    case 2: return scale_stages(link, link, widen, project);
    default: return scale_stages(link, link, repeat, widen, average, project);
  }
}

}  // namespace

TavRoot* TavScaleRescon::create(TavRoot* link, int width, int height) {
  TavCreateGuard guard(link);
  // A negative height would turn into a huge unsigned target further down, and the most
  // negative width has no positive counterpart.
  if (!link || width == 0 || width == std::numeric_limits<int>::min() || height <= 0) {
    tav_report(tav::kBadArgument, "TavScaleRescon::create()");
    return nullptr;
  }
  const TavHeader h(link);
  if (h.encode_type != kTavRaw || h.samples_per_pixel != 1 || (h.bits_per_sample != 1 && h.bits_per_sample != 8) ||
      h.colormap || h.width <= 0 || h.height <= 0) {
    tav_report(tav::kBadInput, "TavScaleRescon::create()");
    return nullptr;
  }
  // The repeated intermediate is checked by the repetition pass it passes through.
  if (!tav::detail::scale_target_fits(link, width, height, "TavScaleRescon::create()")) return nullptr;
  const bool bilevel = h.bits_per_sample == 1;
  // Negating is defined here because the most negative width was refused above.
  const std::int32_t w = width < 0 ? -width : width;
  const auto mirror = [width](TavRoot* l) { return width < 0 ? TavMirrorX::create(l) : l; };
  // An unchanged size adds no stage, which also keeps equal sizes away from rescon_ratio. A width
  // of -h.width therefore only mirrors.
  const auto across = [&](TavRoot* l) { return w != h.width ? width_steps(l, h.width, w) : l; };
  const auto down = [&](TavRoot* l) { return height != h.height ? height_steps(l, h.height, height) : l; };
  // The choice rests on the input's depth, since the steps between may have widened the page to 8
  // bits.
  const auto binarize = [bilevel](TavRoot* l) { return bilevel ? TavConvertBits8To1EDType1::create(l) : l; };
  return tav_create_end(tav::detail::scale_stages(link, link, mirror, across, down, binarize), guard);
}
