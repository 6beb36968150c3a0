// The render's scalings as a whole process over a PBM or PGM file, so that hyperfine can time
// them against another program doing the same on the same file:
//   tav_scale_pnm SETTING in.pnm out.pnm WIDTH HEIGHT [indexed]
// SETTING is the SCALE_BLK value (0 to 3). A PBM's set bits are black; with "indexed" a PGM's
// samples are read as indices into a gray colormap, as a palette page is.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tav/core/color_type.h"
#include "tav/core/read_raw.h"
#include "tav/core/status.h"
#include "tools/render_scale.h"

namespace {

struct Pnm {
  std::string magic;
  int width = 0, height = 0;
  std::vector<unsigned char> bytes;
  std::size_t data = 0;  // offset of the first sample
};

bool parse(Pnm& p) {
  const std::string text(p.bytes.begin(), p.bytes.begin() + static_cast<long>(std::min<std::size_t>(p.bytes.size(), 256)));
  std::size_t pos = 0;
  std::vector<long> fields;
  p.magic = text.substr(0, 2);
  pos = 2;
  const std::size_t wanted = p.magic == "P4" ? 2 : 3;
  while (fields.size() < wanted && pos < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[pos]))) {
      ++pos;
    } else if (text[pos] == '#') {
      while (pos < text.size() && text[pos] != '\n') ++pos;
    } else {
      std::size_t used = 0;
      fields.push_back(std::stol(text.substr(pos), &used));
      pos += used;
    }
  }
  if (fields.size() != wanted || (p.magic != "P4" && p.magic != "P5")) return false;
  p.width = static_cast<int>(fields[0]);
  p.height = static_cast<int>(fields[1]);
  p.data = pos + 1;
  const std::size_t row = p.magic == "P4" ? static_cast<std::size_t>((p.width + 7) / 8) : static_cast<std::size_t>(p.width);
  return p.width > 0 && p.height > 0 && p.bytes.size() >= p.data + row * static_cast<std::size_t>(p.height);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s SETTING in.pnm out.pnm WIDTH HEIGHT [indexed]\n", argv[0]);
    return 2;
  }
  Pnm p;
  if (std::FILE* f = std::fopen(argv[2], "rb")) {
    unsigned char chunk[1 << 16];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) p.bytes.insert(p.bytes.end(), chunk, chunk + n);
    std::fclose(f);
  }
  if (p.bytes.size() < 2 || !parse(p)) {
    std::fprintf(stderr, "%s: not a PBM or 8-bit PGM\n", argv[2]);
    return 1;
  }
  const bool bilevel = p.magic == "P4";
  TavHeader h;
  h.width = p.width;
  h.height = p.height;
  h.bits_per_sample = bilevel ? 1 : 8;
  h.samples_per_pixel = 1;
  h.color_type = bilevel ? TavColorType::s_gray_reverse() : TavColorType::s_gray();
  if (argc > 6 && std::strcmp(argv[6], "indexed") == 0 && !bilevel) {
    auto* map = new TavColormapUInt8x3(256);
    for (int e = 0; e < 256; ++e)
      for (int c = 0; c < 3; ++c) map->set(e, c, e);
    h.colormap = TavCountedPtr<TavColormap>(map);
    h.color_type = TavColorType::s_rgb();
  }
  const int stride = bilevel ? (p.width + 7) / 8 : p.width;
  try {
    TavRoot* page = TavReadRawFromByteArray::create(p.bytes.data() + p.data, h, stride, false, false);
    TavRoot* r = tavbench::render_scale(page, std::atoi(argv[1]), p.width, p.height, std::atoi(argv[4]), std::atoi(argv[5]));
    const TavHeader out(r);
    auto* reader = tav_as_read(r);
    std::vector<unsigned char> line(static_cast<std::size_t>(reader->line_size()));
    std::FILE* f = std::fopen(argv[3], "wb");
    if (!f) return 1;
    const char* magic = out.bits_per_sample == 1 ? "P4" : out.samples_per_pixel == 3 ? "P6" : "P5";
    std::fprintf(f, out.bits_per_sample == 1 ? "%s\n%d %d\n" : "%s\n%d %d\n255\n", magic, out.width, out.height);
    for (int n; (n = reader->read(line.data())) > 0;) std::fwrite(line.data(), 1, static_cast<std::size_t>(n), f);
    std::fclose(f);
    r->end();
  } catch (const TavStatus& s) {
    std::fprintf(stderr, "TAV error! code:%d\n", s.code);
    return 1;
  }
  return 0;
}
