// The byte structure of a TIFF file: the file header, IFD entries and their values by field type,
// one IFD, and the headers that read the IFD chain to a page and the SubIFDs trees below it.
//
// Every offset and count taken from the file is checked in 64 bits against the storage's size
// before it is used: values that would lie beyond the end are refused, not allocated; an IFD
// offset met a second time ends the chain or the subtree; SubIFDs trees stop at a fixed depth.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tav/core/numeric.h"
#include "tav/core/stream_decorator.h"
#include "tav/tiff/tiff6_header.h"

class TavErrorWatch;

// TIFF field types.
enum TavTIFFFieldType : std::uint32_t {
  kTavTIFFByte = 1,
  kTavTIFFAscii = 2,
  kTavTIFFShort = 3,
  kTavTIFFLong = 4,
  kTavTIFFRational = 5,
  kTavTIFFSByte = 6,
  kTavTIFFUndefined = 7,
  kTavTIFFSShort = 8,
  kTavTIFFSLong = 9,
  kTavTIFFSRational = 10,
  kTavTIFFFloat = 11,
  kTavTIFFDouble = 12,
  kTavTIFFIFD = 13,
};

// Bytes of one value of the type; 0 for a type code the format does not define.
std::uint32_t tav_tiff_type_size(std::uint32_t type);

// The first 8 bytes of a file: byte order, version, offset of the first IFD.
struct TavTIFFImageFileHeader {
  std::uint16_t byte_order = 0x4949;
  std::uint16_t version = 42;
  std::uint32_t first_ifd_offset = 8;
};

// One 12-byte IFD entry as read. The value field holds the offset of the values when they exceed
// four bytes; otherwise the four file bytes of 1-byte types, two converted 16-bit values (the
// first in the low half) of 2-byte types, or one converted 32-bit value.
class TavReadTIFFIFDEntry {
 public:
  // Reads the entry at the current position; false after a short read (-11 when reporting).
  bool read(DataInput& input, bool report);

  // count x type size, which 64 bits always hold.
  std::uint64_t value_bytes() const { return std::uint64_t{count} * tav_tiff_type_size(type); }
  // The values lie at the offset held in the value field.
  bool has_offset() const { return value_bytes() > 4; }
  // The values lie inside the storage (always true for values held in the entry).
  bool values_within(InputStorage& storage) const;
  // Byte i (0..3) of the value field as the file holds it, for 1-byte types.
  std::uint8_t field_byte(int i) const;

  // The value of a one-valued entry: the whole field for a list or an offset, else the first
  // value of the type (signed types sign-extended).
  std::uint32_t single_value() const;
  // One rational at the value offset; false when it cannot be read whole.
  bool read_rational(DataInput& input, TavRational& out) const;
  // count rationals at the value offset; false at the first short read, and after a -11 report
  // when they would lie beyond the end of the storage.
  bool read_values(DataInput& input, std::vector<TavRational>& out) const;

  std::uint32_t tag = 0;
  std::uint32_t type = kTavTIFFLong;
  std::uint32_t count = 0;
  std::uint32_t value = 0;
};

// The value readers, one per destination and source type: the entry's count values converted by
// plain integer conversion. RATIONAL, SRATIONAL, FLOAT, DOUBLE and unknown types give warning 14
// and false, the destination unchanged; values beyond the end of the storage give -11 and false.
// A string loses one trailing NUL.
bool tav_read_tiff_ifd_entry_values(const TavReadTIFFIFDEntry& entry, DataInput& input, std::vector<std::uint8_t>& out);
bool tav_read_tiff_ifd_entry_values(const TavReadTIFFIFDEntry& entry, DataInput& input,
                                    std::vector<std::uint16_t>& out);
bool tav_read_tiff_ifd_entry_values(const TavReadTIFFIFDEntry& entry, DataInput& input,
                                    std::vector<std::uint32_t>& out);
bool tav_read_tiff_ifd_entry_values(const TavReadTIFFIFDEntry& entry, DataInput& input, std::string& out);

