/*
 * Lays out a TIFF image file directory in a storage and patches it afterwards. The directory is
 * written in two passes: the first writes the entries and gives each out-of-line value a place
 * behind the directory, the second writes those values in the same order, so that places and
 * positions agree. On the way it notes the positions of fields that are filled in later. The entry
 * count can be held back as 0 until commit_count() stores it. The file header and the directory of
 * global parameters, rebuilt when the parameters have changed, are written here too.
 */
#include "tav/tiff/detail/write_ifd.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/tiff/detail/write_seek.h"
#include "tav/tiff/tiff_codes.h"

namespace {

// Rounds up to an even offset, 101 to 102 while 102 stays. The sum is made in 64 bits so that
// adding 1 cannot wrap before the mask.
std::uint32_t even(std::uint64_t v) { return static_cast<std::uint32_t>((v + 1) & ~std::uint64_t{1}); }

// Reads element i by copying its bytes, since the untyped pointer need not be aligned for T.
template <class T>
T load(const void* p, std::size_t i) {
  T v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(p) + i * sizeof(T), sizeof(T));
  return v;
}

std::uint32_t position(OutputStorage& s) { return static_cast<std::uint32_t>(s.tell()); }

// n values of T in the file's order in one write: a page of many strips has offset and count
// arrays of thousands of values, which an unbuffered file would take one system call each.
template <class T>
bool write_array(DataOutput& out, const void* values, std::size_t n) {
  constexpr std::size_t kChunk = 1024;
  // The byte order is changed in this copy, so the caller's values stay as they are. 2500 values
  // go out as 1024, 1024 and 452; with n 0 nothing is written and the result is true.
  T chunk[kChunk];
  for (std::size_t at = 0; at < n; at += kChunk) {
    const std::size_t k = std::min(kChunk, n - at);
    for (std::size_t i = 0; i < k; ++i) {
      chunk[i] = load<T>(values, at + i);
      out.convert(&chunk[i], sizeof(T));
    }
    const auto bytes = static_cast<std::int32_t>(k * sizeof(T));
    if (out.write(chunk, bytes) != bytes) return false;
  }
  return true;
}

}  // namespace

namespace tav::detail {

// Moves to target, lengthening the storage when target lies past its end. Positions are signed
// 32-bit here, so anything above 0x7FFFFFFF is refused before the cast could make it negative.
bool seek_output(OutputStorage& s, std::uint32_t target) {
  if (target > 0x7FFFFFFFu) return false;
  const auto t = static_cast<std::int32_t>(target);
  const std::int32_t size = s.size();
  if (size < 0) return false;
  if (t > size) {
    if (!s.to_end()) return false;
    // With size 100 and target 108 this skips 8 bytes from the end, then checks that the position
    // really is 108.
    return s.skip(t - size) == t - size && s.tell() == t;
  }
  if (t == 0) return s.to_begin();
  return s.seek_from_begin(t) == t;
}

}  // namespace tav::detail

// ---- entries ----

bool TavWriteTIFFIFDEntry::write(DataOutput& out, std::uint32_t& next_value_offset) {
  // Tag, type and count come first; the last four bytes of the 12-byte entry hold either the value
  // itself or the offset of its place.
  bool ok = out.write_value(tag) && out.write_value(type) && out.write_value(count);
  if (ok && out_of_line()) {
    value = even(next_value_offset);
    // Left unrounded, because the next out-of-line entry rounds it up itself: from 101, a 6-byte
    // value gets place 102 and leaves 108.
    next_value_offset = static_cast<std::uint32_t>(value + value_bytes());
    ok = out.write_value(value);
  } else if (ok) {
    switch (type) {
      case kTavTIFFByte:
      case kTavTIFFAscii:
      case kTavTIFFSByte:
      case kTavTIFFUndefined: {
        // Bytes need no change of order; those beyond count stay 0 when they come from values.
        std::uint8_t b[4] = {0, 0, 0, 0};
        if (values)
          std::memcpy(b, values, count);
        else
          std::memcpy(b, &value, 4);
        ok = out.write(b, 4) == 4;
        break;
      }
      case kTavTIFFShort:
      case kTavTIFFSShort: {
        // A short fills the first half of the field, so two 16-bit writes are used: 5 in a
        // big-endian file must be 00 05 00 00, which one 32-bit write would turn into 00 00 00 05.
        std::uint16_t first = values && count > 0 ? load<std::uint16_t>(values, 0) : static_cast<std::uint16_t>(value);
        std::uint16_t second = values && count == 2 ? load<std::uint16_t>(values, 1) : 0;
        if (count == 0) first = 0;
        ok = out.write_value(first) && out.write_value(second);
        break;
      }
      case kTavTIFFLong:
      case kTavTIFFSLong:
      case kTavTIFFFloat:
        ok = out.write_value(values && count > 0 ? load<std::uint32_t>(values, 0) : (count ? value : 0u));
        break;
      default: return false;
    }
  }
  if (!ok) tav_report(tav::kIOFailure, "TavWriteTIFFIFDEntry::write()");
  return ok;
}

