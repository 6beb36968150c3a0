#include "tav/color/detail/matrix_8bit.h"

#include <algorithm>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace tav::detail {

#if defined(__SSE2__) && defined(__x86_64__)

void ct_matrix3x3_u8(const CtMatrix8Coefficients& k, const std::uint8_t* src, std::uint8_t* dst, unsigned n) {
  constexpr unsigned kBlock = 64;
  // Samples are split into planes a block at a time; lanes past the block's end compute from
  // stale (initialised) values and are not stored.
  alignas(16) std::int16_t in[3][kBlock] = {};
  alignas(16) std::uint8_t out[3][kBlock] = {};
  const auto pair = [](std::int16_t lo, std::int16_t hi) {
    return _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(hi)) << 16 |
                                           static_cast<std::uint16_t>(lo)));
  };
  __m128i c01[3], c2[3], off[3];
  for (int o = 0; o < 3; ++o) {
    c01[o] = pair(k.c[o * 3], k.c[o * 3 + 1]);
    c2[o] = pair(k.c[o * 3 + 2], 0);
    off[o] = _mm_set1_epi32(k.offset[o]);
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi32(1024);
  while (n > 0) {
    const unsigned b = std::min(n, kBlock);
    for (unsigned p = 0; p < b; ++p) {
      in[0][p] = src[3 * p];
      in[1][p] = src[3 * p + 1];
      in[2][p] = src[3 * p + 2];
    }
    for (unsigned i = 0; i < b; i += 8) {
      const auto load = [&](int j) { return _mm_load_si128(reinterpret_cast<const __m128i*>(in[j] + i)); };
      const __m128i x0 = load(0), x1 = load(1), x2 = load(2);
      const __m128i lo01 = _mm_unpacklo_epi16(x0, x1), hi01 = _mm_unpackhi_epi16(x0, x1);
      const __m128i lo2 = _mm_unpacklo_epi16(x2, zero), hi2 = _mm_unpackhi_epi16(x2, zero);
      for (int o = 0; o < 3; ++o) {
        // Products and pair sums are exact in 32 bits; the offset wraps as in the general loop.
        __m128i lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(lo01, c01[o]), _mm_madd_epi16(lo2, c2[o])), off[o]);
        __m128i hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(hi01, c01[o]), _mm_madd_epi16(hi2, c2[o])), off[o]);
        // (v + 2048) >> 12 without overflow near the top, then saturation clips to 0..255 as the
        // clipper before rounding does.
        lo = _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(lo, 1), half), 11);
        hi = _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(hi, 1), half), 11);
        const __m128i words = _mm_packs_epi32(lo, hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out[o] + i), _mm_packus_epi16(words, words));
      }
    }
    for (unsigned p = 0; p < b; ++p) {
      dst[3 * p] = out[0][p];
      dst[3 * p + 1] = out[1][p];
      dst[3 * p + 2] = out[2][p];
    }
    src += 3 * b;
    dst += 3 * b;
    n -= b;
  }
}

#else

void ct_matrix3x3_u8(const CtMatrix8Coefficients& k, const std::uint8_t* src, std::uint8_t* dst, unsigned n) {
  for (unsigned p = 0; p < n; ++p, src += 3, dst += 3)
    for (int o = 0; o < 3; ++o) {
      std::uint32_t v = static_cast<std::uint32_t>(k.offset[o]);
      for (int j = 0; j < 3; ++j) v += src[j] * static_cast<std::uint32_t>(static_cast<std::int32_t>(k.c[o * 3 + j]));
      const auto s = static_cast<std::int32_t>(v);
      const std::int32_t clipped = s < 0 ? 0 : (s > (255 << 12) ? (255 << 12) : s);
      dst[o] = static_cast<std::uint8_t>((clipped + 2048) >> 12);
    }
}

#endif

}  // namespace tav::detail
