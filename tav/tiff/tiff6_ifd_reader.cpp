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

namespace {

using tav::detail::TiffTypeSets;

void check(const TiffTypeSets& s, const TavReadTIFFIFDEntry& e) { TavTIFFIFDReader::check_tag_type(s.allowed, s.tolerated, e); }

// numerator / denominator + 0.5, truncated; a zero denominator or a value beyond 32 bits saturates.
std::uint32_t rounded(const TavRational& r) {
  if (r.denominator == 0) return r.numerator == 0 ? 0 : 0xFFFFFFFFu;
  const double v = static_cast<double>(r.numerator) / r.denominator + 0.5;
  return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

constexpr const char* kCheckText = "TavTIFF6IFDReader::validate_consistency()";

}  // namespace

bool TavTIFFIFDReader::check_tag_type(TavTIFFTypeSet allowed, TavTIFFTypeSet tolerated,
                                      const TavReadTIFFIFDEntry& entry) {
  if (allowed.has(entry.type)) return true;
  const int code = tolerated.has(entry.type) ? 13 : -13;
  return tav_report(code, "TavTIFFIFDReader::check_tag_type()") > 0;
}

bool TavTIFF6IFDReader::tag(const TavReadTIFFIFDEntry& e, DataInput& input) {
  using namespace tav::detail;
  TavTIFF6Header& h = *header_;
  const auto one = [&](const TiffTypeSets& s) {
    check(s, e);
    return e.single_value();
  };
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
    case 254: h.new_subfile_type = one(kD); break;
    case 255: h.subfile_type = one(kC); break;
    case 256: h.image_width = one(kH); break;
    case 257: h.image_length = one(kH); break;
    case 258: list(kC, h.bits_per_sample); break;
    case 259: h.compression = one(kC); break;
    case 262: h.photometric_interpretation = static_cast<std::int32_t>(one(kC)); break;
    case 263: h.threshholding = static_cast<std::int32_t>(one(kC)); break;
    case 264: h.cell_width = one(kC); break;
    case 265: h.cell_length = one(kC); break;
    case 266: h.fill_order = static_cast<std::int32_t>(one(kC)); break;
    case 269: list(kB, h.document_name); break;
    case 270: list(kB, h.image_description); break;
    case 271: list(kB, h.make); break;
    case 272: list(kB, h.model); break;
    case 273: list(kH, h.strip_offsets); break;
    case 274: h.orientation = static_cast<std::int32_t>(one(kC)); break;
    case 277: h.samples_per_pixel = one(kC); break;
    case 278: h.rows_per_strip = one(kH); break;
    case 279: list(kH, h.strip_byte_counts); break;
    case 280: list(kC, h.min_sample_value); break;
    case 281: list(kC, h.max_sample_value); break;
    case 282: rational(h.x_resolution); break;
    case 283: rational(h.y_resolution); break;
    case 284: h.planar_configuration = static_cast<std::int32_t>(one(kC)); break;
    case 285: list(kB, h.page_name); break;
    case 286: rational(h.x_position); break;
    case 287: rational(h.y_position); break;
    case 288: h.free_offsets = one(kD); break;
    case 289: h.free_byte_counts = one(kD); break;
    case 290: h.gray_response_unit = static_cast<std::int32_t>(one(kC)); break;
    case 291: list(kC, h.gray_response_curve); break;
    case 292: h.t4_options = one(kD); break;
    case 293: h.t6_options = one(kD); break;
    case 296: h.resolution_unit = static_cast<std::int32_t>(one(kC)); break;
    case 297: list(kC, h.page_number); break;
    case 301: list(kC, h.transfer_function); break;
    case 305: list(kB, h.software); break;
    case 306: list(kB, h.date_time); break;
    case 315: list(kB, h.artist); break;
    case 316: list(kB, h.host_computer); break;
    case 317: h.predictor = static_cast<std::uint16_t>(one(kC)); break;
    case 318: rationals(h.white_point); break;
    case 319: rationals(h.primary_chromaticities); break;
    case 320: list(kC, h.color_map); break;
    case 321: list(kC, h.halftone_hints); break;
    case 322: h.tile_width = one(kH); break;
    case 323: h.tile_length = one(kH); break;
    case 324: list(kD, h.tile_offsets); break;
    case 325: list(kH, h.tile_byte_counts); break;
    case 330: list(kK, h.sub_ifds); break;
    case 332: h.ink_set = static_cast<std::uint16_t>(one(kC)); break;
    case 333: list(kB, h.target_printer); break;
    case 334: h.number_of_inks = one(kC); break;
    case 336: list(kI, h.dot_range); break;
    case 337: list(kB, h.ink_names); break;
    case 338: list(kI, h.extra_samples); break;
    case 339: list(kC, h.sample_format); break;
    case 340: list(kJ, h.s_min_sample_value); break;
    case 341: list(kJ, h.s_max_sample_value); break;
    case 342: list(kC, h.transfer_range); break;
    case 347:
      check(kF, e);
      h.jpeg_tables = e.value;
      read_jpeg_tables(input, e.value, e.count);
      break;
    case 512: h.jpeg_proc = static_cast<std::int32_t>(one(kC)); break;
    case 513: h.jpeg_interchange_format = one(kD); break;
    case 514: h.jpeg_interchange_format_length = one(kD); break;
    case 515: h.jpeg_restart_interval = one(kC); break;
    case 517: list(kC, h.jpeg_lossless_predictors); break;
    case 518: list(kC, h.jpeg_point_transforms); break;
    case 519: list(kD, h.jpeg_q_tables); break;
    case 520: list(kD, h.jpeg_dc_tables); break;
    case 521: list(kD, h.jpeg_ac_tables); break;
    case 529: rationals(h.ycbcr_coefficients); break;
    case 530: list(kC, h.ycbcr_sub_sampling); break;
    case 531: h.ycbcr_positioning = static_cast<std::int32_t>(one(kC)); break;
    case 532:
      check(kL, e);
      if (e.type == kTavTIFFRational) {
        if (e.read_values(input, h.reference_black_white)) {
          h.reference_black_white_values.clear();
          for (const TavRational& r : h.reference_black_white) h.reference_black_white_values.push_back(rounded(r));
        }
      } else if (tav_read_tiff_ifd_entry_values(e, input, h.reference_black_white_values)) {
        h.reference_black_white.clear();
        for (std::uint32_t v : h.reference_black_white_values) h.reference_black_white.emplace_back(v, 1);
      }
      break;
    case 33432: list(kB, h.rights_notice); break;
    case 34675: list(kF, h.icc_profile); break;
    default: return false;
  }
  return true;
}

