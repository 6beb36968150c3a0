// The scaling front, its commands and the family factories: which chain each builds for each
// kind of input, the pass order, the identity, mirroring, integer averaging and the size checks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/core/color_type.h"
#include "tav/geometry/mirror.h"
#include "tav/geometry/resolution.h"
#include "tav/geometry/scale.h"
#include "tav/geometry/scale_average.h"
#include "tav/geometry/scale_cubic.h"
#include "tav/geometry/scale_lightness.h"
#include "tav/geometry/scale_linear.h"
#include "tav/geometry/scale_logical.h"
#include "tav/geometry/scale_mask_ref.h"
#include "tav/geometry/scale_nn.h"
#include "tav/geometry/scale_projection.h"
#include "tav/geometry/scale_rle.h"
#include "tav/geometry/scale_second.h"
#include "tav/pixel/apply_colormap.h"
#include "tav/pixel/convert_bits.h"

using geomtest::Lines;
using geomtest::Source;

namespace {

using Family = TavRoot* (*)(TavRoot*, int, int);

// Wraps the type test as a plain function, so its address fits the bool (*)(TavRoot*) columns of
// the case tables. A null link gives false, because dynamic_cast of null is null; a chain without
// the expected input link therefore fails the expectation instead of crashing.
template <class T>
bool is(TavRoot* link) {
  return dynamic_cast<T*>(link) != nullptr;
}

// Builds a header with one sample per pixel; callers that need several samples or a colormap go to
// image_header() themselves.
TavHeader page(std::int32_t w, std::int32_t h, std::int32_t bits, std::int32_t encode = kTavRaw,
               TavColorType* color = TavColorType::s_gray()) {
  return tavtest::image_header(w, h, bits, 1, encode, color);
}

// Lines fitting a header: packed random raw lines, or run lists of random rows.
Lines lines_for(const TavHeader& h, unsigned seed) {
  if (h.encode_type == kTavRLE) return pagetest::encode_page(pagetest::random_page(h.width, h.height, seed), h.width);
  // Rounds the line's bits up to whole bytes: 13 pixels of 1 bit give (13 + 7) / 8 = 2 bytes. The
  // product is formed in 64 bits, so a wide page cannot overflow before the division.
  const std::int32_t bytes =
      static_cast<std::int32_t>((std::int64_t{h.width} * h.bits_per_sample * h.samples_per_pixel + 7) / 8);
  // The generator is seeded on each call, so the same header and seed give the same lines. Tests
  // that compare two chains over separate sources depend on this.
  std::mt19937 rng(seed);
  return tavtest::random_bytes(rng, static_cast<std::size_t>(h.height), static_cast<std::size_t>(bytes));
}

// Makes a source whose lines match the header's encoding. Run lists need the line size passed
// explicitly, from tav_rle_line_bytes(). Encodings other than raw and run lists get no lines at
// all, so such a source serves only tests that never read it.
Source* source_for(const TavHeader& h, unsigned seed = 5) {
  if (h.encode_type == kTavRLE) return geomtest::make_source(h, lines_for(h, seed), *tav_rle_line_bytes(h.width));
  if (h.encode_type != kTavRaw) return geomtest::make_source(h, {});
  return Source::create(h, lines_for(h, seed));
}

// An 8-bit page indexed into a four-entry RGB colormap.
TavHeader indexed_page(std::int32_t w, std::int32_t h) {
  // One 8-bit sample per pixel although the color type is RGB: the sample is an index, and the
  // three channels come from the colormap.
  TavHeader hd = tavtest::image_header(w, h, 8, 1, kTavRaw, TavColorType::s_rgb());
  auto* map = new TavColormapUInt8x3(4);
  // Entry e holds 40e, 40e + 20 and 40e + 40, so entry 3 is (120, 140, 160). The entries and their
  // channels differ, and the values stay within a byte.
  for (int e = 0; e < 4; ++e)
    for (int c = 0; c < 3; ++c) map->set(e, c, 40 * e + 20 * c);
  hd.colormap = TavCountedPtr<TavColormap>(map);
  return hd;
}

// The random bytes are cut to their low two bits, which keeps each index within the four colormap
// entries: 0xF7 becomes 3. The plain 8-bit page only sizes the lines; the source itself gets the
// indexed header.
Source* indexed_source(std::int32_t w, std::int32_t h) {
  Lines lines = lines_for(page(w, h, 8), 9);
  for (auto& l : lines)
    for (auto& b : l) b &= 3;
  return Source::create(indexed_page(w, h), lines);
}

}  // namespace

