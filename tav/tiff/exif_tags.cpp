/*
 * Turns the entries of Exif directories into fields of the target records. The frame in
 * TavTIFFIFDReader::read hands each entry to tag, which checks the entry's type and then takes its
 * value from the entry or from the file. After the last entry it calls finish once, which
 * completes the record. The private-tags reader fills in Exif defaults there, while the IFD0/IFD1
 * reader describes an embedded JPEG as a single strip. An entry of the wrong type is passed over
 * and its field keeps the value it had.
 */
#include "tav/tiff/exif_tags.h"

#include <cmath>
#include <cstdlib>

#include "tav/core/detail/port.h"
#include "tav/tiff/detail/storage_bounds.h"

namespace {

using tav::detail::TiffTypeSets;
using tav::detail::type_bit;

bool checked(const TiffTypeSets& s, const TavReadTIFFIFDEntry& e) {
  return TavTIFFIFDReader::check_tag_type(s.allowed, s.tolerated, e);
}

// The first value of an unsigned integer entry wherever it lies; false without one or after a
// short read.
bool first_value(const TavReadTIFFIFDEntry& e, DataInput& input, std::uint32_t& out) {
  if (e.count == 0) return false;
  if (!e.has_offset()) {
    // single_value answers the whole word when count is 2 or more, so a copy with count 1 is asked
    // instead. Two SHORTs 8 and 9 are held as 0x00090008, and the copy gives 8.
    TavReadTIFFIFDEntry one = e;
    one.count = 1;
    out = one.single_value();
    return true;
  }
  const std::uint32_t size = tav_tiff_type_size(e.type);
  if (!tav::detail::tiff_range_within(input, e.value, size) || !tav::detail::tiff_seek(input, e.value)) return false;
  if (size == 1) {
    std::uint8_t v = 0;
    if (input.StreamDecorator<InputStorage>::read(&v, 1) != 1) return false;
    out = v;
  } else if (size == 2) {
    std::uint16_t v = 0;
    if (!input.read(v)) return false;
    out = v;
  } else {
    if (!input.read(out)) return false;
  }
  return true;
}

// FileSource and SceneType, one byte in Exif.
constexpr TiffTypeSets kSource{TavTIFFTypeSet(type_bit(kTavTIFFUndefined)),
                               TavTIFFTypeSet(type_bit(kTavTIFFByte) | type_bit(kTavTIFFAscii) |
                                              type_bit(kTavTIFFShort) | type_bit(kTavTIFFLong))};

}  // namespace

// Whole numbers get denominator 1; others are scaled by a power of two, truncated toward zero and
// reduced. 1.5 gives f = 1 and den = 2^30, so num = 1610612736, and dividing both by 2^29 leaves
// 3/2. When it answers false, numerator and denominator are unchanged.
bool TavSRational::from_double(double x) {
  if (!std::isfinite(x)) return false;
  const double whole = std::trunc(x);
  if (x == whole) {
    const auto n = tav::checked_from_double<std::int32_t>(x);
    if (!n) return false;
    numerator = *n;
    denominator = 1;
    return true;
  }
  // Beyond 2^30 the denominator 2^(31 - f) would fall below 1.
  if (std::fabs(whole) > 1073741824.0) return false;
  const auto d = static_cast<std::uint32_t>(std::fabs(whole));
  int f = 1;
  if (d > 1) f = static_cast<int>(std::ceil(tav_power_of_two_exponent(2, static_cast<double>(d)))) + 1;
  // Keeps the shift below from going negative; at f = 31 the denominator is 1.
  if (f > 31) f = 31;
  const std::int32_t den = std::int32_t{1} << (31 - f);
  const auto num = tav::checked_from_double<std::int32_t>(std::trunc(x * den));
  if (!num) return false;
  numerator = *num;
  denominator = den;
  // Widened first, because the absolute value of INT32_MIN does not fit in 32 bits.
  const std::uint32_t magnitude = static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(*num)));
  // Nothing can be reduced here. A tiny value such as 1e-12 truncates to 0 and stays 0/1073741824.
  if (numerator == 0 || magnitude == 1 || den == 1) return true;
  const std::uint32_t g = tav_gcd(magnitude, static_cast<std::uint32_t>(den));
  numerator /= static_cast<std::int32_t>(g);
  denominator /= static_cast<std::int32_t>(g);
  return true;
}

