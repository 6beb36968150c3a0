/*
 * Turns one LZW-coded strip or tile into a link that hands out decoded lines. The factory checks
 * the caller's arguments and then the header, and the constructor stores a copy of that header
 * marked as raw. When a decoder is wanted, create_instance() builds one over the reader's stream
 * from the stored values. Two lengths are kept apart: the packed line, which line_size() answers,
 * and the row bytes, which the decoder works with and which may be longer.
 */
#include "tav/codecs/lzw/read_lzw.h"

#include <new>

#include "tav/codecs/lzw/detail/lzw_decode.h"
#include "tav/codecs/read_tiles.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status_codes.h"

namespace {
constexpr const char* kCreate = "TavReadLZW23::create()";
}

TavReadLZW23* TavReadLZW23::create(InputStorage* storage, const TavHeader& header, std::int32_t row_bytes,
                                   std::int32_t min_code_size, std::int32_t lsb_first, std::int32_t tiff_variant) {
  // Negative values become 0 here, so the line computation sees none; the header check further
  // down refuses them.
  const auto line = tav::packed_line_bytes32(header.width > 0 ? header.width : 0,
                                             header.samples_per_pixel > 0 ? header.samples_per_pixel : 0,
                                             header.bits_per_sample > 0 ? header.bits_per_sample : 0);
  // A row may be longer than the packed line but not shorter: 10 pixels of 3 samples at 8 bits
  // pack into 30 bytes, so 32 passes and 29 is refused. The test of line has to stand before its
  // value is read.
  if (!storage || storage->is_closed() || row_bytes <= 0 || !line || row_bytes < *line || min_code_size < 1 ||
      min_code_size > 8 || (lsb_first != 0 && lsb_first != 1)) {
    tav_report(tav::kBadArgument, kCreate);
    return nullptr;
  }
  if (header.width <= 0 || header.height <= 0 || header.bits_per_sample <= 0 || header.samples_per_pixel <= 0 ||
      !header.color_type || (header.encode_type != 11 && header.encode_type != 12)) {
    tav_report(tav::kBadInput, kCreate);
    return nullptr;
  }
  TavHolder<TavReadLZW23> holder(
      new (std::nothrow) TavReadLZW23(storage, header, *line, row_bytes, min_code_size, lsb_first, tiff_variant));
  return tav_create_end(holder);
}

TavReadLZW23::TavReadLZW23(InputStorage* storage, const TavHeader& header, std::int32_t line_bytes,
                           std::int32_t row_bytes, std::int32_t min_code_size, std::int32_t lsb_first,
                           std::int32_t tiff_variant)
    : TavReadRasterTessaly(storage),
      row_bytes_(row_bytes),
      min_code_size_(min_code_size),
      lsb_first_(lsb_first),
      tiff_variant_(tiff_variant),
      header_(header),
      line_bytes_(line_bytes) {
  // The lines leave this link decoded, so its own copy of the header must not announce LZW any
  // more.
  header_.encode_type = kTavRaw;
}

TessalyNode* TavReadLZW23::create_instance() {
  LorvenaStream* s = stream();
  if (!s) return nullptr;
  // The palette is not the node's to keep (the reader describes its lines from its own header),
  // so none is built for it: a node is made per strip.
  TavHeader plain(header_);
  // Only the local copy loses its colormap; header_ keeps it for header().
  plain.colormap = TavCountedPtr<TavColormap>();
  const TavHeaderTessaly description(plain);
  TessalyImageInfo info = description.image_info();
  info.palette = nullptr;
  return tavlzw_decoder_new(s, 0, 0x7FFFFFFF, &info, row_bytes_, min_code_size_,
                            tiff_variant_ != 0 ? kTavLZWVariantTIFF : kTavLZWVariantGIF, lsb_first_);
}

TavRoot* tav_create_lzw_tile_reader(InputStorage* storage, const TavHeader& header, std::int32_t row_bytes,
                                    std::int32_t min_code_size, std::int32_t lsb_first, std::int32_t tiff_variant) {
  return TavReadLZW23::create(storage, header, row_bytes, min_code_size, lsb_first, tiff_variant);
}
