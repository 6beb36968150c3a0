/*
 * Presents a colormap as a raw image one line high, with one pixel per entry, so that ordinary
 * links can read or fill it. The reading side builds an image header from the map's shape and
 * serves the entries from memory. The writing side makes sure the handle holds a map shaped like
 * the link, then sets up a memory writer on that map's storage. The entries change only when the
 * writer is run.
 */
#include "tav/color/colormap_image.h"

#include <limits>
#include <new>

#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/memory_storage.h"
#include "tav/core/read_raw.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/write_data.h"

namespace {

constexpr std::int64_t kMaxInt = std::numeric_limits<int>::max();

TavRoot* refuse(int code, const char* text) {
  tav_report(code, text);
  return nullptr;
}

}  // namespace

TavRoot* TavReadColormap::create(const TavHeader& header) {
  constexpr const char* text = "TavReadColormap::create()";
  const TavColormap* map = header.colormap.get();
  if (!map) return refuse(tav::kBadArgument, text);
  TavHeader image;
  // A map of 256 entries with 3 channels of 8 bits becomes a 256 x 1 image with a line of 768
  // bytes.
  image.width = map->entries();
  image.height = 1;
  image.bits_per_sample = map->bits();
  image.samples_per_pixel = map->channels();
  image.sample_format = 0;
  image.encode_type = kTavRaw;
  image.color_type = header.color_type;
  const auto stride = tav::packed_line_bytes(map->entries(), map->channels(), map->bits());
  if (!stride || *stride == 0 || *stride > kMaxInt || !map->data()) return refuse(tav::kBadArgument, text);
  // The reader keeps a copy of the entries: the header's colormap may go before the reader does.
  const ByteArrayPair bytes{map->data(), static_cast<std::int32_t>(*stride)};
  ByteArraySource source;
  source.data = bytes.data;
  source.length = bytes.length;
  source.copy_source = &bytes;
  return TavInputCreatingRead<ByteArraySource, TavReadRaw>::create(source, image, static_cast<int>(*stride), false,
                                                                   false);
}

TavRoot* TavWriteColormap::create(TavRoot* link, TavCountedPtr<TavColormap>& colormap) {
  constexpr const char* text = "TavWriteColormap::create()";
  TavCreateGuard guard(link);
  if (!tav_as_read(link)) return refuse(tav::kBadArgument, text);
  const TavHeader h(link);
  // A link that has a colormap of its own is refused, since its samples are indices and not colour
  // values.
  if (h.colormap || h.height != 1 || h.encode_type != kTavRaw || h.sample_format != 0)
    return refuse(tav::kBadInput, text);
  const TavColormap* map = colormap.get();
  // A map of the right shape is kept and overwritten in place, so every other holder of it sees
  // the new entries.
  if (!map || map->bits() != h.bits_per_sample || map->channels() != h.samples_per_pixel || map->entries() != h.width) {
    colormap =
        TavCountedPtr<TavColormap>(new (std::nothrow) TavColormap(h.bits_per_sample, h.samples_per_pixel, h.width));
    map = colormap.get();
  }
  if (!map || !map->data()) {
    // The handle is emptied, so the caller is not left with a map that has no storage.
    colormap.release();
    return refuse(tav::kNoMemory, text);
  }
  const auto data_size = tav::packed_line_bytes(map->entries(), map->channels(), map->bits());
  const auto line_size = tav::packed_line_bytes(h.width, h.samples_per_pixel, h.bits_per_sample);
  if (!data_size || !line_size || *data_size != *line_size || *data_size == 0 || *data_size > kMaxInt)
    return refuse(tav::kBadInput, text);
  const int size = static_cast<int>(*data_size);
  // The writer works directly on the map's storage, so the handle's colormap must stay alive until
  // writing is done. The single line fills the whole buffer, hence the same size twice.
  TavRoot* writer = TavWriteMemory::create(link, map->data(), size, size);
  return writer ? tav_create_end(writer, guard) : nullptr;  // its failure is reported
}