// Second pass for one entry: it needs the offset that write() left in value, and leaves the
// position just behind the data.
bool TavWriteTIFFIFDEntry::write_values(DataOutput& out) {
  // Values follow one another: the gap before one is a zero pad byte, written as such.
  const auto at = static_cast<std::uint32_t>(out.tell());
  bool placed = true;
  if (value >= at) {
    for (std::uint32_t i = at; i < value && placed; ++i) placed = out.put(0) == 0;
  } else {
    // The place lies behind the current position, so it is reached by seeking instead of padding.
    placed = tav::detail::seek_output(out, value);
  }
  if (!placed) {
    tav_report(tav::kIOFailure, "TavWriteTIFFIFDEntry::write_values() - can't seek.");
    return false;
  }
  const std::size_t n = count;
  switch (type) {
    case kTavTIFFByte:
    case kTavTIFFAscii:
    case kTavTIFFSByte:
    case kTavTIFFUndefined: return out.write(values, static_cast<std::int32_t>(n)) == static_cast<std::int32_t>(n);
    case kTavTIFFShort:
    case kTavTIFFSShort: return write_array<std::uint16_t>(out, values, n);
    case kTavTIFFLong:
    case kTavTIFFSLong:
    case kTavTIFFFloat:
    case kTavTIFFIFD: return write_array<std::uint32_t>(out, values, n);
    // A rational is a pair of 32-bit numbers, so a count of 3 writes 6 of them.
    case kTavTIFFRational:
    case kTavTIFFSRational:
    case kTavTIFFDouble: return write_array<std::uint32_t>(out, values, 2 * n);
    default:
      tav_report(tav::kUnsupported, "TavWriteTIFFIFDEntry::write_values() - tag value's type is unknown.");
      return false;
  }
}

// ---- one IFD ----

std::uint64_t TavWriteTIFFImageFileDirectory::size() const {
  // The 6 bytes are the 2-byte count and the 4-byte next-IFD field. Three entries, one with a
  // 5-byte value out of line, give 36 + 6 + 6 = 48. A sum that does not fit 32 bits is answered
  // with 0.
  std::uint64_t n = 12 * std::uint64_t{entries.size()} + 6;
  for (const TavWriteTIFFIFDEntry& e : entries)
    if (e.out_of_line()) n += (e.value_bytes() + 1) & ~std::uint64_t{1};
  return n > 0xFFFFFFFFu ? 0 : n;
}

