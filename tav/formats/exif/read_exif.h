// EXIF files: a JPEG stream with an APP1 "Exif" segment, or a TIFF-structured file whose IFD0
// points to an Exif private IFD. The headers keep IFD0, the IFD1 thumbnail, the Exif attributes
// and the GPS and interoperability IFDs as read, and make the reader of the main image.
#pragma once

#include <cstdint>
#include <memory>

#include "tav/codecs/jpeg/read_jpeg_header.h"
#include "tav/core/counted_ptr.h"
#include "tav/core/header.h"
#include "tav/core/link.h"
#include "tav/core/memory_storage.h"
#include "tav/core/private_header.h"
#include "tav/core/storage.h"
#include "tav/tiff/exif_tags.h"
#include "tav/tiff/read_ifd.h"

class TavReadExifTIFFHeader;

// What both forms answer. Its release and destructor delete the whole header.
class TavReadExifHeader : public TavPrivateHeader {
 public:
  ~TavReadExifHeader() override = default;

  // The main image.
  virtual const TavHeader& tav_header() = 0;
  // 1 read, above 1 a warning, -12 not an EXIF file, else a failure.
  virtual std::int32_t status() = 0;
  virtual bool is_tiff() = 0;
  // IFD0 with the Exif attributes; null when the JPEG form found no Exif segment.
  virtual TavReadExifTIFFHeader* exif_tiff_header() = 0;
  // The JPEG form's stream header; null for the TIFF form.
  virtual TavReadJPEGHeader* jpeg_header() = 0;
  // The reader of the main image over the storage the header was read from.
  virtual TavRoot* create_reader(InputStorage* storage) = 0;
  // IFD0's resolution in dots per inch; 0 when it gives none.
  virtual std::int32_t x_resolution() = 0;
  virtual std::int32_t y_resolution() = 0;
};

// An IFD kept as read: its entries are not interpreted.
class TavReadExifRawIFD : public TavReadTIFFTagsBase {
 public:
  TavTIFFIFDReader* reader() override { return nullptr; }
  // The directory at offset; false when it cannot be read.
  bool read_raw(InputStorage* storage, std::int32_t byte_order, std::uint32_t offset);
};

class TavReadExifInteroperability : public TavReadExifRawIFD {};
class TavReadExifGPSInfo : public TavReadExifRawIFD {};

// The Exif private IFD.
class TavReadExifPrivateTags : public TavReadTIFFTagsBase, public TavExif22PrivateTags {
 public:
  // Made on first call; null after a -1 report.
  TavTIFFIFDReader* reader() override;

  TavReadExifInteroperability interoperability;

 private:
  std::unique_ptr<TavExifPrivateTagsReader> reader_;
};

// The TIFF form, or the TIFF data of a JPEG form's Exif segment: IFD0 with its SubIFDs children,
// IFD1 as the next header of the chain, the Exif private IFD and the GPS IFD.
class TavReadExifTIFFHeader : public TavExifTIFFHeader, public TavReadExifHeader, public TavReadTIFFHeaderBase {
 public:
  // Reads the form from the storage, which must outlive the header.
  TavReadExifTIFFHeader(InputStorage* storage, std::int8_t check_level);
  ~TavReadExifTIFFHeader() override;

  void release() override { delete this; }

  // The TIFF 6.0 interpreter with the Exif offsets, made on first call; null after a -1 report.
  TavTIFFIFDReader* reader() override;
  TavReadTIFFHeaderBase* create_child_header() override;
  TavTIFF6Header& attributes() override { return *this; }

  using TavTIFF6Header::tav_header;
  const TavHeader& tav_header() override { return update_tav_header(); }
  std::int32_t status() override { return read_status; }
  bool is_tiff() override { return true; }
  TavReadExifTIFFHeader* exif_tiff_header() override { return this; }
  TavReadJPEGHeader* jpeg_header() override { return nullptr; }
  TavRoot* create_reader(InputStorage* storage) override;
  // A resolution beyond 31 bits is none.
  std::int32_t x_resolution() override;
  std::int32_t y_resolution() override;

  // The IFD1 header, or null.
  TavReadExifTIFFHeader* thumbnail() const { return static_cast<TavReadExifTIFFHeader*>(next_page()); }
  InputStorage* storage() const { return storage_; }

  TavReadExifPrivateTags private_tags;
  TavReadExifGPSInfo gps_info;

 protected:
  // An empty header over the storage, filled by the chain reading.
  explicit TavReadExifTIFFHeader(InputStorage* storage);

 private:
  void read_form(std::int8_t check_level);

  InputStorage* storage_;
  TavCountedPtr<TavExifTIFFIFDReader> interpreter_;
};

// The header of the IFD after IFD0 (the thumbnail) and of SubIFDs children.
class TavReadExifThumbHeader : public TavReadExifTIFFHeader {
 public:
  explicit TavReadExifThumbHeader(InputStorage* storage) : TavReadExifTIFFHeader(storage) {}
};

// The JPEG form: the stream's marker segments and the TIFF data of the first "Exif" segment.
class TavReadExifJPEGHeader : public TavReadExifHeader, public TavReadJPEGHeader {
 public:
  // Status -12 when the stream has no Exif segment of at least 7 bytes or its TIFF data do not
  // read as an EXIF IFD0.
  explicit TavReadExifJPEGHeader(InputStorage* storage);
  ~TavReadExifJPEGHeader() override;

  void release() override { delete this; }

  TavHeader& tav_header() override { return TavReadJPEGHeader::tav_header(); }
  std::int32_t status() override { return TavReadJPEGHeader::status(); }
  bool is_tiff() override { return false; }
  TavReadExifTIFFHeader* exif_tiff_header() override { return segment_header_.get(); }
  TavReadJPEGHeader* jpeg_header() override { return this; }
  TavRoot* create_reader(InputStorage* storage) override;
  std::int32_t x_resolution() override;
  std::int32_t y_resolution() override;

  std::int32_t x_dpi() override { return x_resolution(); }
  std::int32_t y_dpi() override { return y_resolution(); }
  // YCbCr for three components, else gray.
  TavColorType* color_type() override;

 private:
  std::unique_ptr<ByteArrayInputStorage> segment_storage_;
  std::unique_ptr<TavReadExifTIFFHeader> segment_header_;
};

// The JPEG form of EXIF files.
class TavReadExifJPEG {
 public:
  // The header of a stream with an "Exif" segment, or null; the storage is left where it was.
  static TavReadExifJPEGHeader* private_header(InputStorage* storage);
};

// The JPEG reader of an EXIF JPEG stream from the storage's position.
TavRoot* tav_create_jpeg_reader_from_exif(InputStorage* storage, TavReadExifJPEGHeader* header);

class TavReadExifTIFF {
 public:
  // The TIFF form at check level 3; null when the file is not one (-12, silent) or after a
  // reported failure; a warning is reported and the header kept.
  static TavReadExifTIFFHeader* private_header(InputStorage* storage);
  // The TIFF reader of IFD0's strips.
  static TavRoot* create(InputStorage* storage, TavReadExifTIFFHeader* header);
};

class TavReadExif {
 public:
  // The JPEG form, else the TIFF form, each from the storage's position; null when neither.
  static TavReadExifHeader* private_header(InputStorage* storage);
  // The main image's reader; without a header the probe runs and its header is deleted after.
  static TavRoot* create(InputStorage* storage, TavReadExifHeader* header);
};
