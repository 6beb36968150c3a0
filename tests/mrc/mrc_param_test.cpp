/*
 * Checks how a line source is cut into horizontal strips, and what values the parameter records
 * end up holding. The strip tests recognise source lines by their first byte: they read the strips
 * one after another and compare those bytes with computed ranges, so a shifted, missing or
 * repeated line shows up. After a successful cut the source is released by ending the strips;
 * after a refusal the caller still holds it. The parameter tests work on plain objects and need no
 * source.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/mrc/mrc_param.h"

namespace {

// The first byte of every line of each strip: the source's line i carries the byte i + 1.
std::vector<std::vector<int>> strip_lines(const std::vector<TavRoot*>& strips) {
  std::vector<std::vector<int>> out;
  for (TavRoot* s : strips) {
    std::vector<int> firsts;
    for (const auto& line : tavtest::read_all(tav_as_read(s))) firsts.push_back(line[0]);
    out.push_back(firsts);
  }
  return out;
}

// The bytes expected from count lines, wrapped as a byte wraps: range(201, 100) runs 201 to 255,
// then 0 to 44, which is what the last strip of the 300-line case carries.
std::vector<int> range(int from, int count) {
  std::vector<int> v;
  for (int i = 0; i < count; ++i) v.push_back((from + i) % 256);
  return v;
}

// Call this only after reading, and once per list, since the strips are unusable afterwards.
void end_all(const std::vector<TavRoot*>& strips) {
  for (TavRoot* s : strips) s->end();
}

}  // namespace

TEST(Stripe, LinesAndOverlapCutAsThePagesNeed) {
  const struct {
    int height;
    unsigned lines, overlap;
    int n;
    // Starts advance by lines - overlap. With 100 and 20 they are 0, 80, 160 and 240: at height
    // 270 the last start leaves 30 lines, more than the overlap, so it gets its own strip.
    std::vector<std::pair<int, int>> strips;  // first line, line count
  } cases[] = {
      {250, 100, 0, 0, {{0, 100}, {100, 100}, {200, 50}}},
      {300, 100, 0, 0, {{0, 100}, {100, 100}, {200, 100}}},
      {250, 100, 20, 20, {{0, 100}, {80, 100}, {160, 90}}},  // remainder 10 is not above the overlap
      {270, 100, 20, 20, {{0, 100}, {80, 100}, {160, 100}, {240, 30}}},
      {100, 100, 0, 0, {{0, 100}}},
  };
  for (const auto& c : cases) {
    bool freed = false;
    auto* src = tavtest::CountingReader::create(tavtest::raw_header(3, c.height, 8, 1));
    src->recorder.freed = &freed;
    const auto strips = TavStripe::create(src, c.lines, c.overlap, 2, c.n);
    // Has to stop the test on a mismatch, because the height loop below indexes c.strips by the
    // strip number.
    ASSERT_EQ(strips.size(), c.strips.size()) << c.height << "/" << c.overlap;
    std::vector<std::vector<int>> expected;
    for (auto [first, count] : c.strips) expected.push_back(range(first + 1, count));
    EXPECT_EQ(strip_lines(strips), expected) << c.height << "/" << c.overlap;
    for (std::size_t i = 0; i < strips.size(); ++i) EXPECT_EQ(TavHeader(strips[i]).height, c.strips[i].second);
    end_all(strips);
    EXPECT_TRUE(freed);  // the last strip ends the fan-out and the source
  }
}

TEST(Stripe, ALinkShorterThanOneStripIsItsOwnStrip) {
  TavRoot* src = tavtest::CountingReader::create(tavtest::raw_header(3, 300, 8, 1));
  const auto strips = TavStripe::create(src, 400, 0, 2, 0);
  ASSERT_EQ(strips.size(), 1u);
  // The source itself comes back, not a wrapper, so it is ended once through src; ending the
  // strips as well would end the same object twice.
  EXPECT_EQ(strips[0], src);
  EXPECT_EQ(src->lock_state(), 0);
  src->end();
}

TEST(Stripe, HeightsAndStartsForms) {
  TavRoot* src = tavtest::CountingReader::create(tavtest::raw_header(2, 10, 8, 1));
  auto strips = TavStripe::create(src, {3, 2, 5}, 4, 0);
  EXPECT_EQ(strip_lines(strips), (std::vector<std::vector<int>>{range(1, 3), range(4, 2), range(6, 5)}));
  end_all(strips);
  src = tavtest::CountingReader::create(tavtest::raw_header(2, 10, 8, 1));
  strips = TavStripe::create(src, {4, 4}, {6, 1}, 3, 0);
  EXPECT_EQ(strip_lines(strips), (std::vector<std::vector<int>>{range(7, 4), range(2, 4)}));
  end_all(strips);
}

TEST(Stripe, RefusalsGiveAnEmptyListAndLeaveTheLinkToTheCaller) {
  tavtest::StatusScope scope(true);
  TavRoot* src = tavtest::CountingReader::create(tavtest::raw_header(2, 10, 8, 1));
  // An overlap as large as the strip would leave no advance from one strip to the next.
  EXPECT_TRUE(TavStripe::create(src, 100, 100, 2, 0).empty());
  EXPECT_TRUE(TavStripe::create(src, 0, 0, 2, 0).empty());
  EXPECT_TRUE(TavStripe::create(src, std::vector<unsigned>{}, 2, 0).empty());
  EXPECT_TRUE(TavStripe::create(src, {1, 2}, {0}, 2, 0).empty());
  EXPECT_TRUE(TavStripe::create(nullptr, 10, 0, 2, 0).empty());
  EXPECT_TRUE(scope.messager.has(-2, "TavStripe::create()"));
  // One report for each of the five refused calls above; the list is then cleared so that later
  // checks see only their own call.
  EXPECT_EQ(scope.messager.reports.size(), 5u);
  scope.messager.reports.clear();
  EXPECT_TRUE(TavStripe::create(src, {1, 2}, 9, 0).empty());  // unknown fan-out mode
  EXPECT_TRUE(scope.messager.has(-1, "TavStripe::create()"));
  scope.messager.reports.clear();
  EXPECT_TRUE(TavStripe::create(src, {10, 5}, 2, 0).empty());  // the second strip starts past the end
  EXPECT_FALSE(scope.messager.has(-1, "TavStripe::create()"));
  EXPECT_NE(src->lock_state(), 1);
  const auto strips = TavStripe::create(src, {5, 5}, 2, 0);  // still usable
  EXPECT_EQ(strips.size(), 2u);
  end_all(strips);
}

TEST(ORVIKParam, SizesFollowTheResolution) {
  const struct {
    unsigned resolution, overlap;
    unsigned window, overlap_out, min_size;
  } cases[] = {
      {400, 75, 151, 75, 3}, {200, 75, 76, 38, 2}, {600, 75, 226, 113, 5}, {200, 40, 76, 40, 2}, {300, 0, 113, 0, 2}};
  for (const auto& c : cases) {
    TavORVIKParam p;
    p.light_contrast = 7;
    p.set(c.resolution, 1000, c.overlap, 30, 30, 10, 2, 1);
    // The expected windows equal resolution * 3 / 8, truncated, plus 1: 300 gives 112 + 1 = 113.
    EXPECT_EQ(p.window, c.window) << c.resolution;
    // An overlap of 75 is scaled by resolution / 400 and rounded, so 200 gives 37.5, then 38; the
    // rows with 40 and 0 keep their value.
    EXPECT_EQ(p.overlap, c.overlap_out) << c.resolution;
    EXPECT_EQ(p.min_size, c.min_size) << c.resolution;
    EXPECT_EQ(p.strip_lines, 1000u);
    EXPECT_EQ(p.resolution, c.resolution);
    EXPECT_EQ(p.dark_contrast, 30);
    EXPECT_EQ(p.contour_range, 30);
    EXPECT_EQ(p.contour_percent, 10);
    EXPECT_EQ(p.background_mode, 2);
    EXPECT_EQ(p.closing_size, 1);
    EXPECT_EQ(p.light_contrast, 7);  // left alone
  }
}

TEST(MRCParam, KindsAreToldApartByTheirType) {
  TavMRCParamWhiteBG white(0, 4, 1);
  TavMRCParamColorBG color(64, 1, 0, 300, 75);
  // Held through base pointers so that the casts must find the kind at run time, which requires
  // TavMRCParam to stay polymorphic.
  const TavMRCParam* params[] = {&white, &color};
  EXPECT_NE(dynamic_cast<const TavMRCParamWhiteBG*>(params[0]), nullptr);
  EXPECT_EQ(dynamic_cast<const TavMRCParamColorBG*>(params[0]), nullptr);
  const auto* c = dynamic_cast<const TavMRCParamColorBG*>(params[1]);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->resolution, 300);
  EXPECT_EQ(c->overlap, 75);
  EXPECT_EQ(c->strip_lines, 64u);
  EXPECT_EQ(white.fore_param, 4);
  EXPECT_EQ(white.back_param, 1);
}
