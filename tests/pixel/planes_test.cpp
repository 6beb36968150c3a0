/*
 * Builds plane-selecting, plane-merging and constant-colour links over small in-memory images,
 * reads them to the end and compares the lines with bytes worked out in the test. Refused inputs
 * are checked through the code and text caught by a StatusScope as well as the null result. A link
 * that was created takes its inputs with it when it ends, whereas after a refusal the test must
 * end them itself. Each test closes by expecting a live count of zero, so an input ended by nobody
 * shows up as a failure.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/color_type.h"
#include "tav/pixel/constant_color.h"
#include "tav/pixel/merge_planes.h"
#include "tav/pixel/select_plane.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A negative height means as many lines as there are rows. Passing a height lets the header
// promise more lines than the reader will deliver, and empty rows give a header of height 0,
// enough where only the description is examined.
TavRead* lines(int width, int bits, int samples, std::vector<Bytes> rows, TavColorType* ct = nullptr, int height = -1,
               int encode = kTavRaw) {
  TavHeader h = tavtest::raw_header(width, height < 0 ? static_cast<int>(rows.size()) : height, bits, samples);
  h.color_type = ct;
  h.encode_type = encode;
  return tavtest::LinesReader::create(h, std::move(rows));
}

using tavtest::read_all;

TavColorType* const kRGB = TavColorType::s_rgb();
TavColorType* const kLab = TavColorType::itu_lab();

// Bytes count upwards from `base`. The longest row here is 17 * 3 = 51 bytes, so the background
// runs from 0 to 50 at most and the foreground from 100 to 150, and a byte's value tells both its
// source and its position.
std::vector<std::uint8_t> pixels(int n, int p, std::uint8_t base) {
  std::vector<std::uint8_t> v(static_cast<std::size_t>(n * p));
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(base + i);
  return v;
}

}  // namespace

TEST(SelectPlane, PixelsComeFromTheForegroundWhereTheMaskSelects) {
  struct Case {
    int width, mask_bits, p;
    // In an 8-bit mask any value but zero selects, so 1 works like 255. In a 1-bit mask the high
    // bit is the leftmost pixel: {0xFF, 0x40} at width 10 selects pixels 0 to 7 and 9 but not 8.
    // Widths 9 and 17 put one pixel past a group of eight.
    std::vector<std::uint8_t> mask;
    std::vector<bool> selected;
  } cases[] = {
      {3, 8, 1, {0, 1, 255}, {false, true, true}},
      {3, 1, 3, {0xA0}, {true, false, true}},
      {10, 1, 1, {0xFF, 0x40}, {true, true, true, true, true, true, true, true, false, true}},
      {8, 1, 4, {0xFF}, std::vector<bool>(8, true)},
      {9, 8, 4, {0, 0, 0, 0, 7, 0, 0, 0, 1}, {false, false, false, false, true, false, false, false, true}},
      {17,
       1,
       3,
       {0x81, 0x00, 0x80},
       {true, false, false, false, false, false, false, true, false, false, false, false, false, false, false, false,
        true}},
  };
  for (const auto& c : cases) {
    auto bg = pixels(c.width, c.p, 0);
    auto fg = pixels(c.width, c.p, 100);
    // The order of inputs is fixed: mask, then background, then foreground. Only the last two
    // carry the colour type that the result is expected to report.
    TavRoot* link =
        TavSelectPlaneMask::create({lines(c.width, c.mask_bits, 1, {c.mask}), lines(c.width, 8, c.p, {bg}, kRGB),
                                    lines(c.width, 8, c.p, {fg}, kRGB)});
    ASSERT_NE(link, nullptr);
    TavHeader h(link);
    EXPECT_EQ(h.samples_per_pixel, c.p);
    EXPECT_EQ(h.color_type, kRGB);
    auto out = read_all(link);
    ASSERT_EQ(out.size(), 1u);
    // Starts from the background and replaces all p bytes of each selected pixel. With mask 0xA0
    // and p = 3 the line becomes 100 101 102, 3 4 5, 106 107 108.
    std::vector<std::uint8_t> want(bg);
    for (int i = 0; i < c.width; ++i)
      if (c.selected[static_cast<std::size_t>(i)])
        for (int s = 0; s < c.p; ++s)
          want[static_cast<std::size_t>(i * c.p + s)] = fg[static_cast<std::size_t>(i * c.p + s)];
    EXPECT_EQ(out[0], want) << "width " << c.width << " mask bits " << c.mask_bits << " p " << c.p;
    link->end();
  }
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(SelectPlane, RefusalsCarryTheirFactorysText) {
  tavtest::StatusScope scope(true);
  struct Case {
    int mask_width, mask_bits, bg_width, p;
    TavColorType* fg_type;
    int encode;
    int code;
    // The text names the factory that refused, which need not be the one called. Two samples per
    // pixel pass the outer checks and are turned down under the TavSelectPlaneMask8 name, while a
    // 4-bit mask is refused by TavSelectPlaneMask itself, both with -50. Differing colour types, a
    // mask 100 wide against planes of 101, and a coded foreground give -3.
    const char* text;
  } cases[] = {
      {4, 8, 4, 3, kLab, 0, -3, "TavSelectPlaneMask::create()"},
      {4, 8, 4, 2, kRGB, 0, -50, "TavSelectPlaneMask8::create()"},
      {4, 4, 4, 3, kRGB, 0, -50, "TavSelectPlaneMask::create()"},
      {100, 8, 101, 3, kRGB, 0, -3, "TavSelectPlaneMask::create()"},
      {4, 8, 4, 3, kRGB, kTavMMR, -3, "TavSelectPlaneMask::create()"},
  };
  for (const auto& c : cases) {
    // Several cases expect the same code and text, so a report left from the case before would let
    // this one pass wrongly.
    scope.messager.reports.clear();
    TavRead* mask = lines(c.mask_width, c.mask_bits, 1, {});
    TavRead* bg = lines(c.bg_width, 8, c.p, {}, kRGB);
    TavRead* fg = lines(c.bg_width, 8, c.p, {}, c.fg_type, -1, c.encode);
    EXPECT_EQ(TavSelectPlaneMask::create({mask, bg, fg}), nullptr);
    EXPECT_TRUE(scope.messager.has(c.code, c.text)) << c.text;
    // A failed factory leaves its inputs abandoned and still the caller's.
    EXPECT_EQ(mask->lock_state(), 3);
    mask->end();
    bg->end();
    fg->end();
  }
  // Two inputs where three are needed report -2, as the empty lists below do, each under the text
  // of the factory that was called.
  EXPECT_EQ(TavSelectPlaneMask::create({nullptr, nullptr}), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavSelectPlaneMask()"));
  EXPECT_EQ(TavSelectPlaneMask1::create({}), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavSelectPlaneMask1()"));
  EXPECT_EQ(TavSelectPlane24Mask8::create({}), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavSelectPlane24Mask8::create()"));
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(MergePlanes, InterleavesPlanesUnderTheGivenColourType) {
  TavRead* short_plane = lines(2, 8, 1, {{3, 4}}, nullptr, 2);  // says two lines, delivers one
  TavRoot* m = TavMerge8bitPlanes::create(
      {lines(2, 8, 1, {{1, 2}, {7, 8}}), short_plane, lines(2, 8, 1, {{5, 6}, {9, 9}})}, kRGB);
  ASSERT_NE(m, nullptr);
  TavHeader h(m);
  EXPECT_EQ(h.samples_per_pixel, 3);
  EXPECT_EQ(h.color_type, kRGB);
  auto out = read_all(m);  // the second plane ends after one line, so the image does too
  ASSERT_EQ(out.size(), 1u);
  // One byte is taken from each plane in turn, so {1, 2}, {3, 4} and {5, 6} become the pixels 1 3
  // 5 and 2 4 6.
  EXPECT_EQ(out[0], (std::vector<std::uint8_t>{1, 3, 5, 2, 4, 6}));
  m->end();

  TavRead* one = lines(5, 1, 1, {});
  // A single plane comes back as the same pointer, even with 1-bit samples, so there is no new
  // link and `one` is ended just once.
  EXPECT_EQ(TavMerge8bitPlanes::create({one}, kRGB), one);
  one->end();

  tavtest::StatusScope scope(true);
  TavRead* a = lines(2, 8, 1, {{1, 2}, {3, 4}});
  TavRead* b = lines(2, 8, 1, {{1, 2}});
  // The planes have the same width but 2 lines against 1, and the differing heights give -3. A
  // null plane gives -1 and an empty list -2.
  EXPECT_EQ(TavMerge8bitPlanes::create({a, b}, kRGB), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavMerge8bitPlanes::create()"));
  EXPECT_EQ(TavMerge8bitPlanes::create({a, nullptr}, kRGB), nullptr);
  EXPECT_TRUE(scope.messager.has(-1, "TavMerge8bitPlanes::create()"));
  EXPECT_EQ(TavMerge8bitPlanes::create({}, kRGB), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavMerge8bitPlanes::create()"));
  a->end();
  b->end();
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(ConstantColour, RawLinesOfOneColour) {
  struct Case {
    int width, bits, samples;
    // For 1-bit samples any colour but zero sets whole bytes: at width 10 both bytes are 0xFF,
    // including the 6 bits past the last pixel. 8-bit colours are repeated as given, one byte per
    // sample.
    std::vector<std::uint8_t> colour, line;
  } cases[] = {
      {4, 8, 3, {10, 20, 30}, {10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30}},
      {10, 1, 1, {7}, {0xFF, 0xFF}},
      {10, 1, 1, {1}, {0xFF, 0xFF}},
      {10, 1, 1, {0}, {0x00, 0x00}},
      {3, 8, 1, {200}, {200, 200, 200}},
  };
  for (const auto& c : cases) {
    TavHeader h;
    h.width = c.width;
    h.height = 3;
    h.bits_per_sample = c.bits;
    h.samples_per_pixel = c.samples;
    h.color_type = kRGB;
    TavRoot* src = TavGenerateConstantColorRaster(h, c.colour.data());
    ASSERT_NE(src, nullptr);
    auto out = read_all(src);
    ASSERT_EQ(out.size(), 3u);
    for (const auto& l : out) EXPECT_EQ(l, c.line);
    auto* r = tav_as_read(src);
    // Reading has used up all 3 lines, so skipping needs a reset first. After it, 2 lines are
    // skipped, then a request for 5 finds only 1 left, then none remain.
    r->reset();
    EXPECT_EQ(r->skip(2), 2);
    EXPECT_EQ(r->skip(5), 1);
    EXPECT_EQ(r->skip(1), 0);
    src->end();
  }
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(ConstantColour, RefusedDescriptions) {
  tavtest::StatusScope scope(true);
  TavHeader h;
  h.width = 4;
  h.height = 2;
  h.bits_per_sample = 8;
  h.samples_per_pixel = 1;
  h.color_type = kRGB;
  // With a map of two entries the colour byte is an index, so 1 is the last one accepted and 2 is
  // refused.
  const std::uint8_t two = 2, one = 1;
  h.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8x3(2));
  EXPECT_EQ(TavGenerateConstantColorRaster(h, &two), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavGenerateConstantColorRasterRaw::create()"));
  TavRoot* ok = TavGenerateConstantColorRaster(h, &one);
  ASSERT_NE(ok, nullptr);
  ok->end();
  h.colormap.release();

  // No generator codes lines: each coding is refused with its report, not silently.
  for (const std::int32_t coding : {kTavJPEG, kTavMMR, kTavMH}) {
    SCOPED_TRACE(coding);
    scope.messager.reports.clear();
    h.encode_type = coding;
    EXPECT_EQ(TavGenerateConstantColorRaster(h, &one), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, "TavGenerateConstantColorRaster::TavGenerateConstantColorRaster()"));
  }

  // Raw coding is put back so that the sample depth is the only thing wrong in the next two
  // attempts.
  h.encode_type = kTavRaw;
  for (int bits : {4, 16}) {
    h.bits_per_sample = bits;
    EXPECT_EQ(TavGenerateConstantColorRaster(h, &one), nullptr);
  }
  h.bits_per_sample = 8;
  h.color_type = nullptr;
  EXPECT_EQ(TavGenerateConstantColorRaster(h, &one), nullptr);
  h.encode_type = kTavRLE;
  EXPECT_EQ(TavGenerateConstantColorRaster(h, &one), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavGenerateConstantColorRaster::TavGenerateConstantColorRaster()"));
  EXPECT_EQ(TavRoot::live_count(), 0);
}
