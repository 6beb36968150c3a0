#include "tav/core/simd.h"

namespace {

// One thread, as everywhere in the library; the switch is for tests and comparisons.
bool g_wanted = true;

}  // namespace

bool tav_simd_enabled() { return g_wanted; }

bool tav_set_simd(bool on) {
  const bool was = g_wanted;
  g_wanted = on;
  return was;
}
