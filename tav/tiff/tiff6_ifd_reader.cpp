/*
 * Reads the entries of one TIFF directory into a TavTIFF6Header and then makes the fields agree
 * with each other. tag() takes one entry at a time and stores its value; finish() has to follow
 * the last entry, because it compares fields. Depending on the check level it leaves the header
 * alone, fills in defaults, or goes on to validate_consistency(), which reports conflicts and
 * repairs the header in place. From level 3 on, create_nested_info() first parses the header of an
 * old-style JPEG stream into nested_info_, whose values then mostly win over the directory's.
 */
#include "tav/tiff/tiff6_ifd_reader.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "tav/codecs/jpeg/jpeg_tables.h"
#include "tav/codecs/jpeg/read_jpeg_header.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/tiff/detail/storage_bounds.h"
#include "tav/tiff/tiff_codes.h"

namespace {

using tav::detail::TiffTypeSets;

// The verdict is dropped: a wrong type is reported, and tag() reads the value all the same.
void check(const TiffTypeSets& s, const TavReadTIFFIFDEntry& e) {
  TavTIFFIFDReader::check_tag_type(s.allowed, s.tolerated, e);
}

// numerator / denominator + 0.5, truncated; a zero denominator or a value beyond 32 bits saturates.
std::uint32_t rounded(const TavRational& r) {
  // 0/0 counts as 0; only a numerator other than 0 saturates.
  if (r.denominator == 0) return r.numerator == 0 ? 0 : 0xFFFFFFFFu;
  const double v = static_cast<double>(r.numerator) / r.denominator + 0.5;
  // Compared before the cast, because converting a double beyond the integer's range is undefined
  // in C++. 255/2 arrives here as 128.0 and gives 128.
  return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

constexpr const char* kCheckText = "TavTIFF6IFDReader::validate_consistency()";

}  // namespace

bool TavTIFFIFDReader::check_tag_type(TavTIFFTypeSet allowed, TavTIFFTypeSet tolerated,
                                      const TavReadTIFFIFDEntry& entry) {
  // The allowed set is asked first, so a type in both sets passes without a report. A tolerated
  // type is reported with a positive code, any other with a negative one, and the sign of what
  // tav_report() returns decides the result.
  if (allowed.has(entry.type)) return true;
  const int code = tolerated.has(entry.type) ? 13 : -13;
  return tav_report(code, "TavTIFFIFDReader::check_tag_type()") > 0;
}

// True means that the tag is known here, not that its value was read well: the results of the list
// and rational reads are dropped. For an unknown tag the header is left untouched.
bool TavTIFF6IFDReader::tag(const TavReadTIFFIFDEntry& e, DataInput& input) {
  using namespace tav::tiff;
  using namespace tav::detail;
  TavTIFF6Header& h = *header_;
  const auto one = [&](const TiffTypeSets& s) {
    check(s, e);
    return e.single_value();
  };
  // Generic in its output, so one lambda serves strings, byte lists and lists of 16- and 32-bit
  // numbers.
  const auto list = [&](const TiffTypeSets& s, auto& out) {
    check(s, e);
    tav_read_tiff_ifd_entry_values(e, input, out);
  };
  const auto rational = [&](TavRational& out) {
    check(kE, e);
    e.read_rational(input, out);
  };
  const auto rationals = [&](std::vector<TavRational>& out) {
    check(kE, e);
    e.read_values(input, out);
  };
  switch (e.tag) {
    case tag::kNewSubfileType: h.new_subfile_type = one(kD); break;
    case tag::kSubfileType: h.subfile_type = one(kC); break;
    case tag::kImageWidth: h.image_width = one(kH); break;
    case tag::kImageLength: h.image_length = one(kH); break;
    case tag::kBitsPerSample: list(kC, h.bits_per_sample); break;
    case tag::kCompression: h.compression = one(kC); break;
    case tag::kPhotometricInterpretation: h.photometric_interpretation = static_cast<std::int32_t>(one(kC)); break;
    case tag::kThreshholding: h.threshholding = static_cast<std::int32_t>(one(kC)); break;
    case tag::kCellWidth: h.cell_width = one(kC); break;
    case tag::kCellLength: h.cell_length = one(kC); break;
    case tag::kFillOrder: h.fill_order = static_cast<std::int32_t>(one(kC)); break;
    case tag::kDocumentName: list(kB, h.document_name); break;
    case tag::kImageDescription: list(kB, h.image_description); break;
    case tag::kMake: list(kB, h.make); break;
    case tag::kModel: list(kB, h.model); break;
    case tag::kStripOffsets: list(kH, h.strip_offsets); break;
    case tag::kOrientation: h.orientation = static_cast<std::int32_t>(one(kC)); break;
    case tag::kSamplesPerPixel: h.samples_per_pixel = one(kC); break;
    case tag::kRowsPerStrip: h.rows_per_strip = one(kH); break;
    case tag::kStripByteCounts: list(kH, h.strip_byte_counts); break;
    case tag::kMinSampleValue: list(kC, h.min_sample_value); break;
    case tag::kMaxSampleValue: list(kC, h.max_sample_value); break;
    case tag::kXResolution: rational(h.x_resolution); break;
    case tag::kYResolution: rational(h.y_resolution); break;
    case tag::kPlanarConfiguration: h.planar_configuration = static_cast<std::int32_t>(one(kC)); break;
    case tag::kPageName: list(kB, h.page_name); break;
    case tag::kXPosition: rational(h.x_position); break;
    case tag::kYPosition: rational(h.y_position); break;
    case tag::kFreeOffsets: h.free_offsets = one(kD); break;
    case tag::kFreeByteCounts: h.free_byte_counts = one(kD); break;
    case tag::kGrayResponseUnit: h.gray_response_unit = static_cast<std::int32_t>(one(kC)); break;
    case tag::kGrayResponseCurve: list(kC, h.gray_response_curve); break;
    case tag::kT4Options: h.t4_options = one(kD); break;
    case tag::kT6Options: h.t6_options = one(kD); break;
    case tag::kResolutionUnit: h.resolution_unit = static_cast<std::int32_t>(one(kC)); break;
    case tag::kPageNumber: list(kC, h.page_number); break;
    case tag::kTransferFunction: list(kC, h.transfer_function); break;
    case tag::kSoftware: list(kB, h.software); break;
    case tag::kDateTime: list(kB, h.date_time); break;
    case tag::kArtist: list(kB, h.artist); break;
    case tag::kHostComputer: list(kB, h.host_computer); break;
    case tag::kPredictor: h.predictor = static_cast<std::uint16_t>(one(kC)); break;
    case tag::kWhitePoint: rationals(h.white_point); break;
    case tag::kPrimaryChromaticities: rationals(h.primary_chromaticities); break;
    case tag::kColorMap: list(kC, h.color_map); break;
    case tag::kHalftoneHints: list(kC, h.halftone_hints); break;
    case tag::kTileWidth: h.tile_width = one(kH); break;
    case tag::kTileLength: h.tile_length = one(kH); break;
    // Needed although tile_specs() builds no table for tiles: validate_consistency() uses this
    // list to tell a tiled page from one whose strips are missing.
    case tag::kTileOffsets: list(kD, h.tile_offsets); break;
    case tag::kTileByteCounts: list(kH, h.tile_byte_counts); break;
    case tag::kSubIFDs: list(kK, h.sub_ifds); break;
    case tag::kInkSet: h.ink_set = static_cast<std::uint16_t>(one(kC)); break;
    case tag::kTargetPrinter: list(kB, h.target_printer); break;
    case tag::kNumberOfInks: h.number_of_inks = one(kC); break;
    case tag::kDotRange: list(kI, h.dot_range); break;
    case tag::kInkNames: list(kB, h.ink_names); break;
    case tag::kExtraSamples: list(kI, h.extra_samples); break;
    case tag::kSampleFormat: list(kC, h.sample_format); break;
    case tag::kSMinSampleValue: list(kJ, h.s_min_sample_value); break;
    case tag::kSMaxSampleValue: list(kJ, h.s_max_sample_value); break;
    case tag::kTransferRange: list(kC, h.transfer_range); break;
    case tag::kJPEGTables:
      check(kF, e);
      h.jpeg_tables = e.value;
      // The entry's value serves as file offset and its count as length in bytes. The result is
      // dropped, so tables that cannot be read do not stop the directory.
      read_jpeg_tables(input, e.value, e.count);
      break;
    case tag::kJPEGProc: h.jpeg_proc = static_cast<std::int32_t>(one(kC)); break;
    case tag::kJPEGInterchangeFormat: h.jpeg_interchange_format = one(kD); break;
    case tag::kJPEGInterchangeFormatLength: h.jpeg_interchange_format_length = one(kD); break;
    case tag::kJPEGRestartInterval: h.jpeg_restart_interval = one(kC); break;
    case tag::kJPEGLosslessPredictors: list(kC, h.jpeg_lossless_predictors); break;
    case tag::kJPEGPointTransforms: list(kC, h.jpeg_point_transforms); break;
    case tag::kJPEGQTables: list(kD, h.jpeg_q_tables); break;
    case tag::kJPEGDCTables: list(kD, h.jpeg_dc_tables); break;
    case tag::kJPEGACTables: list(kD, h.jpeg_ac_tables); break;
    case tag::kYCbCrCoefficients: rationals(h.ycbcr_coefficients); break;
    case tag::kYCbCrSubSampling: list(kC, h.ycbcr_sub_sampling); break;
    case tag::kYCbCrPositioning: h.ycbcr_positioning = static_cast<std::int32_t>(one(kC)); break;
    case tag::kReferenceBlackWhite:
      check(kL, e);
      // The header holds these values in two forms, as fractions and as whole numbers. Whichever
      // form the file has is read, and the other is rebuilt from it only after a good read.
      if (e.type == kTavTIFFRational) {
        if (e.read_values(input, h.reference_black_white)) {
          // Emptied first, so that a repeated tag replaces the values instead of adding to them.
          h.reference_black_white_values.clear();
          for (const TavRational& r : h.reference_black_white) h.reference_black_white_values.push_back(rounded(r));
        }
      } else if (tav_read_tiff_ifd_entry_values(e, input, h.reference_black_white_values)) {
        h.reference_black_white.clear();
        // A whole number n becomes n/1, which keeps both lists equal in length and order.
        for (std::uint32_t v : h.reference_black_white_values) h.reference_black_white.emplace_back(v, 1);
      }
      break;
    case tag::kRightsNotice: list(kB, h.rights_notice); break;
    case tag::kICCProfile: list(kF, h.icc_profile); break;
    default: return false;
  }
  return true;
}

// Parses the tables as a small JPEG stream of their own and hands the header a copy. On failure
// jpeg_table_set stays as it was.
bool TavTIFF6IFDReader::read_jpeg_tables(DataInput& input, std::uint32_t offset, std::uint32_t count) {
  InputStorage* storage = input.decorated();
  // The range is tested before the seek and before count is narrowed to a signed 32-bit length.
  if (!storage || !tav::detail::tiff_range_within(*storage, offset, count)) return false;
  // The caller's place in the storage is noted here, since the parsing below moves it.
  const std::int32_t back = storage->tell();
  tav::detail::tiff_seek(*storage, offset);
  // The window is given a length but no offset, so the seek has to come first.
  NestedInputStorage window(storage, static_cast<std::int32_t>(count));
  TavReadJPEGHeader jpeg(&window, false);
  // Put back before the status is looked at, so the position is also restored when the stream does
  // not parse.
  storage->seek_from_begin(back);
  if (jpeg.status() <= 0) return false;
  const std::unique_ptr<TavJPEGOption> option(jpeg.create_option(nullptr));
  // The tables hang on option, which is destroyed when this method returns; the header therefore
  // needs its own copy.
  TavJPEGTableSet* set = option && option->tables ? tav_copy_jpeg_table_set(*option->tables) : nullptr;
  if (!set) {
    // tag() ignores the result of this method, so the failure is recorded in the header.
    header_->read_status = tav::kNoMemory;
    return false;
  }
  header_->jpeg_table_set = TavCountedPtr<TavJPEGTableSet>(set);
  return true;
}

bool TavTIFF6IFDReader::finish(std::int8_t check_level, DataInput& input) {
  // Level -1 keeps the header exactly as the tags filled it, without even the defaults below.
  if (check_level == -1) return true;
  TavTIFF6Header& h = *header_;
  const std::uint32_t rows = h.effective_rows_per_strip();
  // 0xFFFFFFFF is the TIFF default for RowsPerStrip and means a strip without a limit. For a
  // single strip the image length says the same. A plain 0 has already been replaced by
  // effective_rows_per_strip().
  if ((rows == 0 || rows == 0xFFFFFFFFu) && h.strip_offsets.size() == 1) h.rows_per_strip = h.image_length;
  // The TIFF default depth, for a list that is empty after reading.
  if (h.bits_per_sample.empty()) h.bits_per_sample.push_back(1);
  if (check_level == 0) return true;
  // Has to come before validation, which compares the header with nested_info_. False means that
  // memory ran out; a JPEG stream that cannot be parsed is no failure here and leaves validation
  // with the directory's own values.
  if (check_level >= 3 && !create_nested_info(check_level, input)) return false;
  return validate_consistency(check_level, input);
}

bool TavTIFF6IFDReader::create_nested_info(std::int8_t check_level, DataInput& input) {
  TavTIFF6Header& h = *header_;
  if (h.compression.code() != tav::tiff::compression::kOJPEG) return true;
  if (h.jpeg_interchange_format == 0 || (!h.strip_offsets.empty() && h.strip_offsets[0] < h.jpeg_interchange_format)) {
    tav_report(check_level >= 2 ? tav::kWarnRepaired : tav::kMalformed,
               "TavTIFF6IFDReader::create_nested_info()- jpeg_interchange_format doesn't exist or conflicts with "
               "strip_offsets.");
    // The first strip stands in for a missing or late offset: 5000 with the first strip at 3000
    // becomes 3000. Without strips the offset stays as it is.
    if (!h.strip_offsets.empty()) h.jpeg_interchange_format = h.strip_offsets[0];
  }
  InputStorage* storage = input.decorated();
  if (!storage) return true;
  const std::int32_t size = storage->size();
  // Past this test the offset is at most size, so it fits into a signed 32-bit number and the
  // window length below cannot be negative.
  if (size < 0 || h.jpeg_interchange_format > static_cast<std::uint32_t>(size)) return true;
  const std::int32_t back = storage->tell();
  tav::detail::tiff_seek(*storage, h.jpeg_interchange_format);
  // The window reaches to the end of the storage and does not depend on
  // jpeg_interchange_format_length, which validate_consistency() checks later.
  NestedInputStorage window(storage, size - static_cast<std::int32_t>(h.jpeg_interchange_format));
  TavReadJPEGHeader jpeg(&window, false);
  storage->seek_from_begin(back);
  if (jpeg.status() <= 0 || jpeg.frame.component_count == 0) return true;
  auto* info = new (std::nothrow) NestedInfo;
  if (!info) {
    tav_report(tav::kNoMemory, "TavTIFF6IFDReader::create_nested_info()");
    return false;
  }
  // The cast assigns just the TavHeader base of info; the resolution is set separately below.
  static_cast<TavHeader&>(*info) = jpeg.tav_header();
  // The page's Photometric holds for its JPEG data: what the stream implies does not relabel it.
  info->color_type = nullptr;
  // A negative value becomes 0, which validate_consistency() takes as no resolution given.
  info->x_dpi = static_cast<std::uint32_t>(std::max(0, jpeg.x_dpi()));
  info->y_dpi = static_cast<std::uint32_t>(std::max(0, jpeg.y_dpi()));
  nested_info_ = TavCountedPtr<NestedInfo>(info);
  return true;
}

// The order of the steps matters, since each works on fields already repaired: the photometric
// code decides the expected samples, the samples decide the length of bits_per_sample, and the
// image length decides the rows per strip.
bool TavTIFF6IFDReader::validate_consistency(std::int8_t check_level, DataInput&) {
  using namespace tav::tiff;
  TavTIFF6Header& h = *header_;
  // The same conflict is a warning from level 2 on and a failure code below it; the repair is made
  // in both cases.
  const int sign = check_level >= 2 ? 1 : -1;
  // Holds the result of the latest report() call, from which the return value is taken. Direct
  // calls of tav_report() do not change it.
  int recorded = 1;
  const auto report = [&](int code, const char* suffix) {
    recorded = tav_report(code, (std::string(kCheckText) + suffix).c_str());
  };
  // The steps below read strip_offsets[0] without asking again, so an empty list has to end here.
  if (h.strip_offsets.empty()) {
    // A tiled page is well-formed: refused as a feature not read, not as damage.
    if (!h.tile_offsets.empty()) {
      report(tav::kUnsupported, " - tiled pages are not read.");
      return false;
    }
    report(tav::kMalformed, " - strip_offsets doesn't exist.");
    return false;
  }
  const NestedInfo* nested = nested_info_.get();
  const std::uint32_t code = h.compression.code();
  const bool ccitt = h.compression.is_ccitt();

  // create_nested_info() clears color_type, so nested info from there does not enter this branch.
  if (nested && nested->color_type) {
    const auto p = static_cast<std::int32_t>(TavTIFF6Header::photometric_of(*nested));
    if (p != h.photometric_interpretation) {
      report(sign * tav::kWarnPhotometricConflict,
             " - photometric_interpretation conflicts with the nested image's one.");
      h.photometric_interpretation = p;
    }
  } else if (h.photometric_interpretation != photometric::kMinIsWhite &&
             h.photometric_interpretation != photometric::kMinIsBlack && ccitt) {
    // The fax codes carry bit values, not colours: MinIsBlack pages keep their label, since
    // relabelling them without inverting the bits would turn the picture over.
    report(sign * tav::kWarnPhotometricConflict, "");
    // The sample check below then expects one sample per pixel, so an RGB label on a fax page does
    // not lead to three.
    h.photometric_interpretation = photometric::kMinIsWhite;
  }

  const auto resolution = [&](std::uint32_t nested_dpi, std::uint32_t dpi, TavRational& r, const char* conflict,
                              const char* missing) {
    // A positive resolution in the nested stream wins. It is in dots per inch, so it is stored as
    // n/1 and the unit has to change with it.
    if (nested && nested_dpi > 0 && nested_dpi != dpi) {
      report(dpi == 0 ? tav::kWarnNoResolution : tav::kWarnResolutionConflict, conflict);
      r = TavRational(nested_dpi, 1);
      h.resolution_unit = resolution_unit::kInch;
    } else if (r.numerator == 0) {
      // Only reported: no resolution is made up, and the value stays 0.
      report(sign * tav::kWarnNoResolution, missing);
    }
  };
  resolution(nested ? nested->x_dpi : 0, h.x_dpi(), h.x_resolution,
             " - x_resolution conflicts with the nested image's one.", " - no x_resolution.");
  // Has to follow the call for x, which may have switched the unit to inch. With 118 per
  // centimetre in the file and 300 dpi in the stream, y then reads as 118 dpi, differs, and is
  // rewritten as 300/1.
  resolution(nested ? nested->y_dpi : 0, h.y_dpi(), h.y_resolution,
             " - y_resolution doesn't exist or conflicts with the nested image's one.", " - no y_resolution.");

  if (nested && h.tile_offsets.size() <= 1) {
    const auto width = static_cast<std::uint32_t>(std::max(0, nested->width));
    const auto height = static_cast<std::uint32_t>(std::max(0, nested->height));
    if (h.image_width != width) {
      report(h.image_width == 0 ? tav::kWarnNoWidth : tav::kWarnWidthConflict,
             " - width doesn't exist or conflicts with the nested image's one.");
      h.image_width = width;
    }
    // Only a page of one strip takes its height from the stream; with several strips the
    // directory's length stays.
    if (h.strip_offsets.size() == 1 && h.image_length != height) {
      report(h.image_length == 0 ? tav::kWarnNoHeight : tav::kWarnHeightConflict,
             " - height doesn't exist or conflicts with the nested image's one.");
      h.image_length = height;
      // rows_per_strip already holds the former length, filled in by finish(), and would not
      // follow by itself.
      h.rows_per_strip = h.image_length;
    }
  } else {
    // These two go past report(), so a zero width or height is reported without changing the
    // return value.
    if (h.image_width == 0) tav_report(tav::kBadWidth, kCheckText);
    if (h.image_length == 0) tav_report(tav::kBadHeight, kCheckText);
  }

  if (nested) {
    const auto spp = static_cast<std::uint32_t>(std::max(0, nested->samples_per_pixel));
    if (h.samples_per_pixel != spp) {
      report(h.samples_per_pixel == 0 ? tav::kWarnNoSamples : tav::kWarnSamplesConflict,
             " - samples_per_pixel doesn't exist or conflicts with the nested image's one.");
      h.samples_per_pixel = spp;
    }
  } else {
    // The sample count that the photometric code asks for. Codes without a fixed count here accept
    // the file's own, and separated pages may have 3 or 4, with 4 taken for anything else.
    std::uint32_t expected = 0;
    switch (h.photometric_interpretation) {
      case photometric::kMinIsWhite:
      case photometric::kMinIsBlack:
      case photometric::kPalette: expected = 1; break;
      case photometric::kRGB: expected = 3; break;
      case photometric::kSeparated:
        expected = h.samples_per_pixel == 3 || h.samples_per_pixel == 4 ? h.samples_per_pixel : 4;
        break;
      default: expected = h.samples_per_pixel; break;
    }
    // Extra samples (alpha and the like) that ExtraSamples names are part of every pixel: dropping
    // them would read the strips with the wrong pixel size.
    const bool extra = h.samples_per_pixel > expected && h.samples_per_pixel - expected == h.extra_samples.size();
    // RGB with four samples and one ExtraSamples entry passes, as 4 - 3 equals 1. Without that
    // entry the count is set to 3.
    if (h.samples_per_pixel != expected && !extra) {
      report(sign * (h.samples_per_pixel == 0 ? tav::kWarnNoSamples : tav::kWarnSamplesConflict),
             " - samples_per_pixel doesn't exist or conflicts with photometric_interpretation.");
      h.samples_per_pixel = expected;
    }
  }

  if (h.bits_per_sample.size() != h.samples_per_pixel) {
    report(sign * tav::kWarnSamplesConflict, " - bits_per_sample doesn't exist or conflicts with samples_per_pixel.");
    // A SHORT field cannot ask for more samples; a larger count would only allocate on a file's word.
    if (h.samples_per_pixel > 0xFFFF) {
      tav_report(tav::kNoMemory, kCheckText);
      return false;
    }
    // The last known depth is repeated: three samples with the list {8} become {8, 8, 8}. A list
    // that is too long is cut.
    const std::uint16_t last = h.bits_per_sample.empty() ? 1 : h.bits_per_sample.back();
    h.bits_per_sample.resize(h.samples_per_pixel, last);
  }

  // The list can be empty again: a samples_per_pixel of 0 that no step above replaced resizes it
  // to nothing.
  if (!h.bits_per_sample.empty()) {
    if (nested) {
      const auto bits = static_cast<std::uint16_t>(nested->bits_per_sample);
      if (h.bits_per_sample[0] != bits) {
        report(tav::kWarnNestedDepth, " - bits_per_sample conflicts with the nested image's one.");
        std::fill(h.bits_per_sample.begin(), h.bits_per_sample.end(), bits);
      }
    } else if (h.bits_per_sample[0] != 1 && (ccitt || code == compression::kJBIGT85)) {
      // CCITT and T.85 data is bi-level, so one bit is the only depth that fits.
      report(sign * tav::kWarnSamplesConflict, " - bits_per_sample conflicts with compression.");
      h.bits_per_sample[0] = 1;
    }
  }

  // Asked again because image_length may have changed above. A single strip covers the whole
  // image, so 32 rows for a length of 100 become 100; several strips only need a value not above
  // the length.
  const std::uint32_t rows = h.effective_rows_per_strip();
  if (rows > h.image_length || (h.strip_offsets.size() == 1 && rows != h.image_length)) {
    report(sign * tav::kWarnRepaired, " - rows_per_strip conflicts with image_length.");
    h.rows_per_strip = h.image_length;
  }

  // With one sample per pixel both layouts hold the same bytes, so the contiguous one can stand
  // for either.
  if (h.planar_configuration != planar::kContiguous && (nested || h.samples_per_pixel == 1)) {
    report(sign * tav::kWarnRepaired, " - planar_configuration conflicts with other attributes.");
    h.planar_configuration = planar::kContiguous;
  }

  if (code == compression::kOJPEG && !h.strip_byte_counts.empty() && h.jpeg_interchange_format != 0) {
    // Kept in 64 bits, since the sum of a 32-bit offset and length can pass 2^32.
    const std::uint64_t j = h.jpeg_interchange_format;
    const std::uint64_t l = h.jpeg_interchange_format_length;
    const std::uint64_t s = h.strip_offsets[0];
    // The first strip has to start inside the stream or directly at its end; a start before it or
    // after a gap is malformed.
    if (j > s || s > j + l) {
      report(tav::kMalformed, " - jpeg_interchange_format_length is too small or something wrong.");
    } else if (j + l == s) {
      report(sign * tav::kWarnRepaired, " - jpeg_interchange_format_length is too small.");
      // The length ended where the strip data begins, so the first strip is added: offset 100,
      // length 500 and a strip of 4000 bytes at 600 give 4500. A length of 0 with both offsets
      // equal comes here too and becomes the strip's byte count.
      h.jpeg_interchange_format_length =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(l + h.strip_byte_counts[0], 0xFFFFFFFFu));
    }
  }

  if (h.strip_byte_counts.size() != h.strip_offsets.size()) {
    report(tav::kWarnRepaired, " - invalid strip_byte_counts.");
    // Strips without a count get 0 and surplus counts are dropped, so each offset has its partner
    // and strip_byte_counts[0] exists for the step below.
    h.strip_byte_counts.resize(h.strip_offsets.size(), 0);
  }

  if (h.ycbcr_sub_sampling.empty() && h.photometric_interpretation == photometric::kYCbCr) {
    const std::uint64_t whole = std::uint64_t{h.bytes_per_row()} * h.effective_rows_per_strip();
    // The TIFF default is 2, 2, but an uncompressed strip shows by its size whether chroma was
    // reduced. At 100 pixels of three 8-bit samples and 10 rows, 3000 bytes mean full chroma and
    // give 1, 1. For compressed data the size tells nothing, so the default is used.
    const bool full = code == compression::kNone && h.strip_byte_counts[0] == whole;
    h.ycbcr_sub_sampling = full ? std::vector<std::uint16_t>{1, 1} : std::vector<std::uint16_t>{2, 2};
  }
  return recorded > 0;
}
