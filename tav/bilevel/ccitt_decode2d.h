// Decoding of one line coded with the two-dimensional modes (MR lines with tag 0, every MMR
// line) against the reference line.
#pragma once

#include <cstdint>

#include "tav/bilevel/ccitt_decode.h"
#include "tav/bilevel/rle_line.h"

namespace tav::ccitt {

// Entries of the width that end a line's changing elements: the reads ahead of the search stay
// within them.
inline constexpr std::int32_t kChangeSentinels = 6;

// The changing elements of a run list of width w, for a reference line: entry k is runs[k] for
// a run's first column (k even) and runs[k] + 1 past its last (k odd), so the colour right of
// entry k is black for even k; then kChangeSentinels entries of w. runs holds ints entries
// before its closing pair; changes has room for ints + kChangeSentinels.
inline void tav_ccitt_changes_of(const std::int32_t* __restrict runs, std::int32_t ints,
                                 std::int32_t* __restrict changes, std::int32_t w) {
  for (std::int32_t i = 0; i < ints; ++i) changes[i] = runs[i] + (i & 1);
  for (std::int32_t i = 0; i < kChangeSentinels; ++i) changes[ints + i] = w;
}

// b1 and b2 of the two-dimensional modes. b1 is the first change right of a0 whose colour is
// not a0's, b2 the change after it; both are w when there is none. The searches start where
// the last one ended, as a0 never moves left within a line.

// A reference of black runs read up to its closing pair, as a TavCPList holds it.
class RunReference {
 public:
  RunReference(const std::int32_t* runs, std::int32_t w) : runs_(runs), w_(w) {}
  void find(std::int32_t a0, std::int64_t black, std::int32_t& b1, std::int32_t& b2) {
    while (change(k_) <= a0) ++k_;
    at_ = k_ + ((k_ ^ black) & 1);
    b1 = b2 = w_;
    const std::int64_t c1 = change(at_);
    if (c1 > kNone) return;
    b1 = static_cast<std::int32_t>(c1);
    const std::int64_t c2 = change(at_ + 1);
    if (c2 <= kNone) b2 = static_cast<std::int32_t>(c2);
  }
  // Index of the run that gave the last b1.
  std::int32_t run_of_b1() const { return static_cast<std::int32_t>(at_ / 2); }

 private:
  // The closing pair (and any negative column) reads as 2^32 or more: no change left.
  static constexpr std::int64_t kNone = 0x7FFFFFFF;
  std::int64_t change(std::int64_t k) const { return std::int64_t{static_cast<std::uint32_t>(runs_[k])} + (k & 1); }

  const std::int32_t* runs_;
  std::int32_t w_;
  std::int64_t k_ = 0;  // the first change right of a0
  std::int64_t at_ = 0;
};

// A reference kept as changing elements (tav_ccitt_changes_of): no tests for its end, and for
// the usual step of zero to two changes no branches and no loads that wait for a0: b1 and b2
// are picked from the five changes from the last search's place on.
class ChangeReference {
 public:
  explicit ChangeReference(const std::int32_t* changes) : changes_(changes) {}
  void find(std::int32_t a0, std::int64_t black, std::int32_t& b1, std::int32_t& b2) {
    while (changes_[k_] <= a0) ++k_;
    const std::int64_t at = k_ + ((k_ ^ black) & 1);
    b1 = changes_[at];
    b2 = changes_[at + 1];
  }

 private:
  const std::int32_t* changes_;
  std::int64_t k_ = 0;  // the first change right of a0
};

}  // namespace tav::ccitt

class TavDecodeCCITT2DLine {
 public:
  explicit TavDecodeCCITT2DLine(std::int32_t line_width);
  TavDecodeCCITT2DLine(const TavDecodeCCITT2DLine&) = delete;
  TavDecodeCCITT2DLine& operator=(const TavDecodeCCITT2DLine&) = delete;

  // Writes the line's runs and the terminator into out (room for the run-list size). The
  // reference is read from its first run; its cursor is left on the run that gave the last b1.
  template <class Bits>
  TavCCITTStatus decode_line(Bits& bits, std::int32_t* out, TavCPList& reference);

  // The same against a reference kept as changing elements (tav_ccitt_changes_of).
  template <class Bits>
  TavCCITTStatus decode_line(Bits& bits, std::int32_t* out, const std::int32_t* changes) {
    tav::ccitt::ChangeReference r(changes);
    return decode(bits, out, r);
  }

