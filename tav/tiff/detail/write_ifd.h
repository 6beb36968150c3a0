// The bytes the TIFF writer produces: the file header, IFD entries with their out-of-line
// values, one IFD, and the global-parameters IFD of TIFF-FX.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/storage.h"
#include "tav/core/stream_decorator.h"
#include "tav/tiff/read_ifd.h"
#include "tav/tiff/tifffx_header.h"

// One entry in memory. `values` points at the attribute it was built from (not owned) and is read
// when the IFD is written; without it `value` holds the only value (byte types: the bytes as they
// go into the file).
class TavWriteTIFFIFDEntry {
 public:
  TavWriteTIFFIFDEntry() = default;
  TavWriteTIFFIFDEntry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value,
                       const void* values)
      : tag(tag), type(type), count(count), value(value), values(values) {}

  // count x type size in 64 bits.
  std::uint64_t value_bytes() const { return std::uint64_t{count} * tav_tiff_type_size(type); }
  bool out_of_line() const { return value_bytes() > 4; }
  // Writes the 12 bytes; out-of-line values get next_value_offset (made even), which then
  // advances past them. False after a -11 report; an unwritable inline type gives false alone.
  bool write(DataOutput& out, std::uint32_t& next_value_offset);
  // Writes the out-of-line values at their offset, padding with zero bytes up to it.
  bool write_values(DataOutput& out);

  std::uint16_t tag = 0;
  std::uint16_t type = kTavTIFFLong;
  std::uint32_t count = 0;
  std::uint32_t value = 0;
  const void* values = nullptr;
};

class TavWriteTIFFImageFileDirectory : public TavTIFFImageFileDirectory<TavWriteTIFFIFDEntry> {
 public:
  // 12n + 6 and every out-of-line value rounded up to even; 0 when beyond 32 bits.
  std::uint64_t size() const;
  // Writes the IFD at the current position; answers the entries written. The positions of the
  // values of 273/324, 279/325, 330, 34694 and 514 go to the given slots (any may be null). With
  // count_later the entry count is written 0, so that the IFD describes nothing until
  // commit_count stores it.
  std::uint32_t write(DataOutput& out, std::uint32_t* strip_offsets_slot, std::uint32_t* byte_counts_slot,
                      std::uint32_t* sub_ifds_position, std::uint32_t* tag_34694_position,
                      std::uint32_t* jpeg_length_position, bool count_later = false);
  // Stores the entry count of an IFD written with count_later, in one byte where its high byte is
  // 0 (so a storage that fails leaves 0 or the count), and goes back to where the storage stood.
  // False when a seek or the write failed; seek_failed tells which.
  bool commit_count(DataOutput& out, bool little_endian, bool& seek_failed);

  std::uint32_t next_field_position = 0;
  std::uint32_t count_position = 0;  // where the last write put the entry count
  // Whether the last write stored every byte of the IFD, its values and pad byte included.
  bool written_whole = false;
  std::uint32_t image_length_position = 0;
  std::uint32_t rows_per_strip_position = 0;
};

class TavWriteTIFFImageFileHeader {
 public:
  TavWriteTIFFImageFileHeader(std::int32_t byte_order, std::uint32_t first_ifd_offset)
      : byte_order(static_cast<std::uint16_t>(byte_order)), first_ifd_offset(first_ifd_offset) {}
  // Answers the 8 bytes written, or 0 after a -11 report.
  std::int32_t write(OutputStorage* storage);

  std::uint16_t byte_order;
  std::uint16_t version = 42;
  std::uint32_t first_ifd_offset;
};

// Global parameters that write their own IFD.
class TavWriteTIFFGlobalParameters : public TavTIFFGlobalParameters {
 public:
  TavWriteTIFFGlobalParameters();
  // The five fields; a fresh snapshot and an empty list.
  explicit TavWriteTIFFGlobalParameters(const TavTIFFGlobalParameters& o);
  TavWriteTIFFGlobalParameters(const TavWriteTIFFGlobalParameters& o)
      : TavWriteTIFFGlobalParameters(static_cast<const TavTIFFGlobalParameters&>(o)) {}
  TavWriteTIFFGlobalParameters& operator=(const TavWriteTIFFGlobalParameters&) = delete;
  ~TavWriteTIFFGlobalParameters() override;

  bool create_ifd();
  // The IFD size after bringing the list up to date; 0 when it cannot be built.
  std::uint64_t ifd_size();
  // Writes the IFD at the (even) current position; answers the bytes written.
  std::uint32_t write_ifd(OutputStorage* storage, std::int32_t byte_order);

  TavTIFFGlobalParameters snapshot;
  TavWriteTIFFImageFileDirectory ifd;

 private:
  bool refresh();
};
