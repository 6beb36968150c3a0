/*
 * Checks the RGB-to-HSL and HSL-to-RGB conversions against fixed codes, for round-trip error, for
 * inverse pairing and for refused sample layouts. The pixel tests wrap samples in a one-line
 * source, put a single conversion link on top and read the page back, so they exercise the link as
 * well as the arithmetic. The inverse test works on the transformers directly, and the refusal
 * test stops at creation and reads the collected status reports.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "color/color_support.h"
#include "support/status_seam.h"
#include "tav/color/hsl.h"

using colortest::Bytes;
using colortest::header;
using colortest::Page;

namespace {

using Px = std::vector<std::uint16_t>;

// One line of pixels through the RGB-to-HSL (or back) link at the given width.
Px through(bool to_hsl, int bits, const Px& pixels) {
  const auto n = static_cast<std::int32_t>(pixels.size() / 3);
  Bytes line;
  if (bits == 8) {
    for (auto v : pixels) line.push_back(static_cast<std::uint8_t>(v));
  } else {
    line = colortest::bytes_of(pixels);
  }
  TavRoot* src =
      tavtest::make_source(header(n, 1, bits, 3, to_hsl ? TavColorType::s_rgb() : TavColorType::hsl()), {line});
  TavRoot* link = to_hsl ? TavTransformColorRGBToHSL::create(src, TavColorType::hsl())
                         : TavTransformColorHSLToRGB::create(src, TavColorType::s_rgb());
  const Page out = colortest::read_and_end(link);
  // Any result other than exactly one line becomes an empty vector, which the callers' comparisons
  // and size checks then reject.
  if (out.size() != 1) return {};
  if (bits == 16) return colortest::words_of<std::uint16_t>(out[0]);
  return Px(out[0].begin(), out[0].end());
}

}  // namespace

TEST(Hsl, EightBitPixelsBothWays) {
  // Hue divides the circle into 256 steps, while saturation and lightness run to 255. For (10, 20,
  // 30) the hue is 210 degrees, and 210 / 360 * 256 = 149.3 gives 149; saturation is 20 / 40 of
  // 255, rounded to 128; lightness is the mean of 10 and 30. Going back, lightness 128 at full
  // saturation has a low level of 2 * 128 - 255 = 1, which is why red returns as (255, 1, 1).
  struct Case {
    bool to_hsl;
    Px in, out;
  } cases[] = {
      {true, {10, 20, 30}, {149, 128, 20}},  {true, {255, 0, 0}, {0, 255, 128}},
      {true, {0, 255, 0}, {85, 255, 128}},   {true, {0, 0, 255}, {171, 255, 128}},
      {true, {255, 255, 0}, {43, 255, 128}}, {true, {255, 0, 1}, {0, 255, 128}},   // hue 256 wraps to 0
      {true, {128, 128, 128}, {0, 0, 128}},  {false, {0, 255, 128}, {255, 1, 1}},  // not (255, 0, 0)
      {false, {85, 255, 128}, {3, 255, 1}},  {false, {171, 255, 128}, {3, 1, 255}},
      {false, {42, 255, 64}, {128, 126, 0}}, {false, {0, 0, 128}, {128, 128, 128}},
      {false, {255, 0, 0}, {0, 0, 0}},  // no saturation: the hue is ignored
  };
  for (const auto& c : cases)
    EXPECT_EQ(through(c.to_hsl, 8, c.in), c.out) << c.in[0] << "," << c.in[1] << "," << c.in[2];
}

TEST(Hsl, SixteenBitProductsDoNotWrap) {
  // Blue is largest, so the hue is (4 + 20000 / 30000) / 6 of 65536, or 50972. Lightness 35000
  // lies above the middle, so saturation is 30000 / (131070 - 70000) of 65535, or 32193.
  EXPECT_EQ(through(true, 16, {40000, 20000, 50000}), Px({50972, 32193, 35000}));
  // The hue numerator and the middle level's product leave 32 bits here.
  const Px hsl = through(true, 16, {65535, 1, 0});
  ASSERT_EQ(hsl.size(), 3u);
  const Px rgb = through(false, 16, hsl);
  ASSERT_EQ(rgb.size(), 3u);
  EXPECT_NEAR(rgb[0], 65535, 2);
  EXPECT_NEAR(rgb[1], 1, 2);
  EXPECT_NEAR(rgb[2], 0, 2);
}

TEST(Hsl, RoundTripsStayNearTheColour) {
  // Hue, saturation and lightness are quantised to the sample width: an 8-bit round trip comes
  // back within 4 codes (the hue keeps 8 bits), a 16-bit one of 8-bit colours scaled by 257 within
  // 4 of 65535.
  Px rgb8, rgb16;
  // The steps 15, 17 and 51 all divide 255, so both ends of each channel are among the 18 x 16 x 6
  // colours, and 255 * 257 = 65535 reaches the 16-bit top.
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 17)
      for (int b = 0; b < 256; b += 51) {
        rgb8.insert(rgb8.end(),
                    {static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(b)});
        rgb16.insert(rgb16.end(), {static_cast<std::uint16_t>(r * 257), static_cast<std::uint16_t>(g * 257),
                                   static_cast<std::uint16_t>(b * 257)});
      }
  const Px back8 = through(false, 8, through(true, 8, rgb8));
  const Px back16 = through(false, 16, through(true, 16, rgb16));
  ASSERT_EQ(back8.size(), rgb8.size());
  ASSERT_EQ(back16.size(), rgb16.size());
  int worst8 = 0, worst16 = 0;
  for (std::size_t i = 0; i < rgb8.size(); ++i) {
    worst8 = std::max(worst8, std::abs(back8[i] - rgb8[i]));
    worst16 = std::max(worst16, std::abs(back16[i] - rgb16[i]));
  }
  EXPECT_LE(worst8, 4);
  EXPECT_LE(worst16, 4);
}

TEST(Hsl, InversesAreTheOtherDirection) {
  CtRGBToHSL<UIntNBit<16>, UIntNBit<16>> forward;
  const InverseResult inv = forward.inverse();
  ASSERT_EQ(inv.kind, 0);
  // The inverse arrives as a raw pointer that the caller must delete. The cast below checks the
  // direction and both sample widths, since these are part of the type.
  std::unique_ptr<ColorTransformer> back(inv.transformer);
  using Back = CtHSLToRGB<UIntNBit<16>, UIntNBit<16>>;
  ASSERT_NE(dynamic_cast<Back*>(back.get()), nullptr);
  const InverseResult again = back->inverse();
  std::unique_ptr<ColorTransformer> forward_again(again.transformer);
  EXPECT_EQ(again.kind, 0);
  using Forward = CtRGBToHSL<UIntNBit<16>, UIntNBit<16>>;
  EXPECT_NE(dynamic_cast<Forward*>(forward_again.get()), nullptr);
}

TEST(Hsl, OtherSampleTypesFailAtInitiation) {
  tavtest::StatusScope scope(true);
  struct Case {
    bool to_hsl;
    int bits, format;
    const char* text;
  } cases[] = {
      {true, 4, 0, "TavTransformColorRGBToHSL::create_color_transformer()"},
      {true, 32, 3, "TavTransformColorRGBToHSL::create_color_transformer()"},
      {false, 1, 0, "TavTransformColorHSLToRGB::create_color_transformer()"},
  };
  for (const auto& c : cases) {
    // Without this, reports[0] would still be the previous case's report.
    scope.messager.reports.clear();
    TavRoot* src = tavtest::make_source(header(4, 1, c.bits, 3, nullptr, c.format), {Bytes(64, 0)});
    TavRoot* made =
        c.to_hsl ? TavTransformColorRGBToHSL::create(src, nullptr) : TavTransformColorHSLToRGB::create(src, nullptr);
    EXPECT_EQ(made, nullptr);
    ASSERT_FALSE(scope.messager.reports.empty());
    // The refusal itself is reported first; the link's failed initiation follows as a separate -1.
    EXPECT_EQ(scope.messager.reports[0].code, -50);
    EXPECT_EQ(scope.messager.reports[0].text, c.text);
    EXPECT_TRUE(scope.messager.has(-1, "TavTransformColor::initiate()"));
    // A refused create leaves the source with the caller, so it is ended here.
    src->end();
  }
}
