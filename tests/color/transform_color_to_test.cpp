/*
 * Checks which chain of links TavTransformColorTo::create() builds between two colour types, and
 * which pixels come out of it. Most tests put a source with known lines under create(), look at
 * the header and the number of links, then read through the chain and compare with pixels worked
 * out beforehand. The ITU Lab route is compared with a second conversion instead, and the colormap
 * tests expect changed entries under unchanged index lines. The refusal tests take the live object
 * count after the source exists and before create(), so that an equal count afterwards means the
 * failed call left no link behind.
 */
#include <gtest/gtest.h>

#include <memory>

#include "color/color_support.h"
#include "support/status_seam.h"
#include "tav/color/colormap_to.h"
#include "tav/color/lut.h"
#include "tav/color/mdlut.h"
#include "tav/color/primaries.h"
#include "tav/color/transform_color_to.h"

using colortest::Bytes;
using colortest::header;
using colortest::Page;

namespace {

using Type = TavColorType;
constexpr const char* kCreate = "TavTransformColorTo::create()";

// Links between link and src (0 when link is src), or -1 when src is not below link.
int links_above(const TavRoot* link, const TavRoot* src) {
  int n = 0;
  // The walk stops either on src or on null past the top of the chain, and link itself tells the
  // two apart afterwards. With src, A, B stacked in that order, starting from B gives 2.
  for (; link && link != src; link = link->first_upstream()) ++n;
  return link ? n : -1;
}

}  // namespace