// Each lambda joins the type check for one kind of field with its reading. A known tag answers
// true even when its value was refused or could not be read; only an unknown tag answers false,
// which makes the whole read answer false although the remaining entries are still interpreted.
bool TavExifPrivateTagsReader::tag(const TavReadTIFFIFDEntry& e, DataInput& input) {
  using namespace tav::detail;
  TavExif22PrivateTags& t = *target_;
  const auto integer = [&](const TiffTypeSets& s, auto& out) {
    // The cast follows the field's own type, so one lambda serves the int32, uint32 and uint16
    // fields.
    std::uint32_t v = 0;
    if (checked(s, e) && first_value(e, input, v)) out = static_cast<std::remove_reference_t<decltype(out)>>(v);
  };
  const auto text = [&](std::string& out) {
    if (checked(kB, e)) tav_read_tiff_ifd_entry_values(e, input, out);
  };
  const auto bytes = [&](std::vector<std::uint8_t>& out) {
    if (checked(kF, e)) tav_read_tiff_ifd_entry_values(e, input, out);
  };
  const auto shorts = [&](std::vector<std::uint16_t>& out) {
    if (checked(kC, e)) tav_read_tiff_ifd_entry_values(e, input, out);
  };
  const auto rational = [&](TavRational& out) {
    // Read into a local first: read_rational may store the numerator and then fail on the
    // denominator, and half a pair must not reach the field. Only the first pair of the entry is
    // used.
    TavRational r;
    if (checked(kE, e) && e.count > 0 && e.read_rational(input, r)) out = r;
  };
  const auto srational = [&](TavSRational& out) {
    TavRational r;
    // The two words were read as unsigned; the casts recover the sign, so 0xFFFFFFFF/1 becomes
    // -1/1.
    if (checked(kG, e) && e.count > 0 && e.read_rational(input, r))
      out = {static_cast<std::int32_t>(r.numerator), static_cast<std::int32_t>(r.denominator)};
  };
  switch (e.tag) {
    case 33434: rational(t.exposure_time); break;
    case 33437: rational(t.f_number); break;
    case 34850: integer(kC, t.exposure_program); break;
    case 34852: text(t.spectral_sensitivity); break;
    case 34855: shorts(t.iso_speed_ratings); break;
    case 34856: bytes(t.oecf); break;
    case 36864: bytes(t.exif_version); break;
    case 36867: text(t.date_time_original); break;
    case 36868: text(t.date_time_digitized); break;
    case 37121: bytes(t.components_configuration); break;
    case 37122: rational(t.compressed_bits_per_pixel); break;
    case 37377: srational(t.shutter_speed_value); break;
    case 37378: rational(t.aperture_value); break;
    case 37379: srational(t.brightness_value); break;
    case 37380: srational(t.exposure_bias_value); break;
    case 37381: rational(t.max_aperture_value); break;
    case 37382: rational(t.subject_distance); break;
    case 37383: integer(kC, t.metering_mode); break;
    case 37384: integer(kC, t.light_source); break;
    case 37385: integer(kC, t.flash); break;
    case 37386: rational(t.focal_length); break;
    case 37396: shorts(t.subject_area); break;
    case 37500: bytes(t.maker_note); break;
    case 37510: bytes(t.user_comment); break;
    case 37520: text(t.sub_sec_time); break;
    case 37521: text(t.sub_sec_time_original); break;
    case 37522: text(t.sub_sec_time_digitized); break;
    case 40960: bytes(t.flashpix_version); break;
    case 40961: integer(kC, t.color_space); break;
    case 40962: integer(kH, t.pixel_x_dimension); break;
    case 40963: integer(kH, t.pixel_y_dimension); break;
    case 40964: text(t.related_sound_file); break;
    case 40965: integer(kD, t.interoperability_ifd); break;
    case 41483: rational(t.flash_energy); break;
    case 41484: bytes(t.spatial_frequency_response); break;
    case 41486: rational(t.focal_plane_x_resolution); break;
    case 41487: rational(t.focal_plane_y_resolution); break;
    case 41488: integer(kC, t.focal_plane_resolution_unit); break;
    case 41492: shorts(t.subject_location); break;
    case 41493: rational(t.exposure_index); break;
    case 41495: integer(kC, t.sensing_method); break;
    case 41728: integer(kSource, t.file_source); break;
    case 41729: integer(kSource, t.scene_type); break;
    case 41730: bytes(t.cfa_pattern); break;
    case 41985: integer(kC, t.custom_rendered); break;
    case 41986: integer(kC, t.exposure_mode); break;
    case 41987: integer(kC, t.white_balance); break;
    case 41988: rational(t.digital_zoom_ratio); break;
    case 41989: integer(kC, t.focal_length_in_35mm_film); break;
    case 41990: integer(kC, t.scene_capture_type); break;
    case 41991: integer(kC, t.gain_control); break;
    case 41992: integer(kC, t.contrast); break;
    case 41993: integer(kC, t.saturation); break;
    case 41994: integer(kC, t.sharpness); break;
    case 41995: bytes(t.device_setting_description); break;
    case 41996: integer(kC, t.subject_distance_range); break;
    case 42016: text(t.image_unique_id); break;
    default: return false;
  }
  return true;
}

