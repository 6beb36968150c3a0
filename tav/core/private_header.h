// Format-specific file headers that readers parse and keep, released through one interface.
#pragma once

#include <cstdint>

#include "tav/core/counted_ptr.h"
#include "tav/core/format_types.h"
#include "tav/core/header.h"
#include "tav/core/status_codes.h"

class TavPrivateHeader {
 public:
  TavPrivateHeader() = default;
  TavPrivateHeader(const TavPrivateHeader&) = default;
  TavPrivateHeader& operator=(const TavPrivateHeader&) = default;

  // Deletes the object; a header whose deletion needs a lock overrides this.
  virtual void release();
  virtual ~TavPrivateHeader() = default;

  // Releases the header; null does nothing.
  static void release(TavPrivateHeader* header) {
    if (header) header->release();
  }
};

class TavJBIGHeader : public TavPrivateHeader {
 public:
  std::int32_t width = 0;   // XD, 0 until parsed
  std::int32_t height = 0;  // YD, 0 until parsed
  std::int32_t status = tav::kOk;  // 1 while good; the parser's failure code otherwise
  TavHeader header;         // the decoded lines
};

class TavJBIGT85Header : public TavJBIGHeader, public TavJBIGTypes {};

class TavJBIGT43Header : public TavJBIGHeader, public TavJBIGT43Types, public TavJBIGTypes {};

struct TavBMPFileHeader {
  std::uint32_t magic = 0;
  std::uint32_t size = 0;
  std::uint32_t reserved = 0;
  std::uint32_t bits_offset = 0;  // offset of the pixel data
};

struct TavBMPInfoHeader {
  std::uint32_t size = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;  // positive: rows bottom-up; negative: top-down
  std::uint32_t planes = 0;
  std::uint32_t bits = 0;
  std::uint32_t compression = 0;
  std::uint32_t image_size = 0;
  std::int32_t x_pixels_per_metre = 0;
  std::int32_t y_pixels_per_metre = 0;
  std::uint32_t colors_used = 0;
  std::uint32_t colors_important = 0;
};

struct TavBMPInfo {
  TavBMPInfoHeader header;
  TavCountedPtr<TavColormap> colormap;  // the palette; shared with the headers of the links made
};

class TavBMPHeader : public TavPrivateHeader, public TavBMPTypes {
 public:
  TavBMPFileHeader file_header;
  TavBMPInfo info;
  std::int32_t status = tav::kOk;
};
