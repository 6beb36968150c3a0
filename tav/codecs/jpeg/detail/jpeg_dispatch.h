// The build of a JPEG kernel (decoder's and encoder's) to call: the processor's best SIMD target,
// no higher than AVX2. Their AVX3 builds are compiled but not taken until a processor with
// AVX-512 has measured them faster; on one without it, AVX2 is the best anyway.
#pragma once

#include "tav/core/detail/simd_dispatch.h"

#define TAV_JPEG_DISPATCH(F)                                                                               \
  ::tav::detail::simd_pick<decltype(&HWY_STATIC_DISPATCH(F))>(nullptr, TAV_SIMD_AVX2(F), TAV_SIMD_SSE4(F), \
                                                              TAV_SIMD_SSSE3(F), &HWY_STATIC_DISPATCH(F))
