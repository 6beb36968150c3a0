// Compiled once per SIMD target by Highway: plain loops, which the compiler vectorises for each
// target's width (the scalar baseline being the same code), so every target answers alike.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tav/mrc/box_sums.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "tav/core/detail/simd_dispatch.h"
#include "tav/mrc/detail/box_sums.h"

HWY_BEFORE_NAMESPACE();
namespace tav::detail::HWY_NAMESPACE {

void AddLine(std::uint32_t* sums, const std::uint8_t* add, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) sums[i] += add[i];
}

void SubtractLine(std::uint32_t* sums, const std::uint8_t* sub, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) sums[i] -= sub[i];
}

namespace hn = hwy::HWY_NAMESPACE;

// prefix[i + 1] = prefix[i] + sums[i], prefix[0] = 0, for n sums. Four vectors of four lanes at a
// time, each scanned in its register (two shifted adds) apart from the others; the totals before
// each come from the lanes 3 of those before it, so the running total waits for one add per 16
// sums. Modular, as the scalar sums are.
void PrefixLine(const std::uint32_t* sums, std::uint32_t* prefix, std::size_t n) {
  prefix[0] = 0;
  std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
  const hn::FixedTag<std::uint32_t, 4> d;
  const auto scan = [&d](const std::uint32_t* p) {
    auto v = hn::LoadU(d, p);
    v = hn::Add(v, hn::ShiftLeftLanes<1>(d, v));
    return hn::Add(v, hn::ShiftLeftLanes<2>(d, v));
  };
  auto carry = hn::Zero(d);
  for (; i + 16 <= n; i += 16) {
    const auto s0 = scan(sums + i), s1 = scan(sums + i + 4), s2 = scan(sums + i + 8), s3 = scan(sums + i + 12);
    const auto t0 = hn::Broadcast<3>(s0);
    const auto t01 = hn::Add(t0, hn::Broadcast<3>(s1));
    const auto t012 = hn::Add(t01, hn::Broadcast<3>(s2));
    hn::StoreU(hn::Add(s0, carry), d, prefix + i + 1);
    hn::StoreU(hn::Add(s1, hn::Add(carry, t0)), d, prefix + i + 5);
    hn::StoreU(hn::Add(s2, hn::Add(carry, t01)), d, prefix + i + 9);
    hn::StoreU(hn::Add(s3, hn::Add(carry, t012)), d, prefix + i + 13);
    carry = hn::Add(carry, hn::Add(t012, hn::Broadcast<3>(s3)));
  }
#endif
  for (; i < n; ++i) prefix[i + 1] = prefix[i] + sums[i];
}

// t = s + floor(n / 2) < 2^24 and (q + 1) n < 2^24 are exact floats; t times 1 / n is off by at
// most one from t / n, and one exact comparison each way mends it. The vector form takes the same
// steps on its lanes (f n + n is (f + 1) n, exact with or without a fused multiply-add).
void Means(const std::uint32_t* prefix, std::size_t samples, std::size_t span, std::uint32_t area, std::uint8_t* line) {
  const float n = static_cast<float>(area), half = static_cast<float>(area / 2), inverse = 1.0f / n;
  std::size_t i = 0;
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
  {
    // 32 means a step in 256-bit vectors: the truncating conversion without the generic form's
    // fix for overflow (the quotients lie far inside the range), and one pack for four vectors.
    const __m256 vn = _mm256_set1_ps(n), vhalf = _mm256_set1_ps(half), vinverse = _mm256_set1_ps(inverse);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const auto mean = [&](std::size_t at) {
      const auto* p = reinterpret_cast<const __m256i*>(prefix + at);
      const auto* q = reinterpret_cast<const __m256i*>(prefix + at + span);
      const __m256 t =
          _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_loadu_si256(q), _mm256_loadu_si256(p))), vhalf);
      const __m256i quotient = _mm256_cvttps_epi32(_mm256_mul_ps(t, vinverse));
      const __m256 f = _mm256_cvtepi32_ps(quotient);
      // The comparisons' true lanes are -1: subtracting one adds one.
      const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(_mm256_fmadd_ps(f, vn, vn), t, _CMP_LE_OQ));
      const __m256i down = _mm256_castps_si256(_mm256_cmp_ps(_mm256_mul_ps(f, vn), t, _CMP_GT_OQ));
      return _mm256_add_epi32(_mm256_sub_epi32(quotient, up), down);
    };
    for (; i + 32 <= samples; i += 32) {
      const __m256i a = _mm256_packs_epi32(mean(i), mean(i + 8));
      const __m256i b = _mm256_packs_epi32(mean(i + 16), mean(i + 24));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + i),
                          _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order));
    }
  }
#endif
#if HWY_TARGET != HWY_SCALAR
  const hn::ScalableTag<std::int32_t> di;
  const hn::Rebind<float, decltype(di)> df;
  const hn::Rebind<std::uint8_t, decltype(di)> d8;
  const std::size_t lanes = hn::Lanes(di);
  const auto* p = reinterpret_cast<const std::int32_t*>(prefix);
  const auto vn = hn::Set(df, n), vhalf = hn::Set(df, half), vinverse = hn::Set(df, inverse);
  for (; i + lanes <= samples; i += lanes) {
    const auto t = hn::Add(hn::ConvertTo(df, hn::Sub(hn::LoadU(di, p + i + span), hn::LoadU(di, p + i))), vhalf);
    auto q = hn::ConvertTo(di, hn::Mul(t, vinverse));
    const auto f = hn::ConvertTo(df, q);
    // A true mask is -1 in every lane: subtracting it adds one.
    q = hn::Sub(q, hn::VecFromMask(di, hn::RebindMask(di, hn::Le(hn::MulAdd(f, vn, vn), t))));
    q = hn::Add(q, hn::VecFromMask(di, hn::RebindMask(di, hn::Gt(hn::Mul(f, vn), t))));
    hn::StoreU(hn::DemoteTo(d8, q), d8, line + i);
  }
#endif
  for (; i < samples; ++i) {
    const float t = static_cast<float>(static_cast<std::int32_t>(prefix[i + span] - prefix[i])) + half;
    std::int32_t q = static_cast<std::int32_t>(t * inverse);
    const float f = static_cast<float>(q);
    q += (f + 1.0f) * n <= t ? 1 : 0;
    q -= f * n > t ? 1 : 0;
    line[i] = static_cast<std::uint8_t>(q);
  }
}

}  // namespace tav::detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tav::detail {

void box_add_line(std::uint32_t* sums, const std::uint8_t* add, std::size_t n) {
  TAV_SIMD_DISPATCH(AddLine)(sums, add, n);
}

void box_subtract_line(std::uint32_t* sums, const std::uint8_t* sub, std::size_t n) {
  TAV_SIMD_DISPATCH(SubtractLine)(sums, sub, n);
}

void box_prefix_line(const std::uint32_t* sums, std::uint32_t* prefix, std::size_t n) {
  TAV_SIMD_DISPATCH(PrefixLine)(sums, prefix, n);
}

void box_means(const std::uint32_t* prefix, std::size_t samples, std::size_t span, std::uint32_t area,
               std::uint8_t* line) {
  TAV_SIMD_DISPATCH(Means)(prefix, samples, span, area, line);
}

}  // namespace tav::detail
#endif
