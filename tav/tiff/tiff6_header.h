// The attribute model of one TIFF image file directory: every TIFF 6.0 field with its default,
// and the conversions of those attributes into library terms. Base of every TIFF header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tav/codecs/jpeg/jpeg_tables.h"
#include "tav/codecs/tile_table.h"
#include "tav/core/coding_option.h"
#include "tav/core/counted_ptr.h"
#include "tav/core/header.h"
#include "tav/core/numeric.h"
#include "tav/core/private_header.h"
#include "tav/core/status_codes.h"
#include "tav/tiff/tiff_codes.h"

class TavColorType;

// Signed fraction of SRATIONAL values.
struct TavSRational {
  std::int32_t numerator = 0;
  std::int32_t denominator = 0;

  // Integers give n/1; other values a power-of-two denominator, reduced. False, the value left as
  // it was, for NaN, infinities, integers beyond 32 bits and integer parts beyond 2^30, where no
  // bits are left for the fraction.
  bool from_double(double x);
};

// The Compression code and the families it belongs to.
class TavTIFFCompression {
 public:
  TavTIFFCompression() = default;
  explicit TavTIFFCompression(std::uint32_t code) : code_(code) {}
  TavTIFFCompression& operator=(std::uint32_t code) {
    code_ = code;
    return *this;
  }
  std::uint32_t code() const { return code_; }
  bool operator==(const TavTIFFCompression& o) const { return code_ == o.code_; }

  bool is_uncompressed() const { return code_ == tav::tiff::compression::kNone; }
  bool is_ccitt() const {
    return code_ >= tav::tiff::compression::kCCITTRLE && code_ <= tav::tiff::compression::kCCITTT6;
  }
  bool is_mh() const { return code_ == tav::tiff::compression::kCCITTRLE; }
  bool is_jpeg() const { return code_ == tav::tiff::compression::kOJPEG || code_ == tav::tiff::compression::kJPEG; }
  bool is_jbig_t85() const { return code_ == tav::tiff::compression::kJBIGT85; }
  bool is_jbig_t43() const { return code_ == tav::tiff::compression::kJBIGT43; }

 private:
  std::uint32_t code_ = tav::tiff::compression::kNone;
};

// Rationals of the model start at 0/1, unlike a default TavRational.
inline TavRational tav_tiff_zero_rational() { return TavRational(0, 1); }

class TavTIFF6Header : public TavPrivateHeader {
 public:
  // 0x4949 for "II" (little-endian), 0x4D4D for "MM".
  explicit TavTIFF6Header(std::int32_t byte_order);
  ~TavTIFF6Header() override;
  TavTIFF6Header(const TavTIFF6Header&) = default;
  TavTIFF6Header& operator=(const TavTIFF6Header&) = default;

  // Strips of an image of that length: (length + r - 1) / r with r the effective rows per strip;
  // 0 when r is 0 (an empty image with no RowsPerStrip).
  virtual std::uint32_t strips_per_image(std::uint32_t image_width, std::uint32_t image_length);
  // Rows of every strip of strip_offsets, saturated: a strip below the image's end gets 0 rows,
  // and no strip more than the rows left. True; -1 (and false) when the list cannot be sized.
  virtual bool tile_specs(std::vector<std::uint32_t>& heights);

  // rows_per_strip, first set to image_length when it is 0.
  std::uint32_t effective_rows_per_strip();
  // (sum of the first samples_per_pixel bit depths x image_width + 7) / 8; 0 when that does not fit
  // into 32 bits, or with no samples.
  std::uint32_t bytes_per_row() const;
  // 1 while the length is not known yet (0xFFFFFFFF), else the virtual count for this image.
  std::uint32_t strips_per_image();
  // The cached table of the pieces, built on first use; empty after a report.
  TavCountedPtr<TavTileSpecArray> tile_specs();

  bool is_tiled() const { return tile_width != 0; }
  bool is_little_endian() const { return byte_order == 0x4949; }
  // Whole dots per inch; 0 for an unknown unit, a zero denominator or a value beyond 32 bits.
  std::uint32_t x_dpi() const;
  std::uint32_t y_dpi() const;

  // The coder parameters of the compression, rebuilt on every call and kept in the cache.
  TavCountedPtr<TavCodingOption> coding_option();
  // The colour type of photometric_interpretation; null after a -304 report.
  TavColorType* color_type() const;
  // The 8-bit RGB colormap of color_map, built once (empty without a color_map).
  TavCountedPtr<TavColormap> tav_colormap();
  // Writer side: keeps the colormap and writes color_map from it.
  bool tav_colormap(const TavCountedPtr<TavColormap>& colormap);
  // The header encode type of the compression; 0 after a -305 report.
  std::int32_t encode_type() const;
  void tav_header(TavHeader& header);
  const TavHeader& update_tav_header();
  // Compression (and T4Options bit 0) for an encode type; false after a -2 report.
  bool set_compression_from_coding(std::int32_t encode_type);
  // The PhotometricInterpretation that describes a header; 2 after a -304 report.
  static std::uint32_t photometric_of(const TavHeader& header);

