// The LZW decoder over any bytes. Input: a shape byte (variant, bit order, minimum code size), a
// width byte, a height byte and a row-size byte, then the code stream.
//  - every line answers 1 or -3 (no stack growth can fail here), and once it fails every later
//    line fails too;
//  - a line never writes past the description's line of bytes;
//  - a node made from a first line k delivers the same lines as one made from 0 after k lines.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tav/codecs/lzw/detail/lzw_decode.h"
#include "tav/core/memory_storage.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Run {
  std::vector<std::vector<std::uint8_t>> lines;
  std::vector<std::int32_t> status;
};

Run decode(const std::uint8_t* data, std::size_t n, std::int32_t first, const TessalyImageInfo& info,
           std::int32_t row_bytes, std::int32_t size, std::int32_t variant, std::int32_t lsb, std::int32_t keep) {
  Run run;
  ByteArrayInputStorage storage(data, static_cast<std::int32_t>(n));
  LorvenaStream* s = tavCreateStreamByLorvenaInputStorage(&storage);
  TessalyNode* node = tavlzw_decoder_new(s, first, 0x7FFFFFFF, &info, row_bytes, size, variant, lsb);
  check(node && node->status == 1);
  TessalyImageInfo got;
  check(node->info(node, &got) == 1 && got.width == info.width && got.height == info.height - first);
  bool failed = false;
  for (std::int32_t y = 0; y < got.height; ++y) {
    // Exactly the line's bytes on the heap, and a marked tail beyond them in a second buffer copy.
    std::vector<std::uint8_t> line(static_cast<std::size_t>(keep) + 16, 0xA5);
    const std::int32_t r = node->line(node, line.data());
    check(r == 1 || r == -3);
    check(!failed || r == -3);
    for (std::size_t i = static_cast<std::size_t>(keep); i < line.size(); ++i) check(line[i] == 0xA5);
    failed = r != 1;
    line.resize(static_cast<std::size_t>(keep));
    run.status.push_back(r);
    run.lines.push_back(line);
  }
  check(node->free(node) == 1);
  s->close(s);
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint8_t shape = data[0];
  const std::int32_t variant = shape & 1 ? kTavLZWVariantTIFF : kTavLZWVariantGIF;
  const std::int32_t lsb = (shape >> 1) & 1;
  const std::int32_t code_size = 1 + ((shape >> 2) % 11);
  const std::int32_t depth = shape & 0x80 ? 1 : 8;
  const std::int32_t width = 1 + data[1];
  const std::int32_t height = 1 + data[2] % 32;
  const std::int32_t line = depth == 8 ? width : (width + 7) / 8;
  const std::int32_t row_bytes = line + data[3] % 4 - 1 > 0 ? line + data[3] % 4 - 1 : 1;
  const std::int32_t keep = row_bytes < line ? row_bytes : line;
  const TessalyImageInfo info{width, height, depth << 16 | 0x48, 0, nullptr};
  const Run all = decode(data + 4, size - 4, 0, info, row_bytes, code_size, variant, lsb, keep);
  const std::int32_t first = data[3] % height;
  if (first == 0) return 0;
  const Run from = decode(data + 4, size - 4, first, info, row_bytes, code_size, variant, lsb, keep);
  for (std::size_t y = 0; y < from.lines.size(); ++y) {
    const std::size_t k = y + static_cast<std::size_t>(first);
    // A decoder that already failed while skipping fails on its first line.
    if (all.status[k] != 1) break;
    check(from.status[y] == 1 && from.lines[y] == all.lines[k]);
  }
  return 0;
}
