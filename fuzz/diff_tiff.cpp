// TIFF pages against libtiff: the first two pages of any bytes, strip by strip as libtiff decodes
// them and line by line as our reader delivers them (fuzz/diff_tiff.h holds the rule).
#include "fuzz/diff_tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 20)) return 0;
  for (int dir = 0; dir < 2; ++dir) difftiff::check_page(data, size, dir);
  return 0;
}
