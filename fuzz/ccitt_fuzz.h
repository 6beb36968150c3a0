// Shared part of the CCITT decoder fuzz targets. Input: width (2 bytes, little-endian, 13
// bits), height (2 bytes, 10 bits), option flags (end code 1, EOL 2, byte align 4, reversed
// bits 8), piece size - 1, then the code stream. Every line must be a sound run list.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tav/bilevel/ccitt_decoders.h"
#include "tav/bilevel/read_code.h"
#include "tav/core/memory_storage.h"

namespace ccittfuzz {

struct Input {
  std::int32_t width, height;
  std::uint8_t flags;
  std::uint32_t piece;
  const std::uint8_t* data;
  std::int32_t size;
};

inline bool parse(const std::uint8_t* data, std::size_t size, Input& in) {
  if (size < 6 || size > (1u << 20)) return false;
  in.width = (data[0] | (data[1] << 8)) & 0x1FFF;
  in.height = (data[2] | (data[3] << 8)) & 0x3FF;
  in.flags = data[4];
  in.piece = data[5] + 1u;
  in.data = data + 6;
  in.size = static_cast<std::int32_t>(size - 6);
  return true;
}

// Runs inside the line, left to right, apart from each other, within the buffer.
inline void check_line(const std::uint8_t* line, int bytes, std::int32_t width, int line_size) {
  if (bytes < 8 || bytes % 8 || bytes > line_size) std::abort();
  std::vector<std::int32_t> v(static_cast<std::size_t>(bytes / 4));
  std::memcpy(v.data(), line, static_cast<std::size_t>(bytes));
  const std::size_t pairs = v.size() / 2 - 1;
  if (v[2 * pairs] != -1 || v[2 * pairs + 1] != -1) std::abort();
  if (pairs > static_cast<std::size_t>((width + 1) / 2)) std::abort();
  std::int32_t next = 0;
  for (std::size_t i = 0; i < pairs; ++i) {
    const std::int32_t f = v[2 * i], l = v[2 * i + 1];
    if (f < next || l < f || l >= width) std::abort();
    next = l + 2;
  }
}

// Decodes the page with the decoder that make builds over the coded reader; then resets it, skips
// some lines and decodes the rest again: the same lines must come, and a page that failed must
// fail at the same line.
template <class Make>
void run(const Input& in, std::int32_t encode_type, Make make) {
  ByteArrayInputStorage storage(in.data, in.size);
  TavHeader h;
  h.width = in.width;
  h.height = in.height;
  h.bits_per_sample = 1;
  h.samples_per_pixel = 1;
  h.encode_type = encode_type;
  TavRead* link = nullptr;
  TavReadCode* code = nullptr;
  std::vector<std::vector<std::uint8_t>> lines;
  bool failed = false;
  try {
    code = TavReadCode::create(&storage, in.piece, h, (in.flags & 8) != 0);
    link = make(code);
    if (!link) {
      code->end();
      return;
    }
    std::vector<std::uint8_t> line(static_cast<std::size_t>(link->line_size()));
    for (int i = 0; i <= in.height; ++i) {
      const int n = link->read(line.data());
      if (i == in.height && n != 0) std::abort();
      if (n) check_line(line.data(), n, in.width, link->line_size());
      if (i < in.height) lines.emplace_back(line.begin(), line.begin() + n);
    }
  } catch (const TavStatus&) {
    // No EOL where a line must begin: the page's chain fails.
    failed = true;
  }
  if (!link) {
    // Refused (a width of 0): the coded reader stays ours.
    if (code) code->end();
    return;
  }
  const auto done = static_cast<int>(lines.size());  // lines delivered before any failure
  const int skip = in.height ? (in.flags >> 4) % (in.height + 1) : 0;
  bool failed_again = false;
  int at = 0;
  try {
    link->reset();
    std::vector<std::uint8_t> line(static_cast<std::size_t>(link->line_size()));
    at = link->skip(skip);
    if (at != skip) std::abort();
    for (; at <= in.height; ++at) {
      const int n = link->read(line.data());
      if (at == in.height) {
        if (n != 0) std::abort();
        break;
      }
      const auto& want = lines[static_cast<std::size_t>(at)];
      if (static_cast<std::size_t>(n) != want.size() || !std::equal(want.begin(), want.end(), line.begin()))
        std::abort();
    }
  } catch (const TavStatus&) {
    failed_again = true;
  }
  // Failed again exactly where the first pass did (within the skipped lines or at that line).
  if (failed != failed_again || (failed && !(at == done || (at == 0 && done < skip)))) std::abort();
  link->end();
}

}  // namespace ccittfuzz
