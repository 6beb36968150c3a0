// How a differential target ends on a difference: it has printed what differs; it stops, unless
// TAV_DIFF_SURVEY is set in the environment, where it goes on to the next input, so that one run
// over a corpus lists every difference (fuzz/README.md).
#pragma once

#include <cstdio>
#include <cstdlib>

inline void diff_found() {
  static const bool survey = std::getenv("TAV_DIFF_SURVEY") != nullptr;
  std::fflush(stderr);
  if (!survey) std::abort();
}
