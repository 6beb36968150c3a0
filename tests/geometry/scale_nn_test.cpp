/*
 * Checks nearest neighbour scaling of widths and heights. A test builds an in-memory source from
 * known or random lines, puts a scaling link on it with create(), pulls the result and compares it
 * with lines worked out by hand or produced by the 8-bit member. Once create() has built a link,
 * ending that link ends the source below it too; after a refusal the test still has to end the
 * source itself. The height tests also use the source's call counters to see which lines were read
 * or skipped.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/core/header.h"
#include "tav/geometry/scale_nn.h"

using geomtest::Line;
using geomtest::Lines;
using geomtest::make_source;
using geomtest::Source;

namespace {

TEST(ScaleWidthNN, PicksTheSourcePixelUnderEachCentre) {
  struct Case {
    const char* name;
    std::vector<int> line;
    int width;
    std::vector<int> want;
  };
  // Positions are 20.12 fixed point with a truncated step, which decides close cases. For 2 to 5
  // the step is 8192 / 5 = 1638 and the first centre is half of that, 819. The third centre is 819
  // + 2 * 1638 = 4095, one unit short of pixel 1, so the first pixel comes three times and the
  // second twice. A negative width gives the same picks in reverse order.
  const Case cases[] = {
      {"4 to 2", {10, 20, 30, 40}, 2, {20, 40}},
      {"3 to 4", {10, 20, 30}, 4, {10, 20, 20, 30}},
      {"4 to -4", {10, 20, 30, 40}, -4, {40, 30, 20, 10}},
      {"3 to -4", {10, 20, 30}, -4, {30, 20, 20, 10}},
      {"5 to 1", {1, 2, 3, 4, 5}, 1, {3}},
      {"2 to 5", {1, 2}, 5, {1, 1, 1, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source* src = geomtest::gray({c.line});
    TavRoot* r = TavScaleWidthNN::create(src, c.width);
    ASSERT_NE(dynamic_cast<TavScaleWidthNN8*>(r), nullptr);
    EXPECT_EQ(geomtest::pull(r), Lines{Line(c.want.begin(), c.want.end())});
    r->end();
  }
}

TEST(ScaleWidthNN, PixelMembersEqualTheirChannelsScaledAlone) {
  for (int samples : {3, 4}) {
    for (int width : {7, 13, 29, -13, -20}) {
      SCOPED_TRACE(testing::Message() << samples << " samples to " << width);
      const Lines lines = geomtest::random_lines(20, 3, samples, 40 + samples);
      Source* src = Source::create(geomtest::header(20, 3, 8, samples), lines);
      TavRoot* r = TavScaleWidthNN::create(src, width);
      std::vector<Lines> planes;
      for (const Lines& p : geomtest::planes(lines, samples)) {
        // Every plane needs a source of its own, because ending the link also ends what it reads
        // from.
        TavRoot* one = TavScaleWidthNN8::create(Source::create(geomtest::header(20, 3), p), width);
        planes.push_back(geomtest::pull(one));
        one->end();
      }
      EXPECT_EQ(geomtest::pull(r), geomtest::interleave(planes));
      r->end();
    }
  }
}

// Unpacks 1-bit lines into one byte a pixel.
Lines unpack(const Lines& lines, int width) {
  // The leftmost pixel is the highest bit: pixel 10 is bit 7 - 2 = 5 of byte 1. Pad bits beyond
  // width are dropped.
  Lines out;
  for (const auto& l : lines) {
    Line u;
    for (int i = 0; i < width; ++i) u.push_back((l[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1);
    out.push_back(u);
  }
  return out;
}

TEST(ScaleWidthNN, OneBitEqualsTheByteMember) {
  constexpr int W = 29;
  const Lines lines = geomtest::random_lines((W + 7) / 8, 4, 1, 9);
  // The widths cover reduction, enlargement and mirroring; only 8 fills its last byte exactly.
  for (int width : {12, 3, 8, 29 * 3, -29, -10, 61}) {
    SCOPED_TRACE(width);
    TavRoot* one = TavScaleWidthNN::create(Source::create(geomtest::header(W, 4, 1), lines), width);
    ASSERT_NE(dynamic_cast<TavScaleWidthNN1*>(one), nullptr);
    TavRoot* eight = TavScaleWidthNN8::create(Source::create(geomtest::header(W, 4), unpack(lines, W)), width);
    const Lines got = geomtest::pull(one);
    const int n = std::abs(width);
    for (const auto& l : got) {
      ASSERT_EQ(l.size(), static_cast<std::size_t>((n + 7) / 8));
      // For n = 12 the mask is 0xFF >> 4 = 0x0F, the four unused low bits. A multiple of 8 has no
      // pad bits, and the mask would then be 0xFF and reject real pixels.
      if (n % 8) {
        EXPECT_EQ(l.back() & (0xFF >> (n % 8)), 0) << "pad bits";
      }
    }
    EXPECT_EQ(unpack(got, n), geomtest::pull(eight));
    one->end();
    eight->end();
  }
}

TEST(ScaleWidthNN, TenBitsToTwelve) {
  Source* src = Source::create(geomtest::header(10, 1, 1), {geomtest::bits("1111111111")});
  TavRoot* r = TavScaleWidthNN::create(src, 12);
  // Twelve set pixels fill one byte and the high half of the next; the other four bits stay 0.
  EXPECT_EQ(geomtest::pull(r), Lines{Line({0xFF, 0xF0})});
  r->end();
}

TEST(ScaleWidthNN, DispatchAndRefusals) {
  tavtest::StatusScope scope(true);
  Source* src = Source::create(geomtest::header(4, 1, 16), Lines(1, Line(8)));
  EXPECT_EQ(TavScaleWidthNN::create(src, 2), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavScaleWidthNN::create()"));
  // The source is still the 16-bit one refused above, so a zero width is reported as -2 even where
  // the format would give -3.
  EXPECT_EQ(TavScaleWidthNN::create(src, 0), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleWidthNN::create()"));
  EXPECT_EQ(TavScaleWidthNN24::create(src, 2), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavScaleWidthNN24::create()"));
  src->end();

  // A colormap is kept; the source width gives the link itself.
  TavHeader h = geomtest::header(4, 1);
  h.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8x3(256));
  Source* indexed = Source::create(h, {Line{0, 1, 2, 3}});
  EXPECT_EQ(TavScaleWidthNN::create(indexed, 4), indexed);
  // Only +4 is the identity here; -4 needs a real link because it mirrors.
  TavRoot* r = TavScaleWidthNN::create(indexed, -4);
  EXPECT_TRUE(TavHeader(r).colormap);
  EXPECT_EQ(geomtest::pull(r), Lines{Line({3, 2, 1, 0})});
  r->end();
}

// ---------------------------------------------------------------------------------------------
// Height

Lines lines_of(int n, int width = 2) {
  // Each line is filled with its own index, so an output line tells which source line it came
  // from.
  Lines lines;
  for (int i = 0; i < n; ++i) lines.emplace_back(static_cast<std::size_t>(width), static_cast<std::uint8_t>(i));
  return lines;
}

TEST(ScaleHeight0D, EnlargementReadsEachLineOnce) {
  Source* src = Source::create(geomtest::header(2, 3), lines_of(3));
  TavRoot* r = TavScaleHeight0D::create(src, 7, false);
  ASSERT_NE(dynamic_cast<TavScaleHeight0DE*>(r), nullptr);
  Lines want;
  for (int i : {0, 0, 1, 1, 1, 2, 2}) want.push_back(lines_of(3)[static_cast<std::size_t>(i)]);
  EXPECT_EQ(geomtest::pull(r), want);
  EXPECT_EQ(src->calls->delivered, (std::vector<std::size_t>{0, 1, 2}));
  r->end();
}

TEST(ScaleHeight0D, StartAtZeroSamplesLineStarts) {
  // 7 to 3 from line starts: step 9557 gives lines 0, 2 and 4.
  Source* src = Source::create(geomtest::header(2, 7), lines_of(7));
  TavRoot* r = TavScaleHeight0D::create(src, 3, true);
  EXPECT_EQ(geomtest::pull(r), (Lines{lines_of(7)[0], lines_of(7)[2], lines_of(7)[4]}));
  r->end();
}

Line run_line(std::vector<std::int32_t> v) {
  Line out(v.size() * 4);
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

TEST(ScaleHeight0D, ReductionOfRunListsKeepsByteCounts) {
  Lines lists;
  for (int i = 0; i < 7; ++i) {
    std::vector<std::int32_t> v;
    // List i holds i % 3 pairs and a closing pair of -1, so lists take 8, 16 or 24 bytes.
    for (int k = 0; k < i % 3; ++k) v.insert(v.end(), {4 * k, 4 * k + i % 2});
    v.insert(v.end(), {-1, -1});
    lists.push_back(run_line(v));
  }
  Source* src = make_source(geomtest::header(16, 7, 1, 1, kTavRLE), lists, 72);
  TavRoot* r = TavScaleHeight0D::create(src, 3, false);
  ASSERT_NE(dynamic_cast<TavScaleHeight0DR*>(r), nullptr);
  EXPECT_EQ(tav_as_read(r)->line_size(), 72);
  EXPECT_EQ(geomtest::pull(r), (Lines{lists[1], lists[3], lists[5]}));
  r->end();
}

TEST(ScaleHeight0D, SkipReadsNothing) {
  Source* src = Source::create(geomtest::header(2, 7), lines_of(7));
  TavRoot* r = TavScaleHeight0D::create(src, 3, false);
  auto* pass = tav_as_read(r);
  EXPECT_EQ(pass->skip(2), 2);
  EXPECT_EQ(src->calls->lines_read, 0);
  Line out(2);
  ASSERT_EQ(pass->read(out.data()), 2);
  EXPECT_EQ(out, lines_of(7)[5]);
  EXPECT_EQ(src->calls->lines_read, 1);
  EXPECT_EQ(src->calls->lines_skipped, 5);
  EXPECT_EQ(pass->skip(4), 0);
  EXPECT_EQ(pass->read(out.data()), 0);

  // An enlargement skips the same way.
  Source* small = Source::create(geomtest::header(2, 3), lines_of(3));
  TavRoot* e = TavScaleHeight0D::create(small, 7, false);
  EXPECT_EQ(tav_as_read(e)->skip(3), 3);
  EXPECT_EQ(small->calls->lines_read, 0);
  EXPECT_EQ(geomtest::pull(e), (Lines{lines_of(3)[1], lines_of(3)[1], lines_of(3)[2], lines_of(3)[2]}));
  EXPECT_EQ(small->calls->lines_read, 2);
  r->end();
  e->end();
}

TEST(ScaleHeight0D, DispatchAndRefusals) {
  tavtest::StatusScope scope(true);
  Source* src = Source::create(geomtest::header(2, 5), lines_of(5));
  EXPECT_EQ(TavScaleHeight0D::create(src, 5, false), src);
  // Called directly, a member refuses a height outside its direction, whereas the dispatcher above
  // returned the source for an equal height.
  EXPECT_EQ(TavScaleHeight0DE::create(src, 5, false), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleHeight0DE::create()"));
  EXPECT_EQ(TavScaleHeight0DR::create(src, 6, false), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleHeight0DR::create()"));
  EXPECT_EQ(TavScaleHeight0D::create(src, 0, false), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleHeight0D::create()"));
  src->end();
  Source* coded = Source::create(geomtest::header(2, 5, 1, 1, kTavMMR), lines_of(5));
  EXPECT_EQ(TavScaleHeight0D::create(coded, 2, false), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavScaleHeight0D::create()"));
  EXPECT_EQ(TavScaleHeight0DE::create(coded, 9, false), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavScaleHeight0DE::create()"));
  EXPECT_EQ(TavScaleHeight0DR::create(coded, 2, false), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavScaleHeight0DR::create()"));
  coded->end();
  // Neither the refusals nor the earlier tests may leave a link alive.
  EXPECT_EQ(TavRoot::live_count(), 0);
}

}  // namespace
