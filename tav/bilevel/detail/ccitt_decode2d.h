// Decoding of one line coded with the two-dimensional modes (MR lines with tag 0, every MMR
// line) against the reference line.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>

#include "tav/bilevel/detail/ccitt_decode.h"
#include "tav/bilevel/rle_line.h"

namespace tav::ccitt {

// A reference line as changing elements: one entry of -1 before them, so that the entry left
// of b1 can always be read, and entries of the width after them, so that the reads ahead of
// the search stay within them.
inline constexpr std::int32_t kChangeLead = 1;
inline constexpr std::int32_t kChangeSentinels = 6;

// The changing elements of a run list of width w, for a reference line: after the lead, entry k
// is runs[k] for a run's first column (k even) and runs[k] + 1 past its last (k odd), so the
// colour right of entry k is black for even k; then kChangeSentinels entries of w. runs holds
// ints entries before its closing pair; changes has room for kChangeLead + ints +
// kChangeSentinels. Maximal runs in column order give changes that rise strictly up to w.
inline void tav_ccitt_changes_of(const std::int32_t* __restrict runs, std::int32_t ints,
                                 std::int32_t* __restrict changes, std::int32_t w) {
  changes[0] = -1;
  std::int32_t* c = changes + kChangeLead;
  for (std::int32_t i = 0; i < ints; ++i) c[i] = runs[i] + (i & 1);
  for (std::int32_t i = 0; i < kChangeSentinels; ++i) c[ints + i] = w;
}

// The changes a line of w columns keeps for its empty runs (no encoder writes many); a line with
// more fails.
constexpr std::int32_t tav_ccitt_empty_run_room(std::int32_t w) { return w / 8 + 8; }

// The run list of n changing elements (n even, after the lead), as tav_ccitt_changes_of would
// take it back: the pairs and the closing pair. Answers the list's bytes. With empty runs
// (changes at the column of the one before) an even count of equal changes is no change and an
// odd count one.
inline std::int32_t tav_ccitt_runs_of(const std::int32_t* __restrict changes, std::int32_t n,
                                      std::int32_t* __restrict runs, bool empty_runs = false) {
  const std::int32_t* c = changes + kChangeLead;
  std::int32_t k = n;
  if (!empty_runs) {
    for (std::int32_t i = 0; i < n; ++i) runs[i] = c[i] - (i & 1);
  } else {
    k = 0;
    for (std::int32_t i = 0; i < n;) {
      std::int32_t j = i + 1;
      while (j < n && c[j] == c[i]) ++j;
      if ((j - i) & 1) {
        runs[k] = c[i] - (k & 1);
        ++k;
      }
      i = j;
    }
  }
  runs[k] = -1;
  runs[k + 1] = -1;
  return (k + 2) * 4;
}

// b1 and b2 of the two-dimensional modes. b1 is the first change right of a0 whose colour is
// not a0's, b2 the change after it; both are w when there is none. The searches start where
// the last one ended, as a0 never moves left within a line.

// Two modes at once, for the changing-element decoder: entry x tells what the next kPairBits
// bits x begin with. Bits 0-3: the first mode's value + 3 (vertical 0-6, horizontal 7, pass 8),
// kNoMode when its code is none of these; bits 4-6 its length. Bits 7-10: a vertical or pass
// mode that follows within the bits, value + 3, else kNoMode; bits 11-14 the length of both
// (of the first alone when there is no second).
inline constexpr int kPairBits = 12;
inline constexpr std::uint32_t kNoMode = 15;
// The mode codes of T.4, MSB first: {bits, length, value}.
struct ModeCode {
  std::uint32_t bits;
  std::int32_t length;
  std::int32_t value;
};
inline constexpr ModeCode kModeCodes[] = {{0b1, 1, 0},       {0b011, 3, 1},     {0b010, 3, -1},
                                          {0b001, 3, 4},     {0b0001, 4, 5},    {0b000011, 6, 2},
                                          {0b000010, 6, -2}, {0b0000011, 7, 3}, {0b0000010, 7, -3}};
// The index in kModeCodes of the mode code at the top of the n bits x (zeros below them), or -1.
constexpr int mode_code_at(std::uint32_t x, std::int32_t n) {
  for (int i = 0; i < static_cast<int>(std::size(kModeCodes)); ++i)
    if (kModeCodes[i].length <= n && x >> (n - kModeCodes[i].length) == kModeCodes[i].bits) return i;
  return -1;
}
struct ModePairs {
  std::uint16_t entry[1 << kPairBits];
};
constexpr ModePairs make_mode_pairs() {
  ModePairs t{};
  for (std::uint32_t x = 0; x < (1u << kPairBits); ++x) {
    std::uint32_t e = kNoMode | kNoMode << 7;
    const int i1 = mode_code_at(x, kPairBits);
    if (i1 >= 0) {
      const ModeCode m1 = kModeCodes[i1];
      e = static_cast<std::uint32_t>(m1.value + 3) | static_cast<std::uint32_t>(m1.length) << 4 | kNoMode << 7 |
          static_cast<std::uint32_t>(m1.length) << 11;
      const std::int32_t left = kPairBits - m1.length;
      const int i2 = m1.value == kTavCCITTHorizontal ? -1 : mode_code_at(x & ((1u << left) - 1), left);
      if (i2 >= 0 && kModeCodes[i2].value != kTavCCITTHorizontal)
        e = (e & 0x7F) | static_cast<std::uint32_t>(kModeCodes[i2].value + 3) << 7 |
            static_cast<std::uint32_t>(m1.length + kModeCodes[i2].length) << 11;
    }
    t.entry[x] = static_cast<std::uint16_t>(e);
  }
  return t;
}
inline constexpr ModePairs kModePairs = make_mode_pairs();

// Where decode_changes stands: b1 in the reference, the next change of the line, a0 and the
// last change (or the lead).
struct Cursor {
  const std::int32_t* at;
  std::int32_t* out;
  std::int32_t a0;
  std::int32_t last;
  const std::int32_t* first;  // the line's first change: the count tells the colour of a0
};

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

