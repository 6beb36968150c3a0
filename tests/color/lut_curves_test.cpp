/*
 * Checks the one-dimensional colour curves, their tabulated forms and the links that apply
 * caller-supplied tables. Codes go straight through a transformer, first evaluated and then
 * tabulated, so that both must give the same anchor values. Further tests follow the ownership and
 * independence of inverses and clones, using the global count of table fills to prove that copying
 * evaluates nothing. The factories and the table link are then tried with widths and table sizes
 * that they must refuse.
 */
#include <gtest/gtest.h>

#include <memory>

#include "color/color_support.h"
#include "support/status_seam.h"
#include "tav/color/curves.h"

using colortest::Bytes;
using colortest::header;
using colortest::Page;

namespace {

using U8 = UIntNBit<8>;
using U16 = UIntNBit<16>;

// Each code as a pixel of that code in every channel through a transformer of the same count in
// and out; the codes out are channel 0's, after checking that every channel agrees.
std::vector<std::uint32_t> codes_through(ColorTransformer& t, const std::vector<std::uint32_t>& in) {
  const std::size_t m = static_cast<std::size_t>(t.input_channels());
  const std::size_t in_bytes = static_cast<std::size_t>(t.input_bits()) / 8;
  const std::size_t out_bytes = static_cast<std::size_t>(t.output_bits()) / 8;
  Bytes src(in.size() * m * in_bytes), dst(in.size() * m * out_bytes);
  for (std::size_t i = 0; i < in.size() * m; ++i) {
    const auto v = static_cast<std::uint16_t>(in[i / m]);
    if (in_bytes == 1)
      src[i] = static_cast<std::uint8_t>(v);
    else
      std::memcpy(&src[2 * i], &v, 2);
  }
  t.transform(src.data(), dst.data(), static_cast<unsigned>(in.size()));
  std::vector<std::uint32_t> out(in.size());
  for (std::size_t i = 0; i < in.size() * m; ++i) {
    std::uint32_t v = dst[i];
    if (out_bytes == 2) {
      std::uint16_t w;
      std::memcpy(&w, &dst[2 * i], 2);
      v = w;
    }
    // Channel 0 of each pixel supplies the answer, and the channels after it are compared with
    // that value.
    if (i % m == 0)
      out[i / m] = v;
    else
      EXPECT_EQ(v, out[i / m]) << "channel " << i % m;
  }
  return out;
}

}  // namespace

// The codes are the curves' own anchor values, reproduced with IEEE double and pow.
TEST(Curves, AnchorCodesThroughTheirTables) {
  struct Case {
    const char* name;
    std::unique_ptr<ColorTransformer> curve;
    std::vector<std::uint32_t> in, out;
  };
  // The lightness curve yields the cube-root term itself, not L*, so 0 gives 16 / 116 of 255 = 35.
  // Codes 2 and 3 lie on either side of its 0.008856 threshold: 2 / 255 takes the linear segment
  // to 51, and 3 / 255 takes the cube root to 58. Backwards, 35 / 255 is slightly less than 16 /
  // 116, and the negative result is held at 0.
  std::vector<Case> cases;
  cases.push_back({"lightness",
                   std::make_unique<CtBrightnessToLightness<U8, U8>>(1),
                   {0, 1, 2, 3, 128, 255},
                   {35, 43, 51, 58, 203, 255}});
  cases.push_back(
      {"brightness", std::make_unique<CtLightnessToBrightness<U8, U8>>(1), {0, 35, 53, 128, 255}, {0, 0, 2, 32, 255}});
  // (128 / 255) ^ 2.2 = 0.2195, times 65535 gives 14386. Code 1 is only 0.33 of a 16-bit step and
  // becomes 0, so the darkest codes do not survive a round trip.
  cases.push_back(
      {"gamma 8 to 16", std::make_unique<CtGamma<U8, U16>>(1, 2.2), {0, 1, 128, 255}, {0, 0, 14386, 65535}});
  cases.push_back(
      {"gamma 16 to 8", std::make_unique<CtGamma<U16, U8>>(1, 1 / 2.2), {0, 1, 14386, 65535}, {0, 2, 128, 255}});
  cases.push_back({"gray to L*", std::make_unique<CtGammaToLstar>(1, 2.2), {0, 10, 128, 255}, {0, 2, 138, 255}});
  cases.push_back(
      {"L* to gray", std::make_unique<CtLstarToGamma>(1, 2.2), {0, 20, 21, 138, 255}, {0, 29, 30, 128, 255}});
  for (auto& c : cases) {
    EXPECT_EQ(codes_through(*c.curve, c.in), c.out) << c.name << " evaluated";
    // The table is built from the curve that was just evaluated, so a difference between the two
    // checks points to the tabulation and not to the formula.
    std::unique_ptr<ColorTransformer> table(tav_make_tablized_lut(*c.curve));
    ASSERT_NE(table, nullptr) << c.name;
    EXPECT_EQ(codes_through(*table, c.in), c.out) << c.name << " tabulated";
  }
}

