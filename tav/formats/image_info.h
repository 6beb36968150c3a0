// What a file holds, found without knowing its format: each format reader's header probe is
// asked in a fixed order, and the first that accepts describes the page or makes its reader.
#pragma once

#include <cstdint>
#include <string>

#include "tav/core/header.h"
#include "tav/core/link.h"

class InputStorage;
class TavPrivateHeader;

class TavImageFormat {
 public:
  enum : std::int32_t {
    kTIFF = 0,
    kJFIF = 1,
    kJPEGFax = 2,
    kSunRaster = 3,
    kWindowsBitmap = 4,
    kCALS = 5,
    kPNG = 6,
    kGIF = 7,
    kEdmicsMMR = 8,
    kExif = 9,
    kRTL = 10,
    kMNG = 11,
    kPDF = 12,
    kEdmicsRLC = 13,
    kQMV = 14,
  };
  explicit TavImageFormat(std::int32_t code = -1) : code_(code) {}
  virtual ~TavImageFormat() = default;
  TavImageFormat(const TavImageFormat&) = default;
  TavImageFormat& operator=(const TavImageFormat&) = default;

  std::int32_t code() const { return code_; }
  // "TIFF", "JFIF", ... ; "Unknown" for codes without a name.
  const char* name() const;
  bool is_tiff() const { return code_ == kTIFF; }

 private:
  std::int32_t code_;
};

class TavImageInfo : public TavHeader {
 public:
  // The description of page `page` (from 1); null when no probe accepts (no report), after -2 for
  // a null or closed storage or page 0, or after -1. The storage is left where it was.
  static TavImageInfo* create(InputStorage* storage, std::int32_t page);
  ~TavImageInfo() override;
  TavImageInfo(const TavImageInfo&) = delete;
  TavImageInfo& operator=(const TavImageInfo&) = delete;

  // The file's page count, counted once.
  std::int32_t page_count();

  std::int32_t x_resolution() const { return x_resolution_; }  // dpi; 0 when the file gives none
  std::int32_t y_resolution() const { return y_resolution_; }
  const TavImageFormat& format() const { return format_; }
  InputStorage* storage() const { return storage_; }
  TavPrivateHeader* private_header() const { return private_header_; }

  std::string format_name() const { return format_.name(); }
  std::string encoding_name() const;
  std::string color_space_name() const;

 private:
  TavImageInfo(const TavHeader& header, std::int32_t x_resolution, std::int32_t y_resolution, TavImageFormat format,
               InputStorage* storage, TavPrivateHeader* private_header);

  std::int32_t x_resolution_ = 0;
  std::int32_t y_resolution_ = 0;
  TavImageFormat format_;
  InputStorage* storage_ = nullptr;
  std::int32_t page_count_ = 0;
  TavPrivateHeader* private_header_ = nullptr;
};

// The encoding name of an encode type ("Raw", "MH", ... ; "Unknown").
const char* tav_image_encoding_name(std::int32_t encode_type);

class TavReadRaster {
 public:
  // The reader of page `page` (TIFF and PDF; other formats read their single image); -2 for a
  // null or closed storage or page 0, -12 when no reader takes the storage.
  static TavRoot* create(InputStorage* storage, std::int32_t page);
};
