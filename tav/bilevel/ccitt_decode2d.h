// Decoding of one line coded with the two-dimensional modes (MR lines with tag 0, every MMR
// line) against the reference line.
#pragma once

#include <cstdint>

#include "tav/bilevel/ccitt_decode.h"
#include "tav/bilevel/rle_line.h"

class TavDecodeCCITT2DLine {
 public:
  explicit TavDecodeCCITT2DLine(std::int32_t line_width);
  TavDecodeCCITT2DLine(const TavDecodeCCITT2DLine&) = delete;
  TavDecodeCCITT2DLine& operator=(const TavDecodeCCITT2DLine&) = delete;

  // Writes the line's runs and the terminator into out (room for the run-list size). The
  // reference is read through its cursor, which starts at its first run.
  template <class Bits>
  TavCCITTStatus decode_line(Bits& bits, std::int32_t* out, TavCPList& reference);

  std::int32_t width;
  std::uint32_t failed_code = 0;
  std::int32_t failed_length = 0;
  bool failed_eol = false;  // a horizontal-mode run consumed an EOL
  std::int32_t line_bytes = 8;  // byte size of the last run list written
  TavHuffmanCodeReader mode;
  TavHuffmanCodeReader black;
  TavHuffmanCodeReader white;
};

template <class Bits>
TavCCITTStatus TavDecodeCCITT2DLine::decode_line(Bits& bits, std::int32_t* __restrict out, TavCPList& reference) {
  using namespace tav::ccitt;
  const std::int32_t w = width;
  const std::int32_t* ref = reference.runs();
  // The cursor rests on the run that gave the last b1; it moves forward over runs that end
  // left of a0 and back by one run when a0 has not passed the run before it.
  std::int32_t c = reference.cursor;
  std::int32_t n = 0;
  std::int32_t a0 = -1;
  std::int32_t start = 0;  // first column of the open black run
  bool black_a0 = false;
  TavCCITTStatus result{1, 0};
  TavHuffmanCodeReader* failing = &mode;
  failed_eol = false;

  for (;;) {
    if (c > 0 && ref[2 * c - 1] >= a0) --c;
    while (ref[2 * c] >= 0 && ref[2 * c + 1] < a0) ++c;
    std::int32_t b1, b2;
    if (!black_a0) {
      if (ref[2 * c] >= 0 && ref[2 * c] <= a0) ++c;  // a0 lies inside this run
      if (ref[2 * c] < 0) {
        b1 = b2 = w;
      } else {
        b1 = ref[2 * c];
        b2 = ref[2 * c + 1] + 1;
      }
    } else if (ref[2 * c] < 0) {
      b1 = b2 = w;
    } else {
      b1 = ref[2 * c + 1] + 1;
      b2 = ref[2 * c + 2] < 0 ? w : ref[2 * c + 2];
    }

    const std::int32_t m = mode.get_value(bits);
    if (m >= -3 && m <= 3) {
      const std::int32_t a1 = b1 + m;
      if (a1 > w) {
        result = {-4, black_a0 ? a0 : a1};
        break;
      }
      // a1 = -1 (VL at the start of a line) is refused with the rest: no run begins left of 0.
      if (a1 < a0 || a1 < 0) {
        result = {-4, a0};
        break;
      }
      if (!black_a0) {
        start = a1;
      } else if (start <= a1 - 1) {
        put_run(out, n, start, a1 - 1);
      }
      black_a0 = !black_a0;
      a0 = a1;
    } else if (m == kTavCCITTPass) {
      a0 = b2;
    } else if (m == kTavCCITTHorizontal) {
      if (a0 < 0) a0 = 0;
      TavHuffmanCodeReader& first = black_a0 ? black : white;
      TavHuffmanCodeReader& second = black_a0 ? white : black;
      const std::int32_t r1 = decode_run(first, bits, w - a0);
      std::int32_t r2 = 0;
      if (r1 >= 0) r2 = decode_run(second, bits, w - a0 - r1);
      if (r1 < 0 || r2 < 0) {
        // A failed run fails the line as in one-dimensional coding; a0 stays.
        const std::int32_t v = r1 < 0 ? r1 : r2;
        TavHuffmanCodeReader& r = r1 < 0 ? first : second;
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
        if (r2 > 0) put_run(out, n, a0 + r1, a0 + r1 + r2 - 1);
        a0 += r1 + r2;
      } else {
        if (r1 + r2 > w - a0) {
          result = {-4, a0};
          break;
        }
        if (start <= a0 + r1 - 1) put_run(out, n, start, a0 + r1 - 1);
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

  reference.cursor = c;
  reference.current_end = ref[2 * c + 1];
  out[n] = -1;
  out[n + 1] = -1;
  line_bytes = (n + 2) * 4;
  if (result.status < 1) {
    failed_code = failing->code;
    failed_length = failing->length;
  }
  return result;
}
