// JPEG decoding as a whole process, so that hyperfine can time it against djpeg on the same file:
//   tav_jpeg_pnm in.jpg out.pnm [SCALE]
// A YCbCr stream comes out as a PPM of RGB samples (the decoder node converts), a gray one as a
// PGM; SCALE 1, 2, 4 or 8 divides the size. A progressive stream, which the node hands out as
// YCbCr only, goes through the reader link (and the colour conversion) instead.
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tav/codecs/jpeg/detail/jpeg_decoder.h"
#include "tav/codecs/jpeg/read_jpeg.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/core/status.h"
#include "tav/core/storage_buffer.h"
#include "tav/core/tessaly.h"
#include "tools/pnm.h"

namespace {

int by_link(FileInputStorage* in, const char* out) {
  try {
    TavRoot* link = TavReadJPEG23::create(in, 0, nullptr);
    if (TavHeader(link).samples_per_pixel == 3) link = TavTransformColorTo::create(link, TavColorType::s_rgb());
    const bool written = tavbench::write_link_pnm(out, link);
    link->end();
    return written ? 0 : 1;
  } catch (const TavStatus& s) {
    std::fprintf(stderr, "TAV error! code:%d\n", s.code);
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s in.jpg out.pnm [SCALE]\n", argv[0]);
    return 2;
  }
  const int scale = argc > 3 ? std::atoi(argv[3]) : 1;
  FileInputStorage in;
  if (!in.open(argv[1])) {
    std::fprintf(stderr, "%s: cannot be opened\n", argv[1]);
    return 1;
  }
  // The headers are read a byte at a time: through a read-ahead, not a system call each. Of the
  // decoder's own reads (8 KiB) none is smaller than the buffer, so they go straight to the file.
  ReadAheadInput ahead;
  ahead.attach(&in, nullptr, 8192);
  LorvenaStream* s = tavCreateStreamByLorvenaInputStorage(ahead.input());
  TessalyNode* n =
      tavjpeg_decoder_new(s, 0, 0, 0, nullptr, kTavJpegAutomaticColor, kTavJpegAnyKind, 0, 0, 8, in.size(), 1, scale);
  TessalyImageInfo info;
  const bool ok = n->status > 0 && n->info(n, &info) == 1;
  const int samples = ok ? ((info.depth_code >> 16) == 8 ? 1 : 3) : 0;
  if (ok && samples == 3 && tavjpeg_decoder_rgb_output(n) != 1) {
    // YCbCr lines only: the reader link converts.
    n->free(n);
    s->close(s);
    ahead.drop();
    if (scale != 1) {
      std::fprintf(stderr, "%s: no RGB output at scale %d\n", argv[1], scale);
      return 1;
    }
    in.to_begin();
    return by_link(&in, argv[2]);
  }
  if (!ok && n->status == tav::kBadArgument && scale == 1) {
    // A progressive stream refuses RGB output from the node: the reader link decodes it.
    n->free(n);
    s->close(s);
    ahead.drop();
    in.to_begin();
    return by_link(&in, argv[2]);
  }
  if (!ok) {
    std::fprintf(stderr, "%s: not decodable (%d)\n", argv[1], n->status);
    n->free(n);
    s->close(s);
    return 1;
  }
  std::FILE* f = std::fopen(argv[2], "wb");
  if (!f) return 1;
  // A small buffer, its pages made in one call: faulted in one at a time they cost more than the
  // writes they save, and the lines come one at a time anyway.
  constexpr std::size_t kBuffer = std::size_t{1} << 16;
  void* buffer = mmap(nullptr, kBuffer, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (buffer != MAP_FAILED) std::setvbuf(f, static_cast<char*>(buffer), _IOFBF, kBuffer);
  tavbench::write_pnm_header(f, 8, samples, info.width, info.height);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(info.width) * static_cast<std::size_t>(samples));
  int status = 0;
  for (int y = 0; y < info.height; ++y) {
    if (n->line(n, line.data()) != 1) {
      status = 1;
      break;
    }
    std::fwrite(line.data(), 1, line.size(), f);
  }
  std::fclose(f);
  if (buffer != MAP_FAILED) munmap(buffer, kBuffer);
  n->free(n);
  s->close(s);
  return status;
}