// Returns the number of entries written, which can be above 0 after a failure; only written_whole
// tells that the values and the final pad are stored too. The slots may be null, and a slot whose
// tag is absent is left untouched.
std::uint32_t TavWriteTIFFImageFileDirectory::write(DataOutput& out, std::uint32_t* strip_offsets_slot,
                                                    std::uint32_t* byte_counts_slot, std::uint32_t* sub_ifds_position,
                                                    std::uint32_t* tag_34694_position,
                                                    std::uint32_t* jpeg_length_position, bool count_later) {
  using namespace tav::tiff;
  const std::uint32_t p = position(out);
  // First free place behind the directory: at position 8 with 10 entries, 8 + 120 + 6 = 134.
  std::uint32_t next_value = p + 12 * static_cast<std::uint32_t>(entries.size()) + 6;
  written_whole = false;
  // Kept for commit_count(), which stores the real count here if count_later put a 0.
  count_position = p;
  if (!out.write_value(static_cast<std::uint16_t>(count_later ? 0 : entries.size()))) {
    tav_report(tav::kIOFailure, "TavWriteTIFFImageFileDirectory::write() - can't write # of IFD");
    return 0;
  }
  std::uint32_t written = 0;
  for (TavWriteTIFFIFDEntry& e : entries) {
    if (!e.write(out, next_value)) {
      tav_report(tav::kIOFailure, "TavWriteTIFFImageFileDirectory::write() - can't write IFD Entry");
      return written;
    }
    ++written;
    // Where the value can be patched later: the start of its out-of-line array, or the last four
    // bytes of the entry just written.
    const std::uint32_t at = e.out_of_line() ? e.value : position(out) - 4;
    const auto keep = [at](std::uint32_t* slot) {
      if (slot) *slot = at;
    };
    switch (e.tag) {
      case tag::kStripOffsets:
      case tag::kTileOffsets: keep(strip_offsets_slot); break;
      case tag::kStripByteCounts:
      case tag::kTileByteCounts: keep(byte_counts_slot); break;
      case tag::kSubIFDs: keep(sub_ifds_position); break;
      case tag::kTag34694: keep(tag_34694_position); break;
      case tag::kJPEGInterchangeFormatLength: keep(jpeg_length_position); break;
      case tag::kImageLength: image_length_position = at; break;
      case tag::kRowsPerStrip: rows_per_strip_position = at; break;
      default: break;
    }
  }
  // The next page is linked by overwriting this field, so its position is noted before the field
  // is written.
  next_field_position = position(out);
  if (!out.write_value(next_ifd_offset)) {
    tav_report(tav::kIOFailure, "TavWriteTIFFImageFileDirectory::write() - can't write IFD Entry");
    return written;
  }
  // The order must be that of the first pass, whose offsets rise from entry to entry; then each
  // gap is at most a pad byte.
  for (TavWriteTIFFIFDEntry& e : entries)
    if (e.out_of_line() && !e.write_values(out)) return written;
  // An odd end gets a zero byte, so that what follows can start on an even offset.
  if (position(out) % 2 && out.put(0) != 0) return written;
  written_whole = true;
  return written;
}

// Stores the count that write() held back and returns to the position it was called at. When it
// fails, seek_failed tells a failed seek from a failed write, so it is set before each seek and
// cleared after it.
bool TavWriteTIFFImageFileDirectory::commit_count(DataOutput& out, bool little_endian, bool& seek_failed) {
  const auto n = static_cast<std::uint16_t>(entries.size());
  const auto back = static_cast<std::uint32_t>(out.tell());
  // The high byte stands 0 already: the low one alone makes the count.
  const bool one_byte = n < 256;
  // The low byte comes second in a big-endian file: 10 entries at position 8 put the byte 10 at 9,
  // in a little-endian file at 8.
  const std::uint32_t at = count_position + (one_byte && !little_endian ? 1 : 0);
  seek_failed = true;
  if (!tav::detail::seek_output(out, at)) return false;
  seek_failed = false;
  if (one_byte ? out.put(n) != n : !out.write_value(n)) return false;
  seek_failed = true;
  if (!tav::detail::seek_output(out, back)) {
    // The page writer fails: where the storage lets it, the count it just stored is taken back.
    if (one_byte && out.move(-1) == -1) out.put(0);
    return false;
  }
  seek_failed = false;
  return true;
}

// ---- file header ----

