// The JPEG encoder's and decoder's SIMD kernels against their scalar reference path.
#pragma once

#include <gtest/gtest.h>

#include "support/simd_levels.h"
#include "tav/codecs/jpeg/detail/jpeg_simd.h"

// Runs f once on the scalar path and once per SIMD level the processor runs, each result against
// the scalar one.
template <class F>
void against_scalar(F f) {
  const bool was = tav::detail::jpeg_set_simd(false);
  ASSERT_FALSE(tav::detail::jpeg_simd_enabled());
  const auto reference = f();
  tav::detail::jpeg_set_simd(true);
  int simd_levels = 0;
  tavtest::for_each_simd_level(tav::detail::kSimdSSSE3, [&](int level) {
    if (tav::detail::jpeg_simd_enabled()) ++simd_levels;
    EXPECT_TRUE(f() == reference) << "SIMD level " << level;
  });
  tav::detail::jpeg_set_simd(was);
  EXPECT_GT(simd_levels, 0) << "no SIMD target ran";
}