TEST(Curves, DerivedFieldsOfTheLstarCurves) {
  const CtGammaToLstar to(1, 2.2);
  // A 2.2 power followed by a cube root is a single power of 2.2 / 3. The threshold is the gray at
  // which that power reaches 6 / 29: (6 / 29) ^ (3 / 2.2) = 0.1167, between codes 29 and 30.
  EXPECT_EQ(to.gamma_third(), 0.7333333333333334);
  EXPECT_EQ(to.threshold(), std::pow(0.20689655172413793, 1.3636363636363635));
  const CtLstarToGamma back(1, 2.2);
  // The way back uses the reciprocal exponents 1 / 2.2 and 3 / 2.2.
  EXPECT_EQ(back.inverse_gamma(), 0.45454545454545453);
  EXPECT_EQ(back.three_inverse_gamma(), 1.3636363636363635);
}

TEST(Curves, InversesSwapTheCurveAndTheWidths) {
  CtGamma<U8, U16> gamma(3, 2.2);
  std::unique_ptr<ColorTransformer> table(tav_make_tablized_lut(gamma));
  // Inverting a table has to give another table, with the 8-to-16-bit widths exchanged and the
  // three channels kept. The codes below match those of the 16-to-8 gamma curve.
  const InverseResult inv = table->inverse();
  ASSERT_EQ(inv.kind, 0);
  std::unique_ptr<ColorTransformer> back(inv.transformer);
  using Back = CtTablizedLUT<U16, U8>;
  ASSERT_NE(dynamic_cast<Back*>(back.get()), nullptr);
  EXPECT_EQ(back->input_channels(), 3);
  EXPECT_EQ(codes_through(*back, {0, 1, 14386, 65535}), std::vector<std::uint32_t>({0, 2, 128, 255}));

  // Every inverse undoes its curve at a code the curve keeps apart from its neighbours.
  std::unique_ptr<ColorTransformer> lightness = std::make_unique<CtBrightnessToLightness<U16, U16>>(1);
  const InverseResult l = lightness->inverse();
  std::unique_ptr<ColorTransformer> brightness(l.transformer);
  using Brightness = CtLightnessToBrightness<U16, U16>;
  ASSERT_NE(dynamic_cast<Brightness*>(brightness.get()), nullptr);
  // The code makes the trip through 16-bit samples on both sides, where two roundings may move it
  // slightly, hence the tolerance of 2.
  EXPECT_NEAR(codes_through(*brightness, codes_through(*lightness, {30000}))[0], 30000, 2);

  // A bare table has no known curve to turn round, so its inverse reports kind 3 and hands over no
  // transformer. Only inverse() is called on this object, which has no table.
  CtLUT<U8, U8> plain(1, nullptr);
  const InverseResult none = plain.inverse();
  EXPECT_EQ(none.transformer, nullptr);
  EXPECT_EQ(none.kind, 3);
}

TEST(Curves, ClonesCopyTheTableAndNeverEvaluateAgain) {
  auto table =
      std::unique_ptr<ColorTransformer>(TavTransformColorLightness::create(TavColorAttributes(16, 3, 0), false));
  ASSERT_NE(table, nullptr);
  // Counted after creation, since making the table fills it; from here on the number must not
  // move.
  const std::int64_t fills = tav_tablized_lut_fills();
  std::unique_ptr<ColorTransformer> copy(table->clone());
  EXPECT_EQ(tav_tablized_lut_fills(), fills);
  const std::vector<std::uint32_t> in = {0, 100, 65535};
  // The expected codes are computed while the original still exists, because the next step
  // destroys it.
  const std::vector<std::uint32_t> expected = codes_through(*table, in);
  table.reset();  // the copy shares nothing with it
  EXPECT_EQ(codes_through(*copy, in), expected);
}

TEST(Curves, FactoriesByWidth) {
  tavtest::StatusScope scope(true);
  // Eight-bit gamma widens its output to 16 bits, as linear light in 8 bits would merge the dark
  // codes; 16-bit input stays at 16.
  std::unique_ptr<ColorTransformer> g8(TavTransformColorGamma::create(TavColorAttributes(8, 3, 0), 2.2));
  ASSERT_NE(g8, nullptr);
  EXPECT_EQ(g8->input_bits(), 8);
  EXPECT_EQ(g8->output_bits(), 16);
  std::unique_ptr<ColorTransformer> g16(TavTransformColorGamma::create(TavColorAttributes(16, 1, 0), 2.2));
  ASSERT_NE(g16, nullptr);
  EXPECT_EQ(g16->output_bits(), 16);
  std::unique_ptr<ColorTransformer> l8(TavTransformColorLightness::create(TavColorAttributes(8, 1, 0), true));
  ASSERT_NE(l8, nullptr);
  // The flag selects the direction: with true, 128 becomes 32, the cube of 128 / 255 scaled to
  // 255, as in the brightness curve.
  EXPECT_EQ(codes_through(*l8, {128}), std::vector<std::uint32_t>({32}));
  struct Case {
    bool gamma;
    int bits, format;
    const char* text;
  } cases[] = {
      {true, 12, 0, "TavTransformColorGamma::create()"},
      {true, 32, 3, "TavTransformColorGamma::create()"},
      {false, 32, 3, "TavTransformColorLightness::create()"},
      {false, 1, 0, "TavTransformColorLightness::create()"},
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    const TavColorAttributes a(c.bits, 1, c.format);
    ColorTransformer* t =
        c.gamma ? TavTransformColorGamma::create(a, 2.2) : TavTransformColorLightness::create(a, false);
    EXPECT_EQ(t, nullptr);
    EXPECT_TRUE(scope.messager.has(-50, c.text)) << c.text;
  }
}