std::int32_t TavWriteTIFFImageFileHeader::write(OutputStorage* storage) {
  DataOutput out(storage, byte_order == 0x4D4D ? 0 : 1);
  // Both halves of 0x4D4D, as of 0x4949, are equal, so the mark reads the same whichever byte goes
  // first.
  const std::uint8_t mark[2] = {static_cast<std::uint8_t>(byte_order), static_cast<std::uint8_t>(byte_order >> 8)};
  if (out.write(mark, 2) != 2 || !out.write_value(version) || !out.write_value(first_ifd_offset)) {
    tav_report(tav::kIOFailure, "TavWriteTIFFImageFileHeader::write()");
    return 0;
  }
  return 8;
}

// ---- global parameters ----

TavWriteTIFFGlobalParameters::TavWriteTIFFGlobalParameters() { snapshot.mode_number = -12345; }

// Copies the parameters but not a built directory. The snapshot gets a mode number outside the
// byte range the field is written in, so the first refresh() finds a difference and builds the
// entries.
TavWriteTIFFGlobalParameters::TavWriteTIFFGlobalParameters(const TavTIFFGlobalParameters& o)
    : TavTIFFGlobalParameters(o) {
  snapshot = TavTIFFGlobalParameters();
  snapshot.mode_number = -12345;
}

TavWriteTIFFGlobalParameters::~TavWriteTIFFGlobalParameters() = default;

// Rebuilds the entries from the parameters in the ascending tag order TIFF asks for. Parameters at
// their unset value get no entry: 0 for the first three, an empty version_year, and -1 for
// mode_number, whose 0 is therefore written.
bool TavWriteTIFFGlobalParameters::create_ifd() {
  using namespace tav::tiff;
  ifd.entries.clear();
  std::size_t built = 0;
  const auto add = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value,
                       const void* values) {
    ++built;
    ifd.entries.emplace_back(tag, type, count, value, values);
  };
  if (profile_type != 0) add(tag::kProfileType, kTavTIFFLong, 1, static_cast<std::uint32_t>(profile_type), nullptr);
  if (fax_profile != 0) add(tag::kFaxProfile, kTavTIFFByte, 1, static_cast<std::uint8_t>(fax_profile), nullptr);
  if (coding_methods != 0) add(tag::kCodingMethods, kTavTIFFLong, 1, coding_methods, nullptr);
  if (!version_year.empty()) {
    // Four bytes are always written: a shorter value is refused rather than read past its end.
    if (version_year.size() < 4) {
      tav_report(tav::kMalformed, "TavWriteTIFFGlobalParameters::create_ifd()");
      return false;
    }
    add(tag::kVersionYear, kTavTIFFByte, 4, 0, version_year.data());
  }
  if (mode_number != -1) add(tag::kModeNumber, kTavTIFFByte, 1, static_cast<std::uint8_t>(mode_number), nullptr);
  // Each add counts itself, so a shorter list means that an entry was not kept.
  if (ifd.entries.size() < built) {
    tav_report(tav::kNoMemory, "TavWriteTIFFGlobalParameters::create_ifd()");
    return false;
  }
  // Taken only after a complete build: when a build fails, the changed parameters still differ
  // from the old snapshot and the next refresh() tries again.
  snapshot = *this;
  return true;
}

bool TavWriteTIFFGlobalParameters::refresh() {
  if (snapshot == static_cast<const TavTIFFGlobalParameters&>(*this)) return true;
  return create_ifd();
}

// 0 means that the build failed or the size exceeds 32 bits; with no parameter set the result is
// still 6.
std::uint64_t TavWriteTIFFGlobalParameters::ifd_size() { return refresh() ? ifd.size() : 0; }

std::uint32_t TavWriteTIFFGlobalParameters::write_ifd(OutputStorage* storage, std::int32_t byte_order) {
  // Cleared before refresh() can return early, or the flag of an earlier write would still stand.
  ifd.written_whole = false;
  if (!refresh()) return 0;
  const std::uint32_t p = position(*storage);
  DataOutput out(storage, byte_order == 0x4949 ? 1 : 0);
  if (ifd.write(out, nullptr, nullptr, nullptr, nullptr, nullptr) == 0) return 0;
  // Counts all bytes from the directory's start, out-of-line values and padding included.
  return position(*storage) - p;
}
