/*
 * Tests reading Exif private IFDs and the first IFD of an Exif TIFF from small in-memory files,
 * and turning a double into a signed rational. Each IFD test lists its entries as fields. ExifRead
 * lays them out as bytes, runs the reader once in its constructor and keeps the filled target, the
 * reader's answer and the reports made meanwhile. The check level decides much of what is
 * expected: level -1 shows values as stored, while level 0 also fills in defaults or describes a
 * JPEG thumbnail. The rational tests need no file and call from_double directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/status_seam.h"
#include "tav/core/memory_storage.h"
#include "tav/tiff/exif_tags.h"
#include "tiff/tiff_bytes.h"

using tifftest::Bytes;
using tifftest::TiffBytes;
using Field = TiffBytes::Field;
using tifftest::f16;
using tifftest::f32;
using tifftest::fbytes;
using tifftest::frat;
using tifftest::fsrat;
using tifftest::fstr;

namespace {

// type_report() compares this with the whole report text, so it must match the reader's wording
// exactly; otherwise every type check would look silent.
const std::string kExifTypeText = "TavTIFFIFDReader::check_tag_type()";

// Gives the 32-bit pattern of a signed value without sign extension into the upper half: u(-1) is
// 4294967295, not 2^64 - 1. Negative SRATIONAL terms are passed this way.
std::uint64_t u(std::int64_t v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v)); }

// One little-endian IFD read by an interpreter at a check level, with the reports it made.
template <class Target, class Reader>
struct ExifRead {
  Target t;
  bool answer = false;
  std::vector<tavtest::Report> reports;

  // The whole read happens here, and only t, answer and reports outlive it. The tail goes directly
  // behind what ifd() wrote, so a field may hold an offset into it if the IFD's size is counted
  // exactly.
  ExifRead(const std::vector<Field>& fields, int level, const Bytes& tail = {}) {
    TiffBytes b(false);
    const std::uint32_t at = b.ifd(fields);
    b.append(tail);
    // Must stand before the read, since the reports are taken from this scope's messager.
    tavtest::StatusScope scope(true);
    ByteArrayInputStorage s(b.bytes().data(), static_cast<std::int32_t>(b.bytes().size()));
    s.seek_from_begin(static_cast<std::int32_t>(at));
    DataInput in(&s, 1);
    TavReadTIFFImageFileDirectory d;
    Reader r(&d, &t);
    answer = r.read(in, static_cast<std::int8_t>(level));
    // Copied out because the scope ends with the constructor.
    reports = scope.messager.reports;
  }
  // Looks only at reports of the type check, so other complaints about the same IFD do not disturb
  // a test. With several matches the last one counts; 0 means there was none.
  int type_report() const {
    int code = 0;
    for (const auto& r : reports)
      if (r.text == kExifTypeText) code = r.code;
    return code;
  }
};

using ReadPrivate = ExifRead<TavExif22PrivateTags, TavExifPrivateTagsReader>;
using ReadIFD0 = ExifRead<TavExifTIFFHeader, TavExifTIFFIFDReader>;

// Compares the terms, not the quotient: 2/8 is not the same as 1/4. That lets the tests see
// whether a value was reduced.
bool same(const TavRational& r, std::uint32_t n, std::uint32_t d) { return r.numerator == n && r.denominator == d; }
bool same(const TavSRational& r, std::int32_t n, std::int32_t d) { return r.numerator == n && r.denominator == d; }

// SOI, a baseline frame of 8 x 6 with three components, EOI: all a thumbnail description needs.
Bytes tiny_jpeg() {
  return {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x06, 0x00, 0x08, 0x03,
          0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xD9};
}

}  // namespace

// Compares three states: a target no reader has touched, one read at level -1 and one read at
// level 0. The first two must agree, which shows that the defaults come from finishing at level 0
// and not from construction.
TEST(ExifPrivateTags, UnsetValuesAndTheDefaultsThatFinishGives) {
  struct Case {
    const char* field;
    // Widened to 64 bits so that signed and unsigned members share one table: an unset -1 stays -1
    // and an unset 0xFFFF stays 65535.
    std::function<std::int64_t(const TavExif22PrivateTags&)> get;
    // Equal values mean that finishing gives this field no default, as with Flash, which stays -1.
    std::int64_t unset, after_finish;
  };
  const std::vector<Case> cases = {
      {"ColorSpace", [](auto& t) { return t.color_space; }, 0xFF00, 1},
      {"ExposureProgram", [](auto& t) { return t.exposure_program; }, -1, 0},
      {"MeteringMode", [](auto& t) { return t.metering_mode; }, -1, 0},
      {"LightSource", [](auto& t) { return t.light_source; }, -1, 0},
      {"FocalPlaneResolutionUnit", [](auto& t) { return t.focal_plane_resolution_unit; }, -1, 2},
      {"FileSource", [](auto& t) { return t.file_source; }, -1, 3},
      {"SceneType", [](auto& t) { return t.scene_type; }, -1, 1},
      {"CustomRendered", [](auto& t) { return t.custom_rendered; }, -1, 0},
      {"SceneCaptureType", [](auto& t) { return t.scene_capture_type; }, -1, 0},
      {"Contrast", [](auto& t) { return t.contrast; }, -1, 0},
      {"Saturation", [](auto& t) { return t.saturation; }, -1, 0},
      {"Sharpness", [](auto& t) { return t.sharpness; }, -1, 0},
      {"PixelXDimension", [](auto& t) { return t.pixel_x_dimension; }, -1, -1},
      {"PixelYDimension", [](auto& t) { return t.pixel_y_dimension; }, -1, -1},
      {"Flash", [](auto& t) { return t.flash; }, -1, -1},
      {"SensingMethod", [](auto& t) { return t.sensing_method; }, -1, -1},
      {"ExposureMode", [](auto& t) { return t.exposure_mode; }, -1, -1},
      {"WhiteBalance", [](auto& t) { return t.white_balance; }, -1, -1},
      {"FocalLengthIn35mmFilm", [](auto& t) { return t.focal_length_in_35mm_film; }, 0xFFFF, 0xFFFF},
      {"GainControl", [](auto& t) { return t.gain_control; }, -1, -1},
      {"SubjectDistanceRange", [](auto& t) { return t.subject_distance_range; }, -1, -1},
      {"interoperability IFD", [](auto& t) { return t.interoperability_ifd; }, 0, 0},
  };
  // One unrelated tag, so that the IFD is read and finished.
  const ReadPrivate level0({fstr(36867, 2, "2024:01:02 03:04:05")}, 0);
  const ReadPrivate none({fstr(36867, 2, "2024:01:02 03:04:05")}, -1);
  const TavExif22PrivateTags fresh;
  EXPECT_TRUE(level0.answer);
  for (const Case& c : cases) {
    EXPECT_EQ(c.get(fresh), c.unset) << c.field;
    EXPECT_EQ(c.get(none.t), c.unset) << c.field << " at check level -1";
    EXPECT_EQ(c.get(level0.t), c.after_finish) << c.field;
  }
  // Rationals and texts keep their unset values in every case.
  for (const TavExif22PrivateTags* t : {&fresh, &level0.t}) {
    for (const TavRational* r :
         {&t->exposure_time, &t->f_number, &t->aperture_value, &t->max_aperture_value, &t->focal_length,
          &t->flash_energy, &t->focal_plane_x_resolution, &t->focal_plane_y_resolution, &t->exposure_index,
          &t->compressed_bits_per_pixel, &t->digital_zoom_ratio})
      EXPECT_TRUE(same(*r, 4294967295u, 1));
    // One less than the other unset numerators, so an unset distance differs from a stored
    // 4294967295/1.
    EXPECT_TRUE(same(t->subject_distance, 4294967294u, 1));
    for (const TavSRational* r : {&t->shutter_speed_value, &t->brightness_value, &t->exposure_bias_value})
      EXPECT_TRUE(same(*r, -99999, 1));
    EXPECT_TRUE(t->image_unique_id.empty() && t->maker_note.empty() && t->subject_area.empty());
  }
  EXPECT_EQ(level0.t.date_time_original, "2024:01:02 03:04:05");
  // The version is four characters held as bytes and is set before any read, so it is compared as
  // a string built from the range.
  EXPECT_EQ(std::string(fresh.exif_version.begin(), fresh.exif_version.end()), "0220");
  const TavExif21PrivateTags v21;
  EXPECT_EQ(std::string(v21.exif_version.begin(), v21.exif_version.end()), "0210");
}

TEST(ExifPrivateTags, AStoredColourSpaceIsKept) {
  // Only the unset 0xFF00 gives way to the default 1; a stored 0xFFFF must survive finishing.
  EXPECT_EQ(ReadPrivate({f16(40961, {0xFFFF})}, 0).t.color_space, 0xFFFF);
  // Level -1 supplies no default, so this 1 can only come from the entry.
  EXPECT_EQ(ReadPrivate({f16(40961, {1})}, -1).t.color_space, 1);
}

// Each entry is read alone at level -1, where no default can hide a value that was not stored.
// Code 0 means an expected type, 13 another type whose value is still taken, and -13 a refused
// type that leaves the field unset.
TEST(ExifPrivateTags, EntryTypesAreCheckedAndTheFirstValueStored) {
  struct Case {
    const char* what;
    Field field;
    int code;  // the type check's report; 0: none
    // For refused types this checks that the unset value is still there, such as -1 for Flash.
    std::function<bool(const TavExif22PrivateTags&)> stored;
  };
  const std::vector<Case> cases = {
      {"ExposureTime as RATIONAL", frat(33434, {1, 250}), 0, [](auto& t) { return same(t.exposure_time, 1, 250); }},
      {"ExposureTime as SRATIONAL is tolerated", fsrat(33434, {1, 60}), 13,
       [](auto& t) { return same(t.exposure_time, 1, 60); }},
      {"ExposureTime as SHORT fails and stores nothing", f16(33434, {5}), -13,
       [](auto& t) { return same(t.exposure_time, 4294967295u, 1); }},
      {"BrightnessValue -1/3", fsrat(37379, {u(-1), 3}), 0, [](auto& t) { return same(t.brightness_value, -1, 3); }},
      {"ExposureBiasValue as RATIONAL is tolerated", frat(37380, {1, 3}), 13,
       [](auto& t) { return same(t.exposure_bias_value, 1, 3); }},
      {"FNumber: the first of two", frat(33437, {28, 10, 56, 10}), 0, [](auto& t) { return same(t.f_number, 28, 10); }},
      {"ColorSpace as LONG is tolerated", f32(40961, {0xFFFF}), 13, [](auto& t) { return t.color_space == 0xFFFF; }},
      {"Flash as BYTE fails", fbytes(37385, 1, {16}), -13, [](auto& t) { return t.flash == -1; }},
      {"MeteringMode: the first of three shorts", f16(37383, {5, 1, 2}), 0,
       [](auto& t) { return t.metering_mode == 5; }},
      {"LightSource: the first of two shorts", f16(37384, {3, 9}), 0, [](auto& t) { return t.light_source == 3; }},
      {"PixelXDimension as LONG", f32(40962, {4000}), 0, [](auto& t) { return t.pixel_x_dimension == 4000; }},
      {"PixelYDimension as SHORT", f16(40963, {3000}), 0, [](auto& t) { return t.pixel_y_dimension == 3000; }},
      {"interoperability offset as SHORT is tolerated", f16(40965, {77}), 13,
       [](auto& t) { return t.interoperability_ifd == 77; }},
      {"FileSource as UNDEFINED", fbytes(41728, 7, {3}), 0, [](auto& t) { return t.file_source == 3; }},
      {"SceneType as BYTE is tolerated", fbytes(41729, 1, {1}), 13, [](auto& t) { return t.scene_type == 1; }},
      {"FocalLengthIn35mmFilm", f16(41989, {52}), 0, [](auto& t) { return t.focal_length_in_35mm_film == 52; }},
      {"DateTimeOriginal as ASCII", fstr(36867, 2, "2001:02:03 04:05:06"), 0,
       [](auto& t) { return t.date_time_original == "2001:02:03 04:05:06"; }},
      {"ImageUniqueID as UNDEFINED is tolerated", fstr(42016, 7, "abc"), 13,
       [](auto& t) { return t.image_unique_id == "abc"; }},
      {"ExifVersion as UNDEFINED", fbytes(36864, 7, {'0', '2', '3', '0'}), 0,
       [](auto& t) {
         // Differs from the initial "0220", so an entry that was ignored would show.
         return t.exif_version == Bytes{'0', '2', '3', '0'};
       }},
      {"UserComment keeps every byte", fbytes(37510, 7, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'i'}), 0,
       [](auto& t) { return t.user_comment.size() == 10 && t.user_comment[9] == 'i'; }},
      {"MakerNote as LONG is tolerated", f32(37500, {7}), 13, [](auto& t) { return t.maker_note == Bytes{7}; }},
      {"ISOSpeedRatings, all values", f16(34855, {100, 200}), 0,
       [](auto& t) {
         // Both values are kept, unlike MeteringMode, which takes the first of its three.
         return t.iso_speed_ratings == std::vector<std::uint16_t>{100, 200};
       }},
      {"SubjectArea as LONG is tolerated", f32(37396, {8, 6, 4, 4}), 13,
       [](auto& t) {
         // The LONG values end up in 16-bit elements; these four are small enough to fit.
         return t.subject_area == std::vector<std::uint16_t>{8, 6, 4, 4};
       }},
      {"SubjectLocation as RATIONAL fails", frat(41492, {1, 1}), -13,
       [](auto& t) { return t.subject_location.empty(); }},
  };
  for (const Case& c : cases) {
    const ReadPrivate r({c.field}, -1);
    EXPECT_EQ(r.type_report(), c.code) << c.what;
    EXPECT_TRUE(c.stored(r.t)) << c.what;
  }
}

// A false answer does not mean an empty target: the known entries listed on either side of tag
// 42033 are stored all the same.
TEST(ExifPrivateTags, AnUnknownTagIsLeftAndTheIFDAnswersFalse) {
  const ReadPrivate r({frat(33434, {1, 8}), f16(42033, {1}), f16(37385, {16})}, 0);
  EXPECT_FALSE(r.answer);
  EXPECT_TRUE(same(r.t.exposure_time, 1, 8));
  EXPECT_EQ(r.t.flash, 16);
  // No entry gives a colour space, so 1 is the default, supplied despite the false answer.
  EXPECT_EQ(r.t.color_space, 1);  // finish ran
}

TEST(ExifTIFFIFD, TheExifAndGPSOffsetsBesideTheTIFFTags) {
  // The two offsets differ in type on purpose: the LONG one passes silently, while the SHORT one
  // is stored and reported.
  const ReadIFD0 r({f32(256, {16}), f32(34665, {1234}), f16(34853, {567})}, 3);
  EXPECT_TRUE(r.answer);
  EXPECT_EQ(r.t.image_width, 16u);
  EXPECT_EQ(r.t.exif_ifd, 1234u);
  EXPECT_EQ(r.t.gps_ifd, 567u);
  EXPECT_EQ(r.type_report(), 13);  // the GPS offset as SHORT
  // No TIFF 6.0 defaults or consistency checks: no strips is no failure.
  EXPECT_TRUE(r.t.strip_offsets.empty());
  // Tag 50000 is unknown here, and that alone turns the answer false.
  EXPECT_FALSE(ReadIFD0({f32(256, {16}), f16(50000, {1})}, 3).answer);
}

TEST(ExifTIFFIFD, AJPEGThumbnailIsDescribedAsOneJPEGStrip) {
  // The JPEG data follow the IFD: one entry of 12 bytes after the 2-byte count, then 4 bytes.
  const std::vector<Field> fields = {f32(513, {8 + 2 + 2 * 12 + 4}), f32(514, {tiny_jpeg().size()})};
  // The offset in tag 513 is 8 + 2 + 24 + 4 = 38, where the tail begins. Another entry in the list
  // would move the tail by 12 bytes, and the offset would have to follow.
  const ReadIFD0 r(fields, 0, tiny_jpeg());
  EXPECT_TRUE(r.answer);
  // The IFD has no size entries, so these values come from the JPEG frame.
  EXPECT_EQ(r.t.image_width, 8u);
  EXPECT_EQ(r.t.image_length, 6u);
  // In TIFF, compression 6 is the older JPEG scheme and photometric interpretation 6 is YCbCr.
  EXPECT_EQ(r.t.compression.code(), 6u);
  EXPECT_EQ(r.t.samples_per_pixel, 3u);
  EXPECT_EQ(r.t.bits_per_sample, (std::vector<std::uint16_t>{8, 8, 8}));
  EXPECT_EQ(r.t.strip_offsets, (std::vector<std::uint32_t>{38}));
  EXPECT_EQ(r.t.photometric_interpretation, 6);
  // Check level -1 describes nothing; data that are not JPEG leave the attributes as read.
  const ReadIFD0 none(fields, -1, tiny_jpeg());
  // Width 0 and compression 1 are what the target holds when nothing sets them.
  EXPECT_EQ(none.t.image_width, 0u);
  EXPECT_EQ(none.t.compression.code(), 1u);
  // As long as tiny_jpeg(), 23 bytes, so the offset and length entries still fit and only the
  // content is wrong.
  const ReadIFD0 junk(fields, 0, Bytes(23, 0x55));
  EXPECT_EQ(junk.t.image_width, 0u);
  EXPECT_EQ(junk.t.compression.code(), 1u);
}

// Whole numbers are taken over the full 32-bit range with denominator 1, so 2147483647 succeeds. A
// value with a fraction needs room for it and is refused sooner: 1073741825.5 fails although its
// integer part would fit.
TEST(ExifSRational, FromDouble) {
  struct Case {
    double x;
    bool ok;
    // For a refused value these are the 9/9 the rational started with.
    std::int32_t n, d;
  };
  const std::vector<Case> cases = {
      {1.0, true, 1, 1},
      {0.25, true, 1, 4},
      {0.5, true, 1, 2},
      {-0.5, true, -1, 2},
      {-2.75, true, -11, 4},
      {2.5, true, 5, 2},
      {4.0, true, 4, 1},
      {-7.0, true, -7, 1},
      {0.0, true, 0, 1},
      {-2147483648.0, true, std::numeric_limits<std::int32_t>::min(), 1},
      {2147483647.0, true, 2147483647, 1},
      {1e-12, true, 0, 1 << 30},            // a numerator of 0 keeps its denominator
      {1073741824.5, true, 1073741824, 1},  // an integer part of 2^30: no bits for the fraction
      {-1073741824.5, true, -1073741824, 1},
      {1073741825.5, false, 9, 9},  // beyond 2^30: refused, the value unchanged
      {2147483648.0, false, 9, 9},  // integral, but beyond 32 bits
      {1e12, false, 9, 9},
      {std::numeric_limits<double>::quiet_NaN(), false, 9, 9},
      {std::numeric_limits<double>::infinity(), false, 9, 9},
      {-std::numeric_limits<double>::infinity(), false, 9, 9},
  };
  for (const Case& c : cases) {
    // No accepted case yields 9/9, so both a refusal that writes and a success that does not are
    // noticed.
    TavSRational r{9, 9};
    EXPECT_EQ(r.from_double(c.x), c.ok) << c.x;
    EXPECT_TRUE(same(r, c.n, c.d)) << c.x << " gave " << r.numerator << "/" << r.denominator;
  }
  // 3.1: integer part 3, f = 3, the denominator 2^28 and an odd numerator, so nothing is reduced.
  TavSRational r;
  ASSERT_TRUE(r.from_double(3.1));
  EXPECT_EQ(r.denominator, 1 << 28);
  // 3.1 x 268435456 is 832149913.6, cut to 832149913.
  EXPECT_EQ(r.numerator, static_cast<std::int32_t>(3.1 * (1 << 28)));
  // An odd numerator shares no factor with a power of two, which is why the full denominator
  // remains.
  EXPECT_EQ(r.numerator % 2, 1);
  // A power of two 2^k as integer part gives f = k + 1: 4.5 over 2^28 reduces to 9/2.
  ASSERT_TRUE(r.from_double(4.5));
  // 4.5 x 2^28 is 9 x 2^27, so dividing both terms by 2^27 leaves 9/2.
  EXPECT_TRUE(same(r, 9, 2));
}
