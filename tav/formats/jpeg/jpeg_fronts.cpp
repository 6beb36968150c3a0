/*
 * Decides which kind of JPEG a stream holds and picks the matching header class. Each constructor
 * lets the base class parse the markers, then searches the application segments for its own
 * identifier and sets the status to kNotThisFormat when that fails. check_header() turns the
 * status into a header or null, deleting a header that failed. TavReadJPEG::private_header() tries
 * JFIF, fax and Exif before plain JPEG, and needs the storage put back to its start between
 * attempts.
 */
#include "tav/formats/jpeg/jpeg_fronts.h"

#include <cstring>
#include <new>

#include "tav/core/color_type.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/formats/detail/jpeg_steps.h"
#include "tav/formats/detail/reader_steps.h"
#include "tav/formats/exif/read_exif.h"

namespace {

// Reads big-endian fields from a payload; a read past the end leaves ok false.
class PayloadCursor {
 public:
  // A negative length counts as empty; otherwise end_ would lie before the data.
  PayloadCursor(const std::uint8_t* data, std::int32_t n) : p_(data), end_(data + (n > 0 ? n : 0)) {}
  std::uint8_t u8() {
    if (p_ >= end_) {
      // ok is not set back to true by later reads, so a caller can read several fields and test it
      // once.
      ok = false;
      return 0;
    }
    return *p_++;
  }
  std::uint16_t u16() {
    // Two statements fix the order of the reads; within one expression the compiler could evaluate
    // the two calls either way round. The bytes 07 CA give 1994.
    const std::uint8_t hi = u8();
    const std::uint8_t lo = u8();
    return static_cast<std::uint16_t>(hi << 8 | lo);
  }
  bool skip(std::int32_t n) {
    // Compares with what is left before moving, so the pointer does not pass the end and a failed
    // skip leaves the position unchanged.
    if (end_ - p_ < n) return ok = false;
    p_ += n;
    return true;
  }
  const std::uint8_t* at() const { return p_; }
  const std::uint8_t* end() const { return end_; }
  bool ok = true;

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

bool starts_with(const std::vector<std::uint8_t>& payload, const char* id) {
  const std::size_t n = std::strlen(id);
  return payload.size() >= n && std::memcmp(payload.data(), id, n) == 0;
}

// The bytes after an identifier and its zero byte.
std::int32_t after_id(const std::vector<std::uint8_t>& payload, std::size_t id_length, const std::uint8_t** data) {
  // The zero byte is stepped over without being compared. A 14-byte JFIF payload leaves 9 bytes,
  // just what the fixed fields take; a payload with nothing after the zero gives length 0.
  const std::size_t skip = id_length + 1;
  if (payload.size() <= skip) {
    *data = payload.data() + payload.size();
    return 0;
  }
  *data = payload.data() + skip;
  return static_cast<std::int32_t>(payload.size() - skip);
}

}  // namespace

std::int32_t TavReadJFIFAppMarker::dpi(std::uint16_t density) const {
  if (density_unit == 1) return density;
  // Adding 50 before the division rounds to nearest: 118 per centimetre gives 30022 / 100 = 300.
  if (density_unit == 2) return (density * 254 + 50) / 100;
  return 0;
}

bool TavReadJFIFAppMarker::keep_thumbnail(const std::uint8_t* first, const std::uint8_t* last, const char* text) {
  const ByteArrayPair source{first, static_cast<std::int32_t>(last - first)};
  thumbnail_.reset(new (std::nothrow) ByteArrayInputStorage(source));
  // The source bytes belong to the segment's payload, so the storage has to own its bytes. One
  // that does not is treated as a failed allocation, except for an empty thumbnail, which has
  // nothing to own.
  if (!thumbnail_ || (source.length > 0 && !thumbnail_->owns())) {
    thumbnail_.reset();
    tav_report(tav::kNoMemory, text);
    return false;
  }
  return true;
}

bool TavReadJFIFAppMarker::read_JFIF_segment(const std::uint8_t* data, std::int32_t n) {
  static const char* const kText = "TavReadJFIFAppMarker::read_JFIF_segment()";
  PayloadCursor in(data, n);
  const std::uint8_t major = in.u8();
  // Only major version 1 is accepted. The fields are stored as they are read, so a later false can
  // leave some of them changed.
  if (!in.ok || major != 1) return false;
  version_major = major;
  version_minor = in.u8();
  const std::uint8_t unit = in.u8();
  x_density = in.u16();
  y_density = in.u16();
  if (!in.ok) return false;
  if (unit == 0) tav_report(tav::kWarnAspectOnly, kText);
  // Tested before the member is set, so density_unit does not take a value that dpi() has no rule
  // for from this segment.
  if (unit > 2) return false;
  density_unit = unit;
  thumbnail_width = in.u8();
  thumbnail_height = in.u8();
  if (!in.ok) return false;
  // A JFIF segment discards the thumbnail and palette of any segment read before it.
  thumbnail_.reset();
  palette_ = TavCountedPtr<TavColormap>();
  if (thumbnail_width == 0) {
    thumbnail_form = kNoThumbnail;
    return true;
  }
  thumbnail_form = kThumbnailRGB;
  return keep_thumbnail(in.at(), in.end(), kText);
}

bool TavReadJFIFAppMarker::read_JFXX_segment(const std::uint8_t* data, std::int32_t n) {
  static const char* const kText = "TavReadJFIFAppMarker::read_JFXX_segment()";
  PayloadCursor in(data, n);
  const std::uint8_t code = in.u8();
  if (!in.ok) return false;
  if (code != kThumbnailJPEG && code != kThumbnailPalette && code != kThumbnailRGB) return false;
  thumbnail_form = code;
  palette_ = TavCountedPtr<TavColormap>();
  // The JPEG form has no size bytes here, so width and height keep their earlier values.
  if (code != kThumbnailJPEG) {
    thumbnail_width = in.u8();
    thumbnail_height = in.u8();
    if (!in.ok) return false;
  }
  if (code == kThumbnailPalette) {
    // Taken before the skip so that it points at the table's first byte: 256 entries of 3 bytes
    // are the 768 skipped. What follows the table is kept as the thumbnail.
    const std::uint8_t* rgb = in.at();
    if (!in.skip(768)) return false;
    TavColormapUInt8x3* map = new (std::nothrow) TavColormapUInt8x3(256);
    if (!map || !map->data()) {
      delete map;
      tav_report(tav::kNoMemory, kText);
      return false;
    }
    for (int e = 0; e < 256; ++e)
      for (int c = 0; c < 3; ++c) map->set(e, c, rgb[e * 3 + c]);
    palette_ = TavCountedPtr<TavColormap>(map);
  }
  return keep_thumbnail(in.at(), in.end(), kText);
}

TavReadJFIFHeader::TavReadJFIFHeader(InputStorage* storage) : TavReadJPEGHeader(storage, true) {
  if (status() != tav::kOk) return;
  bool read = false;
  // Each matching segment overwrites read, so the last one decides: a good JFIF segment followed
  // by a JFXX segment that fails is not accepted.
  for (const auto& segment : applications.markers) {
    const std::uint8_t* data = nullptr;
    if (starts_with(segment->payload, "JFIF")) {
      const std::int32_t n = after_id(segment->payload, 4, &data);
      read = jfif.read_JFIF_segment(data, n);
    } else if (starts_with(segment->payload, "JFXX")) {
      const std::int32_t n = after_id(segment->payload, 4, &data);
      read = jfif.read_JFXX_segment(data, n);
    }
  }
  if (!read) status() = tav::kNotThisFormat;
}

TavColorType* TavReadJFIFHeader::color_type() {
  return frame.component_count == 1 ? TavColorType::default_gray() : TavColorType::default_ycbcr();
}

bool TavReadJPEGFAXAppMarker::set(const TavReadJPEGMarkerApplicationArray& applications) {
  static const char* const kText = "TavReadJPEGFAXAppMarker::set()";
  if (applications.markers.empty()) return false;
  // Only the first application segment is looked at; a G3FAX segment further on does not make the
  // stream a fax.
  const TavJPEGAppMarker& first = *applications.markers.front();
  if (!starts_with(first.payload, "G3FAX")) return false;
  const std::uint8_t* data = nullptr;
  const std::int32_t n = after_id(first.payload, 5, &data);
  // assign() reports lack of memory by throwing, which is turned into a report and false here.
  try {
    payload.assign(data, data + n);
  } catch (const std::bad_alloc&) {
    tav_report(tav::kNoMemory, kText);
    return false;
  }
  code = first.code;
  length = first.length;
  PayloadCursor in(payload.data(), n);
  version = in.u16();
  resolution = in.u16();
  // The test of ok covers both words, so a segment that ends after its version is refused.
  return in.ok && version == 1994;
}

TavReadJPEGFaxHeader::TavReadJPEGFaxHeader(InputStorage* storage) : TavReadJPEGHeader(storage, true) {
  if (status() != tav::kOk) return;
  if (!fax.set(applications)) status() = tav::kNotThisFormat;
}

TavColorType* TavReadJPEGFaxHeader::color_type() {
  if (frame.length == 0) return nullptr;
  return frame.component_count == 1 ? TavColorType::icc_lstar() : TavColorType::itu_lab();
}

TavReadJPEGHeader* TavReadJPEG::check_header(TavReadJPEGHeader* header) {
  static const char* const kText = "TavReadJPEG::check_header()";
  if (!header) {
    tav_report(tav::kNoMemory, kText);
    return nullptr;
  }
  // Has to come before the status is read, so that a change it makes counts in the decision below.
  tav::detail::unsupported_if_arithmetic(*header);
  const std::int32_t status = header->status();
  if (status == tav::kOk) return header;
  // Takes ownership of the header: a failure deletes it, and the status copied above is what
  // remains to be reported. A foreign format stays silent because the caller may try another kind.
  if (status <= 0) {
    delete header;
    if (status != tav::kNotThisFormat) tav_report(status, kText);
    return nullptr;
  }
  tav_report(status, kText);
  return header;
}

namespace {

template <class Header>
Header* make_checked(InputStorage* storage, const char* text) {
  if (!storage || storage->is_closed()) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  // The cast holds because check_header() returns either null or the very object created here as a
  // Header.
  return static_cast<Header*>(TavReadJPEG::check_header(new (std::nothrow) Header(storage)));
}

}  // namespace

TavReadJFIFHeader* TavReadJFIF::private_header(InputStorage* storage) {
  return make_checked<TavReadJFIFHeader>(storage, "TavReadJFIF::private_header()");
}

TavReadJPEGFaxHeader* TavReadJPEGFax::private_header(InputStorage* storage) {
  return make_checked<TavReadJPEGFaxHeader>(storage, "TavReadJPEGFax::private_header()");
}

TavReadJPEGHeader* TavReadJPEG::private_header(InputStorage* storage) {
  if (!storage) {
    tav_report(tav::kBadArgument, "TavReadJPEG::private_header()");
    return nullptr;
  }
  // Each attempt parses from the current position and moves it, so the next one has to start from
  // here again.
  const std::int32_t start = storage->tell();
  if (TavReadJPEGHeader* h = TavReadJFIF::private_header(storage)) return h;
  storage->seek_from_begin(start);
  if (TavReadJPEGHeader* h = TavReadJPEGFax::private_header(storage)) return h;
  storage->seek_from_begin(start);
  if (TavReadJPEGHeader* h = TavReadExifJPEG::private_header(storage)) return h;
  storage->seek_from_begin(start);
  // Plain JPEG comes last because it asks for no particular segment and would otherwise claim the
  // more specific kinds.
  TavReadJPEGHeader* h = check_header(new (std::nothrow) TavReadJPEGHeader(storage, true));
  // Only a failure of every attempt puts the storage back at its start; after a success it stays
  // where the parse left it.
  if (!h) storage->seek_from_begin(start);
  return h;
}
