// EXIF files: the attributes of both forms against what exiftool reports of the same files, the
// refusals, format identification and the main image's reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formats/formats_support.h"
#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"
#include "tav/formats/exif/read_exif.h"
#include "tav/formats/image_info.h"
#include "tav/formats/jpeg/jpeg_fronts.h"
#include "tiff/tiff_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using formatstest::LinkEnd;
using tifftest::TiffBytes;

// TAV_FIXTURES has to be a string literal, because it is joined to "/exif/" by literal
// concatenation.
Bytes fixture(const std::string& name) { return tavtest::read_file(std::string(TAV_FIXTURES "/exif/") + name); }

// Keeps a file's bytes alive for as long as the input storage built over them.
struct Storage {
  explicit Storage(Bytes b) : bytes(std::move(b)), storage(bytes.data(), static_cast<std::int32_t>(bytes.size())) {}
  // Must stay declared before storage: members are initialised in declaration order, and storage
  // is built from bytes.data() and bytes.size().
  Bytes bytes;
  ByteArrayInputStorage storage;
};

// "-Group:Tag=value" lines of `exiftool -n -args -G1`.
std::map<std::string, std::string> exiftool_args(const std::string& name) {
  const Bytes b = fixture(name);
  std::istringstream in(std::string(b.begin(), b.end()));
  std::map<std::string, std::string> out;
  for (std::string line; std::getline(in, line);) {
    // The first '=' splits the line, so a value may itself contain one. In "-IFD0:Make=ab" it is
    // at 10: the key is the 9 characters from 1, "IFD0:Make", and the value is "ab". Lines of
    // another shape are skipped, and a repeated field keeps its last value.
    const std::size_t eq = line.find('=');
    if (line.size() > 1 && line[0] == '-' && eq != std::string::npos) out[line.substr(1, eq - 1)] = line.substr(eq + 1);
  }
  return out;
}

// The header of a fixture, read through the EXIF probe; released with the test.
struct Probed {
  // s is declared before h and so is ready when the probe reads from it. h stays null when the
  // file is refused, which callers must check before they use it.
  explicit Probed(const std::string& name) : s(fixture(name)), h(TavReadExif::private_header(&s.storage)) {}
  ~Probed() {
    if (h) h->release();
  }
  // Has to outlive the header: degrees() still reads values through the header's storage after the
  // probe. The destructor body releases h before this member is destroyed.
  Storage s;
  TavReadExifHeader* h;
};

// Copies byte for byte, with no trimming at a zero byte, so version fields such as "0220" compare
// at their full stored length.
std::string text(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }
// The numerator is made a double before the division; with integers 1/125 would give 0 instead of
// 0.008.
double value(const TavRational& r) { return static_cast<double>(r.numerator) / r.denominator; }
double value(const TavSRational& r) { return static_cast<double>(r.numerator) / r.denominator; }
// Numbers separated by single spaces, the form nums() parses. std::to_string prints byte elements
// as numbers rather than characters, so {1, 2, 3, 0} gives "1 2 3 0".
template <class T>
std::string joined(const std::vector<T>& v) {
  std::string s;
  for (const T& x : v) {
    if (!s.empty()) s += ' ';
    s += std::to_string(x);
  }
  return s;
}

