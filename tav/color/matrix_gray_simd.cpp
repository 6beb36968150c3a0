// Compiled once per SIMD target by Highway: the 3-to-1 matrix loop of 8-bit samples, eight pixels
// a step in 32-bit lanes (the products and sums wrap as the general loop's do), equal bit for bit
// to that loop, which runs at the baseline level.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tav/color/matrix_gray_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstdint>
#include <cstring>

#include "tav/color/detail/matrix_gray.h"
#include "tav/core/detail/simd_dispatch.h"

HWY_BEFORE_NAMESPACE();
namespace tav::detail::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Eight pixels' sums in 32-bit lanes, clipped, rounded and narrowed to bytes.
template <class D32, class D8, class V8>
HWY_INLINE void Eight(D32 d32, D8 d8, const std::int32_t* c, V8 r, V8 g, V8 b, std::uint8_t* out) {
  const hn::RebindToUnsigned<D32> du32;
  const auto x0 = hn::BitCast(d32, hn::PromoteTo(du32, r));
  const auto x1 = hn::BitCast(d32, hn::PromoteTo(du32, g));
  const auto x2 = hn::BitCast(d32, hn::PromoteTo(du32, b));
  auto v = hn::Add(hn::Add(hn::Mul(x0, hn::Set(d32, c[0])), hn::Mul(x1, hn::Set(d32, c[1]))),
                   hn::Mul(x2, hn::Set(d32, c[2])));
  v = hn::Min(hn::Max(v, hn::Zero(d32)), hn::Set(d32, 255 << 12));
  v = hn::ShiftRight<12>(hn::Add(v, hn::Set(d32, 2048)));
  hn::StoreU(hn::DemoteTo(d8, v), d8, out);
}

void Matrix3x1(const std::int32_t* c, const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
  const hn::CappedTag<std::int32_t, 8> d32;
  const hn::Rebind<std::uint8_t, decltype(d32)> d8;  // a part of a whole vector of bytes
  const std::size_t lanes = hn::Lanes(d32);
  std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
  // Whole vectors of pixels split into their samples once, then taken a part at a time; the
  // results are stored before the source bytes they may overwrite are read again.
  const hn::ScalableTag<std::uint8_t> dv;
  const std::size_t whole = hn::Lanes(dv);
  if (whole % lanes == 0) {
    for (; i + whole <= n; i += whole) {
      hn::Vec<decltype(dv)> r, g, b;
      hn::LoadInterleaved3(dv, src + 3 * i, r, g, b);
      alignas(64) std::uint8_t planes[3][HWY_MAX_BYTES];
      hn::Store(r, dv, planes[0]);
      hn::Store(g, dv, planes[1]);
      hn::Store(b, dv, planes[2]);
      for (std::size_t p = 0; p < whole; p += lanes)
        Eight(d32, d8, c, hn::Load(d8, planes[0] + p), hn::Load(d8, planes[1] + p), hn::Load(d8, planes[2] + p),
              dst + i + p);
    }
  }
#endif
  for (; i + lanes <= n; i += lanes) {
    hn::Vec<decltype(d8)> r, g, b;
    hn::LoadInterleaved3(d8, src + 3 * i, r, g, b);
    Eight(d32, d8, c, r, g, b, dst + i);
  }
  if (i < n) {
    std::uint8_t in[3 * 8] = {}, out[8];
    std::memcpy(in, src + 3 * i, 3 * (n - i));
    hn::Vec<decltype(d8)> r, g, b;
    hn::LoadInterleaved3(d8, in, r, g, b);
    Eight(d32, d8, c, r, g, b, out);
    std::memcpy(dst + i, out, n - i);
  }
}

}  // namespace tav::detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tav::detail {

bool ct_matrix3x1_u8_wide(const std::int32_t* c, const std::uint8_t* src, std::uint8_t* dst, unsigned n) {
  if (simd_level() <= kSimdBaseline) return false;
  TAV_SIMD_DISPATCH(Matrix3x1)(c, src, dst, n);
  return true;
}

}  // namespace tav::detail
#endif
