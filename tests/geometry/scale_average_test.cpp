/*
 * Tests scaling by a whole factor: reduction replaces n pixels or lines by their rounded mean, and
 * enlargement repeats each of them n times. Apart from the refusals, a case puts a pass over an
 * in-memory source, pulls the lines and compares them with hand-worked values, a small model or
 * another scaler that must agree. Ending the top link of a chain ends the links below it, so a
 * case ends only the top one. After a refused create the source still belongs to the caller.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/core/header.h"
#include "tav/geometry/scale_average.h"
#include "tav/geometry/scale_nn.h"
#include "tav/geometry/scale_projection.h"

using geomtest::Line;
using geomtest::Lines;
using geomtest::make_source;
using geomtest::Source;

namespace {

// Seven pixels by 3 make two groups and a lone 7 that is dropped. Adding 1 before the division
// rounds the mean: (10 + 20 + 31 + 1) / 3 = 20 and (0 + 0 + 2 + 1) / 3 = 1, where truncation would
// give 0.
TEST(ScaleIAR, WidthByThreeDropsTheRest) {
  TavRoot* r = TavScaleWidthIAR::create(geomtest::gray({{10, 20, 31, 0, 0, 2, 7}}), 3);
  EXPECT_EQ(geomtest::pull(r), Lines{Line({20, 1})});
  r->end();
}

TEST(ScaleIAR, HeightReadsOnlyWholeGroups) {
  Lines ten;
  for (int i = 0; i < 10; ++i) ten.push_back(Line{static_cast<std::uint8_t>(10 * i), static_cast<std::uint8_t>(i)});
  Source* src = Source::create(geomtest::header(2, 10), ten);
  TavRoot* r = TavScaleHeightIAR::create(src, 3);
  // (0 + 10 + 20 + 1) / 3 = 10, (0 + 1 + 2 + 1) / 3 = 1, ...
  EXPECT_EQ(geomtest::pull(r), (Lines{Line{10, 1}, Line{40, 4}, Line{70, 7}}));
  EXPECT_EQ(src->calls->delivered, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  r->end();

  // A factor equal to the height is allowed and leaves one line. The column sum is 49 * 200 =
  // 9800, so sums need a wider type than the samples.
  TavRoot* one = TavScaleHeightIAR::create(Source::create(geomtest::header(1, 49), Lines(49, Line{200})), 49);
  EXPECT_EQ(geomtest::pull(one), Lines{Line{200}});
  one->end();
}

// Mirrored projection reduction at a whole ratio averages the same pixels, from the right.
TEST(ScaleIAR, EqualsTheMirroredProjectionReversed) {
  // W = 7 * n makes the ratio whole, so projection has no partly covered pixels to weight and the
  // two results can be compared byte for byte.
  for (int samples : {1, 3, 4}) {
    for (int n : {2, 3, 4, 7}) {
      SCOPED_TRACE(testing::Message() << samples << " samples by " << n);
      const int W = 7 * n;
      const Lines lines = geomtest::random_lines(W, 2, samples, static_cast<unsigned>(n * 3 + samples));
      const TavHeader h = geomtest::header(W, 2, 8, samples);
      TavRoot* iar = TavScaleWidthIAR::create(Source::create(h, lines), static_cast<unsigned>(n));
      // -W / n is -7: the same size as the averaged line, with the minus sign asking for the
      // mirrored pass.
      TavRoot* ppr = TavScaleWidthPP::create(Source::create(h, lines), -W / n);
      ASSERT_NE(dynamic_cast<TavScaleWidthPPR*>(ppr), nullptr);
      Lines reversed;
      for (const Line& l : geomtest::pull(ppr)) {
        Line r;
        // Walks back by whole pixels and keeps the sample order inside each: with 3 samples, bytes
        // 18 to 20 come first, then 15 to 17.
        for (std::size_t i = l.size(); i >= static_cast<std::size_t>(samples); i -= static_cast<std::size_t>(samples))
          r.insert(r.end(), l.begin() + static_cast<std::ptrdiff_t>(i) - samples,
                   l.begin() + static_cast<std::ptrdiff_t>(i));
        reversed.push_back(r);
      }
      EXPECT_EQ(geomtest::pull(iar), reversed);
      iar->end();
      ppr->end();
    }
  }
}

TEST(ScaleIRE, OneBitByThree) {
  Source* src = Source::create(geomtest::header(5, 1, 1), {geomtest::bits("10110")});
  TavRoot* r = TavScaleWidthIRE::create(src, 3);
  ASSERT_NE(dynamic_cast<TavScaleWidthIRE1*>(r), nullptr);
  EXPECT_EQ(TavHeader(r).width, 15);
  EXPECT_EQ(geomtest::pull(r), Lines{geomtest::bits("111000111111000 0")});
  r->end();
}

TEST(ScaleIRE, OneBitAgainstABitModel) {
  for (int W : {5, 8, 13, 16, 31}) {
    for (unsigned n : {2u, 3u, 7u, 8u, 9u}) {
      SCOPED_TRACE(testing::Message() << W << " by " << n);
      const Lines lines = geomtest::random_lines((W + 7) / 8, 2, 1, static_cast<unsigned>(W) * n);
      TavRoot* r = TavScaleWidthIRE::create(Source::create(geomtest::header(W, 2, 1), lines), n);
      const Lines got = geomtest::pull(r);
      ASSERT_EQ(got.size(), 2u);
      const int T = W * static_cast<int>(n);
      for (std::size_t y = 0; y < 2; ++y) {
        // The model writes each source bit n times as characters. For W = 13 and n = 3, T = 39 and
        // one pad bit fills the fifth byte; the outer % 8 adds nothing when T is already a
        // multiple of 8, such as 32.
        std::string want;
        for (char c : geomtest::bit_string(lines[y], W)) want += std::string(n, c);
        want += std::string(static_cast<std::size_t>((8 - T % 8) % 8), '0');  // pad bits
        ASSERT_EQ(got[y].size(), static_cast<std::size_t>((T + 7) / 8));
        EXPECT_EQ(geomtest::bit_string(got[y], static_cast<std::int32_t>(got[y].size() * 8)), want);
      }
      r->end();
    }
  }
}

// Repetition makes no new sample values, so colormap indices stay valid, whereas averaging has to
// refuse them. A pixel repeats as a unit: with 3 samples the order is abcabc, not aabbcc.
TEST(ScaleIRE, PixelsRepeatAndAColormapIsKept) {
  for (int samples : {1, 3, 4}) {
    SCOPED_TRACE(samples);
    const Lines lines = geomtest::random_lines(6, 2, samples, static_cast<unsigned>(samples));
    TavHeader h = geomtest::header(6, 2, 8, samples);
    h.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8x3(256));
    TavRoot* r = TavScaleWidthIRE::create(Source::create(h, lines), 4);
    EXPECT_TRUE(TavHeader(r).colormap);
    Lines want;
    for (const Line& l : lines) {
      Line w;
      for (std::size_t i = 0; i < l.size(); i += static_cast<std::size_t>(samples))
        for (int k = 0; k < 4; ++k)
          w.insert(w.end(), l.begin() + static_cast<std::ptrdiff_t>(i),
                   l.begin() + static_cast<std::ptrdiff_t>(i) + samples);
      want.push_back(w);
    }
    EXPECT_EQ(geomtest::pull(r), want);
    r->end();
  }
}

// Nearest neighbour by a power of two has exact steps, so it repeats as repetition does.
TEST(ScaleIRE, EqualsNearestNeighbourAtExactSteps) {
  for (int bits : {1, 8}) {
    for (unsigned k : {2u, 4u, 8u}) {
      SCOPED_TRACE(testing::Message() << bits << " bits by " << k);
      const int W = 21, H = 5;
      // 21 one-bit pixels need 3 bytes, so the comparison of whole lines also covers pad bits: by
      // 2 the output has 42 pixels in 6 bytes.
      const Lines lines = geomtest::random_lines(bits == 1 ? (W + 7) / 8 : W, H, 1, k + static_cast<unsigned>(bits));
      const TavHeader h = geomtest::header(W, H, bits);
      TavRoot* ire = TavScaleHeightIRE::create(TavScaleWidthIRE::create(Source::create(h, lines), k), k);
      TavRoot* nn = TavScaleHeight0D::create(TavScaleWidthNN::create(Source::create(h, lines), W * static_cast<int>(k)),
                                             H * k, false);
      EXPECT_EQ(geomtest::pull(ire), geomtest::pull(nn));
      ire->end();
      nn->end();
    }
  }
}

// Stores the values as 4-byte integers in native order. The caller supplies the -1, -1 terminator.
Line run_line(std::vector<std::int32_t> v) {
  Line out(v.size() * 4);
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

// The lists take 16, 8 and 24 bytes while the line size is 40, so a repeated line must carry the
// byte count of its own list, not the line size.
TEST(ScaleIRE, HeightRepeatsRunListsWithTheirByteCounts) {
  const Lines lists = {run_line({1, 2, -1, -1}), run_line({-1, -1}), run_line({0, 0, 4, 7, -1, -1})};
  Source* src = make_source(geomtest::header(8, 3, 1, 1, kTavRLE), lists, 40);
  TavRoot* r = TavScaleHeightIRE::create(src, 2);
  EXPECT_EQ(TavHeader(r).height, 6);
  EXPECT_EQ(geomtest::pull(r), (Lines{lists[0], lists[0], lists[1], lists[1], lists[2], lists[2]}));
  // Six lines are delivered from three reads: the second copy comes from the pass, not from the
  // source.
  EXPECT_EQ(src->calls->lines_read, 3);
  r->end();
}

// The reports pile up through the whole case, so each check looks for a pair of code and factory
// name that no earlier call has produced.
TEST(ScaleIARIRE, FactoriesAndRefusals) {
  tavtest::StatusScope scope(true);
  TavHeader h = geomtest::header(6, 6);
  h.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8x3(256));
  Source* indexed = Source::create(h, Lines(6, Line(6)));
  EXPECT_EQ(TavScaleWidthIAR::create(indexed, 1), indexed);  // n = 1 before any check
  EXPECT_EQ(TavScaleWidthIAR::create(indexed, 2), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavScaleWidthIAR::create()"));
  EXPECT_EQ(TavScaleWidthIAR8::create(indexed, 2), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavScaleWidthIAR8::create()"));
  EXPECT_EQ(TavScaleHeightIAR::create(indexed, 2), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavScaleHeightIAR::create()"));
  // The image is 6 wide and still has its colormap, yet a factor of 7 reports -2, the code for a
  // bad factor.
  EXPECT_EQ(TavScaleWidthIAR::create(indexed, 7), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleWidthIAR::create()"));
  EXPECT_EQ(TavScaleHeightIAR::create(indexed, 7), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleHeightIAR::create()"));
  EXPECT_EQ(TavScaleWidthIRE::create(indexed, 0), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleWidthIRE::create()"));
  indexed->end();

  Source* coded = Source::create(geomtest::header(6, 6, 1, 1, kTavMMR), Lines(6, Line(6)));
  EXPECT_EQ(TavScaleWidthIRE::create(coded, 1), coded);
  EXPECT_EQ(TavScaleHeightIRE::create(coded, 1), nullptr);  // the format rule comes first here
  EXPECT_TRUE(scope.messager.has(-3, "TavScaleHeightIRE::create()"));
  EXPECT_EQ(TavScaleWidthIRE::create(coded, 2), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavScaleWidthIRE::create()"));
  EXPECT_EQ(TavScaleWidthIRE1::create(coded, 2), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavScaleWidthIRE1::create()"));
  coded->end();
  EXPECT_EQ(TavRoot::live_count(), 0);
}

}  // namespace
