// A walk over the modes of a two-dimensional fax strip (T.6, or T.4 with EOLs and tag bits) that
// answers the first line holding a vertical mode whose a1 lies left of a0, which libtiff and we
// both refuse and recover from each our own way (fuzz/README.md). Empty runs (a horizontal
// mode's run of 0, a VL that puts a1 at a0) are kept in the reference as libtiff keeps them.
// The walk stops, answering none, at anything else it does not take (a bad code, an
// extension, an EOFB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tav/bilevel/detail/ccitt_codes.h"

namespace ccittscan {

class Bits {
 public:
  Bits(const std::uint8_t* data, std::size_t size, bool reversed) : d_(data), n_(size), reversed_(reversed) {}
  // -1 past the end.
  int bit() {
    if (at_ >= 8 * n_) return -1;
    const std::uint8_t b = d_[at_ / 8];
    const int k = static_cast<int>(at_++ % 8);
    return reversed_ ? (b >> k) & 1 : (b >> (7 - k)) & 1;
  }
  // Whether the next `length` bits are `code`; consumes them if so.
  bool take(std::uint16_t code, int length) {
    const std::size_t at = at_;
    for (int i = length - 1; i >= 0; --i)
      if (bit() != ((code >> i) & 1)) {
        at_ = at;
        return false;
      }
    return true;
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_, at_ = 0;
  bool reversed_;
};

// One run of the colour (terminating code after any make-up codes); -1 for a bad code.
inline long run(Bits& b, int colour) {
  namespace c = tav::ccitt::codes;
  long total = 0;
  for (;;) {
    const c::Code16* term = colour ? c::kBlackTerminating : c::kWhiteTerminating;
    const c::Code16* make = colour ? c::kBlackMakeUp : c::kWhiteMakeUp;
    bool found = false;
    for (int i = 0; i < 64 && !found; ++i)
      if (b.take(term[i].code, term[i].length)) return total + i;
    for (int i = 0; i < 27 && !found; ++i)
      if (b.take(make[i].code, make[i].length)) total += c::kMakeUpRuns[i], found = true;
    for (int i = 0; i < 13 && !found; ++i)
      if (b.take(c::kExtendedMakeUp[i].code, c::kExtendedMakeUp[i].length))
        total += c::kExtendedMakeUpRuns[i], found = true;
    if (!found) return -1;
  }
}

// The first line (from 0) with a1 left of a0, or -1. t4: EOLs before every line, each
// followed by its tag bit (1: a one-dimensional line).
inline long a1_left_of_a0(const std::uint8_t* data, std::size_t size, long width, long height, bool t4, bool reversed) {
  static constexpr struct {
    std::uint16_t code;
    int length, delta;  // delta 10: horizontal, 11: pass
  } kModes[] = {{1, 1, 0}, {3, 3, 1}, {2, 3, -1}, {1, 3, 10}, {1, 4, 11}, {3, 6, 2}, {2, 6, -2}, {3, 7, 3}, {2, 7, -3}};
  Bits b(data, size, reversed);
  std::vector<long> ref{width, width}, cur;
  for (long y = 0; y < height; ++y) {
    bool one_d = false;
    if (t4) {
      int zeros = 0, bit;
      while ((bit = b.bit()) == 0) ++zeros;
      if (bit < 0 || zeros < 11) return -1;
      const int tag = b.bit();
      if (tag < 0) return -1;
      one_d = tag == 1;
    }
    cur.clear();
    long a0 = -1;
    int colour = 0;
    while (a0 < width) {
      if (one_d) {
        const long r = run(b, colour);
        if (r < 0) return -1;
        a0 = (a0 < 0 ? 0 : a0) + r;
        if (a0 > width) return -1;
        cur.push_back(a0);
        colour ^= 1;
        continue;
      }
      // b1: the first change right of a0 to the colour opposite a0's; b2 the one after it.
      std::size_t i = 0;
      while (ref[i] < width && (ref[i] <= a0 || (i % 2) != static_cast<std::size_t>(colour))) ++i;
      const long b1 = ref[i], b2 = ref[i] < width ? ref[i + 1] : width;
      int mode = -1;
      for (int m = 0; m < 9 && mode < 0; ++m)
        if (b.take(kModes[m].code, kModes[m].length)) mode = m;
      if (mode < 0) return -1;
      const int delta = kModes[mode].delta;
      if (delta == 11) {
        a0 = b2;
      } else if (delta == 10) {
        const long r1 = run(b, colour), r2 = r1 < 0 ? -1 : run(b, colour ^ 1);
        if (r2 < 0) return -1;
        const long start = a0 < 0 ? 0 : a0;
        if (start + r1 + r2 > width) return -1;
        cur.push_back(start + r1);
        cur.push_back(start + r1 + r2);
        a0 = start + r1 + r2;
      } else {
        const long a1 = b1 + delta;
        if (a1 > width || a1 < 0) return -1;
        if (a0 >= 0 && a1 < a0) return y;
        cur.push_back(a1);
        a0 = a1;
        colour ^= 1;
      }
    }
    ref.clear();
    for (const long x : cur)
      if (x < width) ref.push_back(x);
    ref.push_back(width);
    ref.push_back(width);
  }
  return -1;
}

}  // namespace ccittscan
