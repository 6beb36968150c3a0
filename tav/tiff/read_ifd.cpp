/*
 * Reads TIFF image file directories from a storage: raw entries, their values, and the tree of
 * pages and SubIFDs. read_page and read_chain start at the file header, find an IFD offset and
 * pass it to read_visiting. That calls read_tags, whose interpreter loads the directory, gives
 * each entry to tag and ends with finish. One Visits record is shared by a whole walk, so offsets
 * that form a loop cannot keep it going. Headers own their children and the next page, and errors
 * reported on the way end up in read_status.
 */
#include "tav/tiff/read_ifd.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/tiff/detail/ifd_reader.h"
#include "tav/tiff/detail/storage_bounds.h"

// 0 marks an unknown type; TavReadTIFFIFDEntry::read still consumes the four value bytes of such
// an entry.
std::uint32_t tav_tiff_type_size(std::uint32_t type) {
  switch (type) {
    case kTavTIFFByte:
    case kTavTIFFAscii:
    case kTavTIFFSByte:
    case kTavTIFFUndefined: return 1;
    case kTavTIFFShort:
    case kTavTIFFSShort: return 2;
    case kTavTIFFLong:
    case kTavTIFFSLong:
    case kTavTIFFFloat:
    case kTavTIFFIFD: return 4;
    case kTavTIFFRational:
    case kTavTIFFSRational:
    case kTavTIFFDouble: return 8;
    default: return 0;
  }
}

// ---- entries ----

bool TavReadTIFFIFDEntry::read(DataInput& input, bool report) {
  // Every branch below consumes exactly four bytes after tag, type and count, so that the next
  // entry starts 12 bytes on, whatever the type.
  std::uint16_t t = 0, y = 0;
  std::uint32_t n = 0;
  bool ok = input.read(t) && input.read(y) && input.read(n);
  tag = t;
  type = y;
  count = n;
  if (ok) {
    const std::uint32_t size = tav_tiff_type_size(type);
    if (has_offset() || size == 4 || size == 0 || size == 8) {
      ok = input.read(value);
    } else if (size == 1) {
      // Byte values are taken raw, without byte-order conversion, so that field_byte(i) finds them
      // in file order.
      ok = input.StreamDecorator<InputStorage>::read(&value, 4) == 4;
    } else {
      // Two shorts are converted one by one and the first goes into the low half. Big-endian bytes
      // 00 08 00 09 give 0x00090008; read as one word they would give 0x00080009 and swap the two
      // values.
      std::uint16_t first = 0, second = 0;
      ok = input.read(first) && input.read(second);
      value = first | static_cast<std::uint32_t>(second) << 16;
    }
  }
  if (!ok && report) tav_report(tav::kIOFailure, "TavReadTIFFIFDEntry::read()");
  return ok;
}

bool TavReadTIFFIFDEntry::values_within(InputStorage& storage) const {
  return !has_offset() || tav::detail::tiff_range_within(storage, value, value_bytes());
}

// Goes through memory rather than shifts, which matches the raw read of byte types on any host.
// The mask keeps the index within the four bytes.
std::uint8_t TavReadTIFFIFDEntry::field_byte(int i) const {
  std::uint8_t b[4];
  std::memcpy(b, &value, 4);
  return b[i & 3];
}

std::uint32_t TavReadTIFFIFDEntry::single_value() const {
  // With several values or an offset there is no single value to extract, so the word is answered
  // as held.
  if (count >= 2 || has_offset()) return value;
  switch (type) {
    case kTavTIFFByte:
    case kTavTIFFAscii:
    case kTavTIFFUndefined: return field_byte(0);
    case kTavTIFFShort: return value & 0xFFFF;
    case kTavTIFFSByte:
      // Signed types are sign-extended: an SBYTE of 0xFF gives 0xFFFFFFFF, which is -1 once cast
      // back to int32.
      return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(field_byte(0))));
    case kTavTIFFSShort:
      return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(value & 0xFFFF)));
    default: return value;
  }
}

// A rational takes eight bytes and cannot lie in the entry, so value is used as an offset without
// looking at type or count. After a failure out may hold a new numerator.
bool TavReadTIFFIFDEntry::read_rational(DataInput& input, TavRational& out) const {
  if (!tav::detail::tiff_range_within(input, value, 8) || !tav::detail::tiff_seek(input, value)) return false;
  return input.read(out.numerator) && input.read(out.denominator);
}

