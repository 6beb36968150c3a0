/*
 * Checks the line form of the rotation by 90, 180 and 270 degrees, and the front that picks a link
 * by layout and encoding. Random images are turned and compared with a pixel model, read straight
 * through, after skips and resets, and through chains of turns. The factory reads the whole source
 * and releases it, so a short source or an impossible size shows as a null result with a report,
 * not as a failing read. Ownership runs through all the tests: a link that was made owns its
 * input, while a refusal or a turn of zero leaves the source with the test, which ends it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/create.h"
#include "tav/geometry/rotate.h"
#include "tav/geometry/rotate_block.h"
#include "tav/geometry/rotate_rle.h"

using rotate_test::Image;
using rotate_test::model_rotate;
using rotate_test::random_image;
using rotate_test::read_image;
using rotate_test::source;

namespace {

struct Layout {
  std::int32_t bits;
  std::int32_t samples;
};
// These are the layouts the line form turns, as bits per sample and samples per pixel. Others,
// such as 8 bits with 2 samples, are refused, which RefusalsReportTheirTexts checks.
constexpr Layout kLayouts[] = {{1, 1}, {8, 1}, {8, 3}, {8, 4}};

// Rotates im by the line form and answers the output; the link is ended.
Image line_rotate(const Image& im, int angle) {
  TavRoot* r = TavRotate90::create(source(im), angle, false);
  EXPECT_NE(r, nullptr);
  // The failed expectation does not stop the helper, so an empty image is returned and the
  // caller's comparison fails without touching a null link.
  if (!r) return {};
  Image out = read_image(r);
  r->end();
  return out;
}

void expect_same(const Image& got, const Image& want) {
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  ASSERT_EQ(got.lines.size(), want.lines.size());
  for (std::size_t j = 0; j < want.lines.size(); ++j) ASSERT_EQ(got.lines[j], want.lines[j]) << "line " << j;
}

// ---------------------------------------------------------------------------------------------

TEST(Rotate90, AnglesAreBroughtIntoTheCircleAndOnlyQuarterTurnsPass) {
  struct Row {
    int angle;
    int turn;  // -1: refused
  };
  // The large values sit at the edge of int: 2147483520 is 360 * 5965232, and 90 less is 270.
  // INT_MAX is 127 past that multiple and INT_MIN falls on 232, neither a quarter turn. INT_MIN
  // also has no positive counterpart in int, so it tells whether the angle is brought into range
  // without negating it.
  const Row rows[] = {
      {0, 0},     {360, 0},   {-360, 0},  {720, 0},      {2147483520, 0},   {-2147483520, 0},
      {90, 90},   {-270, 90}, {450, 90},  {-630, 90},    {180, 180},        {-180, 180},
      {540, 180}, {270, 270}, {-90, 270}, {630, 270},    {2147483430, 270}, {45, -1},
      {-1, -1},   {91, -1},   {359, -1},  {INT_MAX, -1}, {INT_MIN, -1},
  };
  const Image im = random_image(13, 5, 1, 1, 7);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.angle);
    // Declared inside the loop, so the check for no reports speaks of this angle alone.
    tavtest::StatusScope scope(true);
    TavRoot* src = source(im);
    TavRoot* r = TavRotate90::create(src, row.angle, false);
    if (row.turn < 0) {
      EXPECT_EQ(r, nullptr);
      EXPECT_TRUE(scope.messager.has(-2, "TavRotate90::create()"));
      // A refused source still belongs to the test. In the last branch the link owns it, and only
      // the link is ended.
      src->end();
    } else if (row.turn == 0) {
      EXPECT_EQ(r, src);  // no link is made
      EXPECT_TRUE(scope.messager.reports.empty());
      src->end();
    } else {
      ASSERT_NE(r, nullptr);
      expect_same(read_image(r), model_rotate(im, row.turn));
      r->end();
    }
  }
}

TEST(Rotate90, EveryMemberFollowsTheDirectionTable) {
  struct Size {
    std::int32_t w, h;
  };
  // Odd widths, single pixels, rows and columns, whole and partial bytes.
  const Size sizes[] = {{1, 1}, {1, 7}, {9, 1}, {10, 3}, {13, 17}, {16, 8}, {31, 33}, {64, 9}};
  std::uint32_t seed = 1;
  // Each layout, size and angle gets an image of its own, so a result left over from an earlier
  // case would not match.
  for (const Layout& l : kLayouts)
    for (const Size& s : sizes)
      for (int angle : {90, 180, 270}) {
        SCOPED_TRACE(::testing::Message() << l.bits << "x" << l.samples << " " << s.w << "x" << s.h << " @" << angle);
        const Image im = random_image(s.w, s.h, l.bits, l.samples, seed++);
        TavRoot* r = TavRotate90::create(source(im), angle, false);
        ASSERT_NE(r, nullptr);
        // The header is read from the new link: a turn swaps the sides but must keep the pixel
        // layout.
        const TavHeader h(r);
        EXPECT_EQ(h.bits_per_sample, l.bits);
        EXPECT_EQ(h.samples_per_pixel, l.samples);
        const Image want = model_rotate(im, angle);
        // For 13 x 17 at 1 bit a quarter turn gives 17-bit lines in 3 bytes, and a half turn keeps
        // 13-bit lines in 2 bytes.
        EXPECT_EQ(tav_as_read(r)->line_size(), static_cast<int>(want.line_bytes()));
        // The model's pad bits are 0: the source's random ones must not come through.
        expect_same(read_image(r), want);
        r->end();
      }
}

TEST(Rotate90, LinesFromManyGroupsAndBandsFollowTheModel) {
  // Output lines come in groups of 64 source columns (bytes of columns for 1 bit), gathered in
  // bands of rows turned in 16-row tiles: widths and heights on both sides of those edges, with
  // lines read in order and in an order that leaves and comes back to a group. Source lines of
  // 1024 bytes or more lie on whole cache lines in the buffer (8200 pixels at 1 bit), and the
  // half turn reads them there too.
  struct Size {
    std::int32_t w, h;
  };
  // For byte layouts 65 columns are one past a group of 64. At 1 bit a group is 64 bytes, or 512
  // columns, so 513 starts the second group. 8200 pixels are 1025 bytes, just over the 1024 from
  // which lines are aligned.
  const Size sizes[] = {{65, 63},   {129, 64},  {63, 65},  {200, 130}, {513, 17},
                        {1030, 79}, {1100, 16}, {77, 300}, {8200, 21}};
  std::uint32_t seed = 21;
  for (const Layout& l : kLayouts)
    for (const Size& s : sizes)
      for (int angle : {90, 180, 270}) {
        SCOPED_TRACE(::testing::Message() << l.bits << "x" << l.samples << " " << s.w << "x" << s.h << " @" << angle);
        const Image im = random_image(s.w, s.h, l.bits, l.samples, seed++);
        const Image want = model_rotate(im, angle);
        expect_same(line_rotate(im, angle), want);
        // Skipping past a group and resetting to the start turns the groups again.
        TavRoot* r = TavRotate90::create(source(im), angle, false);
        ASSERT_NE(r, nullptr);
        TavRead* rd = tav_as_read(r);
        std::vector<std::uint8_t> line(static_cast<std::size_t>(rd->line_size()));
        // 70 lies in the second group of 64 for the byte layouts. Outputs with fewer lines, such
        // as the half turn of 17 rows, use their last line instead, so that there is a line left
        // to read.
        const int far = std::min(static_cast<int>(want.lines.size()) - 1, 70);
        EXPECT_EQ(rd->skip(far), far);
        ASSERT_EQ(rd->read(line.data()), rd->line_size());
        EXPECT_EQ(line, want.lines[static_cast<std::size_t>(far)]);
        rd->reset();
        ASSERT_EQ(rd->read(line.data()), rd->line_size());
        EXPECT_EQ(line, want.lines[0]);
        r->end();
      }
}

TEST(Rotate90, OneBitTenByThree) {
  // Rows 1100110011, 0101010101, 1111100000.
  Image im = rotate_test::blank(10, 3, 1, 1);
  // Row 0 is 11001100 11 followed by six pad bits, all set. They lie past the 10 columns and must
  // not add lines or pixels.
  im.lines = {{0xCC, 0xFF}, {0x55, 0x7F}, {0xF8, 0x3F}};  // pad bits set on purpose
  const Image q = line_rotate(im, 90);
  ASSERT_EQ(q.lines.size(), 10u);
  // Line j is column j read bottom up: column 0 is 1, 0, 1 upwards -> 101.
  EXPECT_EQ(q.lines[0], std::vector<std::uint8_t>{0xA0});
  EXPECT_EQ(q.lines[1], std::vector<std::uint8_t>{0xE0});
  // Column 9 is 0, 1, 1 upwards, and with five pad bits of 0 that is 01100000.
  EXPECT_EQ(q.lines[9], std::vector<std::uint8_t>{0x60});
  const Image h = line_rotate(im, 180);
  ASSERT_EQ(h.lines.size(), 3u);
  // The half turn starts with the last source row. Its five set pixels move to columns 5 to 9,
  // three in the first byte and two in the second.
  EXPECT_EQ(h.lines[0], (std::vector<std::uint8_t>{0x07, 0xC0}));  // 0000011111 reversed
  EXPECT_EQ(h.lines[2], (std::vector<std::uint8_t>{0xCC, 0xC0}));  // 1100110011 reversed
}

TEST(Rotate90, QuarterTurnsComposeToTheSource) {
  std::uint32_t seed = 100;
  for (const Layout& l : kLayouts)
    for (auto [w, h] : {std::pair{11, 6}, std::pair{1, 5}, std::pair{24, 1}, std::pair{17, 29}}) {
      SCOPED_TRACE(::testing::Message() << l.bits << "x" << l.samples << " " << w << "x" << h);
      const Image im = random_image(w, h, l.bits, l.samples, seed++);
      // The source carries random pad bits, which a turned image has as 0, so the result is
      // compared with the cleaned image.
      const Image want = rotate_test::clean(im);
      // Each list adds up to a multiple of 360. 90 with 270 finds a wrong direction that two equal
      // turns of 180 cannot show.
      for (const std::vector<int>& turns : {std::vector<int>{90, 270}, {270, 90}, {180, 180}, {90, 90, 90, 90}}) {
        TavRoot* link = source(im);
        for (int a : turns) {
          // Each factory takes over the link before it, so the pointer can be overwritten and only
          // the last link needs ending.
          link = TavRotate90::create(link, a, false);
          ASSERT_NE(link, nullptr);
        }
        expect_same(read_image(link), want);
        link->end();
      }
    }
}

TEST(Rotate90, TheInputIsReleasedInsideTheFactory) {
  for (int angle : {90, 180, 270}) {
    tavtest::deletion_log().clear();
    const Image im = random_image(12, 4, 1, 1, 3);
    // A second link on top of the source shows that the whole input chain is released, not only
    // the link handed to the factory.
    TavRoot* p = tavtest::PassProcess::create(source(im, "R"), "P");
    TavRoot* r = TavRotate90::create(p, angle, false);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(tavtest::deletion_order(), "R P");  // before the first read
    // With the input gone, the lines read below can come only from what the factory has stored.
    EXPECT_EQ(static_cast<TavProcess*>(r)->source(), nullptr);
    expect_same(read_image(r), model_rotate(im, angle));
    r->end();
  }
}

TEST(Rotate90, SkipIsCutToTheLinesLeftAndResetDeliversTheSameLines) {
  const Image im = random_image(9, 4, 8, 3, 5);
  const Image want = model_rotate(im, 90);  // 9 lines
  TavRoot* r = TavRotate90::create(source(im), 90, false);
  ASSERT_NE(r, nullptr);
  TavRead* rd = tav_as_read(r);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(rd->line_size()));
  EXPECT_EQ(rd->skip(2), 2);
  // A source of 4 rows gives output lines of 4 pixels, at 3 bytes each.
  ASSERT_EQ(rd->read(line.data()), 12);
  EXPECT_EQ(line, want.lines[2]);
  // Two lines were skipped and one was read, so 6 of the 9 are left.
  EXPECT_EQ(rd->skip(100), 6);
  EXPECT_EQ(rd->skip(1), 0);
  // At the end read() answers 0 and not an error; the reset afterwards makes all 9 lines available
  // again.
  EXPECT_EQ(rd->read(line.data()), 0);
  rd->reset();
  expect_same(read_image(r), want);
  r->end();
}

TEST(Rotate90, RefusalsReportTheirTexts) {
  struct Row {
    const char* what;
    std::function<TavRoot*(TavRoot*)> make;
    TavHeader header;
    // Expected code and text of each report, in the order they arrive.
    std::vector<std::pair<int, std::string>> reports;
  };
  auto raw = [](std::int32_t bits, std::int32_t samples, std::int32_t encode = kTavRaw) {
    TavHeader h = tavtest::raw_header(6, 4, bits, samples);
    h.encode_type = encode;
    return h;
  };
  // The front answers -50 for a layout it has no link for, and for coded 1-bit data of this kind.
  // Coded 8-bit data gets as far as the depth factory, whose -3 is followed by the report of
  // tav_create_end(). Depth and member factories called directly give a single report, -2 for the
  // angle and -3 for the layout.
  const Row rows[] = {
      // Two samples, or more than four, have no rotation: refused, not handed back unturned.
      {"8-bit 2 samples",
       [](TavRoot* l) { return TavRotate90::create(l, 90, false); },
       raw(8, 2),
       {{-50, "TavRotate90::create()"}}},
      {"8-bit 5 samples",
       [](TavRoot* l) { return TavRotate90::create(l, 270, true); },
       raw(8, 5),
       {{-50, "TavRotate90::create()"}}},
      {"16-bit",
       [](TavRoot* l) { return TavRotate90::create(l, 90, false); },
       raw(16, 1),
       {{-50, "TavRotate90::create()"}}},
      {"1-bit 3 samples",
       [](TavRoot* l) { return TavRotate90::create(l, 180, false); },
       raw(1, 3),
       {{-50, "TavRotate90::create()"}}},
      {"coded 1-bit",
       [](TavRoot* l) { return TavRotate90::create(l, 90, true); },
       raw(1, 1, kTavMMR),
       {{-50, "TavRotate90::create()"}}},
      {"coded 8-bit",
       [](TavRoot* l) { return TavRotate90::create(l, 90, true); },
       raw(8, 1, kTavPackBits),
       {{-3, "TavRotate90_8::create()"}, {-1, "tav_create_end()"}}},
      {"depth mismatch",
       [](TavRoot* l) { return TavRotate90_24::create(l, 90); },
       raw(8, 1),
       {{-3, "TavRotate90_24::create()"}}},
      {"depth angle",
       [](TavRoot* l) { return TavRotate90_32::create(l, 100); },
       raw(8, 4),
       {{-2, "TavRotate90_32::create()"}}},
      {"member mismatch",
       [](TavRoot* l) { return TavRotate90_32_270::create(l); },
       raw(8, 3),
       {{-3, "TavRotate90_32_270::create()"}}},
      {"1-bit member mismatch",
       [](TavRoot* l) { return TavRotate90_1_180::create(l); },
       raw(8, 1),
       {{-3, "TavRotate90_1_180::create()"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    tavtest::StatusScope scope(true);
    // The refusals rest on the header or the angle, so the source is given no lines.
    TavRoot* src = tavtest::LinesReader::create(row.header);
    EXPECT_EQ(row.make(src), nullptr);
    ASSERT_EQ(scope.messager.reports.size(), row.reports.size());
    for (std::size_t i = 0; i < row.reports.size(); ++i) {
      EXPECT_EQ(scope.messager.reports[i].code, row.reports[i].first);
      EXPECT_EQ(scope.messager.reports[i].text, row.reports[i].second);
    }
    src->end();
  }
}

TEST(Rotate90, NullInputs) {
  tavtest::StatusScope scope(true);
  // The null input is tried at the three levels: the front, a depth factory, and the factories for
  // one depth and angle. All report -2.
  EXPECT_EQ(TavRotate90::create(nullptr, 90, true), nullptr);
  EXPECT_EQ(TavRotate90_1::create(nullptr, 180), nullptr);
  EXPECT_EQ(TavRotate90_8_90::create(nullptr), nullptr);
  EXPECT_EQ(TavRotate90_1_270::create(nullptr), nullptr);
  ASSERT_EQ(scope.messager.reports.size(), 4u);
  EXPECT_TRUE(scope.messager.has(-2, "TavRotate90::create()"));
  EXPECT_TRUE(scope.messager.has(-2, "TavRotate90_1::create()"));
  // Member factories name a null input without parentheses.
  EXPECT_TRUE(scope.messager.has(-2, "TavRotate90_8_90::create"));
  EXPECT_TRUE(scope.messager.has(-2, "TavRotate90_1_270::create"));
}

TEST(Rotate90, EveryFactoryHandsBackATurnOfZero) {
  tavtest::StatusScope scope(true);
  TavRoot* src = source(random_image(6, 3, 8, 1, 2));
  // The angle is examined before anything else, so a turn of zero passes in the depth and block
  // factories as well as in the front.
  EXPECT_EQ(TavRotate90_8::create(src, 360), src);
  EXPECT_EQ(TavRotate90_32::create(src, -720), src);  // before its layout is looked at
  EXPECT_EQ(TavRotate90Block::create(src, 0, 200), src);
  EXPECT_EQ(TavRotate90::create(src, 0, true), src);
  EXPECT_TRUE(scope.messager.reports.empty());
  // The four calls must leave no lock on the link they handed back.
  EXPECT_EQ(src->lock_state(), 0);
  src->end();
}

TEST(Rotate90, TheDefaultObserverThrows) {
  // There is no StatusScope here, so the default observer is the one that gets the reports.
  TavRoot* src = tavtest::LinesReader::create(tavtest::raw_header(4, 4, 8, 2));
  EXPECT_THROW(TavRotate90::create(src, 90, false), TavStatus);
  // The exception came out of the factory before the source was taken over, so it is still ended
  // here.
  src->end();
  EXPECT_THROW(TavRotate90::create(nullptr, 90, false), TavStatus);
}

TEST(Rotate90, ASourceThatComesShortFailsTheFactory) {
  for (int angle : {90, 180, 270}) {
    // One source has too few lines, the other has all five but its fourth is a byte short: 10
    // pixels need 2 bytes and 1 is left. Both must end in the same report.
    for (bool wrong_length : {false, true}) {
      SCOPED_TRACE(::testing::Message() << angle << (wrong_length ? " short line" : " few lines"));
      tavtest::StatusScope scope(true);
      Image im = random_image(10, 5, 1, 1, 9);
      if (wrong_length)
        im.lines[3].pop_back();
      else
        im.lines.resize(3);
      // The header is written out as 10 x 5, so it promises five full lines whatever was cut from
      // im.
      TavRoot* src = tavtest::LinesReader::create(tavtest::raw_header(10, 5, 1, 1), im.lines);
      EXPECT_EQ(TavRotate90::create(src, angle, false), nullptr);
      EXPECT_TRUE(scope.messager.has(-3, "TavRotate90::initiate()"));
      src->end();
    }
  }
}

TEST(Rotate90, BuffersTooLargeAreRefusedBeforeAllocation) {
  struct Row {
    std::int32_t w, h, bits, samples;
  };
  // Source image past the allocation ceiling; output line past 32 bits.
  const Row rows[] = {{INT_MAX, INT_MAX, 8, 1}, {1 << 28, 1 << 20, 8, 3}, {3, 1 << 30, 8, 4}, {INT_MAX, 2, 8, 4}};
  // The third row has source lines of only 12 bytes, but turned by 90 degrees its lines would have
  // 2^30 pixels of 4 bytes, which is 2^32 bytes and one more than 32 bits can express.
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.w << "x" << row.h << " " << row.samples);
    tavtest::StatusScope scope(true);
    TavRoot* src =
        tavtest::LinesReader::create(tavtest::raw_header(row.w, row.h, row.bits, row.samples), rotate_test::Lines{});
    // The source has no lines, so reading first would give the -3 of a short source. The -1 shows
    // that the sizes are checked before that.
    EXPECT_EQ(TavRotate90::create(src, 90, false), nullptr);
    EXPECT_TRUE(scope.messager.has(-1, "TavRotate90::initiate()"));
    src->end();
  }
}

}  // namespace