  // Decodes the line against a reference kept as changing elements (tav_ccitt_changes_of)
  // into changing elements (change_count after the lead, then the sentinels), so it can be the
  // next line's reference, and tav_ccitt_runs_of (with empty_runs) gives the run list
  // decode_line would write. An empty run is kept as a change at the column of the one before,
  // as libtiff keeps a run of 0 in its reference, and b1 of the next line may stand on it;
  // without empty runs line is what tav_ccitt_changes_of makes of that run list. line has room
  // for kChangeLead + width + 2 + tav_ccitt_empty_run_room(width) + kChangeSentinels entries;
  // line_bytes is set as decode_line sets it. reference_empty_runs false says that the
  // reference has none (a line decoded with empty_runs 0, or made by tav_ccitt_changes_of),
  // which spares rows of V0 codes a test.
  template <class Bits>
  TavCCITTStatus decode_changes(Bits& bits, const std::int32_t* changes, std::int32_t* line,
                                bool reference_empty_runs = true);

  std::int32_t width;
  std::uint32_t failed_code = 0;
  std::int32_t failed_length = 0;
  bool failed_eol = false;        // a horizontal-mode run consumed an EOL
  std::int32_t line_bytes = 8;    // byte size of the last run list written
  std::int32_t change_count = 0;  // changes decode_changes wrote
  std::int32_t empty_runs = 0;    // how many of them are empty runs
  TavHuffmanCodeReader mode;
  TavHuffmanCodeReader black;
  TavHuffmanCodeReader white;

 private:
  // The pair table (tav::ccitt::kModePairs) stands for the mode reader's table.
  bool pairs_ = false;
  // The two runs of a horizontal mode at once (tav::ccitt::run_pairs_of).
  static constexpr int kRunPairBits = tav::ccitt::kRunPairBits;
  const tav::ccitt::RunPairs* run_pairs_;

