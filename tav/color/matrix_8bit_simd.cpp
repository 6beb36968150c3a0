// Compiled once per SIMD target by Highway: the 3-to-3 matrix loop of 8-bit samples on AVX2 and
// up, a whole vector of pixels at a time, equal bit for bit to the SSE2 loop of matrix_8bit.cpp
// (same 32-bit sums; the saturating narrowing clips as its packs do). Below AVX2 that loop runs.
// AVX2 sums 16-bit pairs by multiply-adds; AVX-512 multiplies in 32-bit lanes.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tav/color/matrix_8bit_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstring>

#include "tav/color/detail/matrix_8bit.h"
#include "tav/core/detail/simd_dispatch.h"

HWY_BEFORE_NAMESPACE();
namespace tav::detail::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
// step over every kPixels pixels, the last ones through a whole step's buffer.
template <std::size_t kPixels, class Step>
HWY_INLINE void run_steps(const Step& step, const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
  for (; n >= kPixels; n -= kPixels, src += 3 * kPixels, dst += 3 * kPixels) step(src, dst);
  if (n > 0) {
    std::uint8_t in[3 * kPixels] = {}, out[3 * kPixels];
    std::memcpy(in, src, 3 * n);
    step(in, out);
    std::memcpy(dst, out, 3 * n);
  }
}

#if HWY_TARGET == HWY_AVX2
// k: the nine coefficients (16-bit values), then the three offsets with the rounding half; every
// sum fits 32 bits. Sixteen pixels a step in 16-bit lanes: each pair of products (x0, x1) and
// (x2, 0) summed into 32 bits by one multiply-add, the same sums as 32-bit multiplies give.
void Matrix3x3Direct(const std::int32_t* k, const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
  constexpr std::size_t kPixels = 16;
  const hn::FixedTag<std::uint8_t, 16> d8;
  const hn::FixedTag<std::int16_t, 16> d16;
  const hn::FixedTag<std::int32_t, 8> d32;
  const auto pair = [&](std::int32_t lo, std::int32_t hi) {
    return hn::BitCast(d16, hn::Set(d32, static_cast<std::int32_t>(static_cast<std::uint32_t>(hi) << 16 |
                                                                   (static_cast<std::uint32_t>(lo) & 0xFFFFu))));
  };
  hn::Vec<decltype(d16)> c01[3], c2[3];
  hn::Vec<decltype(d32)> off[3];
  for (int o = 0; o < 3; ++o) {
    c01[o] = pair(k[3 * o], k[3 * o + 1]);
    c2[o] = pair(k[3 * o + 2], 0);
    off[o] = hn::Set(d32, k[9 + o]);
  }
  const auto step = [&](const std::uint8_t* in, std::uint8_t* out) {
    hn::Vec<decltype(d8)> a, b, e;
    hn::LoadInterleaved3(d8, in, a, b, e);
    const auto x0 = hn::BitCast(d16, hn::PromoteTo(hn::FixedTag<std::uint16_t, 16>(), a));
    const auto x1 = hn::BitCast(d16, hn::PromoteTo(hn::FixedTag<std::uint16_t, 16>(), b));
    const auto x2 = hn::BitCast(d16, hn::PromoteTo(hn::FixedTag<std::uint16_t, 16>(), e));
    const auto zero = hn::Zero(d16);
    // Pixels 0-3 and 8-11 in the lower pairs, 4-7 and 12-15 in the upper ones; the 32-to-16-bit
    // pack of the two puts them back in order.
    const auto p01l = hn::InterleaveLower(d16, x0, x1), p01u = hn::InterleaveUpper(d16, x0, x1);
    const auto p2l = hn::InterleaveLower(d16, x2, zero), p2u = hn::InterleaveUpper(d16, x2, zero);
    hn::Vec<decltype(d8)> r[3];
    for (int o = 0; o < 3; ++o) {
      hn::Vec<decltype(d32)> unused;
      const auto lo = hn::ReorderWidenMulAccumulate(
          d32, p01l, c01[o], hn::ReorderWidenMulAccumulate(d32, p2l, c2[o], off[o], unused), unused);
      const auto up = hn::ReorderWidenMulAccumulate(
          d32, p01u, c01[o], hn::ReorderWidenMulAccumulate(d32, p2u, c2[o], off[o], unused), unused);
      r[o] = hn::DemoteTo(d8, hn::ReorderDemote2To(d16, hn::ShiftRight<12>(lo), hn::ShiftRight<12>(up)));
    }
    hn::StoreInterleaved3(r[0], r[1], r[2], d8, out);
  };
  run_steps<kPixels>(step, src, dst, n);
}
#else
constexpr std::size_t kLanes = 16;

// k: the nine coefficients, then the three offsets with the rounding half; every sum fits 32 bits.
void Matrix3x3Direct(const std::int32_t* k, const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
  const hn::FixedTag<std::uint8_t, kLanes> d8;
  const hn::FixedTag<std::int32_t, kLanes> d32;
  hn::Vec<decltype(d32)> c[9], off[3];
  for (int i = 0; i < 9; ++i) c[i] = hn::Set(d32, k[i]);
  for (int o = 0; o < 3; ++o) off[o] = hn::Set(d32, k[9 + o]);
  const auto step = [&](const std::uint8_t* in, std::uint8_t* out) {
    hn::Vec<decltype(d8)> a, b, e;
    hn::LoadInterleaved3(d8, in, a, b, e);
    const auto x0 = hn::PromoteTo(d32, a), x1 = hn::PromoteTo(d32, b), x2 = hn::PromoteTo(d32, e);
    hn::Vec<decltype(d8)> r[3];
    for (int o = 0; o < 3; ++o) {
      const auto v = hn::Add(hn::Add(hn::Mul(x0, c[3 * o]), hn::Mul(x1, c[3 * o + 1])),
                             hn::Add(hn::Mul(x2, c[3 * o + 2]), off[o]));
      r[o] = hn::DemoteTo(d8, hn::ShiftRight<12>(v));
    }
    hn::StoreInterleaved3(r[0], r[1], r[2], d8, out);
  };
  run_steps<kLanes>(step, src, dst, n);
}
#endif
#else
// Never called below AVX2: the SSE2 loop serves there.
void Matrix3x3Direct(const std::int32_t*, const std::uint8_t*, std::uint8_t*, std::size_t) {}
#endif

}  // namespace tav::detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tav::detail {

bool ct_matrix3x3_u8_wide(const std::int32_t* k, const std::uint8_t* src, std::uint8_t* dst, unsigned n) {
  if (simd_level() < kSimdAVX2) return false;
  TAV_SIMD_DISPATCH(Matrix3x3Direct)(k, src, dst, n);
  return true;
}

}  // namespace tav::detail
#endif
