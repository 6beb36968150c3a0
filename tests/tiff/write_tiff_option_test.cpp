/*
 * Constructs the TIFF write options with good and bad arguments and checks the fields that result.
 * A constructor cannot return an error, so a refusal shows as a -2 report caught by StatusScope
 * and as an object left at fallback values. The first test covers coding types, the second the
 * sub-sampling derived from a JPEG option's code, and the third the options for mixed raster
 * content pages.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/status_seam.h"
#include "tav/tiff/write_tiff_option.h"

TEST(WriteTIFFOption, CodingTypesAndTheirCompression) {
  tavtest::StatusScope scope(true);
  // Codings 1 and 2 share Compression 3, so bit 0 of t4_options is what tells them apart. A
  // refused coding is expected to fall back to Compression 1 with rows_per_strip and x_resolution
  // at 0, not at the 7 and 300 passed in.
  struct Case {
    int coding;
    bool accepted;
    std::uint32_t compression;
    std::uint32_t t4_bit0;
  } cases[] = {
      {0, true, 1, 0},  {1, true, 3, 0},   {2, true, 3, 1},      {3, true, 4, 0},  {4, true, 7, 0},
      {6, true, 9, 0},  {7, true, 10, 0},  {10, true, 32773, 0}, {5, false, 1, 0}, {8, false, 1, 0},
      {9, false, 1, 0}, {11, false, 1, 0}, {12, false, 1, 0},
  };
  for (const Case& c : cases) {
    scope.messager.reports.clear();
    const TavWriteTIFFOption o(300, 150, c.coding, 7, nullptr);
    EXPECT_EQ(scope.messager.has(-2, "TavWriteTIFFOption::TavWriteTIFFOption()"), !c.accepted) << c.coding;
    EXPECT_EQ(o.compression.code(), c.compression) << c.coding;
    EXPECT_EQ(o.t4_options & 1, c.t4_bit0) << c.coding;
    EXPECT_EQ(o.rows_per_strip, c.accepted ? 7u : 0u);
    EXPECT_EQ(o.x_resolution.numerator, c.accepted ? 300u : 0u);
    EXPECT_EQ(o.byte_order, 0x4949);
  }
  scope.messager.reports.clear();
  const TavMHOption mh({.end_code = 1, .eol = 1});
  // The coding number 2 disagrees with the option object, whose own coding_type is 1, and that
  // mismatch is reported.
  const TavWriteTIFFOption wrong(200, 200, 2, 0, &mh);
  EXPECT_TRUE(scope.messager.has(-2, "TavWriteTIFFOption::TavWriteTIFFOption()"));
  const TavWriteTIFFOption zero(0, 200, 0, 0, nullptr);
  EXPECT_EQ(zero.y_resolution.numerator, 0u);
  const TavWriteTIFFOption right(200, 200, 1, 0, &mh);
  ASSERT_TRUE(right.coding());
  // The option holds an object of its own, not a pointer to the caller's.
  EXPECT_NE(right.coding().get(), &mh);
  EXPECT_EQ(right.coding()->coding_type(), 1);
}

TEST(WriteTIFFOption, JpegSubSamplingFromTheCode) {
  // The expected pairs follow the two halves of the code: 0x1440 above 0x1110 gives {4, 1}. The
  // last code has another form and gives {1, 1}.
  struct Case {
    std::uint32_t code;
    std::vector<std::uint16_t> sub_sampling;
  } cases[] = {{0x11101110u, {1, 1}},
               {0x12201110u, {2, 1}},
               {0x12201220u, {2, 2}},
               {0x14401110u, {4, 1}},
               {0x12345678u, {1, 1}}};
  for (const Case& c : cases) {
    const TavEncodeJPEGOption jpeg(75, static_cast<std::int32_t>(c.code));
    const TavWriteTIFFOption o(200, 200, 4, 0, &jpeg);
    EXPECT_EQ(o.compression.code(), 7u);
    EXPECT_EQ(o.ycbcr_sub_sampling, c.sub_sampling) << std::hex << c.code;
  }
}

TEST(WriteTIFFOption, MixedRasterContentOptions) {
  tavtest::StatusScope scope(true);
  const TavMMROption mmr({.end_code = 1});
  const TavEncodeJPEGOption jpeg(75, 0x11101110);
  const TavWriteTIFFMRCOption good(0, 200, 200, 0, &mmr, &jpeg, nullptr, 2, 8);
  EXPECT_TRUE(scope.messager.reports.empty());
  // 18 is 16 + 2; the child option below carries the 16 alone.
  EXPECT_EQ(good.new_subfile_type, 18u);
  EXPECT_EQ(good.image_layer, (std::vector<std::uint32_t>{2, 0}));
  EXPECT_EQ(good.compression.code(), 4u);
  EXPECT_TRUE(good.is_mrc_primary());
  EXPECT_EQ(good.background_reduction, 2u);
  EXPECT_EQ(good.foreground_reduction, 8u);
  const TavMHOption mh({.end_code = 1, .eol = 1});
  struct Bad {
    int mode;
    const TavCodingOption* background;
    std::uint32_t reduction;
  } bad[] = {{1, nullptr, 3}, {1, nullptr, 16}, {1, &mh, 1}, {3, nullptr, 1}, {-1, nullptr, 1}};
  for (const Bad& b : bad) {
    scope.messager.reports.clear();
    const TavWriteTIFFMRCOption o(b.mode, 200, 200, 0, &mmr, b.background, nullptr, b.reduction, 1);
    EXPECT_TRUE(scope.messager.has(-2, "TavWriteTIFFMRCOption::TavWriteTIFFMRCOption()")) << b.mode;
    EXPECT_FALSE(o.is_mrc_primary());
  }
  const TavWriteTIFFMRCChildOption child(100, 100, &jpeg);
  EXPECT_EQ(child.new_subfile_type, 16u);
  EXPECT_EQ(child.image_layer, (std::vector<std::uint32_t>{0, 0}));
  EXPECT_EQ(child.compression.code(), 7u);
}