bool TavReadTIFFIFDEntry::read_values(DataInput& input, std::vector<TavRational>& out) const {
  // Comes before the allocation, so that a huge count in a damaged file is refused before memory
  // is sized by it. The product is formed in 64 bits, where a 32-bit count times 8 cannot
  // overflow.
  if (!tav::detail::tiff_range_within(input, value, std::uint64_t{count} * 8)) {
    tav_report(tav::kIOFailure, "TavReadTIFFIFDEntry::read_values() - values beyond the end of the file");
    return false;
  }
  if (!tav::allocatable(tav::i64{count} * static_cast<tav::i64>(sizeof(TavRational)))) {
    tav_report(tav::kNoMemory, "TavReadTIFFIFDEntry::read_values()");
    return false;
  }
  // Pairs not reached by a short read remain 0/1; the answer is false then, but out keeps its full
  // length.
  out.assign(count, TavRational(0, 1));
  if (count == 0) return true;
  if (!tav::detail::tiff_seek(input, value)) return false;
  for (TavRational& r : out)
    if (!input.read(r.numerator) || !input.read(r.denominator)) return false;
  return true;
}

// ---- value readers ----

namespace {

constexpr const char* kValuesText = "tav_read_tiff_ifd_entry_values()";

// A source value widened to 64 bits: unsigned types zero-extended, signed ones sign-extended.
template <int Bytes, bool Signed>
std::int64_t widen(std::uint32_t v) {
  if constexpr (Bytes == 1) return Signed ? std::int64_t{static_cast<std::int8_t>(v)} : std::int64_t{v & 0xFF};
  if constexpr (Bytes == 2) return Signed ? std::int64_t{static_cast<std::int16_t>(v)} : std::int64_t{v & 0xFFFF};
  if constexpr (Bytes == 4) return Signed ? std::int64_t{static_cast<std::int32_t>(v)} : std::int64_t{v};
}

// Narrows modulo the destination's width: 300 stored into bytes becomes 44, and -1 stored into
// 16-bit values becomes 0xFFFF. No range error is raised.
template <class Dest>
void store(Dest& out, std::size_t i, std::int64_t v) {
  using T = typename Dest::value_type;
  out[i] = static_cast<T>(static_cast<std::make_unsigned_t<T>>(static_cast<std::uint64_t>(v)));
}

// Value i of the entry's field: file bytes for 1-byte types, the held halves or the held word.
template <int Bytes>
std::uint32_t held(const TavReadTIFFIFDEntry& e, std::size_t i) {
  if constexpr (Bytes == 1) return e.field_byte(static_cast<int>(i));
  if constexpr (Bytes == 2) return i == 0 ? e.value & 0xFFFF : e.value >> 16;
  return e.value;
}

// Every member of the family: check, size, then take the values from the field or the file.
template <int Bytes, bool Signed, class Dest>
bool read_as(const TavReadTIFFIFDEntry& e, DataInput& input, Dest& out) {
  if (!e.values_within(input)) {
    tav_report(tav::kIOFailure, "tav_read_tiff_ifd_entry_values() - values beyond the end of the file");
    return false;
  }
  if (!tav::allocatable(tav::i64{e.count} * static_cast<tav::i64>(sizeof(typename Dest::value_type)))) {
    tav_report(tav::kNoMemory, kValuesText);
    return false;
  }
  // Zeroes every element up front; a read that ends early relies on this for the values it did not
  // reach.
  out.assign(e.count, typename Dest::value_type{});
  if (!e.has_offset()) {
    for (std::size_t i = 0; i < e.count; ++i) store(out, i, widen<Bytes, Signed>(held<Bytes>(e, i)));
    return true;
  }
  if (!tav::detail::tiff_seek(input, e.value)) return true;  // left zero, as a short read leaves it
  const bool little = input.little_endian() == 1;
  std::uint8_t chunk[4096];
  std::size_t i = 0;
  while (i < e.count) {
    // The chunk size is a multiple of 1, 2 and 4, so no value is split between two chunks.
    const std::size_t n = std::min<std::size_t>(e.count - i, sizeof chunk / Bytes);
    const std::int32_t got = input.StreamDecorator<InputStorage>::read(chunk, static_cast<std::int32_t>(n * Bytes));
    if (got <= 0) break;
    // An incomplete value at the end is dropped: 7 bytes of 2-byte values give 3.
    const std::size_t whole = static_cast<std::size_t>(got) / Bytes;
    for (std::size_t k = 0; k < whole; ++k) {
      std::uint32_t v = 0;
      for (int b = 0; b < Bytes; ++b) {
        // Collects the bytes from the lowest up, independent of the host's byte order. For
        // big-endian 12 34, b = 0 picks 34 and b = 1 picks 12, giving 0x1234.
        const std::uint32_t byte = chunk[k * Bytes + static_cast<std::size_t>(little ? b : Bytes - 1 - b)];
        v |= byte << (8 * b);
      }
      store(out, i + k, widen<Bytes, Signed>(v));
    }
    i += whole;
    // The file ended early. The answer is still true, so a caller cannot tell these trailing zeros
    // from stored ones.
    if (whole < n) break;
  }
  return true;
}

// Second level of the dispatch: the entry's type.
template <class Dest>
bool read_by_type(const TavReadTIFFIFDEntry& e, DataInput& input, Dest& out) {
  switch (e.type) {
    case kTavTIFFByte:
    case kTavTIFFAscii:
    case kTavTIFFUndefined: return read_as<1, false>(e, input, out);
    case kTavTIFFSByte: return read_as<1, true>(e, input, out);
    case kTavTIFFShort: return read_as<2, false>(e, input, out);
    case kTavTIFFSShort: return read_as<2, true>(e, input, out);
    case kTavTIFFLong:
    case kTavTIFFIFD: return read_as<4, false>(e, input, out);
    case kTavTIFFSLong: return read_as<4, true>(e, input, out);
    default:
      // Rationals, FLOAT and DOUBLE end here as well as unknown types; out is left untouched.
      tav_report(tav::kWarnValueType, "tav_read_tiff_ifd_entry_values() - unsupported TIFF Tag Type");
      return false;
  }
}

}  // namespace

