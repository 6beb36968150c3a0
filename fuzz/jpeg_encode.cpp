// The JPEG encoder node over random sizes, depth codes, quality words, sampling divisors, modes,
// restart intervals and line data: depths other than 8 and 24 bits are refused with nothing
// written, every stream starts with SOI, a completed one ends with EOI, and a stopped one too.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "tav/codecs/jpeg/detail/jpeg_encoder.h"
#include "tav/core/memory_storage.h"
#include "tav/core/tessaly.h"

// Drives one encoder node through its whole life on settings and pixels taken from the input. The
// first 14 bytes choose size, depth, quality, divisors, restart interval, mode and line count, and
// the rest fill the lines. Start, line, free and close run in that order, then the stored bytes
// are checked against what start answered and how many lines were sent. A broken expectation
// aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 14) return 0;
  const int width = 1 + (data[0] | (data[1] & 0x03) << 8);  // up to 1024
  const int height = data[2] | (data[3] & 0x01) << 8;       // 0: not yet known
  // Depth codes: the two the encoder takes, then those it must refuse.
  static const std::int32_t kDepths[] = {8 << 16 | 72,
                                         24 << 16 | 40,
                                         24 << 16 | 8,
                                         8 << 16 | 71,
                                         16 << 16 | 72,
                                         1 << 16 | 73,
                                         0,
                                         32 << 16 | 96,
                                         48 << 16 | 8,
                                         -1};
  const std::int32_t depth = kDepths[data[12] % (sizeof kDepths / sizeof kDepths[0])];
  const bool gray = (depth >> 16) == 8;
  // Works one way only: a depth outside this set must not start, while one inside it may still be
  // refused for another setting, such as the divisors.
  const bool accepted = depth == (8 << 16 | 72) || depth == (8 << 16 | 71) || (depth >> 16) == 24;
  static const std::uint8_t kDivisors[3] = {1, 2, 4};
  TavJPEGCodecHeader r;
  r.width = width;
  r.height = height;
  r.depth_code = depth;
  switch (data[13] % 4) {
    case 0: r.quality_word = -(data[5] % 101); break;
    case 1: r.quality_word = std::numeric_limits<std::int32_t>::min(); break;
    case 2: r.quality_word = std::numeric_limits<std::int32_t>::max(); break;
    default: r.quality_word = (data[5] << 8 | data[13]) * 131; break;
  }
  r.divisors[0] = r.divisors[3] = 1;
  // One byte picks both pairs: 5 gives 5 % 3 = 2, so 4 here, and 5 / 3 = 1, so 2 below.
  r.divisors[1] = r.divisors[2] = kDivisors[data[6] % 3];
  r.divisors[4] = r.divisors[5] = kDivisors[(data[6] / 3) % 3];
  if (data[6] >= 0xF0) r.divisors[2] = 3;  // refused
  r.restart_interval = data[7] & 0x0F;
  const int app = (data[8] & 3) == 0 ? 1 : (data[8] & 3) == 1 ? 4 : 8;
  const int mode = data[9] % 3;
  // 0 to 511, drawn apart from the height, so a run may stop short, fit exactly or go past the
  // end.
  const int lines = data[10] | (data[11] & 0x01) << 8;
  // The parameter bytes must all be read before this step; afterwards data[0] is the first pixel
  // byte.
  data += 14;
  size -= 14;

  MemoryOutputStorage memory(1024);
  LorvenaStream* s = tavCreateStreamByLorvenaOutputStorage(&memory);
  if (!s) return 0;
  TessalyNode* n = tavjpeg_encoder_new(s, app, 0, mode);
  const int started = n->start(n, &r);
  if (!accepted && started == 1) std::abort();
  const int bytes = width * (gray ? 1 : 3);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(bytes));
  // With the height unknown, at most 511 lines are sent, so this limit is never reached.
  const int expected = height == 0 ? 0xFFFF : height;
  bool closed = false;
  for (int y = 0; started == 1 && y < lines; ++y) {
    // Pixel bytes repeat when they run out, and are zero when there are none.
    for (int i = 0; i < bytes; ++i) line[static_cast<std::size_t>(i)] = size ? data[(y * bytes + i) % size] : 0;
    const int st = n->line(n, line.data());
    if (y < expected && st != 1) std::abort();
    if (y >= expected && st != -3) std::abort();
    closed = closed || y + 1 == expected;
  }
  n->free(n);
  s->close(s);
  // Read only after free and close, so that the ending of a stopped stream is included.
  InputStorage* in = memory.to_input();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(in->size()));
  if (!out.empty()) in->read(out.data(), in->size());
  delete in;
  if (started != 1) {
    if (started != -2) std::abort();
    if (!out.empty()) std::abort();
    return 0;
  }
  if (out.size() < 4 || out[0] != 0xFF || out[1] != 0xD8) std::abort();
  const bool any = lines > 0;
  // With no lines sent, only the length and the opening marker are checked.
  if ((closed || any) && (out[out.size() - 2] != 0xFF || out[out.size() - 1] != 0xD9)) std::abort();
  return 0;
}
