// The tag interpreter of one IFD: gives every entry to `tag` and then completes and checks the
// attributes. The TIFF 6.0, TIFF-FX and Exif interpreters derive from it.
#pragma once

#include <cstdint>

#include "tav/core/counted_ptr.h"
#include "tav/core/header.h"
#include "tav/core/stream_decorator.h"
#include "tav/tiff/read_ifd.h"

// A set of TIFF field types: type t (1..13) is bit 1 << (t - 1); any other code counts as LONG.
class TavTIFFTypeSet {
 public:
  static constexpr std::uint32_t bit(std::uint32_t type) { return type >= 1 && type <= 13 ? 1u << (type - 1) : 8u; }
  constexpr TavTIFFTypeSet() = default;
  constexpr explicit TavTIFFTypeSet(std::uint32_t bits) : bits_(bits) {}
  constexpr bool has(std::uint32_t type) const { return (bits_ & bit(type)) != 0; }
  constexpr TavTIFFTypeSet operator|(TavTIFFTypeSet o) const { return TavTIFFTypeSet(bits_ | o.bits_); }
  constexpr std::uint32_t bits() const { return bits_; }

 private:
  std::uint32_t bits_ = 0;
};

class TavTIFFIFDReader {
 public:
  // The JPEG stream nested in an old-style JPEG IFD, with its resolution (0 when it gives none).
  struct NestedInfo : TavHeader {
    std::uint32_t x_dpi = 0;
    std::uint32_t y_dpi = 0;
  };

  explicit TavTIFFIFDReader(TavReadTIFFImageFileDirectory* directory) : directory_(directory) {}
  TavTIFFIFDReader(const TavTIFFIFDReader&) = delete;
  TavTIFFIFDReader& operator=(const TavTIFFIFDReader&) = delete;
  virtual ~TavTIFFIFDReader() = default;

  // Reads the directory at the input's position, interprets every entry in file order and
  // finishes; false for no entries, a failed finish or any tag that was not known.
  virtual bool read(DataInput& input, std::int8_t check_level);
  virtual bool finish(std::int8_t check_level, DataInput& input) { return true; }
  // Interprets one entry; true when the tag is known.
  virtual bool tag(const TavReadTIFFIFDEntry& entry, DataInput& input) = 0;
  virtual bool create_nested_info(std::int8_t check_level, DataInput& input) { return true; }
  // Whether reading the directory reports its failures.
  virtual bool reports_errors() { return true; }

  // Warning 13 for a tolerated type, -13 for one in neither set; true when the code left after
  // the report is above 0.
  static bool check_tag_type(TavTIFFTypeSet allowed, TavTIFFTypeSet tolerated, const TavReadTIFFIFDEntry& entry);

  TavReadTIFFImageFileDirectory* directory() const { return directory_; }
  const TavCountedPtr<NestedInfo>& nested_info() const { return nested_info_; }

 protected:
  TavReadTIFFImageFileDirectory* directory_;  // not owned
  TavCountedPtr<NestedInfo> nested_info_;     // empty until create_nested_info fills it
};
