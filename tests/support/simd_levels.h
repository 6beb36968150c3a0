// Runs a kernel test on each SIMD level the processor runs, so that every build of a kernel is
// checked against its baseline one on this machine.
#pragma once

#include "tav/core/detail/simd_dispatch.h"

namespace tavtest {

// Calls f(level) with the kernels held to each level from first to the processor's best, in
// turn; the limit is restored after each call.
template <class F>
void for_each_simd_level(int first, F f) {
  for (int level = first; level <= tav::detail::simd_processor_level(); ++level) {
    const int limit = tav::detail::simd_set_limit(level);
    f(level);
    tav::detail::simd_set_limit(limit);
  }
}

}  // namespace tavtest