// Checks a chain from its downstream end: the returned link's class, then the class of its first
// upstream link. As the last link is the pass that runs last, the two columns together fix the
// order. Rows that make the page taller expect the height pass last, and rows that make it shorter
// expect it first, so the width pass handles the smaller number of lines.
TEST(ScaleFamilies, EachEncodingAndOrderReachesItsPasses) {
  // last: the class of the link returned; below: that of its input (null: the source itself).
  struct Case {
    const char* name;
    Family family;
    TavHeader h;
    int w, hgt;
    bool (*last)(TavRoot*);
    bool (*below)(TavRoot*);
  };
  // Each page is 100 x 100, so the ratios can be read off the target size. The PP rows show the
  // choice within one family: 100 to 50 columns is exactly 2 to 1 and expects the averaging pass
  // TavScaleWidthIAR8, while 100 to 30 lines is no whole ratio and expects TavScaleHeightPPR.
  const Case cases[] = {
      {"NN wider taller", TavScaleNN::create, page(100, 100, 8), 50, 200, is<TavScaleHeight0DE>, is<TavScaleWidthNN8>},
      {"NN shorter", TavScaleNN::create, page(100, 100, 8), 200, 50, is<TavScaleWidthNN8>, is<TavScaleHeight0DR>},
      {"NN 1-bit", TavScaleNN::create, page(100, 100, 1), 30, 30, is<TavScaleWidthNN1>, is<TavScaleHeight0DR>},
      {"NN run lists", TavScaleNN::create, page(100, 100, 1, kTavRLE), 50, 200, is<TavScaleHeightRLENN>,
       is<TavScaleWidthRLENN>},
      {"LI", TavScaleLI::create, page(100, 100, 8), 50, 200, is<TavScaleHeightLI>, is<TavScaleWidthLI8>},
      {"LI shorter", TavScaleLI::create, page(100, 100, 8), 200, 50, is<TavScaleWidthLI8>, is<TavScaleHeightLI>},
      {"PP", TavScalePP::create, page(100, 100, 8), 50, 200, is<TavScaleHeightPPE>, is<TavScaleWidthIAR8>},
      {"PP shorter", TavScalePP::create, page(100, 100, 8), 300, 30, is<TavScaleWidthPPE>, is<TavScaleHeightPPR>},
      {"CC", TavScaleCC::create, page(100, 100, 8), 50, 200, is<TavScaleHeightCC>, is<TavScaleWidthCC8>},
      {"2D shorter", TavScale2D::create, page(100, 100, 8), 200, 50, is<TavScaleWidth2D>, is<TavScaleHeight2D>},
      {"AND", TavScaleAND::create, page(100, 100, 1), 30, 40, is<TavScaleWidthAND>, is<TavScaleHeightAND>},
      {"AND run lists", TavScaleAND::create, page(100, 100, 1, kTavRLE), 30, 40, is<TavScaleWidthRLEAND>,
       is<TavScaleHeightRLEAND>},
      {"OR only the width", TavScaleOR::create, page(100, 100, 1), 30, 100, is<TavScaleWidthOR>, nullptr},
      {"OR run lists", TavScaleOR::create, page(100, 100, 1, kTavRLE), 30, 120, is<TavScaleHeightRLEOR>,
       is<TavScaleWidthRLEOR>},
      {"OR only the height", TavScaleOR::create, page(100, 100, 1), 100, 20, is<TavScaleHeightOR>, nullptr},
      {"RLEOR", TavScaleRLEOR::create, page(100, 100, 1, kTavRLE), 30, 40, is<TavScaleWidthRLEOR>,
       is<TavScaleHeightRLEOR>},
      {"RLEAND", TavScaleRLEAND::create, page(100, 100, 1, kTavRLE), 30, 140, is<TavScaleHeightRLEAND>,
       is<TavScaleWidthRLEAND>},
      {"RLENN", TavScaleRLENN::create, page(100, 100, 1, kTavRLE), 30, 40, is<TavScaleWidthRLENN>,
       is<TavScaleHeightRLENN>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source* src = source_for(c.h);
    TavRoot* r = c.family(src, c.w, c.hgt);
    // Must stop the test here, since the checks below dereference r.
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(c.last(r));
    // A null below means the single pass reads the source directly. That is the case when one
    // dimension stays at 100, so no idle pass may be inserted for it.
    if (c.below)
      EXPECT_TRUE(c.below(r->first_upstream()));
    else
      EXPECT_EQ(r->first_upstream(), src);
    const TavHeader out(r);
    EXPECT_EQ(out.width, c.w);
    EXPECT_EQ(out.height, c.hgt);
    // Scaling within a family keeps the encoding and the depth; conversions to 8 bits are expected
    // only from the commands of TavScale.
    EXPECT_EQ(out.encode_type, c.h.encode_type);
    EXPECT_EQ(out.bits_per_sample, c.h.bits_per_sample);
    // The whole chain is pulled, so the passes are run and not only built. This has to come before
    // end().
    EXPECT_EQ(pagetest::read_all(r).size(), static_cast<std::size_t>(c.hgt));
    r->end();
  }
  // The loop ends only r, never src or the pass between them. A count of zero therefore shows that
  // ending the last link releases the whole chain.
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(ScaleFamilies, CodedInputIsRefusedWhereTheEncodingDecides) {
  {
    // Within this scope a failing create returns null and its report is collected; outside it the
    // same failure throws, as the end of the test shows.
    tavtest::StatusScope scope(true);
    const std::pair<Family, const char*> rows[] = {{TavScaleNN::create, "TavScaleNN::create()"},
                                                   {TavScaleAND::create, "TavScaleAND::create()"},
                                                   {TavScaleOR::create, "TavScaleOR::create()"}};
    for (auto [family, text] : rows) {
      SCOPED_TRACE(text);
      // Reports pile up across rows, so they are cleared for the count below to cover one create
      // only.
      scope.messager.reports.clear();
      Source* mmr = source_for(page(64, 64, 1, kTavMMR));
      EXPECT_EQ(family(mmr, 32, 32), nullptr);
      ASSERT_EQ(scope.messager.reports.size(), 1u);
      EXPECT_TRUE(scope.messager.has(-3, text));
      // A refused create must leave nothing attached to the source, which still belongs to the
      // caller and is ended here.
      EXPECT_EQ(mmr->downstream().size(), 0u);
      mmr->end();
    }
  }
  // The default observer raises, and the caller's link is left as it was.
  Source* mmr = source_for(page(64, 64, 1, kTavMMR));
  EXPECT_THROW(TavScaleNN::create(mmr, 32, 32), TavStatus);
  // The same lock state is expected after a failed chain in
  // ReportsWithItsOwnTextBeforeAnyCommandRuns; a create that left its input locked would change
  // it.
  EXPECT_EQ(mmr->lock_state(), 3);
  mmr->end();
}

// When the target equals the source size, the factory returns the very pointer it was given and
// adds no link. Only src is ended, because ending the result as well would end the same object
// twice.
TEST(ScaleFamilies, TheSourceSizeReturnsTheSourceItself) {
  const std::pair<Family, TavHeader> rows[] = {
      {TavScaleNN::create, page(9, 7, 8)},
      {TavScaleNN::create, page(9, 7, 1, kTavRLE)},
      {TavScaleLI::create, page(9, 7, 8)},
      {TavScalePP::create, page(9, 7, 8)},
      {TavScaleCC::create, page(9, 7, 8)},
      {TavScale2D::create, page(9, 7, 8)},
      {TavScaleAND::create, page(9, 7, 1)},
      {TavScaleOR::create, page(9, 7, 1, kTavRLE)},
      {TavScaleRLEAND::create, page(9, 7, 1, kTavRLE)},
      {TavScaleRLEOR::create, page(9, 7, 1, kTavRLE)},
      {TavScaleRLENN::create, page(9, 7, 1, kTavRLE)},
  };
  for (auto [family, h] : rows) {
    Source* src = source_for(h);
    EXPECT_EQ(family(src, 9, 7), src);
    src->end();
  }
}

TEST(ScaleFront, CommandsChooseTheirChainForEachKindOfImage) {
  struct Case {
    const char* name;
    // Both fields are functions rather than objects, because each row builds two chains and each
    // chain needs a source of its own.
    std::function<TavScale::ScaleCommand*()> make;
    std::function<Source*()> src;
    int w, h;
    // Depth, samples and encoding expected of the output, which may differ from those of the
    // source.
    std::int32_t bits, samples, encode;
    bool (*last)(TavRoot*);
  };
  const auto nn = [] { return new TavScale::NearestNeighbor; };
  const auto li = [] { return new TavScale::Linear; };
  const auto pp = [] { return new TavScale::Projection; };
  const auto dark = [] { return new TavScale::MinLightness; };
  const auto bor = [] { return new TavScale::BinaryOr; };
  const auto bilevel = [] { return source_for(page(40, 30, 1)); };
  const auto reverse = [] { return source_for(page(40, 30, 1, kTavRaw, TavColorType::s_gray_reverse())); };
  const auto runs = [] { return source_for(page(40, 30, 1, kTavRLE)); };
  const auto gray = [] { return source_for(page(40, 30, 8)); };
  const auto indexed = [] { return indexed_source(40, 30); };
  // Rows of 20 x 15 shrink the 40 x 30 page and so end in the width pass; the two rows with 45
  // lines end in the height pass. Linear and Projection turn 1 bit into 8, and Linear resolves an
  // indexed page to three samples, whereas NearestNeighbor keeps indices because it never mixes
  // pixels. MinLightness keeps the dark value: AND yields 0 if either bit is 0, which suits gray,
  // and OR yields 1 if either is 1, which suits reversed gray.
  const Case cases[] = {
      {"NN bi-level", nn, bilevel, 20, 15, 1, 1, kTavRaw, is<TavScaleWidthNN1>},
      {"NN run lists", nn, runs, 20, 45, 1, 1, kTavRLE, is<TavScaleHeightRLENN>},
      {"NN indexed keeps indices", nn, indexed, 20, 15, 8, 1, kTavRaw, is<TavScaleWidthNN8>},
      {"Linear bi-level", li, bilevel, 20, 15, 8, 1, kTavRaw, is<TavScaleWidthLI8>},
      {"Linear indexed", li, indexed, 20, 15, 8, 3, kTavRaw, is<TavScaleWidthLI24>},
      {"Projection bi-level", pp, bilevel, 20, 15, 8, 1, kTavRaw, is<TavScaleWidthIAR8>},
      {"Projection gray", pp, gray, 80, 45, 8, 1, kTavRaw, is<TavScaleHeightPPE>},
      {"MinLightness gray bi-level", dark, bilevel, 20, 15, 1, 1, kTavRaw, is<TavScaleWidthAND>},
      {"MinLightness reverse bi-level", dark, reverse, 20, 15, 1, 1, kTavRaw, is<TavScaleWidthOR>},
      {"MinLightness run lists", dark, runs, 20, 15, 1, 1, kTavRLE, is<TavScaleWidthRLEAND>},
      {"MinLightness gray", dark, gray, 20, 15, 8, 1, kTavRaw, is<TavScaleLightness8xNR<std::less<unsigned char>>>},
      {"MinLightness indexed", dark, indexed, 20, 15, 8, 1, kTavRaw,
       is<TavScaleLightness8xNR<std::less<unsigned char>>>},
      {"BinaryOr bi-level", bor, bilevel, 20, 15, 1, 1, kTavRaw, is<TavScaleWidthOR>},
      {"BinaryOr run lists", bor, runs, 20, 15, 1, 1, kTavRLE, is<TavScaleWidthRLEOR>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // TavScale::create() takes the command by reference, so the test keeps ownership and frees
    // both the command and its clone.
    std::unique_ptr<TavScale::ScaleCommand> command(c.make());
    std::unique_ptr<TavScale::ScaleCommand> copy(command->clone());
    // typeid is applied to the dereferenced pointers, so it compares the dynamic types. A clone()
    // that returned a base or sibling command would fail here.
    EXPECT_EQ(typeid(*copy), typeid(*command));
    TavRoot* r = TavScale::create(c.src(), c.w, c.h, *command);
    TavRoot* again = TavScale::create(c.src(), c.w, c.h, *copy);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(c.last(r));
    const TavHeader out(r);
    EXPECT_EQ(out.width, c.w);
    EXPECT_EQ(out.height, c.h);
    EXPECT_EQ(out.bits_per_sample, c.bits);
    EXPECT_EQ(out.samples_per_pixel, c.samples);
    EXPECT_EQ(out.encode_type, c.encode);
    const Lines lines = pagetest::read_all(r);
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(c.h));
    // The two sources are separate but seeded alike, so equal output shows equal behavior over the
    // full image, not just an equal last link.
    EXPECT_EQ(pagetest::read_all(again), lines);  // a clone builds the same chain
    r->end();
    again->end();
  }
  EXPECT_EQ(TavRoot::live_count(), 0);
}

// Shows the 1-bit to 8-bit step by value: a set bit becomes 255 and a clear bit 0, not 1 and 0.
// Only the two ends of the line are checked, since the pixels around the middle edge may be
// interpolated.
TEST(ScaleFront, LinearSpreadsABilevelPageOverTheFullRange) {
  Source* src = geomtest::make_source(page(8, 2, 1), {geomtest::bits("11110000"), geomtest::bits("11110000")});
  TavRoot* r = TavScale::create(src, 16, 2, TavScale::Linear());
  const Lines out = geomtest::pull(r);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].front(), 255);
  EXPECT_EQ(out[0].back(), 0);
  r->end();
}

