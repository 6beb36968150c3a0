#include "tav/formats/exif/read_exif.h"

#include <climits>
#include <cstring>
#include <new>

#include "tav/codecs/jpeg/read_jpeg.h"
#include "tav/core/color_type.h"
#include "tav/core/holder.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/formats/detail/jpeg_steps.h"
#include "tav/formats/detail/reader_steps.h"
#include "tav/tiff/read_tiff.h"
#include "tav/tiff/read_tiff_header.h"
#include "tav/tiff/tiff6_ifd_reader.h"

namespace {

// The status centre's enable byte of the EXIF reader.
constexpr int kEnableExif = 5;

bool enabled() {
  const TavStatusCenter* centre = TavStatusCenter::instance();
  return !centre || centre->enabled(kEnableExif);
}

// Only IFD0 and the thumbnail IFD after it belong to an EXIF file.
constexpr std::uint32_t kExifIFDs = 2;

}  // namespace

// ---- raw directories and the Exif private IFD ----

bool TavReadExifRawIFD::read_raw(InputStorage* storage, std::int32_t byte_order, std::uint32_t offset) {
  const std::int32_t size = storage->size();
  if (size < 0 || offset > static_cast<std::uint32_t>(size)) return false;
  if (storage->seek_from_begin(static_cast<std::int32_t>(offset)) != static_cast<std::int32_t>(offset)) return false;
  DataInput input(storage, byte_order == 0x4D4D ? 0 : 1);
  return directory_.read(input, true) > 0;
}

TavTIFFIFDReader* TavReadExifPrivateTags::reader() {
  if (!reader_) {
    reader_.reset(new (std::nothrow) TavExifPrivateTagsReader(&directory(), this));
    if (!reader_) tav_report(tav::kNoMemory, "TavReadExifPrivateTags::reader()");
  }
  return reader_.get();
}

// ---- the TIFF form ----

TavReadExifTIFFHeader::TavReadExifTIFFHeader(InputStorage* storage) : storage_(storage) {}

TavReadExifTIFFHeader::TavReadExifTIFFHeader(InputStorage* storage, std::int8_t check_level) : storage_(storage) {
  read_form(check_level);
}

TavReadExifTIFFHeader::~TavReadExifTIFFHeader() = default;

void TavReadExifTIFFHeader::read_form(std::int8_t check_level) {
  read_chain(storage_, check_level, kExifIFDs);
  if (read_status <= 0) return;
  // An IFD with a tag the interpreter does not know answers no bytes, yet it was read whole:
  // only an IFD0 that gave no entries ends the reading here.
  if (directory().entries.empty()) {
    read_status = tav::kNotThisFormat;
    return;
  }
  if (exif_ifd == 0) {
    read_status = tav::kNotThisFormat;  // a TIFF, but not an EXIF file
    return;
  }
  private_tags.read_tags(storage_, byte_order, exif_ifd, check_level);
  if (private_tags.directory().entries.empty()) return;
  if (private_tags.interoperability_ifd != 0)
    private_tags.interoperability.read_raw(storage_, byte_order, private_tags.interoperability_ifd);
  if (gps_ifd != 0) gps_info.read_raw(storage_, byte_order, gps_ifd);
}

TavTIFFIFDReader* TavReadExifTIFFHeader::reader() {
  if (!interpreter_) {
    auto* r = new (std::nothrow) TavExifTIFFIFDReader(&directory(), this);
    if (!r) {
      tav_report(tav::kNoMemory, "TavReadExifTIFFHeader::reader()");
      return nullptr;
    }
    interpreter_ = TavCountedPtr<TavExifTIFFIFDReader>(r);
  }
  return interpreter_.get();
}

TavReadTIFFHeaderBase* TavReadExifTIFFHeader::create_child_header() {
  return new (std::nothrow) TavReadExifThumbHeader(storage_);
}

