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
#include "tools/pnm.h"
#include "tools/render_scale.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s SETTING in.pnm out.pnm WIDTH HEIGHT [indexed]\n", argv[0]);
    return 2;
  }
  tavbench::Pnm p;
  if (!tavbench::read_pnm(argv[2], p) || p.magic == "P6") {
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
    TavRoot* page = TavReadRawFromByteArray::create(p.pixels(), h, stride, false, false);
    TavRoot* r =
        tavbench::render_scale(page, std::atoi(argv[1]), p.width, p.height, std::atoi(argv[4]), std::atoi(argv[5]));
    const bool written = tavbench::write_link_pnm(argv[3], r);
    r->end();
    if (!written) return 1;
  } catch (const TavStatus& s) {
    std::fprintf(stderr, "TAV error! code:%d\n", s.code);
    return 1;
  }
  return 0;
}
