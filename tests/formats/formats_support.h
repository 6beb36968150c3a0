// Shared helpers of the format reader tests: fixtures, netpbm references and reading a link to RGB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tav/core/link.h"

namespace formatstest {

// A file of tests/fixtures/formats; empty when missing.
std::vector<std::uint8_t> fixture(const std::string& name);

struct Image {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> rgb;  // width x height x 3
  bool operator==(const Image&) const = default;
};

// A binary PPM, PGM or PBM (P6, P5, P4) as RGB.
Image parse_pnm(const std::vector<std::uint8_t>& bytes);

// Every line of the link, as delivered.
std::vector<std::vector<std::uint8_t>> lines_of(TavRoot* link);

// Every line of the link as RGB: palette indices through the colormap, gray and 1-bit by their
// colour type (gray-reverse inverted: a set bit is black), 3 samples as they are.
Image rgb_of(TavRoot* link);

// Ends the link when the scope ends.
struct LinkEnd {
  TavRoot* link;
  ~LinkEnd() {
    if (link) link->end();
  }
};

}  // namespace formatstest