  std::int32_t width;
  std::uint32_t failed_code = 0;
  std::int32_t failed_length = 0;
  bool failed_eol = false;  // a horizontal-mode run consumed an EOL
  std::int32_t line_bytes = 8;  // byte size of the last run list written
  TavHuffmanCodeReader mode;
  TavHuffmanCodeReader black;
  TavHuffmanCodeReader white;

 private:
  template <class Bits, class Reference>
  TavCCITTStatus decode(Bits& bits, std::int32_t* out, Reference& reference);
};

template <class Bits>
TavCCITTStatus TavDecodeCCITT2DLine::decode_line(Bits& bits, std::int32_t* out, TavCPList& reference) {
  tav::ccitt::RunReference r(reference.runs(), width);
  const TavCCITTStatus s = decode(bits, out, r);
  reference.cursor = r.run_of_b1();
  reference.current_end = reference.runs()[2 * reference.cursor + 1];
  return s;
}

template <class Bits, class Reference>
TavCCITTStatus TavDecodeCCITT2DLine::decode(Bits& bits, std::int32_t* __restrict out, Reference& kept) {
  using namespace tav::ccitt;
  Reference reference = kept;  // a local copy stays in registers
  const std::int32_t w = width;
  std::int32_t a0 = -1;
  std::int32_t start = 0;  // first column of the open black run
  std::int64_t black_a0 = 0;
  RunWriter runs(out);
  TavCCITTStatus result{1, 0};
  TavHuffmanCodeReader* failing = &mode;
  failed_eol = false;
  LocalBits<Bits> local(bits);
  FastCodes mode_codes(mode), white_codes(white), black_codes(black);

  for (;;) {
    std::int32_t b1, b2;
    reference.find(a0, black_a0, b1, b2);
    const std::int32_t m = mode_codes.value(local);
    const bool pass = m == kTavCCITTPass;
    if (static_cast<std::uint32_t>(m + 3) <= 6 || pass) {
      // Vertical modes and the pass mode take one path without branches on the colour: the
      // pass mode moves a0 to b2 and keeps the colour; a vertical mode moves it to a1, opening
      // a black run from white or closing one from black.
      const std::int32_t a1 = pass ? b2 : b1 + m;
      if (!pass) {
        if (a1 > w) {
          result = {-4, black_a0 ? a0 : a1};
          break;
        }
        // a1 = -1 (VL at the start of a line) is refused with the rest: no run begins left of 0.
        if (a1 < a0 || a1 < 0) {
          result = {-4, a0};
          break;
        }
      }
      const bool turn = !pass;
      runs.put_if(turn && black_a0 && start <= a1 - 1, start, a1 - 1);
      start = turn && !black_a0 ? a1 : start;
      black_a0 ^= std::int64_t{turn};
      a0 = a1;
    } else if (m == kTavCCITTHorizontal) {
      if (a0 < 0) a0 = 0;
      FastCodes& first = black_a0 ? black_codes : white_codes;
      FastCodes& second = black_a0 ? white_codes : black_codes;
      const std::int32_t r1 = decode_run(first, local, w - a0);
      std::int32_t r2 = 0;
      if (r1 >= 0) r2 = decode_run(second, local, w - a0 - r1);
      if (r1 < 0 || r2 < 0) {
        // A failed run fails the line as in one-dimensional coding; a0 stays.
        const std::int32_t v = r1 < 0 ? r1 : r2;
        TavHuffmanCodeReader& r = r1 < 0 ? first.reader() : second.reader();
        if (v == kRunTooLong) {
          result = {-4, a0};
        } else {
          failing = &r;
          result = {failed_run_status(v, r, failed_eol), a0};
        }
        break;
      }
      if (!black_a0) {
        if (r1 >= w - a0) break;  // the white run reaches the end: the black one is dropped
        if (r2 > w - a0 - r1) {
          result = {-4, a0};
          break;
        }
        if (r2 > 0) runs.put(a0 + r1, a0 + r1 + r2 - 1);
        a0 += r1 + r2;
      } else {
        if (r1 + r2 > w - a0) {
          result = {-4, a0};
          break;
        }
        if (start <= a0 + r1 - 1) runs.put(start, a0 + r1 - 1);
        a0 += r1 + r2;
        start = a0;
      }
    } else {
      // No mode: the zeros of an EOL or EOFB, the end of the data, or bits of no code.
      if (m == mode.end_of_data)
        result = {-11, a0};
      else
        result = {mode.code == 0 ? -201 : -4, a0};
      break;
    }
    if (static_cast<std::uint32_t>(a0) >= static_cast<std::uint32_t>(w)) break;
  }

  local.store();
  kept = reference;
  line_bytes = runs.close();
  if (result.status < 1) {
    failed_code = failing->code;
    failed_length = failing->length;
  }
  return result;
}
