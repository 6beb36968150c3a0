// Helpers of the mixed-raster-content tests: Lab layers and masks as lines, one page written from
// layers built here, and the IFDs of a written file read at any offset (SubIFDs and chains).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/tiff/write_tiff_mrc.h"
#include "tiff/write_support.h"

namespace mrctest {

using writetest::Bytes;
using writetest::Lines;
using writetest::Page;

inline TavHeader lab_header(int w, int h) {
  TavHeader hd;
  hd.width = w;
  hd.height = h;
  hd.bits_per_sample = 8;
  hd.samples_per_pixel = 3;
  hd.color_type = TavColorType::itu_lab();
  return hd;
}

// Smooth colour ramps, different per seed, so that JPEG keeps them closely.
inline Lines lab_lines(int w, int h, unsigned seed) {
  Lines out;
  for (int y = 0; y < h; ++y) {
    Bytes line(static_cast<std::size_t>(w) * 3);
    for (int x = 0; x < w; ++x) {
      line[3 * x] = static_cast<std::uint8_t>((x * 2 + y + seed * 40) % 256);
      line[3 * x + 1] = static_cast<std::uint8_t>(96 + (y * 3 + seed * 11) % 64);
      line[3 * x + 2] = static_cast<std::uint8_t>(80 + (x + y + seed * 7) % 64);
    }
    out.push_back(line);
  }
  return out;
}

// A page's layers as lines.
struct PageLayers {
  int width = 0, height = 0;
  Lines mask, background, foreground;
};

inline PageLayers make_layers(int w, int h, unsigned seed, int mode) {
  PageLayers p;
  p.width = w;
  p.height = h;
  p.mask = writetest::bilevel_lines(w, h, seed);
  if (mode == 0 || mode == 2) p.background = lab_lines(w, h, seed + 1);
  if (mode == 0 || mode == 1) p.foreground = lab_lines(w, h, seed + 2);
  return p;
}

// Ends the links a refused factory left to the caller.
inline void end_layers(const TavMRCPageLayers& l) {
  for (TavRoot* link : {l.mask, l.background, l.foreground})
    if (link) link->end();
}

inline TavMRCPageLayers layer_links(const PageLayers& p) {
  TavMRCPageLayers l;
  l.mask = writetest::lines_link(writetest::bilevel_header(p.width, p.height, true), p.mask);
  if (!p.background.empty()) l.background = writetest::lines_link(lab_header(p.width, p.height), p.background);
  if (!p.foreground.empty()) l.foreground = writetest::lines_link(lab_header(p.width, p.height), p.foreground);
  return l;
}

// One IFD at a known offset, with its strips and the values of a few list tags.
struct Ifd : Page {
  std::vector<std::uint32_t> sub_ifds, image_layer, row_counts;
  double rational(const Bytes& file, std::uint32_t tag) const {
    const TavReadTIFFIFDEntry* e = entry(tag);
    if (!e || e->value + 8 > file.size()) return -1;
    const auto u32 = [&](std::size_t at) {
      return static_cast<std::uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16) |
             static_cast<std::uint32_t>(file[at + 3]) << 24;
    };
    const std::uint32_t d = u32(e->value + 4);
    return d ? static_cast<double>(u32(e->value)) / d : -1;
  }
};

inline Ifd read_ifd(const Bytes& file, std::uint32_t at) {
  Ifd p;
  p.offset = at;
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  DataInput in(&s, 1);
  s.seek_from_begin(static_cast<std::int32_t>(at));
  TavReadTIFFImageFileDirectory d;
  if (d.read(in, true) == 0) return p;
  p.entries = d.entries;
  p.next = d.next_ifd_offset;
  for (const auto& e : d.entries) {
    if (e.tag == 273) tav_read_tiff_ifd_entry_values(e, in, p.strip_offsets);
    if (e.tag == 279) tav_read_tiff_ifd_entry_values(e, in, p.byte_counts);
    if (e.tag == 330) tav_read_tiff_ifd_entry_values(e, in, p.sub_ifds);
    if (e.tag == 34732) tav_read_tiff_ifd_entry_values(e, in, p.image_layer);
    if (e.tag == 559) tav_read_tiff_ifd_entry_values(e, in, p.row_counts);
  }
  p.width = p.value(256);
  p.length = p.value(257);
  p.compression = p.value(259);
  p.photometric = p.value(262);
  return p;
}

