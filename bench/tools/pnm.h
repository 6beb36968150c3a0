// Reading and writing binary PBM, PGM and PPM files for the whole-process tools.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tav/core/header.h"
#include "tav/core/link.h"

namespace tavbench {

// A binary PNM file mapped into memory.
struct Pnm {
  std::string magic;  // P4, P5 or P6
  int width = 0, height = 0;
  const unsigned char* file = nullptr;
  std::size_t size = 0;
  std::size_t data = 0;  // offset of the first sample

  Pnm() = default;
  Pnm(const Pnm&) = delete;
  Pnm& operator=(const Pnm&) = delete;
  ~Pnm() {
    if (file) munmap(const_cast<unsigned char*>(file), size);
  }
  int samples() const { return magic == "P6" ? 3 : 1; }
  int bits() const { return magic == "P4" ? 1 : 8; }
  int stride() const { return magic == "P4" ? (width + 7) / 8 : width * samples(); }
  const unsigned char* pixels() const { return file + data; }
};

// Maps the file; false when it cannot be read or is no binary PNM with 8-bit samples.
inline bool read_pnm(const char* path, Pnm& p) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st {};
  void* map = MAP_FAILED;
  if (fstat(fd, &st) == 0 && st.st_size >= 2)
    map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return false;
  p.file = static_cast<const unsigned char*>(map);
  p.size = static_cast<std::size_t>(st.st_size);
  const std::string text(reinterpret_cast<const char*>(p.file), std::min<std::size_t>(p.size, 256));
  p.magic = text.substr(0, 2);
  if (p.magic != "P4" && p.magic != "P5" && p.magic != "P6") return false;
  std::size_t pos = 2;
  std::vector<long> fields;
  const std::size_t wanted = p.magic == "P4" ? 2 : 3;
  while (fields.size() < wanted && pos < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[pos]))) {
      ++pos;
    } else if (text[pos] == '#') {
      while (pos < text.size() && text[pos] != '\n') ++pos;
    } else if (std::isdigit(static_cast<unsigned char>(text[pos]))) {
      char* end = nullptr;
      fields.push_back(std::strtol(text.c_str() + pos, &end, 10));
      pos = static_cast<std::size_t>(end - text.c_str());
    } else {
      return false;
    }
  }
  if (fields.size() != wanted || (wanted == 3 && fields[2] != 255)) return false;
  if (fields[0] <= 0 || fields[1] <= 0 || fields[0] > 1 << 20 || fields[1] > 1 << 20) return false;
  p.width = static_cast<int>(fields[0]);
  p.height = static_cast<int>(fields[1]);
  p.data = pos + 1;
  return p.size >= p.data + static_cast<std::size_t>(p.stride()) * static_cast<std::size_t>(p.height);
}

// The header of a binary PNM of the given layout.
inline void write_pnm_header(std::FILE* f, int bits, int samples, int width, int height) {
  if (bits == 1)
    std::fprintf(f, "P4\n%d %d\n", width, height);
  else
    std::fprintf(f, "%s\n%d %d\n255\n", samples == 3 ? "P6" : "P5", width, height);
}

// Writes every line of a reader link as a PNM file of its description; false when the file
// cannot be made.
inline bool write_link_pnm(const char* path, TavRoot* r) {
  const TavHeader out(r);
  auto* reader = tav_as_read(r);
  std::vector<unsigned char> line(static_cast<std::size_t>(reader->line_size()));
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  // Blocks of 64 KiB: a buffer that stays in the cache, not a megabyte of fresh pages to fault in.
  const std::unique_ptr<char[]> buffer(new char[1 << 16]);
  std::setvbuf(f, buffer.get(), _IOFBF, 1 << 16);
  write_pnm_header(f, out.bits_per_sample, out.samples_per_pixel, out.width, out.height);
  for (int n; (n = reader->read(line.data())) > 0;) std::fwrite(line.data(), 1, static_cast<std::size_t>(n), f);
  std::fclose(f);
  return true;
}

}  // namespace tavbench