// Must run after all tags, since a field counts as absent only while it still holds its unset
// value. Fields without a default here, such as flash, exposure_mode and white_balance, stay at
// -1.
bool TavExifPrivateTagsReader::finish(std::int8_t check_level, DataInput&) {
  if (check_level == -1) return true;
  TavExif22PrivateTags& t = *target_;
  const auto fill = [](std::int32_t& field, std::int32_t value, std::int32_t unset) {
    if (field == unset) field = value;
  };
  // The unset mark of color_space is 0xFF00, not -1 as for the others; it must match the initial
  // value in TavExif21PrivateTags.
  fill(t.color_space, 1, 0xFF00);
  fill(t.exposure_program, 0, -1);
  fill(t.metering_mode, 0, -1);
  fill(t.light_source, 0, -1);
  fill(t.focal_plane_resolution_unit, 2, -1);
  fill(t.file_source, 3, -1);
  fill(t.scene_type, 1, -1);
  fill(t.custom_rendered, 0, -1);
  fill(t.scene_capture_type, 0, -1);
  fill(t.contrast, 0, -1);
  fill(t.saturation, 0, -1);
  fill(t.sharpness, 0, -1);
  return true;
}

// The TIFF 6.0 reader gets the first chance; only tags it does not know are compared with the two
// offsets. An offset entry of a wrong type is still answered true and leaves the offset as it was.
bool TavExifTIFFIFDReader::tag(const TavReadTIFFIFDEntry& e, DataInput& input) {
  if (TavTIFF6IFDReader::tag(e, input)) return true;
  std::uint32_t* target = e.tag == 34665 ? &exif_header_->exif_ifd : e.tag == 34853 ? &exif_header_->gps_ifd : nullptr;
  if (!target) return false;
  std::uint32_t v = 0;
  if (checked(tav::detail::kD, e) && first_value(e, input, v)) *target = v;
  return true;
}

bool TavExifTIFFIFDReader::finish(std::int8_t check_level, DataInput& input) {
  if (check_level == -1) return true;
  TavTIFF6Header& h = *header_;
  // Without an embedded JPEG the attributes stay exactly as the tags gave them.
  if (h.jpeg_interchange_format == 0) return true;
  // The nested stream is parsed only for a JPEG-coded IFD, which the thumbnail is described as.
  const TavTIFFCompression kept = h.compression;
  // Set before the call because the nested parser looks at it. Both ways out without a nested
  // description put the old value back; on success 6 stays.
  h.compression = 6;
  if (!create_nested_info(check_level, input)) {
    h.compression = kept;
    return false;
  }
  const NestedInfo* nested = nested_info_.get();
  if (!nested) {
    h.compression = kept;
    return true;
  }
  // The size comes from the JPEG stream itself and replaces whatever width and length the tags
  // stated.
  h.image_width = static_cast<std::uint32_t>(nested->width);
  h.image_length = static_cast<std::uint32_t>(nested->height);
  h.bits_per_sample = {8, 8, 8};
  h.samples_per_pixel = 3;
  // The whole stream counts as one strip that starts at its offset.
  h.strip_offsets = {h.jpeg_interchange_format};
  h.photometric_interpretation = 6;
  return true;
}
