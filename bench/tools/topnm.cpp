// Any file the format identification reads, to a PBM, PGM or PPM file, as a whole process, so that
// hyperfine can time it against a peer's converter on the same file:
//   tav_topnm in out.pnm [page]
// Bi-level pages are written as PBM (0 is white), 8-bit gray as PGM and 8-bit RGB as PPM.
#include <cstdio>
#include <cstdlib>

#include "tav/core/file_storage.h"
#include "tav/core/status.h"
#include "tav/formats/image_info.h"
#include "tools/pnm.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s in out.pnm [page]\n", argv[0]);
    return 2;
  }
  const int page = argc > 3 ? std::atoi(argv[3]) : 1;
  FileInputStorage in;
  if (!in.open(argv[1])) {
    std::fprintf(stderr, "%s: cannot open\n", argv[1]);
    return 1;
  }
  try {
    TavRoot* r = TavReadRaster::create(&in, page);
    if (!r) {
      std::fprintf(stderr, "%s: no reader takes the file\n", argv[1]);
      return 1;
    }
    const bool written = tavbench::write_link_pnm(argv[2], r);
    r->end();
    if (!written) return 1;
  } catch (const TavStatus& s) {
    std::fprintf(stderr, "TAV error! code:%d\n", s.code);
    return 1;
  }
  return 0;
}
