// The TIFF-FX attribute model: the TIFF 6.0 fields plus the mixed-raster-content layer numbering,
// per-strip row counts, fax-quality fields, Decode ranges and the global-parameters IFD.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/counted_ptr.h"
#include "tav/tiff/tiff6_header.h"

// Constant holders shared by the TIFF classes.
class TavTIFF6Types {};
class TavTIFFTypes {};
class TavTIFFFXTypes {};

// The contents of the TIFF-FX global-parameters IFD.
class TavTIFFGlobalParameters : public TavTIFFFXTypes, public TavTIFF6Types {
 public:
  virtual ~TavTIFFGlobalParameters() = default;
  bool operator==(const TavTIFFGlobalParameters& o) const;

  std::uint32_t coding_methods = 0;
  std::int32_t fax_profile = 0;
  std::int32_t mode_number = -1;  // -1: absent
  std::int32_t profile_type = 0;
  std::vector<std::uint8_t> version_year;  // four characters in the file
};

// The six whole numbers of an L*a*b* range made from Decode: range and offset per channel.
struct TavTIFFDecodeRangeValues {
  std::int32_t l_range, l_offset, a_range, a_offset, b_range, b_offset, bits;
};

class TavTIFFFXHeader : public TavTIFF6Header {
 public:
  // One Decode pair {minimum, maximum}.
  struct DecodePair {
    TavSRational minimum;
    TavSRational maximum;
  };

  explicit TavTIFFFXHeader(std::int32_t byte_order) : TavTIFF6Header(byte_order) {}
  ~TavTIFFFXHeader() override;
  TavTIFFFXHeader(const TavTIFFFXHeader&) = default;
  TavTIFFFXHeader& operator=(const TavTIFFFXHeader&) = default;

  using TavTIFF6Header::strips_per_image;
  // The number of StripRowCounts when there is one, else the TIFF 6.0 count.
  std::uint32_t strips_per_image(std::uint32_t image_width, std::uint32_t image_length) override;
  // A fresh global-parameters object for writing; none on this level.
  virtual TavTIFFGlobalParameters* create_global_parameters();

  TavTIFFGlobalParameters* global_parameters() const { return global_parameters_handle.get(); }

  bool is_mrc_primary() const;
  bool is_mrc_background_layer() const;
  bool is_mrc_foreground_layer() const;
  bool is_mrc_layer() const;
  bool is_jbig_t85_coded() const;
  bool is_jbig_t43_coded() const;
  bool is_jpeg_coded() const;
  bool is_mr_or_mmr_coded() const;
  bool is_mh_coded() const;

  // The L*a*b* range that Decode and the bit depths give, from the ITU-T T.42 default. A channel
  // whose pair spans nothing or holds a zero denominator keeps the default's range and offset.
  TavTIFFDecodeRangeValues decode_range_values() const;
  // Fills a range of the colour subsystem, made from (L range, L offset, a range, a offset,
  // b range, b offset, bits).
  template <class Range>
  void decode_range(Range& range) const {
    const TavTIFFDecodeRangeValues v = decode_range_values();
    range = Range(v.l_range, v.l_offset, v.a_range, v.a_offset, v.b_range, v.b_offset, v.bits);
  }

  // The TIFF 6.0 equality and the TIFF-FX fields; false unless both hold equal global parameters.
  bool operator==(const TavTIFFFXHeader& o) const;

  std::uint32_t global_parameters_ifd = 0;  // file offset; 0: none
  std::vector<std::uint32_t> image_layer;   // {layer number, image number}: 1 background, 2 mask, 3 foreground
  std::vector<std::uint32_t> strip_row_counts;
  TavCountedPtr<TavTIFFGlobalParameters> global_parameters_handle;
  std::int32_t bad_fax_lines = -1;  // -1: absent
  std::int32_t consecutive_bad_fax_lines = -1;
  std::int32_t clean_fax_data = -1;
  std::int32_t indexed = 0;
  std::vector<std::uint16_t> default_image_color;
  std::vector<DecodePair> decode;
};