bool TavTIFF6IFDReader::read_jpeg_tables(DataInput& input, std::uint32_t offset, std::uint32_t count) {
  InputStorage* storage = input.decorated();
  if (!storage || !tav::detail::tiff_range_within(*storage, offset, count)) return false;
  const std::int32_t back = storage->tell();
  tav::detail::tiff_seek(*storage, offset);
  NestedInputStorage window(storage, static_cast<std::int32_t>(count));
  TavReadJPEGHeader jpeg(&window, false);
  storage->seek_from_begin(back);
  if (jpeg.status() <= 0) return false;
  const std::unique_ptr<TavJPEGOption> option(jpeg.create_option(nullptr));
  TavJPEGTableSet* set = option && option->tables ? tav_copy_jpeg_table_set(*option->tables) : nullptr;
  if (!set) {
    header_->read_status = tav::kNoMemory;
    return false;
  }
  header_->jpeg_table_set = TavCountedPtr<TavJPEGTableSet>(set);
  return true;
}

bool TavTIFF6IFDReader::finish(std::int8_t check_level, DataInput& input) {
  if (check_level == -1) return true;
  TavTIFF6Header& h = *header_;
  const std::uint32_t rows = h.effective_rows_per_strip();
  if ((rows == 0 || rows == 0xFFFFFFFFu) && h.strip_offsets.size() == 1) h.rows_per_strip = h.image_length;
  if (h.bits_per_sample.empty()) h.bits_per_sample.push_back(1);
  if (check_level == 0) return true;
  if (check_level >= 3 && !create_nested_info(check_level, input)) return false;
  return validate_consistency(check_level, input);
}

