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

void Matrix3x1(const std::int32_t* c, const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
  const hn::CappedTag<std::int32_t, 8> d32;
  const hn::Rebind<std::uint8_t, decltype(d32)> d8;
  const std::size_t lanes = hn::Lanes(d32);
  const auto c0 = hn::Set(d32, c[0]), c1 = hn::Set(d32, c[1]), c2 = hn::Set(d32, c[2]);
  const auto zero = hn::Zero(d32), top = hn::Set(d32, 255 << 12), half = hn::Set(d32, 2048);
  const auto step = [&](const std::uint8_t* in, std::uint8_t* out) {
    hn::Vec<decltype(d8)> r, g, b;
    hn::LoadInterleaved3(d8, in, r, g, b);
    const auto x0 = hn::BitCast(d32, hn::PromoteTo(hn::RebindToUnsigned<decltype(d32)>(), r));
    const auto x1 = hn::BitCast(d32, hn::PromoteTo(hn::RebindToUnsigned<decltype(d32)>(), g));
    const auto x2 = hn::BitCast(d32, hn::PromoteTo(hn::RebindToUnsigned<decltype(d32)>(), b));
    auto v = hn::Add(hn::Add(hn::Mul(x0, c0), hn::Mul(x1, c1)), hn::Mul(x2, c2));
    v = hn::Min(hn::Max(v, zero), top);
    v = hn::ShiftRight<12>(hn::Add(v, half));
    hn::StoreU(hn::DemoteTo(d8, v), d8, out);
  };
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes) step(src + 3 * i, dst + i);
  if (i < n) {
    std::uint8_t in[3 * 8] = {}, out[8];
    std::memcpy(in, src + 3 * i, 3 * (n - i));
    step(in, out);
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
