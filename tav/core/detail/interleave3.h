// Three-sample pixels split into planes and joined again, sixteen pixels per step in SSE2
// registers: four rounds of byte interleaving take 48 stream bytes to plane order; the inverse
// rounds pick even and odd bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace tav {

#if defined(__SSE2__) && defined(__x86_64__)

// a, f, b: the stream's bytes 0-15, 16-31, 32-47 in; the planes of samples 0, 1, 2 out.
inline void split_planes3(__m128i& a, __m128i& f, __m128i& b) {
  for (int round = 0; round < 4; ++round) {
    const __m128i a2 = _mm_unpackhi_epi8(_mm_slli_si128(a, 8), f);
    const __m128i f2 = _mm_unpacklo_epi8(_mm_srli_si128(a, 8), b);
    const __m128i b2 = _mm_unpackhi_epi8(_mm_slli_si128(f, 8), b);
    a = a2;
    f = f2;
    b = b2;
  }
}

// The inverse: three planes in, the stream's bytes 0-15, 16-31, 32-47 out.
inline void join_planes3(__m128i& a, __m128i& f, __m128i& b) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  for (int round = 0; round < 4; ++round) {
    const __m128i a2 = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(f, low));
    const __m128i f2 = _mm_packus_epi16(_mm_and_si128(b, low), _mm_srli_epi16(a, 8));
    const __m128i b2 = _mm_packus_epi16(_mm_srli_epi16(f, 8), _mm_srli_epi16(b, 8));
    a = a2;
    f = f2;
    b = b2;
  }
}

#endif

// n pixels from three planes into out, three bytes each.
inline void interleave3(const std::uint8_t* p0, const std::uint8_t* p1, const std::uint8_t* p2, std::uint8_t* out,
                        std::size_t n) {
  std::size_t x = 0;
#if defined(__SSE2__) && defined(__x86_64__)
  const auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  for (; x + 16 <= n; x += 16, out += 48) {
    __m128i a = load(p0 + x), f = load(p1 + x), b = load(p2 + x);
    join_planes3(a, f, b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), f);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), b);
  }
#endif
  for (; x < n; ++x, out += 3) {
    out[0] = p0[x];
    out[1] = p1[x];
    out[2] = p2[x];
  }
}

}  // namespace tav