bool TavTIFF6IFDReader::create_nested_info(std::int8_t check_level, DataInput& input) {
  TavTIFF6Header& h = *header_;
  if (h.compression.code() != 6) return true;
  if (h.jpeg_interchange_format == 0 || (!h.strip_offsets.empty() && h.strip_offsets[0] < h.jpeg_interchange_format)) {
    tav_report(check_level >= 2 ? tav::kWarnRepaired : tav::kMalformed,
               "TavTIFF6IFDReader::create_nested_info()- jpeg_interchange_format doesn't exist or conflicts with "
               "strip_offsets.");
    if (!h.strip_offsets.empty()) h.jpeg_interchange_format = h.strip_offsets[0];
  }
  InputStorage* storage = input.decorated();
  if (!storage) return true;
  const std::int32_t size = storage->size();
  if (size < 0 || h.jpeg_interchange_format > static_cast<std::uint32_t>(size)) return true;
  const std::int32_t back = storage->tell();
  tav::detail::tiff_seek(*storage, h.jpeg_interchange_format);
  NestedInputStorage window(storage, size - static_cast<std::int32_t>(h.jpeg_interchange_format));
  TavReadJPEGHeader jpeg(&window, false);
  storage->seek_from_begin(back);
  if (jpeg.status() <= 0 || jpeg.frame.component_count == 0) return true;
  auto* info = new (std::nothrow) NestedInfo;
  if (!info) {
    tav_report(tav::kNoMemory, "TavTIFF6IFDReader::create_nested_info()");
    return false;
  }
  static_cast<TavHeader&>(*info) = jpeg.tav_header();
  // The page's Photometric holds for its JPEG data: what the stream implies does not relabel it.
  info->color_type = nullptr;
  info->x_dpi = static_cast<std::uint32_t>(std::max(0, jpeg.x_dpi()));
  info->y_dpi = static_cast<std::uint32_t>(std::max(0, jpeg.y_dpi()));
  nested_info_ = TavCountedPtr<NestedInfo>(info);
  return true;
}