TEST(TransformColorLUT, TablesPerChannel) {
  // Channels lie one after another, 256 entries each, so channel c starts at c * 256. The middle
  // one adds 128 modulo 256, turning 2 into 130 and 100 into 228, which would expose the use of a
  // wrong channel's table.
  Bytes table(768);
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 256; ++k)
      table[static_cast<std::size_t>(c * 256 + k)] = static_cast<std::uint8_t>(c == 1 ? k + 128 : k);
  TavRoot* link = TavTransformColorLUT::create(
      tavtest::make_source(header(2, 1, 8, 3, TavColorType::itu_lab()), {{1, 2, 3, 200, 100, 0}}), table.data(),
      table.size(), nullptr);
  // A null target type leaves the source's colour type in place.
  EXPECT_EQ(TavHeader(link).color_type, TavColorType::itu_lab());
  EXPECT_EQ(colortest::read_and_end(link), Page({{1, 130, 3, 200, 228, 0}}));

  std::vector<std::uint16_t> wide(65536);
  // Flipping the top bit makes a 16-bit table whose two halves trade places: 1 becomes 0x8001 and
  // 0x9000 becomes 0x1000.
  for (std::size_t k = 0; k < wide.size(); ++k) wide[k] = static_cast<std::uint16_t>(k ^ 0x8000);
  TavRoot* link16 = TavTransformColorLUT::create(
      tavtest::make_source(header(2, 1, 16, 1), {colortest::bytes_of<std::uint16_t>({1, 0x9000})}), wide.data(),
      wide.size(), TavColorType::s_gray());
  EXPECT_EQ(TavHeader(link16).bits_per_sample, 16);
  const Page out = colortest::read_and_end(link16);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(colortest::words_of<std::uint16_t>(out[0]), std::vector<std::uint16_t>({0x8001, 0x1000}));
}

TEST(TransformColorLUT, Refusals) {
  tavtest::StatusScope scope(true);
  const Bytes table(768, 0);
  struct Case {
    bool link;
    int bits, samples, format;
    const void* table;
    std::size_t entries;
    int code;
    bool initiate_fails;
  } cases[] = {
      {false, 8, 1, 0, table.data(), 768, -2, false},
      {true, 8, 1, 0, nullptr, 768, -2, false},
      {true, 0, 1, 0, table.data(), 768, -2, false},
      {true, 32, 1, 3, table.data(), 768, -3, false},
      {true, 4, 1, 0, table.data(), 768, -50, true},
      {true, 1, 1, 0, table.data(), 768, -50, true},
      // A table shorter than every code of every channel is never read past its end.
      {true, 8, 3, 0, table.data(), 767, -2, false},
      {true, 16, 3, 0, table.data(), 768, -2, false},
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    TavRoot* src =
        c.link ? tavtest::make_source(header(2, 1, c.bits, c.samples, nullptr, c.format), {Bytes(16, 0)}) : nullptr;
    EXPECT_EQ(TavTransformColorLUT::create(src, c.table, c.entries, nullptr), nullptr);
    ASSERT_FALSE(scope.messager.reports.empty());
    EXPECT_EQ(scope.messager.reports[0].code, c.code);
    EXPECT_EQ(scope.messager.reports[0].text, "TavTransformColorLUT::create()");
    // The 4-bit and 1-bit cases get past the argument checks and fail while the link is being
    // initiated, which adds a second report.
    if (c.initiate_fails) {
      EXPECT_TRUE(scope.messager.has(-1, "TavTransformColor::initiate()"));
    }
    // The source still belongs to the test after a refusal; the first case has none to end.
    if (src) src->end();
  }
}

TEST(UpperBoundLUT, CodesPastTheTableTakeItsLastEntry) {
  // Code 3 is the last one inside the table, while 4 and 255 lie beyond it and are held at entry
  // 3.
  const std::uint8_t table[4] = {10, 20, 30, 40};
  CtUpperBoundLUT<U8, U8> lut(4, 1, table);
  EXPECT_EQ(codes_through(lut, {0, 3, 4, 255}), std::vector<std::uint32_t>({10, 40, 40, 40}));
}
