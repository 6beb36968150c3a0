// The private header of the TIFF reader: the TIFF-FX attributes of one IFD with the IFD-reading
// part (SubIFDs children, following pages) and the tag interpreter that fills them.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/counted_ptr.h"
#include "tav/core/storage.h"
#include "tav/tiff/detail/tifffx_ifd_reader.h"
#include "tav/tiff/read_ifd.h"
#include "tav/tiff/tifffx_header.h"

class TavReadTIFFFXHeader : public TavTIFFFXHeader, public TavReadTIFFHeaderBase {
 public:
  // Empty, byte order "II" until a file header is read.
  TavReadTIFFFXHeader();
  ~TavReadTIFFFXHeader() override;

  using TavTIFF6Header::tile_specs;
  // StripRowCounts when there are any; else RowsPerStrip (0 becoming ImageLength) for every
  // strip, saturated at ImageLength.
  bool tile_specs(std::vector<std::uint32_t>& heights) override;
  // The reading side makes none.
  TavTIFFGlobalParameters* create_global_parameters() override { return nullptr; }

  // The shared TIFF-FX interpreter, made on first call; null after a -1 report.
  TavTIFFIFDReader* reader() override;
  TavReadTIFFHeaderBase* create_child_header() override;
  TavTIFF6Header& attributes() override { return *this; }

  // The header of the next page, or null.
  TavReadTIFFFXHeader* next() const { return static_cast<TavReadTIFFFXHeader*>(next_page()); }
  TavReadTIFFFXHeader* child(std::size_t i) const { return static_cast<TavReadTIFFFXHeader*>(children()[i]); }

 private:
  TavCountedPtr<TavTIFFFXIFDReader> interpreter_;
};

class TavReadTIFFHeader : public TavReadTIFFFXHeader {
 public:
  TavReadTIFFHeader() = default;
  // Page 1 with its children and every following page of the IFD chain.
  TavReadTIFFHeader(InputStorage* storage, std::int8_t check_level);
  // One page (from 1), with its children when asked.
  TavReadTIFFHeader(InputStorage* storage, std::uint32_t page, bool read_children, std::int8_t check_level);
  // One IFD at a known place.
  TavReadTIFFHeader(InputStorage* storage, std::int32_t byte_order, std::uint32_t offset, bool read_children,
                    std::int8_t check_level);
};
