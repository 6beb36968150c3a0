// The calling thread's CPU time: side-by-side ratios stay meaningful on a machine that other jobs
// share, where wall time also counts the time the thread waited for a core.
#pragma once

#include <ctime>

namespace tavbench {

inline double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace tavbench