// The IFDs of a layer's strip chain from its first IFD.
inline std::vector<Ifd> chain(const Bytes& file, std::uint32_t first) {
  std::vector<Ifd> out;
  for (std::uint32_t at = first; at != 0 && out.size() < 100; at = out.back().next) out.push_back(read_ifd(file, at));
  return out;
}

// The bytes of strip i of an IFD.
inline Bytes strip(const Bytes& file, const Ifd& p, std::size_t i) {
  if (i >= p.strip_offsets.size() || i >= p.byte_counts.size()) return {};
  const std::size_t o = p.strip_offsets[i], n = p.byte_counts[i];
  if (o + n > file.size()) return {};
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(o), file.begin() + static_cast<std::ptrdiff_t>(o + n));
}

inline Bytes flatten(const Lines& lines, std::size_t from = 0, std::size_t count = SIZE_MAX) {
  Bytes out;
  for (std::size_t y = from; y < lines.size() && y - from < count; ++y)
    out.insert(out.end(), lines[y].begin(), lines[y].end());
  return out;
}

// Writes pages from layers through one manager into a file; answers the path.
inline std::string write_pages(const tavtest::TempDir& dir, const std::string& name,
                               const std::vector<PageLayers>& pages, TavWriteTIFFMRCOption& option) {
  const std::string path = dir.file(name);
  FileOutputStorage out;
  EXPECT_TRUE(out.open(path));
  TavWriteTIFFMultiPageManager* manager = TavWriteTIFFMultiPageManager::create(&out, 0, 0x4949);
  for (const PageLayers& p : pages) {
    TavRoot* writer = TavEncodeAndWriteTIFFMRC::create(layer_links(p), manager, &option);
    EXPECT_NE(writer, nullptr);
    if (writer) writetest::run_writer(writer);
  }
  manager->finish();
  out.close();
  return path;
}

// A binary PPM's pixels.
inline Bytes ppm_pixels(const Bytes& file, int& w, int& h) {
  std::size_t at = 0;
  int fields[3] = {};
  auto skip_space = [&] {
    while (at < file.size() && std::isspace(file[at])) ++at;
  };
  if (file.size() < 2 || file[0] != 'P' || file[1] != '6') return {};
  at = 2;
  for (int& f : fields) {
    skip_space();
    while (at < file.size() && std::isdigit(file[at])) f = f * 10 + (file[at++] - '0');
  }
  ++at;
  w = fields[0];
  h = fields[1];
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
}

// The mean difference per sample between a JPEG strip as djpeg decodes it and the Lab lines from
// first on that it was made from: the strip is marked as not YCbCr, so djpeg gives back the
// components as they were stored. Negative when djpeg fails or the strip is not width x rows.
inline double djpeg_strip_error(const tavtest::TempDir& dir, const Bytes& jpeg, const Lines& expected,
                                std::size_t first, int width, int rows) {
  const std::string jpg = dir.write("strip.jpg", jpeg);
  if (writetest::run("djpeg -pnm " + jpg, dir.file("dj.err"), nullptr, dir.file("strip.ppm")) != 0) return -1;
  int pw = 0, ph = 0;
  const Bytes rgb = ppm_pixels(writetest::file_bytes(dir.file("strip.ppm")), pw, ph);
  if (pw != width || ph != rows || rgb.size() < static_cast<std::size_t>(pw) * ph * 3 ||
      first + static_cast<std::size_t>(rows) > expected.size())
    return -1;
  double error = 0;
  for (int y = 0; y < ph; ++y) {
    const Bytes& line = expected[first + static_cast<std::size_t>(y)];
    if (line.size() < static_cast<std::size_t>(pw) * 3) return -1;
    for (int x = 0; x < pw; ++x)
      for (int c = 0; c < 3; ++c) {
        const std::size_t i = 3 * static_cast<std::size_t>(x) + static_cast<std::size_t>(c);
        error += std::abs(static_cast<double>(line[i]) - rgb[3 * (static_cast<std::size_t>(y) * pw + x) + c]);
      }
  }
  return error / (static_cast<double>(pw) * ph * 3);
}

}  // namespace mrctest