std::int32_t TavReadExifTIFFHeader::x_resolution() {
  const std::uint32_t dpi = x_dpi();
  return dpi > static_cast<std::uint32_t>(INT32_MAX) ? 0 : static_cast<std::int32_t>(dpi);
}

std::int32_t TavReadExifTIFFHeader::y_resolution() {
  const std::uint32_t dpi = y_dpi();
  return dpi > static_cast<std::uint32_t>(INT32_MAX) ? 0 : static_cast<std::int32_t>(dpi);
}

TavRoot* TavReadExifTIFFHeader::create_reader(InputStorage* storage) { return TavReadExifTIFF::create(storage, this); }

TavReadExifTIFFHeader* TavReadExifTIFF::private_header(InputStorage* storage) {
  static const char* const kText = "TavReadExifTIFF::private_header()";
  if (!tav::detail::usable(storage)) {
    tav_report(tav::kBadArgument, kText);
    return nullptr;
  }
  auto* h = new (std::nothrow) TavReadExifTIFFHeader(storage, 3);
  if (!h) {
    tav_report(tav::kNoMemory, kText);
    return nullptr;
  }
  const std::int32_t status = h->status();
  return static_cast<TavReadExifTIFFHeader*>(tav::detail::probe_answer<TavReadExifHeader>(h, status, kText));
}

TavRoot* TavReadExifTIFF::create(InputStorage* storage, TavReadExifTIFFHeader* header) {
  static const char* const kText = "TavReadExifTIFF::create()";
  if (!header || !tav::detail::usable(storage)) {
    tav_report(tav::kBadArgument, kText);
    return nullptr;
  }
  // Pages are described with signed 32-bit sizes, as in the TIFF reader.
  if (header->image_width > static_cast<std::uint32_t>(INT32_MAX)) {
    tav_report(tav::kBadWidth, kText);
    return nullptr;
  }
  if (header->image_length > static_cast<std::uint32_t>(INT32_MAX)) {
    tav_report(tav::kBadHeight, kText);
    return nullptr;
  }
  // The TIFF reader takes its own header kind: IFD0's attributes are handed over in one.
  TavReadTIFFHeader page;
  static_cast<TavTIFF6Header&>(page) = static_cast<const TavTIFF6Header&>(*header);
  // IFD0 of an EXIF file is kept as stored; its strips are read only after the defaults, checks
  // and repairs the TIFF reader gives every page, so that no description comes from unchecked
  // sample counts or depths.
  TavReadTIFFImageFileDirectory unused;
  TavTIFF6IFDReader checks(&unused, &page);
  const std::int32_t position = storage->tell();
  DataInput input(storage, page.byte_order == 0x4D4D ? 0 : 1);
  const bool checked = checks.finish(3, input);
  storage->seek_from_begin(position);
  if (!checked) return nullptr;  // the check reported why
  return TavReadTIFF::create(storage, &page);
}

// ---- the JPEG form ----

TavReadExifJPEGHeader::TavReadExifJPEGHeader(InputStorage* storage) : TavReadJPEGHeader(storage, true) {
  if (TavReadJPEGHeader::status() <= 0) return;
  const TavJPEGAppMarker* exif = nullptr;
  for (const auto& segment : applications.markers) {
    const std::vector<std::uint8_t>& p = segment->payload;
    if (p.size() >= 4 && std::memcmp(p.data(), "Exif", 4) == 0) {
      exif = segment.get();
      break;
    }
  }
  if (!exif || exif->payload.size() < 7) {
    TavReadJPEGHeader::status() = tav::kNotThisFormat;
    return;
  }
  // "Exif" and two pad bytes come before the TIFF data.
  const std::uint8_t* data = exif->payload.data() + 6;
  segment_storage_.reset(new (std::nothrow)
                             ByteArrayInputStorage(data, static_cast<std::int32_t>(exif->payload.size() - 6)));
  if (!segment_storage_) {
    TavReadJPEGHeader::status() = tav::kNoMemory;
    return;
  }
  // A damaged segment costs its metadata, not the picture: its failures are warnings, and the
  // stream is then no EXIF file but the JPEG it is.
  const TavErrorsAsWarnings passed_over;
  segment_header_.reset(new (std::nothrow) TavReadExifTIFFHeader(segment_storage_.get(), 0));
  if (passed_over.seen()) {
    segment_header_.reset();
    tav_report(tav::kWarnRepaired, "TavReadExifJPEGHeader::TavReadExifJPEGHeader() - damaged Exif segment passed over");
    TavReadJPEGHeader::status() = tav::kNotThisFormat;
    return;
  }
  if (!segment_header_) {
    TavReadJPEGHeader::status() = tav::kNoMemory;
    return;
  }
  if (segment_header_->status() <= 0) TavReadJPEGHeader::status() = tav::kNotThisFormat;
}

