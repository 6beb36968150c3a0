// Undoing the horizontal predictor on any lines: differencing every delivered line again must
// give back the stored line, and nothing is written beyond the line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_source.h"
#include "tav/tiff/undiff_horizontal.h"

// The first input byte picks one of four depth and sample forms, the second a width from 1 to 80,
// and the rest serve as the stored lines.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const int forms[4][2] = {{1, 1}, {8, 1}, {8, 3}, {8, 4}};
  const int* form = forms[data[0] & 3];
  TavHeader h;
  h.width = 1 + data[1] % 80;
  h.height = 64;
  h.bits_per_sample = form[0];
  h.samples_per_pixel = form[1];
  const int bytes = static_cast<int>(h.raw_line_bytes());
  data += 2;
  size -= 2;
  try {
    TavRead* src = FuzzSource::create(h, data, size, bytes);
    TavRoot* link = TavUndiffHorizontal::create(src);
    if (!link) std::abort();
    auto* r = tav_as_read(link);
    // One guard byte follows the line, and it is set again before each read so that a write past
    // the end shows.
    std::vector<std::uint8_t> line(static_cast<std::size_t>(bytes) + 1);
    for (std::size_t at = 0;; at += static_cast<std::size_t>(bytes)) {
      line[static_cast<std::size_t>(bytes)] = 0xA5;
      const int got = r->read(line.data());
      if (got == 0) break;
      if (got != bytes || line[static_cast<std::size_t>(bytes)] != 0xA5) std::abort();
      const std::uint8_t* stored = data + at;
      if (form[0] == 8) {
        for (int k = 0; k < bytes; ++k) {
          // The first pixel has no left neighbour and counts from 0. Subtraction wraps at 256:
          // stored 250 then 10 is delivered as 250 then 4, and 4 - 250 gives 10 again.
          const std::uint8_t left = k >= form[1] ? line[static_cast<std::size_t>(k - form[1])] : 0;
          if (static_cast<std::uint8_t>(line[static_cast<std::size_t>(k)] - left) != stored[k]) std::abort();
        }
      } else {
        // On single bits the difference is an exclusive or: delivered 0110 must match stored 0101.
        // Whole bytes are walked, so padding bits are compared too.
        int previous = 0;
        for (int i = 0; i < bytes * 8; ++i) {
          const int bit = (line[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1;
          if ((bit ^ previous) != ((stored[i / 8] >> (7 - i % 8)) & 1)) std::abort();
          previous = bit;
        }
      }
    }
    link->end();
  } catch (const TavStatus&) {
    std::abort();  // nothing here may fail
  }
  return 0;
}
