// The buffer a pixel process reads its input lines into.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "tav/core/buffer.h"
#include "tav/core/header.h"
#include "tav/core/link.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace tav::detail {

// Makes line a zeroed buffer of the input's line size, never shorter than need bytes, so that a
// line loop over the header's width stays inside it whatever line size the input answers. False
// when a size is negative, unknown or too large, or the allocation failed.
inline bool allocate_input_line(TavBuffer<std::uint8_t>& line, std::int64_t input_line_size,
                                std::optional<std::int64_t> need) {
  if (input_line_size < 0 || !need) return false;
  return line.try_allocate(std::max<std::int64_t>({input_line_size, *need, 1}));
}

// Whether the input's reads can hold a whole line of its header: the raw line's bytes, or for
// run lists one pair, the terminator. Reports -3 with text when they cannot, since a line loop
// over the header's width would take bytes no read delivered. A header that describes no line
// (a field negative, a size past 64 bits) or a line no read could hold (past 31 bits) is left to
// the link's own checks.
inline bool input_line_fits(const TavRead* input, const char* text) {
  const TavHeader h(input);
  std::int64_t need = 1;
  if (h.encode_type == kTavRaw)
    need = h.raw_line_bytes();
  else if (h.encode_type == kTavRLE)
    need = 8;
  if (need < 0 || need > std::numeric_limits<int>::max() || input->line_size() >= need) return true;
  tav_report(tav::kBadInput, text);
  return false;
}

// Whether a read that answered n bytes delivered the line of `expected` bytes. 0 ends the lines;
// any other count is a failed read, reported -11 with text, and no line either.
inline bool read_whole_line(int n, std::int64_t expected, const char* text) {
  if (n == expected) return true;
  if (n != 0) tav_report(tav::kIOFailure, text);
  return false;
}

}  // namespace tav::detail
