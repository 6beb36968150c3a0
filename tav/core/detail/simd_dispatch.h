// Which build of a SIMD kernel runs. Kernels are compiled once per target by Highway's
// foreach_target; the processor's best target is found here through cpuid, so the library needs
// no Highway run-time library, which measures its timer at load time (milliseconds added to
// every process). tav_set_simd(false) turns every kernel to its baseline build.
#pragma once

#include <hwy/highway.h>

namespace tav::detail {

enum SimdLevel : int { kSimdBaseline = 0, kSimdSSSE3 = 1, kSimdSSE4 = 2, kSimdAVX2 = 3, kSimdAVX3 = 4 };

// The best level this processor and its operating system run.
int simd_processor_level();
// The level kernels take now: the processor's, no higher than the limit, the baseline while the
// switch is off.
int simd_level();
// For tests, to run each level in turn; answers the previous limit.
int simd_set_limit(int level);

template <class F>
F simd_pick(F avx3, F avx2, F sse4, F ssse3, F baseline) {
  switch (simd_level()) {
    case kSimdAVX3:
      if (avx3) return avx3;
      [[fallthrough]];
    case kSimdAVX2:
      if (avx2) return avx2;
      [[fallthrough]];
    case kSimdSSE4:
      if (sse4) return sse4;
      [[fallthrough]];
    case kSimdSSSE3:
      if (ssse3) return ssse3;
      [[fallthrough]];
    default: return baseline;
  }
}

}  // namespace tav::detail

#if HWY_TARGETS & HWY_AVX3
#define TAV_SIMD_AVX3(F) &N_AVX3::F
#else
#define TAV_SIMD_AVX3(F) nullptr
#endif
#if HWY_TARGETS & HWY_AVX2
#define TAV_SIMD_AVX2(F) &N_AVX2::F
#else
#define TAV_SIMD_AVX2(F) nullptr
#endif
#if HWY_TARGETS & HWY_SSE4
#define TAV_SIMD_SSE4(F) &N_SSE4::F
#else
#define TAV_SIMD_SSE4(F) nullptr
#endif
#if HWY_TARGETS & HWY_SSSE3
#define TAV_SIMD_SSSE3(F) &N_SSSE3::F
#else
#define TAV_SIMD_SSSE3(F) nullptr
#endif
// The build of kernel F (declared in every target's namespace of the enclosing namespace) to call.
#define TAV_SIMD_DISPATCH(F)                                                                                        \
  ::tav::detail::simd_pick<decltype(&HWY_STATIC_DISPATCH(F))>(TAV_SIMD_AVX3(F), TAV_SIMD_AVX2(F), TAV_SIMD_SSE4(F), \
                                                              TAV_SIMD_SSSE3(F), &HWY_STATIC_DISPATCH(F))