  template <class Bits, class Reference>
  TavCCITTStatus decode(Bits& bits, std::int32_t* out, Reference& reference);

  template <bool kEmptyRuns, class Bits>
  static std::uint32_t run_common(tav::ccitt::Cursor& c, tav::ccitt::LocalBits<Bits>& bits, std::int32_t w,
                                  const std::uint32_t (*run_pairs)[1 << kRunPairBits]);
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

// The modes against changing elements, into changing elements. at is the index of b1, the
// first change right of a0 of the other colour (even while a0 is white); b2 is the change
// after it. Changes rise strictly up to the width, so each mode moves at by a known step: V0
// to b2 (at + 1), pass to the change after b2 (at + 2), VR to at + 1 and VL to at - 1 or
// at + 1; the search that follows only runs after a VR mode that passed b2 and after
// horizontal mode. It keeps the colour's parity and ends at the width's entries. Modes come
// two at a time from the pair table where they can; the mode reader itself takes the rest and
// the end of the data.
// The line's own changes are written as the modes make them, so the colour of a0 is the
// parity of their count: a vertical mode adds a1, a horizontal one the ends of its two runs.
// A change equal to the last one (an empty run) is kept too, so they rise but not strictly, and
// b1 steps over such changes as over any other; at the end an odd count drops the open black
// run, as the run list never holds one. While the line has no change yet, a pass mode leaves b1
// where it lands, as libtiff does.
template <class Bits>
TavCCITTStatus TavDecodeCCITT2DLine::decode_changes(Bits& bits, const std::int32_t* changes,
                                                    std::int32_t* __restrict line, bool reference_empty_runs) {
  using namespace tav::ccitt;
  const std::int32_t* at = changes + kChangeLead;  // b1
  const std::int32_t w = width;
  std::int32_t a0 = -1;
  line[0] = -1;
  std::int32_t* const first = line + kChangeLead;
  std::int32_t* __restrict out = first;  // the next change
  std::int32_t last = -1;                // the change before it, or the lead
  TavCCITTStatus result{1, 0};
  TavHuffmanCodeReader* failing = &mode;
  failed_eol = false;
  LocalBits<Bits> local(bits);
  FastCodes white_codes(white), black_codes(black);
  std::int32_t empties = 0;
  const std::int32_t empty_room = tav_ccitt_empty_run_room(w);
  auto black_a0 = [&] { return ((out - first) & 1) != 0; };
  // Adds the change c (>= last); false when the line has no room left for an empty run.
  auto put = [&](std::int32_t c) {
    if (c == last) [[unlikely]] {
      if (empties == empty_room) return false;
      ++empties;
    }
    *out++ = c;
    last = c;
    return true;
  };
  // A pair needs its own bits and those of the mode reader's look at its second code.
  const int mode_width = mode.lookup_width();
  const int pair_need = pairs_ ? kPairBits + mode_width : 64;
  // A mode from the pair table that the line fails on, or a horizontal mode, is left in the mode
  // reader as its own look-up would have left it: the lookup bits and the code's length.
  auto keep_mode = [&](std::int32_t length) {
    if (length < 0) return;  // the reader took it itself
    mode.code = static_cast<std::uint32_t>(local.acc >> (local.count + length - mode_width)) & ((1u << mode_width) - 1);
    mode.length = length;
  };

  // A vertical or pass mode of the given code length (-1: read by the mode reader); false when
  // the line ends with it (result tells how).
  auto vertical_or_pass = [&](std::int32_t m, std::int32_t length) -> bool {
    const std::int32_t b1 = at[0];
    const std::int32_t b2 = at[1];
    // The pass mode moves a0 to b2 and keeps the colour; a vertical mode moves it to a1 and
    // adds a1 as a change.
    const bool pass = m == kTavCCITTPass;
    const std::int32_t a1 = pass ? b2 : b1 + m;
    if (!pass) {
      if (a1 > w) {
        result = {-4, black_a0() ? a0 : a1};
        keep_mode(length);
        return false;
      }
      // a1 = -1 (VL at the start of a line) is refused with the rest: no run begins left of 0.
      if (a1 < a0 || a1 < 0) {
        result = {-4, a0};
        keep_mode(length);
        return false;
      }
      if (!put(a1)) {
        result = {-4, a0};
        keep_mode(length);
        return false;
      }
    }
    // Left of b1 only the change before it can lie right of a VL's a1.
    at = m < 0 && at[-1] > a1 ? at - 1 : at + 1 + std::ptrdiff_t{pass};
    a0 = a1;
    if (static_cast<std::uint32_t>(a0) >= static_cast<std::uint32_t>(w)) return false;
    while (*at <= a0 && out != first) at += 2;
    return true;
  };

  for (;;) {
    if (pairs_) {
      // The common modes in a loop of their own; it stops before anything else, or after the
      // first code of a pair whose second needs the path below.
      tav::ccitt::Cursor c{at, out, a0, last, first};
      const std::uint32_t pending = reference_empty_runs ? run_common<true>(c, local, w, run_pairs_->entry)
                                                         : run_common<false>(c, local, w, run_pairs_->entry);
      at = c.at;
      out = c.out;
      a0 = c.a0;
      last = c.last;
      if (pending != kNoMode) {
        if (!vertical_or_pass(static_cast<std::int32_t>(pending & 15) - 3, static_cast<std::int32_t>(pending >> 4)))
          break;
        continue;
      }
    }
    std::int32_t m;
    std::int32_t length = -1;
    std::uint32_t second = kNoMode;
    std::int32_t pair_length = 0;
    std::uint32_t e = kNoMode;
    if (local.has(pair_need)) e = kModePairs.entry[(local.acc >> (local.count - kPairBits)) & ((1u << kPairBits) - 1)];
    if ((e & 15) != kNoMode) {
      length = static_cast<std::int32_t>((e >> 4) & 7);
      local.count -= length;
      m = static_cast<std::int32_t>(e & 15) - 3;
      second = (e >> 7) & 15;
      pair_length = static_cast<std::int32_t>(e >> 11);
    } else {
      local.store();
      m = mode.get_value(bits);
      local.load();
    }
    if (static_cast<std::uint32_t>(m + 3) <= 6 || m == kTavCCITTPass) {
      if (!vertical_or_pass(m, length)) break;
      if (second != kNoMode) {
        local.count -= pair_length - length;
        if (!vertical_or_pass(static_cast<std::int32_t>(second) - 3, pair_length - length)) break;
      }
    } else if (m == kTavCCITTHorizontal) {
      keep_mode(length);
      if (a0 < 0) a0 = 0;
      const bool black = black_a0();
      FastCodes& one = black ? black_codes : white_codes;
      FastCodes& then = black ? white_codes : black_codes;
      std::int32_t r1, r2;
      std::uint32_t both = 0;
      if (local.has(kRunPairBits))
        both = run_pairs_->entry[black][(local.acc >> (local.count - kRunPairBits)) & ((1u << kRunPairBits) - 1)];
      if (both != 0) {
        r1 = static_cast<std::int32_t>(both & 63);
        r2 = static_cast<std::int32_t>((both >> 6) & 63);
        local.count -= static_cast<int>(both >> 12);
      } else {
        r1 = decode_run(one, local, w - a0);
        r2 = 0;
        if (r1 >= 0) r2 = decode_run(then, local, w - a0 - r1);
      }
      if (r1 < 0 || r2 < 0) {
        // A failed run fails the line as in one-dimensional coding; a0 stays.
        const std::int32_t v = r1 < 0 ? r1 : r2;
        TavHuffmanCodeReader& r = r1 < 0 ? one.reader() : then.reader();
        if (v == kRunTooLong) {
          result = {-4, a0};
        } else {
          failing = &r;
          result = {failed_run_status(v, r, failed_eol), a0};
        }
        break;
      }
      // The white run reaching the end ends the line (the black one is dropped); the pair
      // passing the width fails it.
      if (!black && r1 >= w - a0) break;
      if (r2 > w - a0 - r1) {
        result = {-4, a0};
        break;
      }
      if (!put(a0 + r1)) {
        result = {-4, a0};
        break;
      }
      a0 += r1 + r2;
      // From black the second change opens a run; at the width it would only open an empty one.
      if ((!black || a0 < w) && !put(a0)) {
        result = {-4, a0};
        break;
      }
      if (static_cast<std::uint32_t>(a0) >= static_cast<std::uint32_t>(w)) break;
      // A horizontal mode passes a few reference runs: the first two steps without a branch.
      at += 2 * std::ptrdiff_t{*at <= a0};
      at += 2 * std::ptrdiff_t{*at <= a0};
      while (*at <= a0) at += 2;
    } else {
      // No mode: the zeros of an EOL or EOFB, the end of the data, or bits of no code.
      if (m == mode.end_of_data)
        result = {-11, a0};
      else
        result = {mode.code == 0 ? -201 : -4, a0};
      break;
    }
  }

  local.store();
  std::int32_t n = static_cast<std::int32_t>(out - first);
  n -= n & 1;
  for (std::int32_t i = 0; i < kChangeSentinels; ++i) first[n + i] = w;
  change_count = n;
  empty_runs = empties;
  line_bytes = (n + 2) * 4;
  if (empties) {
    // The pairs the run list keeps: an odd count of equal changes stands for one.
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < n;) {
      std::int32_t j = i + 1;
      while (j < n && first[j] == first[i]) ++j;
      kept += (j - i) & 1;
      i = j;
    }
    line_bytes = (kept + 2) * 4;
  }
  if (result.status < 1) {
    failed_code = failing->code;
    failed_length = failing->length;
  }
  return result;
}

