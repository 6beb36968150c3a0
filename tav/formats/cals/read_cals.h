// CALS type 1 raster files: 16 text records of 128 bytes, then one page of T.6 (MMR) code.
#pragma once

#include <cstdint>
#include <string>

#include "tav/core/header.h"
#include "tav/core/link.h"
#include "tav/core/private_header.h"
#include "tav/core/status_codes.h"
#include "tav/core/storage.h"

struct TavCALSRasterTypes {};

class TavCALSRasterHeader : public TavPrivateHeader, public TavCALSRasterTypes {
 public:
  // Width x height, 1 bit, a set bit black, encode type 3.
  TavHeader tav_header() const;

  std::string srcdocid, dstdocid, txtfilid, figid, srcgph, doccls, notes;
  std::int32_t raster_type = 1;
  std::int32_t pel_path = 0;
  std::int32_t line_progression = 270;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t density = 200;
  std::int32_t bit_order = 0;  // 1 "up" (reversed in each byte), 0 "down", 2 not stated
  std::int32_t status = tav::kOk;
};

class TavReadCALSRasterHeader : public TavCALSRasterHeader {
 public:
  // Parses from the storage's position; mode 3 takes the bit order from the notes record.
  TavReadCALSRasterHeader(InputStorage* storage, int bit_order_mode);

 private:
  void parse(InputStorage* storage, int bit_order_mode);
};

class TavReadCALSRaster {
 public:
  static TavCALSRasterHeader* private_header(InputStorage* storage);
  // Raw 1-bit lines; the storage must stand after the 2048-byte header.
  static TavRoot* create(InputStorage* storage, const TavCALSRasterHeader* header, int bit_order_mode);
};

class TavReadCALSRasterAndConvertToRLE {
 public:
  // Mode 0 bytes as stored, 1 reversed, 3 by the header's bit order; other modes: -2.
  static TavRoot* create(InputStorage* storage, const TavCALSRasterHeader* header, int bit_order_mode);
};