bool tav_read_tiff_ifd_entry_values(const TavReadTIFFIFDEntry& e, DataInput& input, std::vector<std::uint8_t>& out) {
  return read_by_type(e, input, out);
}
bool tav_read_tiff_ifd_entry_values(const TavReadTIFFIFDEntry& e, DataInput& input, std::vector<std::uint16_t>& out) {
  return read_by_type(e, input, out);
}
bool tav_read_tiff_ifd_entry_values(const TavReadTIFFIFDEntry& e, DataInput& input, std::vector<std::uint32_t>& out) {
  return read_by_type(e, input, out);
}
bool tav_read_tiff_ifd_entry_values(const TavReadTIFFIFDEntry& e, DataInput& input, std::string& out) {
  if (!read_by_type(e, input, out)) return false;
  // Removes one terminator only: "abc" followed by two zero bytes keeps the second-to-last. Zero
  // bytes inside the text stay too, as TIFF may pack several strings into one entry.
  if (!out.empty() && out.back() == '\0') out.pop_back();
  return true;
}

// ---- one IFD ----

std::uint32_t TavReadTIFFImageFileDirectory::read(DataInput& input, bool report) {
  entries.clear();
  next_ifd_offset = 0;
  std::uint16_t n = 0;
  if (!input.read(n)) n = 0;
  // An empty directory and one with more than 1024 entries are both refused, before the list is
  // sized.
  if (n == 0 || n > 1024) {
    if (report) tav_report(tav::kIOFailure, "TavReadTIFFImageFileDirectory::read() - can't get # of IFD");
    return 0;
  }
  entries.resize(n);
  // One failing entry does not stop the loop, and the count answered below is the stated one, not
  // the number read well.
  for (TavReadTIFFIFDEntry& e : entries) e.read(input, report);
  std::uint32_t next = 0;
  // If the offset cannot be read, next_ifd_offset stays 0, which ends a chain here.
  if (input.read(next)) {
    next_ifd_offset = next;
  } else if (report) {
    tav_report(tav::kIOFailure, "TavReadTIFFImageFileDirectory::read() - can't get Next IFD Offset.");
  }
  return n;
}

// ---- the interpreter's frame ----

