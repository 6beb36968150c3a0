// The TIFF 6.0 tag interpreter: type checks of each entry against the tag's type sets, the values
// stored into a TavTIFF6Header, then defaults, the nested JPEG image of old-style JPEG IFDs and
// the consistency check with its repairs.
#pragma once

#include <cstdint>

#include "tav/tiff/ifd_reader.h"
#include "tav/tiff/tiff6_header.h"

class TavTIFF6IFDReader : public TavTIFFIFDReader {
 public:
  TavTIFF6IFDReader(TavReadTIFFImageFileDirectory* directory, TavTIFF6Header* header)
      : TavTIFFIFDReader(directory), header_(header) {}

  // check_level: -1 nothing, 0 defaults only, 1 full check with conflicts as errors, 2 as
  // warnings, 3 and above as 2 after describing the nested JPEG image.
  bool finish(std::int8_t check_level, DataInput& input) override;
  bool tag(const TavReadTIFFIFDEntry& entry, DataInput& input) override;
  bool create_nested_info(std::int8_t check_level, DataInput& input) override;

  bool validate_consistency(std::int8_t check_level, DataInput& input);
  // Parses the JPEG tables at offset into the header's table set; false when nothing was parsed.
  bool read_jpeg_tables(DataInput& input, std::uint32_t offset, std::uint32_t count);

  TavTIFF6Header* header() const { return header_; }

 protected:
  TavTIFF6Header* header_;  // not owned
};
