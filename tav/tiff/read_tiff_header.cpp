#include "tav/tiff/read_tiff_header.h"

#include <algorithm>
#include <new>

#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/storage_buffer.h"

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