bool TavTIFFIFDReader::read(DataInput& input, std::int8_t check_level) {
  // The whole directory is loaded before any entry is interpreted, because tag may seek elsewhere
  // for out-of-line values.
  if (directory_->read(input, reports_errors()) == 0) return false;
  bool known = true;
  // tag stands left of && so that it is called for every entry, even after one was unknown. For
  // the same reason finish comes first in the line below.
  for (const TavReadTIFFIFDEntry& e : directory_->entries) known = tag(e, input) && known;
  return finish(check_level, input) && known;
}

// ---- headers ----

TavReadTIFFTagsBase::~TavReadTIFFTagsBase() = default;

std::int32_t TavReadTIFFTagsBase::read_tags(InputStorage* storage, std::int32_t byte_order, std::uint32_t offset,
                                            std::int8_t check_level) {
  tav::detail::tiff_seek(*storage, offset);
  DataInput input(storage, byte_order == 0x4D4D ? 0 : 1);
  TavTIFFIFDReader* interpreter = reader();  // null after its maker reported
  if (!interpreter || !interpreter->read(input, check_level)) return 0;
  const std::int64_t distance = std::int64_t{storage->tell()} - offset;
  // 0 means failure to the callers, so success answers at least 1. The result is how far the
  // storage ended from offset, not a count of bytes read: starting at 1000 and ending at 200 gives
  // 800.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(distance < 0 ? -distance : distance, 1, INT32_MAX));
}

// The IFDs of one file met so far: the pages of the chain, and every IFD read (pages and
// children). A page may also be a child elsewhere; it is still a page, so that the chain and the
// page walk agree, but a child already read is not followed again.
struct TavReadTIFFHeaderBase::Visits {
  std::unordered_set<std::uint32_t> pages;
  std::unordered_set<std::uint32_t> read;
  bool first_page(std::uint32_t offset) { return pages.insert(offset).second; }
  bool first_read(std::uint32_t offset) { return read.insert(offset).second; }
};

TavReadTIFFHeaderBase::~TavReadTIFFHeaderBase() {
  clear_children();
  // The chain of pages one after the other, not by recursion.
  TavReadTIFFHeaderBase* next = next_;
  next_ = nullptr;
  while (next) {
    TavReadTIFFHeaderBase* after = next->next_;
    // Detached before the delete, so that the destructor of next finds no chain of its own and the
    // stack stays flat however many pages there are.
    next->next_ = nullptr;
    delete next;
    next = after;
  }
}

void TavReadTIFFHeaderBase::clear_children() {
  for (TavReadTIFFHeaderBase* c : children_) delete c;
  children_.clear();
}

bool TavReadTIFFHeaderBase::read_image_file_header(InputStorage* storage, TavTIFFImageFileHeader& record) {
  // The order can be read before it is known, since 0x4949 and 0x4D4D are the same in both byte
  // orders. The version is read but not judged here.
  DataInput input(storage, 1);
  std::uint16_t order = 0;
  if (!input.read(order) || (order != 0x4949 && order != 0x4D4D)) return false;
  record.byte_order = order;
  input.set_byte_order(order == 0x4D4D ? 0 : 1);
  return input.read(record.version) && input.read(record.first_ifd_offset);
}

// Reads the IFD at a known offset. Each call begins with an empty Visits, so IFDs read by an
// earlier call are read again.
std::int32_t TavReadTIFFHeaderBase::read(InputStorage* storage, std::int32_t byte_order, std::uint32_t offset,
                                         bool read_children, std::int8_t check_level) {
  Visits visits;
  return read_visiting(storage, byte_order, offset, read_children, check_level, visits, 0);
}