// The sign of the width asks for mirroring and its magnitude is the output width, so -13 on a
// 13-wide page mirrors without resizing.
TEST(ScaleFront, ANegativeWidthMirrorsUnderEveryCommand) {
  // At the source width each command's mirrored result is the plain mirror of the image.
  const TavHeader gray = page(13, 6, 8);
  // Thirteen 1-bit pixels end five bits into the second byte, so a mirror that merely reversed
  // whole bytes would not pass.
  const TavHeader bilevel = page(13, 6, 1);
  struct Case {
    const char* name;
    std::function<TavScale::ScaleCommand*()> make;
    TavHeader h;
  };
  const Case cases[] = {
      {"NN", [] { return new TavScale::NearestNeighbor; }, gray},
      {"NN bi-level", [] { return new TavScale::NearestNeighbor; }, bilevel},
      {"Linear", [] { return new TavScale::Linear; }, gray},
      {"Projection", [] { return new TavScale::Projection; }, gray},
      {"MinLightness", [] { return new TavScale::MinLightness; }, gray},
      {"MinLightness bi-level", [] { return new TavScale::MinLightness; }, bilevel},
      {"BinaryOr", [] { return new TavScale::BinaryOr; }, bilevel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TavScale::ScaleCommand> command(c.make());
    // Both chains read sources made with seed 3. With different seeds the comparison with
    // TavMirrorX would be meaningless.
    TavRoot* r = TavScale::create(source_for(c.h, 3), -13, 6, *command);
    TavRoot* m = TavMirrorX::create(source_for(c.h, 3));
    EXPECT_EQ(geomtest::pull(r), geomtest::pull(m));
    r->end();
    m->end();
  }
}

// The front checks its arguments itself: whichever command is passed, the report carries the
// front's text and not that of the family behind the command.
TEST(ScaleFront, ReportsWithItsOwnTextBeforeAnyCommandRuns) {
  tavtest::StatusScope scope(true);
  const TavScale::NearestNeighbor nn;
  const TavScale::Linear li;
  const TavScale::ScaleCommand* commands[] = {&nn, &li};
  for (const TavScale::ScaleCommand* command : commands) {
    Source* src = source_for(page(10, 10, 8));
    scope.messager.reports.clear();
    // Four bad calls: zero width, zero height, null link and negative height. Unlike a negative
    // width, a negative height has no mirroring meaning and is refused.
    EXPECT_EQ(TavScale::create(src, 0, 5, *command), nullptr);
    EXPECT_EQ(TavScale::create(src, 5, 0, *command), nullptr);
    EXPECT_EQ(TavScale::create(nullptr, 5, 5, *command), nullptr);
    EXPECT_EQ(TavScale::create(src, 5, -5, *command), nullptr);
    ASSERT_EQ(scope.messager.reports.size(), 4u);
    for (const auto& r : scope.messager.reports) {
      EXPECT_EQ(r.code, -2);
      EXPECT_EQ(r.text, "TavScale::create()");
    }
    src->end();
  }
  // A command whose chain fails leaves the caller's link usable: the pass's report, the next
  // factory's, then the ends.
  Source* src = source_for(page(10, 10, 4));
  scope.messager.reports.clear();
  EXPECT_EQ(TavScale::create(src, 5, 5, li), nullptr);
  EXPECT_TRUE(scope.messager.has(-1, "tav_create_end()"));
  EXPECT_EQ(src->lock_state(), 3);
  // Reading all ten lines from src after the failure shows that it still works as a source, beyond
  // having the expected lock state.
  EXPECT_EQ(pagetest::read_all(src).size(), 10u);
  src->end();
}

TEST(ScaleIARFamily, AveragesHeightFirstThenWidth) {
  // 10 x 10 by (2, 3) is 5 x 3: each output value rounds the mean of three lines, then of two
  // columns; the last source line is never read.
  const Lines lines = geomtest::random_lines(10, 10, 1, 77);
  Source* src = Source::create(geomtest::header(10, 10), lines);
  // The last two arguments are divisors, not a target size, unlike those of the other scaling
  // factories here. Sizes round down: 10 / 3 gives 3 lines and leaves one over.
  TavRoot* r = TavScaleIAR::create(src, 2, 3);
  EXPECT_TRUE(is<TavScaleWidthIAR8>(r));
  EXPECT_TRUE(is<TavScaleHeightIAR>(r->first_upstream()));
  const TavHeader h(r);
  EXPECT_EQ(h.width, 5);
  EXPECT_EQ(h.height, 3);
  Lines want(3, geomtest::Line(5));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      int col[2];
      for (int k = 0; k < 2; ++k) {
        const int c = 2 * x + k;
        // Adding 1 before dividing by 3 rounds to nearest: a sum of 32 gives 33 / 3 = 11, and a
        // sum of 31 gives 32 / 3 = 10. The bytes are promoted to int, so the sum cannot wrap.
        col[k] = (lines[3 * y][c] + lines[3 * y + 1][c] + lines[3 * y + 2][c] + 1) / 3;
      }
      // The second stage works on the already rounded column means: 11 and 14 give 26 / 2 = 13.
      // Averaging all six source values at once could give a different result.
      want[y][x] = static_cast<std::uint8_t>((col[0] + col[1] + 1) / 2);
    }
  EXPECT_EQ(geomtest::pull(r), want);
  // Three output lines of three source lines each make nine reads, so the tenth line is not
  // fetched.
  EXPECT_EQ(src->calls->reads, 9);
  r->end();

  // Two-stage rounding: rows (0, 0) and (1, 0) give 1, where one rounded mean of four would be 0.
  TavRoot* two = TavScaleIAR::create(geomtest::gray({{0, 0}, {1, 0}}), 2, 2);
  // The left column gives (0 + 1 + 1) / 2 = 1 and the right one 0; then (1 + 0 + 1) / 2 = 1. A
  // single mean would be (1 + 2) / 4 = 0.
  EXPECT_EQ(geomtest::pull(two), Lines({{1}}));
  two->end();

  Source* same = Source::create(geomtest::header(4, 4), geomtest::random_lines(4, 4, 1, 1));
  // Divisors of 1 leave nothing to average, so the source itself comes back and is ended once.
  EXPECT_EQ(TavScaleIAR::create(same, 1, 1), same);
  same->end();

  // Opened only now, so that the failing creates below return null and are recorded instead of
  // throwing.
  tavtest::StatusScope scope(true);
  Source* s = geomtest::make_source(geomtest::header(4, 4), {});
  EXPECT_EQ(TavScaleIAR::create(s, 0, 2), nullptr);
  EXPECT_EQ(TavScaleIAR::create(s, 2, 0), nullptr);
  EXPECT_EQ(TavScaleIAR::create(nullptr, 2, 2), nullptr);
  ASSERT_EQ(scope.messager.reports.size(), 3u);
  for (const auto& rep : scope.messager.reports) EXPECT_TRUE(rep.code == -2 && rep.text == "TavScaleIAR::create()");
  s->end();
}

