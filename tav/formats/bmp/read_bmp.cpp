#include "tav/core/chain.h"
#include "tav/formats/bmp/read_bmp.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "tav/bilevel/read_code.h"
#include "tav/color/reverse_channel.h"
#include "tav/core/color_type.h"
#include "tav/core/detail/port.h"
#include "tav/core/read_raw.h"
#include "tav/core/reinterpret.h"
#include "tav/core/status_codes.h"
#include "tav/core/storage_buffer.h"
#include "tav/formats/bmp/unpack_pixel16.h"
#include "tav/formats/bmp/win_rle.h"
#include "tav/formats/detail/reader_steps.h"
#include "tav/pixel/convert_bits.h"

using tav::detail::read_le16;
using tav::detail::read_le32;

namespace {

std::int32_t ppm_to_dpi(std::int32_t ppm) {
  // x 0.0254, rounded half up, in integers: (ppm x 254 + 5000) / 10000.
  const std::int64_t v = std::int64_t{ppm} * 254 + 5000;
  return static_cast<std::int32_t>(v >= 0 ? v / 10000 : -((-v + 9999) / 10000));
}

// Bytes of one stored row: bits x width rounded up to whole 32-bit words.
std::optional<std::int64_t> bmp_row_bytes(std::int64_t width, std::int64_t bits) {
  auto b = tav::checked_mul(width, bits);
  if (!b || *b > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return (*b + 31) / 32 * 4;
}

// The first two entries are the complementary grays 0 and 255: the 1-bit image is plain gray.
TavColorType* bilevel_gray(const TavColormap* map) {
  if (!map || map->entries() < 2 || !map->data()) return nullptr;
  const std::uint8_t* p = map->data();
  const bool gray0 = p[0] == p[1] && p[1] == p[2];
  const bool gray1 = p[3] == p[4] && p[4] == p[5];
  if (!gray0 || !gray1) return nullptr;
  if (p[0] == 0 && p[3] == 255) return TavColorType::default_gray();
  if (p[0] == 255 && p[3] == 0) return TavColorType::default_gray_reverse();
  return nullptr;
}

// The pixel array through a read-ahead the window owns, over a bare storage: rows are not each a
// read of the file (nor, bottom-up, a seek too). The window is not itself a buffer, so the raw
// reader keeps its own small one over it rather than shrinking this one to a row.
class PixelArrayWindow final : public NestedInputStorage {
 public:
  // From the storage's position to its end; null when the read-ahead cannot be made.
  static PixelArrayWindow* make(InputStorage* storage) {
    std::unique_ptr<InputStorageBuffer> ahead(new (std::nothrow)
                                                  InputStorageBuffer(storage, ReadAheadInput::kCapacity));
    if (!ahead || ahead->capacity == 0) return nullptr;
    const std::int32_t rest = std::max(storage->size() - storage->tell(), 0);
    return new (std::nothrow) PixelArrayWindow(std::move(ahead), rest);
  }
  ~PixelArrayWindow() override {
    close();
    ahead_->close();  // the storage back where the reading stopped
  }

 private:
  PixelArrayWindow(std::unique_ptr<InputStorageBuffer> ahead, std::int32_t length)
      : NestedInputStorage(ahead.get(), length), ahead_(std::move(ahead)) {}
  std::unique_ptr<InputStorageBuffer> ahead_;
};

template <class H>
H* make_header(InputStorage* storage, const char* text) {
  if (!tav::detail::usable(storage)) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  // The headers and the palette are read a few bytes at a time: through a small read-ahead over a
  // bare storage, dropped (the storage where the parse stopped) before the answer.
  ReadAheadInput ahead;
  ahead.attach(storage, nullptr, 4096);
  H* h = new (std::nothrow) H(ahead.input());
  ahead.drop();
  if (!h) {
    tav_report(tav::kNoMemory, text);
    return nullptr;
  }
  return tav::detail::probe_answer(h, h->status, text);
}

}  // namespace

// ---- headers ----

TavReadDIBHeader::TavReadDIBHeader(InputStorage* storage) { parse_info(storage, storage->tell()); }

TavReadBMPHeader::TavReadBMPHeader(InputStorage* storage) {
  const std::int32_t origin = storage->tell();
  std::uint8_t magic[2];
  if (!tav::detail::read_exact(storage, magic, 2) || magic[0] != 'B' || magic[1] != 'M') {
    status = tav::kNotThisFormat;
    return;
  }
  file_header.magic = 0x4D42;
  if (!read_le32(storage, file_header.size) || !read_le32(storage, file_header.reserved) ||
      !read_le32(storage, file_header.bits_offset)) {
    status = tav::kIOFailure;
    return;
  }
  parse_info(storage, origin);
}

void TavReadDIBHeader::parse_info(InputStorage* storage, std::int32_t origin) {
  TavBMPInfoHeader& ih = info.header;
  if (!read_le32(storage, ih.size)) {
    status = file_header.magic ? -11 : -12;
    return;
  }
  std::uint32_t v = 0;
  std::uint32_t consumed = 4;
  if (ih.size < 16) {
    os2_core = true;
    std::uint32_t w, h, planes, bits;
    if (!read_le16(storage, w) || !read_le16(storage, h) || !read_le16(storage, planes) || !read_le16(storage, bits)) {
      status = tav::kIOFailure;
      return;
    }
    ih.width = static_cast<std::int32_t>(w);
    ih.height = static_cast<std::int32_t>(h);
    ih.planes = planes;
    ih.bits = bits;
    consumed = 12;
  } else {
    std::uint32_t w, h, planes, bits;
    if (!read_le32(storage, w) || !read_le32(storage, h) || !read_le16(storage, planes) || !read_le16(storage, bits)) {
      status = tav::kIOFailure;
      return;
    }
    ih.width = static_cast<std::int32_t>(w);
    ih.height = static_cast<std::int32_t>(h);
    ih.planes = planes;
    ih.bits = bits;
    consumed = 16;
    // The further fields, as far as the header's size reaches.
    std::uint32_t* fields[] = {&ih.compression, &ih.image_size,  nullptr,
                               nullptr,         &ih.colors_used, &ih.colors_important};
    for (int i = 0; i < 6 && consumed + 4 <= ih.size; ++i, consumed += 4) {
      if (!read_le32(storage, v)) {
        status = tav::kIOFailure;
        return;
      }
      if (fields[i]) *fields[i] = v;
      if (i == 2) ih.x_pixels_per_metre = static_cast<std::int32_t>(v);
      if (i == 3) ih.y_pixels_per_metre = static_cast<std::int32_t>(v);
    }
  }
  if (ih.size > consumed) {
    const std::uint32_t extra = ih.size - consumed;
    if (extra > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
        !tav::detail::skip_exact(storage, static_cast<std::int32_t>(extra))) {
      status = tav::kIOFailure;
      return;
    }
  }

  if (ih.planes != 1) {
    status = tav::kUnsupportedVariant;
    return;
  }
  if (ih.bits != 1 && ih.bits != 4 && ih.bits != 8 && ih.bits != 16 && ih.bits != 24) {
    status = tav::kUnsupportedDepth;
    return;
  }
  // Sizes are bounded so that rows and positions stay in 32 bits.
  if (ih.width <= 0 || ih.width > tav::detail::kMaxFormatSide || !bmp_row_bytes(ih.width, ih.bits)) {
    status = tav::kBadWidth;
    return;
  }
  if (ih.height == 0 || ih.height < -tav::detail::kMaxFormatSide || ih.height > tav::detail::kMaxFormatSide) {
    status = tav::kBadHeight;
    return;
  }
  const std::uint32_t max_colors = ih.bits <= 8 ? 1u << ih.bits : 0;
  if (ih.bits > 8) {
    ih.colors_used = 0;
  } else if (ih.colors_used == 0 || ih.colors_used > max_colors) {
    ih.colors_used = max_colors;
  }
  const bool rle = ih.compression == 1 || ih.compression == 2;
  if (rle && ih.height < 0) {
    status = tav::kMalformed;
    return;
  }
  // RLE8 codes 8-bit indices and RLE4 4-bit ones; any other pairing cannot be decoded.
  if ((ih.compression == 1 && ih.bits != 8) || (ih.compression == 2 && ih.bits != 4)) {
    status = tav::kMalformed;
    return;
  }
  if (ih.compression > 2) {
    status = tav::kUnsupportedVariant;
    return;
  }
  if (ih.colors_used != 0 && !read_colormap(storage, static_cast<std::int32_t>(ih.colors_used), os2_core ? 3 : 4))
    return;
  const std::int64_t data =
      file_header.bits_offset == 0 ? std::int64_t{storage->tell()} : std::int64_t{origin} + file_header.bits_offset;
  if (data > std::numeric_limits<std::int32_t>::max()) {
    status = tav::kMalformed;
    return;
  }
  data_position_ = static_cast<std::int32_t>(data);

  header.width = ih.width;
  header.height = ih.height < 0 ? -ih.height : ih.height;
  header.bits_per_sample = ih.bits == 16 ? 5 : ih.bits == 24 ? 8 : static_cast<std::int32_t>(ih.bits);
  header.samples_per_pixel = ih.bits >= 16 ? 3 : 1;
  header.sample_format = 0;
  header.encode_type = rle ? kTavWindowsRLE : kTavRaw;
  header.color_type = TavColorType::default_rgb();
  header.colormap = info.colormap;
}

bool TavReadDIBHeader::read_colormap(InputStorage* storage, std::int32_t entries, std::int32_t entry_bytes) {
  // The palette is padded with black to every index the depth can hold.
  const std::int32_t full = 1 << info.header.bits;
  TavCountedPtr<TavColormap> made = tav_make_counted<TavColormap, TavColormapUInt8x3>(full);
  auto* map = static_cast<TavColormapUInt8x3*>(made.get());
  if (!map || !map->data()) {
    tav_report(tav::kNoMemory, "TavReadBMPHeader::read_colormap()");
    status = tav::kNoMemory;
    return false;
  }
  info.colormap = std::move(made);
  std::uint8_t* out = map->data();
  std::fill(out, out + 3 * std::int64_t{full}, std::uint8_t{0});
  std::uint8_t e[4];
  for (std::int32_t i = 0; i < entries; ++i) {
    if (!tav::detail::read_exact(storage, e, entry_bytes)) {
      status = tav::kIOFailure;
      return false;
    }
    out[3 * i] = e[2];
    out[3 * i + 1] = e[1];
    out[3 * i + 2] = e[0];
  }
  return true;
}

std::int32_t TavReadDIBHeader::x_resolution() const { return ppm_to_dpi(info.header.x_pixels_per_metre); }
std::int32_t TavReadDIBHeader::y_resolution() const { return ppm_to_dpi(info.header.y_pixels_per_metre); }

// ---- probes and entries ----

TavReadDIBHeader* TavReadDIB::private_header(InputStorage* storage) {
  return make_header<TavReadDIBHeader>(storage, "TavReadDIB::private_header()");
}

TavReadBMPHeader* TavReadBMP::private_header(InputStorage* storage) {
  return make_header<TavReadBMPHeader>(storage, "TavReadBMP");
}

TavRoot* TavReadBMP::create(InputStorage* storage, const TavReadDIBHeader* header, bool top_down) {
  if (!tav::detail::usable(storage)) {
    tav_report(tav::kBadArgument, "TavReadBMP::create()");
    return nullptr;
  }
  if (header) return TavReadDIB::create(storage, header, top_down);
  TavHolder<TavPrivateHeader> probed(private_header(storage));
  if (probed.empty()) {
    tav_report(tav::kNotThisFormat, "TavReadBMP::create()");
    return nullptr;
  }
  return TavReadDIB::create(storage, static_cast<TavReadBMPHeader*>(probed.get()), top_down);
}

TavRoot* TavReadDIB::create(InputStorage* storage, const TavReadDIBHeader* header, bool top_down) {
  if (!tav::detail::usable(storage)) {
    tav_report(tav::kBadArgument, "TavReadDIB::create()");
    return nullptr;
  }
  TavHolder<TavPrivateHeader> probed;
  if (!header) {
    probed = TavHolder<TavPrivateHeader>(private_header(storage));
    if (probed.empty()) {
      tav_report(tav::kNotThisFormat, "TavReadDIB::create()");
      return nullptr;
    }
    header = static_cast<TavReadDIBHeader*>(probed.get());
  }
  const bool flip = top_down && header->info.header.height > 0;
  const std::uint32_t compression = header->info.header.compression;
  if (compression == 1 || compression == 2) {
    // Turned over by the decoder from the code, not through the decoded image: the delta and end
    // codes make a few bytes a large blank image.
    TavRoot* link = TavReadDIBRLE::create(storage, header);
    link = tav_stage_over(link, [&](TavRoot* l) {
      return compression == 1 ? TavDecodeWinRLE8::create(l, flip) : TavDecodeWinRLE4::create(l, flip);
    });
    if (compression == 2)
      link = tav_stage_over(link, [](TavRoot* l) { return TavConvertBits4To8NoRangeConversion::create(l); });
    return link;
  }
  TavRoot* link = TavReadDIBRaw::create(storage, header, top_down);
  switch (header->info.header.bits) {
    case 1:
      if (TavColorType* gray = bilevel_gray(header->info.colormap.get())) {
        TavHeader h = header->header;
        h.colormap = TavCountedPtr<TavColormap>();
        h.color_type = gray;
        return tav_stage_over(link, [&](TavRoot* l) { return TavReinterpret::create(l, h); });
      }
      return tav_stage_over(link, [](TavRoot* l) { return TavConvertBits1To8::create(l, 0, 1); });
    case 4: return tav_stage_over(link, [](TavRoot* l) { return TavConvertBits4To8NoRangeConversion::create(l); });
    case 16:
      return tav_stage_over(link, [](TavRoot* l) { return TavUnpackPixel16To24::create(l, 0x7C00, 0x03E0, 0x001F); });
    case 24: return tav_stage_over(link, [](TavRoot* l) { return TavReverseChannel::create(l); });
    default: return link;
  }
}

TavRoot* TavReadDIBRaw::create(InputStorage* storage, const TavReadDIBHeader* header, bool top_down) {
  if (!tav::detail::usable(storage) || !header) {
    tav_report(tav::kBadArgument, "TavReadDIBRaw::create()");
    return nullptr;
  }
  const auto row = bmp_row_bytes(header->info.header.width, header->info.header.bits);
  if (!row) {
    tav_report(tav::kBadArgument, "TavReadDIBRaw::create()");
    return nullptr;
  }
  // Pixel data beyond the storage's end read as missing rows (zeros after a warning).
  storage->seek_from_begin(header->data_position());
  const bool bottom_up = top_down && header->info.header.height > 0;
  const int stride = static_cast<int>(*row);
  const auto make = [&](InputStorage* s) {
    if (header->info.header.bits == 16)
      return TavReadRawDepth16::create(s, header->header, stride, 1, bottom_up, false);
    return TavReadRaw::create(s, header->header, stride, bottom_up, false);
  };
  // A buffer of the caller's would be cut to one row by the raw reader: the window's own goes over it.
  if (ReadAheadInput::reads_cheaply(storage) && !dynamic_cast<Bufferable*>(storage)) return make(storage);
  std::unique_ptr<PixelArrayWindow> window(PixelArrayWindow::make(storage));
  if (!window) {
    tav_report(tav::kNoMemory, "TavReadDIBRaw::create()");
    return nullptr;
  }
  TavRoot* link = make(window.get());
  if (!link) return nullptr;
  // The reader owns its window from here on; a wrapper that cannot be made ends the reader.
  TavRoot* owning = TavInputOwningRead<TavRead>::wrap(link, window.get());
  if (owning) window.release();
  return owning;
}

TavRoot* TavReadDIBRLE::create(InputStorage* storage, const TavReadDIBHeader* header) {
  if (!tav::detail::usable(storage) || !header) {
    tav_report(tav::kBadArgument, "TavReadDIBRLE::create()");
    return nullptr;
  }
  const std::int32_t at = storage->seek_from_begin(header->data_position());
  const std::int32_t rest = std::max(storage->size() - at, 0);
  std::int32_t count = rest;
  if (header->info.header.image_size != 0)
    count = static_cast<std::int32_t>(
        std::min<std::uint32_t>(header->info.header.image_size, static_cast<std::uint32_t>(rest)));
  return TavReadCode::create(storage, header->header, count, 0);
}