// The entries of one IFD and the offset of the next (0 ends the chain); shared with the writer.
template <class Entry>
class TavTIFFImageFileDirectory {
 public:
  std::vector<Entry> entries;
  std::uint32_t next_ifd_offset = 0;
};

class TavReadTIFFImageFileDirectory : public TavTIFFImageFileDirectory<TavReadTIFFIFDEntry> {
 public:
  // Reads the IFD at the current position, replacing what the directory held; answers the entry
  // count, 0 for a count of 0 or above 1024 or one that cannot be read.
  std::uint32_t read(DataInput& input, bool report);
};

class TavTIFFIFDReader;

// Holds one directory and reads it through its tag interpreter.
class TavReadTIFFTagsBase {
 public:
  TavReadTIFFTagsBase() = default;
  TavReadTIFFTagsBase(const TavReadTIFFTagsBase&) = delete;
  TavReadTIFFTagsBase& operator=(const TavReadTIFFTagsBase&) = delete;
  virtual ~TavReadTIFFTagsBase();
  // The interpreter that fills the attribute record.
  virtual TavTIFFIFDReader* reader() = 0;

  // Interprets the IFD at offset; answers the bytes between the offset and where reading ended
  // (at least 1), or 0 when the interpreter answered false.
  std::int32_t read_tags(InputStorage* storage, std::int32_t byte_order, std::uint32_t offset, std::int8_t check_level);

  TavReadTIFFImageFileDirectory& directory() { return directory_; }
  const TavReadTIFFImageFileDirectory& directory() const { return directory_; }

 protected:
  TavReadTIFFImageFileDirectory directory_;
};

// A header read from one IFD, with a header per SubIFDs child it followed and the header of the
// next page (a chain owned by the first header).
class TavReadTIFFHeaderBase : public TavReadTIFFTagsBase {
 public:
  // How deep SubIFDs trees are followed below a page's IFD.
  static constexpr int kMaxSubIFDDepth = 8;

  ~TavReadTIFFHeaderBase() override;
  // A new, empty header of the same kind; null when it cannot be made.
  virtual TavReadTIFFHeaderBase* create_child_header() = 0;
  // The record the interpreter fills; its read_status carries the outcome.
  virtual TavTIFF6Header& attributes() = 0;

  // Probe of the file header at the storage's position: "II" or "MM", then version and first offset.
  static bool read_image_file_header(InputStorage* storage, TavTIFFImageFileHeader& record);

  // Reads the IFD at offset and, when asked, its SubIFDs children; answers the bytes consumed
  // (0 when the interpreter answered false).
  std::int32_t read(InputStorage* storage, std::int32_t byte_order, std::uint32_t offset, bool read_children,
                    std::int8_t check_level);
  // Reads page `page` (from 1; 0 means 1) of the file that starts at the storage's position 0.
  std::int32_t read_page(InputStorage* storage, std::uint32_t page, bool read_children, std::int8_t check_level);
  // Page 1 with its children, then every following page of the chain into the linked headers;
  // no more than max_ifds pages are read.
  std::int32_t read_chain(InputStorage* storage, std::int8_t check_level, std::uint32_t max_ifds = 0xFFFFFFFFu);

  // The children read, in SubIFDs order; an offset met before is not read again and has none.
  const std::vector<TavReadTIFFHeaderBase*>& children() const { return children_; }
  TavReadTIFFHeaderBase* next_page() const { return next_; }

 private:
  struct Visits;
  std::int32_t read_visiting(InputStorage* storage, std::int32_t byte_order, std::uint32_t offset, bool read_children,
                             std::int8_t check_level, Visits& visits, int depth);
  std::int32_t read_page_visiting(InputStorage* storage, std::uint32_t page, bool read_children,
                                  std::int8_t check_level, Visits& visits, std::int32_t& byte_order);
  // A page read during which an error was reported is a failed read.
  void keep_error(const TavErrorWatch& watch);
  void clear_children();

  std::vector<TavReadTIFFHeaderBase*> children_;  // owned
  TavReadTIFFHeaderBase* next_ = nullptr;         // owned, with the rest of the chain
};
