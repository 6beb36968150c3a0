/*
 * Checks linear interpolation of 8-bit images, across lines and down columns, against hand-worked
 * values and against relations between passes. The width pass looks its positions up in a table
 * with 12 fraction bits, which one test examines directly; the height pass is tied to it by
 * transposing the image. Further tests compare multi-sample pixels with their separate channels
 * and look at constant images and single lines. The last ones cover refused layouts and a source
 * whose first line is too short.
 */
#include <gtest/gtest.h>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/core/header.h"
#include "tav/geometry/scale_linear.h"

using geomtest::Line;
using geomtest::Lines;
using geomtest::Source;

namespace {

// The step is 2 x 4096 / 4 = 2048 and the first position 1024 + 2048 = 3072. Position 5120 is
// pixel 1 of the padded line plus 1024 / 4096, giving 255 / 4 = 63.75, rounded to 64; 7168 gives
// 191.25, rounded to 191. The ends blend an edge pixel with its own copy and so keep 0 and 255.
TEST(ScaleLI, TwoToFourAcrossALineAndDownAColumn) {
  TavRoot* w = TavScaleWidthLI::create(geomtest::gray({{0, 255}}), 4);
  EXPECT_EQ(geomtest::pull(w), Lines{Line({0, 64, 191, 255})});
  w->end();
  TavRoot* h = TavScaleHeightLI::create(geomtest::gray({{0}, {255}}), 4);
  EXPECT_EQ(geomtest::pull(h), (Lines{Line{0}, Line{64}, Line{191}, Line{255}}));
  h->end();
}

TEST(ScaleLI, TablePositions) {
  struct Case {
    std::uint32_t source;
    int width;
    std::uint32_t bytes_per_pixel;
    std::vector<std::int64_t> want;
  };
  // Positions count from a line padded by one pixel on the left and start at step / 2 + 2048. For
  // 4 to 2 the step is 8192, so they are 6144 and 14336. A negative width lists the same positions
  // from the right.
  const Case cases[] = {
      {2, 4, 1, {3072, 5120, 7168, 9216}},
      {4, 2, 1, {6144, 14336}},
      {4, -4, 1, {16384, 12288, 8192, 4096}},
      // Several bytes a pixel: byte offset of the left padded pixel x 4096, fraction kept.
      {2, 4, 3, {3072, 3 * 4096 + 1024, 3 * 4096 + 3072, 6 * 4096 + 1024}},
  };
  for (const Case& c : cases) {
    TavBuffer<std::int64_t> table;
    ASSERT_TRUE(TavScaleWidthLI::make_table(c.source, c.width, c.bytes_per_pixel, table));
    EXPECT_EQ(std::vector<std::int64_t>(table.data(), table.data() + table.size()), c.want);
  }
}

TEST(ScaleLI, MirrorAndHalving) {
  const Lines lines = geomtest::random_lines(4, 3, 1, 2);
  TavRoot* m = TavScaleWidthLI::create(Source::create(geomtest::header(4, 3), lines), -4);
  const Lines mirrored = geomtest::pull(m);
  ASSERT_EQ(mirrored.size(), 3u);
  // With the width unchanged in size every position has fraction 0, so the pixels are copied
  // exactly and only their order changes.
  for (std::size_t y = 0; y < 3; ++y) EXPECT_EQ(mirrored[y], Line(lines[y].rbegin(), lines[y].rend()));
  m->end();

  TavRoot* half = TavScaleWidthLI::create(Source::create(geomtest::header(4, 3), lines), 2);
  const Lines got = geomtest::pull(half);
  for (std::size_t y = 0; y < 3; ++y) {
    // Position 6144 lies halfway between source columns 0 and 1, so the result is their mean with
    // halves rounded up.
    EXPECT_EQ(got[y][0], (lines[y][0] + lines[y][1] + 1) / 2);
    EXPECT_EQ(got[y][1], (lines[y][2] + lines[y][3] + 1) / 2);
  }
  half->end();
}

// The height pass walks its window down the lines as the width pass walks its table along a
// line: scaling a column equals scaling the transposed row.
TEST(ScaleLI, HeightPassEqualsTheWidthPassOnTheTransposedImage) {
  for (int from : {1, 2, 5, 17}) {
    for (int to : {1, 3, 4, 16, 40}) {
      // Equal sizes are left out because they scale nothing; the width pass then gives its source
      // back, as the last line of the refusal test shows.
      if (from == to) continue;
      SCOPED_TRACE(testing::Message() << from << " to " << to);
      const Lines lines = geomtest::random_lines(6, from, 1, static_cast<unsigned>(from * 100 + to));
      TavRoot* h =
          TavScaleHeightLI::create(Source::create(geomtest::header(6, from), lines), static_cast<unsigned>(to));
      // Transposing turns the six columns into six lines, so the header sizes are swapped as well.
      const Lines t = geomtest::transpose(lines);
      TavRoot* w = TavScaleWidthLI::create(Source::create(geomtest::header(from, 6), t), to);
      EXPECT_EQ(geomtest::pull(h), geomtest::transpose(geomtest::pull(w)));
      h->end();
      w->end();
    }
  }
}

TEST(ScaleLI, PixelMembersEqualTheirChannelsScaledAlone) {
  for (int samples : {3, 4}) {
    for (int width : {5, 11, 32, -11, -17}) {
      SCOPED_TRACE(testing::Message() << samples << " samples to " << width);
      const Lines lines = geomtest::random_lines(17, 2, samples, 70 + samples);
      TavRoot* r = TavScaleWidthLI::create(Source::create(geomtest::header(17, 2, 8, samples), lines), width);
      std::vector<Lines> planes;
      for (const Lines& p : geomtest::planes(lines, samples)) {
        // Each channel goes through the one-sample member at the same width, negative ones
        // included, so a byte offset that strays into a neighbouring sample shows as a difference.
        TavRoot* one = TavScaleWidthLI8::create(Source::create(geomtest::header(17, 2), p), width);
        planes.push_back(geomtest::pull(one));
        one->end();
      }
      EXPECT_EQ(geomtest::pull(r), geomtest::interleave(planes));
      r->end();
    }
  }
}

TEST(ScaleLI, ConstantImagesStayConstant) {
  for (int to : {1, 2, 7, 13, 50}) {
    const Lines lines(9, Line(9 * 3, 173));
    TavRoot* w = TavScaleWidthLI::create(Source::create(geomtest::header(9, 9, 8, 3), lines), to);
    // The height pass is stacked on the width pass and owns it: ending h ends both. Weights that
    // did not add up to one, or padding other than the edge pixel, would move values away from
    // 173.
    TavRoot* h = TavScaleHeightLI::create(w, static_cast<unsigned>(to));
    EXPECT_EQ(geomtest::pull(h), Lines(static_cast<std::size_t>(to), Line(static_cast<std::size_t>(to * 3), 173)));
    h->end();
  }
}

// With one line there is no lower neighbour to blend with, so the window must use that line for
// both.
TEST(ScaleLI, OneLineRepeats) {
  TavRoot* h = TavScaleHeightLI::create(geomtest::gray({{9, 8, 7}}), 3);
  EXPECT_EQ(geomtest::pull(h), Lines(3, Line({9, 8, 7})));
  h->end();
}

TEST(ScaleLI, ColormapsAndOtherLayoutsAreRefused) {
  tavtest::StatusScope scope(true);
  TavHeader h = geomtest::header(4, 2);
  // Samples are indices here, and a blend of two indices is not a blend of their colours.
  h.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8x3(256));
  Source* indexed = Source::create(h, Lines(2, Line(4)));
  EXPECT_EQ(TavScaleWidthLI::create(indexed, 3), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavScaleWidthLI::create()"));
  EXPECT_EQ(TavScaleWidthLI8::create(indexed, 3), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavScaleWidthLI8::create()"));
  EXPECT_EQ(TavScaleHeightLI::create(indexed, 3), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavScaleHeightLI::create()"));
  indexed->end();
  Source* one_bit = Source::create(geomtest::header(4, 2, 1), Lines(2, Line(1)));
  EXPECT_EQ(TavScaleWidthLI::create(one_bit, 3), nullptr);
  EXPECT_EQ(TavScaleWidthLI32::create(one_bit, 3), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavScaleWidthLI32::create()"));
  // The zero height is reported as -2 although the layout is unsuitable too, so the arguments are
  // tested before the layout.
  EXPECT_EQ(TavScaleHeightLI::create(one_bit, 0), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleHeightLI::create()"));
  EXPECT_EQ(TavScaleWidthLI24::create(one_bit, 4), one_bit);  // the source width, unchecked
  one_bit->end();
}

TEST(ScaleLI, AFailingFirstLineGivesNoLines) {
  // The window is primed in the factory; a short first line must not leave stale bytes to deliver.
  Source* src = Source::create(geomtest::header(4, 3), {Line{1, 2}, Line{3, 4, 5, 6}, Line{7, 8, 9, 10}});
  TavRoot* h = TavScaleHeightLI::create(src, 6);
  ASSERT_NE(h, nullptr);
  // The fill value shows whether the failed read wrote to the caller's buffer: it must return 0
  // and leave all four bytes alone.
  Line out(4, 0xEE);
  EXPECT_EQ(tav_as_read(h)->read(out.data()), 0);
  EXPECT_EQ(out, Line(4, 0xEE));
  h->end();
}

}  // namespace
