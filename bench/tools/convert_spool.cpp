// The viewer's spool conversion as a whole process, so that hyperfine can time it against
// libtiff's tools on the same planes:
//   tav_convert_spool JOB out.tif [RESOLUTION [SCALE]]
// RESOLUTION is the display resolution in dpi (default 96), SCALE 0 (run-list OR reduction, the
// default) or 1 (resolution conversion), as the settings file names them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "viewer/core/quillon_doc.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s JOB out.tif [RESOLUTION [SCALE]]\n", argv[0]);
    return 2;
  }
  const int resolution = argc > 3 ? std::atoi(argv[3]) : 96;
  if (resolution < 1 || resolution > 600) {
    std::fprintf(stderr, "%s: RESOLUTION is 1 to 600\n", argv[0]);
    return 2;
  }
  // The conversion writes into a file that exists, as the temporary-name call leaves it.
  if (std::FILE* f = std::fopen(argv[2], "wb")) {
    std::fclose(f);
  } else {
    std::fprintf(stderr, "%s: %s: cannot be written\n", argv[0], argv[2]);
    return 1;
  }
  CQuillonDoc doc("", 2);
  CTavInterface& t = doc.GetTav();
  t.m_nResolution = resolution;
  t.m_dRatio = 400.0 / resolution;
  t.m_nScale =
      argc > 4 && std::strcmp(argv[4], "1") == 0 ? CTavInterface::kMethodResolution : CTavInterface::kMethodRLEOr;
  if (!doc.ConvertSpoolToTiff(argv[1], argv[2])) {
    std::fprintf(stderr, "%s: %s: not converted\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