std::int32_t TavReadTIFFHeaderBase::read_visiting(InputStorage* storage, std::int32_t byte_order, std::uint32_t offset,
                                                  bool read_children, std::int8_t check_level, Visits& visits,
                                                  int depth) {
  const std::int32_t start = storage->tell();
  // Recorded before the children are looked at, so a SubIFD offset that points to this IFD or to
  // an ancestor is skipped.
  visits.first_read(offset);
  attributes().byte_order = byte_order;
  if (read_tags(storage, byte_order, offset, check_level) == 0) return 0;
  // The depth limit bounds the recursion even when every offset is new.
  if (read_children && depth < kMaxSubIFDDepth) {
    clear_children();
    const std::vector<std::uint32_t> offsets = attributes().sub_ifds;
    children_.reserve(offsets.size());
    for (std::uint32_t child_offset : offsets) {
      // A subtree that leads back to an IFD already read is not followed again.
      if (visits.read.count(child_offset)) continue;
      TavReadTIFFHeaderBase* child = create_child_header();
      if (!child) {
        attributes().read_status = tav::kNoMemory;
        break;
      }
      // Owned from here on, before it is read. A child that fails to read stays in the list and
      // does not change this header's result.
      children_.push_back(child);
      child->read_visiting(storage, byte_order, child_offset, true, check_level, visits, depth + 1);
    }
  }
  const std::int64_t distance = std::int64_t{storage->tell()} - start;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(distance < 0 ? -distance : distance, 1, INT32_MAX));
}

void TavReadTIFFHeaderBase::keep_error(const TavErrorWatch& watch) {
  // An entry cut short or a check that failed reports and reads on: the page's header is no
  // description of the page then, and its status says so.
  if (watch.seen() && attributes().read_status > 0) attributes().read_status = watch.code();
}

std::int32_t TavReadTIFFHeaderBase::read_page(InputStorage* storage, std::uint32_t page, bool read_children,
                                              std::int8_t check_level) {
  Visits visits;
  std::int32_t order = 0;
  // Must exist before the read starts, so that keep_error can turn a report made on the way into
  // the page's status.
  const TavErrorWatch watch;
  const std::int32_t read = read_page_visiting(storage, page, read_children, check_level, visits, order);
  keep_error(watch);
  return read;
}

std::int32_t TavReadTIFFHeaderBase::read_page_visiting(InputStorage* storage, std::uint32_t page, bool read_children,
                                                       std::int8_t check_level, Visits& visits,
                                                       std::int32_t& byte_order) {
  TavTIFFImageFileHeader file;
  storage->to_begin();
  if (!read_image_file_header(storage, file)) {
    attributes().read_status = tav::kNotThisFormat;
    return 0;
  }
  byte_order = file.byte_order;
  // Pages count from 1, and 0 is taken as the first.
  if (page == 0) page = 1;
  TavReadTIFFImageFileDirectory scratch;
  DataInput input(storage, file.byte_order == 0x4D4D ? 0 : 1);
  std::uint32_t offset = file.first_ifd_offset;
  // A chain that comes back to an IFD already walked ends there.
  for (std::uint32_t p = 1; p < page && offset != 0; ++p) {
    if (!visits.first_page(offset)) {
      offset = 0;
      break;
    }
    tav::detail::tiff_seek(*storage, offset);
    scratch.read(input, true);
    offset = scratch.next_ifd_offset;
  }
  if (offset == 0 || !visits.first_page(offset)) {
    attributes().read_status = tav::kNoPage;
    return 0;
  }
  return read_visiting(storage, file.byte_order, offset, read_children, check_level, visits, 0);
}

// Reads page 1 into this header and links each further page behind it through next_. The first
// page is read even when max_ifds is 0.
std::int32_t TavReadTIFFHeaderBase::read_chain(InputStorage* storage, std::int8_t check_level, std::uint32_t max_ifds) {
  Visits visits;
  std::int32_t order = 0;
  const TavErrorWatch watch;
  std::int64_t total = read_page_visiting(storage, 1, true, check_level, visits, order);
  TavReadTIFFHeaderBase* current = this;
  for (std::uint32_t pages = 1; pages < max_ifds; ++pages) {
    // The chain ends at a page with a failed status or without a successor; the pages linked so
    // far are kept.
    if (current->attributes().read_status <= 0 || current->directory().next_ifd_offset == 0) break;
    const std::uint32_t offset = current->directory().next_ifd_offset;
    if (!visits.first_page(offset)) break;
    TavReadTIFFHeaderBase* next = current->create_child_header();
    if (!next) {
      current->attributes().read_status = tav::kNoMemory;
      break;
    }
    // Linked before it is read, so the chain owns the page whatever the read gives.
    current->next_ = next;
    current = next;
    total += current->read_visiting(storage, order, offset, true, check_level, visits, 0);
  }
  // Works on this header, so an error reported while reading any page of the chain shows in the
  // first page's status.
  keep_error(watch);
  return static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
}
