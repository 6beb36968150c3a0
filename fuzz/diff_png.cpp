// PNG files against libpng with the transformations our reader applies (indices of 1- and 8-bit
// palettes and 1-bit gray kept, other depths expanded to 8 bits, 16 bits stripped, alpha composed
// over bKGD or white, the file's gamma to a 2.2 display). Both ignore the chunks' CRCs, as the
// targets' copy of our reader does. Rule: when libpng reads every row without an error, we deliver
// the same rows, as many; when it fails on a row, our rows above it are its rows.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/diff_report.h"
#include "fuzz/format_read.h"
#include "tav/core/memory_storage.h"
#include "tav/formats/png/read_png.h"
#include "tests/support/libpng_reader_transforms.h"

namespace {

using Rows = std::vector<std::vector<std::uint8_t>>;

struct Memory {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
};

void peer_read(png_structp png, png_bytep out, png_size_t n) {
  auto* m = static_cast<Memory*>(png_get_io_ptr(png));
  if (n > m->size - m->at) png_error(png, "short");
  std::memcpy(out, m->data + m->at, n);
  m->at += n;
}
void peer_warning(png_structp, png_const_charp) {}
void peer_error(png_structp png, png_const_charp text) {
  std::snprintf(static_cast<char*>(png_get_error_ptr(png)), 256, "%s", text);
  png_longjmp(png, 1);
}

struct Peer {
  bool header = false;
  bool clean = false;
  bool interlaced = false;
  std::uint32_t width = 0, height = 0;
  Rows rows;
  std::size_t good = 0;
  char text[256] = "";
};

Peer libpng_read(const std::uint8_t* data, std::size_t size) {
  Peer p;
  Memory m{data, size};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, p.text, peer_error, peer_warning);
  png_infop info = png_create_info_struct(png);
  // Volatile across the jump.
  volatile std::size_t row = 0;
  if (setjmp(png_jmpbuf(png))) {
    p.good = p.interlaced ? 0 : row;
    png_destroy_read_struct(&png, &info, nullptr);
    return p;
  }
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_read_fn(png, &m, peer_read);
  png_read_info(png, info);
  p.width = png_get_image_width(png, info);
  p.height = png_get_image_height(png, info);
  if (std::int64_t{p.width} * p.height > kFuzzMaxPixels) {
    png_destroy_read_struct(&png, &info, nullptr);
    return p;
  }
  p.header = true;
  const int passes = libpng_reader_transforms(png, info);
  p.interlaced = passes > 1;
  const std::size_t bytes = png_get_rowbytes(png, info);
  p.rows.assign(p.height, std::vector<std::uint8_t>(bytes));
  for (int k = 0; k < passes; ++k) {
    for (std::size_t y = 0; y < p.height; ++y) {
      row = y;
      png_read_row(png, p.rows[y].data(), nullptr);
    }
  }
  p.good = p.height;
  p.clean = true;
  png_destroy_read_struct(&png, &info, nullptr);
  return p;
}

struct Ours {
  bool made = false;
  bool failed = false;
  Rows rows;
};

Ours our_read(const std::uint8_t* data, std::size_t size) {
  Ours o;
  ByteArrayInputStorage storage(data, static_cast<std::int32_t>(size));
  TavReadPNGHeader* h = nullptr;
  TavRoot* link = nullptr;
  try {
    h = TavReadPNG::private_header(&storage);
    if (h) link = TavReadPNG::create(&storage, h);
    if (link) {
      o.made = true;
      TavRead* r = tav_as_read(link);
      const TavHeader d(link);
      o.failed = !diff_read_rows(r, d.height, o.rows);
    }
  } catch (const TavStatus&) {
    o.failed = true;
  }
  fuzz_end_link(link);
  if (h) TavPrivateHeader::release(h);
  return o;
}

int report(const char* what, const Peer& p, const Ours& o, std::size_t row) {
  std::fprintf(stderr,
               "difference: %s at row %zu\n  libpng: %ux%u, interlaced %d, clean %d, good %zu, said \"%s\"\n"
               "  ours: made %d failed %d, %zu rows\n",
               what, row, p.width, p.height, p.interlaced, p.clean, p.good, p.text, o.made, o.failed, o.rows.size());
  diff_found();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8 || size > (1 << 18)) return 0;
  const Peer p = libpng_read(data, size);
  if (!p.header) return 0;
  const Ours o = our_read(data, size);
  if (!o.made) {
    if (p.clean) return report("we refuse a file libpng reads", p, o, 0);
    return 0;
  }
  const std::size_t n = std::min(p.good, o.rows.size());
  for (std::size_t y = 0; y < n; ++y)
    if (p.rows[y] != o.rows[y]) return report("rows differ", p, o, y);
  if (p.clean && (o.failed || o.rows.size() != p.height)) return report("we fail on a file libpng reads", p, o, n);
  return 0;
}
