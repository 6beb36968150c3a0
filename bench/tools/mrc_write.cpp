// One page written as TIFF-FX mixed raster content (Profile M) as a whole process, so that a script
// can take its time and peak memory per page height:
//   tav_mrc_write page OUT.ppm [FACTOR]    an A4 300-dpi colour page, FACTOR times as tall, as PPM
//   tav_mrc_write IN OUT.tif MODE [ROWS]   IN (any file read) with layer mode MODE (0 three layers,
//                                          1 mask and foreground, 2 mask and background), an MMR mask
//                                          and JPEG layers, ROWS rows per strip (0: one strip)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../tests/mrc/mask_pages.h"
#include "tav/core/coding_option.h"
#include "tav/core/file_storage.h"
#include "tav/core/status.h"
#include "tav/formats/image_info.h"
#include "tav/tiff/write_tiff_mrc.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508;  // A4 at 300 dpi

// Two inks of text, a tinted box with red text and a grainy photo, repeated down the page.
int write_page(const char* path, int factor) {
  const masktest::Mask text = masktest::text_mask(kWidth, kHeight, 33, 33);
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 1;
  std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight * factor);
  masktest::Lcg rng(5);
  std::vector<unsigned char> line(static_cast<std::size_t>(kWidth) * 3);
  for (int y = 0; y < kHeight * factor; ++y) {
    const int py = y % kHeight;
    for (int x = 0; x < kWidth; ++x) {
      unsigned char* px = &line[static_cast<std::size_t>(x) * 3];
      const bool photo = x >= 1300 && x <= 2300 && py >= 1800 && py <= 3200;
      const bool box = x >= 150 && x <= 1200 && py >= 2000 && py <= 3000;
      px[0] = px[1] = px[2] = 255;
      if (photo) {
        const int g = 60 + (py - 1800) * 100 / 1400 + ((x / 37 + py / 53) % 5) * 6 + static_cast<int>(rng.below(12));
        px[0] = static_cast<unsigned char>(g + (x - 1300) * 60 / 1000);
        px[1] = static_cast<unsigned char>(g);
        px[2] = static_cast<unsigned char>(g / 2 + 40 + static_cast<int>(rng.below(6)));
      } else if (box) {
        px[0] = 250, px[1] = 232, px[2] = 228;
      }
      if (!photo && text.at(x, py)) {
        if (box)
          px[0] = 170, px[1] = 30, px[2] = 40;
        else
          px[0] = 20, px[1] = 40, px[2] = 130;
      }
    }
    std::fwrite(line.data(), 1, line.size(), f);
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

int write_mrc(const char* in_path, const char* out_path, int mode, unsigned rows) {
  FileInputStorage in;
  if (!in.open(in_path)) {
    std::fprintf(stderr, "%s: cannot open\n", in_path);
    return 1;
  }
  FileOutputStorage out;
  if (!out.open(out_path)) {
    std::fprintf(stderr, "%s: cannot be written\n", out_path);
    return 1;
  }
  try {
    TavRoot* page = TavReadRaster::create(&in, 1);
    if (!page) {
      std::fprintf(stderr, "%s: no reader takes the file\n", in_path);
      return 1;
    }
    const TavMMROption mask({.end_code = 1});
    const TavEncodeJPEGOption layer(75, 0x11101110);
    TavWriteTIFFMRCOption option(mode, 300, 300, rows, &mask, &layer, &layer, 1, 1);
    TavRoot* writer = TavWriteTIFFMRC::create(tav_as_read(page), &out, &option);
    if (!writer) {
      std::fprintf(stderr, "%s: the writer refused the page\n", in_path);
      return 1;
    }
    auto* w = dynamic_cast<TavWrite*>(writer);
    while (w && w->write() != 0) {
    }
    const bool ok = w && w->status() > 0;
    writer->end();
    if (!ok) return 1;
  } catch (const TavStatus& s) {
    std::fprintf(stderr, "TAV error! code:%d\n", s.code);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "page") == 0) {
    const int factor = argc > 3 ? std::atoi(argv[3]) : 1;
    if (factor < 1 || factor > 16) {
      std::fprintf(stderr, "%s: FACTOR is 1 to 16\n", argv[0]);
      return 2;
    }
    return write_page(argv[2], factor);
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s page OUT.ppm [FACTOR] | %s IN OUT.tif MODE [ROWS]\n", argv[0], argv[0]);
    return 2;
  }
  const int mode = std::atoi(argv[3]);
  if (mode < 0 || mode > 2) {
    std::fprintf(stderr, "%s: MODE is 0, 1 or 2\n", argv[0]);
    return 2;
  }
  const long rows = argc > 4 ? std::atol(argv[4]) : 0;
  if (rows < 0 || rows > 1 << 24) {
    std::fprintf(stderr, "%s: ROWS is 0 to %d\n", argv[0], 1 << 24);
    return 2;
  }
  return write_mrc(argv[1], argv[2], mode, static_cast<unsigned>(rows));
}
