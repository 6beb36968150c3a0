// The process's peak resident memory so far, for the benchmarks' counters.
#pragma once

#include <sys/resource.h>

inline double peak_rss_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}
