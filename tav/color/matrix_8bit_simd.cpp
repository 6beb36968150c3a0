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
// sum fits 32 bits. Eight pixels a vector, four to a 128-bit block straight from the source
// bytes: each pixel's (x0, x1) and (x2, 0) as 16-bit pairs, which one multiply-add each sums into
// 32 bits, the same sums as 32-bit multiplies give; the results go back to their bytes by one
// shuffle, with no de-interleaving on either side.
void Matrix3x3Direct(const std::int32_t* k, const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
  constexpr std::size_t kPixels = 16;
  const auto pair = [](std::int32_t lo, std::int32_t hi) {
    return _mm256_set1_epi32(
        static_cast<int>(static_cast<std::uint32_t>(hi) << 16 | (static_cast<std::uint32_t>(lo) & 0xFFFFu)));
  };
  __m256i c01[3], c2[3], off[3];
  for (int o = 0; o < 3; ++o) {
    c01[o] = pair(k[3 * o], k[3 * o + 1]);
    c2[o] = pair(k[3 * o + 2], 0);
    off[o] = _mm256_set1_epi32(k[9 + o]);
  }
  const __m256i first = _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1, 0, -1, 1, -1, 3, -1,
                                         4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
  const __m256i third = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1, 2, -1, -1, -1, 5,
                                         -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
  // From the packs' order (the four pixels' first outputs, second outputs, third ones twice).
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1, 0, 4, 8, 1, 5, 9, 2, 6,
                                         10, 3, 7, 11, -1, -1, -1, -1);
  // Pixels 0-3 from in and 4-7 from in + 12 (reading 28 bytes), a 128-bit block each.
  const auto pixels = [](const std::uint8_t* in) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)), 1);
  };
  // The 24 result bytes of eight pixels, in the first 12 bytes of each 128-bit block.
  const auto eight = [&](const std::uint8_t* in) {
    const __m256i x = pixels(in);
    const __m256i p01 = _mm256_shuffle_epi8(x, first), p2 = _mm256_shuffle_epi8(x, third);
    __m256i r[3];
    for (int o = 0; o < 3; ++o)
      r[o] = _mm256_srai_epi32(
          _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(p01, c01[o]), _mm256_madd_epi16(p2, c2[o])), off[o]), 12);
    // Saturating packs: the clipping of the narrowing.
    return _mm256_shuffle_epi8(_mm256_packus_epi16(_mm256_packs_epi32(r[0], r[1]), _mm256_packs_epi32(r[2], r[2])),
                               order);
  };
  // A first column of 4096 in every row (YCbCr to RGB): (4096 x0 + s) >> 12 is x0 + (s >> 12)
  // exactly, so x0 joins the 16-bit words after the packs and one multiply-add sums x1 and x2.
  // Taken where no s >> 12 plus x0 can leave 16 bits, so that the packs and the word sums clip as
  // the 32-bit sums do.
  bool split = k[0] == 4096 && k[3] == 4096 && k[6] == 4096;
  for (int o = 0; o < 3 && split; ++o) {
    std::int64_t low = k[9 + o], high = low;
    for (int j = 1; j < 3; ++j) (k[3 * o + j] < 0 ? low : high) += std::int64_t{255} * k[3 * o + j];
    split = low >> 12 >= -32768 && (high >> 12) + 255 <= 32767;
  }
  __m256i c12[3];
  for (int o = 0; o < 3; ++o) c12[o] = pair(k[3 * o + 1], k[3 * o + 2]);
  const __m256i second = _mm256_setr_epi8(1, -1, 2, -1, 4, -1, 5, -1, 7, -1, 8, -1, 10, -1, 11, -1, 1, -1, 2, -1, 4, -1,
                                          5, -1, 7, -1, 8, -1, 10, -1, 11, -1);
  // x0 of the four pixels twice, as the packs lay out their words.
  const __m256i lumas = _mm256_setr_epi8(0, -1, 3, -1, 6, -1, 9, -1, 0, -1, 3, -1, 6, -1, 9, -1, 0, -1, 3, -1, 6, -1, 9,
                                         -1, 0, -1, 3, -1, 6, -1, 9, -1);
  const auto eight_split = [&](const std::uint8_t* in) {
    const __m256i x = pixels(in);
    const __m256i p12 = _mm256_shuffle_epi8(x, second), y = _mm256_shuffle_epi8(x, lumas);
    __m256i r[3];
    for (int o = 0; o < 3; ++o) r[o] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(p12, c12[o]), off[o]), 12);
    const __m256i w01 = _mm256_add_epi16(_mm256_packs_epi32(r[0], r[1]), y);
    const __m256i w22 = _mm256_add_epi16(_mm256_packs_epi32(r[2], r[2]), y);
    return _mm256_shuffle_epi8(_mm256_packus_epi16(w01, w22), order);
  };
  // Reads 52 bytes and writes 48 only, the 4 bytes past the results of each block but the last
  // written over by the next: a step may work in place. Whole steps while the source has the 4
  // bytes more that a step reads, the rest through a buffer.
  const auto run = [&](const auto& convert) {
    const auto step = [&](const std::uint8_t* in, std::uint8_t* out) {
      const __m256i a = convert(in), b = convert(in + 24);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(a));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_extracti128_si256(a, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_castsi256_si128(b));
      const __m128i last = _mm256_extracti128_si256(b, 1);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 36), last);
      const auto tail = static_cast<std::uint32_t>(_mm_extract_epi32(last, 2));
      std::memcpy(out + 44, &tail, 4);
    };
    for (; n >= kPixels + 2; n -= kPixels, src += 3 * kPixels, dst += 3 * kPixels) step(src, dst);
    while (n > 0) {
      const std::size_t m = n < kPixels ? n : kPixels;
      std::uint8_t in[3 * kPixels + 4] = {}, out[3 * kPixels];
      std::memcpy(in, src, 3 * m);
      step(in, out);
      std::memcpy(dst, out, 3 * m);
      n -= m;
      src += 3 * m;
      dst += 3 * m;
    }
  };
  if (split)
    run(eight_split);
  else
    run(eight);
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
