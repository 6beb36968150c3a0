// The TIFF 6.0 tag interpreter: type checks of each entry against the tag's type sets, the values
// stored into a TavTIFF6Header, then defaults, the nested JPEG image of old-style JPEG IFDs and
// the consistency check with its repairs.
#pragma once

#include <cstdint>

#include "tav/tiff/detail/ifd_reader.h"
#include "tav/tiff/tiff6_header.h"

namespace tav::detail {

// The type sets of the tag tables (TIFF 6.0, TIFF-FX, Exif): allowed, then tolerated.
struct TiffTypeSets {
  TavTIFFTypeSet allowed, tolerated;
};
inline constexpr std::uint32_t type_bit(std::uint32_t type) { return TavTIFFTypeSet::bit(type); }

inline constexpr TiffTypeSets kA{TavTIFFTypeSet(type_bit(kTavTIFFByte)),
                                 TavTIFFTypeSet(type_bit(kTavTIFFAscii) | type_bit(kTavTIFFShort) |
                                                type_bit(kTavTIFFLong) | type_bit(kTavTIFFUndefined))};
inline constexpr TiffTypeSets kB{
    TavTIFFTypeSet(type_bit(kTavTIFFAscii)),
    TavTIFFTypeSet(type_bit(kTavTIFFByte) | type_bit(kTavTIFFSByte) | type_bit(kTavTIFFUndefined))};
inline constexpr TiffTypeSets kC{TavTIFFTypeSet(type_bit(kTavTIFFShort)), TavTIFFTypeSet(type_bit(kTavTIFFLong))};
inline constexpr TiffTypeSets kD{TavTIFFTypeSet(type_bit(kTavTIFFLong)), TavTIFFTypeSet(type_bit(kTavTIFFShort))};
inline constexpr TiffTypeSets kE{TavTIFFTypeSet(type_bit(kTavTIFFRational)),
                                 TavTIFFTypeSet(type_bit(kTavTIFFSRational))};
inline constexpr TiffTypeSets kF{TavTIFFTypeSet(type_bit(kTavTIFFUndefined)),
                                 TavTIFFTypeSet(type_bit(kTavTIFFByte) | type_bit(kTavTIFFAscii) |
                                                type_bit(kTavTIFFShort) | type_bit(kTavTIFFLong))};
inline constexpr TiffTypeSets kG{TavTIFFTypeSet(type_bit(kTavTIFFSRational)),
                                 TavTIFFTypeSet(type_bit(kTavTIFFRational))};
inline constexpr TiffTypeSets kH{TavTIFFTypeSet(type_bit(kTavTIFFShort) | type_bit(kTavTIFFLong)),
                                 TavTIFFTypeSet(type_bit(kTavTIFFLong))};
inline constexpr TiffTypeSets kI{TavTIFFTypeSet(type_bit(kTavTIFFByte) | type_bit(kTavTIFFShort)),
                                 TavTIFFTypeSet(type_bit(kTavTIFFLong) | type_bit(kTavTIFFUndefined))};
inline constexpr TiffTypeSets kJ{
    TavTIFFTypeSet(type_bit(kTavTIFFByte) | type_bit(kTavTIFFShort) | type_bit(kTavTIFFLong)),
    TavTIFFTypeSet(type_bit(kTavTIFFUndefined))};
inline constexpr TiffTypeSets kK{TavTIFFTypeSet(type_bit(kTavTIFFLong) | type_bit(kTavTIFFIFD)),
                                 TavTIFFTypeSet(type_bit(kTavTIFFShort))};
inline constexpr TiffTypeSets kL{TavTIFFTypeSet(type_bit(kTavTIFFLong) | type_bit(kTavTIFFRational)),
                                 TavTIFFTypeSet(type_bit(kTavTIFFShort) | type_bit(kTavTIFFSRational))};

}  // namespace tav::detail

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