// ---------------------------------------------------------------------------------------------
// Sizes: every factory refuses a dimension from 2^19 on with its own text and takes 2^19 - 1;
// heights below 1 (and, where nothing mirrors, widths below 1) get -2.

namespace {

// 524288, the first dimension that is refused.
constexpr std::int32_t kLimit = 1 << 19;

// One row of the limit tests: how to call a factory, which input it accepts and the text it
// reports under. The defaults describe an 8-bit raw page with one sample, so most rows need only
// the first two fields.
struct Factory {
  const char* text;
  std::function<TavRoot*(TavRoot*, int, int)> make;
  std::int32_t bits = 8;
  std::int32_t encode = kTavRaw;
  // True when a negative target width is a request to mirror; false when it is a bad argument.
  bool mirrors = true;
  std::int32_t samples = 1;
};

// A mask-referenced create over the link and a mask source of the link's size, which it ends
// when the create fails.
std::function<TavRoot*(TavRoot*, int, int)> with_mask(TavRoot* (*create)(TavRoot*, TavRoot*, int, int)) {
  // Adapts a two-source create to the common three-argument signature. The function pointer is
  // captured by value, because the parameter is gone by the time the returned function runs.
  return [create](TavRoot* l, int w, int h) {
    TavHeader m(l);
    // The mask has a single sample even when the image has three, as in the TavScaleMaskRefCC24
    // row.
    m.samples_per_pixel = 1;
    TavRoot* mask = geomtest::make_source(m, {});
    TavRoot* r = create(l, mask, w, h);
    if (!r) mask->end();
    return r;
  };
}

const std::vector<Factory>& factories() {
  // Static, so the captureless lambda in the first row can use it and it outlives each call made
  // through the table.
  static const TavScale::Linear linear;
  static const std::vector<Factory> rows = {
      {"TavScale::create()", [](TavRoot* l, int w, int h) { return TavScale::create(l, w, h, linear); }},
      {"TavScaleNN::create()", TavScaleNN::create},
      {"TavScaleLI::create()", TavScaleLI::create},
      {"TavScalePP::create()", TavScalePP::create},
      {"TavScaleCC::create()", TavScaleCC::create},
      {"TavScale2D::create()", TavScale2D::create},
      {"TavScaleAND::create()", TavScaleAND::create, 1},
      {"TavScaleOR::create()", TavScaleOR::create, 1},
      {"TavScaleRLEAND::create()", TavScaleRLEAND::create, 1, kTavRLE},
      {"TavScaleRLEOR::create()", TavScaleRLEOR::create, 1, kTavRLE},
      {"TavScaleRLENN::create()", TavScaleRLENN::create, 1, kTavRLE},
      {"TavScaleLightness::create()",
       [](TavRoot* l, int w, int h) { return TavScaleLightness::create(l, w, h, true); }},
      {"TavScaleMaskRefLI::create()", with_mask(TavScaleMaskRefLI::create), 8, kTavRaw, false},
      {"TavScaleMaskRefCC24::create()", with_mask(TavScaleMaskRefCC24::create), 8, kTavRaw, false, 3},
  };
  return rows;
}

}  // namespace

