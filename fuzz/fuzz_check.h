// The assertion of the fuzz targets: names the failed invariant, then stops the target.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "tav/core/link.h"
#include "tav/core/status.h"

#define FUZZ_CHECK(condition)                                                                  \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "invariant failed: %s at %s:%d\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                            \
    }                                                                                          \
  } while (0)

// Ends a link, a failure in ending included; a null link is left.
inline void fuzz_end_link(TavRoot* link) {
  if (!link) return;
  try {
    link->end();
  } catch (const TavStatus&) {
  }
}
