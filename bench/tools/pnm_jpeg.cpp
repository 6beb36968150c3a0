// JPEG encoding as a whole process, so that hyperfine can time it against cjpeg on the same file:
//   tav_pnm_jpeg in.pnm out.jpg [QUALITY [SAMPLING]]
// A PPM is converted to YCbCr by the colour link and coded 4:2:0 (SAMPLING 420, the default),
// 4:2:2 (422) or 4:4:4 (444); a PGM is coded as one gray component. QUALITY is 75 unless given.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tav/codecs/jpeg/write_jpeg.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/core/read_raw.h"
#include "tav/core/status.h"
#include "tav/core/storage_buffer.h"
#include "tav/core/stream_decorator.h"
#include "tools/pnm.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s in.pnm out.jpg [QUALITY [420|422|444]]\n", argv[0]);
    return 2;
  }
  const int quality = argc > 3 ? std::atoi(argv[3]) : 75;
  const char* sampling = argc > 4 ? argv[4] : "420";
  std::int32_t code = 0x12201220;
  if (std::strcmp(sampling, "422") == 0)
    code = 0x12201110;
  else if (std::strcmp(sampling, "444") == 0)
    code = 0x11101110;
  else if (std::strcmp(sampling, "420") != 0) {
    std::fprintf(stderr, "%s: SAMPLING is 420, 422 or 444\n", argv[0]);
    return 2;
  }
  // The samples are read a block at a time: mapping or slurping the whole file costs more in
  // fresh pages than the coding itself.
  FileInputStorage in;
  unsigned char first[256];
  tavbench::Pnm p;
  const std::int32_t got = in.open(argv[1]) ? in.read(first, sizeof first) : 0;
  if (got <= 0 ||
      !tavbench::parse_pnm_header(first, static_cast<std::size_t>(got), static_cast<std::size_t>(in.size()), p) ||
      p.magic == "P4" || in.seek_from_begin(static_cast<std::int32_t>(p.data)) != static_cast<std::int32_t>(p.data)) {
    std::fprintf(stderr, "%s: not a binary PGM or PPM\n", argv[1]);
    return 1;
  }
  try {
    TavHeader h;
    h.width = p.width;
    h.height = p.height;
    h.bits_per_sample = 8;
    h.samples_per_pixel = p.samples();
    h.color_type = p.samples() == 3 ? TavColorType::s_rgb() : TavColorType::s_gray();
    FileOutputStorage f;
    if (!f.open(argv[2])) {
      std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
      return 1;
    }
    // The file read 64 KiB a system call: a call a line (7 KiB on an A4 RGB page) costs more than
    // copying the lines out of a larger block. The decorator hides that buffer from the reader,
    // which then keeps its own line buffer on top (and its per-line seeks stay inside that).
    InputStorageBuffer ahead(&in, 1 << 16);
    StreamDecorator<InputStorage> file(&ahead);
    TavRoot* page = TavReadRaw::create(&file, h, p.stride(), false, false);
    if (page && p.samples() == 3) page = TavTransformColorTo::create(page, TavColorType::s_ycbcr());
    if (!page) return 1;
    const TavWriteJPEGOption option(72, 72, quality, code);
    TavWrite* w = TavWriteJPEG::create(page, &f, &option, false);
    if (!w) return 1;
    while (w->write() > 0) {
    }
    const bool ok = w->status() == 1;
    w->end();
    f.close();
    return ok ? 0 : 1;
  } catch (const TavStatus& s) {
    std::fprintf(stderr, "TAV error! code:%d\n", s.code);
    return 1;
  }
}
