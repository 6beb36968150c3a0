// A source link with a fixed header and lines, counting the calls made on it, and readers of whole images.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/test_links.h"
#include "tav/core/link.h"

namespace pixsrc {

using Bytes = std::vector<std::uint8_t>;

// Counts every read, skip and reset made on it.
using Source = tavtest::CountingReader;

using tavtest::make_source;

inline TavHeader make_header(std::int32_t width, std::int32_t height, std::int32_t bits, std::int32_t samples,
                             TavColorType* color_type = nullptr) {
  TavHeader h;
  h.width = width;
  h.height = height;
  h.bits_per_sample = bits;
  h.samples_per_pixel = samples;
  h.color_type = color_type;
  return h;
}

// Reads every line of a link into one vector per line.
inline std::vector<Bytes> read_all(TavRoot* link, std::size_t max_lines = 1000) {
  auto* r = tav_as_read(link);
  std::vector<Bytes> out;
  Bytes buf(static_cast<std::size_t>(r->line_size()));
  while (out.size() < max_lines) {
    const int n = r->read(buf.data());
    if (n <= 0) break;
    out.emplace_back(buf.begin(), buf.begin() + n);
  }
  return out;
}

using tavtest::noise;

}  // namespace pixsrc
