// The Exif attributes of an EXIF file: the IFD0 record with the offsets of the Exif private and
// GPS IFDs, the Exif 2.1 and 2.2 private records with their unset values, and the tag
// interpreters that fill them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tav/core/numeric.h"
#include "tav/tiff/detail/ifd_reader.h"
#include "tav/tiff/tiff6_header.h"
#include "tav/tiff/tiff6_ifd_reader.h"

// The IFD offsets that IFD0 points to; 0 when absent.
struct TavExifTags {
  std::uint32_t exif_ifd = 0;  // tag 34665
  std::uint32_t gps_ifd = 0;   // tag 34853
};

class TavExifTIFFHeader : public TavTIFF6Header, public TavExifTags {
 public:
  explicit TavExifTIFFHeader(std::int32_t byte_order = 0x4949) : TavTIFF6Header(byte_order) {}
};

// Rationals without a value read 4294967295/1, signed ones -99999/1.
inline TavRational tav_exif_unset_rational() { return TavRational(0xFFFFFFFFu, 1); }
inline TavSRational tav_exif_unset_srational() { return TavSRational{-99999, 1}; }

class TavExif21PrivateTags {
 public:
  TavExif21PrivateTags() = default;
  virtual ~TavExif21PrivateTags() = default;
  TavExif21PrivateTags(const TavExif21PrivateTags&) = default;
  TavExif21PrivateTags& operator=(const TavExif21PrivateTags&) = default;

  std::vector<std::uint8_t> exif_version{'0', '2', '1', '0'};
  std::vector<std::uint8_t> flashpix_version;
  std::vector<std::uint8_t> components_configuration;
  std::vector<std::uint16_t> subject_location;
  std::int32_t color_space = 0xFF00;  // 1 sRGB, 0xFFFF uncalibrated
  std::int32_t pixel_x_dimension = -1;
  std::int32_t pixel_y_dimension = -1;
  std::int32_t exposure_program = -1;
  std::int32_t metering_mode = -1;
  std::int32_t light_source = -1;
  std::int32_t flash = -1;
  std::int32_t focal_plane_resolution_unit = -1;
  std::int32_t sensing_method = -1;
  std::int32_t file_source = -1;
  std::int32_t scene_type = -1;
  std::uint32_t interoperability_ifd = 0;
  std::vector<std::uint8_t> maker_note;
  std::vector<std::uint8_t> user_comment;
  std::string related_sound_file;
  std::string date_time_original;
  std::string date_time_digitized;
  std::string sub_sec_time;
  std::string sub_sec_time_original;
  std::string sub_sec_time_digitized;
  TavRational exposure_time = tav_exif_unset_rational();
  TavRational f_number = tav_exif_unset_rational();
  std::string spectral_sensitivity;
  std::vector<std::uint16_t> iso_speed_ratings;
  std::vector<std::uint8_t> oecf;
  TavSRational shutter_speed_value = tav_exif_unset_srational();
  TavRational aperture_value = tav_exif_unset_rational();
  TavSRational brightness_value = tav_exif_unset_srational();
  TavSRational exposure_bias_value = tav_exif_unset_srational();
  TavRational max_aperture_value = tav_exif_unset_rational();
  TavRational subject_distance{0xFFFFFFFEu, 1};  // 4294967295/1 is infinity in Exif
  TavRational focal_length = tav_exif_unset_rational();
  TavRational flash_energy = tav_exif_unset_rational();
  std::vector<std::uint8_t> spatial_frequency_response;
  TavRational focal_plane_x_resolution = tav_exif_unset_rational();
  TavRational focal_plane_y_resolution = tav_exif_unset_rational();
  TavRational exposure_index = tav_exif_unset_rational();
  std::vector<std::uint8_t> cfa_pattern;
  TavRational compressed_bits_per_pixel = tav_exif_unset_rational();
};

class TavExif22PrivateTags : public TavExif21PrivateTags {
 public:
  TavExif22PrivateTags() { exif_version = {'0', '2', '2', '0'}; }

  std::int32_t custom_rendered = -1;
  std::int32_t exposure_mode = -1;
  std::int32_t white_balance = -1;
  std::uint16_t focal_length_in_35mm_film = 0xFFFF;
  std::int32_t scene_capture_type = -1;
  std::int32_t gain_control = -1;
  std::int32_t contrast = -1;
  std::int32_t saturation = -1;
  std::int32_t sharpness = -1;
  std::int32_t subject_distance_range = -1;
  std::string image_unique_id;
  std::vector<std::uint16_t> subject_area;
  TavRational digital_zoom_ratio = tav_exif_unset_rational();
  std::vector<std::uint8_t> device_setting_description;
};

// The tags of an Exif private IFD; any other tag is left.
class TavExifPrivateTagsReader : public TavTIFFIFDReader {
 public:
  TavExifPrivateTagsReader(TavReadTIFFImageFileDirectory* directory, TavExif22PrivateTags* target)
      : TavTIFFIFDReader(directory), target_(target) {}

  bool tag(const TavReadTIFFIFDEntry& entry, DataInput& input) override;
  // The Exif defaults of the fields still unset (none at check level -1); always true.
  bool finish(std::int8_t check_level, DataInput& input) override;

  TavExif22PrivateTags* target() const { return target_; }

 private:
  TavExif22PrivateTags* target_;  // not owned
};

// The TIFF 6.0 tags of an EXIF IFD0 or IFD1 and the Exif and GPS IFD offsets.
class TavExifTIFFIFDReader : public TavTIFF6IFDReader {
 public:
  TavExifTIFFIFDReader(TavReadTIFFImageFileDirectory* directory, TavExifTIFFHeader* header)
      : TavTIFF6IFDReader(directory, header), exif_header_(header) {}

  bool tag(const TavReadTIFFIFDEntry& entry, DataInput& input) override;
  // In place of the TIFF 6.0 defaults and checks: an IFD with JPEGInterchangeFormat (the
  // thumbnail) is described as one JPEG strip of the nested stream's size. False when the nested
  // description cannot be made.
  bool finish(std::int8_t check_level, DataInput& input) override;

  TavExifTIFFHeader* exif_header() const { return exif_header_; }

 private:
  TavExifTIFFHeader* exif_header_;  // not owned
};
