/*
 * Checks how a TIFF 6 header object turns its raw tag fields into values the rest of the library
 * uses: coding type and options, colour type, colormap, strip layout, row size and resolution.
 * Most tests walk a table of cases, set the public fields of a new header, call one method and
 * compare the result. Some derived values are kept in caches on the header, so the order of
 * setting and calling matters: colormap and tile specs stay as first built, while the coding
 * option and the TavHeader are made anew on request. Failures are read from a StatusScope, which
 * is created ahead of the calls expected to report.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/status_seam.h"
#include "tav/core/color_type.h"
#include "tav/core/status_codes.h"
#include "tav/tiff/tiff6_header.h"

namespace {

using Mutate = std::function<void(TavTIFF6Header&)>;

// Applies one change to a new little-endian header and returns it by value. Because the header is
// new for each call, changes from one mutation cannot leak into the next.
TavTIFF6Header header_with(const Mutate& m) {
  TavTIFF6Header h(0x4949);
  m(h);
  return h;
}

}  // namespace

// Pins the values a header has before any tag is applied, which the other tests rely on when they
// set only a few fields. Several defaults are not zero: a header with no tags describes one sample
// of 1 bit, uncompressed, with inches as the resolution unit.
TEST(TIFF6Header, FreshHeaderHoldsTheDefaults) {
  TavTIFF6Header h(0x4D4D);
  EXPECT_EQ(h.bits_per_sample, std::vector<std::uint16_t>{1});
  EXPECT_EQ(h.compression.code(), 1u);
  EXPECT_EQ(h.photometric_interpretation, 0);
  EXPECT_EQ(h.resolution_unit, 2);
  EXPECT_EQ(h.samples_per_pixel, 1u);
  EXPECT_EQ(h.gray_response_unit, 2);
  EXPECT_EQ(h.jpeg_proc, 1);
  EXPECT_EQ(h.planar_configuration, 1);
  EXPECT_EQ(h.orientation, 1);
  EXPECT_EQ(h.fill_order, 1);
  EXPECT_EQ(h.threshholding, 1);
  EXPECT_EQ(h.ycbcr_positioning, 1);
  EXPECT_EQ(h.read_status, tav::kOk);
  // All four rationals start as 0/1 and not 0/0, so the denominator is usable even when the tag is
  // absent. The zero numerator is what makes x_dpi() give 0 below.
  for (const TavRational* r : {&h.x_resolution, &h.y_resolution, &h.x_position, &h.y_position}) {
    EXPECT_EQ(r->numerator, 0u);
    EXPECT_EQ(r->denominator, 1u);
  }
  EXPECT_EQ(h.x_dpi(), 0u);
  EXPECT_FALSE(h.is_little_endian());
  // The constructor argument is the byte order mark that opens a TIFF file: 0x4949 is "II" for
  // little-endian, 0x4D4D is "MM" for big-endian.
  EXPECT_TRUE(TavTIFF6Header(0x4949).is_little_endian());
}

// Reading and writing are not mirror images. Several compression codes share one coding type, so
// going back has to pick one: MH is read from 2 and 3 but written as 3, and JPEG is read from 6
// and 7 but written as 7.
TEST(TIFF6Header, CompressionAndEncodeTypeMapBothWays) {
  // For compression 3, bit 0 of t4_options separates MH (clear) from MR (set), and the other bits
  // play no part. The value 5 has bits 0 and 2 set and is still MR.
  struct Case {
    std::uint32_t compression, t4_options;
    std::int32_t encode;
  } cases[] = {{1, 0, kTavRaw},  {2, 0, kTavMH},   {3, 0, kTavMH},         {3, 1, kTavMR},
               {3, 5, kTavMR},   {4, 0, kTavMMR},  {5, 0, kTavLZW2},       {6, 0, kTavJPEG},
               {7, 0, kTavJPEG}, {9, 0, kTavJBIG}, {10, 0, kTavJBIGColor}, {32773, 0, kTavPackBits}};
  for (const auto& c : cases) {
    TavTIFF6Header h(0x4949);
    h.compression = c.compression;
    h.t4_options = c.t4_options;
    EXPECT_EQ(h.encode_type(), c.encode) << c.compression << "/" << c.t4_options;
  }
  tavtest::StatusScope scope(true);
  // An unsupported code gives 0 and a status message. The value 0 is included because it is a
  // possible field value that names no compression.
  for (std::uint32_t bad : {0u, 8u, 11u, 32771u, 34712u}) {
    TavTIFF6Header h(0x4949);
    h.compression = bad;
    EXPECT_EQ(h.encode_type(), 0) << bad;
    EXPECT_TRUE(scope.messager.has(tav::kUnsupportedCoding, "TavTIFFHeader::encode_type()"));
  }

  // Writing MH or MR changes bit 0 of t4_options and must keep the others: MH turns 7 into 6, MR
  // turns 6 into 7. Raw leaves 6 alone, so the field is not simply reset for codings that do not
  // use it.
  struct Back {
    std::int32_t encode;
    std::uint32_t compression, t4_before, t4_after;
  } back[] = {{kTavRaw, 1, 6, 6},  {kTavMH, 3, 7, 6},   {kTavMR, 3, 6, 7},         {kTavMMR, 4, 0, 0},
              {kTavJPEG, 7, 0, 0}, {kTavJBIG, 9, 0, 0}, {kTavJBIGColor, 10, 0, 0}, {kTavPackBits, 32773, 0, 0},
              {kTavLZW, 5, 0, 0},  {kTavLZW2, 5, 0, 0}};
  for (const auto& b : back) {
    TavTIFF6Header h(0x4949);
    // Set before the call, because set_compression_from_coding() edits the existing bits instead
    // of assigning a whole new value.
    h.t4_options = b.t4_before;
    EXPECT_TRUE(h.set_compression_from_coding(b.encode));
    EXPECT_EQ(h.compression.code(), b.compression) << b.encode;
    EXPECT_EQ(h.t4_options, b.t4_after) << b.encode;
    // Both LZW types come back as the one TIFF reads.
    EXPECT_EQ(h.encode_type(), b.encode == kTavLZW ? kTavLZW2 : b.encode);
  }
  for (std::int32_t bad : {std::int32_t{kTavJPEG2000}, std::int32_t{kTavRLE}, std::int32_t{kTavMRC}, -1}) {
    TavTIFF6Header h(0x4949);
    // A value other than the default 1, so that a failed call which reset the field would be
    // noticed.
    h.compression = 4;
    EXPECT_FALSE(h.set_compression_from_coding(bad));
    EXPECT_EQ(h.compression.code(), 4u) << "unchanged";
    EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavWriteRasterOptionTIFF"));
  }
}

// coding_option() derives the decoder flags from different fields for each compression. Code 2
// ignores t4_options and always byte-aligns without EOL. Code 3 has EOL on, takes uncompressed
// mode from bit 1 and byte alignment from bit 2. Code 4 looks at bit 1 of t6_options. In the case
// {3, 6}, 6 is binary 110, so both uncompressed and byte-align are 1 while bit 0 keeps it MH.
TEST(TIFF6Header, CodingOptionFollowsTheCompression) {
  struct Case {
    std::uint32_t compression, t4, t6;
    // Matters only for MR, where it chooses K: 4 above 98, otherwise 2. The cases fit a test of
    // the form numerator > 98 * denominator, which needs no division: 197/2 gives 197 > 196, so K
    // is 4; 5/0 gives 5 > 0, so K is 4; 0/0 gives 0 > 0, which is false, so K is 2.
    TavRational y_resolution;
    int coding_type;         // 0: no option
    std::vector<int> flags;  // MH: first, uncompressed, eol, reserved, byte-align; MR adds K; MMR first, uncompressed
  } cases[] = {
      {1, 0, 0, {0, 1}, 0, {}},
      {5, 0, 0, {0, 1}, 0, {}},
      {9, 0, 0, {0, 1}, 0, {}},
      {10, 0, 0, {0, 1}, 0, {}},
      {32773, 0, 0, {0, 1}, 0, {}},
      {2, 7, 7, {0, 1}, 1, {0, 0, 0, 0, 1}},
      {3, 0, 0, {0, 1}, 1, {1, 0, 1, 0, 0}},
      {3, 6, 0, {0, 1}, 1, {1, 1, 1, 0, 1}},
      {3, 1, 0, {196, 1}, 2, {1, 0, 1, 0, 0, 4}},
      {3, 1, 0, {98, 1}, 2, {1, 0, 1, 0, 0, 2}},
      {3, 7, 0, {197, 2}, 2, {1, 1, 1, 0, 1, 4}},  // 98.5
      {3, 1, 0, {196, 2}, 2, {1, 0, 1, 0, 0, 2}},  // 98 exactly is not above
      {3, 1, 0, {5, 0}, 2, {1, 0, 1, 0, 0, 4}},    // n / 0 counts as above
      {3, 1, 0, {0, 0}, 2, {1, 0, 1, 0, 0, 2}},
      {4, 0, 2, {0, 1}, 3, {1, 1}},
      {4, 0, 1, {0, 1}, 3, {1, 0}},
  };
  for (const auto& c : cases) {
    TavTIFF6Header h(0x4949);
    h.compression = c.compression;
    h.t4_options = c.t4;
    h.t6_options = c.t6;
    h.y_resolution = c.y_resolution;
    h.resolution_unit = 3;  // the raw value decides, whatever the unit
    const TavCountedPtr<TavCodingOption> option = h.coding_option();
    const std::string at = std::to_string(c.compression) + "/" + std::to_string(c.t4);
    // Codings without parameters return an empty handle. That is a normal result here, so the case
    // ends before anything is dereferenced.
    if (c.coding_type == 0) {
      EXPECT_FALSE(option) << at;
      continue;
    }
    ASSERT_TRUE(option) << at;
    // Must be an ASSERT and come before the casts below: the static_casts are checked by nothing
    // else, and reading an option through the wrong type would be undefined behaviour.
    ASSERT_EQ(option->coding_type(), c.coding_type) << at;
    std::vector<int> got;
    if (c.coding_type == 3) {
      const auto* o = static_cast<const TavMMROption*>(option.get());
      got = {o->end_code, o->uncompressed};
    } else {
      // MR options are read through the MH type too, for the five flags both have. Only K needs
      // the cast to the MR type.
      const auto* o = static_cast<const TavMHOption*>(option.get());
      got = {o->end_code, o->uncompressed, o->eol, o->reserved, o->byte_align};
      if (c.coding_type == 2) got.push_back(static_cast<const TavMROption*>(option.get())->k);
    }
    EXPECT_EQ(got, c.flags) << at;
    // The returned handle and the cache must refer to the same object, not to two equal ones.
    EXPECT_EQ(h.coding_option_cache.get(), option.get()) << at;
  }
}

// Unlike the colormap and the tile specs, the coding option is not reused between calls, so it
// follows later changes to the fields. For JPEG it also carries the colour type derived from the
// photometric value, here 6 for YCbCr.
TEST(TIFF6Header, CodingOptionIsRebuiltAndJPEGCarriesTheColourType) {
  TavTIFF6Header h(0x4949);
  h.compression = 7;
  h.photometric_interpretation = 6;
  // Both handles stay alive to the end of the test. If the first option were freed before the
  // second was made, the allocator could hand out the same address and the comparison of pointers
  // would prove nothing.
  const auto first = h.coding_option();
  const auto second = h.coding_option();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.get(), second.get());
  const auto* jpeg = static_cast<const TavJPEGOption*>(second.get());
  EXPECT_EQ(jpeg->coding_type(), 4);
  EXPECT_EQ(jpeg->color_type, TavColorType::default_ycbcr());
  EXPECT_FALSE(jpeg->tables) << "no JPEGTables were read";

  // An unknown code reports -1 and leaves the cache as it was.
  tavtest::StatusScope scope(true);
  h.compression = 8;
  EXPECT_EQ(h.coding_option().get(), second.get());
  EXPECT_TRUE(scope.messager.has(tav::kNoMemory, "TavTIFFHeader::coding_option()"));
}

// Colour types are shared objects, so they are compared by address. Some photometric values need a
// second field to decide: 5 is CMYK with exactly four samples and CMY with 3 or 5, and 8, 9 and 10
// are plain lightness with a single sample but full Lab with three.
TEST(TIFF6Header, PhotometricGivesTheColourType) {
  struct Case {
    std::int32_t photometric;
    std::uint32_t samples;
    // With a color map, one sample is an index into three-component entries. That is why 8 with
    // one sample moves from icc_lstar to icc_lab, and 10 to itu_lab, once a map is present.
    bool with_color_map;
    TavColorType* type;
  } cases[] = {
      {0, 1, false, TavColorType::default_gray_reverse()},
      {1, 1, false, TavColorType::default_gray()},
      {4, 1, false, TavColorType::default_gray()},
      {2, 3, false, TavColorType::default_rgb()},
      {3, 1, true, TavColorType::default_rgb()},
      {5, 4, false, TavColorType::default_cmyk()},
      {5, 3, false, TavColorType::default_cmy()},
      {5, 5, false, TavColorType::default_cmy()},
      {6, 3, false, TavColorType::default_ycbcr()},
      {8, 1, false, TavColorType::icc_lstar()},
      {8, 3, false, TavColorType::icc_lab()},
      {8, 1, true, TavColorType::icc_lab()},
      {9, 1, false, TavColorType::icc_lstar()},
      {9, 3, false, TavColorType::icc_lab()},
      {10, 1, false, TavColorType::icc_lstar()},
      {10, 3, false, TavColorType::itu_lab()},
      {10, 1, true, TavColorType::itu_lab()},
  };
  for (const auto& c : cases) {
    TavTIFF6Header h(0x4949);
    h.photometric_interpretation = c.photometric;
    h.samples_per_pixel = c.samples;
    // The map is filled with zeros because these cases depend on its presence and not on its
    // colours.
    if (c.with_color_map) h.color_map.assign(48, 0);
    EXPECT_EQ(h.color_type(), c.type) << c.photometric << " with " << c.samples;
  }
  tavtest::StatusScope scope(true);
  for (std::int32_t bad : {7, 11, 32844, -1}) {
    TavTIFF6Header h(0x4949);
    h.photometric_interpretation = bad;
    EXPECT_EQ(h.color_type(), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kUnsupportedColor, "TavReadTIFFHeader::tav_header()")) << bad;
  }
}

// The opposite direction of the previous test, with the checks done in a fixed order because a
// colour type can match more than one of them. A colormap also takes part: sRGB gives 2 without
// one and 3, the palette value, with one.
TEST(TIFF6Header, PhotometricOfAHeaderIsTestedInOrder) {
  const TavCountedPtr<TavColormap> map(new TavColormapUInt8x3(2));
  struct Case {
    TavColorType* type;
    bool colormap;
    std::uint32_t photometric;
  } cases[] = {
      {TavColorType::s_rgb(), false, 2},      {TavColorType::s_rgb(), true, 3},
      {TavColorType::ntsc_rgb(), false, 2},   {TavColorType::s_cmyk(), false, 5},
      {TavColorType::cmy(), false, 5},        {TavColorType::s_ycbcr(), false, 6},
      {TavColorType::icc_lstar(), false, 10},  // L* is gray too, but comes first
      {TavColorType::s_gray(), false, 1},     {TavColorType::s_gray_reverse(), false, 0},
      {TavColorType::itu_lab(), false, 10},   {TavColorType::icc_lab(), false, 9},
  };
  for (const auto& c : cases) {
    TavHeader h;
    h.color_type = c.type;
    if (c.colormap) h.colormap = map;
    EXPECT_EQ(TavTIFF6Header::photometric_of(h), c.photometric);
  }
  tavtest::StatusScope scope(true);
  // Types with no TIFF counterpart fall back to 2 (RGB) and report an error, and a null colour
  // type is handled the same way. The cast is needed because a bare nullptr would give the braced
  // list elements of different types, and the loop would not compile.
  for (TavColorType* other : {TavColorType::hsl(), TavColorType::unknown(), static_cast<TavColorType*>(nullptr)}) {
    TavHeader h;
    h.color_type = other;
    EXPECT_EQ(TavTIFF6Header::photometric_of(h), 2u);
    EXPECT_EQ(scope.messager.last()->code, tav::kUnsupportedColor);
  }
}

// The TIFF map is stored by plane, all reds, then greens, then blues, while the resulting colormap
// is interleaved per entry. With 16 entries, channel c of entry e moves from color_map[16 * c + e]
// to data[3 * e + c]. Each 16-bit value is cut to its high byte.
TEST(TIFF6Header, ColorMapBecomesAnRGBColormapOnce) {
  TavTIFF6Header h(0x4949);
  h.photometric_interpretation = 3;
  h.bits_per_sample = {4};
  h.color_map.assign(48, 0);
  h.color_map[0] = 0x8000;   // red of entry 0
  h.color_map[16] = 0x12FF;  // green of entry 0
  h.color_map[47] = 0xFFFF;  // blue of entry 15
  // Index 33 is 2 * 16 + 1, so it lands in d[1 * 3 + 2], which is d[5]. The result is 0x00 and not
  // 0x01, which shows that the low byte is dropped without rounding.
  h.color_map[33] = 0x00FF;  // blue of entry 1: the high byte only
  const auto map = h.tav_colormap();
  ASSERT_TRUE(map);
  EXPECT_EQ(map->bits(), 8);
  EXPECT_EQ(map->channels(), 3);
  ASSERT_EQ(map->entries(), 16);
  const std::uint8_t* d = map->data();
  EXPECT_EQ(d[0], 0x80);
  EXPECT_EQ(d[1], 0x12);
  EXPECT_EQ(d[2], 0x00);
  EXPECT_EQ(d[5], 0x00);
  EXPECT_EQ(d[47], 0xFF);
  // Built once: later changes to color_map do not show.
  h.color_map.assign(6, 0xFFFF);
  // The new six-value map would give two entries. Getting the same pointer shows that the handle
  // built earlier is returned.
  EXPECT_EQ(h.tav_colormap().get(), map.get());

  TavTIFF6Header none(0x4949);
  EXPECT_FALSE(none.tav_colormap());
  // Two values divided by three give no complete entry, and the result is an empty handle instead
  // of a colormap of size zero.
  none.color_map.assign(2, 7);  // fewer than three values: no entry
  EXPECT_FALSE(none.tav_colormap());
}

// Storing a colormap expands it to the size the bit depth requires: 2 bits give 4 entries, so
// color_map gets 3 * 4 = 12 values although the source has only 3 entries.
TEST(TIFF6Header, ColormapWritesColorMapForEveryValueOfTheDepth) {
  auto* map = new TavColormapUInt8x3(3);
  // Sets all values explicitly, so the zeros expected below do not depend on what the constructor
  // leaves in the buffer.
  for (int e = 0; e < 3; ++e)
    for (int c = 0; c < 3; ++c) map->set(e, c, 0);
  map->set(0, 0, 0xFF);
  map->set(1, 1, 0x80);
  map->set(2, 2, 0x01);
  // The handle takes over the raw pointer, which stays usable for comparison as long as the handle
  // lives.
  const TavCountedPtr<TavColormap> handle(map);
  TavTIFF6Header h(0x4949);
  h.bits_per_sample = {2};
  ASSERT_TRUE(h.tav_colormap(handle));
  std::vector<std::uint16_t> want(12, 0);
  // An 8-bit value is widened by repeating its byte, so 0xFF becomes 0xFFFF and full intensity
  // stays full. A plain shift would give 0xFF00. Taking the high byte when reading recovers the
  // original value.
  want[0] = 0xFFFF;      // red 0
  want[4 + 1] = 0x8080;  // green 1
  want[8 + 2] = 0x0101;  // blue 2; entry 3 stays 0
  EXPECT_EQ(h.color_map, want);
  // The setter also fills the cache, so the getter returns the stored object and does not rebuild
  // a four-entry map from color_map.
  EXPECT_EQ(h.tav_colormap().get(), map);

  tavtest::StatusScope scope(true);
  TavTIFF6Header empty(0x4949);
  // The depth decides how long color_map must be, so bits_per_sample has to be filled before a
  // colormap is stored.
  empty.bits_per_sample.clear();
  EXPECT_FALSE(empty.tav_colormap(handle));
  EXPECT_TRUE(
      scope.messager.has(tav::kWrongKind, "TavTIFFHeader::tav_colormap() - bits_per_sample must be set before."));
  TavTIFF6Header wide(0x4949);
  EXPECT_FALSE(wide.tav_colormap(TavCountedPtr<TavColormap>(new TavColormap(16, 3, 2))));
  EXPECT_TRUE(scope.messager.has(tav::kUnsupported, "TavTIFFHeader::tav_colormap()"));
  TavTIFF6Header deep(0x4949);
  deep.bits_per_sample = {40};  // 2^40 values cannot be listed
  EXPECT_FALSE(deep.tav_colormap(handle));
  EXPECT_TRUE(scope.messager.has(tav::kNoMemory, "TavTIFFHeader::tav_colormap()"));
  EXPECT_TRUE(TavTIFF6Header(0x4949).tav_colormap({})) << "an empty handle only goes to the cache";
}

// Covers the conversion to the general TavHeader. The separate sample depths {8, 8, 8} collapse to
// the single value 8, which is possible only because they agree, and the compression code is
// translated to a coding type.
TEST(TIFF6Header, TavHeaderTakesTheAttributes) {
  TavTIFF6Header h(0x4949);
  h.image_width = 640;
  h.image_length = 480;
  h.bits_per_sample = {8, 8, 8};
  h.samples_per_pixel = 3;
  h.photometric_interpretation = 2;
  h.compression = 32773;
  h.color_map.assign(768, 0x4000);
  // The result is a reference to header_cache and not a copy. A later update_tav_header() rewrites
  // what t refers to, so the checks on t must come before the next call.
  const TavHeader& t = h.update_tav_header();
  EXPECT_EQ(&t, &h.header_cache);
  EXPECT_EQ(t.width, 640);
  EXPECT_EQ(t.height, 480);
  EXPECT_EQ(t.bits_per_sample, 8);
  EXPECT_EQ(t.samples_per_pixel, 3);
  EXPECT_EQ(t.sample_format, 0);
  EXPECT_EQ(t.encode_type, kTavPackBits);
  EXPECT_EQ(t.color_type, TavColorType::default_rgb());
  ASSERT_TRUE(t.colormap);
  EXPECT_EQ(t.colormap->entries(), 256);

  // Gray images never carry the colormap.
  h.photometric_interpretation = 1;
  EXPECT_FALSE(h.update_tav_header().colormap);

  tavtest::StatusScope scope(true);
  // Two things are wrong at once here: the depths differ and photometric 7 is unsupported. The
  // depth error must be reported, and the output header must end up with no colour type and no
  // colormap, even though color_map still holds 768 values.
  h.bits_per_sample = {8, 8, 16};
  h.photometric_interpretation = 7;
  TavHeader bad;
  h.tav_header(bad);
  EXPECT_TRUE(scope.messager.has(tav::kUnsupportedDepth,
                                 "TavTIFFHeader::tav_header() - can't convert TIFFHeader to TavHeader"));
  EXPECT_EQ(bad.color_type, nullptr);
  EXPECT_FALSE(bad.colormap);
}

// The strip count is the image length divided by rows_per_strip, rounded up: 100 rows in strips of
// 40 make 3. A rows_per_strip of 0 is first replaced by the image length, giving one strip, and an
// empty image has none whatever the strip size.
TEST(TIFF6Header, RowsAndStripsNeverDivideByZero) {
  struct Case {
    // The last case guards the rounding. Adding length and rows - 1 in 32 bits would wrap to
    // 0xFFFFFFFC, and dividing that by 0xFFFFFFFF would give 0 strips where 1 is right.
    std::uint32_t length, rows, strips, rows_after;
  } cases[] = {
      {100, 0, 1, 100},
      {100, 40, 3, 40},
      {100, 100, 1, 100},
      {100, 1, 100, 1},
      {0, 0, 0, 0},
      {0, 8, 0, 8},
      {0xFFFFFFFE, 0xFFFFFFFF, 1, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    TavTIFF6Header h(0x4949);
    h.image_length = c.length;
    h.rows_per_strip = c.rows;
    // The call has a side effect, so it has to run before the check of rows_per_strip below.
    EXPECT_EQ(h.strips_per_image(), c.strips) << c.length << "/" << c.rows;
    EXPECT_EQ(h.rows_per_strip, c.rows_after) << "the field is set";
  }
  TavTIFF6Header unknown(0x4949);
  // The largest 32-bit length is a special case that yields one strip at once. The field therefore
  // keeps its 0, unlike in the first table case, where 0 was replaced by the length.
  unknown.image_length = 0xFFFFFFFF;
  unknown.rows_per_strip = 0;
  EXPECT_EQ(unknown.strips_per_image(), 1u);
  EXPECT_EQ(unknown.rows_per_strip, 0u) << "not consulted";
}

// Adds the depths of the first samples_per_pixel entries, multiplies by the width and rounds up to
// whole bytes: 10 pixels of 1 bit are 10 bits, hence 2 bytes. A width of 0x7FFFFFFF at 8 bits
// overflows 32 bits when counted in bits but fits as bytes, so it must still be right. A byte
// count that does not fit gives 0.
TEST(TIFF6Header, BytesPerRowSumsTheSamplesIn64Bits) {
  struct Case {
    std::uint32_t width, samples;
    std::vector<std::uint16_t> bits;
    std::uint32_t bytes;
  } cases[] = {
      {10, 1, {1}, 2}, {10, 3, {8, 8, 8}, 30},           {3, 2, {4, 4, 4}, 3},  // only the first two count
      {7, 0, {8}, 0},  {0x7FFFFFFF, 1, {8}, 0x7FFFFFFF}, {0xFFFFFFFF, 4, {16, 16, 16, 16}, 0},  // 2^35 bytes do not fit
  };
  for (const auto& c : cases) {
    TavTIFF6Header h(0x4949);
    h.image_width = c.width;
    h.samples_per_pixel = c.samples;
    h.bits_per_sample = c.bits;
    EXPECT_EQ(h.bytes_per_row(), c.bytes) << c.width;
  }
}

// Heights are dealt out by the number of entries in strip_offsets, not by strips_per_image().
// However the two disagree, the heights add up to the image length whenever there is at least one
// strip: 80 rows in 4 strips of 40 give 40, 40, 0, 0.
TEST(TIFF6Header, StripHeightsSaturateAtTheImageLength) {
  struct Case {
    std::uint32_t length, rows;
    std::size_t strips;
    std::vector<std::uint32_t> heights;
  } cases[] = {
      {100, 40, 3, {40, 40, 20}},
      {100, 0, 1, {100}},
      {100, 50, 1, {100}},      // too few strips: the last holds the rest
      {30, 40, 3, {30, 0, 0}},  // strips beyond the image get no rows
      {80, 40, 4, {40, 40, 0, 0}},
      {0, 0, 2, {0, 0}},
      {0xFFFFFFFF, 0x80000000, 3, {0x80000000, 0x7FFFFFFF, 0}},
      {5, 1, 0, {}},
  };
  for (const auto& c : cases) {
    TavTIFF6Header h(0x4949);
    h.image_length = c.length;
    h.rows_per_strip = c.rows;
    // Only the number of offsets matters here, so their values are all 0.
    h.strip_offsets.assign(c.strips, 0);
    // Starts with stale content to show that the call replaces the vector and does not append to
    // it. The case with no strips must leave it empty.
    std::vector<std::uint32_t> heights{9, 9};
    EXPECT_TRUE(h.tile_specs(heights));
    EXPECT_EQ(heights, c.heights) << c.length << "/" << c.rows << " in " << c.strips;
  }
}

// Covers the three ways to lay out the data: strips, a single JPEG interchange stream, and tiles,
// which are refused. For strips, the offset and byte count come from the parallel arrays, the
// width from the image, and the height is the remaining rows capped at 40, so the last one is 100
// - 80 = 20.
TEST(TIFF6Header, TileSpecsAreBuiltOnceFromTheStrips) {
  TavTIFF6Header h(0x4949);
  h.image_width = 33;
  h.image_length = 100;
  h.rows_per_strip = 40;
  h.strip_offsets = {100, 900, 1700};
  h.strip_byte_counts = {800, 800, 400};
  const auto specs = h.tile_specs();
  ASSERT_TRUE(specs);
  ASSERT_EQ(specs->size(), 3u);
  const std::uint32_t heights[] = {40, 40, 20};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*specs)[i].offset, h.strip_offsets[i]);
    EXPECT_EQ((*specs)[i].byte_count, h.strip_byte_counts[i]);
    EXPECT_EQ((*specs)[i].width, 33u);
    EXPECT_EQ((*specs)[i].height, heights[i]);
  }
  // A fourth strip would change the heights and the size of the array, yet the array built by the
  // first call is returned. Strip fields therefore have to be complete before tile_specs() is
  // first called.
  h.strip_offsets.push_back(5);
  EXPECT_EQ(h.tile_specs().get(), specs.get()) << "cached";

  // With compression 6 and an interchange offset, the whole image becomes one spec. The two strip
  // offsets are set to show that they do not take part.
  TavTIFF6Header jpeg(0x4949);
  jpeg.compression = 6;
  jpeg.image_width = 64;
  jpeg.image_length = 48;
  jpeg.jpeg_interchange_format = 1234;
  jpeg.jpeg_interchange_format_length = 567;
  jpeg.strip_offsets = {1, 2};
  jpeg.tile_width = 16;  // ignored for an interchange stream
  const auto one = jpeg.tile_specs();
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].offset, 1234u);
  EXPECT_EQ((*one)[0].byte_count, 567u);
  EXPECT_EQ((*one)[0].height, 48u);
  EXPECT_EQ((*one)[0].width, 64u);

  tavtest::StatusScope scope(true);
  // The same tile_width as above, but without an interchange stream, so now it leads to an empty
  // handle and an error.
  TavTIFF6Header tiled(0x4949);
  tiled.tile_width = 16;
  tiled.strip_offsets = {8};
  EXPECT_FALSE(tiled.tile_specs());
  EXPECT_TRUE(scope.messager.has(tav::kUnsupported, "TavTIFF6Header::tile_specs() - tiling is not supported"));
}

TEST(TIFF6Header, DotsPerInchByUnit) {
  struct Case {
    TavRational r;
    std::int32_t unit;
    std::uint32_t dpi;
  } cases[] = {
      {{300, 1}, 2, 300},
      {{300, 1}, 3, 762},
      {{300, 1}, 1, 0},
      {{300, 0}, 2, 0},
      {{401, 2}, 2, 201},
      {{399, 2}, 2, 200},
      {{0, 1}, 2, 0},
      {{118, 1}, 3, 300},
      {{4000000000u, 1}, 3, 0},            // beyond 32 bits
      {{4294967295u, 1}, 2, 4294967295u},  // the largest value that still fits
  };
  for (const auto& c : cases) {
    TavTIFF6Header h(0x4949);
    h.x_resolution = c.r;
    h.y_resolution = c.r;
    h.resolution_unit = c.unit;
    EXPECT_EQ(h.x_dpi(), c.dpi) << c.r.numerator << "/" << c.r.denominator << " unit " << c.unit;
    EXPECT_EQ(h.y_dpi(), c.dpi);
  }
}

// Changes one field at a time and checks whether equality notices. A new header field has to be
// added by hand to one of the two lists, depending on whether operator== looks at it.
TEST(TIFF6Header, EqualityComparesExactlyTheAttributeFields) {
  // A mutation here must store something other than the default, or the headers would stay equal
  // and the check would fail. That is why gray_response_unit becomes 3 and resolution_unit 3, as
  // both start at 2.
  const std::vector<std::pair<const char*, Mutate>> compared = {
      {"new_subfile_type", [](auto& h) { h.new_subfile_type = 1; }},
      {"x_resolution", [](auto& h) { h.x_resolution.denominator = 2; }},
      {"y_resolution", [](auto& h) { h.y_resolution.numerator = 2; }},
      {"x_position", [](auto& h) { h.x_position.numerator = 2; }},
      {"y_position", [](auto& h) { h.y_position.denominator = 3; }},
      {"image_description", [](auto& h) { h.image_description = "x"; }},
      {"model", [](auto& h) { h.model = "x"; }},
      {"software", [](auto& h) { h.software = "x"; }},
      {"artist", [](auto& h) { h.artist = "x"; }},
      {"rights_notice", [](auto& h) { h.rights_notice = "x"; }},
      {"target_printer", [](auto& h) { h.target_printer = "x"; }},
      {"host_computer", [](auto& h) { h.host_computer = "x"; }},
      {"date_time", [](auto& h) { h.date_time = "x"; }},
      {"document_name", [](auto& h) { h.document_name = "x"; }},
      {"make", [](auto& h) { h.make = "x"; }},
      {"page_name", [](auto& h) { h.page_name = "x"; }},
      {"primary_chromaticities",
       [](auto& h) {
         h.primary_chromaticities = {{1, 2}};
       }},
      {"white_point",
       [](auto& h) {
         h.white_point = {{1, 2}};
       }},
      {"ycbcr_coefficients",
       [](auto& h) {
         h.ycbcr_coefficients = {{1, 2}};
       }},
      {"ycbcr_sub_sampling",
       [](auto& h) {
         h.ycbcr_sub_sampling = {2, 2};
       }},
      {"jpeg_lossless_predictors", [](auto& h) { h.jpeg_lossless_predictors = {1}; }},
      {"sample_format", [](auto& h) { h.sample_format = {1}; }},
      {"dot_range",
       [](auto& h) {
         h.dot_range = {0, 255};
       }},
      {"color_map",
       [](auto& h) {
         h.color_map = {1, 2, 3};
       }},
      {"transfer_function", [](auto& h) { h.transfer_function = {1}; }},
      {"gray_response_curve", [](auto& h) { h.gray_response_curve = {1}; }},
      {"strip_byte_counts", [](auto& h) { h.strip_byte_counts = {1}; }},
      {"s_min_sample_value", [](auto& h) { h.s_min_sample_value = {1}; }},
      {"reference_black_white_values", [](auto& h) { h.reference_black_white_values = {1}; }},
      {"jpeg_point_transforms", [](auto& h) { h.jpeg_point_transforms = {1}; }},
      {"transfer_range", [](auto& h) { h.transfer_range = {1}; }},
      {"extra_samples", [](auto& h) { h.extra_samples = {1}; }},
      {"halftone_hints",
       [](auto& h) {
         h.halftone_hints = {1, 2};
       }},
      {"page_number",
       [](auto& h) {
         h.page_number = {1, 2};
       }},
      {"max_sample_value", [](auto& h) { h.max_sample_value = {1}; }},
      {"min_sample_value", [](auto& h) { h.min_sample_value = {1}; }},
      {"tile_byte_counts", [](auto& h) { h.tile_byte_counts = {1}; }},
      {"s_max_sample_value", [](auto& h) { h.s_max_sample_value = {1}; }},
      {"bits_per_sample",
       [](auto& h) {
         h.bits_per_sample = {1, 1};
       }},
      {"image_width", [](auto& h) { h.image_width = 1; }},
      {"image_length", [](auto& h) { h.image_length = 1; }},
      {"cell_width", [](auto& h) { h.cell_width = 1; }},
      {"cell_length", [](auto& h) { h.cell_length = 1; }},
      {"samples_per_pixel", [](auto& h) { h.samples_per_pixel = 3; }},
      {"rows_per_strip", [](auto& h) { h.rows_per_strip = 1; }},
      {"free_byte_counts", [](auto& h) { h.free_byte_counts = 1; }},
      {"gray_response_unit", [](auto& h) { h.gray_response_unit = 3; }},
      {"t4_options", [](auto& h) { h.t4_options = 1; }},
      {"t6_options", [](auto& h) { h.t6_options = 1; }},
      {"predictor", [](auto& h) { h.predictor = 2; }},
      {"tile_width", [](auto& h) { h.tile_width = 16; }},
      {"tile_length", [](auto& h) { h.tile_length = 16; }},
      {"ink_set", [](auto& h) { h.ink_set = 1; }},
      {"number_of_inks", [](auto& h) { h.number_of_inks = 4; }},
      {"jpeg_proc", [](auto& h) { h.jpeg_proc = 14; }},
      {"jpeg_interchange_format_length", [](auto& h) { h.jpeg_interchange_format_length = 1; }},
      {"jpeg_restart_interval", [](auto& h) { h.jpeg_restart_interval = 1; }},
      {"compression", [](auto& h) { h.compression = 4; }},
      {"photometric_interpretation", [](auto& h) { h.photometric_interpretation = 1; }},
      {"planar_configuration", [](auto& h) { h.planar_configuration = 2; }},
      {"orientation", [](auto& h) { h.orientation = 3; }},
      {"fill_order", [](auto& h) { h.fill_order = 2; }},
      {"threshholding", [](auto& h) { h.threshholding = 2; }},
      {"ycbcr_positioning", [](auto& h) { h.ycbcr_positioning = 2; }},
      {"resolution_unit", [](auto& h) { h.resolution_unit = 3; }},
      {"jpeg_interchange_format", [](auto& h) { h.jpeg_interchange_format = 1; }},
      {"free_offsets", [](auto& h) { h.free_offsets = 1; }},
      {"jpeg_tables", [](auto& h) { h.jpeg_tables = 1; }},
  };
  // Fields that may differ between equal headers, among them strip and tile positions, the byte
  // order and the caches. Similar names fall on different sides: strip_byte_counts is compared but
  // strip_offsets is not, and reference_black_white_values is compared but reference_black_white
  // is not.
  const std::vector<std::pair<const char*, Mutate>> ignored = {
      {"subfile_type", [](auto& h) { h.subfile_type = 2; }},
      {"strip_offsets", [](auto& h) { h.strip_offsets = {8}; }},
      {"tile_offsets", [](auto& h) { h.tile_offsets = {8}; }},
      {"sub_ifds", [](auto& h) { h.sub_ifds = {8}; }},
      {"jpeg_q_tables", [](auto& h) { h.jpeg_q_tables = {8}; }},
      {"jpeg_dc_tables", [](auto& h) { h.jpeg_dc_tables = {8}; }},
      {"jpeg_ac_tables", [](auto& h) { h.jpeg_ac_tables = {8}; }},
      {"reference_black_white",
       [](auto& h) {
         h.reference_black_white = {{1, 1}};
       }},
      {"icc_profile", [](auto& h) { h.icc_profile = {1}; }},
      {"ink_names", [](auto& h) { h.ink_names = "c"; }},
      {"byte_order", [](auto& h) { h.byte_order = 0x4D4D; }},
      {"read_status", [](auto& h) { h.read_status = tav::kMalformed; }},
      {"caches",
       [](auto& h) {
         // Fills two caches, so a header that has already been queried still equals one that has
         // not.
         h.header_cache.width = 5;
         h.tile_spec_cache = TavCountedPtr<TavTileSpecArray>(new TavTileSpecArray({}, 1, 1));
       }},
  };
  // Uses the same byte order as header_with(), so the mutated field is the only difference from
  // the base.
  const TavTIFF6Header base(0x4949);
  for (const auto& [name, m] : compared) EXPECT_FALSE(header_with(m) == base) << name;
  for (const auto& [name, m] : ignored) EXPECT_TRUE(header_with(m) == base) << name;
}
