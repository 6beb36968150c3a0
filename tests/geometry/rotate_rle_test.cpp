/*
 * Checks the rotation of 1-bit images held as run lists, in which a line is pairs of first and
 * last set column, closed by two values of -1. Random images go through the encoder, the rotation
 * and the decoder and are compared with the line form on raw pixels. Small cases are written by
 * hand, turned by rotate_runs and compared as lists. The factory reads and releases its input
 * before it returns, so a short source already fails there, and the finished link can be read,
 * skipped and reset without it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/bilevel/rle_link.h"
#include "tav/geometry/rotate.h"
#include "tav/geometry/rotate_rle.h"

using rotate_test::Image;
using rotate_test::model_rotate;
using rotate_test::random_image;
using rotate_test::read_runs;
using rotate_test::run_source;
using Runs = std::vector<std::vector<std::int32_t>>;

namespace {

// The width is passed separately because run lists do not show where a line ends. The link takes
// over the source made here, so ending the link is enough.
Runs rotate_runs(std::int32_t w, const Runs& lines, int angle) {
  TavRoot* r = TavRotate90RLE::create(run_source(w, lines), angle);
  EXPECT_NE(r, nullptr);
  if (!r) return {};
  Runs out = read_runs(r);
  r->end();
  return out;
}

// Runs in increasing order, apart, inside the width; and the list fits the link's line size.
void expect_run_list_form(TavRoot* link) {
  const TavHeader h(link);
  TavRead* rd = tav_as_read(link);
  // Runs are at least one clear pixel apart, so a line holds at most (width + 1) / 2 of them, at 8
  // bytes each, plus 8 for the terminator. Width 5 gives 3 * 8 + 8 = 32.
  EXPECT_EQ(rd->line_size(), ((h.width + 1) / 2) * 8 + 8);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(rd->line_size()));
  int lines = 0;
  // read() answers the bytes used by this line, which vary with its runs, and 0 after the last
  // line.
  for (int n; (n = rd->read(buffer.data())) != 0; ++lines) {
    ASSERT_LE(n, rd->line_size());
    std::vector<std::int32_t> r(static_cast<std::size_t>(n) / 4);
    std::memcpy(r.data(), buffer.data(), r.size() * 4);
    // Even an empty line has the two terminator values, and the next checks index from the end of
    // the list.
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[r.size() - 2], -1);
    EXPECT_EQ(r.back(), -1);
    for (std::size_t p = 0; p + 2 < r.size(); p += 2) {
      EXPECT_LE(r[p], r[p + 1]);
      // A start must be at least 2 past the previous last column. {0, 1, 2, 3} fails, as touching
      // runs have to be joined into {0, 3}.
      EXPECT_GE(r[p], p ? r[p - 1] + 2 : 0);
      EXPECT_LT(r[p + 1], h.width);
    }
  }
  EXPECT_EQ(lines, h.height);
  // The link is left at its first line, so callers can decode or read it afterwards.
  rd->reset();
}

TEST(Rotate90RLE, EqualsTheLineFormAfterDecoding) {
  struct Size {
    std::int32_t w, h;
  };
  const Size sizes[] = {{1, 1}, {1, 9}, {13, 1}, {3, 2}, {17, 23}, {64, 40}, {101, 77}};
  std::uint32_t seed = 40;
  for (const Size& s : sizes)
    for (double density : {0.05, 0.5, 0.95})
      for (int angle : {90, 180, 270, -90, 450}) {
        SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " p=" << density << " @" << angle);
        const Image im = random_image(s.w, s.h, 1, 1, seed++, density);
        // Runs from the library's own encoder, decoded by its decoder.
        TavRoot* r = TavRotate90::create(TavEncodeRLE::create(rotate_test::source(im)), angle, true);
        // The front has to pick the run-list link from the encoding of its input; a detour over
        // raw pixels could give the same image.
        ASSERT_NE(dynamic_cast<TavRotate90RLE*>(r), nullptr);
        const TavHeader h(r);
        EXPECT_EQ(h.encode_type, kTavRLE);
        expect_run_list_form(r);
        TavRoot* decoded = TavDecodeRLE::create(r);
        const Image got = rotate_test::read_image(decoded);
        // The decoder has taken r over, so only the outer link is ended.
        decoded->end();
        TavRoot* line = TavRotate90::create(rotate_test::source(im), angle, false);
        const Image want = rotate_test::read_image(line);
        line->end();
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        EXPECT_EQ(got.lines, want.lines);
      }
}

TEST(Rotate90RLE, SmallShapes) {
  // Source 3 x 2, rows 110 and 011: symmetric under a half turn, so 90 and 270 agree.
  const Runs shape = {{0, 1}, {1, 2}};
  // At 90 degrees line j is column j read from the bottom up. Column 0 is set in the top row only,
  // which gives 0, 1 and so the run {1, 1}.
  EXPECT_EQ(rotate_runs(3, shape, 90), (Runs{{1, 1}, {0, 1}, {0, 0}}));
  EXPECT_EQ(rotate_runs(3, shape, 270), (Runs{{1, 1}, {0, 1}, {0, 0}}));
  EXPECT_EQ(rotate_runs(3, shape, 180), (Runs{{0, 1}, {1, 2}}));
  EXPECT_EQ(rotate_runs(3, shape, -270), rotate_runs(3, shape, 90));
  // Not symmetric: rows 100 and 000 put the pixel at the top right (90) or bottom left (270).
  EXPECT_EQ(rotate_runs(3, {{0, 0}, {}}, 90), (Runs{{1, 1}, {}, {}}));
  EXPECT_EQ(rotate_runs(3, {{0, 0}, {}}, 270), (Runs{{}, {}, {0, 0}}));
  EXPECT_EQ(rotate_runs(3, {{0, 0}, {}}, 180), (Runs{{}, {2, 2}}));
  // No set pixels: every line is the terminator alone.
  EXPECT_EQ(rotate_runs(4, {{}, {}}, 90), (Runs{{}, {}, {}, {}}));
  // A column set in every row, and one set in rows 0, 1, 3 and 4.
  const Runs column = {{0, 1}, {0, 1}, {0, 0}, {0, 1}, {0, 1}};
  // The gap in row 2 must close a run and open a new one. Both columns read the same up and down,
  // so 90 and 270 differ only in the order of the lines.
  EXPECT_EQ(rotate_runs(2, column, 270), (Runs{{0, 1, 3, 4}, {0, 4}}));
  EXPECT_EQ(rotate_runs(2, column, 90), (Runs{{0, 4}, {0, 1, 3, 4}}));
}

TEST(Rotate90RLE, AngleZeroReturnsTheLinkWithoutChecks) {
  tavtest::StatusScope scope(true);
  // A turn of zero is answered before the input is looked at: null comes back as null without a
  // report, and raw 8-bit data passes.
  EXPECT_EQ(TavRotate90RLE::create(nullptr, 0), nullptr);
  EXPECT_EQ(TavRotate90RLE::create(nullptr, -720), nullptr);
  TavRoot* raw = rotate_test::source(random_image(4, 4, 8, 1, 1));
  EXPECT_EQ(TavRotate90RLE::create(raw, 360), raw);
  EXPECT_TRUE(scope.messager.reports.empty());
  raw->end();
}

TEST(Rotate90RLE, Refusals) {
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavRotate90RLE::create(nullptr, 90), nullptr);
  TavRoot* runs = run_source(3, {{0, 1}});
  EXPECT_EQ(TavRotate90RLE::create(runs, 135), nullptr);
  runs->end();
  TavRoot* raw = rotate_test::source(random_image(4, 4, 1, 1, 1));
  EXPECT_EQ(TavRotate90RLE::create(raw, 90), nullptr);
  raw->end();
  // Only the sample count is wrong here, so the front still goes by the encoding and the run-list
  // factory refuses.
  TavHeader two = rotate_test::rle_header(4, 1);
  two.samples_per_pixel = 2;
  TavRoot* odd = tavtest::LinesReader::create(two, rotate_test::Lines{});
  EXPECT_EQ(TavRotate90::create(odd, 90, true), nullptr);
  odd->end();
  // Four refused calls give five reports, since the one through the front adds a second.
  ASSERT_EQ(scope.messager.reports.size(), 5u);
  EXPECT_EQ(scope.messager.reports[0].code, -2);
  EXPECT_EQ(scope.messager.reports[0].text, "TavRotate90RLE::create()");
  EXPECT_EQ(scope.messager.reports[1].code, -2);
  EXPECT_EQ(scope.messager.reports[1].text, "TavRotate90RLE::create()");
  EXPECT_EQ(scope.messager.reports[2].code, -3);
  EXPECT_EQ(scope.messager.reports[2].text, "TavRotate90RLE::create()");
  // Through the front, the dispatcher's own end follows.
  EXPECT_EQ(scope.messager.reports[3].code, -3);
  EXPECT_EQ(scope.messager.reports[3].text, "TavRotate90RLE::create()");
  EXPECT_EQ(scope.messager.reports[4].code, -1);
  EXPECT_EQ(scope.messager.reports[4].text, "tav_create_end()");
}

TEST(Rotate90RLE, RunsOutsideTheWidthAreCut) {
  // Width 5: {3, 9} runs past the edge, {7, 8} lies beyond it, {-6, -4} before it, {0, -2}
  // reads as a run to the end; {4, 1} has first > last and is passed over.
  const Runs lines = {{3, 9}, {7, 8}, {-6, -4, 1, 1}, {0, -2}, {4, 1, 2, 2}};
  const Runs cut = {{3, 4}, {}, {1, 1}, {0, 4}, {2, 2}};
  for (int angle : {90, 180, 270}) {
    SCOPED_TRACE(angle);
    // Both lists are turned and compared, so the cutting is checked at each angle without writing
    // out three results.
    EXPECT_EQ(rotate_runs(5, lines, angle), rotate_runs(5, cut, angle));
  }
  // Overlapping and touching runs give one run, and the output keeps its line size.
  for (int angle : {90, 180, 270}) {
    // 0..3 and 2..4 overlap, 5..5 touches them and 1..2 comes out of order; together they are
    // 0..5. The second line holds the same run twice.
    TavRoot* r = TavRotate90RLE::create(run_source(6, {{0, 3, 2, 4, 5, 5, 1, 2}, {0, 0, 0, 0}}), angle);
    ASSERT_NE(r, nullptr);
    expect_run_list_form(r);
    EXPECT_EQ(read_runs(r), rotate_runs(6, {{0, 5}, {0, 0}}, angle));
    r->end();
  }
}

TEST(Rotate90RLE, TheInputIsReleasedInsideTheFactory) {
  tavtest::deletion_log().clear();
  TavRoot* r = TavRotate90RLE::create(run_source(5, {{0, 1}, {3, 4}}, "R"), 270);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(tavtest::deletion_order(), "R");
  EXPECT_EQ(static_cast<TavProcess*>(r)->source(), nullptr);
  TavRead* rd = tav_as_read(r);
  // (2 + 1) / 2 = 1 run of 8 bytes, plus 8 for the terminator.
  EXPECT_EQ(rd->line_size(), 16);  // output width 2: one run and the terminator
  EXPECT_EQ(rd->skip(0), 0);
  EXPECT_EQ(rd->skip(3), 3);
  EXPECT_EQ(rd->skip(9), 2);
  std::vector<std::uint8_t> line(16);
  EXPECT_EQ(rd->read(line.data()), 0);
  rd->reset();
  // At 270 degrees the last column comes first, read downwards. Columns 4 and 3 are set in row 1
  // only, column 2 is empty, and columns 1 and 0 are set in row 0 only.
  EXPECT_EQ(read_runs(r), (Runs{{1, 1}, {1, 1}, {}, {0, 0}, {0, 0}}));
  r->end();
}

TEST(Rotate90RLE, ASourceThatComesShortFailsTheFactory) {
  for (int angle : {90, 180, 270}) {
    tavtest::StatusScope scope(true);
    // One empty line, then nothing.
    TavRoot* src = rotate_test::RunListReader::create(rotate_test::rle_header(4, 3),
                                                      rotate_test::Lines{std::vector<std::uint8_t>(8, 0xFF)}, 24);
    EXPECT_EQ(TavRotate90RLE::create(src, angle), nullptr);
    src->end();
  }
}

}  // namespace
