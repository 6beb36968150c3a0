/*
 * Checks the links that cut a rectangle out of an image, for raw lines and for lines held as lists
 * of runs. TavClip::create() cuts the height first and hands the result to a width clip. A step
 * with nothing to cut returns its input, so the outcome can be two links, one, or the source
 * itself. The tests compare pulled lines with slices of the input, a model on bit strings or
 * hand-made run lists. Ending a link also releases the source below it, which a live count of zero
 * confirms in several tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/pixel/clip.h"

using geomtest::bit_string;
using geomtest::bits;
using geomtest::Line;
using geomtest::Lines;
using geomtest::make_source;
using geomtest::Source;

namespace {

std::int32_t width_of(TavRoot* link) { return TavHeader(link).width; }
std::int32_t height_of(TavRoot* link) { return TavHeader(link).height; }

Lines numbered(std::int32_t width, std::int32_t height, std::int32_t bytes_per_pixel = 1) {
  Lines lines;
  for (std::int32_t y = 0; y < height; ++y) {
    Line l(static_cast<std::size_t>(width * bytes_per_pixel));
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = static_cast<std::uint8_t>(y * 16 + i);
    lines.push_back(l);
  }
  return lines;
}

// Run lists as int pairs, with the terminator.
Line runs(const std::vector<std::int32_t>& v) {
  Line out(v.size() * 4);
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}
std::vector<std::int32_t> ints(const Line& l) {
  std::vector<std::int32_t> v(l.size() / 4);
  std::memcpy(v.data(), l.data(), v.size() * 4);
  return v;
}

// ---------------------------------------------------------------------------------------------
// Rectangle rules

TEST(Clip, RectangleRules) {
  constexpr std::int32_t W = 20, H = 10;
  struct Case {
    const char* name;
    unsigned x, y, width, height;
    // -1 stands for a rectangle that keeps the whole image, where the source itself has to come
    // back.
    std::int32_t out_width, out_height;  // 0: refused
    int code;
    const char* text;
  };
  // Adding x and width in 32 bits would wrap for the huge sizes: 5 + 0xFFFFFFFF becomes 4.
  // Measured against what is left of the line, that width is cut to 20 - 5 = 15. An x of -1
  // arrives as a huge unsigned value and is refused like an x at the edge.
  const Case cases[] = {
      {"whole image", 0, 0, W, H, -1, -1, 0, ""},
      {"larger than the image", 0, 0, 1000, 1000, -1, -1, 0, ""},
      {"past the right edge", W - 10, 0, 50, H, 10, H, 0, ""},
      {"past the bottom edge", 0, H - 1, W, 100, W, 1, 0, ""},
      {"inside", 3, 2, 5, 4, 5, 4, 0, ""},
      {"huge width does not wrap", 5, 0, 0xFFFFFFFFu, H, W - 5, H, 0, ""},
      {"huge height does not wrap", 0, 5, W, 0xFFFFFFFFu, W, H - 5, 0, ""},
      {"x at the edge", W, 0, 5, 5, 0, 0, -2, "TavClipWidth::create()"},
      {"x = -1", 0xFFFFFFFFu, 0, 5, 5, 0, 0, -2, "TavClipWidth::create()"},
      {"y at the edge", 0, H, 5, 5, 0, 0, -2, "TavClipHeight::create()"},
      {"width 0", 0, 0, 0, 5, 0, 0, -2, "TavClipWidth::create()"},
      {"height 0", 0, 0, 5, 0, 0, 0, -2, "TavClipHeight::create()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::StatusScope scope(true);
    Source* src = Source::create(geomtest::header(W, H), numbered(W, H));
    TavRoot* r = TavClip::create(src, c.x, c.y, c.width, c.height);
    if (c.out_width < 0) {
      EXPECT_EQ(r, src);
    } else if (c.out_width == 0) {
      EXPECT_EQ(r, nullptr);
      EXPECT_TRUE(scope.messager.has(c.code, c.text));
      EXPECT_TRUE(scope.messager.has(-1, "tav_create_end()"));
    } else {
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(width_of(r), c.out_width);
      EXPECT_EQ(height_of(r), c.out_height);
      const Lines got = geomtest::pull(r);
      ASSERT_EQ(got.size(), static_cast<std::size_t>(c.out_height));
      const Lines all = numbered(W, H);
      for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], Line(all[c.y + i].begin() + c.x, all[c.y + i].begin() + c.x + c.out_width));
    }
    // A link that was made ends its source too. The source is ended directly when it came back
    // itself or when nothing was made; doing both would end it twice.
    if (r && r != src) {
      r->end();
    } else {
      src->end();
    }
  }
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(Clip, RefusedCodings) {
  struct Case {
    const char* name;
    TavHeader header;
    int code;
    const char* text;
  };
  // The rectangle used below cuts in both directions. The raw rows of 1 and 4 bits therefore get
  // through the height clip and fail in the width clip with -50, while coded lines and unsuited
  // run lists fail earlier with -3.
  const Case cases[] = {
      {"MMR", geomtest::header(16, 4, 1, 1, kTavMMR), -3, "TavClipHeight::create()"},
      {"1 bit, 3 samples", geomtest::header(16, 4, 1, 3), -50, "TavClipWidth::create()"},
      {"4 bits", geomtest::header(16, 4, 4, 1), -50, "TavClipWidth::create()"},
      {"valued, floating point",
       [] {
         TavHeader h = geomtest::header(16, 4, 32, 1, kTavRLEValued);
         h.sample_format = 3;
         return h;
       }(),
       -3, "TavClip::create()"},
      {"valued, 4 bits", geomtest::header(16, 4, 4, 1, kTavRLEValued), -3, "TavClip::create()"},
      {"run list of 8 bits", geomtest::header(16, 4, 8, 1, kTavRLE), -3, "TavClipHeightRLE::create()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::StatusScope scope(true);
    Source* src = Source::create(c.header, Lines(4, Line(64)));
    EXPECT_EQ(TavClip::create(src, 3, 1, 5, 2), nullptr);
    EXPECT_TRUE(scope.messager.has(c.code, c.text));
    src->end();
  }
  // All lines kept: the height clip hands the coded input on and the width clip refuses it.
  tavtest::StatusScope scope(true);
  Source* src = Source::create(geomtest::header(16, 4, 1, 1, kTavMMR), Lines(4, Line(64)));
  EXPECT_EQ(TavClip::create(src, 3, 0, 5, 4), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavClipWidth::create()"));
  src->end();
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(Clip, NullLinkAndTheDefaultObserver) {
  // Without true the scope still records the report, but the status is thrown as well, so both
  // ways of learning of the failure are checked.
  tavtest::StatusScope scope;
  try {
    TavClip::create(nullptr, 0, 0, 1, 1);
    FAIL() << "no status raised";
  } catch (const TavStatus& s) {
    EXPECT_EQ(s.code, -2);
  }
  EXPECT_TRUE(scope.messager.has(-2, "TavClip::create()"));
}

// ---------------------------------------------------------------------------------------------
// Raw width clips

TEST(ClipWidth, OneBitShiftedCopyKeepsPadBitsZero) {
  // All bits set, so every pad bit that is not cleared shows.
  Source* src = Source::create(geomtest::header(24, 2, 1), Lines(2, Line{0xFF, 0xFF, 0xFF}));
  // Column 3 lies inside a byte, so the bits must be shifted, which is the work of TavClipWidthIS.
  // Ten pixels fill one byte and two bits of the next: 0xFF, 0xC0.
  TavRoot* r = TavClipWidth::create(src, 3, 10);
  ASSERT_NE(dynamic_cast<TavClipWidthIS*>(r), nullptr);
  EXPECT_EQ(tav_as_read(r)->line_size(), 2);
  EXPECT_EQ(geomtest::pull(r), Lines(2, Line({0xFF, 0xC0})));
  r->end();
}

TEST(ClipWidth, OneBitByteCopyMasksTheLastByte) {
  Source* src = Source::create(geomtest::header(24, 1, 1), {Line{0x12, 0xAB, 0xFF}});
  // Column 8 starts a byte, so TavClipWidthBS can copy 0xAB and 0xFF without a shift. Twelve
  // pixels leave four pad bits, which turns the second byte into 0xF0.
  TavRoot* r = TavClipWidth::create(src, 8, 12);
  ASSERT_NE(dynamic_cast<TavClipWidthBS*>(r), nullptr);
  EXPECT_EQ(geomtest::pull(r), Lines{Line({0xAB, 0xF0})});
  r->end();
}

TEST(ClipWidth, OneBitAgainstABitModel) {
  constexpr std::int32_t W = 45;  // 6 bytes, 3 bits used in the last
  const Lines lines = geomtest::random_lines((W + 7) / 8, 3, 1, 11);
  struct Case {
    unsigned x, width;
  };
  // Shifted and aligned starts, ends inside the line and at its last byte, 1-pixel widths.
  const Case cases[] = {{3, 10}, {1, 44}, {7, 38}, {5, 1}, {44, 1}, {8, 12}, {16, 29}, {40, 100}, {9, 36}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " width " << c.width);
    Source* src = Source::create(geomtest::header(W, 3, 1), lines);
    TavRoot* r = TavClipWidth::create(src, c.x, c.width);
    const std::int32_t w =
        std::min<std::int32_t>(static_cast<std::int32_t>(c.width), W - static_cast<std::int32_t>(c.x));
    ASSERT_EQ(width_of(r), w);
    const Lines got = geomtest::pull(r);
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t y = 0; y < 3; ++y) {
      ASSERT_EQ(got[y].size(), static_cast<std::size_t>((w + 7) / 8));
      // Bit strings hold one character per pixel, so an offset of x pixels is a plain substr() and
      // the model needs no shifts of its own.
      const std::string want = bit_string(lines[y], W).substr(c.x, static_cast<std::size_t>(w));
      EXPECT_EQ(bit_string(got[y], w), want);
      // Pad bits are 0.
      EXPECT_EQ(bit_string(got[y], static_cast<std::int32_t>(got[y].size() * 8)).substr(static_cast<std::size_t>(w)),
                std::string(got[y].size() * 8 - static_cast<std::size_t>(w), '0'));
    }
    r->end();
  }
}

TEST(ClipWidth, WholeBytesOfEveryDepth) {
  struct Case {
    std::int32_t bits, samples;
  };
  const Case cases[] = {{8, 1}, {8, 3}, {16, 1}, {24, 1}, {32, 1}, {8, 4}, {16, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits x " << c.samples);
    const std::int32_t W = 9;
    // Bytes in a whole pixel, however it is split: 8 bits x 3 and 24 bits x 1 both give 3, and the
    // expected slice is then bytes 6 to 17.
    const std::size_t pixel = static_cast<std::size_t>(c.bits * c.samples / 8);
    const Lines lines = geomtest::random_lines(W * static_cast<std::int32_t>(pixel), 2, 1, 5);
    Source* src = Source::create(geomtest::header(W, 2, c.bits, c.samples), lines);
    TavRoot* r = TavClipWidth::create(src, 2, 4);
    ASSERT_NE(dynamic_cast<TavClipWidthBS*>(r), nullptr);
    const Lines got = geomtest::pull(r);
    ASSERT_EQ(got.size(), 2u);
    for (std::size_t y = 0; y < 2; ++y)
      EXPECT_EQ(got[y], Line(lines[y].begin() + 2 * pixel, lines[y].begin() + 6 * pixel));
    r->end();
  }
}

TEST(ClipWidth, MembersCheckTheirLayout) {
  tavtest::StatusScope scope(true);
  Source* one = Source::create(geomtest::header(24, 1, 1), Lines(1, Line(3)));
  EXPECT_EQ(TavClipWidthBS::create(one, 3, 5), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavClipWidthBS::create()"));
  EXPECT_EQ(TavClipWidthIS::create(one, 8, 5), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavClipWidthIS::create()"));
  // 24 is a multiple of 8 as well, but lies at the edge: the -2 shows that the range is checked
  // before the layout.
  EXPECT_EQ(TavClipWidthIS::create(one, 24, 5), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavClipWidthIS::create()"));
  // A rectangle over the full width gives back the link, even from TavClipWidthIS, which column 0
  // would not suit otherwise. Nothing was made, so the source is ended directly.
  EXPECT_EQ(TavClipWidthBS::create(one, 0, 24), one);
  EXPECT_EQ(TavClipWidthIS::create(one, 0, 30), one);
  one->end();
}

TEST(ClipWidth, ShortLineEndsTheImageAndSkipResetPassThrough) {
  Source* src =
      Source::create(geomtest::header(4, 4), {Line{1, 2, 3, 4}, Line{5, 6, 7, 8}, Line{9, 9}, Line{1, 1, 1, 1}});
  TavRoot* r = TavClipWidth::create(src, 1, 2);
  auto* clip = tav_as_read(r);
  Line out(2);
  EXPECT_EQ(clip->skip(1), 1);
  EXPECT_EQ(clip->read(out.data()), 2);
  EXPECT_EQ(out, Line({6, 7}));
  // Two of four bytes arrive, enough for a part of the clip, but the line counts as the end of the
  // image although a full fourth line follows.
  EXPECT_EQ(clip->read(out.data()), 0);  // the short third line
  clip->reset();
  EXPECT_EQ(src->calls->resets, 1);
  EXPECT_EQ(clip->read(out.data()), 2);
  EXPECT_EQ(out, Line({2, 3}));
  r->end();
}

// ---------------------------------------------------------------------------------------------
// Height clips

TEST(ClipHeight, SkipsLazilyFromWhereTheSourceStands) {
  Source* src = Source::create(geomtest::header(3, 10), numbered(3, 10));
  Line out(3);
  ASSERT_EQ(src->read(out.data()), 3);
  ASSERT_EQ(src->read(out.data()), 3);
  TavRoot* r = TavClipHeight::create(src, 3, 4);
  EXPECT_EQ(height_of(r), 4);
  EXPECT_EQ(src->calls->skips, 0);  // nothing happens before the first read
  auto* clip = tav_as_read(r);
  ASSERT_EQ(clip->read(out.data()), 3);
  EXPECT_EQ(out, numbered(3, 10)[5]);
  EXPECT_EQ(src->calls->lines_skipped, 3);
  // skip is cut to what is left: 3 of the 4 lines remain.
  EXPECT_EQ(clip->skip(10), 3);
  EXPECT_EQ(clip->read(out.data()), 0);
  // reset goes back to the source's first line and skips y lines again.
  clip->reset();
  EXPECT_EQ(src->calls->resets, 1);
  const Lines again = geomtest::pull(r);
  const Lines all = numbered(3, 10);
  EXPECT_EQ(again, Lines(all.begin() + 3, all.begin() + 7));
  r->end();
}

TEST(ClipHeight, HalvesOverOneSourceReadTheWholePage) {
  // Two clips from y = 0 over the same reader: the bottom one starts where the top one stopped.
  constexpr std::int32_t H = 7;
  Source* src = Source::create(geomtest::header(2, H), numbered(2, H));
  TavRoot* top = TavClipHeight::create(src, 0, H / 2);
  TavRoot* bottom = TavClipHeight::create(src, 0, H - H / 2);
  // The top clip has to be pulled to its end first, because the bottom one reads on from wherever
  // the source stands and does not reset it. Of seven lines the top takes 3 and the bottom 4.
  Lines both = geomtest::pull(top);
  for (auto& l : geomtest::pull(bottom)) both.push_back(l);
  EXPECT_EQ(both, numbered(2, H));
  top->end();
  bottom->end();
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(ClipHeight, RunListsPassWithTheirByteCounts) {
  // The two lists kept are 16 and 32 bytes long. A read answers with the list's own length, while
  // line_size() stays at the source's 40.
  const Lines lines = {runs({-1, -1}), runs({1, 2, -1, -1}), runs({0, 0, 3, 5, 7, 7, -1, -1}), runs({-1, -1})};
  Source* src = make_source(geomtest::header(8, 4, 1, 1, kTavRLE), lines, 40);
  TavRoot* r = TavClip::create(src, 0, 1, 8, 2);
  ASSERT_NE(dynamic_cast<TavClipHeight*>(r), nullptr);
  EXPECT_EQ(tav_as_read(r)->line_size(), 40);
  EXPECT_EQ(geomtest::pull(r), Lines(lines.begin() + 1, lines.begin() + 3));
  r->end();
}

TEST(ClipHeight, Refusals) {
  tavtest::StatusScope scope(true);
  Source* src = Source::create(geomtest::header(8, 4, 1, 1, kTavMH), Lines(4, Line(8)));
  EXPECT_EQ(TavClipHeight::create(src, 1, 2), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavClipHeight::create()"));
  EXPECT_EQ(TavClipHeightRLE::create(src, 1, 2), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavClipHeightRLE::create()"));
  EXPECT_EQ(TavClipHeightRLEN::create(src, 1, 2), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavClipHeightRLEN::create()"));
  EXPECT_EQ(TavClipHeightRLEN::create(nullptr, 1, 2), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavClipHeightRLEN::create()"));
  src->end();
}

// ---------------------------------------------------------------------------------------------
// Run-list width clips

TEST(ClipWidthRLE, Cases) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> in;
    unsigned x, width;
    std::vector<std::int32_t> out;
    std::int32_t out_width;
  };
  // The first row keeps columns 4 to 13: 2-5 is cut to 4-5 and becomes 0-1, 9-12 becomes 5-8 and
  // 20-30 drops out. Both ends of a run are inclusive, so a run ending at column 4 still leaves
  // the single pixel 0-0.
  const Case cases[] = {
      {"runs across both edges", {2, 5, 9, 12, 20, 30, -1, -1}, 4, 10, {0, 1, 5, 8, -1, -1}, 10},
      {"beyond the last run", {2, 5, 9, 12, -1, -1}, 13, 5, {-1, -1}, 5},
      {"right column at the source width", {0, 3, 28, 31, -1, -1}, 25, 7, {3, 6, -1, -1}, 7},
      {"a run covering the rectangle", {1, 30, -1, -1}, 4, 10, {0, 9, -1, -1}, 10},
      {"a run ending at the left column", {1, 4, 6, 6, -1, -1}, 4, 3, {0, 0, 2, 2, -1, -1}, 3},
      {"a huge width does not wrap", {2, 5, 9, 12, -1, -1}, 4, 0xFFFFFFFFu, {0, 1, 5, 8, -1, -1}, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source* src = make_source(geomtest::header(32, 1, 1, 1, kTavRLE), {runs(c.in)}, 136);
    TavRoot* r = TavClip::create(src, c.x, 0, c.width, 1);
    ASSERT_NE(dynamic_cast<TavClipWidthRLE*>(r), nullptr);
    EXPECT_EQ(width_of(r), c.out_width);
    // Runs have at least one pixel between them, so a width of w holds at most (w + 1) / 2 runs of
    // 8 bytes, plus 8 for the terminator. Width 5 gives 3 * 8 + 8 = 32.
    EXPECT_EQ(tav_as_read(r)->line_size(), (c.out_width + 1) / 2 * 8 + 8);
    const Lines got = geomtest::pull(r);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(ints(got[0]), c.out);
    r->end();
  }
}

TEST(ClipWidthRLE, DecodedEqualsTheRasterClip) {
  constexpr std::int32_t W = 77, H = 12;
  std::mt19937 rng(3);
  Lines rows, lists;
  for (std::int32_t y = 0; y < H; ++y) {
    Line row(static_cast<std::size_t>((W + 7) / 8));
    // Runs of random lengths, so that runs meet both edges of most rectangles.
    bool on = rng() % 2;
    for (std::int32_t x = 0; x < W;) {
      // Stretches are 1 to 9 pixels long. Flipping on after each one keeps two runs from touching,
      // and the bound in the inner loop cuts the last stretch at the width.
      const std::int32_t n = 1 + static_cast<std::int32_t>(rng() % 9);
      for (std::int32_t k = x; k < std::min(W, x + n); ++k)
        if (on) row[static_cast<std::size_t>(k / 8)] |= static_cast<std::uint8_t>(0x80 >> (k % 8));
      x += n;
      on = !on;
    }
    rows.push_back(row);
    lists.push_back(geomtest::encode_runs(row, W));
  }
  const int list_bytes = (W + 1) / 2 * 8 + 8;
  for (unsigned x : {0u, 1u, 3u, 8u, 13u, 40u, 76u}) {
    for (unsigned width : {1u, 5u, 10u, 33u, 200u}) {
      SCOPED_TRACE(testing::Message() << "x " << x << " width " << width);
      Source* raw = Source::create(geomtest::header(W, H, 1), rows);
      Source* rle = make_source(geomtest::header(W, H, 1, 1, kTavRLE), lists, list_bytes);
      // The same rectangle goes through the raw clip and the run-list clip, so the raw result
      // serves as the reference for the runs.
      TavRoot* a = TavClip::create(raw, x, 2, width, 7);
      TavRoot* b = TavClip::create(rle, x, 2, width, 7);
      const std::int32_t w = width_of(a);
      ASSERT_EQ(width_of(b), w);
      const Lines ra = geomtest::pull(a);
      const Lines rb = geomtest::pull(b);
      ASSERT_EQ(ra.size(), 7u);
      ASSERT_EQ(rb.size(), 7u);
      for (std::size_t y = 0; y < 7; ++y) EXPECT_EQ(geomtest::decode_runs(rb[y], w), ra[y]) << "line " << y;
      a->end();
      b->end();
    }
  }
  EXPECT_EQ(TavRoot::live_count(), 0);
}

// Valued runs {value, first, last}, then the terminator.
struct Valued {
  // Three fields of four bytes leave no padding, so valued() can copy an array of these as 12-byte
  // runs.
  std::uint32_t value;
  std::int32_t first, last;
};
Line valued(const std::vector<Valued>& v) {
  Line out(v.size() * 12);
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

TEST(ClipWidthRLEN, KeepsEachRunsValueForEveryValueType) {
  const std::vector<Valued> in = {{7, 2, 5}, {0x1234, 9, 12}, {3, 20, 30}, {0, -1, -1}};
  for (std::int32_t bits : {8, 16, 32}) {
    SCOPED_TRACE(bits);
    Source* src = make_source(geomtest::header(32, 2, bits, 1, kTavRLEValued), {valued(in), valued(in)}, 200);
    TavRoot* r = TavClip::create(src, 4, 1, 10, 5);
    EXPECT_EQ(width_of(r), 10);
    EXPECT_EQ(height_of(r), 1);
    // Valued runs may touch when their values differ, so ten pixels can hold ten runs. With the
    // terminator that makes 11 * 12 = 132 bytes.
    EXPECT_EQ(tav_as_read(r)->line_size(), (9 + 2) * 12);
    const Lines got = geomtest::pull(r);
    ASSERT_EQ(got.size(), 1u);
    const std::uint32_t label = bits == 8 ? 0x34 : 0x1234;  // the value type keeps its low bytes
    EXPECT_EQ(got[0], valued({{7, 0, 1}, {label, 5, 8}, {0, -1, -1}}));
    r->end();
  }
}

TEST(ClipWidthRLEN, WritesNoMoreRunsThanTheClippedWidthHolds) {
  // Overlapping runs do not come from any producer, but must not overrun the output line.
  std::vector<Valued> in(20, Valued{5, 0, 9});
  in.push_back({0, -1, -1});
  Source* src = make_source(geomtest::header(16, 1, 16, 1, kTavRLEValued), {valued(in)}, 12 * 21);
  // Columns 2 to 4 lie inside all twenty runs. The clipped line has room for three runs and the
  // terminator, 48 bytes, so writing has to stop after three; twenty would need 252.
  TavRoot* r = TavClipWidthRLEN<unsigned short>::create(src, 2, 3);
  const Lines got = geomtest::pull(r);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), 4u * 12);  // three runs and the terminator
  EXPECT_LE(static_cast<int>(got[0].size()), tav_as_read(r)->line_size());
  r->end();
}

TEST(ClipWidthRLE, Refusals) {
  tavtest::StatusScope scope(true);
  Source* raw = Source::create(geomtest::header(16, 1, 1), Lines(1, Line(2)));
  EXPECT_EQ(TavClipWidthRLE::create(raw, 3, 4), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavClipWidthRLE::create()"));
  EXPECT_EQ(TavClipWidthRLEN<unsigned char>::create(raw, 3, 4), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavClipWidthRLEN::create()"));
  // The input is raw here too, yet the report is -2 and not -3: the start column is checked before
  // the coding.
  EXPECT_EQ(TavClipWidthRLE::create(raw, 16, 4), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavClipWidthRLE::create()"));
  EXPECT_EQ(TavClipWidthRLEN<unsigned char>::create(nullptr, 3, 4), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavClipWidthRLEN::create()"));
  raw->end();
}

}  // namespace
