// Windows bitmap files ("BM") and bare device-independent bitmaps: the header probes and the
// reader chains that deliver ordinary top-down library lines.
#pragma once

#include <cstdint>

#include "tav/core/header.h"
#include "tav/core/link.h"
#include "tav/core/storage.h"
#include "tav/formats/bmp/bmp_header.h"

// The info header, the palette and the description of a bare DIB, parsed from the storage's position.
class TavReadDIBHeader : public TavBMPHeader {
 public:
  explicit TavReadDIBHeader(InputStorage* storage);

  // Pixels per metre x 0.0254, rounded half up.
  std::int32_t x_resolution() const;
  std::int32_t y_resolution() const;
  // Storage position of the pixel data.
  std::int32_t data_position() const { return data_position_; }

  bool os2_core = false;
  TavHeader header;  // what the reader chain's raw or RLE stage describes

 protected:
  TavReadDIBHeader() = default;
  // Origin: the storage position the file's offsets count from.
  void parse_info(InputStorage* storage, std::int32_t origin);

 private:
  bool read_colormap(InputStorage* storage, std::int32_t entries, std::int32_t entry_bytes);
  std::int32_t data_position_ = 0;
};

// A "BM" file: the 14-byte file header, then the DIB.
class TavReadBMPHeader : public TavReadDIBHeader {
 public:
  explicit TavReadBMPHeader(InputStorage* storage);
};

class TavReadDIB {
 public:
  // The header of a bare DIB at the storage's position, or null (-12 silently).
  static TavReadDIBHeader* private_header(InputStorage* storage);
  // Top-down lines when top_down is set (the rows of a positive height are stored bottom-up).
  static TavRoot* create(InputStorage* storage, const TavReadDIBHeader* header, bool top_down);
};

class TavReadBMP {
 public:
  static TavReadBMPHeader* private_header(InputStorage* storage);
  static TavRoot* create(InputStorage* storage, const TavReadDIBHeader* header, bool top_down);
};

// Uncompressed rows from the header's pixel data.
class TavReadDIBRaw {
 public:
  static TavRoot* create(InputStorage* storage, const TavReadDIBHeader* header, bool top_down);
};

// The coded bytes of an RLE8 or RLE4 bitmap.
class TavReadDIBRLE {
 public:
  static TavRoot* create(InputStorage* storage, const TavReadDIBHeader* header);
};
