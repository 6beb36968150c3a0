// The JPEG-family fronts: which kind of JPEG stream a file holds (JFIF with its JFXX thumbnails,
// JPEG colour fax with its G3FAX segment, plain JPEG), each header over the stream's marker parse.
#pragma once

#include <cstdint>
#include <memory>

#include "tav/codecs/jpeg/read_jpeg.h"
#include "tav/codecs/jpeg/read_jpeg_header.h"
#include "tav/core/counted_ptr.h"
#include "tav/core/header.h"
#include "tav/core/memory_storage.h"

// The JFIF APP0 fields as read from the JFIF and JFXX segments.
class TavReadJFIFAppMarker : public TavJFIFAppMarker {
 public:
  // Thumbnail kinds.
  static constexpr std::int32_t kNoThumbnail = 0;
  static constexpr std::int32_t kThumbnailJPEG = 0x10;
  static constexpr std::int32_t kThumbnailPalette = 0x11;
  static constexpr std::int32_t kThumbnailRGB = 0x13;

  // From the byte after the 5-byte identifier of the segment's payload; false when the segment
  // does not hold what its kind needs (allocation failures also report -1).
  bool read_JFIF_segment(const std::uint8_t* data, std::int32_t n);
  bool read_JFXX_segment(const std::uint8_t* data, std::int32_t n);

  // Dots per inch: the density for unit 1, density x 2.54 rounded for unit 2, else 0.
  std::int32_t x_dpi() const { return dpi(x_density); }
  std::int32_t y_dpi() const { return dpi(y_density); }

  std::int32_t thumbnail_kind() const { return thumbnail_form; }
  const TavCountedPtr<TavColormap>& thumbnail_palette() const { return palette_; }
  // The thumbnail's bytes, or null without one.
  ByteArrayInputStorage* thumbnail_data() const { return thumbnail_.get(); }

 private:
  std::int32_t dpi(std::uint16_t density) const;
  bool keep_thumbnail(const std::uint8_t* first, const std::uint8_t* last, const char* text);

  TavCountedPtr<TavColormap> palette_;
  std::unique_ptr<ByteArrayInputStorage> thumbnail_;
};

class TavReadJFIFHeader : public TavReadJPEGHeader {
 public:
  // Status -12 when no JFIF or JFXX segment reads (or the last one fails).
  explicit TavReadJFIFHeader(InputStorage* storage);

  std::int32_t x_dpi() override { return jfif.x_dpi(); }
  std::int32_t y_dpi() override { return jfif.y_dpi(); }
  // Gray for one component, else YCbCr.
  TavColorType* color_type() override;

  TavReadJFIFAppMarker jfif;
};

// The G3FAX APP1 segment of JPEG colour fax.
class TavReadJPEGFAXAppMarker : public TavJPEGAppMarker {
 public:
  TavReadJPEGFAXAppMarker() : TavJPEGAppMarker(0xFFE0) {}
  // From the first application segment of the parse; false unless it is a G3FAX segment of
  // version 1994 with a resolution.
  bool set(const TavReadJPEGMarkerApplicationArray& applications);

  std::uint16_t version = 0;
  std::uint16_t resolution = 0;  // dpi, both directions
};

class TavReadJPEGFaxHeader : public TavReadJPEGHeader {
 public:
  // Status -12 when the stream is not JPEG fax.
  explicit TavReadJPEGFaxHeader(InputStorage* storage);

  std::int32_t x_dpi() override { return fax.resolution; }
  std::int32_t y_dpi() override { return fax.resolution; }
  // None without a frame header; L* for one component, else ITU Lab.
  TavColorType* color_type() override;

  TavReadJPEGFAXAppMarker fax;
};

class TavReadJFIF {
 public:
  static TavReadJFIFHeader* private_header(InputStorage* storage);
};

class TavReadJPEGFax {
 public:
  static TavReadJPEGFaxHeader* private_header(InputStorage* storage);
};
