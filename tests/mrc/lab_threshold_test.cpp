/*
 * These tests check three pixel stages: one turns 8-bit Lab into a one-channel mask of dark
 * neutral pixels, one inverts the lightness, and one reduces 8-bit gray to two values at a
 * threshold taken from its histogram. Each test builds a small source in memory, hands it to a
 * stage's create(), reads the resulting lines and compares whole rows. When create() succeeds the
 * test ends only the returned link; when it refuses, the test still holds the source and ends that
 * itself.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/color_type.h"
#include "tav/mrc/lab_threshold.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Starts from a header every Lab stage here accepts, so a refusal test can spoil one field at a
// time.
TavHeader lab_header(std::int32_t w, std::int32_t h) {
  TavHeader r = tavtest::raw_header(w, h, 8, 3);
  r.color_type = TavColorType::itu_lab();
  return r;
}

// Reads the link to its end and then ends it, so anything a test wants from the link, such as its
// header or line size, must be fetched before this call. An image without lines gives an empty
// row, which then fails the comparison instead of indexing into nothing.
Bytes first_line(TavRoot* link) {
  auto lines = tavtest::read_all(tav_as_read(link));
  link->end();
  return lines.empty() ? Bytes{} : lines[0];
}

}  // namespace

TEST(ConvertBits24To8, MarksDarkNeutralPixelsStrictlyInsideTheRadius) {
  struct Case {
    int l_limit;
    Bytes lab;
    std::uint8_t want;
  };
  // The neutral point is a = 128, b = 96, and the squared distance from it must stay below 25^2 =
  // 625. For {100, 152, 103} the distances are 24 and 7, so 576 + 49 = 625 and the pixel is
  // already outside.
  const std::vector<Case> cases = {
      {155, {100, 128, 96}, 255},     {155, {100, 150, 96}, 255},        // 22^2 = 484 < 625
      {155, {100, 153, 96}, 0},                                          // 625 is not below 625
      {155, {100, 128, 71}, 0},                                          // b distance 25 as well
      {155, {100, 152, 103}, 0},                                         // 24^2 + 7^2 = 625
      {155, {100, 104, 96}, 255},                                        // negative distances square alike
      {155, {155, 128, 96}, 0},                                          // L must be below the limit
      {155, {154, 128, 96}, 255},     {155 + 256, {154, 128, 96}, 255},  // the limit's low byte counts
      {155 + 256, {155, 128, 96}, 0},
  };
  for (const Case& c : cases) {
    // The second pixel is neutral but has L = 200, so it must come out as 0 in each case. With the
    // limit 155 + 256 = 411 this also shows that only the low byte, 155, is compared: against 411
    // the pixel would count as dark.
    auto* src = tavtest::make_source(lab_header(2, 1), {Bytes{c.lab[0], c.lab[1], c.lab[2], 200, 128, 96}});
    TavRoot* link = TavConvertBits24To8::create(src, c.l_limit, 25, 0, 255);
    ASSERT_NE(link, nullptr);
    TavHeader h(link);
    EXPECT_EQ(h.samples_per_pixel, 1);
    EXPECT_EQ(h.bits_per_sample, 8);
    EXPECT_EQ(h.color_type, TavColorType::icc_lstar());
    EXPECT_EQ(tav_as_read(link)->line_size(), 2);
    const std::string what = std::to_string(c.lab[0]) + "," + std::to_string(c.lab[1]) + "," + std::to_string(c.lab[2]);
    EXPECT_EQ(first_line(link), (Bytes{c.want, 0})) << what;
  }
}

TEST(ConvertBits24To8, OutsideAndInsideValuesAreTheCallers) {
  auto* src = tavtest::make_source(lab_header(2, 1), {Bytes{10, 128, 96, 250, 128, 96}});
  // The last two arguments are the outside and the inside value, in that order: L = 10 is inside
  // and gives 9, L = 250 is outside and gives 7.
  EXPECT_EQ(first_line(TavConvertBits24To8::create(src, 155, 25, 7, 9)), (Bytes{9, 7}));
}

TEST(ConvertLabToiLab, TurnsOverTheLightnessOnly) {
  auto* src = tavtest::make_source(lab_header(3, 2),
                                   {Bytes{0, 1, 2, 255, 128, 96, 100, 7, 8}, Bytes{9, 9, 9, 9, 9, 9, 9, 9, 9}});
  TavRoot* link = TavConvertLabToiLab::create(src);
  ASSERT_NE(link, nullptr);
  auto lines = tavtest::read_all(tav_as_read(link));
  link->end();
  ASSERT_EQ(lines.size(), 2u);
  // Each L becomes 255 - L, so 0, 255 and 100 turn into 255, 0 and 155, while a and b pass through
  // unchanged.
  EXPECT_EQ(lines[0], (Bytes{255, 1, 2, 0, 128, 96, 155, 7, 8}));
  EXPECT_EQ(lines[1], (Bytes{246, 9, 9, 246, 9, 9, 246, 9, 9}));
}

TEST(LabStages, RefuseNullAndNonLabInputs) {
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavConvertBits24To8::create(nullptr, 155, 25, 0, 255), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavConvertBits24To8::create()"));
  EXPECT_EQ(TavConvertLabToiLab::create(nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavConvertLabToiLab::create()"));
  // Each header breaks one condition: the colour type, the number of samples, or the bit depth.
  TavHeader rgb = tavtest::raw_header(2, 1, 8, 3), gray = lab_header(2, 1), bits16 = lab_header(2, 1);
  rgb.color_type = TavColorType::s_rgb();
  gray.samples_per_pixel = 1;
  bits16.bits_per_sample = 16;
  for (const TavHeader& h : {rgb, gray, bits16}) {
    // Cleared on each round, so that a report left by the previous header cannot satisfy the
    // checks below.
    scope.messager.reports.clear();
    auto* src = tavtest::CountingReader::create(h);
    EXPECT_EQ(TavConvertBits24To8::create(src, 155, 25, 0, 255), nullptr);
    EXPECT_TRUE(scope.messager.has(-3, "TavConvertBits24To8::create()"));
    EXPECT_EQ(TavConvertLabToiLab::create(src), nullptr);
    EXPECT_TRUE(scope.messager.has(-3, "TavConvertLabToiLab::create()"));
    src->end();
  }
}

// The threshold is sought in bins 0 to 40 of a histogram smoothed over three neighbouring bins. In
// the valley case the 9000 pixels at bin 5 spread as 3000 over bins 4 to 6, bin 7 gets 60 / 3 = 20
// and bin 8 gets 120 / 3 = 40, so the curve turns upwards after 7. When no bin qualifies, the
// result is 40.
TEST(ReduceTone256To2ThresholdByHist, FindsTheValleyAfterThePaperPeak) {
  struct Case {
    std::string what;
    std::vector<std::pair<int, std::uint32_t>> bins;
    std::uint64_t pixels;
    unsigned want;
  };
  std::vector<std::pair<int, std::uint32_t>> falling;
  for (int i = 0; i <= 40; ++i) falling.push_back({i, static_cast<std::uint32_t>(40 - i)});
  const std::vector<Case> cases = {
      // bins 9, 10, 11 smooth to a third each; the lowest tie is the peak, 12 the first empty bin
      {"all at 10", {{10, 120}}, 120, 12},
      // the valley is a bin that still holds pixels: falls to 20 at bin 7, rises after it
      {"valley with content", {{5, 9000}, {8, 60}, {9, 60}, {10, 60}}, 10000, 7},
      // never rising again before 40: the first bin below both limits (S = 40 - i < 8)
      {"falling to the end", falling, 10000, 33},
      // nothing in 0..40 (a dark page): the peak is bin 0 of height 0, and no bin is below 0
      {"dark page", {{100, 500}}, 500, 40},
      {"empty", {}, 0, 40},
      // the peak at 40 itself
      {"peak at 40", {{40, 900}, {41, 900}}, 1800, 40},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> bins(256, 0);
    for (auto [i, n] : c.bins) bins[static_cast<std::size_t>(i)] = n;
    EXPECT_EQ(TavReduceTone256To2ThresholdByHist::threshold_of(bins.data(), c.pixels), c.want) << c.what;
  }
}

TEST(ReduceTone256To2ThresholdByHist, BinarisesTheWholeImageAtItsThreshold) {
  // 400 pixels: paper at 10, a row of ink at 200, and 12 and 13 once each; the smoothed bins
  // 12 and 13 hold 1, below both limits (4 and 25), so 12 is the threshold
  std::vector<Bytes> rows(18, Bytes(20, 10));
  rows.push_back(Bytes(20, 200));
  rows.push_back(Bytes(20, 10));
  rows.back()[1] = 12;
  rows.back()[2] = 13;
  // Bin 10 holds 18 * 20 + 18 = 378 pixels, which smooth to a peak of 126.
  auto* src = tavtest::make_source(tavtest::raw_header(20, 20, 8, 1), rows);
  TavRoot* link = TavReduceTone256To2ThresholdByHist::create(src);
  ASSERT_NE(link, nullptr);
  auto lines = tavtest::read_all(tav_as_read(link));
  link->end();
  ASSERT_EQ(lines.size(), 20u);  // from the first line, after the histogram pass
  EXPECT_EQ(lines[0], Bytes(20, 0));
  EXPECT_EQ(lines[18], Bytes(20, 255));
  Bytes last(20, 0);
  // Only the 13 turns to 255. The 12 beside it equals the threshold and stays 0, so a pixel must
  // be above the threshold to count as ink.
  last[2] = 255;
  EXPECT_EQ(lines[19], last);
}

TEST(ReduceTone256To2ThresholdByHist, RefusesNullAndNonGrayInputs) {
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavReduceTone256To2ThresholdByHist::create(nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavReduceTone256To2ThresholdByHist::create()"));
  // The third header has the accepted depth and sample count and is refused for its run-length
  // encoding alone.
  TavHeader three = tavtest::raw_header(2, 1, 8, 3), one_bit = tavtest::raw_header(8, 1, 1, 1),
            runs = tavtest::raw_header(2, 1, 8, 1);
  runs.encode_type = kTavRLE;
  for (const TavHeader& h : {three, one_bit, runs}) {
    scope.messager.reports.clear();
    auto* src = tavtest::CountingReader::create(h);
    EXPECT_EQ(TavReduceTone256To2ThresholdByHist::create(src), nullptr);
    EXPECT_TRUE(scope.messager.has(-3, "TavReduceTone256To2ThresholdByHist::create()"));
    src->end();
  }
}