// Source and target dimensions get the same codes: -201 for a width and -202 for a height. The
// -kLimit row shows that a mirrored width is limited by its magnitude, and the last row that a
// negative source width is refused as well.
TEST(ScaleFactoryLimits, FactoriesRefuseDimensionsFromTwoToTheNineteen) {
  tavtest::StatusScope scope(true);
  struct Size {
    std::int32_t sw, sh;
    int w, h;
    int code;
  };
  const Size sizes[] = {
      {kLimit, 4, 8, 4, -201}, {4, kLimit, 8, 4, -202},  {8, 4, kLimit, 4, -201},
      {8, 4, 4, kLimit, -202}, {8, 4, -kLimit, 4, -201}, {-8, 4, 4, 4, -201},
  };
  for (const Factory& f : factories()) {
    for (const Size& s : sizes) {
      SCOPED_TRACE(testing::Message() << f.text << " " << s.sw << "x" << s.sh << " to " << s.w << "x" << s.h);
      // Where nothing mirrors, a negative target width is a bad argument with another code;
      // NegativeHeightsAndUnmirroredWidthsAreBadArguments covers it.
      if (!f.mirrors && s.w < 0) continue;
      scope.messager.reports.clear();
      // The source has no lines, so even a page 2^19 wide costs no pixel memory; the create is
      // expected to fail before anything is read.
      Source* src = geomtest::make_source(
          tavtest::image_header(s.sw, s.sh, f.bits, f.samples, f.encode, TavColorType::s_gray()), {});
      EXPECT_EQ(f.make(src, s.w, s.h), nullptr);
      ASSERT_FALSE(scope.messager.reports.empty());
      // Only the first report is compared, because outer steps may add their own after it. The
      // assertion above guards front() against an empty list.
      EXPECT_EQ(scope.messager.reports.front().code, s.code);
      EXPECT_EQ(scope.messager.reports.front().text, f.text);
      src->end();
    }
  }
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(ScaleFactoryLimits, NegativeHeightsAndUnmirroredWidthsAreBadArguments) {
  tavtest::StatusScope scope(true);
  for (const Factory& f : factories()) {
    // The magnitude of -600000 is above 2^19 = 524288, yet -2 is expected rather than -202: for
    // heights the sign decides before the size limit.
    for (auto [w, h] : {std::pair{4, -1}, std::pair{4, -600000}, std::pair{-4, 2}}) {
      if (f.mirrors && w < 0) continue;
      SCOPED_TRACE(testing::Message() << f.text << " " << w << "x" << h);
      scope.messager.reports.clear();
      Source* src =
          geomtest::make_source(tavtest::image_header(8, 4, f.bits, f.samples, f.encode, TavColorType::s_gray()), {});
      EXPECT_EQ(f.make(src, w, h), nullptr);
      ASSERT_FALSE(scope.messager.reports.empty());
      EXPECT_EQ(scope.messager.reports.front().code, -2);
      EXPECT_EQ(scope.messager.reports.front().text, f.text);
      src->end();
    }
  }
}

TEST(ScaleFactoryLimits, TheLargestDimensionIsTaken) {
  // Creating is enough: the size checks pass and the passes allocate for the full size.
  const std::int32_t big = kLimit - 1;
  struct Case {
    Family family;
    std::int32_t bits, encode, sw, sh;
    int w, h;
  };
  // The rows put the largest size in turn on the source width, the target width and the source
  // height, over raw, bi-level and run list input.
  const Case cases[] = {
      {TavScaleNN::create, 8, kTavRaw, big, 2, 3, 2},    {TavScaleNN::create, 8, kTavRaw, 200, 2, big, 2},
      {TavScaleLI::create, 8, kTavRaw, 2, big, 2, 3},    {TavScaleOR::create, 1, kTavRaw, big, 2, 5, 1},
      {TavScaleRLEOR::create, 1, kTavRLE, big, 2, 5, 1},
  };
  for (const Case& c : cases) {
    Source* src = geomtest::make_source(tavtest::image_header(c.sw, c.sh, c.bits, 1, c.encode), {});
    TavRoot* r = c.family(src, c.w, c.h);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(TavHeader(r).width, c.w);
    r->end();
  }
}

// TavScaleRescon::create() follows the same limits and codes as the factories above, including the
// magnitude of a mirrored width. Here exactly one report is expected, so a second one added on the
// way out would fail the test.
TEST(ScaleFactoryLimits, ResolutionConversionChecksSourceAndTarget) {
  tavtest::StatusScope scope(true);
  struct Case {
    std::int32_t sw, sh;
    int w, h, code;
  };
  const Case cases[] = {
      {kLimit, 4, 8, 4, -201}, {8, kLimit, 8, 4, -202}, {8, 4, -kLimit, 4, -201}, {8, 4, 8, kLimit, -202}};
  for (const Case& c : cases) {
    Source* src = geomtest::make_source(tavtest::image_header(c.sw, c.sh, 8, 1, kTavRaw, TavColorType::s_gray()), {});
    scope.messager.reports.clear();
    EXPECT_EQ(TavScaleRescon::create(src, c.w, c.h), nullptr);
    ASSERT_EQ(scope.messager.reports.size(), 1u);
    EXPECT_TRUE(scope.messager.has(c.code, "TavScaleRescon::create()"));
    src->end();
  }
}
