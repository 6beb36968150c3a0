/*
 * Checks the conversions between sRGB, gray, L* and Lab from the matrices up to whole links. Most
 * tests send one line through a link made by TavTransformColorTo and compare codes; others inspect
 * the list of four transformers, count how often lookup tables are filled, or convert a colormap
 * in place of pixels. When lcms2 is available, a grid of colours is also compared with its result
 * and with the same formulas in double, which separates coding error from the difference in white
 * adaptation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "color/color_support.h"
#include "support/status_seam.h"
#include "tav/color/lab_chain.h"
#include "tav/color/lut.h"
#include "tav/color/transform_color_to.h"

#ifdef TAV_HAVE_LCMS2
#include <lcms2.h>
#endif

using colortest::Bytes;
using colortest::header;
using colortest::Page;

namespace {

using Type = TavColorType;

// Walks upstream from the link and counts the nodes before src. The answer is 0 when both are the
// same node and -1 when the walk ends without meeting src, so a broken chain can't pass for a
// short one.
int links_above(const TavRoot* link, const TavRoot* src) {
  int n = 0;
  for (; link && link != src; link = link->first_upstream()) ++n;
  return link ? n : -1;
}

void expect_rows(const TavMatrix<double>& m, const double (&rows)[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.at(i, j), rows[i][j], 1e-6) << i << "," << j;
}

Page convert(Type* from, Type* to, int bits, const Bytes& line) {
  const int channels = from->channels();
  // The width follows from the byte count: 6 bytes of 8-bit RGB are 48 / 24 = 2 pixels, and 6
  // bytes of 16-bit RGB are one. The line must hold whole pixels.
  const auto width = static_cast<std::int32_t>(line.size() * 8 / static_cast<std::size_t>(bits * channels));
  TavRoot* link = TavTransformColorTo::create(tavtest::make_source(header(width, 1, bits, channels, from), {line}), to);
  // A refused conversion gives an empty page, which differs from any expected page of one line.
  return link ? colortest::read_and_end(link) : Page();
}

}  // namespace

TEST(LabChain, ColorimetricMatrices) {
  const TavChromaticAdaptation a{tav_white_d65, tav_white_d50, tav_cone_primaries};
  const TavMatrix<double> m = a.matrix();
  expect_rows(m, {{1.028218, 0.050102, -0.058014}, {0.019715, 0.987177, -0.005432}, {-0.000233, 0.000687, 0.757112}});
  const double d65[3] = {tav_white_d65.x, tav_white_d65.y, tav_white_d65.z};
  const double d50[3] = {tav_white_d50.x, tav_white_d50.y, tav_white_d50.z};
  // The adaptation has to carry the source white exactly onto the destination white, a much
  // tighter demand than the six printed digits above.
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(m.at(i, 0) * d65[0] + m.at(i, 1) * d65[1] + m.at(i, 2) * d65[2], d50[i], 1e-12);
  const TavMatrix<double> p = tav_srgb_to_relative_xyz_matrix(tav_white_d50);
  expect_rows(p, {{0.44968, 0.411317, 0.139003}, {0.217948, 0.7124, 0.069651}, {0.017804, 0.109894, 0.872302}});
  // Each row sums to 1, so linear white (1, 1, 1) becomes relative XYZ (1, 1, 1). Lab then gets
  // equal cube roots and a = b = 0; a row that missed 1 would tint all neutrals.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.at(i, 0) + p.at(i, 1) + p.at(i, 2), 1.0, 1e-12);
}

TEST(LabChain, AnchorCodes) {
  // Neutral colours land on the offsets: 128 for a, and for b 96 in the ITU coding or 128 in the
  // ICC one. Gray 128 is 0.2195 in linear light, L* 53.98, and 53.98 * 2.55 rounds to 138. L*
  // codes 20 and 21 are 7.84 and 8.24, on either side of L* = 8 where the linear segment meets the
  // cube, so both branches of the inverse are covered. The 16-bit row also shows that Lab comes
  // out in 8 bits.
  struct Case {
    Type* from;
    Type* to;
    int bits;
    Bytes in, out;
  } cases[] = {
      {Type::s_rgb(), Type::itu_lab(), 8, {255, 255, 255, 0, 0, 0}, {255, 128, 96, 0, 128, 96}},
      {Type::s_rgb(), Type::icc_lab(), 8, {255, 255, 255, 0, 0, 0}, {255, 128, 128, 0, 128, 128}},
      {Type::s_rgb(), Type::itu_lab(), 16, colortest::bytes_of<std::uint16_t>({65535, 65535, 65535}), {255, 128, 96}},
      {Type::s_rgb(), Type::icc_lstar(), 8, {255, 255, 255, 0, 0, 0}, {255, 0}},
      {Type::s_gray(), Type::icc_lstar(), 8, {0, 10, 128, 255}, {0, 2, 138, 255}},
      {Type::icc_lstar(), Type::s_gray(), 8, {0, 20, 21, 138, 255}, {0, 29, 30, 128, 255}},
      {Type::icc_lstar(), Type::s_cmyk(), 8, {138}, {0, 0, 0, 127}},  // L* to gray 128, inverted, as K
      {Type::icc_lab(), Type::s_rgb(), 8, {255, 128, 128}, {255, 255, 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(c.from, c.to, c.bits, c.in), Page({c.out})) << c.to->channels();
}

TEST(LabChain, NeutralGraysKeepTheOffsets) {
  Bytes line;
  for (int v = 0; v < 256; v += 5)
    line.insert(line.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v)});
  for (Type* to : {Type::itu_lab(), Type::icc_lab()}) {
    const Page out = convert(Type::s_rgb(), to, 8, line);
    ASSERT_EQ(out.size(), 1u);
    // Only the b offset differs between the two codings; a is centred on 128 in both.
    const int b_offset = to == Type::itu_lab() ? 96 : 128;
    // Starting below any code lets the first gray pass the ordering check, and the restart per
    // coding keeps the two runs apart.
    int previous = -1;
    for (std::size_t i = 0; i < out[0].size(); i += 3) {
      EXPECT_GE(out[0][i], previous);  // lightness rises with the gray
      previous = out[0][i];
      EXPECT_NEAR(out[0][i + 1], 128, 1) << i / 3;
      EXPECT_NEAR(out[0][i + 2], b_offset, 1) << i / 3;
    }
  }
}

TEST(LabChain, LabWhiteBackToSrgb) {
  TavRoot* src = tavtest::make_source(header(1, 1, 8, 3, Type::itu_lab()), {{255, 128, 96}});
  TavRoot* link = TavTransformColorITULABToSRGB::create(src, tav_default_itu_lab_range(), tav_white_d50, Type::s_rgb());
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(links_above(link, src), 4);
  const Page out = colortest::read_and_end(link);
  ASSERT_EQ(out.size(), 1u);
  // One code of slack per channel allows for the rounding in the four steps back.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[0][c], 255, 1);
}

TEST(LabChain, FourStepsTabulatedOncePerLink) {
  // The steps widen to 16 bits after the first and return to 8 at the last, which keeps
  // intermediate rounding below the final code size. The inverse list runs from 8 bits to 8 bits
  // as well.
  const TavTransformerList list =
      tav_srgb_to_lab_chain(TavColorAttributes(8, 3, 0), tav_default_itu_lab_range(), tav_white_d50);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list.kind(), 0);
  EXPECT_EQ(list[0]->output_bits(), 16);
  EXPECT_EQ(list[3]->output_bits(), 8);
  const TavTransformerList back = list.inverse();
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[0]->input_bits(), 8);
  EXPECT_EQ(back[3]->output_bits(), 8);

  // Two tables (gamma, lightness) per sRGB-to-Lab link, four for Lab to sRGB (its forward chain
  // and the inverses); the copies the links keep and the lines they convert evaluate nothing.
  const Bytes line(3 * 64, 77);
  // The fill counter is global and only differences mean anything. The lists built above have
  // already filled tables, so the count is taken after them and before the link is created.
  std::int64_t before = tav_tablized_lut_fills();
  TavRoot* src = tavtest::make_source(header(64, 3, 8, 3, Type::s_rgb()), {line, line, line});
  TavRoot* link = TavTransformColorTo::create(src, Type::itu_lab());
  EXPECT_EQ(links_above(link, src), 4);
  EXPECT_EQ(tav_tablized_lut_fills() - before, 2);
  EXPECT_EQ(colortest::read_and_end(link).size(), 3u);
  // Reading three lines must leave the count where creation put it; a rise here would mean that
  // tables are rebuilt per line.
  EXPECT_EQ(tav_tablized_lut_fills() - before, 2);
  // A fresh starting count separates the Lab-to-sRGB link from the one before. Creation and
  // reading are measured together this time.
  before = tav_tablized_lut_fills();
  colortest::read_and_end(TavTransformColorTo::create(
      tavtest::make_source(header(64, 3, 8, 3, Type::icc_lab()), {line, line, line}), Type::s_rgb()));
  EXPECT_EQ(tav_tablized_lut_fills() - before, 4);
}

TEST(LabChain, Refusals) {
  tavtest::StatusScope scope(true);
  struct Case {
    Type* from;
    Type* to;
    int bits;
    int code;
    const char* text;
  } cases[] = {
      {Type::s_rgb(), Type::itu_lab(), 1, -50, "TavTransformColorGamma::create()"},
      {Type::s_gray(), Type::icc_lstar(), 16, -50, "TavTransformColorTo::create()"},
      {Type::icc_lstar(), Type::s_gray(), 4, -50, "TavTransformColorTo::create()"},
      {Type::icc_lab(), Type::s_rgb(), 16, -50, "TavTransformColorITULABToSRGB::create()"},
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    TavRoot* src = tavtest::make_source(header(2, 1, c.bits, c.from->channels(), c.from), {Bytes(16, 0)});
    EXPECT_EQ(TavTransformColorTo::create(src, c.to), nullptr);
    // The first report shows which stage refused: 1-bit sRGB gets as far as the gamma factory,
    // while the gray and L* pairs are turned down by TavTransformColorTo itself.
    ASSERT_FALSE(scope.messager.reports.empty());
    EXPECT_EQ(scope.messager.reports[0].code, c.code);
    EXPECT_EQ(scope.messager.reports[0].text, c.text);
    // The failed create did not take over the source, so the test has to end it.
    src->end();
  }
  EXPECT_EQ(TavTransformColorSRGBToITULAB::create(nullptr, Type::icc_lab()), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavTransformColorSRGBToITULAB::create()"));
}

#ifdef TAV_HAVE_LCMS2
namespace {

struct Lab {
  double l, a, b;
};

double delta_e(const Lab& x, const Lab& y) { return std::hypot(x.l - y.l, x.a - y.a, x.b - y.b); }

// The chain's conversion in double, without codes: a 2.2 power, the printed sRGB to D50-relative
// XYZ rows of the von Kries adaptation, and the CIE formulas.
Lab unquantised(int r, int g, int b) {
  // These are the rows that the matrix test expects, written out again so that this reference does
  // not depend on the code under test.
  const double p[3][3] = {{0.44968, 0.411317, 0.139003}, {0.217948, 0.7124, 0.069651}, {0.017804, 0.109894, 0.872302}};
  const double lin[3] = {std::pow(r / 255.0, 2.2), std::pow(g / 255.0, 2.2), std::pow(b / 255.0, 2.2)};
  double f[3];
  for (int i = 0; i < 3; ++i) {
    const double t = p[i][0] * lin[0] + p[i][1] * lin[1] + p[i][2] * lin[2];
    // The two branches meet at t = 216 / 24389, where both give 6 / 29 = 0.2069. White gives f = 1
    // three times, hence L = 100 and a = b = 0.
    f[i] = t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
  }
  return {116.0 * f[1] - 16.0, 500.0 * (f[0] - f[1]), 200.0 * (f[1] - f[2])};
}

struct Comparison {
  double worst = 0;              // ours against lcms2
  double worst_unexplained = 0;  // ours against lcms2, less what the double chain differs from lcms2
  double worst_codes = 0;        // ours against the double chain
};

// sRGB to Lab (D50) by lcms2 from rgb_profile against the icc_lab codes, over 16 x 16 x 16 colours.
Comparison compare(cmsHPROFILE rgb_profile) {
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM t = cmsCreateTransform(rgb_profile, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  Bytes grid;
  // Sixteen levels 17 apart run from 0 to 255 inclusive, so 16 * 16 * 16 = 4096 colours include
  // the corners of the cube.
  for (int r = 0; r < 16; ++r)
    for (int g = 0; g < 16; ++g)
      for (int b = 0; b < 16; ++b)
        grid.insert(grid.end(), {static_cast<std::uint8_t>(r * 17), static_cast<std::uint8_t>(g * 17),
                                 static_cast<std::uint8_t>(b * 17)});
  std::vector<cmsCIELab> peer(4096);
  cmsDoTransform(t, grid.data(), peer.data(), 4096);
  cmsDeleteTransform(t);
  cmsCloseProfile(lab);
  const Page ours = convert(TavColorType::s_rgb(), TavColorType::icc_lab(), 8, grid);
  Comparison c;
  if (ours.empty()) return c;
  for (std::size_t i = 0; i < 4096; ++i) {
    // Undoes the ICC coding: L* 0 to 100 is spread over 255 codes, while a and b are whole units
    // shifted by 128.
    const Lab o{ours[0][3 * i] * 100.0 / 255.0, ours[0][3 * i + 1] - 128.0, ours[0][3 * i + 2] - 128.0};
    const Lab p{peer[i].L, peer[i].a, peer[i].b};
    const Lab d = unquantised(grid[3 * i], grid[3 * i + 1], grid[3 * i + 2]);
    c.worst = std::max(c.worst, delta_e(o, p));
    // By the triangle inequality this difference can't exceed the distance between the codes and
    // the double chain, so it isolates what the adaptation does not account for.
    c.worst_unexplained = std::max(c.worst_unexplained, delta_e(o, p) - delta_e(d, p));
    c.worst_codes = std::max(c.worst_codes, delta_e(o, d));
  }
  return c;
}

}  // namespace

TEST(LabChain, AgreesWithLcms2UpToTheAdaptation) {
  // lcms2 adapts D65 to D50 by Bradford, the chain by von Kries over its own cone responses (close
  // to scaling XYZ), which moves saturated blues by up to about 15 units. With the BT.709 primaries
  // under a 2.2 power in lcms2, everything beyond that is the 8-bit coding of the result.
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE power = cmsCreateRGBProfile(&white, &primaries, curves);
  // All three channels share one curve, so it is freed once, after the profile has been built from
  // it.
  cmsFreeToneCurve(gamma);
  const Comparison p = compare(power);
  cmsCloseProfile(power);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  const Comparison s = compare(srgb);
  cmsCloseProfile(srgb);
  std::printf(
      "sRGB to Lab over 4096 colours: max delta E %.3f against lcms2's sRGB profile, %.3f against a 2.2-power "
      "BT.709 profile (%.3f beyond the adaptation), %.3f against the chain in double\n",
      s.worst, p.worst, p.worst_unexplained, p.worst_codes);
  // The sRGB profile's figure is only recorded, not bounded, because its piecewise curve is not
  // the 2.2 power used by the chain.
  RecordProperty("max_delta_e_srgb_profile", std::to_string(s.worst));
  RecordProperty("max_delta_e_power_profile", std::to_string(p.worst));
  // Rounding to the nearest code moves L by at most 0.2 and a and b by 0.5 each, together about
  // 0.73, so a bound of 1 leaves a little for the 16-bit steps.
  EXPECT_LT(p.worst_codes, 1.0);
  EXPECT_LT(p.worst_unexplained, 1.0);
  EXPECT_LT(p.worst, 16.0);
}
#endif

TEST(LabChain, ColormapsToItuLabUseTheGivenRange) {
  const Bytes rgb = {255, 255, 255, 0, 0, 0};
  struct Case {
    const TavLabRange* range;
    Bytes map;
  } cases[] = {
      {&tav_default_itu_lab_range(), {255, 128, 96, 0, 128, 96}},
      {&tav_full_lab_range(), {255, 128, 128, 0, 128, 128}},
  };
  for (const auto& c : cases) {
    // One sample per pixel with a two-entry RGB colormap: the conversion rewrites the map's
    // entries, and the pixels stay indices.
    TavHeader h = header(2, 1, 8, 1, Type::s_rgb());
    h.colormap = TavCountedPtr<TavColormap>(new TavColormap(8, 3, 2, rgb.data()));
    TavRoot* link = TavTransformColorTo::create(tavtest::make_source(h, {{1, 0}}), Type::itu_lab(), *c.range);
    // The header is taken before read_and_end, which ends the link.
    const TavHeader out(link);
    EXPECT_EQ(out.color_type, Type::itu_lab());
    ASSERT_TRUE(out.colormap);
    EXPECT_EQ(Bytes(out.colormap->data(), out.colormap->data() + 6), c.map);
    // The indices 1, 0 come back unchanged and in order. Converting them as if they were colours
    // would show here.
    EXPECT_EQ(colortest::read_and_end(link), Page({{1, 0}}));
  }
}
