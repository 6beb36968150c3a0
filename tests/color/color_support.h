// Shared by the colour tests: sources of given pixels, line reading, and samples as bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/test_links.h"
#include "tav/color/color_transformer.h"
#include "tav/core/color_type.h"

namespace colortest {

using Bytes = std::vector<std::uint8_t>;
using Page = std::vector<Bytes>;

inline TavHeader header(std::int32_t width, std::int32_t height, std::int32_t bits, std::int32_t samples,
                        TavColorType* type = nullptr, std::int32_t format = 0) {
  TavHeader h = tavtest::raw_header(width, height, bits, samples);
  h.sample_format = format;
  h.color_type = type;
  return h;
}

// Native-order bytes of word samples.
template <class W>
Bytes bytes_of(const std::vector<W>& samples) {
  Bytes b(samples.size() * sizeof(W));
  if (!b.empty()) std::memcpy(b.data(), samples.data(), b.size());
  return b;
}
template <class W>
std::vector<W> words_of(const Bytes& b) {
  std::vector<W> w(b.size() / sizeof(W));
  if (!w.empty()) std::memcpy(w.data(), b.data(), w.size() * sizeof(W));
  return w;
}

// Every line of link, then the link ended.
inline Page read_and_end(TavRoot* link) {
  Page p = tavtest::read_all(tav_as_read(link));
  link->end();
  return p;
}

// Runs transformer t over n pixels from src into dst (sized by the caller).
inline void run(ColorTransformer& t, const Bytes& src, Bytes& dst, unsigned n) {
  t.transform(src.data(), dst.data(), n);
}

}  // namespace colortest
