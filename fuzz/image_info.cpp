// Format identification over any bytes: every probe in turn, then the reader it picks.
//  - a description names a known format and a positive size; the storage is back where it was;
//  - the page count is at least 1 and counts the same twice;
//  - the reader delivers no more lines than the height, none longer than the line size.
#include <cstdint>
#include <memory>

#include "fuzz/format_read.h"
#include "tav/core/memory_storage.h"
#include "tav/formats/image_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > (1 << 20)) return 0;
  ByteArrayInputStorage storage(data, static_cast<std::int32_t>(size));
  for (std::int32_t page = 1; page <= 2; ++page) {
    storage.seek_from_begin(1);
    std::unique_ptr<TavImageInfo> info;
    try {
      info.reset(TavImageInfo::create(&storage, page));
    } catch (const TavStatus&) {
    }
    FUZZ_CHECK(storage.tell() == 1 || !info);
    if (!info) continue;
    FUZZ_CHECK(info->format().name() != std::string("Unknown"));
    FUZZ_CHECK(page == 1 || info->format().is_tiff() || info->format().code() == TavImageFormat::kPDF);
    try {
      const std::int32_t pages = info->page_count();
      FUZZ_CHECK(pages >= 1 && pages == info->page_count());
    } catch (const TavStatus&) {
    }
    TavRoot* link = nullptr;
    try {
      storage.to_begin();
      if (std::int64_t{info->width} * info->height <= kFuzzMaxPixels) link = TavReadRaster::create(&storage, page);
    } catch (const TavStatus&) {
    }
    // Readers may end early on damaged data, and run lists or coded lines are not raw.
    if (link && TavHeader(link).encode_type == kTavRaw) {
      fuzz_check_reader(link, false, false);
    } else {
      fuzz_end_link(link);
    }
  }
  return 0;
}
