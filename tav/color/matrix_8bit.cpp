#include "tav/color/detail/matrix_8bit.h"

#include "tav/core/detail/interleave3.h"

#include <cstring>

namespace tav::detail {

#if defined(__SSE2__) && defined(__x86_64__)

namespace {

struct Lanes {
  __m128i c01[3], c2[3], off[3];
};

// Output o of eight pixels whose samples are paired (x0, x1) and (x2, 0) in 32-bit lanes.
// kDirect: the offsets hold the rounding half and no sum can leave 32 bits.
template <bool kDirect>
__m128i output8(const Lanes& k, int o, __m128i p01, __m128i p2) {
  // Products and pair sums are exact in 32 bits; the offset wraps as in the general loop.
  const __m128i v = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(p01, k.c01[o]), _mm_madd_epi16(p2, k.c2[o])), k.off[o]);
  // (v + 2048) >> 12, without overflow near the top where a sum may reach it; the saturating packs
  // then clip to 0..255 as the clipper before rounding does.
  if constexpr (kDirect) return _mm_srai_epi32(v, 12);
  return _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(v, 1), _mm_set1_epi32(1024)), 11);
}

template <bool kDirect>
void sixteen(const Lanes& k, const std::uint8_t* src, std::uint8_t* dst) {
  const auto in = [src](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * i)); };
  __m128i x0 = in(0), x1 = in(1), x2 = in(2);
  tav::split_planes3(x0, x1, x2);
  const __m128i zero = _mm_setzero_si128();
  const __m128i w0[2] = {_mm_unpacklo_epi8(x0, zero), _mm_unpackhi_epi8(x0, zero)};
  const __m128i w1[2] = {_mm_unpacklo_epi8(x1, zero), _mm_unpackhi_epi8(x1, zero)};
  const __m128i w2[2] = {_mm_unpacklo_epi8(x2, zero), _mm_unpackhi_epi8(x2, zero)};
  __m128i out[3];
  for (int o = 0; o < 3; ++o) {
    __m128i words[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i lo = output8<kDirect>(k, o, _mm_unpacklo_epi16(w0[h], w1[h]), _mm_unpacklo_epi16(w2[h], zero));
      const __m128i hi = output8<kDirect>(k, o, _mm_unpackhi_epi16(w0[h], w1[h]), _mm_unpackhi_epi16(w2[h], zero));
      words[h] = _mm_packs_epi32(lo, hi);
    }
    out[o] = _mm_packus_epi16(words[0], words[1]);
  }
  tav::join_planes3(out[0], out[1], out[2]);
  for (int i = 0; i < 3; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * i), out[i]);
}

template <bool kDirect>
void run(const Lanes& k, const std::uint8_t* src, std::uint8_t* dst, unsigned n) {
  for (; n >= 16; n -= 16, src += 48, dst += 48) sixteen<kDirect>(k, src, dst);
  if (n > 0) {
    // The last pixels through a whole group's buffer.
    std::uint8_t in[48] = {}, out[48];
    std::memcpy(in, src, 3 * n);
    sixteen<kDirect>(k, in, out);
    std::memcpy(dst, out, 3 * n);
  }
}

}  // namespace

void ct_matrix3x3_u8(const CtMatrix8Coefficients& k, const std::uint8_t* src, std::uint8_t* dst, unsigned n) {
  const auto pair = [](std::int16_t lo, std::int16_t hi) {
    return _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(hi)) << 16 |
                                           static_cast<std::uint16_t>(lo)));
  };
  // With every sum plus the rounding half inside 32 bits, the half goes into the offsets.
  bool direct = true;
  for (int o = 0; o < 3; ++o) {
    std::int64_t low = std::int64_t{k.offset[o]} + 2048, high = low;
    for (int j = 0; j < 3; ++j) (k.c[o * 3 + j] < 0 ? low : high) += std::int64_t{255} * k.c[o * 3 + j];
    direct = direct && low >= INT32_MIN && high <= INT32_MAX;
  }
  if (direct) {
    std::int32_t wide[12];
    for (int i = 0; i < 9; ++i) wide[i] = k.c[i];
    for (int o = 0; o < 3; ++o) wide[9 + o] = k.offset[o] + 2048;
    if (ct_matrix3x3_u8_wide(wide, src, dst, n)) return;
  }
  Lanes lanes;
  for (int o = 0; o < 3; ++o) {
    lanes.c01[o] = pair(k.c[o * 3], k.c[o * 3 + 1]);
    lanes.c2[o] = pair(k.c[o * 3 + 2], 0);
    lanes.off[o] = _mm_set1_epi32(direct ? k.offset[o] + 2048 : k.offset[o]);
  }
  if (direct)
    run<true>(lanes, src, dst, n);
  else
    run<false>(lanes, src, dst, n);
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