// A raw entry of a directory, or null.
const TavReadTIFFIFDEntry* entry(const TavReadTIFFTagsBase& ifd, std::uint32_t tag) {
  // The first entry with the tag wins. The pointer leads into the directory's own list, so it is
  // valid just as long as the directory is.
  for (const TavReadTIFFIFDEntry& e : ifd.directory().entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

// Degrees from the three rationals of a GPS latitude or longitude entry.
double degrees(TavReadExifTIFFHeader& ifd0, std::uint32_t tag) {
  // Entries 2 and 4 of the GPS IFD are the ones asked for. A missing entry, a failed read or a
  // count other than three gives -1. The hemisphere letter is not looked at, so the result carries
  // no sign.
  const TavReadTIFFIFDEntry* e = entry(ifd0.gps_info, tag);
  if (!e) return -1;
  // 0x4D4D is "MM", high byte first, for which DataInput takes 0; "II" takes 1. The wrong choice
  // would swap the bytes of the rationals.
  DataInput in(ifd0.storage(), ifd0.byte_order == 0x4D4D ? 0 : 1);
  std::vector<TavRational> dms;
  if (!e->read_values(in, dms) || dms.size() != 3) return -1;
  // Minutes are sixtieths and seconds 3600ths of a degree: 48, 30 and 36 give 48 + 0.5 + 0.01 =
  // 48.51.
  return value(dms[0]) + value(dms[1]) / 60 + value(dms[2]) / 3600;
}

// What the header gives for one exiftool field: numbers (compared within rounding) or a text.
struct Got {
  // Used when is_text is false; a single number is a list of one, so lists and scalars are
  // compared by the same code.
  std::vector<double> numbers;
  std::string text;
  // Selects the member that matches() looks at; the other one is ignored.
  bool is_text = false;
};
Got num(double v) { return {{v}, "", false}; }
// Reading stops at the first piece that is not a number, so an empty or purely textual string
// gives an empty list, which matches() then rejects.
Got nums(const std::string& list) {
  Got g;
  std::istringstream in(list);
  for (double v; in >> v;) g.numbers.push_back(v);
  return g;
}
Got str(const std::string& s) { return {{}, s, true}; }

using Getter = std::function<Got(TavReadExifHeader&, TavReadExifTIFFHeader&, TavReadExifPrivateTags&)>;

bool matches(const Got& got, const std::string& reference) {
  // Texts must be equal to the last character, trailing spaces included.
  if (got.is_text) return got.text == reference;
  const Got want = nums(reference);
  // An empty reference list is a mismatch. Without that test a getter that found nothing would
  // agree with a reference that holds no number.
  if (want.numbers.size() != got.numbers.size() || want.numbers.empty()) return false;
  for (std::size_t i = 0; i < want.numbers.size(); ++i)
    if (std::fabs(want.numbers[i] - got.numbers[i]) > 1e-9 * std::max(1.0, std::fabs(want.numbers[i]))) return false;
  return true;
}

}  // namespace

// Each row names an exiftool field and a getter that fetches the same value from the parsed
// header. The loop below the table looks the field up in the stored exiftool output, probes the
// image and compares the two, so a new field needs a row and a reference that lists it.
TEST(Exif, FieldsEqualWhatExiftoolReports) {
  struct Row {
    // Usually the image, whose reference is the same name with ".args" added; "thumb.args" is a
    // special case, resolved in the loop.
    const char* file;
    const char* field;  // exiftool's group and tag name
    Getter get;
  };
// Opens a getter: a lambda without captures whose parameters are h, the whole header, i, the TIFF
// header of IFD0, and x, its Exif private tags. The braces after G in a row are the lambda's body.
// Both macros are undefined again after the table.
#define G [](TavReadExifHeader & h, TavReadExifTIFFHeader & i, TavReadExifPrivateTags & x) -> Got
// Most getters use one of the three parameters; the casts keep the others from raising
// unused-parameter warnings.
#define UNUSED (void)h, (void)i, (void)x
  const std::vector<Row> rows = {{"exif_le.jpg", "File:ImageWidth", G{UNUSED;
  return num(h.tav_header().width);
}
}
, {"exif_le.jpg", "File:ImageHeight", G{UNUSED;
return num(h.tav_header().height);
}
}
, {"exif_le.jpg", "File:ColorComponents", G{UNUSED;
return num(h.tav_header().samples_per_pixel);
}
}
, {"exif_le.jpg", "File:ExifByteOrder", G{UNUSED;
return str(i.byte_order == 0x4949 ? "II" : "MM");
}
}
, {"exif_le.jpg", "IFD0:Make", G{UNUSED;
return str(i.make);
}
}
, {"exif_le.jpg", "IFD0:Model", G{UNUSED;
return str(i.model);
}
}
, {"exif_le.jpg", "IFD0:XResolution", G{UNUSED;
return num(value(i.attributes().x_resolution));
}
}
, {"exif_le.jpg", "IFD0:YResolution", G{UNUSED;
return num(value(i.attributes().y_resolution));
}
}
, {"exif_le.jpg", "IFD0:ResolutionUnit", G{UNUSED;
return num(i.resolution_unit);
}
}
, {"exif_le.jpg", "IFD0:Software", G{UNUSED;
return str(i.software);
}
}
, {"exif_le.jpg", "IFD0:ModifyDate", G{UNUSED;
return str(i.date_time);
}
}
, {"exif_le.jpg", "IFD0:Artist", G{UNUSED;
return str(i.artist);
}
}
, {"exif_le.jpg", "IFD0:YCbCrPositioning", G{UNUSED;
return num(i.ycbcr_positioning);
}
}
, {"exif_le.jpg", "ExifIFD:ExposureTime", G{UNUSED;
return num(value(x.exposure_time));
}
}
, {"exif_le.jpg", "ExifIFD:FNumber", G{UNUSED;
return num(value(x.f_number));
}
}
, {"exif_le.jpg", "ExifIFD:ExposureProgram", G{UNUSED;
return num(x.exposure_program);
}
}
, {"exif_le.jpg", "ExifIFD:SpectralSensitivity", G{UNUSED;
return str(x.spectral_sensitivity);
}
}
, {"exif_le.jpg", "ExifIFD:ISO", G{UNUSED;
return nums(joined(x.iso_speed_ratings));
}
}
, {"exif_le.jpg", "ExifIFD:ExifVersion", G{UNUSED;
return str(text(x.exif_version));
}
}
, {"exif_le.jpg", "ExifIFD:DateTimeOriginal", G{UNUSED;
return str(x.date_time_original);
}
}
, {"exif_le.jpg", "ExifIFD:CreateDate", G{UNUSED;
return str(x.date_time_digitized);
}
}
, {"exif_le.jpg", "ExifIFD:ComponentsConfiguration", G{UNUSED;
return nums(joined(x.components_configuration));
}
}
, {"exif_le.jpg", "ExifIFD:CompressedBitsPerPixel", G{UNUSED;
return num(value(x.compressed_bits_per_pixel));
}
}
,
    // exiftool -n gives APEX shutter speeds as seconds (2^-v) and apertures as f-numbers (2^(v/2)).
    {"exif_le.jpg", "ExifIFD:ShutterSpeedValue", G{UNUSED;
return num(std::exp2(-value(x.shutter_speed_value)));
}
}
, {"exif_le.jpg", "ExifIFD:ApertureValue", G{UNUSED;
return num(std::exp2(value(x.aperture_value) / 2));
}
}
, {"exif_le.jpg", "ExifIFD:BrightnessValue", G{UNUSED;
return num(value(x.brightness_value));
}
}
, {"exif_le.jpg", "ExifIFD:ExposureCompensation", G{UNUSED;
return num(value(x.exposure_bias_value));
}
}
, {"exif_le.jpg", "ExifIFD:MaxApertureValue", G{UNUSED;
return num(std::exp2(value(x.max_aperture_value) / 2));
}
}
, {"exif_le.jpg", "ExifIFD:SubjectDistance", G{UNUSED;
return num(value(x.subject_distance));
}
}
, {"exif_le.jpg", "ExifIFD:MeteringMode", G{UNUSED;
return num(x.metering_mode);
}
}
, {"exif_le.jpg", "ExifIFD:LightSource", G{UNUSED;
return num(x.light_source);
}
}
, {"exif_le.jpg", "ExifIFD:FocalLength", G{UNUSED;
return num(value(x.focal_length));
}
}
, {"exif_le.jpg", "ExifIFD:SubjectArea", G{UNUSED;
return nums(joined(x.subject_area));
}
}
,
    // The first 8 bytes of a user comment name its character code.
    {"exif_le.jpg", "ExifIFD:UserComment", G{UNUSED;
return str(x.user_comment.size() < 8 ? "" : text(Bytes(x.user_comment.begin() + 8, x.user_comment.end())));
}
}
, {"exif_le.jpg", "ExifIFD:SubSecTime", G{UNUSED;
return str(x.sub_sec_time);
}
}
, {"exif_le.jpg", "ExifIFD:SubSecTimeOriginal", G{UNUSED;
return str(x.sub_sec_time_original);
}
}
, {"exif_le.jpg", "ExifIFD:SubSecTimeDigitized", G{UNUSED;
return str(x.sub_sec_time_digitized);
}
}
, {"exif_le.jpg", "ExifIFD:FlashpixVersion", G{UNUSED;
return str(text(x.flashpix_version));
}
}
, {"exif_le.jpg", "ExifIFD:ColorSpace", G{UNUSED;
return num(x.color_space);
}
}
, {"exif_le.jpg", "ExifIFD:ExifImageWidth", G{UNUSED;
return num(x.pixel_x_dimension);
}
}
, {"exif_le.jpg", "ExifIFD:ExifImageHeight", G{UNUSED;
return num(x.pixel_y_dimension);
}
}
, {"exif_le.jpg", "ExifIFD:RelatedSoundFile", G{UNUSED;
return str(x.related_sound_file);
}
}
, {"exif_le.jpg", "ExifIFD:FlashEnergy", G{UNUSED;
return num(value(x.flash_energy));
}
}
, {"exif_le.jpg", "ExifIFD:FocalPlaneXResolution", G{UNUSED;
return num(value(x.focal_plane_x_resolution));
}
}
, {"exif_le.jpg", "ExifIFD:FocalPlaneYResolution", G{UNUSED;
return num(value(x.focal_plane_y_resolution));
}
}
, {"exif_le.jpg", "ExifIFD:FocalPlaneResolutionUnit", G{UNUSED;
return num(x.focal_plane_resolution_unit);
}
}
, {"exif_le.jpg", "ExifIFD:SubjectLocation", G{UNUSED;
return nums(joined(x.subject_location));
}
}
, {"exif_le.jpg", "ExifIFD:ExposureIndex", G{UNUSED;
return num(value(x.exposure_index));
}
}
, {"exif_le.jpg", "ExifIFD:SensingMethod", G{UNUSED;
return num(x.sensing_method);
}
}
, {"exif_le.jpg", "ExifIFD:FileSource", G{UNUSED;
return num(x.file_source);
}
}
, {"exif_le.jpg", "ExifIFD:SceneType", G{UNUSED;
return num(x.scene_type);
}
}
, {"exif_le.jpg", "ExifIFD:CustomRendered", G{UNUSED;
return num(x.custom_rendered);
}
}
, {"exif_le.jpg", "ExifIFD:ExposureMode", G{UNUSED;
return num(x.exposure_mode);
}
}
, {"exif_le.jpg", "ExifIFD:WhiteBalance", G{UNUSED;
return num(x.white_balance);
}
}
, {"exif_le.jpg", "ExifIFD:DigitalZoomRatio", G{UNUSED;
return num(value(x.digital_zoom_ratio));
}
}
, {"exif_le.jpg", "ExifIFD:FocalLengthIn35mmFormat", G{UNUSED;
return num(x.focal_length_in_35mm_film);
}
}
, {"exif_le.jpg", "ExifIFD:SceneCaptureType", G{UNUSED;
return num(x.scene_capture_type);
}
}
, {"exif_le.jpg", "ExifIFD:GainControl", G{UNUSED;
return num(x.gain_control);
}
}
, {"exif_le.jpg", "ExifIFD:Contrast", G{UNUSED;
return num(x.contrast);
}
}
, {"exif_le.jpg", "ExifIFD:Saturation", G{UNUSED;
return num(x.saturation);
}
}
, {"exif_le.jpg", "ExifIFD:Sharpness", G{UNUSED;
return num(x.sharpness);
}
}
, {"exif_le.jpg", "ExifIFD:SubjectDistanceRange", G{UNUSED;
return num(x.subject_distance_range);
}
}
, {"exif_le.jpg", "ExifIFD:ImageUniqueID", G{UNUSED;
return str(x.image_unique_id);
}
}
,
    // The interoperability IFD is kept raw: its index is 4 ASCII bytes held in the entry.
    {"exif_le.jpg", "InteropIFD:InteropIndex", G{UNUSED;
const TavReadTIFFIFDEntry* e = entry(x.interoperability, 1);
return str(e ? std::string{static_cast<char>(e->field_byte(0)), static_cast<char>(e->field_byte(1)),
                           static_cast<char>(e->field_byte(2))}
             : "");
}
}
,
    // IFD1: the thumbnail, described from its JPEG stream.
    {"exif_le.jpg", "IFD1:Compression", G{UNUSED;
return num(i.thumbnail() ? i.thumbnail()->compression.code() : 0);
}
}
, {"exif_le.jpg", "IFD1:ThumbnailLength", G{UNUSED;
return num(i.thumbnail() ? i.thumbnail()->jpeg_interchange_format_length : 0);
}
}
, {"exif_le.jpg", "IFD1:XResolution", G{UNUSED;
return num(i.thumbnail() ? value(i.thumbnail()->attributes().x_resolution) : 0);
}
}
, {"thumb.args", "File:ImageWidth", G{UNUSED;
return num(i.thumbnail() ? i.thumbnail()->image_width : 0);
}
}
, {"thumb.args", "File:ImageHeight", G{UNUSED;
return num(i.thumbnail() ? i.thumbnail()->image_length : 0);
}
}
,
    // Big-endian, signed values, GPS.
    {"exif_be.jpg", "File:ExifByteOrder", G{UNUSED;
return str(i.byte_order == 0x4949 ? "II" : "MM");
}
}
, {"exif_be.jpg", "IFD0:Make", G{UNUSED;
return str(i.make);
}
}
, {"exif_be.jpg", "IFD0:XResolution", G{UNUSED;
return num(h.x_resolution());
}
}
, {"exif_be.jpg", "ExifIFD:ExposureTime", G{UNUSED;
return num(value(x.exposure_time));
}
}
, {"exif_be.jpg", "ExifIFD:FNumber", G{UNUSED;
return num(value(x.f_number));
}
}
, {"exif_be.jpg", "ExifIFD:ExifVersion", G{UNUSED;
return str(text(x.exif_version));
}
}
, {"exif_be.jpg", "ExifIFD:ShutterSpeedValue", G{UNUSED;
return num(std::exp2(-value(x.shutter_speed_value)));
}
}
, {"exif_be.jpg", "ExifIFD:BrightnessValue", G{UNUSED;
return num(value(x.brightness_value));
}
}
, {"exif_be.jpg", "ExifIFD:ExposureCompensation", G{UNUSED;
return num(value(x.exposure_bias_value));
}
}
, {"exif_be.jpg", "ExifIFD:ColorSpace", G{UNUSED;
return num(x.color_space);
}
}
, {"exif_be.jpg", "GPS:GPSLatitude", G{UNUSED;
return num(degrees(i, 2));
}
}
, {"exif_be.jpg", "GPS:GPSLongitude", G{UNUSED;
return num(degrees(i, 4));
}
}
, {"exif_be.jpg", "GPS:GPSVersionID", G{UNUSED;
const TavReadTIFFIFDEntry* e = entry(i.gps_info, 0);
std::string v;
for (int b = 0; e && b < 4; ++b) {
  // Puts spaces between the bytes but not before the first, so 2, 3, 0, 0 becomes "2 3 0 0". If
  // the entry is missing, the loop does not run and the empty list fails to match.
  if (b) v += ' ';
  v += std::to_string(e->field_byte(b));
}
return nums(v);
}
}
,
    // Gray, and Exif beside JFIF.
    {"exif_gray.jpg", "File:ColorComponents", G{UNUSED;
return num(h.tav_header().samples_per_pixel);
}
}
, {"exif_gray.jpg", "IFD0:XResolution", G{UNUSED;
return num(h.x_resolution());
}
}
, {"exif_gray.jpg", "ExifIFD:ExposureTime", G{UNUSED;
return num(value(x.exposure_time));
}
}
, {"exif_jfif.jpg", "ExifIFD:ExposureTime", G{UNUSED;
return num(value(x.exposure_time));
}
}
,
    // The TIFF form.
    {"exif_tiff.tif", "IFD0:ImageWidth", G{UNUSED;
return num(h.tav_header().width);
}
}
, {"exif_tiff.tif", "IFD0:ImageHeight", G{UNUSED;
return num(h.tav_header().height);
}
}
, {"exif_tiff.tif", "IFD0:BitsPerSample", G{UNUSED;
return nums(joined(i.bits_per_sample));
}
}
, {"exif_tiff.tif", "IFD0:StripOffsets", G{UNUSED;
return nums(joined(i.strip_offsets));
}
}
, {"exif_tiff.tif", "IFD0:RowsPerStrip", G{UNUSED;
return num(i.rows_per_strip);
}
}
, {"exif_tiff.tif", "ExifIFD:ExposureTime", G{UNUSED;
return num(value(x.exposure_time));
}
}
, {"exif_tiff.tif", "ExifIFD:ISO", G{UNUSED;
return nums(joined(x.iso_speed_ratings));
}
}
, {"exif_tiff.tif", "ExifIFD:ColorSpace", G{UNUSED;
return num(x.color_space);
}
}
, {"exif_tiff.tif", "GPS:GPSLatitude", G{UNUSED;
return num(degrees(i, 2));
}
}
,
}
;
#undef G
#undef UNUSED
// Parsed exiftool output by file name, so that a file shared by many rows is read and split just
// once.
std::map<std::string, std::map<std::string, std::string>> references;
for (const Row& r : rows) {
  // thumb.args describes the thumbnail that exif_le.jpg carries.
  const std::string image = std::string(r.file) == "thumb.args" ? "exif_le.jpg" : r.file;
  // For "exif_le.jpg" the reference is "exif_le.jpg.args"; "thumb.args" is already the name of a
  // reference.
  const std::string args = std::string(r.file) == "thumb.args" ? "thumb.args" : image + ".args";
  if (!references.count(args)) references[args] = exiftool_args(args);
  const auto& ref = references[args];
  SCOPED_TRACE(image + " " + r.field);
  // A field absent from the reference stops the test. Skipping it would let a misspelt field name
  // pass unnoticed, and ref.at() below relies on its presence.
  ASSERT_TRUE(ref.count(r.field)) << "exiftool does not report it";
  // A fresh probe per row, so no getter sees state left behind by an earlier one.
  Probed p(image);
  ASSERT_NE(p.h, nullptr);
  TavReadExifTIFFHeader* ifd0 = p.h->exif_tiff_header();
  ASSERT_NE(ifd0, nullptr);
  // private_tags belongs to the IFD0 header, so p has to stay alive while the getter runs.
  const Got got = r.get(*p.h, *ifd0, ifd0->private_tags);
  EXPECT_TRUE(matches(got, ref.at(r.field)))
      << "exiftool " << ref.at(r.field) << ", read " << (got.is_text ? got.text : joined(got.numbers));
}
// Every GPS field exiftool lists is kept as one raw entry.
for (const char* f : {"exif_be.jpg", "exif_tiff.tif"}) {
  std::size_t gps = 0;
  // rfind with position 0 can match just at the start, so this tests for the prefix "GPS:"; the
  // bool adds 1 or 0 to the count.
  for (const auto& [k, v] : exiftool_args(std::string(f) + ".args")) gps += k.rfind("GPS:", 0) == 0;
  Probed p(f);
  ASSERT_NE(p.h, nullptr);
  // Counting raw entries also covers GPS fields that have no row in the table above.
  EXPECT_EQ(p.h->exif_tiff_header()->gps_info.directory().entries.size(), gps) << f;
}
}

// Probes all the fixtures through TavReadExif and checks which form was recognised, along with the
// size, colour type and resolution derived from it.
TEST(Exif, BothFormsAreReadAndOtherFilesRefusedSilently) {
  struct Case {
    const char* file;
    bool accepted, tiff;
    TavColorType* color;
    // Compared with the vertical resolution as well. 0 stands for no resolution in dots per inch,
    // as with the unit of exif_jfif.jpg.
    int x_dpi;
  };
  const std::vector<Case> cases = {
      {"exif_le.jpg", true, false, TavColorType::default_ycbcr(), 300},
      {"exif_be.jpg", true, false, TavColorType::default_ycbcr(), 72},
      {"exif_gray.jpg", true, false, TavColorType::default_gray(), 150},
      {"exif_jfif.jpg", true, false, TavColorType::default_ycbcr(), 0},  // ResolutionUnit 1
      {"exif_tiff.tif", true, true, TavColorType::default_rgb(), 0},
      {"xmp_only.jpg", false, false, nullptr, 0},
      {"plain.tif", false, false, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    tavtest::StatusScope scope(true);
    Probed p(c.file);
    // Checked before the null test, so it holds for refused files as well as for accepted ones.
    EXPECT_TRUE(scope.messager.reports.empty());
    ASSERT_EQ(p.h != nullptr, c.accepted);
    // A refused file has no header to look into, so the remaining checks are for accepted ones.
    if (!p.h) continue;
    EXPECT_EQ(p.h->status(), tav::kOk);
    EXPECT_EQ(p.h->is_tiff(), c.tiff);
    // The JPEG header exists for the JPEG form alone; for the TIFF form the accessor must give
    // null.
    EXPECT_EQ(p.h->jpeg_header() == nullptr, c.tiff);
    EXPECT_EQ(p.h->tav_header().width, 16);
    EXPECT_EQ(p.h->tav_header().height, 12);
    EXPECT_EQ(p.h->tav_header().color_type, c.color);
    EXPECT_EQ(p.h->x_resolution(), c.x_dpi);
    EXPECT_EQ(p.h->y_resolution(), c.x_dpi);
    if (!c.tiff) {
      EXPECT_EQ(p.h->tav_header().encode_type, 4);
      EXPECT_EQ(p.s.storage.tell(), 0);  // the JPEG probe puts the storage back
    }
  }
  // A plain TIFF is a TIFF: its EXIF header says -12.
  Storage s(fixture("plain.tif"));
  // Built directly rather than through the probe, because the probe answers a refusal with null
  // and would hide the status.
  TavReadExifTIFFHeader plain(&s.storage, 3);
  EXPECT_EQ(plain.status(), tav::kNotThisFormat);
}

TEST(Exif, ExifSegmentsThatHoldNoEXIFFile) {
  // A JPEG stream with one APP1 segment of the given payload in front of the rest of xmp_only.jpg
  // (whose own APP1 holds XMP).
  const Bytes base = fixture("xmp_only.jpg");
  // The segment length counts its own two bytes but not the marker, hence size + 2: a payload of 6
  // is stored as 0x00 0x08. The payload may have at most 65533 bytes, or the 16-bit field
  // overflows.
  const auto with_app1 = [&](const Bytes& payload) {
    Bytes b = {0xFF,
               0xD8,
               0xFF,
               0xE1,
               static_cast<std::uint8_t>((payload.size() + 2) >> 8),
               static_cast<std::uint8_t>(payload.size() + 2)};
    for (std::uint8_t v : payload) b.push_back(v);  // (insert trips a false bounds warning of GCC 12)
    // The new stream already has its start marker, so the two bytes of the base's own are skipped.
    b.insert(b.end(), base.begin() + 2, base.end());
    return b;
  };
  // The identifier alone, with no TIFF data after it.
  const Bytes exif6 = {'E', 'x', 'i', 'f', 0, 0};
  // One byte of TIFF data, half of a byte-order mark.
  const Bytes exif7 = {'E', 'x', 'i', 'f', 0, 0, 'I'};
  TiffBytes plain_tiff(false);
  // ImageWidth 16 and nothing else. The TIFF data is well formed, so the refusal must come from
  // the absence of the Exif IFD pointer, tag 34665.
  plain_tiff.ifd({plain_tiff.field(256, 3, {16}, 2)});
  Bytes no_exif_ifd = exif6;
  no_exif_ifd.insert(no_exif_ifd.end(), plain_tiff.bytes().begin(), plain_tiff.bytes().end());
  struct Case {
    const char* what;
    Bytes file;
  };
  const std::vector<Case> cases = {
      {"XMP only", base},
      {"an Exif segment of 6 bytes", with_app1(exif6)},
      {"an Exif segment of 7 bytes", with_app1(exif7)},
      {"TIFF data without an Exif IFD", with_app1(no_exif_ifd)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tavtest::StatusScope scope(true);
    Storage s(c.file);
    TavReadExifJPEGHeader h(&s.storage);
    EXPECT_EQ(h.status(), tav::kNotThisFormat);
    // The header constructor has read from the storage, and the probes have to start at the
    // beginning of the file.
    s.storage.to_begin();
    EXPECT_EQ(TavReadExifJPEG::private_header(&s.storage), nullptr);
    EXPECT_EQ(TavReadExif::private_header(&s.storage), nullptr);
    // Covers the direct construction and both probes, since all three ran within this scope.
    EXPECT_TRUE(scope.messager.reports.empty());
  }
}

TEST(Exif, AnUnknownTagDoesNotEndTheReading) {
  // IFD0 and the Exif IFD each carry a tag no interpreter knows; the GPS IFD is still read, and a
  // TIFF without an Exif IFD stays refused. IFD0 is written last and named by the file header.
  TiffBytes t(false);
  // field() takes tag, type, values and the size of one value; type 5 with {1, 125} is the
  // rational 1/125. ifd() returns the offset the directory was written at, which the pointers in
  // IFD0 need. 42033 is the unknown tag here.
  const std::uint32_t exif_at = t.ifd({t.field(33434, 5, {1, 125}, 8), t.field(42033, 3, {7}, 2)});
  // Raw entries: tag, type, count and the four value bytes. Four bytes and a two-byte text both
  // fit in the entry itself, so there is no separate data.
  const std::uint32_t gps_at = t.ifd({{0, 1, 4, {2, 3, 0, 0}}, {1, 2, 2, {'N', 0}}});
  const std::uint32_t ifd0_at =
      t.ifd({t.field(256, 4, {16}, 4), t.field(257, 4, {12}, 4), t.field(34665, 4, {exif_at}, 4),
             t.field(34853, 4, {gps_at}, 4), t.field(50000, 3, {1}, 2)});
  // Bytes 4 to 7 of a TIFF header hold the offset of the first directory. The Exif directory was
  // written first, so the field is set to IFD0 explicitly.
  t.set32(4, ifd0_at);
  {
    tavtest::StatusScope scope(true);
    Storage s(t.bytes());
    TavReadExifTIFFHeader h(&s.storage, 3);
    EXPECT_EQ(h.status(), tav::kOk);
    EXPECT_EQ(h.image_width, 16u);
    // Comes from the Exif IFD, which has an unknown tag of its own, so neither unknown tag stopped
    // the reading.
    EXPECT_EQ(h.private_tags.exposure_time.denominator, 125u);
    EXPECT_EQ(h.gps_info.directory().entries.size(), 2u);
    // IFD0 is not linked to a further directory, so there is no thumbnail.
    EXPECT_EQ(h.thumbnail(), nullptr);
  }
  TiffBytes bare(false);
  // The unknown tag 50000 again, this time without tag 34665: tolerating unknown tags must not
  // turn an ordinary TIFF into an EXIF file.
  bare.ifd({bare.field(256, 4, {16}, 4), bare.field(50000, 3, {1}, 2)});
  Storage s(bare.bytes());
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavReadExifTIFFHeader(&s.storage, 3).status(), tav::kNotThisFormat);
  // The header built in the line above has moved the storage, and the probe needs the start of the
  // file.
  s.storage.to_begin();
  EXPECT_EQ(TavReadExifTIFF::private_header(&s.storage), nullptr);
  EXPECT_TRUE(scope.messager.reports.empty());
}

// Chains three directories, 16, 8 and 4 pixels wide, and expects the reading to end after the
// second. The widths tell which directory a header came from.
TEST(Exif, OnlyIFD0AndIFD1AreRead) {
  TiffBytes t(false);
  // Written first, so it is directory 0 for link() below; IFD0 is 1, and the two after it are 2
  // and 3.
  const std::uint32_t exif_at = t.ifd({t.field(33434, 5, {1, 4}, 8)});
  const std::uint32_t ifd0 = t.ifd({t.field(256, 4, {16}, 4), t.field(34665, 4, {exif_at}, 4)});
  t.ifd({t.field(256, 4, {8}, 4)});
  t.ifd({t.field(256, 4, {4}, 4)});
  t.set32(4, ifd0);
  // IFD0 has two entries whose values lie inside them, so the next directory follows directly: 2
  // bytes of count, 2 x 12 of entries and 4 of link make it ifd0 + 30.
  t.link(1, ifd0 + 2 + 2 * 12 + 4);
  // IFD1 has a single entry and takes 2 + 12 + 4 = 18 bytes, which puts the third directory at
  // ifd0 + 48. Adding a field to either directory changes these sums.
  t.link(2, ifd0 + 2 + 2 * 12 + 4 + 2 + 12 + 4);
  Storage s(t.bytes());
  TavReadExifTIFFHeader h(&s.storage, 3);
  ASSERT_NE(h.thumbnail(), nullptr);
  // 8 is the width in IFD1, so the link from IFD0 was followed.
  EXPECT_EQ(h.thumbnail()->image_width, 8u);
  // The link from IFD1 to the 4-pixel directory is valid, yet the thumbnail must have none of its
  // own.
  EXPECT_EQ(h.thumbnail()->thumbnail(), nullptr);
}

TEST(Exif, ReadersOfTheMainImage) {
  // The JPEG form decodes as the same stream read as plain JPEG; the TIFF form gives the source pixels.
  for (const char* f : {"exif_le.jpg", "exif_be.jpg", "exif_gray.jpg"}) {
    SCOPED_TRACE(f);
    Storage exif(fixture(f));
    // With a null header create() probes the storage itself; the TIFF part below passes a header
    // in.
    TavRoot* link = TavReadExif::create(&exif.storage, nullptr);
    ASSERT_NE(link, nullptr);
    LinkEnd end{link};
    // A second storage over the same file, because the two links are read one after the other and
    // each needs a read position of its own.
    Storage plain(fixture(f));
    TavRoot* reference = TavReadJPEG::create(&plain.storage, nullptr, nullptr);
    ASSERT_NE(reference, nullptr);
    LinkEnd end_reference{reference};
    const auto lines = formatstest::lines_of(link);
    EXPECT_EQ(lines.size(), 12u);
    // JPEG is lossy, so the reference is the plain JPEG reader's output and not the source
    // picture. The Exif path must change no sample.
    EXPECT_EQ(lines, formatstest::lines_of(reference));
  }
  Storage tiff(fixture("exif_tiff.tif"));
  TavReadExifHeader* h = TavReadExif::private_header(&tiff.storage);
  ASSERT_NE(h, nullptr);
  TavRoot* link = TavReadExif::create(&tiff.storage, h);
  h->release();  // the link keeps what it needs
  ASSERT_NE(link, nullptr);
  LinkEnd end{link};
  // The TIFF form can be compared with the source itself, pixel for pixel.
  EXPECT_EQ(formatstest::rgb_of(link), formatstest::parse_pnm(fixture("src.ppm")));
}

// Asks the general entry points, TavImageInfo and TavReadRaster, which format they settle on, and
// checks that the picture can be read through them whatever the answer.
TEST(Exif, FormatIdentification) {
  struct Case {
    const char* file;
    std::int32_t format;
    int x_dpi;
  };
  // A JFIF segment is asked for before EXIF, and a TIFF-form EXIF file is a TIFF first.
  const std::vector<Case> cases = {
      {"exif_le.jpg", TavImageFormat::kExif, 300}, {"exif_gray.jpg", TavImageFormat::kExif, 150},
      {"exif_jfif.jpg", TavImageFormat::kJFIF, 0}, {"exif_tiff.tif", TavImageFormat::kTIFF, 0},
      {"xmp_only.jpg", TavImageFormat::kJFIF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    tavtest::StatusScope scope(true);
    Storage s(fixture(c.file));
    // The caller owns the info object; unique_ptr deletes it even when an assertion leaves the
    // loop body early.
    std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&s.storage, 1));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->format().code(), c.format);
    EXPECT_EQ(info->width, 16);
    EXPECT_EQ(info->x_resolution(), c.x_dpi);
    // Identification has moved the storage, and the raster reader identifies the file anew from
    // its start.
    s.storage.to_begin();
    TavRoot* link = TavReadRaster::create(&s.storage, 1);
    ASSERT_NE(link, nullptr);
    LinkEnd end{link};
    EXPECT_EQ(formatstest::lines_of(link).size(), 12u);
  }
  Storage s(fixture("exif_le.jpg"));
  std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&s.storage, 1));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->format_name(), "EXIF");
  // The JPEG family's own probe takes the Exif segment after JFIF and JPEG fax.
  s.storage.to_begin();
  TavReadJPEGHeader* family = TavReadJPEG::private_header(&s.storage);
  ASSERT_NE(family, nullptr);
  // The function's return type is the family's base header, so the cast is what shows that the
  // Exif reader was chosen.
  EXPECT_NE(dynamic_cast<TavReadExifJPEGHeader*>(family), nullptr);
  EXPECT_EQ(family->x_dpi(), 300);
  family->release();
}