// Vertical and pass modes, two to a look-up of the pair table, and horizontal modes whose two
// runs the run-pair table finds, as long as nothing needs the full path: a mode that ends or
// fails the line or takes back a change, a longer run, no mode, the last bits of the data.
// Answers kNoMode when it stopped before a look-up's first code; else it took the first code
// and the second's bits, and answers the second (value + 3, its length from bit 4) for the
// caller to do.
template <bool kEmptyRuns, class Bits>
std::uint32_t TavDecodeCCITT2DLine::run_common(tav::ccitt::Cursor& c, tav::ccitt::LocalBits<Bits>& bits,
                                               const std::int32_t w,
                                               const std::uint32_t (*run_pairs)[1 << kRunPairBits]) {
  using namespace tav::ccitt;
  // In locals, so that they stay in registers whatever the caller keeps.
  const std::int32_t* at = c.at;
  std::int32_t* __restrict out = c.out;
  std::int32_t a0 = c.a0;
  const std::int32_t* const first = c.first;
  // The lowest a1 of a plain vertical mode: at a0 or right of it, never the last change (an
  // empty run, taken back by the full path). The last change is at a0 unless a pass mode moved
  // a0 past it, and it is always the one before out (the lead before the first).
  std::int32_t lo = c.a0 == c.last ? c.a0 + 1 : c.a0;
  // The unread bits also at the top of a word, so that a look-up takes one shift and a code's
  // bits go with another. The reader's word is kept as it is: it still holds the bits taken
  // (the full path rebuilds a failed mode's code from them).
  std::uint64_t acc = bits.acc;
  int count = bits.count;
  std::uint64_t window = count > 0 ? acc << (64 - count) : 0;
  // A pair and what its second code needs looked at, or the horizontal code and two runs.
  constexpr int kNeed = kPairBits + 7 > 3 + kRunPairBits ? kPairBits + 7 : 3 + kRunPairBits;
  std::uint32_t pending = kNoMode;
  // Whether the mode k (value + 3, vertical or pass) goes without the full path.
  auto plain = [&](std::uint32_t k) {
    if (k == kTavCCITTPass + 3) return at[1] < w;
    const std::int32_t a1 = at[0] + static_cast<std::int32_t>(k) - 3;
    return static_cast<std::uint32_t>(a1 - lo) < static_cast<std::uint32_t>(w - lo);
  };
  auto take = [&](std::uint32_t k) {
    const bool pass = k == kTavCCITTPass + 3;
    const std::int32_t m = static_cast<std::int32_t>(k) - 3;
    const std::int32_t a1 = pass ? at[1] : at[0] + m;
    if (!pass) *out++ = a1;
    lo = pass ? a1 : a1 + 1;
    // The step depends on the mode alone, so the next look-ups need not wait on the loads; a
    // VL left of the change before b1 (only from VL2 on) steps back after it.
    at += pass ? 2 : 1;
    if (m < 0 && at[-2] > a1) [[unlikely]]
      at -= 2;
    a0 = a1;
    // (Only a reference with empty runs can hold a change at a0 after a pass mode.)
    while (*at <= a0 && (!kEmptyRuns || out != first)) [[unlikely]] at += 2;
  };
  for (;;) {
    if (count < kNeed) {
      bits.acc = acc;
      bits.count = count;
      const bool enough = bits.has(kNeed);
      acc = bits.acc;
      count = bits.count;
      window = count > 0 ? acc << (64 - count) : 0;
      if (!enough) break;
    }
    // V0 codes (one bit each) in a row copy as many changes of the reference: b1 > a0 always,
    // so each is a plain mode while it lies inside the line and right of the one before (an
    // empty run of the reference is stepped over below). The window's zeros past the bits held
    // end the row before them; a row of 64 (all bits held) takes 63, so the shift stays within
    // the word.
    if (const int n = std::min(std::countl_one(window), 63); n >= 2) {
      int i = 0;
      while (i < n && at[i] < w && (!kEmptyRuns || at[i] > at[i - 1])) {
        out[i] = at[i];
        ++i;
      }
      if (i > 0) {
        out += i;
        at += i;
        a0 = out[-1];
        lo = a0 + 1;
        if constexpr (kEmptyRuns)
          while (*at <= a0) [[unlikely]] at += 2;
        window <<= i;
        count -= i;
        continue;
      }
    }
    const std::uint32_t e = kModePairs.entry[window >> (64 - kPairBits)];
    const std::uint32_t k1 = e & 15;
    if (k1 == kTavCCITTHorizontal + 3) {
      const auto l1 = static_cast<int>((e >> 4) & 7);
      const bool black = ((out - first) & 1) != 0;
      const std::uint32_t both = run_pairs[black][(window << l1) >> (64 - kRunPairBits)];
      const std::int32_t from = a0 < 0 ? 0 : a0;
      const std::int32_t c1 = from + static_cast<std::int32_t>(both & 63);
      const std::int32_t c2 = c1 + static_cast<std::int32_t>((both >> 6) & 63);
      // Two changes inside the line, neither taking one back.
      if (both == 0 || c2 >= w || c2 == c1 || c1 < lo) break;
      const int taken = l1 + static_cast<int>(both >> 12);
      window <<= taken;
      count -= taken;
      out[0] = c1;
      out[1] = c2;
      out += 2;
      a0 = c2;
      lo = c2 + 1;
      at += 2 * std::ptrdiff_t{*at <= a0};
      at += 2 * std::ptrdiff_t{*at <= a0};
      while (*at <= a0) at += 2;
      continue;
    }
    if (k1 == kNoMode || !plain(k1)) break;
    // Both codes' bits go at once; a second that needs the full path is left to the caller.
    const auto both = static_cast<int>(e >> 11);
    window <<= both;
    count -= both;
    take(k1);
    const std::uint32_t k2 = (e >> 7) & 15;
    if (k2 == kNoMode) continue;
    if (!plain(k2)) {
      const int l2 = both - static_cast<int>((e >> 4) & 7);
      pending = k2 | static_cast<std::uint32_t>(l2) << 4;
      break;
    }
    take(k2);
  }
  c = {at, out, a0, out[-1], first};
  bits.acc = acc;
  bits.count = count;
  return pending;
}