bool TavTIFF6IFDReader::validate_consistency(std::int8_t check_level, DataInput&) {
  TavTIFF6Header& h = *header_;
  const int sign = check_level >= 2 ? 1 : -1;
  int recorded = 1;
  const auto report = [&](int code, const char* suffix) {
    recorded = tav_report(code, (std::string(kCheckText) + suffix).c_str());
  };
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

  if (nested && nested->color_type) {
    const auto p = static_cast<std::int32_t>(TavTIFF6Header::photometric_of(*nested));
    if (p != h.photometric_interpretation) {
      report(sign * tav::kWarnPhotometricConflict,
             " - photometric_interpretation conflicts with the nested image's one.");
      h.photometric_interpretation = p;
    }
  } else if (h.photometric_interpretation != 0 && h.photometric_interpretation != 1 && ccitt) {
    // The fax codes carry bit values, not colours: MinIsBlack pages keep their label, since
    // relabelling them without inverting the bits would turn the picture over.
    report(sign * tav::kWarnPhotometricConflict, "");
    h.photometric_interpretation = 0;
  }

  const auto resolution = [&](std::uint32_t nested_dpi, std::uint32_t dpi, TavRational& r, const char* conflict,
                              const char* missing) {
    if (nested && nested_dpi > 0 && nested_dpi != dpi) {
      report(dpi == 0 ? tav::kWarnNoResolution : tav::kWarnResolutionConflict, conflict);
      r = TavRational(nested_dpi, 1);
      h.resolution_unit = 2;
    } else if (r.numerator == 0) {
      report(sign * tav::kWarnNoResolution, missing);
    }
  };
  resolution(nested ? nested->x_dpi : 0, h.x_dpi(), h.x_resolution,
             " - x_resolution conflicts with the nested image's one.", " - no x_resolution.");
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
    if (h.strip_offsets.size() == 1 && h.image_length != height) {
      report(h.image_length == 0 ? tav::kWarnNoHeight : tav::kWarnHeightConflict,
             " - height doesn't exist or conflicts with the nested image's one.");
      h.image_length = height;
      h.rows_per_strip = h.image_length;
    }
  } else {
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
    std::uint32_t expected = 0;
    switch (h.photometric_interpretation) {
      case 0:
      case 1:
      case 3: expected = 1; break;
      case 2: expected = 3; break;
      case 5: expected = h.samples_per_pixel == 3 || h.samples_per_pixel == 4 ? h.samples_per_pixel : 4; break;
      default: expected = h.samples_per_pixel; break;
    }
    // Extra samples (alpha and the like) that ExtraSamples names are part of every pixel: dropping
    // them would read the strips with the wrong pixel size.
    const bool extra = h.samples_per_pixel > expected && h.samples_per_pixel - expected == h.extra_samples.size();
    if (h.samples_per_pixel != expected && !extra) {
      report(sign * (h.samples_per_pixel == 0 ? tav::kWarnNoSamples : tav::kWarnSamplesConflict),
             " - samples_per_pixel doesn't exist or conflicts with photometric_interpretation.");
      h.samples_per_pixel = expected;
    }
  }

  if (h.bits_per_sample.size() != h.samples_per_pixel) {
    report(sign * tav::kWarnSamplesConflict,
           " - bits_per_sample doesn't exist or conflicts with samples_per_pixel.");
    // A SHORT field cannot ask for more samples; a larger count would only allocate on a file's word.
    if (h.samples_per_pixel > 0xFFFF) {
      tav_report(tav::kNoMemory, kCheckText);
      return false;
    }
    const std::uint16_t last = h.bits_per_sample.empty() ? 1 : h.bits_per_sample.back();
    h.bits_per_sample.resize(h.samples_per_pixel, last);
  }

  if (!h.bits_per_sample.empty()) {
    if (nested) {
      const auto bits = static_cast<std::uint16_t>(nested->bits_per_sample);
      if (h.bits_per_sample[0] != bits) {
        report(tav::kWarnNestedDepth, " - bits_per_sample conflicts with the nested image's one.");
        std::fill(h.bits_per_sample.begin(), h.bits_per_sample.end(), bits);
      }
    } else if (h.bits_per_sample[0] != 1 && (ccitt || code == 9)) {
      report(sign * tav::kWarnSamplesConflict, " - bits_per_sample conflicts with compression.");
      h.bits_per_sample[0] = 1;
    }
  }

  const std::uint32_t rows = h.effective_rows_per_strip();
  if (rows > h.image_length || (h.strip_offsets.size() == 1 && rows != h.image_length)) {
    report(sign * tav::kWarnRepaired, " - rows_per_strip conflicts with image_length.");
    h.rows_per_strip = h.image_length;
  }

  if (h.planar_configuration != 1 && (nested || h.samples_per_pixel == 1)) {
    report(sign * tav::kWarnRepaired, " - planar_configuration conflicts with other attributes.");
    h.planar_configuration = 1;
  }

  if (code == 6 && !h.strip_byte_counts.empty() && h.jpeg_interchange_format != 0) {
    const std::uint64_t j = h.jpeg_interchange_format;
    const std::uint64_t l = h.jpeg_interchange_format_length;
    const std::uint64_t s = h.strip_offsets[0];
    if (j > s || s > j + l) {
      report(tav::kMalformed, " - jpeg_interchange_format_length is too small or something wrong.");
    } else if (j + l == s) {
      report(sign * tav::kWarnRepaired, " - jpeg_interchange_format_length is too small.");
      h.jpeg_interchange_format_length =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(l + h.strip_byte_counts[0], 0xFFFFFFFFu));
    }
  }

  if (h.strip_byte_counts.size() != h.strip_offsets.size()) {
    report(tav::kWarnRepaired, " - invalid strip_byte_counts.");
    h.strip_byte_counts.resize(h.strip_offsets.size(), 0);
  }

  if (h.ycbcr_sub_sampling.empty() && h.photometric_interpretation == 6) {
    const std::uint64_t whole = std::uint64_t{h.bytes_per_row()} * h.effective_rows_per_strip();
    const bool full = code == 1 && h.strip_byte_counts[0] == whole;
    h.ycbcr_sub_sampling = full ? std::vector<std::uint16_t>{1, 1} : std::vector<std::uint16_t>{2, 2};
  }
  return recorded > 0;
}
