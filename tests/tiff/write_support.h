// Helpers of the TIFF writing tests: bi-level pages as lines, running a page writer to its end,
// reading a written file's pages back through the IFD reader, and libtiff's tools.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_links.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"
#include "tav/tiff/read_ifd.h"

namespace writetest {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<Bytes>;

inline TavHeader bilevel_header(int w, int h, bool gray_reverse) {
  TavHeader hd;
  hd.width = w;
  hd.height = h;
  hd.bits_per_sample = 1;
  hd.samples_per_pixel = 1;
  hd.color_type = gray_reverse ? TavColorType::default_gray_reverse() : TavColorType::default_gray();
  return hd;
}

// A page with runs of every length, different on every line; unused bits of a line's last byte 0.
inline Lines bilevel_lines(int w, int h, unsigned seed) {
  Lines out;
  std::uint32_t x = seed * 2654435761u + 1;
  const int bytes = (w + 7) / 8;
  for (int y = 0; y < h; ++y) {
    Bytes line(static_cast<std::size_t>(bytes), 0);
    int col = 0;
    bool black = (y % 3) == 0;
    while (col < w) {
      x = x * 1103515245u + 12345u;
      const int run = 1 + static_cast<int>((x >> 16) % (y % 5 == 0 ? 200u : 23u));
      for (int i = 0; i < run && col < w; ++i, ++col)
        if (black) line[static_cast<std::size_t>(col / 8)] |= static_cast<std::uint8_t>(0x80 >> (col % 8));
      black = !black;
    }
    out.push_back(line);
  }
  return out;
}

inline Lines inverted(Lines lines, int w) {
  for (Bytes& l : lines) {
    for (auto& b : l) b = static_cast<std::uint8_t>(~b);
    if (w % 8) l.back() &= static_cast<std::uint8_t>(0xFF << (8 - w % 8));
  }
  return lines;
}

inline TavRead* lines_link(const TavHeader& h, const Lines& lines) { return tavtest::LinesReader::create(h, lines); }

// write() until it answers 0; answers the calls that stored something.
inline int run_writer(TavRoot* writer) {
  if (!dynamic_cast<TavWrite*>(writer)) return -1;
  const auto n = static_cast<int>(tavtest::run_writer(writer));
  writer->end();
  return n;
}

inline Bytes file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// One page of a file as our IFD reader sees it.
struct Page {
  std::uint32_t offset = 0;
  std::vector<TavReadTIFFIFDEntry> entries;
  std::vector<std::uint32_t> strip_offsets, byte_counts;
  std::uint32_t width = 0, length = 0, compression = 0, photometric = 0, next = 0;
  const TavReadTIFFIFDEntry* entry(std::uint32_t tag) const {
    for (const auto& e : entries)
      if (e.tag == tag) return &e;
    return nullptr;
  }
  std::uint32_t value(std::uint32_t tag, std::uint32_t absent = 0xDEADBEEF) const {
    const TavReadTIFFIFDEntry* e = entry(tag);
    return e ? e->single_value() : absent;
  }
};

inline std::vector<Page> read_pages(const Bytes& file) {
  std::vector<Page> pages;
  if (file.size() < 8) return pages;
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  const bool little = file[0] == 'I';
  DataInput in(&s, little ? 1 : 0);
  std::uint32_t at = little ? (file[4] | file[5] << 8 | file[6] << 16 | static_cast<std::uint32_t>(file[7]) << 24)
                            : (static_cast<std::uint32_t>(file[4]) << 24 | file[5] << 16 | file[6] << 8 | file[7]);
  while (at != 0 && pages.size() < 1000) {
    Page p;
    p.offset = at;
    s.seek_from_begin(static_cast<std::int32_t>(at));
    TavReadTIFFImageFileDirectory d;
    if (d.read(in, true) == 0) break;
    p.entries = d.entries;
    p.next = d.next_ifd_offset;
    for (const auto& e : d.entries) {
      if (e.tag == 273) tav_read_tiff_ifd_entry_values(e, in, p.strip_offsets);
      if (e.tag == 279) tav_read_tiff_ifd_entry_values(e, in, p.byte_counts);
    }
    p.width = p.value(256);
    p.length = p.value(257);
    p.compression = p.value(259);
    p.photometric = p.value(262);
    pages.push_back(p);
    at = p.next;
  }
  return pages;
}

// The uncompressed lines of a page (bytes per line from the width, one bit per pixel).
inline Lines raw_lines(const Bytes& file, const Page& p, int bytes_per_line) {
  Bytes data;
  for (std::size_t i = 0; i < p.strip_offsets.size() && i < p.byte_counts.size(); ++i) {
    const std::size_t o = p.strip_offsets[i], n = p.byte_counts[i];
    if (o + n > file.size()) return {};
    data.insert(data.end(), file.begin() + static_cast<std::ptrdiff_t>(o),
                file.begin() + static_cast<std::ptrdiff_t>(o + n));
  }
  Lines out;
  for (std::size_t at = 0; at + static_cast<std::size_t>(bytes_per_line) <= data.size();
       at += static_cast<std::size_t>(bytes_per_line))
    out.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(at) + bytes_per_line);
  return out;
}

// The raster of a PNM file (P4, or P5 and P6 of one maxval; 16-bit samples stay big-endian).
inline Bytes pnm_raster(const Bytes& f) {
  const int numbers = f.size() > 1 && f[1] == '4' ? 2 : 3;
  int fields = 0;
  std::size_t at = 2;
  while (fields < numbers && at < f.size()) {
    while (at < f.size() && std::isspace(f[at])) ++at;
    while (at < f.size() && std::isdigit(f[at])) ++at;
    ++fields;
  }
  return Bytes(f.begin() + static_cast<std::ptrdiff_t>(at + 1), f.end());
}

inline bool have_tool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a command; answers its exit status and, through err, what it wrote to standard error.
// Paths are the tests' own temporary files.
inline int run(const std::string& command, const std::string& err_path, std::string* err,
               const std::string& out_path = "/dev/null") {
  const int rc = std::system((command + " >" + out_path + " 2>" + err_path).c_str());
  if (err) {
    const Bytes e = file_bytes(err_path);
    err->assign(e.begin(), e.end());
  }
  return rc;
}

}  // namespace writetest
