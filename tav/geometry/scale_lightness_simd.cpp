// Compiled once per SIMD target by Highway: the lightness halving of three-sample pixels, a whole
// vector of cells a step: the pairs' lightness split into first and second column, their pixels
// into planes of first and second column, chosen by the same strict comparisons as the scalar
// loop, which runs at the baseline level and for the cells past the last whole vector.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tav/geometry/scale_lightness_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstdint>

#include "tav/core/detail/simd_dispatch.h"
#include "tav/geometry/detail/lightness_pairs.h"

HWY_BEFORE_NAMESPACE();
namespace tav::detail::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
template <bool kDarkest, class V>
HWY_INLINE auto Better(V x, V y) {
  if constexpr (kDarkest)
    return hn::Lt(x, y);
  else
    return hn::Gt(x, y);
}

template <bool kDarkest>
HWY_INLINE std::uint32_t Pairs3(const std::uint8_t* l, const std::uint8_t* im, std::uint8_t* best, std::uint32_t width,
                                std::uint8_t* out, bool first) {
  const hn::ScalableTag<std::uint8_t> d;
  const std::uint32_t k = static_cast<std::uint32_t>(hn::Lanes(d));
  std::uint32_t i = 0;
  for (; i + k <= width; i += k) {
    hn::Vec<decltype(d)> a, b;
    hn::LoadInterleaved2(d, l + 2 * i, a, b);
    decltype(hn::Lt(a, b)) take_a, take_b;
    hn::Vec<decltype(d)> kept;
    if (first) {
      take_b = Better<kDarkest>(b, a);
      take_a = hn::Not(take_b);
      kept = hn::IfThenElse(take_b, b, a);
    } else {
      const auto held = hn::LoadU(d, best + i);
      take_a = Better<kDarkest>(a, held);
      const auto after_a = hn::IfThenElse(take_a, a, held);
      take_b = Better<kDarkest>(b, after_a);
      if (hn::AllFalse(d, hn::Or(take_a, take_b))) continue;
      kept = hn::IfThenElse(take_b, b, after_a);
    }
    hn::StoreU(kept, d, best + i);
    // Source pixels 2i .. 2i + 2k: the first k, then the next k, as planes.
    hn::Vec<decltype(d)> r0, g0, b0, r1, g1, b1;
    hn::LoadInterleaved3(d, im + 6 * std::size_t{i}, r0, g0, b0);
    hn::LoadInterleaved3(d, im + 6 * std::size_t{i} + 3 * std::size_t{k}, r1, g1, b1);
    hn::Vec<decltype(d)> r, g, bl;
    if (first) {
      r = hn::IfThenElse(take_b, hn::ConcatOdd(d, r1, r0), hn::ConcatEven(d, r1, r0));
      g = hn::IfThenElse(take_b, hn::ConcatOdd(d, g1, g0), hn::ConcatEven(d, g1, g0));
      bl = hn::IfThenElse(take_b, hn::ConcatOdd(d, b1, b0), hn::ConcatEven(d, b1, b0));
    } else {
      hn::LoadInterleaved3(d, out + 3 * std::size_t{i}, r, g, bl);
      r = hn::IfThenElse(take_b, hn::ConcatOdd(d, r1, r0), hn::IfThenElse(take_a, hn::ConcatEven(d, r1, r0), r));
      g = hn::IfThenElse(take_b, hn::ConcatOdd(d, g1, g0), hn::IfThenElse(take_a, hn::ConcatEven(d, g1, g0), g));
      bl = hn::IfThenElse(take_b, hn::ConcatOdd(d, b1, b0), hn::IfThenElse(take_a, hn::ConcatEven(d, b1, b0), bl));
    }
    hn::StoreInterleaved3(r, g, bl, d, out + 3 * std::size_t{i});
  }
  return i;
}

std::uint32_t LightnessPairs3(const std::uint8_t* l, const std::uint8_t* im, std::uint8_t* best, std::uint32_t width,
                              std::uint8_t* out, bool first, bool darkest) {
  return darkest ? Pairs3<true>(l, im, best, width, out, first) : Pairs3<false>(l, im, best, width, out, first);
}
#else
std::uint32_t LightnessPairs3(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::uint32_t, std::uint8_t*,
                              bool, bool) {
  return 0;
}
#endif

}  // namespace tav::detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tav::detail {

std::uint32_t lightness_pairs3(const std::uint8_t* l, const std::uint8_t* im, std::uint8_t* best, std::uint32_t width,
                               std::uint8_t* out, bool first, bool darkest) {
  if (simd_level() <= kSimdBaseline) return 0;
  return TAV_SIMD_DISPATCH(LightnessPairs3)(l, im, best, width, out, first, darkest);
}

}  // namespace tav::detail
#endif