TavReadExifJPEGHeader::~TavReadExifJPEGHeader() = default;

TavRoot* TavReadExifJPEGHeader::create_reader(InputStorage* storage) {
  return tav_create_jpeg_reader_from_exif(storage, this);
}

std::int32_t TavReadExifJPEGHeader::x_resolution() { return segment_header_ ? segment_header_->x_resolution() : 0; }
std::int32_t TavReadExifJPEGHeader::y_resolution() { return segment_header_ ? segment_header_->y_resolution() : 0; }

TavColorType* TavReadExifJPEGHeader::color_type() {
  return frame.component_count == 3 ? TavColorType::default_ycbcr() : TavColorType::default_gray();
}

TavReadExifJPEGHeader* TavReadExifJPEG::private_header(InputStorage* storage) {
  static const char* const kText = "TavReadExifJPEG::private_header()";
  if (!tav::detail::usable(storage)) {
    tav_report(tav::kBadArgument, kText);
    return nullptr;
  }
  // The storage goes back also when a report raises.
  struct Back {
    InputStorage* storage;
    std::int32_t position;
    ~Back() { storage->seek_from_begin(position); }
  } back{storage, storage->tell()};
  auto* h = new (std::nothrow) TavReadExifJPEGHeader(storage);
  if (!h) {
    tav_report(tav::kNoMemory, kText);
    return nullptr;
  }
  tav::detail::unsupported_if_arithmetic(*h);
  const std::int32_t status = h->status();
  return static_cast<TavReadExifJPEGHeader*>(tav::detail::probe_answer<TavReadExifHeader>(h, status, kText));
}

TavRoot* tav_create_jpeg_reader_from_exif(InputStorage* storage, TavReadExifJPEGHeader* header) {
  return TavReadJPEG::create(storage, header ? header->jpeg_header() : nullptr, nullptr);
}

// ---- both forms ----

TavReadExifHeader* TavReadExif::private_header(InputStorage* storage) {
  if (!tav::detail::usable(storage)) {
    tav_report(tav::kBadArgument, "TavReadExif::private_header");
    return nullptr;
  }
  if (!enabled()) return nullptr;
  const std::int32_t position = storage->tell();
  if (TavReadExifJPEGHeader* h = TavReadExifJPEG::private_header(storage)) return h;
  storage->seek_from_begin(position);
  return TavReadExifTIFF::private_header(storage);
}

TavRoot* TavReadExif::create(InputStorage* storage, TavReadExifHeader* header) {
  static const char* const kText = "TavReadExif::create()";
  if (!tav::detail::usable(storage)) {
    tav_report(tav::kBadArgument, kText);
    return nullptr;
  }
  if (!enabled()) return nullptr;
  if (header) return header->create_reader(storage);
  const std::int32_t position = storage->tell();
  TavHolder<TavReadExifHeader> own(private_header(storage));
  if (!own) {
    tav_report(tav::kNotThisFormat, kText);
    return nullptr;
  }
  storage->seek_from_begin(position);
  return own->create_reader(storage);
}
