// Every page of a file rewritten as an uncompressed multi-page TIFF, as a whole process, so that
// hyperfine can time it against `tiffcp -c none` on the same file:
//   tav_tiffcp in out.tif [ROWS]
// Strips of about 8 KiB, as libtiff's tools choose by default, or of ROWS rows (0: one strip), as
// tiffcp keeps the source's.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tav/core/file_storage.h"
#include "tav/core/link.h"
#include "tav/core/status.h"
#include "tav/formats/image_info.h"
#include "tav/tiff/write_multi_page.h"
#include "tav/tiff/write_tiff.h"
#include "tav/tiff/write_tiff_option.h"

namespace {

// Writes one page; false when a link could not be made or the page was cut short.
bool copy_page(InputStorage* in, TavImageInfo* info, std::int32_t page, TavWriteTIFFMultiPageManager* m, long rows_asked) {
  const std::int64_t line_bytes =
      (static_cast<std::int64_t>(info->width) * info->samples_per_pixel * info->bits_per_sample + 7) / 8;
  const auto rows = rows_asked >= 0 ? static_cast<std::uint32_t>(rows_asked)
                                    : static_cast<std::uint32_t>(std::max<std::int64_t>(1, 8192 / std::max<std::int64_t>(1, line_bytes)));
  const auto dpi = [](std::int32_t r) { return static_cast<std::uint32_t>(r > 0 ? r : 72); };
  const TavWriteTIFFOption option(dpi(info->x_resolution()), dpi(info->y_resolution()), 0, rows, nullptr);
  TavRoot* r = TavReadRaster::create(in, page);
  if (!r) return false;
  auto* w = static_cast<TavWrite*>(tav_create_write_tiff_page(tav_as_read(r), m, &option));
  if (!w) return false;
  while (w->write() != 0) {
  }
  w->end();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s in out.tif [ROWS]\n", argv[0]);
    return 2;
  }
  const long rows = argc > 3 ? std::strtol(argv[3], nullptr, 10) : -1;
  FileInputStorage in;
  FileOutputStorage out;
  if (!in.open(argv[1]) || !out.open(argv[2])) {
    std::fprintf(stderr, "cannot open %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  try {
    TavImageInfo* first = TavImageInfo::create(&in, 1);
    if (!first) {
      std::fprintf(stderr, "%s: no reader takes the file\n", argv[1]);
      return 1;
    }
    const std::int32_t pages = first->page_count();
    delete first;
    TavWriteTIFFMultiPageManager* m = TavWriteTIFFMultiPageManager::create(&out, 0, 0x4949);
    bool ok = true;
    for (std::int32_t p = 1; ok && p <= pages; ++p) {
      const std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&in, p));
      ok = info && copy_page(&in, info.get(), p, m, rows);
    }
    m->finish();
    out.close();
    if (!ok) return 1;
  } catch (const TavStatus& s) {
    std::fprintf(stderr, "TAV error! code:%d\n", s.code);
    return 1;
  }
  return 0;
}
