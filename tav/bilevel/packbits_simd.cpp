// Compiled once per SIMD target by Highway: the equal-neighbour bits the PackBits coder scans, a
// vector of byte pairs compared at a time; equal bit for bit to the byte loop that is its
// baseline build.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tav/bilevel/packbits_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "tav/bilevel/detail/packbits_pairs.h"
#include "tav/core/detail/simd_dispatch.h"

HWY_BEFORE_NAMESPACE();
namespace tav::detail::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Bits [0, k) from whole vectors; answers k, a multiple of 64.
HWY_INLINE std::int32_t EqualPairsVectors(const std::uint8_t* in, std::int32_t n, std::uint64_t* bits) {
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
  (void)in, (void)n, (void)bits;
  return 0;
#else
  const hn::ScalableTag<std::uint8_t> d;
  const std::int32_t lanes = static_cast<std::int32_t>(hn::Lanes(d));
  if (lanes < 8 || 64 % lanes != 0) return 0;
  auto* out = reinterpret_cast<std::uint8_t*>(bits);
  std::int32_t k = 0;
  // Each step reads in[k + lanes], so the last whole step ends one byte before the line does.
  for (; k + 64 + 1 <= n; k += 64)
    for (std::int32_t v = 0; v < 64; v += lanes) {
      const auto eq = hn::Eq(hn::LoadU(d, in + k + v), hn::LoadU(d, in + k + v + 1));
      hn::StoreMaskBits(d, eq, out + (k + v) / 8);
    }
  return k;
#endif
}

void EqualPairs(const std::uint8_t* in, std::int32_t n, std::uint64_t* bits) {
  std::int32_t k = 0;
  if constexpr (std::endian::native == std::endian::little) k = EqualPairsVectors(in, n, bits);
  std::memset(bits + k / 64, 0, static_cast<std::size_t>((n + 63) / 64 - k / 64) * 8);
  for (; k + 1 < n; ++k)
    if (in[k] == in[k + 1]) bits[k / 64] |= std::uint64_t{1} << (k % 64);
}

}  // namespace tav::detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tav::detail {

void packbits_equal_pairs(const std::uint8_t* in, std::int32_t n, std::uint64_t* bits) {
  TAV_SIMD_DISPATCH(EqualPairs)(in, n, bits);
}

}  // namespace tav::detail
#endif
