// The checks every format-reader fuzz target makes on the link a reader's create gives:
// the description is a raw image, every line has the announced size, no more lines than the
// height come out, and reset gives the first line again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tav/core/header.h"
#include "tav/core/link.h"
#include "tav/core/status.h"

// Images above this many pixels are only described.
inline constexpr std::int64_t kFuzzMaxPixels = 1 << 16;

// exact: every line has the line size; all: exactly height lines come out (no early end).
inline void fuzz_check_reader(TavRoot* link, bool exact, bool all) {
  if (!link) return;
  try {
    TavRead* r = tav_as_read(link);
    FUZZ_CHECK(r != nullptr);
    const TavHeader h(link);
    FUZZ_CHECK(h.width > 0 && h.height > 0 && h.encode_type == kTavRaw);
    FUZZ_CHECK(r->line_size() == h.raw_line_bytes());
    if (std::int64_t{h.width} * h.height <= kFuzzMaxPixels) {
      std::vector<std::uint8_t> line(static_cast<std::size_t>(r->line_size()) + 1, 0xA5);
      std::vector<std::uint8_t> first;
      std::int32_t n = 0;
      for (;;) {
        const int got = r->read(line.data());
        if (got <= 0) break;
        FUZZ_CHECK(got <= r->line_size() && line.back() == 0xA5);
        if (exact) FUZZ_CHECK(got == r->line_size());
        if (n == 0) first.assign(line.begin(), line.begin() + got);
        ++n;
        FUZZ_CHECK(n <= h.height);
      }
      if (all) FUZZ_CHECK(n == 0 || n == h.height);
      if (n > 0) {
        r->reset();
        const int got = r->read(line.data());
        FUZZ_CHECK(got == static_cast<int>(first.size()));
        FUZZ_CHECK(std::equal(first.begin(), first.end(), line.begin()));
      }
    }
  } catch (const TavStatus&) {
  }
  fuzz_end_link(link);
}
