// The TIFF-FX tag interpreter: the TIFF 6.0 tags, the TIFF-FX tags of RFC 2301 and the
// global-parameters IFD that tag 400 points to, whose own small reader fills a
// TavTIFFGlobalParameters.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tav/core/status_codes.h"
#include "tav/tiff/detail/ifd_reader.h"
#include "tav/tiff/read_ifd.h"
#include "tav/tiff/tiff6_ifd_reader.h"
#include "tav/tiff/tifffx_header.h"

// The tags of a global-parameters IFD (401-405); any other tag makes the IFD answer false.
// Its failures stay silent: a bad global-parameters IFD only drops the global parameters.
class TavTIFFGlobalParameteresReader : public TavTIFFIFDReader {
 public:
  TavTIFFGlobalParameteresReader(TavReadTIFFImageFileDirectory* directory, TavTIFFGlobalParameters* target)
      : TavTIFFIFDReader(directory), target_(target) {}

  bool tag(const TavReadTIFFIFDEntry& entry, DataInput& input) override;
  bool reports_errors() override { return false; }

  TavTIFFGlobalParameters* target() const { return target_; }

 private:
  TavTIFFGlobalParameters* target_;  // not owned
};

// One global-parameters IFD, read when constructed (at consistency level 2). Shared by the headers
// that point to it through their TavTIFFGlobalParameters handle.
class TavReadTIFFGlobalParameters : public TavReadTIFFTagsBase, public TavTIFFGlobalParameters {
 public:
  // Reads the IFD at the input's position.
  TavReadTIFFGlobalParameters(DataInput& input, std::int32_t byte_order);

  // Made on first call; null after a -1 report.
  TavTIFFIFDReader* reader() override;
  // 1 when the IFD was read, else 0.
  std::int32_t status() const { return status_; }

 private:
  std::int32_t status_ = tav::kOk;
  std::unique_ptr<TavTIFFGlobalParameteresReader> reader_;
};

class TavTIFFFXIFDReader : public TavTIFF6IFDReader {
 public:
  TavTIFFFXIFDReader(TavReadTIFFImageFileDirectory* directory, TavTIFFFXHeader* header)
      : TavTIFF6IFDReader(directory, header) {}
  ~TavTIFFFXIFDReader() override;

  // The TIFF 6.0 reading, then the global-parameters IFD when tag 400 named one.
  bool read(DataInput& input, std::int8_t check_level) override;
  // TIFF 6.0 tags, then (after tag 400) global-parameter tags, then the TIFF-FX tags.
  bool tag(const TavReadTIFFIFDEntry& entry, DataInput& input) override;

  // The tag reader of global parameters met in the image IFD, made on first need over the
  // header's global parameters (a default object when it has none); null after a -1 report.
  TavTIFFGlobalParameteresReader* globalparam_reader();
  // Reads the global-parameters IFD at offset into the header's handle; one that cannot be read
  // leaves the handle empty. False only when the object cannot be allocated.
  bool read_global_parameters(DataInput& input, std::uint32_t offset);

  TavTIFFFXHeader* fx_header() const { return static_cast<TavTIFFFXHeader*>(header_); }

  // Reads count / 2 Decode pairs of the entry into decode; false after a short read, and after a
  // report when the list cannot be sized (-1) or would lie beyond the file (-11).
  static bool read_decode_values(DataInput& input, const TavReadTIFFIFDEntry& entry,
                                 std::vector<TavTIFFFXHeader::DecodePair>& decode);

 private:
  std::unique_ptr<TavTIFFGlobalParameteresReader> globalparam_reader_;
};
