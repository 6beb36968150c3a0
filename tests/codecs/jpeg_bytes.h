// Byte strings for the JPEG tests: segments assembled by hand and the committed fixtures.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tav/codecs/jpeg/detail/jpeg_context.h"

namespace jpegtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes fixture(const std::string& name) {
  return tavtest::read_file(std::string(TAV_FIXTURES) + "/jpeg/" + name);
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A 16-bit length (counting itself), then the body.
inline Bytes with_length(const Bytes& body) {
  Bytes b(body.size() + 2);
  b[0] = static_cast<std::uint8_t>((body.size() + 2) >> 8);
  b[1] = static_cast<std::uint8_t>(body.size() + 2);
  std::copy(body.begin(), body.end(), b.begin() + 2);
  return b;
}

inline Bytes segment(int marker, const Bytes& payload) {
  return cat({Bytes{0xFF, static_cast<std::uint8_t>(marker)}, with_length(payload)});
}

// One DHT table of the standard lists: 0 luminance DC, 1 chrominance DC, 2 and 3 the AC ones.
inline Bytes standard_table(int class_index, int which) {
  Bytes b = {static_cast<std::uint8_t>(class_index)};
  const std::uint8_t* c = tavjpeg_standard_counts(which);
  b.insert(b.end(), c, c + 16);
  const std::uint8_t* v = tavjpeg_standard_values(which);
  b.insert(b.end(), v, v + tavjpeg_standard_value_count(which));
  return b;
}

}  // namespace jpegtest
