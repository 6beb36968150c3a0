// A quarter turn as a whole process over a PBM, PGM or PPM file, so that hyperfine can time it
// against another program doing the same on the same file:
//   tav_rotate_pnm ANGLE in.pnm out.pnm [line|block]
// The file is read into memory, turned by TavRotate90 (blocks allowed unless "line" is given)
// and written line by line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tav/core/color_type.h"
#include "tav/core/read_raw.h"
#include "tav/core/status.h"
#include "tav/geometry/rotate.h"
#include "tools/pnm.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ANGLE in.pnm out.pnm [line|block]\n", argv[0]);
    return 2;
  }
  tavbench::Pnm p;
  if (!tavbench::read_pnm(argv[2], p)) {
    std::fprintf(stderr, "%s: not a binary PBM, PGM or PPM\n", argv[2]);
    return 1;
  }
  const bool blocks = !(argc > 4 && std::strcmp(argv[4], "line") == 0);
  TavHeader h;
  h.width = p.width;
  h.height = p.height;
  h.bits_per_sample = p.bits();
  h.samples_per_pixel = p.samples();
  h.color_type = p.magic == "P4"   ? TavColorType::s_gray_reverse()
                 : p.magic == "P5" ? TavColorType::s_gray()
                                   : TavColorType::s_rgb();
  try {
    TavRoot* page = TavReadRawFromByteArray::create(p.pixels(), h, p.stride(), false, false);
    TavRoot* r = TavRotate90::create(page, std::atoi(argv[1]), blocks);
    const bool written = tavbench::write_link_pnm(argv[3], r);
    r->end();
    if (!written) return 1;
  } catch (const TavStatus& s) {
    std::fprintf(stderr, "TAV error! code:%d\n", s.code);
    return 1;
  }
  return 0;
}
