// The file header the BMP reader parses and keeps: the file and info headers as stored, and the
// palette.
#pragma once

#include <cstdint>

#include "tav/core/counted_ptr.h"
#include "tav/core/format_types.h"
#include "tav/core/header.h"
#include "tav/core/private_header.h"
#include "tav/core/status_codes.h"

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