// Null arguments are reported by the probes and by create() alike. A storage with a file of
// another format differs: the probes refuse it silently, as tested above, but create() reports it.
TEST(Exif, FailureReports) {
  Storage s(fixture("plain.tif"));
  {
    // The reports of all the calls in this block gather in one scope, so the checks tell them
    // apart by status and function name.
    tavtest::StatusScope scope(true);
    EXPECT_EQ(TavReadExif::private_header(nullptr), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavReadExif::private_header"));
    EXPECT_EQ(TavReadExif::create(nullptr, nullptr), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavReadExif::create()"));
    EXPECT_EQ(TavReadExifTIFF::private_header(nullptr), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavReadExifTIFF::private_header()"));
    EXPECT_EQ(TavReadExifJPEG::private_header(nullptr), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavReadExifJPEG::private_header()"));
    // The storage is valid but holds a plain TIFF, so the status is kNotThisFormat instead of
    // kBadArgument.
    EXPECT_EQ(TavReadExif::create(&s.storage, nullptr), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kNotThisFormat, "TavReadExif::create()"));
  }
  // Under the default observer the refusal raises.
  s.storage.to_begin();
  EXPECT_THROW(TavReadExif::create(&s.storage, nullptr), TavStatus);
}

TEST(Exif, TheTIFFFormsMainImageIsReadFromCheckedAttributes) {
  // A 2 x 2 RGB page at offset 8 whose SamplesPerPixel says 7 and whose XResolution does not fit
  // 31 bits.
  TiffBytes t(false);
  // Two rows of two pixels with three samples make 12 bytes. They follow the 8-byte TIFF header,
  // which is where StripOffsets (273) points.
  t.append({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120});
  const std::uint32_t exif_at = t.ifd({t.field(33434, 5, {1, 4}, 8)});
  // Three BitsPerSample values and PhotometricInterpretation 2, RGB, call for three samples, which
  // tag 277 contradicts with 7. The resolution is 0xFFFFFFFF / 1 per inch, which would turn
  // negative in a signed 32-bit integer.
  const std::uint32_t ifd0 =
      t.ifd({t.field(256, 4, {2}, 4), t.field(257, 4, {2}, 4), t.field(258, 3, {8, 8, 8}, 2), t.field(262, 3, {2}, 2),
             t.field(273, 4, {8}, 4), t.field(277, 3, {7}, 2), t.field(279, 4, {12}, 4),
             t.field(282, 5, {0xFFFFFFFFu, 1}, 8), t.field(296, 3, {2}, 2), t.field(34665, 4, {exif_at}, 4)});
  t.set32(4, ifd0);
  tavtest::StatusScope scope(true);
  Storage s(t.bytes());
  TavReadExifHeader* h = TavReadExif::private_header(&s.storage);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->exif_tiff_header()->samples_per_pixel, 7u);  // kept as stored
  EXPECT_EQ(h->x_resolution(), 0);                          // none rather than negative
  TavRoot* link = TavReadExif::create(&s.storage, h);
  h->release();
  ASSERT_NE(link, nullptr);
  LinkEnd end{link};
  // The link works with the corrected count although the header kept the stored 7.
  EXPECT_EQ(TavHeader(link).samples_per_pixel, 3);
  // At three samples a row is 6 bytes and the strip holds both rows. At seven a row would need 14
  // bytes, more than the whole strip.
  EXPECT_EQ(formatstest::lines_of(link), (std::vector<Bytes>{{10, 20, 30, 40, 50, 60}, {70, 80, 90, 100, 110, 120}}));
  // The correction leaves a trace: the consistency check names the field it did not accept, and
  // the reading still goes on.
  EXPECT_TRUE(scope.messager.has(203,
                                 "TavTIFF6IFDReader::validate_consistency() - samples_per_pixel doesn't exist or "
                                 "conflicts with photometric_interpretation."));
}

// A damaged Exif segment costs the metadata, not the picture: the file reads as the JPEG stream
// it carries, with a warning, under either observer; no error is reported.
TEST(Exif, ADamagedExifSegmentIsPassedOverWithAWarning) {
  // exif_ascii_pointer.jpg (make_damaged.py): tag 34665 stored as ASCII in a cjpeg picture with
  // no JFIF segment. The others put their own TIFF data in its segment's place.
  const Bytes made = fixture("exif_ascii_pointer.jpg");
  // The next line reads bytes 4 and 5, and the offset it computes is used to copy the rest of the
  // file.
  ASSERT_GT(made.size(), 6u);
  // Four bytes of markers come before the length, which counts itself, so the sum is the first
  // byte after the segment: a stored length of 0x0100 gives 4 + 256 = 260.
  const std::size_t after_app1 = 4 + (std::size_t{made[4]} << 8 | made[5]);
  // Wraps TIFF data in an Exif segment and adds the rest of the made file. The length is the data
  // plus 8: two bytes for the length itself and six for the identifier, so 26 bytes of TIFF data
  // store 34.
  const auto with_tiff = [&](const Bytes& tiff) {
    const std::size_t n = tiff.size() + 8;
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), 'E', 'x',
               'i',  'f',  0,    0};
    for (std::uint8_t v : tiff) b.push_back(v);
    // Copying from after the old segment leaves the compressed picture the same in all the cases,
    // so one decoded reference serves them all.
    b.insert(b.end(), made.begin() + static_cast<std::ptrdiff_t>(after_app1), made.end());
    return b;
  };
  TiffBytes gps_ascii(false);
  const std::uint32_t exif_at = gps_ascii.ifd({gps_ascii.field(33434, 5, {1, 125}, 8)});
  // The Exif pointer is sound here and tag 34853, the GPS pointer, has type 2, ASCII. Its four
  // characters must not be taken for an offset.
  const std::uint32_t ifd0 =
      gps_ascii.ifd({gps_ascii.field(34665, 4, {exif_at}, 4), {34853, 2, 4, {'a', 'b', 'c', 0}}});
  gps_ascii.set32(4, ifd0);
  TiffBytes resolution_ascii(false);
  const std::uint32_t exif2_at = resolution_ascii.ifd({resolution_ascii.field(33434, 5, {1, 125}, 8)});
  // Both pointers a reader needs are intact; the damage is in an ordinary attribute, XResolution,
  // stored as text instead of a rational.
  const std::uint32_t ifd0_2 =
      resolution_ascii.ifd({{282, 2, 4, {'3', '0', '0', 0}}, resolution_ascii.field(34665, 4, {exif2_at}, 4)});
  resolution_ascii.set32(4, ifd0_2);
  TiffBytes cut(false);  // the Exif IFD counts five entries, the segment ends after one
  // The pointer is worked out by hand: 8 bytes of file header and 2 + 12 + 4 for this one-entry
  // directory put the appended bytes at 26. Another field here would move them.
  const std::uint32_t ifd0_3 = cut.ifd({cut.field(34665, 4, {26}, 4)});
  cut.set32(4, ifd0_3);
  // Two bytes of count and one 12-byte entry. The count promises four more entries, which the
  // segment does not have.
  cut.append({5, 0, 0x9A, 0x82, 5, 0, 1, 0, 0, 0, 0, 0x10, 0, 0});
  struct Case {
    const char* what;
    Bytes file;
  };
  const std::vector<Case> cases = {
      {"the Exif IFD pointer as ASCII", made},
      {"the GPS IFD pointer as ASCII", with_tiff(gps_ascii.bytes())},
      {"XResolution as ASCII", with_tiff(resolution_ascii.bytes())},
      {"an Exif IFD cut short", with_tiff(cut.bytes())},
  };
  // The reference comes from TavReadJPEG on the same damaged file, so that reader has to get past
  // the segment too.
  Storage plain_storage(made);
  TavRoot* plain = TavReadJPEG::create(&plain_storage.storage, nullptr, nullptr);
  ASSERT_NE(plain, nullptr);
  LinkEnd end_plain{plain};
  const auto picture = formatstest::lines_of(plain);
  ASSERT_EQ(picture.size(), 12u);
  for (const Case& c : cases) {
    // Run under both observers, because the default one raises on errors: a damaged segment must
    // not throw there either.
    for (bool returning : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (returning ? ", returning observer" : ", default observer"));
      tavtest::StatusScope scope(returning);
      Storage s(c.file);
      // The EXIF probe refuses the file, since its metadata can't be used; the general readers
      // below must still accept it.
      EXPECT_EQ(TavReadExif::private_header(&s.storage), nullptr);
      s.storage.to_begin();
      std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&s.storage, 1));
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->width, 16);
      EXPECT_EQ(info->height, 12);
      // The picture has no JFIF segment, yet this is the format code it gets once its Exif segment
      // has been passed over.
      EXPECT_EQ(info->format().code(), TavImageFormat::kJFIF);
      s.storage.to_begin();
      TavRoot* link = TavReadRaster::create(&s.storage, 1);
      ASSERT_NE(link, nullptr);
      LinkEnd end{link};
      // Same samples as the reference, so the damage in the metadata did not reach the decoding.
      EXPECT_EQ(formatstest::lines_of(link), picture);
      EXPECT_TRUE(scope.messager.has(
          tav::kWarnRepaired, "TavReadExifJPEGHeader::TavReadExifJPEGHeader() - damaged Exif segment passed over"));
      // Warnings have positive codes, so this rules out an error reported alongside them; the text
      // names the offender on failure.
      for (const tavtest::Report& r : scope.messager.reports) EXPECT_GT(r.code, 0) << r.text;
      // The warning goes to the messager alone; the observer, which would raise in the default
      // case, is not called.
      EXPECT_EQ(scope.observer.notified, 0);
    }
  }
}