TEST(TransformColorTo, LuminanceRowComesFromTheSrgbPrimaries) {
  const TavMatrix<double> xyz = tav_srgb_to_xyz_matrix();
  const double rows[3][3] = {
      {0.412411, 0.357584, 0.180454}, {0.21265, 0.715169, 0.072182}, {0.019332, 0.119195, 0.950393}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(xyz.at(i, j), rows[i][j], 1e-6) << i << "," << j;
  // The D65 white maps to RGB (1, 1, 1).
  const TavMatrix<double> to_rgb = tav_bt709_primaries.xyz_to_rgb_matrix(tav_white_d65);
  // The white's XYZ goes through the matrix as a column vector, so each row's sum is one of R, G
  // and B and has to come out as 1.
  const double w[3] = {tav_white_d65.x, tav_white_d65.y, tav_white_d65.z};
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(to_rgb.at(i, 0) * w[0] + to_rgb.at(i, 1) * w[1] + to_rgb.at(i, 2) * w[2], 1.0, 1e-12);
  // Gray has to be exactly the Y row (index 1) of the RGB to XYZ matrix, hence EXPECT_EQ and no
  // tolerance. Were the two derived separately, a rounding difference would already fail here.
  const TavMatrix<double> gray = tav_rgb_to_gray_matrix();
  ASSERT_EQ(gray.rows(), 1);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(gray.at(0, j), xyz.at(1, j));
}

// Expected pixels are worked by hand from the route's formulas: 8-bit matrices in 20.12 fixed point
// (coefficient x 4096 truncated, offset x 255, clipped, + 2048 >> 12). Gray is the luminance row
// 0.2126495, 0.7151687, 0.0721818 (870, 2929, 295 in fixed point); YCbCr to RGB is the inverse of
// the JFIF-like matrix: rows (4095, 0, 5744 | -2872), (4096, -1413, -2925 | 2169), (4095, 7255, 0 | -3627).
TEST(TransformColorTo, EveryNonLabRoute) {
  // Each row gives the input pixels, the expected output and the number of links the route takes.
  // For sRGB (10, 20, 30) to gray: 870*10 + 2929*20 + 295*30 = 76130, plus 2048 is 78178, and >>
  // 12 gives 19. YCbCr (128, 128, 128) does not return to neutral, because the coefficients are
  // truncated: red is 4095*128 + 5744*128 - 2872*255 = 527032, which rounds to 129, while green
  // comes to 127. CMYK (10, 20, 30, 40) to reversed gray adds K to the weighted inks, 18.6 + 40,
  // giving 59, and plain gray is 255 - 59 = 196.
  struct Case {
    Type* from;
    Type* to;
    Bytes in, out;
    int links;
  } cases[] = {
      {Type::s_rgb(),
       Type::s_gray(),
       {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 128, 128, 128},
       {54, 182, 18, 19, 128},
       1},
      {Type::s_rgb(), Type::s_gray_reverse(), {255, 0, 0, 255, 255, 255}, {201, 0}, 2},
      {Type::s_rgb(),
       Type::s_ycbcr(),
       {255, 0, 0, 0, 0, 0, 255, 255, 255, 10, 20, 30},
       {76, 84, 255, 0, 128, 128, 255, 128, 128, 18, 134, 122},
       1},
      {Type::s_rgb(), Type::hsl(), {10, 20, 30}, {149, 128, 20}, 1},
      {Type::s_rgb(), Type::cmy(), {0, 128, 255}, {255, 127, 0}, 1},
      {Type::s_rgb(),
       Type::s_cmyk(),
       {255, 0, 0, 0, 0, 0, 10, 20, 30},
       {0, 255, 255, 0, 0, 0, 0, 255, 20, 10, 0, 225},
       2},
      {Type::s_ycbcr(),
       Type::s_rgb(),
       {100, 50, 200, 128, 128, 128, 255, 128, 128, 76, 85, 255, 16, 200, 30},
       {202, 75, 0, 129, 127, 129, 255, 254, 255, 255, 0, 1, 0, 61, 144},
       1},
      {Type::s_ycbcr(), Type::s_gray(), {100, 50, 200}, {100}, 1},
      {Type::s_ycbcr(), Type::s_gray_reverse(), {100, 128, 128}, {155}, 3},  // (101, 99, 101), gray 100, inverted
      {Type::s_ycbcr(), Type::cmy(), {100, 50, 200}, {53, 180, 255}, 2},
      {Type::hsl(), Type::s_rgb(), {42, 255, 64, 0, 0, 128}, {128, 126, 0, 128, 128, 128}, 1},
      {Type::hsl(), Type::s_gray(), {0, 0, 128}, {128}, 2},
      {Type::s_gray(), Type::s_rgb(), {200, 0, 255}, {200, 200, 200, 0, 0, 0, 255, 255, 255}, 1},
      {Type::s_gray(), Type::s_gray_reverse(), {200}, {55}, 1},
      {Type::s_gray(), Type::s_cmyk(), {200}, {0, 0, 0, 55}, 2},
      {Type::s_gray(), Type::s_ycbcr(), {200}, {200, 128, 128}, 2},
      {Type::s_gray(), Type::hsl(), {200}, {0, 0, 200}, 2},
      {Type::s_gray(), Type::cmy(), {200}, {55, 55, 55}, 2},
      {Type::s_gray_reverse(), Type::s_gray(), {55}, {200}, 1},
      {Type::s_gray_reverse(), Type::s_cmyk(), {200}, {0, 0, 0, 200}, 1},
      {Type::s_gray_reverse(), Type::s_rgb(), {55}, {200, 200, 200}, 2},
      {Type::cmy(), Type::s_rgb(), {255, 127, 0}, {0, 128, 255}, 1},
      {Type::cmy(), Type::s_gray(), {0, 255, 255}, {54}, 2},
      {Type::s_cmyk(),
       Type::s_rgb(),
       {0, 0, 0, 255, 255, 255, 255, 255, 10, 20, 30, 40},
       {0, 0, 0, 0, 0, 0, 205, 195, 185},
       1},
      {Type::s_cmyk(), Type::s_gray(), {0, 0, 0, 0, 0, 0, 0, 255, 10, 20, 30, 40, 255, 0, 0, 0}, {255, 0, 196, 201}, 1},
      {Type::s_cmyk(),
       Type::s_gray_reverse(),
       {0, 0, 0, 0, 0, 0, 0, 255, 10, 20, 30, 40, 255, 0, 0, 0},
       {0, 255, 59, 54},
       1},
      {Type::s_cmyk(), Type::cmy(), {10, 20, 30, 40}, {50, 60, 70}, 2},
      {Type::icc_lab(), Type::icc_lstar(), {200, 128, 128, 7, 0, 255}, {200, 7}, 1},
  };
  for (const auto& c : cases) {
    const int in_channels = c.from->channels();
    // The width follows from the sample count, so a row may hold as many pixels as it likes: 15
    // bytes of sRGB make a line of 5. The input length must be a multiple of the channel count, or
    // the division drops the remainder.
    const auto width = static_cast<std::int32_t>(c.in.size()) / in_channels;
    TavRoot* src = tavtest::make_source(header(width, 1, 8, in_channels, c.from), {c.in});
    TavRoot* link = TavTransformColorTo::create(src, c.to);
    ASSERT_NE(link, nullptr);
    // Header and link count are taken before read_and_end(), which receives the chain last; the
    // test does not touch link or src after that.
    const TavHeader h(link);
    EXPECT_EQ(h.color_type, c.to);
    EXPECT_EQ(h.samples_per_pixel, c.to->channels());
    EXPECT_EQ(h.bits_per_sample, 8);
    EXPECT_EQ(links_above(link, src), c.links) << c.in.size();
    EXPECT_EQ(colortest::read_and_end(link), Page({c.out})) << static_cast<int>(c.in[0]) << " " << c.out.size();
  }
}

TEST(TransformColorTo, SixteenBitSamplesTakeTheSameRoutes) {
  // The samples are full 16-bit values, so inversion is against 65535: gray 1000 becomes 64535.
  // For HSL, (40000, 20000, 50000) has lightness (50000 + 20000) / 2 = 35000, saturation 30000 /
  // (131070 - 70000) = 0.4912 or 32193, and hue (4 + 20000 / 30000) / 6 = 0.7778 or 50972.
  struct Case {
    Type* from;
    Type* to;
    std::vector<std::uint16_t> in, out;
  } cases[] = {
      {Type::s_gray(), Type::s_rgb(), {1000}, {1000, 1000, 1000}},
      {Type::s_gray(), Type::s_gray_reverse(), {1000}, {64535}},
      {Type::s_rgb(), Type::s_cmyk(), {65535, 0, 0}, {0, 65535, 65535, 0}},
      {Type::s_rgb(), Type::hsl(), {40000, 20000, 50000}, {50972, 32193, 35000}},
  };
  for (const auto& c : cases) {
    const int channels = c.from->channels();
    TavRoot* src =
        tavtest::make_source(header(static_cast<std::int32_t>(c.in.size()) / channels, 1, 16, channels, c.from),
                             {colortest::bytes_of(c.in)});
    const Page out = colortest::read_and_end(TavTransformColorTo::create(src, c.to));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(colortest::words_of<std::uint16_t>(out[0]), c.out);
  }
}

// Samples per pixel that the colour type does not have: no route reads such lines.
TEST(TransformColorTo, SamplesThatDoNotFitTheColourTypeAreRefused) {
  // With true the scope collects reports and create() returns null, so the codes can be inspected;
  // a default scope makes the report throw, as the last test in this file uses.
  tavtest::StatusScope scope(true);
  struct Case {
    Type* from;
    int samples;
    Type* to;
  } cases[] = {
      {Type::s_rgb(), 255, Type::s_gray()}, {Type::s_rgb(), 255, Type::itu_lab()}, {Type::s_rgb(), 1, Type::s_cmyk()},
      {Type::s_gray(), 3, Type::s_rgb()},   {Type::s_cmyk(), 3, Type::s_rgb()},    {Type::itu_lab(), 4, Type::s_rgb()},
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    // The line is sized for the widest case, 2 pixels of 255 samples, and is longer than the other
    // cases need. No pixel is read here, since create() has to refuse on the header alone.
    TavRoot* src = tavtest::make_source(header(2, 1, 8, c.samples, c.from), {Bytes(2 * 255, 1)});
    const std::int64_t live = TavRoot::live_count();
    EXPECT_EQ(TavTransformColorTo::create(src, c.to), nullptr) << c.samples;
    // Asserted and not merely expected, because the next line indexes reports[0].
    ASSERT_FALSE(scope.messager.reports.empty()) << c.samples;
    // Only the sign is checked: these cases are turned down at different steps, and the code
    // depends on which step it is.
    EXPECT_LT(scope.messager.reports[0].code, 0) << c.samples;
    EXPECT_EQ(TavRoot::live_count(), live) << c.samples;
    // After a refusal the caller still owns the source, with nothing attached to it, and ends it
    // itself.
    EXPECT_TRUE(src->downstream().empty());
    src->end();
  }
}

TEST(TransformColorTo, SameTypeIsTheLinkItself) {
  tavtest::StatusScope scope(true);
  TavRoot* src = tavtest::make_source(header(2, 1, 8, 3, Type::s_rgb()), {Bytes(6, 1)});
  // No link is made when the type already matches, so the result and src are one object and it
  // must be ended once only.
  EXPECT_EQ(TavTransformColorTo::create(src, Type::s_rgb()), src);
  EXPECT_TRUE(src->downstream().empty());
  EXPECT_TRUE(scope.messager.reports.empty());
  src->end();
}

TEST(TransformColorTo, RefusalsLeaveNothingOnTheCallersLink) {
  tavtest::StatusScope scope(true);
  // Two kinds of refusal are told apart. Code -2 stands for unusable arguments: a null link, a
  // null target or the unknown type as target. Code -304 is for a pair of types without a route,
  // which may only show after some steps have been built; those steps then have to be taken down
  // again.
  struct Case {
    bool link;
    Type* from;
    int samples;
    Type* to;
    int code;
  } cases[] = {
      {false, Type::s_rgb(), 3, Type::s_gray(), -2},
      {true, Type::s_rgb(), 3, nullptr, -2},
      {true, Type::unknown(), 3, Type::unknown(), -2},  // even when the link carries it
      {true, Type::s_rgb(), 3, Type::ntsc_rgb(), -304},
      {true, Type::s_gray(), 1, Type::ntsc_rgb(), -304},          // after gray to RGB was built
      {true, Type::s_gray_reverse(), 1, Type::ntsc_rgb(), -304},  // after two steps were built
      {true, Type::s_cmyk(), 4, Type::ntsc_rgb(), -304},
      {true, Type::ntsc_rgb(), 3, Type::s_rgb(), -304},
      {true, nullptr, 3, Type::s_rgb(), -304},
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    // Eight bytes cover 2 pixels of 4 samples, the widest case. The row without a link passes
    // null, so the downstream check and end() below are skipped for it.
    TavRoot* src = c.link ? tavtest::make_source(header(2, 1, 8, c.samples, c.from), {Bytes(8, 1)}) : nullptr;
    const std::int64_t live = TavRoot::live_count();
    EXPECT_EQ(TavTransformColorTo::create(src, c.to), nullptr);
    ASSERT_FALSE(scope.messager.reports.empty());
    // The first report has to be the one from create() itself, with its own name as text, even
    // where intermediate steps had already succeeded.
    EXPECT_EQ(scope.messager.reports[0].code, c.code);
    EXPECT_EQ(scope.messager.reports[0].text, kCreate);
    EXPECT_EQ(TavRoot::live_count(), live);
    if (src) {
      EXPECT_TRUE(src->downstream().empty());
      src->end();
    }
  }
}

// itu_lab reaches sRGB through the sampled 17-point grid (one reader link over the engine), and
// every other target from there: the same links and pixels as the sRGB route from that output.
TEST(TransformColorTo, EveryItuLabRoute) {
  // A ramp of 64 pixels that moves all three samples together: the first from 0 to 252, the second
  // from 96 to 159, the third from 32 to 158. None of them leaves the byte range, so the casts
  // lose nothing. With the two pixels appended below the line is 66 wide.
  Bytes lab;
  for (int i = 0; i < 64; ++i)
    lab.insert(lab.end(), {static_cast<std::uint8_t>(4 * i), static_cast<std::uint8_t>(128 + i - 32),
                           static_cast<std::uint8_t>(96 + 2 * i - 64)});
  lab.insert(lab.end(), {255, 128, 96, 0, 128, 96});
  const auto width = static_cast<std::int32_t>(lab.size() / 3);
  TavRoot* to_rgb =
      TavTransformColorTo::create(tavtest::make_source(header(width, 1, 8, 3, Type::itu_lab()), {lab}), Type::s_rgb());
  // The cast proves that the top link is the grid reader, not merely a link with sRGB output.
  ASSERT_NE(dynamic_cast<TavReadMDLUT*>(to_rgb), nullptr);
  const Page rgb = colortest::read_and_end(to_rgb);
  ASSERT_EQ(rgb.size(), 1u);
  EXPECT_EQ(Bytes(rgb[0].end() - 6, rgb[0].end()), Bytes({255, 255, 255, 0, 0, 0}));  // paper white, black
  for (Type* target : {Type::s_ycbcr(), Type::hsl(), Type::s_gray(), Type::s_gray_reverse(), Type::cmy(),
                       Type::s_cmyk(), Type::icc_lab(), Type::icc_lstar()}) {
    // The sRGB pixels just read become the source of a second, separate conversion. Its output and
    // link count are the reference for the direct route, so this test catches a difference between
    // the two routes but not an error they share.
    TavRoot* rgb_src = tavtest::make_source(header(width, 1, 8, 3, Type::s_rgb()), rgb);
    TavRoot* onward = TavTransformColorTo::create(rgb_src, target);
    const int onward_links = links_above(onward, rgb_src);
    const Page want = colortest::read_and_end(onward);
    TavRoot* src = tavtest::make_source(header(width, 1, 8, 3, Type::itu_lab()), {lab});
    TavRoot* link = TavTransformColorTo::create(src, target);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(TavHeader(link).color_type, target);
    // The extra 1 is the grid reader that takes ITU Lab to sRGB; the remaining links must match
    // the route from sRGB.
    EXPECT_EQ(links_above(link, src), 1 + onward_links) << target->channels();
    EXPECT_EQ(colortest::read_and_end(link), want);
  }
}

TEST(TransformColorTo, ItuLabSamplesOtherThanThreeBytesAreRefused) {
  tavtest::StatusScope scope(true);
  // Two ways to break the three-byte rule: 16 bits with 3 samples, then 8 bits with 4 samples. Six
  // bytes fill the one pixel of the first case and are more than the second needs.
  for (int bits : {16, 8}) {
    scope.messager.reports.clear();
    TavRoot* src = tavtest::make_source(header(1, 1, bits, bits == 8 ? 4 : 3, Type::itu_lab()), {Bytes(6, 1)});
    EXPECT_EQ(TavTransformColorTo::create(src, Type::s_rgb()), nullptr);
    ASSERT_FALSE(scope.messager.reports.empty());
    EXPECT_EQ(scope.messager.reports[0].code, -50);
    // Unlike the refusals above, the first report carries the name of the grid link's own
    // create().
    EXPECT_EQ(scope.messager.reports[0].text, "TavTransformColorByMDLUT<T,MDLUT>::create()");
    EXPECT_TRUE(src->downstream().empty());
    src->end();
  }
}

// The grid is sampled once per link: reading, resetting and reading again sample nothing more.
TEST(TransformColorTo, ItuLabGridIsBuiltOncePerLink) {
  const Page lines = {Bytes({255, 128, 96, 100, 100, 100}), Bytes({0, 128, 96, 50, 200, 30})};
  TavRoot* link =
      TavTransformColorTo::create(tavtest::make_source(header(2, 2, 8, 3, Type::itu_lab()), lines), Type::s_rgb());
  // Both counters are read after create(), so the grid has to be sampled while the link is built.
  // Sampling put off until the first read would raise the count and fail the checks below.
  const std::int64_t grids = tav_mdlut_sampled_grids();
  const std::int64_t fills = tav_tablized_lut_fills();
  TavRead* r = tav_as_read(link);
  const Page first = tavtest::read_all(r);
  r->reset();
  // reset() has to rewind the whole chain: the second pass must deliver both lines again with the
  // same pixels.
  EXPECT_EQ(tavtest::read_all(r), first);
  EXPECT_EQ(tav_mdlut_sampled_grids(), grids);
  EXPECT_EQ(tav_tablized_lut_fills(), fills);
  link->end();
}

// Two three-channel entries converted, in one step (ITU Lab to sRGB) or over several (sRGB to
// CMYK); the index lines stay.
TEST(TransformColorTo, TwoEntryColormapsConvert) {
  const struct {
    const char* name;
    TavColorType* from;
    Bytes entries;
    TavColorType* to;
    Bytes want;
  } cases[] = {
      {"ITU Lab to sRGB", Type::itu_lab(), {255, 128, 96, 0, 128, 96}, Type::s_rgb(), {255, 255, 255, 0, 0, 0}},
      {"sRGB to CMYK, several steps",
       Type::s_rgb(),
       {255, 0, 0, 10, 20, 30},
       Type::s_cmyk(),
       {0, 255, 255, 0, 20, 10, 0, 225}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The header has 1 sample per pixel, since the lines hold indices, while the colour type
    // describes the 3-channel colormap entries. The constructor arguments are bits, channels,
    // entries and data.
    TavHeader h = header(2, 1, 8, 1, c.from);
    h.colormap = TavCountedPtr<TavColormap>(new TavColormap(8, 3, 2, c.entries.data()));
    TavRoot* link = TavTransformColorTo::create(tavtest::make_source(h, {{1, 0}}), c.to);
    const TavHeader out(link);
    ASSERT_TRUE(out.colormap);
    EXPECT_EQ(out.color_type, c.to);
    // The comparison covers as many bytes as expected: 2 entries of 3 channels for sRGB, 2 of 4
    // for CMYK.
    EXPECT_EQ(Bytes(out.colormap->data(), out.colormap->data() + c.want.size()), c.want);
    EXPECT_EQ(colortest::read_and_end(link), Page({{1, 0}}));
  }
}

TEST(TransformColorTo, ColormappedImagesConvertTheirColormap) {
  // 4-bit indices over a 16-entry gray colormap: the lines stay, the colormap becomes RGB.
  TavHeader h = header(4, 2, 4, 1, Type::s_gray());
  Bytes gray(16);
  // Steps of 17 spread the 16 entries over the full byte range, 0 to 255, and make each entry
  // distinct, so a shifted or swapped entry shows up.
  for (int i = 0; i < 16; ++i) gray[i] = static_cast<std::uint8_t>(17 * i);
  h.colormap = TavCountedPtr<TavColormap>(new TavColormap(8, 1, 16, gray.data()));
  // Two 4-bit indices share a byte, so a line of 4 pixels is 2 bytes long.
  const Page lines = {{0x01, 0x23}, {0xFE, 0xDC}};
  TavRoot* src = tavtest::make_source(h, lines);
  TavRoot* link = TavTransformColorTo::create(src, Type::s_rgb());
  ASSERT_NE(dynamic_cast<TavTransformColormapTo*>(link), nullptr);
  const TavHeader out(link);
  EXPECT_EQ(out.color_type, Type::s_rgb());
  // The header still describes the index lines, 4 bits and 1 sample, although the type is now RGB;
  // the 8 bits and 3 channels belong to the colormap.
  EXPECT_EQ(out.bits_per_sample, 4);
  EXPECT_EQ(out.samples_per_pixel, 1);
  ASSERT_TRUE(out.colormap);
  EXPECT_EQ(out.colormap->entries(), 16);
  EXPECT_EQ(out.colormap->channels(), 3);
  EXPECT_EQ(out.colormap->bits(), 8);
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out.colormap->data()[3 * i + c], 17 * i) << i;
  EXPECT_EQ(h.colormap->channels(), 1);  // the input's colormap is untouched
  EXPECT_EQ(colortest::read_and_end(link), lines);
}

TEST(TransformColorTo, ColormapConversionFailures) {
  tavtest::StatusScope scope(true);
  TavRoot* plain = tavtest::make_source(header(2, 1, 8, 1, Type::s_gray()), {Bytes(2, 0)});
  // Called directly on a link that has no colormap, which is an argument error (-2) and not a
  // missing route.
  EXPECT_EQ(TavTransformColormapTo::create(plain, Type::s_rgb(), tav_default_itu_lab_range()), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavTransformColormapTo::create()"));
  plain->end();

  scope.messager.reports.clear();
  TavHeader h = header(2, 1, 8, 1, Type::s_gray());
  const Bytes gray = {0, 255};
  h.colormap = TavCountedPtr<TavColormap>(new TavColormap(8, 1, 2, gray.data()));
  TavRoot* src = tavtest::make_source(h, {{1, 0}});
  const std::int64_t live = TavRoot::live_count();
  // The source does have a colormap here, but its type has no route to the target. The failure
  // must come back as -304 under the outer create() name, with the source left as it was.
  EXPECT_EQ(TavTransformColorTo::create(src, Type::ntsc_rgb()), nullptr);
  ASSERT_FALSE(scope.messager.reports.empty());
  EXPECT_EQ(scope.messager.reports[0].code, -304);
  EXPECT_EQ(scope.messager.reports[0].text, kCreate);
  EXPECT_EQ(TavRoot::live_count(), live);
  EXPECT_TRUE(src->downstream().empty());
  src->end();
}

TEST(TransformColorTo, AThrowingReportStillTakesThePartialPathDown) {
  tavtest::StatusScope scope;  // the default observer throws
  // The two types fail at different depths: from gray one step has been built when the route runs
  // out, from reversed gray two. An exception leaving create() must release them just as a null
  // return does.
  for (Type* from : {Type::s_gray(), Type::s_gray_reverse()}) {
    TavRoot* src = tavtest::make_source(header(2, 1, 8, 1, from), {Bytes(2, 1)});
    const std::int64_t live = TavRoot::live_count();
    EXPECT_THROW(TavTransformColorTo::create(src, Type::ntsc_rgb()), TavStatus);
    EXPECT_EQ(TavRoot::live_count(), live);
    EXPECT_TRUE(src->downstream().empty());
    src->end();
  }
}
