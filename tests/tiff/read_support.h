// Helpers of the TIFF reading tests: uncompressed source pages built in memory, libtiff's and
// ImageMagick's tools run over them, and pages read back through TavReadTIFF.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/image_source.h"
#include "support/temp_dir.h"
#include "tav/core/color_type.h"
#include "tav/core/link.h"
#include "tav/core/memory_storage.h"
#include "tav/tiff/read_tiff.h"
#include "tiff/tiff_bytes.h"

namespace readtest {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<Bytes>;

// A page's pixels with what an uncompressed TIFF of it needs.
struct Source {
  std::uint32_t width = 0, height = 0, bits = 8, samples = 1, photometric = 1;
  Lines lines;
  std::size_t line_bytes() const { return (std::size_t{width} * samples * bits + 7) / 8; }
};

// Random pixels; 1-bit pages get runs (so the fax codes have work), unused bits of the last byte 0.
inline Source random_source(std::uint32_t w, std::uint32_t h, std::uint32_t bits, std::uint32_t samples,
                            std::uint32_t photometric, unsigned seed) {
  Source s{w, h, bits, samples, photometric, {}};
  std::mt19937 rng(seed);
  const std::size_t n = s.line_bytes();
  for (std::uint32_t y = 0; y < h; ++y) {
    Bytes line(n, 0);
    if (bits == 1 && samples == 1) {
      bool black = (y % 2) == 0;
      for (std::uint32_t x = 0; x < w;) {
        const std::uint32_t run = 1 + rng() % (y % 7 == 0 ? 300 : 20);
        for (std::uint32_t i = 0; i < run && x < w; ++i, ++x)
          if (black) line[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        black = !black;
      }
    } else {
      // Smooth rows with some noise, so that LZW and the predictor see realistic data.
      for (std::size_t i = 0; i < n; ++i) line[i] = static_cast<std::uint8_t>((i * 3 + y * 5) / 4 + rng() % 8);
      const std::uint64_t used = std::uint64_t{w} * samples * bits;
      if (used % 8) line.back() &= static_cast<std::uint8_t>(0xFF << (8 - used % 8));
    }
    s.lines.push_back(line);
  }
  return s;
}

// An uncompressed TIFF of the page: strips of rows_per_strip rows (0: one strip), extra fields added.
inline Bytes uncompressed_tiff(const Source& s, std::uint32_t rows_per_strip = 0, bool big_endian = false,
                               const std::vector<tifftest::TiffBytes::Field>& extra = {}) {
  tifftest::TiffBytes t(big_endian);
  const std::uint32_t rps = rows_per_strip ? rows_per_strip : s.height;
  const std::uint32_t strips = (s.height + rps - 1) / rps;
  // Pixel data first, right after the file header.
  std::vector<std::uint64_t> offsets, counts;
  for (std::uint32_t k = 0; k < strips; ++k) {
    offsets.push_back(t.bytes().size());
    std::uint64_t bytes = 0;
    for (std::uint32_t y = k * rps; y < std::min(s.height, (k + 1) * rps); ++y) {
      t.append(s.lines[y]);
      bytes += s.lines[y].size();
    }
    counts.push_back(bytes);
  }
  std::vector<tifftest::TiffBytes::Field> f = {
      t.field(256, 4, {s.width}, 4),
      t.field(257, 4, {s.height}, 4),
      t.field(258, 3, std::vector<std::uint64_t>(s.samples, s.bits), 2),
      t.field(259, 3, {1}, 2),
      t.field(262, 3, {s.photometric}, 2),
      t.field(273, 4, offsets, 4),
      t.field(277, 3, {s.samples}, 2),
      t.field(278, 4, {rps}, 4),
      t.field(279, 4, counts, 4),
      t.field(284, 3, {1}, 2),
  };
  for (const auto& e : extra) f.push_back(e);
  std::sort(f.begin(), f.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
  t.ifd(f);
  return t.bytes();
}

inline bool have_tool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The page's lines through TavReadTIFF::create; empty when no link was made.
inline Lines read_tiff(const Bytes& file, int keep_runs = 0, TavHeader* header = nullptr) {
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  TavReadTIFFHeader* h = keep_runs ? TavReadTIFF::private_header(&s, 3) : nullptr;
  TavRoot* link = TavReadTIFF::create(&s, h, keep_runs);
  delete h;
  if (!link) return {};
  if (header) link->header(*header);
  Lines lines = tavtest::read_lines(link, 1u << 20, 16);
  link->end();
  return lines;
}

// Lines cut to the page's line bytes with the unused bits of the last byte cleared.
inline Lines packed(const Lines& lines, const Source& s) {
  Lines out;
  const std::size_t n = s.line_bytes();
  const std::uint64_t used = std::uint64_t{s.width} * s.samples * s.bits;
  for (Bytes l : lines) {
    l.resize(n);
    if (used % 8 && n) l.back() &= static_cast<std::uint8_t>(0xFF << (8 - used % 8));
    out.push_back(l);
  }
  return out;
}

// The pages of a stream of binary PBM images (as tifftopnm writes one for each page); a set
// bit is black.
inline std::vector<Source> pbm_pages(const Bytes& stream) {
  std::vector<Source> pages;
  std::size_t i = 0;
  const auto number = [&]() {
    while (i < stream.size() && (std::isspace(stream[i]) || stream[i] == '#')) {
      if (stream[i] == '#')
        while (i < stream.size() && stream[i] != '\n') ++i;
      ++i;
    }
    std::uint32_t v = 0;
    while (i < stream.size() && std::isdigit(stream[i])) v = v * 10 + (stream[i++] - '0');
    return v;
  };
  while (i + 2 < stream.size() && stream[i] == 'P' && stream[i + 1] == '4') {
    i += 2;
    Source p;
    p.width = number();
    p.height = number();
    p.bits = 1;
    p.photometric = 0;
    ++i;  // the one white-space byte before the bits
    const std::size_t n = p.line_bytes();
    for (std::uint32_t y = 0; y < p.height && i + n <= stream.size(); ++y, i += n)
      p.lines.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(i),
                           stream.begin() + static_cast<std::ptrdiff_t>(i + n));
    pages.push_back(p);
  }
  return pages;
}

// A binary PGM or PPM of 16-bit samples (P5 or P6, maxval above 255) as lines of host-order
// samples; empty when it is none.
inline Source pnm16_page(const Bytes& file) {
  Source p;
  if (file.size() < 3 || file[0] != 'P' || (file[1] != '5' && file[1] != '6')) return p;
  std::size_t i = 2;
  const auto number = [&]() {
    while (i < file.size() && std::isspace(file[i])) ++i;
    std::uint32_t v = 0;
    while (i < file.size() && std::isdigit(file[i])) v = v * 10 + (file[i++] - '0');
    return v;
  };
  p.samples = file[1] == '6' ? 3 : 1;
  p.width = number();
  p.height = number();
  if (number() <= 255) return {};
  p.bits = 16;
  ++i;
  const std::size_t n = p.line_bytes();
  for (std::uint32_t y = 0; y < p.height && i + n <= file.size(); ++y, i += n) {
    Bytes line(n);
    for (std::size_t k = 0; k + 1 < n; k += 2) {
      const auto v = static_cast<std::uint16_t>(file[i + k] << 8 | file[i + k + 1]);
      std::memcpy(&line[k], &v, 2);
    }
    p.lines.push_back(line);
  }
  return p;
}

// 1-bit lines as black bits whatever their colour type says (a set bit of a gray page is white).
inline Lines ink(Lines lines, const TavHeader& h) {
  if (h.color_type && h.color_type->is_gray())
    for (Bytes& l : lines)
      for (std::uint8_t& b : l) b = static_cast<std::uint8_t>(~b);
  return lines;
}

}  // namespace readtest
