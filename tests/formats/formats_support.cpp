/*
 * Brings a netpbm reference and a decoded link to the same 8-bit RGB Image, so that a test can
 * compare the two with ==. One path goes from file bytes through the netpbm parser; the other
 * takes the link's raw lines first and then expands them by what the header says of samples, depth
 * and colour. The link stays the caller's to end. A read that stops early leaves rgb shorter than
 * width and height promise, so the comparison fails.
 */
#include "formats_support.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tav/core/color_type.h"
#include "tav/core/header.h"

namespace formatstest {

std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream f(std::string(TAV_FIXTURES) + "/formats/" + name, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

Image parse_pnm(const std::vector<std::uint8_t>& b) {
  std::size_t pos = 0;
  auto token = [&]() {
    while (pos < b.size() && (std::isspace(b[pos]) || b[pos] == '#')) {
      if (b[pos] == '#')
        while (pos < b.size() && b[pos] != '\n') ++pos;
      else
        ++pos;
    }
    std::string t;
    while (pos < b.size() && !std::isspace(b[pos])) t += static_cast<char>(b[pos++]);
    return t;
  };
  Image img;
  const std::string magic = token();
  img.width = std::stoi(token());
  img.height = std::stoi(token());
  const int maxval = magic == "P4" || magic == "P1" ? 1 : std::stoi(token());
  // Only one byte is skipped after the header, because binary samples may themselves look like
  // whitespace. P1 skips whitespace before each digit instead.
  if (magic != "P1") ++pos;
  if (maxval != 1 && maxval != 255) throw std::runtime_error("pnm maxval");
  const std::size_t n = static_cast<std::size_t>(img.width) * img.height;
  img.rgb.resize(n * 3);
  const std::size_t row4 = (static_cast<std::size_t>(img.width) + 7) / 8;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t r, g, bl;
    if (magic == "P6") {
      r = b.at(pos + 3 * i), g = b.at(pos + 3 * i + 1), bl = b.at(pos + 3 * i + 2);
    } else if (magic == "P1") {
      while (pos < b.size() && std::isspace(b[pos])) ++pos;
      r = g = bl = b.at(pos++) == '1' ? 0 : 255;
    } else if (magic == "P5") {
      r = g = bl = b.at(pos + i);
    } else {
      const std::size_t y = i / img.width, x = i % img.width;
      // Rows are padded to whole bytes, highest bit leftmost: at width 10 a row takes 2 bytes, and
      // x = 9 is bit 6 of the second. A set bit is black.
      r = g = bl = (b.at(pos + y * row4 + x / 8) >> (7 - x % 8)) & 1 ? 0 : 255;
    }
    img.rgb[3 * i] = r, img.rgb[3 * i + 1] = g, img.rgb[3 * i + 2] = bl;
  }
  return img;
}

std::vector<std::vector<std::uint8_t>> lines_of(TavRoot* link) {
  std::vector<std::vector<std::uint8_t>> out;
  auto* r = tav_as_read(link);
  const TavHeader h(link);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(std::max(r->line_size(), 1)));
  for (std::int32_t y = 0; y < h.height; ++y) {
    const int n = r->read(line.data());
    if (n <= 0) break;
    out.emplace_back(line.begin(), line.begin() + n);
  }
  return out;
}

Image rgb_of(TavRoot* link) {
  const TavHeader h(link);
  Image img;
  img.width = h.width;
  img.height = h.height;
  const bool reverse = h.color_type == TavColorType::default_gray_reverse();
  for (const auto& line : lines_of(link)) {
    for (std::int32_t x = 0; x < h.width; ++x) {
      std::uint8_t px[3];
      if (h.samples_per_pixel >= 3) {
        for (int c = 0; c < 3; ++c) px[c] = line.at(static_cast<std::size_t>(x) * h.samples_per_pixel + c);
      } else {
        std::uint32_t v = h.bits_per_sample == 1 ? (line.at(x / 8) >> (7 - x % 8)) & 1 : line.at(x);
        if (h.colormap) {
          for (int c = 0; c < 3; ++c) px[c] = h.colormap->data()[3 * v + c];
        } else {
          // Scaling comes before inversion: a set bit becomes 255 and then 0 under gray-reverse,
          // where inverting first would give 254.
          if (h.bits_per_sample == 1) v = v ? 255 : 0;
          if (reverse) v = 255 - v;
          px[0] = px[1] = px[2] = static_cast<std::uint8_t>(v);
        }
      }
      img.rgb.insert(img.rgb.end(), px, px + 3);
    }
  }
  return img;
}

}  // namespace formatstest
