/*
 * Counts the set pixels of each column and row of a mask through the projection link and compares
 * them with a pixel-by-pixel count, for raw bits and for run lists. A mask becomes a source,
 * create counts it into a TavProjectionData owned by the test, and the link it returns can then be
 * read as the same page. After a successful create the tests end the link; after a refused one
 * they end the source themselves. The last test stands apart and checks the row spans of a
 * rectangle range.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "mrc/label_support.h"
#include "support/status_seam.h"
#include "tav/mrc/projection.h"

using masktest::Form;
using masktest::Mask;
using masktest::mask_of;

namespace {

struct Counts {
  std::vector<std::uint32_t> columns, rows;
  bool operator==(const Counts&) const = default;
};

Counts reference_projection(const Mask& m) {
  Counts c{std::vector<std::uint32_t>(static_cast<std::size_t>(m.width)),
           std::vector<std::uint32_t>(static_cast<std::size_t>(m.height))};
  for (std::int32_t y = 0; y < m.height; ++y)
    for (std::int32_t x = 0; x < m.width; ++x)
      if (m.at(x, y)) ++c.columns[x], ++c.rows[y];
  return c;
}

Counts counts_of(const TavProjectionData& d) {
  // Copies both arrays into vectors, so the result does not depend on d staying alive or
  // unchanged.
  return {std::vector<std::uint32_t>(d.column_counts(), d.column_counts() + d.columns()),
          std::vector<std::uint32_t>(d.row_counts(), d.row_counts() + d.rows())};
}

Counts project(const Mask& m, Form f) {
  TavProjectionData d;
  TavRoot* link = TavProjectionDistribution::create(masktest::mask_source(m, f), &d);
  // No row is read through the link: the counts are complete when create returns, and d outlives
  // the link.
  link->end();
  return counts_of(d);
}

}  // namespace

TEST(Projection, RawAndRunListFormsGiveTheReferenceCounts) {
  // At width 37 a raw row needs 5 bytes, which leaves 3 unused bits that must not be counted.
  const struct {
    const char* name;
    Mask m;
  } cases[] = {
      {"empty image", masktest::noise_mask(13, 5, 1, 0)},
      {"single pixel", mask_of({".....", "...#.", "....."})},
      {"full rows, width not a multiple of 8", masktest::noise_mask(37, 4, 2, 100)},
      {"noise", masktest::noise_mask(70, 41, 3, 40)},
      {"text page", masktest::text_mask(240, 160, 4, 20)},
      {"one column", masktest::noise_mask(1, 30, 5, 50)},
  };
  for (const auto& c : cases) {
    const Counts ref = reference_projection(c.m);
    const Counts raw = project(c.m, Form::bits), runs = project(c.m, Form::runs);
    EXPECT_EQ(raw, ref) << c.name;
    EXPECT_EQ(runs, ref) << c.name;
    // Each set pixel adds one to a single column and one to a single row, so both sums equal the
    // number of set pixels.
    EXPECT_EQ(std::accumulate(raw.columns.begin(), raw.columns.end(), 0u),
              std::accumulate(raw.rows.begin(), raw.rows.end(), 0u))
        << c.name;
  }
  // Written out by hand for the pixel at (3, 1), so this check does not rest on
  // reference_projection.
  const Counts one = project(mask_of({".....", "...#.", "....."}), Form::bits);
  EXPECT_EQ(one.columns, std::vector<std::uint32_t>({0, 0, 0, 1, 0}));
  EXPECT_EQ(one.rows, std::vector<std::uint32_t>({0, 1, 0}));
}

TEST(Projection, CountsAddUpAcrossSetDimensionUntilCleared) {
  const Mask m = masktest::noise_mask(20, 9, 6, 50);
  const Counts ref = reference_projection(m);
  TavProjectionData d;
  // Both passes fill the same d, and the second create must add to the counts instead of starting
  // over, so each one doubles.
  for (int pass = 0; pass < 2; ++pass)
    TavProjectionDistribution::create(masktest::mask_source(m, Form::runs), &d)->end();
  for (std::size_t x = 0; x < ref.columns.size(); ++x)
    EXPECT_EQ(d.column_count(static_cast<std::int32_t>(x)), 2 * ref.columns[x]);
  for (std::size_t y = 0; y < ref.rows.size(); ++y)
    EXPECT_EQ(d.row_count(static_cast<std::int32_t>(y)), 2 * ref.rows[y]);
  // Growing keeps what is there and starts the new entries at 0; shrinking keeps the rest.
  ASSERT_TRUE(d.set_dimension(22, 10));
  // Going from 20 x 9 to 22 x 10, column 19 is the last old one, while column 21 and row 9 are
  // new.
  EXPECT_EQ(d.column_count(19), 2 * ref.columns[19]);
  EXPECT_EQ(d.column_count(21), 0u);
  EXPECT_EQ(d.row_count(9), 0u);
  ASSERT_TRUE(d.set_dimension(3, 2));
  EXPECT_EQ(d.column_count(2), 2 * ref.columns[2]);
  EXPECT_EQ(d.row_count(1), 2 * ref.rows[1]);
  d.clear();
  // clear() zeroes the counts but keeps the 3 x 2 dimension.
  EXPECT_EQ(counts_of(d), Counts({{0, 0, 0}, {0, 0}}));
}

TEST(Projection, PassesItsInputThroughFromTheFirstRow) {
  const Mask m = masktest::noise_mask(19, 6, 7, 50);
  for (Form f : {Form::bits, Form::runs}) {
    auto* src = masktest::mask_source(m, f);
    TavProjectionData d;
    auto* link = tav_as_read(TavProjectionDistribution::create(src, &d));
    EXPECT_EQ(src->calls->resets, 0);  // the counting pass reads the rows once
    const masktest::Page expected = f == Form::bits ? masktest::rows1(m) : masktest::run_lists(m);
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(link->line_size()));
    // Create has already consumed the source, yet skipping one row must land on row 1 of the page,
    // not past its end.
    EXPECT_EQ(link->skip(1), 1);
    for (std::size_t y = 1; y < expected.size(); ++y) {
      ASSERT_EQ(link->read(buf.data()), link->line_size());
      EXPECT_TRUE(std::equal(expected[y].begin(), expected[y].end(), buf.begin())) << "row " << y;
    }
    EXPECT_EQ(link->read(buf.data()), 0);
    // The single reset is the rewind after the counting pass; reading on from row to row adds
    // none.
    EXPECT_EQ(src->calls->resets, 1);
    link->reset();
    ASSERT_EQ(link->read(buf.data()), link->line_size());
    EXPECT_TRUE(std::equal(expected[0].begin(), expected[0].end(), buf.begin()));
    link->end();
  }
}

TEST(Projection, RefusesAndFailsAsDescribed) {
  tavtest::StatusScope scope(true);
  TavProjectionData d;
  EXPECT_EQ(TavProjectionDistribution::create(nullptr, &d), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavProjectionDistribution::create()"));
  const auto h = [](std::int32_t bits, std::int32_t samples, std::int32_t encode) {
    TavHeader r = tavtest::raw_header(8, 2, bits, samples);
    r.encode_type = encode;
    return r;
  };
  // Each header differs in one field from the accepted kind, which has 1 bit, 1 sample and raw or
  // kTavRLE encoding.
  for (const TavHeader& r : {h(8, 1, kTavRaw), h(1, 2, kTavRaw), h(1, 1, kTavMMR), h(1, 1, kTavRLEValued)}) {
    // Emptied for each case, so a report left by the previous one cannot satisfy has().
    scope.messager.reports.clear();
    auto* src = tavtest::make_source(r, {});
    EXPECT_EQ(TavProjectionDistribution::create(src, &d), nullptr);
    EXPECT_TRUE(scope.messager.has(-3, "TavProjectionDistribution::create()"));
    src->end();
  }
  // A short raw row, and a run list past the width, clear what was counted.
  ASSERT_TRUE(d.set_dimension(8, 2));
  // These headers are accepted, so the failure is reported by initiate(). The first row of each is
  // good, which means there are counts to clear when the second fails.
  const struct {
    TavHeader header;
    masktest::Page rows;
  } failing[] = {
      {h(1, 1, kTavRaw), {{0xFF}, {}}},
      {h(1, 1, kTavRLE),
       {masktest::run_lists(masktest::noise_mask(8, 1, 1, 100))[0],
        {0, 0, 0, 0, 9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}},
  };
  for (const auto& c : failing) {
    scope.messager.reports.clear();
    auto* src = tavtest::make_source(c.header, c.rows, c.header.encode_type == kTavRLE ? 40 : 1);
    EXPECT_EQ(TavProjectionDistribution::create(src, &d), nullptr);
    EXPECT_TRUE(scope.messager.has(-3, "TavProjectionDistribution::initiate()"));
    EXPECT_EQ(counts_of(d), Counts({std::vector<std::uint32_t>(8), std::vector<std::uint32_t>(2)}));
    src->end();
  }
}

TEST(RectangleRange, CoversTheWholeImageAndCopiesByValue) {
  TavRectangleRange r(10, 4);
  EXPECT_EQ(r.first_row(), 0);
  EXPECT_EQ(r.last_row(), 3);
  for (std::int32_t y = 0; y < 4; ++y) {
    EXPECT_EQ(r.x_start(y), 0);
    EXPECT_EQ(r.x_end(y), 9);
  }
  // An empty span is stored as given. Row 2 of r changes again after the copy, so the copy must
  // hold its own spans to keep 3 and 1.
  r.set_span(2, 3, 1);
  const TavRectangleRange copy(r);
  r.set_span(2, 0, 9);
  EXPECT_EQ(copy.x_start(2), 3);
  EXPECT_EQ(copy.x_end(2), 1);
  std::int32_t x0, x1;
  EXPECT_FALSE(copy.clipped_span(2, 10, x0, x1));  // x_end < x_start: empty
  // Row 1 still spans 0 to 9; on an image 5 wide its inclusive end becomes 4.
  EXPECT_TRUE(copy.clipped_span(1, 5, x0, x1));
  EXPECT_EQ(x1, 4);  // clipped to the image it is used on
  // The range has rows 0 to 3, so row 4 has no span.
  EXPECT_FALSE(copy.clipped_span(4, 10, x0, x1));
}
