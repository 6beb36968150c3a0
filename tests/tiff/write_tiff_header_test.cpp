/*
 * Checks how a TIFF writer's header takes its attributes from the description of an image link,
 * and which links, strip layouts and option sets it accepts. The tests build a small link
 * description, hand it to a fresh header with tav_header(), and then alter single fields to reach
 * one rule at a time. The order matters: compression is set before tav_header() or accepts()
 * because both judge the link against it, while strip fields are changed afterwards and then
 * validated. Refusals are checked by return value and, where a status scope is open, by the
 * reported code and text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/status_seam.h"
#include "tav/core/color_type.h"
#include "tav/tiff/write_tiff.h"
#include "tiff/write_support.h"

namespace {

// The default size suits tests that look only at colour and depth. A height of 0 stands for a link
// whose length is not yet known. The encode type is left at its default, so a test for coded data
// has to set it itself.
TavHeader link_header(TavColorType* t, int bits, int samples, int w = 10, int h = 4) {
  TavHeader hd;
  hd.width = w;
  hd.height = h;
  hd.bits_per_sample = bits;
  hd.samples_per_pixel = samples;
  hd.color_type = t;
  return hd;
}

}  // namespace

// The sub-sampling column separates the colour families: YCbCr and three-sample Lab receive {1,
// 1}, but one-sample L* stays empty although it shares photometric value 10 with ITU Lab. CMY and
// CMYK share photometric value 5 and differ only in sample count.
TEST(WriteTIFFHeader, AttributesFromTheLinkDescription) {
  struct Case {
    TavColorType* type;
    int bits, samples;
    std::int32_t photometric;
    std::vector<std::uint16_t> sub_sampling;
  } cases[] = {
      {TavColorType::default_gray(), 1, 1, 1, {}},   {TavColorType::default_gray_reverse(), 1, 1, 0, {}},
      {TavColorType::default_rgb(), 8, 3, 2, {}},    {TavColorType::default_ycbcr(), 8, 3, 6, {1, 1}},
      {TavColorType::itu_lab(), 8, 3, 10, {1, 1}},   {TavColorType::icc_lab(), 8, 3, 9, {1, 1}},
      {TavColorType::default_lstar(), 8, 1, 10, {}}, {TavColorType::default_cmyk(), 8, 4, 5, {}},
      {TavColorType::default_cmy(), 8, 3, 5, {}},
  };
  for (const Case& c : cases) {
    TavWriteTIFFHeader h;
    ASSERT_TRUE(h.tav_header(link_header(c.type, c.bits, c.samples), true));
    EXPECT_EQ(h.photometric_interpretation, c.photometric) << c.photometric;
    // BitsPerSample holds one entry per sample, so 8-bit CMYK gives {8, 8, 8, 8} and bilevel gray
    // gives {1}.
    EXPECT_EQ(h.bits_per_sample, std::vector<std::uint16_t>(static_cast<std::size_t>(c.samples), c.bits));
    EXPECT_EQ(h.samples_per_pixel, static_cast<std::uint32_t>(c.samples));
    EXPECT_EQ(h.ycbcr_sub_sampling, c.sub_sampling);
  }
  // Sub-sampling values already there stay; an open height is 0xFFFFFFFF.
  TavWriteTIFFHeader lab;
  lab.ycbcr_sub_sampling = {2, 2};
  lab.tav_header(link_header(TavColorType::itu_lab(), 8, 3, 10, 0), true);
  EXPECT_EQ(lab.ycbcr_sub_sampling, (std::vector<std::uint16_t>{2, 2}));
  EXPECT_EQ(lab.image_length, 0xFFFFFFFFu);
  EXPECT_EQ(lab.strips_per_image(), 1u);

  tavtest::StatusScope scope(true);
  TavWriteTIFFHeader hsl;
  EXPECT_FALSE(hsl.tav_header(link_header(TavColorType::hsl(), 8, 3), true));
  EXPECT_TRUE(scope.messager.has(-50, "TavWriteTIFFHeader::tav_header() - not supported color type."));
  TavWriteTIFFHeader mmr;
  // Compression 4 codes bilevel data, so it has to be in place before the 8-bit gray link is
  // offered. The refusal must come before any attribute is copied, which is why the width is still
  // 0 below.
  mmr.compression = 4;
  EXPECT_FALSE(mmr.tav_header(link_header(TavColorType::default_gray(), 8, 1), true));
  EXPECT_TRUE(scope.messager.has(-3, "TavWriteTIFFHeader::tav_header()"));
  EXPECT_EQ(mmr.image_width, 0u);
}

// Raw links are judged by whether the compression can code them, coded links by whether their
// coding matches it. Compression 4 takes raw or RLE bilevel lines but not MH data, and 3 takes MR
// where 2 does not. Compression 7 takes raw 8-bit Lab while 6 refuses it, though 6 does take a
// link that is already JPEG. For compression 10 the limits depend on colour: Lab passes at 12 bits
// and fails at 13, gray passes at 16, and 1-bit data passes as RGB or CMYK but not as gray.
TEST(WriteTIFFHeader, AcceptsByCompression) {
  const auto gray = TavColorType::default_gray();
  const auto lab = TavColorType::itu_lab();
  struct Case {
    std::uint32_t compression;
    TavHeader h;
    std::int32_t encode_type;
    bool accepted;
  } cases[] = {
      {4, link_header(gray, 1, 1), kTavRaw, true},
      {4, link_header(gray, 1, 1), kTavRLE, true},
      {4, link_header(gray, 1, 1), kTavMH, false},
      {4, link_header(gray, 8, 1), kTavRaw, false},
      {3, link_header(gray, 1, 1), kTavMR, true},
      {2, link_header(gray, 1, 1), kTavMR, false},
      {9, link_header(gray, 1, 1), kTavJBIG, true},
      {7, link_header(gray, 8, 1), kTavJPEG, true},
      {7, link_header(gray, 8, 2), kTavRaw, false},
      {7, link_header(lab, 8, 3), kTavRaw, true},
      {6, link_header(lab, 8, 3), kTavRaw, false},
      {6, link_header(gray, 8, 1), kTavJPEG, true},
      {10, link_header(TavColorType::default_rgb(), 1, 3), kTavRaw, true},
      {10, link_header(TavColorType::default_cmyk(), 1, 4), kTavRaw, true},
      {10, link_header(lab, 12, 3), kTavRaw, true},
      {10, link_header(lab, 13, 3), kTavRaw, false},
      {10, link_header(gray, 16, 1), kTavRaw, true},
      {10, link_header(gray, 1, 1), kTavRaw, false},
      {32773, link_header(TavColorType::default_cmyk(), 8, 1), kTavRaw, false},
      {1, link_header(gray, 8, 1), kTavPackBits, true},
  };
  for (const Case& c : cases) {
    TavWriteTIFFHeader h;
    h.compression = c.compression;
    TavHeader link = c.h;
    link.encode_type = c.encode_type;
    EXPECT_EQ(h.accepts(link), c.accepted) << c.compression << " " << c.encode_type;
  }
  // Adjusting follows the coded link's T.4 kind.
  TavWriteTIFFHeader t4;
  // Bit 0 of T4Options marks two-dimensional coding. The same header is adjusted twice, MR first,
  // so the second call shows that MH clears a bit set earlier and does not merely leave a zero
  // alone.
  t4.compression = 3;
  TavHeader mr = link_header(gray, 1, 1);
  mr.encode_type = kTavMR;
  EXPECT_TRUE(t4.accepts_and_adjust(mr, true));
  EXPECT_EQ(t4.t4_options & 1, 1u);
  TavHeader mh = mr;
  mh.encode_type = kTavMH;
  EXPECT_TRUE(t4.accepts_and_adjust(mh, true));
  EXPECT_EQ(t4.t4_options & 1, 0u);
  // A coded link in several strips needs every strip's size.
  TavWriteTIFFHeader strips;
  strips.compression = 4;
  // With 100 rows and 16 per strip there are seven strips: six full ones cover 96 rows and the
  // last holds 4. Already coded data has no size that follows from the width, so an empty table is
  // refused, and so is one with a single zero entry.
  strips.rows_per_strip = 16;
  TavHeader coded = link_header(gray, 1, 1, 100, 100);
  coded.encode_type = kTavMMR;
  EXPECT_FALSE(strips.accepts(coded));
  strips.strip_byte_counts = {5, 5, 5, 5, 5, 5, 0};
  EXPECT_FALSE(strips.accepts(coded));
  strips.strip_byte_counts.back() = 5;
  EXPECT_TRUE(strips.accepts(coded));
}

// Covers what validation fills in, what it repairs and what it refuses. In the two repair cases
// the call returns false and still leaves the header with a usable layout, so false alone does not
// mean that the fields are unchanged.
TEST(WriteTIFFHeader, StripValidationAndByteCounts) {
  tavtest::StatusScope scope(true);
  const TavHeader bilevel = link_header(TavColorType::default_gray(), 1, 1, 100, 25);
  TavWriteTIFFHeader h;
  h.tav_header(bilevel, true);
  h.rows_per_strip = 10;
  ASSERT_TRUE(h.validate_attributes());
  // A row of 100 one-bit pixels takes 13 bytes once padded to a whole byte. Ten rows make 130
  // bytes, and the last strip has only 25 - 20 = 5 rows, hence 65. The offsets get one zero entry
  // per strip.
  EXPECT_EQ(h.strip_byte_counts, (std::vector<std::uint32_t>{130, 130, 65}));
  EXPECT_EQ(h.strip_offsets, (std::vector<std::uint32_t>{0, 0, 0}));
  const auto specs = h.tile_specs();
  ASSERT_TRUE(specs);
  ASSERT_EQ(specs->size(), 3u);
  EXPECT_EQ((*specs)[2].height, 5u);
  EXPECT_EQ((*specs)[2].byte_count, 65u);

  TavWriteTIFFHeader big;
  big.tav_header(link_header(TavColorType::default_gray(), 1, 1, 8, 40), true);
  // A strip taller than the image is cut down to the image length, here from 100 to 40 rows.
  big.rows_per_strip = 100;
  EXPECT_FALSE(big.validate_strip_attrs());
  EXPECT_EQ(big.rows_per_strip, 40u);
  EXPECT_TRUE(scope.messager.has(202, "TavWriteTIFFHeader::validate_strip_attrs() -  rows_per_strip > image_length."));

  TavWriteTIFFHeader rows;
  rows.tav_header(link_header(TavColorType::default_gray(), 1, 1, 8, 25), true);
  // The counts add up to 20 against a length of 25, so the table is dropped and rows_per_strip
  // decides again: 25 rows at 10 per strip round up to 3 strips.
  rows.strip_row_counts = {10, 10};
  rows.rows_per_strip = 10;
  EXPECT_FALSE(rows.validate_strip_attrs());
  EXPECT_TRUE(rows.strip_row_counts.empty());
  EXPECT_TRUE(
      scope.messager.has(202, "TavWriteTIFFHeader::validate_strip_attrs() - strip_row_counts' total != image_length."));
  EXPECT_EQ(rows.strips_per_image(), 3u);

  TavWriteTIFFHeader tiled;
  tiled.tav_header(bilevel, true);
  tiled.tile_width = 16;
  EXPECT_FALSE(tiled.tile_specs());
  EXPECT_TRUE(scope.messager.has(-50, "TavWriteTIFFHeader::tile_specs() - writing tiled image is not supported."));
  TavWriteTIFFHeader empty;
  EXPECT_FALSE(empty.tile_specs());
  EXPECT_TRUE(scope.messager.has(-13, "TavWriteTIFFHeader::tile_specs()"));
}

// Each change is applied to a header that is valid as it stands, so a single rule decides the
// outcome. Success is reported as code 1, and the message is compared only for refusals.
TEST(WriteTIFFHeader, ValidOptionRules) {
  const TavHeader bilevel = link_header(TavColorType::default_gray_reverse(), 1, 1, 16, 8);
  struct Case {
    const char* what;
    void (*change)(TavWriteTIFFHeader&);
    int code;
    const char* text;
  } cases[] = {
      {"fine", [](TavWriteTIFFHeader&) {}, 1, ""},
      {"no width", [](TavWriteTIFFHeader& h) { h.image_width = 0; }, -2, "invalid parameters."},
      {"tiles", [](TavWriteTIFFHeader& h) { h.tile_width = 16; }, -50, "tiling is not supported."},
      {"G3 uncompressed",
       [](TavWriteTIFFHeader& h) {
         h.compression = 3;
         h.t4_options = 2;
       },
       -50, "not supported UncompressedMode in G3 or G4 compression."},
      {"G4 uncompressed",
       [](TavWriteTIFFHeader& h) {
         h.compression = 4;
         h.t6_options = 2;
       },
       -50, "not supported UncompressedMode in G3 or G4 compression."},
      {"old JPEG strips",
       [](TavWriteTIFFHeader& h) {
         h.compression = 6;
         h.photometric_interpretation = 1;
         // Two rows per strip on an image of 8 rows make four strips, which compression 6 does not
         // allow.
         h.rows_per_strip = 2;
       },
       -50, "not supported multiple strips in JPEG compression(Compression=6)."},
      {"three sub-sampling values",
       [](TavWriteTIFFHeader& h) {
         h.photometric_interpretation = 6;
         h.ycbcr_sub_sampling = {1, 1, 1};
       },
       -2, "sub-sampling's size is illegal."},
      {"sub-sampled PackBits",
       [](TavWriteTIFFHeader& h) {
         h.compression = 32773;
         h.photometric_interpretation = 6;
         h.ycbcr_sub_sampling = {2, 1};
       },
       -50, "not supported sub-sampling for non-jpeg."},
      {"sub-sampled JPEG",
       [](TavWriteTIFFHeader& h) {
         // Sub-sampling is refused for PackBits above but allowed here, so the rule depends on the
         // compression and not on the values themselves.
         h.compression = 7;
         h.photometric_interpretation = 6;
         h.ycbcr_sub_sampling = {2, 2};
       },
       1, ""},
  };
  for (const Case& c : cases) {
    TavWriteTIFFHeader h;
    h.tav_header(bilevel, true);
    c.change(h);
    int code = 0;
    std::string message;
    EXPECT_EQ(TavWriteTIFF::valid_option(h, code, &message), c.code == 1) << c.what;
    EXPECT_EQ(code, c.code) << c.what;
    if (c.code != 1) {
      EXPECT_EQ(message, std::string("TavWriteTIFF::valid_option() - ") + c.text) << c.what;
    }
  }
}
