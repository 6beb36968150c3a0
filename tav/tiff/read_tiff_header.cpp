#include "tav/tiff/read_tiff_header.h"

#include <algorithm>
#include <new>

#include "tav/core/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/storage_buffer.h"
#include "tav/tiff/detail/storage_bounds.h"

TavReadTIFFFXHeader::TavReadTIFFFXHeader() : TavTIFFFXHeader(0x4949) {}

TavReadTIFFFXHeader::~TavReadTIFFFXHeader() = default;

bool TavReadTIFFFXHeader::tile_specs(std::vector<std::uint32_t>& heights) {
  if (strip_row_counts.empty()) return TavTIFF6Header::tile_specs(heights);
  if (!tav::allocatable(static_cast<tav::i64>(strip_row_counts.size()) * 4)) {
    tav_report(tav::kNoMemory, "TavReadTIFFHeader::tile_specs()");
    return false;
  }
  heights = strip_row_counts;
  // Rows beyond ImageLength are not read: the counts are cut where the image ends.
  std::uint64_t left = image_length;
  for (std::uint32_t& h : heights) {
    h = static_cast<std::uint32_t>(std::min<std::uint64_t>(h, left));
    left -= h;
  }
  return true;
}

TavTIFFIFDReader* TavReadTIFFFXHeader::reader() {
  if (!interpreter_) {
    auto* r = new (std::nothrow) TavTIFFFXIFDReader(&directory(), this);
    if (!r) {
      tav_report(tav::kNoMemory, "TavReadTIFFFXHeader::TavReadTIFFFXHeader()");
      return nullptr;
    }
    interpreter_ = TavCountedPtr<TavTIFFFXIFDReader>(r);
  }
  return interpreter_.get();
}

TavReadTIFFHeaderBase* TavReadTIFFFXHeader::create_child_header() { return new (std::nothrow) TavReadTIFFFXHeader; }

namespace {

// The IFDs and their value arrays are read a few bytes at a time: through a small read-ahead over
// a bare file, so that a page's tags cost a read or two, not one per field. Dropped (the storage at
// the position read up to) when the header is read.
constexpr std::int32_t kHeaderReadAhead = 4096;

InputStorage* ahead_of(ReadAheadInput& ahead, InputStorage* storage) {
  ahead.attach(storage, nullptr, kHeaderReadAhead);
  return ahead.input();
}

}  // namespace

TavReadTIFFHeader::TavReadTIFFHeader(InputStorage* storage, std::int8_t check_level) {
  ReadAheadInput ahead;
  read_chain(ahead_of(ahead, storage), check_level);
}

TavReadTIFFHeader::TavReadTIFFHeader(InputStorage* storage, std::uint32_t page, bool read_children,
                                     std::int8_t check_level) {
  ReadAheadInput ahead;
  read_page(ahead_of(ahead, storage), page, read_children, check_level);
}

TavReadTIFFHeader::TavReadTIFFHeader(InputStorage* storage, std::int32_t order, std::uint32_t offset,
                                     bool read_children, std::int8_t check_level) {
  ReadAheadInput ahead;
  read(ahead_of(ahead, storage), order, offset, read_children, check_level);
}

bool TavReadTIFFHeader::read_decode_values(DataInput& input, const TavReadTIFFIFDEntry& entry,
                                           std::vector<TavTIFFFXHeader::DecodePair>& decode) {
  const std::uint32_t pairs = entry.count / 2;
  // Each pair is two rationals, 16 bytes: no more pairs than the file holds are sized.
  if (pairs != 0 && !tav::detail::tiff_range_within(input, entry.value, std::uint64_t{pairs} * 16)) {
    tav_report(tav::kIOFailure, "TavReadTIFFHeader::read_decode_values()");
    return false;
  }
  const TavTIFFFXHeader::DecodePair unit{{0, 1}, {0, 1}};
  decode.assign(pairs, unit);
  if (decode.size() < pairs) {
    tav_report(tav::kNoMemory, "TavReadTIFFHeader::read_decode_values()");
    return false;
  }
  if (pairs == 0) return true;
  tav::detail::tiff_seek(input, entry.value);
  for (TavTIFFFXHeader::DecodePair& p : decode) {
    std::uint32_t v[4];
    for (std::uint32_t& x : v)
      if (!input.read(x)) return false;
    p.minimum = {static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1])};
    p.maximum = {static_cast<std::int32_t>(v[2]), static_cast<std::int32_t>(v[3])};
  }
  return true;
}
