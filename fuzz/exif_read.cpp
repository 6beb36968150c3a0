// EXIF files of both forms through the probe and the main image's reader.
//  - an accepted header has a status above 0, IFD0 with an Exif IFD offset, and exactly one of
//    the two forms (a JPEG header only for the JPEG form); the JPEG form's probe leaves the
//    storage where it was;
//  - the raw GPS and interoperability IFDs hold no more entries than an IFD may;
//  - the reader delivers no more lines than the height, none longer than the line size.
#include <cstdint>

#include "fuzz/format_read.h"
#include "tav/core/holder.h"
#include "tav/core/memory_storage.h"
#include "tav/formats/exif/read_exif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > (1 << 20)) return 0;
  ByteArrayInputStorage storage(data, static_cast<std::int32_t>(size));
  TavReadExifHeader* h = nullptr;
  try {
    h = TavReadExif::private_header(&storage);
  } catch (const TavStatus&) {
  }
  if (!h) return 0;
  TavHolder<TavReadExifHeader> held(h);
  FUZZ_CHECK(h->status() > 0);
  TavReadExifTIFFHeader* ifd0 = h->exif_tiff_header();
  FUZZ_CHECK(ifd0 != nullptr && ifd0->exif_ifd != 0 && ifd0->status() > 0);
  FUZZ_CHECK(h->is_tiff() == (h->jpeg_header() == nullptr));
  FUZZ_CHECK(h->is_tiff() == (ifd0 == h));
  if (!h->is_tiff()) FUZZ_CHECK(storage.tell() == 0);
  FUZZ_CHECK(ifd0->gps_info.directory().entries.size() <= 1024);
  FUZZ_CHECK(ifd0->private_tags.interoperability.directory().entries.size() <= 1024);
  FUZZ_CHECK(h->x_resolution() >= 0 && h->y_resolution() >= 0);
  TavRoot* link = nullptr;
  try {
    // Describing IFD0 may refuse what the attributes give (a coding or colour without a form).
    const TavHeader d = h->tav_header();
    storage.to_begin();
    if (d.width > 0 && d.height > 0 && std::int64_t{d.width} * d.height <= kFuzzMaxPixels)
      link = TavReadExif::create(&storage, h);
  } catch (const TavStatus&) {
  }
  // Sample counts and depths from the file can announce lines far larger than the image; those
  // are only described.
  if (link && TavHeader(link).encode_type == kTavRaw && TavHeader(link).raw_line_bytes() <= (1 << 20)) {
    fuzz_check_reader(link, false, false);
  } else {
    fuzz_end_link(link);
  }
  return 0;
}