  // Attribute equality: offsets, caches, byte order and read status are not compared.
  bool operator==(const TavTIFF6Header& o) const;

  std::uint32_t image_width = 0;
  std::uint32_t image_length = 0;  // 0xFFFFFFFF: not known yet
  std::uint32_t samples_per_pixel = 1;
  std::uint32_t jpeg_interchange_format = 0;
  TavTIFFCompression compression;
  std::int32_t photometric_interpretation = tav::tiff::photometric::kMinIsWhite;
  std::vector<std::uint32_t> sub_ifds;
  std::vector<std::uint32_t> strip_offsets;
  std::vector<std::uint32_t> tile_offsets;
  std::string image_description;
  std::string model;
  std::vector<std::uint16_t> ycbcr_sub_sampling;
  std::vector<std::uint16_t> bits_per_sample{1};
  std::vector<std::uint16_t> min_sample_value;
  std::string document_name;
  std::string make;
  std::vector<std::uint16_t> max_sample_value;
  std::vector<std::uint32_t> strip_byte_counts;
  std::vector<std::uint32_t> tile_byte_counts;
  std::uint32_t new_subfile_type = 0;
  std::uint32_t subfile_type = 0;
  std::uint32_t cell_width = 0;
  std::uint32_t cell_length = 0;
  std::uint32_t rows_per_strip = 0;  // 0: one strip holds the whole image
  std::uint32_t free_byte_counts = 0;
  std::uint32_t free_offsets = 0;
  std::uint32_t t4_options = 0;
  std::uint32_t t6_options = 0;
  std::uint16_t predictor = 0;
  std::uint32_t tile_width = 0;
  std::uint32_t tile_length = 0;
  std::uint16_t ink_set = 0;
  std::uint32_t number_of_inks = 0;
  std::uint32_t jpeg_interchange_format_length = 0;
  std::uint32_t jpeg_restart_interval = 0;
  std::uint32_t jpeg_tables = 0;  // file offset of the JPEGTables value; the tables go to jpeg_table_set
  std::int32_t byte_order;
  std::int32_t gray_response_unit = 2;
  std::int32_t jpeg_proc = 1;
  std::int32_t planar_configuration = tav::tiff::planar::kContiguous;
  std::int32_t orientation = 1;
  std::int32_t fill_order = tav::tiff::fill_order::kMsbFirst;
  std::int32_t threshholding = 1;
  std::int32_t ycbcr_positioning = 1;
  std::int32_t resolution_unit = tav::tiff::resolution_unit::kInch;
  TavCountedPtr<TavTileSpecArray> tile_spec_cache;
  TavCountedPtr<TavJPEGTableSet> jpeg_table_set;
  TavHeader header_cache;
  TavCountedPtr<TavCodingOption> coding_option_cache;
  TavCountedPtr<TavColormap> colormap_cache;
  std::vector<std::uint32_t> jpeg_q_tables;
  std::vector<std::uint32_t> jpeg_dc_tables;
  std::vector<std::uint32_t> jpeg_ac_tables;
  TavRational x_resolution = tav_tiff_zero_rational();
  TavRational y_resolution = tav_tiff_zero_rational();
  TavRational x_position = tav_tiff_zero_rational();
  TavRational y_position = tav_tiff_zero_rational();
  std::vector<TavRational> reference_black_white;
  std::string software;
  std::string artist;
  std::string ink_names;  // the NUL-separated names, trailing NUL removed
  std::string rights_notice;
  std::string target_printer;
  std::string host_computer;
  std::string date_time;
  std::vector<std::uint16_t> jpeg_lossless_predictors;
  std::vector<std::uint16_t> sample_format;
  std::vector<std::uint16_t> dot_range;
  std::vector<std::uint16_t> color_map;  // all red values, then all green, then all blue
  std::vector<std::uint16_t> transfer_function;
  std::vector<std::uint16_t> gray_response_curve;
  std::string page_name;
  std::vector<std::uint16_t> jpeg_point_transforms;
  std::vector<std::uint16_t> transfer_range;
  std::vector<std::uint16_t> extra_samples;
  std::vector<std::uint16_t> halftone_hints;
  std::vector<std::uint16_t> page_number;
  std::int32_t read_status = tav::kOk;  // of the last read of this IFD: 1 good, above 1 warning, else failure
  std::vector<std::uint8_t> icc_profile;
  std::vector<std::uint32_t> s_min_sample_value;
  std::vector<std::uint32_t> reference_black_white_values;  // each ReferenceBlackWhite value as a whole number
  std::vector<std::uint32_t> s_max_sample_value;
  std::vector<TavRational> primary_chromaticities;
  std::vector<TavRational> white_point;
  std::vector<TavRational> ycbcr_coefficients;

 private:
  bool colormap_built_ = false;  // an empty cached colormap is a result too
};
