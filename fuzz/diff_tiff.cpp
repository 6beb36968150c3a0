// TIFF pages against libtiff: the first two pages of any bytes, strip by strip as libtiff decodes
// them and line by line as our reader delivers them (fuzz/diff_tiff.h holds the rule).
#include "fuzz/ccitt_scan.h"
#include "fuzz/diff_tiff.h"

namespace {

int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The first line of a two-dimensional fax page (MR, MMR) holding a vertical mode whose a1 lies
// left of a0, or -1: each strip
// is walked from its own first line (ccitt_scan.h), at the offsets and byte counts libtiff takes.
std::int64_t left_of_a0_line(const std::uint8_t* data, std::size_t size, int dir) {
  difftiff::Memory m{data, size};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
  TIFF* t = TIFFClientOpenExt("fuzz", "rm", &m, difftiff::mem_read, difftiff::mem_write, difftiff::mem_seek,
                              difftiff::mem_close, difftiff::mem_size, difftiff::mem_map, difftiff::mem_unmap, options);
  TIFFOpenOptionsFree(options);
  if (!t) return -1;
  std::int64_t found = -1;
  std::uint16_t compression = 1, fill = 1;
  std::uint32_t width = 0, height = 0, rows = 0, t4 = 0;
  std::uint64_t *offsets = nullptr, *counts = nullptr;
  if ((dir == 0 || TIFFSetDirectory(t, static_cast<tdir_t>(dir))) && TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) &&
      TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height) && TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets) &&
      TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts)) {
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fill);
    rows = height;
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rows);
    rows = std::clamp<std::uint32_t>(rows, 1, std::max<std::uint32_t>(height, 1));
    if (compression == 3) TIFFGetFieldDefaulted(t, TIFFTAG_GROUP3OPTIONS, &t4);
    const bool two_d = compression == 4 || (compression == 3 && (t4 & 1));
    const std::uint32_t strips = TIFFNumberOfStrips(t);
    for (std::uint32_t s = 0; two_d && s < strips && found < 0; ++s) {
      const std::int64_t first = std::int64_t{s} * rows;
      if (first >= height || offsets[s] >= size) break;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(counts[s], size - offsets[s]));
      const long lines = static_cast<long>(std::min<std::int64_t>(rows, height - first));
      const long e = ccittscan::a1_left_of_a0(data + offsets[s], n, width, lines, compression == 3, fill == 2);
      if (e >= 0) found = first + e;
    }
  }
  TIFFClose(t);
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 20)) return 0;
  for (int dir = 0; dir < 2; ++dir)
    difftiff::check_page(data, size, dir, [&] { return left_of_a0_line(data, size, dir); });
  return 0;
}
