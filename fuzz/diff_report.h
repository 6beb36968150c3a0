// How a differential target ends on a difference: it has printed what differs; it stops, unless
// TAV_DIFF_SURVEY is set in the environment, where it goes on to the next input, so that one run
// over a corpus lists every difference (fuzz/README.md).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tav/core/link.h"

inline void diff_found() {
  static const bool survey = std::getenv("TAV_DIFF_SURVEY") != nullptr;
  std::fflush(stderr);
  if (!survey) std::abort();
}

// The link's lines, up to its height: false when a read delivered nothing before that.
inline bool diff_read_rows(TavRead* r, std::int32_t height, std::vector<std::vector<std::uint8_t>>& rows) {
  std::vector<std::uint8_t> line(static_cast<std::size_t>(r->line_size()));
  for (std::int32_t y = 0; y < height; ++y) {
    const int n = r->read(line.data());
    if (n <= 0) return false;
    rows.emplace_back(line.begin(), line.begin() + n);
  }
  return true;
}
