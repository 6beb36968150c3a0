// Helpers of the CCITT encoder tests: PBM pages, encoding a page through the encoder links,
// and the option rows of the fixtures (tests/fixtures/ccitt-enc/make.sh).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tav/core/coding_option.h"
#include "tav/core/header.h"

namespace tavtest {

using Bytes = std::vector<std::uint8_t>;

// A bi-level page: packed rows, bit 7 of byte 0 is column 0, 1 is black.
struct Page {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<Bytes> rows;

  bool pixel(std::int32_t y, std::int32_t x) const { return (rows[y][x / 8] >> (7 - x % 8)) & 1; }
};

// A P4 file; an empty page when it cannot be read.
Page read_pbm(const std::string& path);
Bytes read_bytes(const std::string& path);
// A page from a function of (x, y).
template <class F>
Page make_page(std::int32_t width, std::int32_t height, F black) {
  Page p{width, height, {}};
  for (std::int32_t y = 0; y < height; ++y) {
    Bytes row(static_cast<std::size_t>((width + 7) / 8), 0);
    for (std::int32_t x = 0; x < width; ++x)
      if (black(x, y)) row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    p.rows.push_back(row);
  }
  return p;
}
// Random pages whose lines change a little from line to line.
Page random_page(std::int32_t width, std::int32_t height, std::uint32_t seed, double density, double change);

// The header of a page as packed gray-reverse lines.
TavHeader page_header(const Page& page);

enum class Coder { mh, mr, mmr };

// A coder and its option.
struct CoderOption {
  Coder coder;
  std::shared_ptr<TavCCITTBWOption> option;  // null: the coder's default
  const char* name;
};

CoderOption mh(std::uint8_t e, std::uint8_t eol, std::uint8_t align, const char* name = "");
CoderOption mr(std::uint8_t e, std::uint8_t align, std::int32_t k, const char* name = "");
CoderOption mmr(std::uint8_t e, const char* name = "");

// What the encoder link gave: the stream and the size of every read.
struct Encoded {
  Bytes stream;
  std::vector<int> reads;
  int line_size = 0;
};

// Encodes the page through the coder's link over a raw source (or a run-list source).
Encoded encode(const Page& page, const CoderOption& c, bool run_list_source = false);

// The option rows of the fixtures, by name.
std::vector<CoderOption> fixture_rows();

std::string fixture(const std::string& name);

}  // namespace tavtest
