/*
 * Checks left-right and top-bottom mirroring of raster and run-list images by putting a mirror
 * over a small source and comparing the lines it delivers with known results. The horizontal
 * mirrors work line by line, so skips and resets travel on to the source, while the vertical ones
 * read the whole source during creation and serve lines from what they hold. A finished mirror is
 * released with end(), which takes its source along. When creation is refused the source stays
 * with the test, which then ends it itself. Refusals are observed through a StatusScope, which
 * collects reports that would otherwise be raised as TavStatus.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/core/detail/port.h"
#include "tav/geometry/mirror.h"

using pagetest::Bytes;
using pagetest::header_of;
using pagetest::make_source;
using pagetest::Page;
using pagetest::Runs;
using pagetest::Source;

namespace {

// Runs one image through whichever mirror TavMirrorX::create picks and returns its lines. The
// result is used without a check, so callers pass only layouts that the mirror accepts.
Page mirror_x(const TavHeader& h, const Page& lines) {
  TavRoot* m = TavMirrorX::create(make_source(h, lines));
  Page out = pagetest::read_all(m);
  m->end();
  return out;
}

// Column x of a 1-bit row goes to column w - 1 - x; pad bits are 0.
Bytes reference_mirror_1bit(const Bytes& row, std::int32_t w) {
  Bytes out(row.size(), 0);
  // The loop stops at w, so set pad bits of the input never reach the result. With w = 10, pixel 1
  // lands in column 8, which is byte 1 under mask 0x80.
  for (std::int32_t x = 0; x < w; ++x)
    if (pagetest::bit(row, x)) out[static_cast<std::size_t>((w - 1 - x) / 8)] |= 0x80 >> ((w - 1 - x) % 8);
  return out;
}

}  // namespace

// Widths that are not a multiple of 8 are the hard case: reversing the whole row brings the pad
// bits to the front, so the pixels must also move left by the pad count. For width 10, C0 40
// reversed bit by bit is 02 03, and moving that left by 6 gives 80 C0.
TEST(MirrorX1, ReversesBitsAndKeepsPadBitsClear) {
  struct Case {
    std::int32_t width;
    Bytes in, out;
  } cases[] = {
      {10, {0xC0, 0x40}, {0x80, 0xC0}},  // pixels 0, 1, 9 -> 0, 8, 9
      {8, {0x01}, {0x80}},               // no shift needed
      {16, {0x80, 0x03}, {0xC0, 0x01}},
      {1, {0x80}, {0x80}},  // a single pixel stays in the top bit
      {1, {0xFF}, {0x80}},  // set pad bits are not carried over
      {3, {0x5F}, {0x40}},  // 010 and set pad bits
      {9, {0x00, 0x80}, {0x80, 0x00}},
  };
  for (const auto& c : cases) {
    const Page out = mirror_x(header_of(c.width, 1, 1, 1), {c.in});
    // This has to stop the test on failure, because out[0] does not exist on an empty page.
    ASSERT_EQ(out.size(), 1u) << c.width;
    EXPECT_EQ(out[0], c.out) << "width " << c.width;
  }
}

// Widths 1 to 70 cover each possible count of pad bits and rows of one to nine bytes. The second
// pass can be compared with the input byte for byte only because random_page leaves the pad bits
// clear.
TEST(MirrorX1, MatchesPixelReferenceAndIsItsOwnInverse) {
  for (std::int32_t w = 1; w <= 70; ++w) {
    // The width doubles as the seed, so a failing width can be repeated with the same page. A
    // change value of 90 flips the colour at about 90 of 256 pixels, which gives short runs.
    const Page page = pagetest::random_page(w, 3, static_cast<std::uint32_t>(w), 90);
    const TavHeader h = header_of(w, 3, 1, 1);
    const Page once = mirror_x(h, page);
    ASSERT_EQ(once.size(), 3u);
    for (std::size_t y = 0; y < 3; ++y) EXPECT_EQ(once[y], reference_mirror_1bit(page[y], w)) << "width " << w;
    EXPECT_EQ(mirror_x(h, once), page) << "width " << w;
  }
}

// Pixels change places but the bytes inside each pixel keep their order. A plain byte reversal
// would pass for one sample per pixel and fail for the others: with four samples, 1 to 8 must
// become 5 6 7 8 1 2 3 4, not 8 down to 1.
TEST(MirrorX, BytePixelsKeepTheirChannelOrder) {
  // 3 RGB pixels: the middle one stays, the outer two change places.
  EXPECT_EQ(mirror_x(header_of(3, 1, 8, 3), {{1, 2, 3, 4, 5, 6, 7, 8, 9}}), Page({{7, 8, 9, 4, 5, 6, 1, 2, 3}}));
  EXPECT_EQ(mirror_x(header_of(2, 1, 8, 4), {{1, 2, 3, 4, 5, 6, 7, 8}}), Page({{5, 6, 7, 8, 1, 2, 3, 4}}));
  EXPECT_EQ(mirror_x(header_of(5, 1, 8, 1), {{1, 2, 3, 4, 5}}), Page({{5, 4, 3, 2, 1}}));
  EXPECT_EQ(mirror_x(header_of(3, 1, 8, 2), {{1, 2, 3, 4, 5, 6}}), Page({{5, 6, 3, 4, 1, 2}}));
  EXPECT_EQ(mirror_x(header_of(2, 1, 8, 5), {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}),
            Page({{6, 7, 8, 9, 10, 1, 2, 3, 4, 5}}));
}

// The class must follow from bits, samples and encoding together: 1 bit with one sample gives
// TavMirrorX1 when raw and TavMirrorXRLE as a run list. Two mirrors are then stacked, so the page
// must come back byte for byte.
TEST(MirrorX, PicksTheMemberByLayoutAndMirrorsTwiceToTheIdentity) {
  struct Case {
    std::int32_t bits, samples, encode;
    // Each row tests for one class with a dynamic_cast. The lambdas capture nothing, which is what
    // lets them convert to a plain function pointer.
    bool (*is_member)(TavRoot*);
  } cases[] = {
      {1, 1, kTavRaw, [](TavRoot* l) { return dynamic_cast<TavMirrorX1*>(l) != nullptr; }},
      {8, 1, kTavRaw, [](TavRoot* l) { return dynamic_cast<TavMirrorX8*>(l) != nullptr; }},
      {8, 3, kTavRaw, [](TavRoot* l) { return dynamic_cast<TavMirrorX24*>(l) != nullptr; }},
      {8, 4, kTavRaw, [](TavRoot* l) { return dynamic_cast<TavMirrorX32*>(l) != nullptr; }},
      {8, 2, kTavRaw, [](TavRoot* l) { return dynamic_cast<TavMirrorXany*>(l) != nullptr; }},
      {8, 7, kTavRaw, [](TavRoot* l) { return dynamic_cast<TavMirrorXany*>(l) != nullptr; }},
      {1, 1, kTavRLE, [](TavRoot* l) { return dynamic_cast<TavMirrorXRLE*>(l) != nullptr; }},
  };
  for (const auto& c : cases) {
    const std::int32_t w = 13;
    const TavHeader h = header_of(w, 4, c.bits, c.samples, c.encode);
    Page page;
    if (c.encode == kTavRLE) {
      page = pagetest::encode_page(pagetest::random_page(w, 4, 5), w);
    } else {
      for (std::uint32_t y = 0; y < 4; ++y)
        page.push_back(pagetest::noise(static_cast<std::size_t>(*tav::packed_line_bytes(w, c.samples, c.bits)), y));
      // The noise fills pad bits as well, while the mirror delivers them as 0. Without this mask
      // the page mirrored twice would differ from the input.
      if (c.bits == 1)
        for (auto& row : page) row.back() &= 0xF8;  // width 13 leaves 3 pad bits
    }
    // Run-list lines differ in length, so their source is told the room that a line of this width
    // may need. For raster layouts the option stays empty.
    std::optional<int> line_size;
    if (c.encode == kTavRLE) line_size = *tav_rle_line_bytes(w);
    TavRoot* twice = TavMirrorX::create(TavMirrorX::create(make_source(h, page, line_size)));
    ASSERT_TRUE(c.is_member(twice)) << c.bits << "x" << c.samples;
    // The outer mirror chose its class from the header of the inner one, so both must be of the
    // same class.
    EXPECT_TRUE(c.is_member(twice->first_upstream()));
    EXPECT_EQ(pagetest::read_all(twice), page) << c.bits << "x" << c.samples;
    TavHeader out(twice);
    EXPECT_EQ(out.width, w);
    EXPECT_EQ(out.encode_type, c.encode);
    twice->end();
  }
}

// A horizontal mirror keeps no position of its own, so moving in its image means moving in the
// source. After skip(2) the third line comes out mirrored, and after reset the first one again.
TEST(MirrorX, SkipAndResetPassToTheSource) {
  Source* src = make_source(header_of(8, 3, 8, 1),
                            {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 9, 9, 9, 9, 9, 9, 1}, {3, 0, 0, 0, 0, 0, 0, 0}});
  auto* m = tav_as_read(TavMirrorX::create(src));
  // A skip of nothing is answered without asking the source, which the call count below confirms.
  EXPECT_EQ(m->skip(0), 0);
  EXPECT_EQ(src->calls->skips, 0);
  EXPECT_EQ(m->skip(2), 2);
  Bytes line(8);
  EXPECT_EQ(m->read(line.data()), 8);
  EXPECT_EQ(line, Bytes({0, 0, 0, 0, 0, 0, 0, 3}));
  EXPECT_EQ(m->read(line.data()), 0);
  m->reset();
  EXPECT_EQ(m->read(line.data()), 8);
  EXPECT_EQ(line, Bytes({8, 7, 6, 5, 4, 3, 2, 1}));
  m->end();
}

// Four pixels of three bytes make a line of 12 bytes. The second line has 11, and the mirror takes
// it as the end of the image: one line is delivered and nothing is reported.
TEST(MirrorX, AShortSourceLineEndsTheImageWithoutAReport) {
  tavtest::StatusScope scope(true);
  TavRoot* m = TavMirrorX::create(make_source(header_of(4, 2, 8, 3), {Bytes(12, 1), Bytes(11, 2)}));
  EXPECT_EQ(pagetest::read_all(m).size(), 1u);
  EXPECT_TRUE(scope.messager.reports.empty());
  m->end();
}

// There are two levels of refusal. TavMirrorX::create answers -50 when no class fits the layout,
// while a class called directly answers -3 for a header that is not its own. The text names the
// function that refused.
TEST(MirrorX, RefusesWhatItCannotMirror) {
  tavtest::StatusScope scope(true);
  // The sizes are checked too: a width of 0x7FFFFFFF at four bytes a pixel needs 8589934588 bytes
  // a line, more than 32 bits can count, and is refused with -3 just like a negative width.
  struct Case {
    TavRoot* (*create)(TavRoot*);
    TavHeader h;
    int code;
    const char* text;
  } cases[] = {
      {TavMirrorX::create, header_of(4, 1, 16, 1), -50, "TavMirrorX::create()"},
      {TavMirrorX::create, header_of(4, 1, 1, 1, kTavMMR), -50, "TavMirrorX::create()"},
      {TavMirrorX::create, header_of(4, 1, 1, 3), -50, "TavMirrorX::create()"},
      {TavMirrorX::create, header_of(4, 1, 4, 1), -50, "TavMirrorX::create()"},
      {TavMirrorX1::create, header_of(4, 1, 8, 1), -3, "TavMirrorX1::create()"},
      {TavMirrorX8::create, header_of(4, 1, 8, 3), -3, "TavMirrorX8::create()"},
      {TavMirrorX24::create, header_of(4, 1, 8, 4), -3, "TavMirrorX24::create()"},
      {TavMirrorX32::create, header_of(4, 1, 8, 3), -3, "TavMirrorX32::create()"},
      {TavMirrorXany::create, header_of(4, 1, 1, 1), -3, "TavMirrorXany::create()"},
      {TavMirrorXany::create, header_of(4, 1, 8, 2, kTavRLE), -3, "TavMirrorXany::create()"},
      {TavMirrorXRLE::create, header_of(4, 1, 1, 1), -3, "TavMirrorXRLE::create()"},
      {TavMirrorX8::create, header_of(-4, 1, 8, 1), -3, "TavMirrorX8::create()"},
      {TavMirrorX32::create, header_of(0x7FFFFFFF, 1, 8, 4), -3, "TavMirrorX32::create()"},
      {TavMirrorY::create,
       [] {
         // This row needs a field that header_of does not take, so a lambda called on the spot
         // builds the header.
         TavHeader h = header_of(4, 1, 32, 1);
         h.sample_format = 3;
         return h;
       }(),
       -3, "TavMirrorY::create()"},
      {TavMirrorY::create, header_of(4, 1, 1, 1, kTavMMR), -3, "TavMirrorY::create()"},
      {TavMirrorY::create, header_of(4, 1, 8, 1, kTavRLE), -3, "TavMirrorY::create()"},
      {TavMirrorYRLE::create, header_of(4, 1, 1, 1), -3, "TavMirrorYRLE::create()"},
  };
  for (const auto& c : cases) {
    // Reports pile up in the scope, and one left by an earlier row could satisfy the check for
    // this one.
    scope.messager.reports.clear();
    // The source has no lines, so the refusal must come from the header alone.
    Source* src = make_source(c.h, {});
    EXPECT_EQ(c.create(src), nullptr) << c.text;
    EXPECT_TRUE(scope.messager.has(c.code, c.text)) << c.text;
    EXPECT_EQ(src->lock_state(), 3) << c.text;  // abandoned, still the caller's
    src->end();
  }
  using Create = TavRoot* (*)(TavRoot*);
  // A null link is reported as -2 under the text of the function that was called. The reports need
  // no clearing in this loop, because each text occurs once and no row above uses -2.
  const std::pair<Create, const char*> nulls[] = {
      {TavMirrorX::create, "TavMirrorX::create()"},       {TavMirrorX1::create, "TavMirrorX1::create()"},
      {TavMirrorX8::create, "TavMirrorX8::create()"},     {TavMirrorX24::create, "TavMirrorX24::create()"},
      {TavMirrorX32::create, "TavMirrorX32::create()"},   {TavMirrorXany::create, "TavMirrorXany::create()"},
      {TavMirrorXRLE::create, "TavMirrorXRLE::create()"}, {TavMirrorY::create, "TavMirrorY::create()"},
      {TavMirrorYRLE::create, "TavMirrorYRLE::create()"},
  };
  for (auto [create, text] : nulls) {
    EXPECT_EQ(create(nullptr), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, text)) << text;
  }
}

// Outside a StatusScope the same refusal leaves create as an exception instead of a null result.
// The source was not taken over, so the test still ends it.
TEST(MirrorX, WithTheDefaultObserverARefusalRaises) {
  Source* src = make_source(header_of(4, 1, 16, 1), {});
  EXPECT_THROW(TavMirrorX::create(src), TavStatus);
  src->end();
}

// In width 8 column c goes to 7 - c, so the run 0 to 2 becomes 5 to 7 and the run 5 to 5 becomes 2
// to 2. The ends of each run swap and the runs change order, which keeps the list ascending.
TEST(MirrorXRLE, ReversesRunsAndReflectsColumns) {
  TavRoot* m =
      TavMirrorX::create(pagetest::rle_source(8, {pagetest::runs_line({{0, 2}, {5, 5}}), pagetest::runs_line({})}));
  const Page out = pagetest::read_all(m);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(pagetest::runs_of(out[0]), Runs({{2, 2}, {5, 7}}));
  // Each pair takes 8 bytes, so two runs and the terminator make 24, and a line without runs is
  // the terminator alone.
  EXPECT_EQ(out[0].size(), 24u);
  EXPECT_EQ(out[1].size(), 8u);
  // The line size stays the room for the width, whatever the length of the lines actually read.
  EXPECT_EQ(tav_as_read(m)->line_size(), *tav_rle_line_bytes(8));
  m->end();
}

// A run-list line must be a whole number of 8-byte pairs, and 4 and 12 bytes are not. The good
// line before it is still delivered, then the read reports -3 and the image ends.
TEST(MirrorXRLE, ALineThatIsNotWholeRunsIsReportedAndEndsTheImage) {
  tavtest::StatusScope scope(true);
  const Bytes cases[] = {
      Bytes(4, 0xFF),   // half a terminator
      Bytes(12, 0xFF),  // a run and half a terminator
  };
  for (const Bytes& bad : cases) {
    scope.messager.reports.clear();
    TavRoot* m = TavMirrorX::create(
        make_source(header_of(8, 10, 1, 1, kTavRLE), {pagetest::runs_line({{0, 1}}), bad}, *tav_rle_line_bytes(8)));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(pagetest::read_all(m).size(), 1u) << bad.size();
    EXPECT_TRUE(scope.messager.has(-3, "TavMirrorXRLE::read()")) << bad.size();
    m->end();
  }
  // A source that ends early ends the image without a report of the mirror's own.
  scope.messager.reports.clear();
  TavRoot* m = TavMirrorX::create(
      make_source(header_of(8, 10, 1, 1, kTavRLE), {pagetest::runs_line({{0, 1}})}, *tav_rle_line_bytes(8)));
  EXPECT_EQ(pagetest::read_all(m).size(), 1u);
  EXPECT_TRUE(scope.messager.reports.empty());
  m->end();
}

// Mirroring the runs and then decoding must give the same pixels as mirroring the raster page.
TEST(MirrorXRLE, DecodedOutputEqualsTheRasterMirror) {
  for (std::int32_t w : {1, 7, 8, 9, 31, 33, 100, 257}) {
    const Page page = pagetest::random_page(w, 20, static_cast<std::uint32_t>(w) * 3, 30);
    TavRoot* m = TavMirrorX::create(pagetest::rle_source(w, pagetest::encode_page(page, w)));
    const Page runs = pagetest::read_all(m);
    m->end();
    EXPECT_EQ(pagetest::decode_page(runs, w), mirror_x(header_of(w, 20, 1, 1), page)) << "width " << w;
    // Different run lists can decode to the same pixels, so the line is also encoded again and
    // must match byte for byte.
    for (const auto& line : runs) EXPECT_EQ(pagetest::encode_row(pagetest::decode_runs(line, w), w), line);
  }
}

// The last source line is delivered first, so the mirror reads everything in create and needs its
// source no longer.
TEST(MirrorY, ReadsTheWholeImageInsideCreateAndLetsTheSourceGo) {
  bool destroyed = false;
  Source* src = make_source(header_of(2, 3, 16, 1), {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}});
  // The flag lives in the test because src is gone once create succeeds and may not be touched
  // after that.
  src->recorder.freed = &destroyed;
  auto* m = tav_as_read(TavMirrorY::create(src));
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(destroyed);  // before the first read
  EXPECT_EQ(m->first_upstream(), nullptr);
  TavHeader h(m);
  EXPECT_EQ(h.bits_per_sample, 16);
  EXPECT_EQ(h.height, 3);
  const Page first = pagetest::read_all(m);
  EXPECT_EQ(first, Page({{3, 3, 3, 3}, {2, 2, 2, 2}, {1, 1, 1, 1}}));
  m->reset();
  EXPECT_EQ(pagetest::read_all(m), first);
  m->reset();
  EXPECT_EQ(m->skip(0), 0);
  EXPECT_EQ(m->skip(2), 2);
  EXPECT_EQ(pagetest::read_all(m), Page({{1, 1, 1, 1}}));
  EXPECT_EQ(m->skip(5), 0);
  m->reset();
  // A skip answers the number of lines really passed, so 5 asked of 3 gives 3.
  EXPECT_EQ(m->skip(5), 3);
  m->end();
}

// The header asks for two lines of two bytes. A second line of one byte, a missing second line and
// an empty source each fail creation with -3, where a horizontal mirror would just end its image
// early.
TEST(MirrorY, AShortSourceFailsCreation) {
  tavtest::StatusScope scope(true);
  for (const Page& lines : {Page({{1, 1}, {2}}), Page({{1, 1}}), Page({})}) {
    scope.messager.reports.clear();
    Source* src = make_source(header_of(2, 2, 8, 1), lines);
    EXPECT_EQ(TavMirrorY::create(src), nullptr);
    EXPECT_TRUE(scope.messager.has(-3, "TavMirrorY::initiate()"));
    EXPECT_EQ(src->lock_state(), 3);
    src->end();
  }
}

// The raster page would need 2^20 bytes times 2^30 lines, which is 2^50 bytes. It is refused with
// -1 before a single line is read.
TEST(MirrorY, AnImageTooLargeToHoldIsRefused) {
  tavtest::StatusScope scope(true);
  Source* src = make_source(header_of(1 << 20, 1 << 30, 8, 1), {});
  EXPECT_EQ(TavMirrorY::create(src), nullptr);
  EXPECT_TRUE(scope.messager.has(-1, "TavMirrorY::initiate()"));
  EXPECT_EQ(src->calls->reads, 0);
  src->end();
  scope.messager.reports.clear();
  // The run-list class answers a height of -1 with the same code under its own text.
  src = pagetest::make_source(header_of(1 << 20, -1, 1, 1, kTavRLE), {}, *tav_rle_line_bytes(1 << 20));
  EXPECT_EQ(TavMirrorY::create(src), nullptr);
  EXPECT_TRUE(scope.messager.has(-1, "TavMirrorYRLE::initiate()"));
  src->end();
}

// The source lines take 16, 8 and 32 bytes, so they must come back as 32, 8 and 16. Skips have to
// step over lines of unequal length: past the 32-byte line, the next read answers 8.
TEST(MirrorYRLE, KeepsEachLineAtItsOwnByteCount) {
  bool destroyed = false;
  const Page lines = {pagetest::runs_line({{0, 1}}), pagetest::runs_line({}),
                      pagetest::runs_line({{0, 0}, {2, 3}, {5, 9}})};
  Source* src = pagetest::rle_source(10, lines);
  src->recorder.freed = &destroyed;
  auto* m = tav_as_read(TavMirrorY::create(src));
  ASSERT_NE(dynamic_cast<TavMirrorYRLE*>(m), nullptr);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(m->line_size(), *tav_rle_line_bytes(10));
  EXPECT_EQ(pagetest::read_all(m), Page({lines[2], lines[1], lines[0]}));
  Bytes buf(64);
  EXPECT_EQ(m->read(buf.data()), 0);
  m->reset();
  EXPECT_EQ(m->skip(0), 0);
  EXPECT_EQ(m->skip(1), 1);
  EXPECT_EQ(m->read(buf.data()), 8);
  // Only the 16-byte line is left, so 4 asked gives 1.
  EXPECT_EQ(m->skip(4), 1);
  EXPECT_EQ(m->skip(1), 0);
  EXPECT_EQ(m->read(buf.data()), 0);
  m->reset();
  EXPECT_EQ(m->read(buf.data()), 32);
  m->end();
}

// Line lengths vary over 400 lines, so one wrong length or position in the stored lines would show
// in the comparison.
TEST(MirrorYRLE, ManyLinesOfVariedLengthComeBackReversed) {
  const std::int32_t w = 300;
  const Page runs = pagetest::encode_page(pagetest::random_page(w, 400, 11, 60), w);
  TavRoot* m = TavMirrorY::create(pagetest::rle_source(w, runs));
  const Page out = pagetest::read_all(m);
  m->end();
  ASSERT_EQ(out.size(), runs.size());
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], runs[runs.size() - 1 - i]);
}

// Each line must hold at least the 8-byte terminator and be made of whole pairs, and there must be
// as many lines as the height says. Here the second of two lines breaks one of these rules in each
// case.
TEST(MirrorYRLE, AShortOrEmptySourceLineFailsCreation) {
  tavtest::StatusScope scope(true);
  const Page cases[] = {
      {pagetest::runs_line({{0, 1}})},                   // one line of two
      {pagetest::runs_line({{0, 1}}), Bytes{}},          // an empty read
      {pagetest::runs_line({{0, 1}}), Bytes(4, 0xFF)},   // no room for a terminator
      {pagetest::runs_line({{0, 1}}), Bytes(12, 0xFF)},  // not whole pairs
  };
  for (const Page& lines : cases) {
    scope.messager.reports.clear();
    Source* src = make_source(header_of(8, 2, 1, 1, kTavRLE), lines, *tav_rle_line_bytes(8));
    EXPECT_EQ(TavMirrorYRLE::create(src), nullptr);
    EXPECT_TRUE(scope.messager.has(-3, "TavMirrorYRLE::initiate()"));
    EXPECT_EQ(src->lock_state(), 3);
    src->end();
  }
}
