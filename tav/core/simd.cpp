#include "tav/core/simd.h"

#include <cpuid.h>

#include <algorithm>
#include <cstdint>

#include "tav/core/detail/simd_dispatch.h"

namespace {

// The switch and the limit are for tests and comparisons, set while no chain runs.
bool g_wanted = true;
int g_limit = tav::detail::kSimdAVX3;

bool has(unsigned word, int bit) { return (word >> bit) & 1u; }

// The extended state the operating system saves: SSE and AVX registers, and the AVX-512 ones.
std::uint64_t saved_state() {
  unsigned lo = 0, hi = 0;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (std::uint64_t{hi} << 32) | lo;
}

// Each level as Highway's targets define it.
int detect() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return tav::detail::kSimdBaseline;
  const unsigned c1 = c;
  if (!has(c1, 9)) return tav::detail::kSimdBaseline;  // SSSE3
  if (!(has(c1, 19) && has(c1, 20) && has(c1, 1) && has(c1, 25)))
    return tav::detail::kSimdSSSE3;  // SSE4.1/4.2, CLMUL, AES
  unsigned b7 = 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) b7 = b;
  const bool os_avx = has(c1, 27) && (saved_state() & 0x6) == 0x6;
  if (!(os_avx && has(c1, 28) && has(c1, 12) && has(c1, 29) && has(b7, 5) && has(b7, 3) && has(b7, 8)))
    return tav::detail::kSimdSSE4;  // AVX, FMA, F16C, AVX2, BMI1, BMI2
  const bool os_avx512 = (saved_state() & 0xE6) == 0xE6;
  if (!(os_avx512 && has(b7, 16) && has(b7, 17) && has(b7, 30) && has(b7, 31))) return tav::detail::kSimdAVX2;
  return tav::detail::kSimdAVX3;  // AVX-512 F, DQ, BW, VL
}

}  // namespace

namespace tav::detail {

int simd_processor_level() {
  static const int level = detect();
  return level;
}

int simd_level() { return g_wanted ? std::min(simd_processor_level(), g_limit) : kSimdBaseline; }

int simd_set_limit(int level) {
  const int was = g_limit;
  g_limit = level;
  return was;
}

}  // namespace tav::detail

bool tav_simd_enabled() { return g_wanted; }

bool tav_set_simd(bool on) {
  const bool was = g_wanted;
  g_wanted = on;
  return was;
}
