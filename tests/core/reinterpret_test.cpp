/*
 * Checks that TavReinterpret puts another header on a reader's lines while the bytes pass through
 * unchanged. A relabelling is accepted when the height and the raw bytes per line agree, and the
 * new link then takes the input over, so that ending the outer link ends both. After a refusal the
 * input still belongs to the caller, who has to end it, whether the observer throws or returns.
 * Live counts taken before and after show that no link is left behind.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/reinterpret.h"

using tavtest::deletion_log;
using tavtest::deletion_order;
using tavtest::LinesReader;
using tavtest::raw_header;

namespace {

using Lines = std::vector<std::vector<std::uint8_t>>;

// Ten 1-bit pixels and two 8-bit pixels both take 2 bytes per line, so the new header fits the old
// lines.
TEST(Reinterpret, OneBitLinesRelabelledAsBytesPassThrough) {
  const std::int64_t base = TavRoot::live_count();
  deletion_log().clear();
  const Lines lines = {{0xA5, 0xC0}, {0x0F, 0x40}, {0xFF, 0x80}};
  TavRoot* r = LinesReader::create(raw_header(10, 3, 1), lines, "R");
  TavHeader as = raw_header(2, 3, 8);
  TavRoot* x = TavReinterpret::create(r, as);
  ASSERT_NE(x, nullptr);
  TavHeader h(x);
  EXPECT_EQ(h.width, 2);
  EXPECT_EQ(h.bits_per_sample, 8);
  EXPECT_EQ(h.height, 3);
  // The relabelled link has taken the input over, which changes its lock state to 0; after a
  // refusal it stays 3.
  EXPECT_EQ(r->lock_state(), 0);
  auto* read = tav_as_read(x);
  EXPECT_EQ(read->line_size(), 2);
  EXPECT_EQ(tavtest::read_all(read), lines);
  read->reset();
  EXPECT_EQ(read->skip(2), 2);
  EXPECT_EQ(tavtest::read_all(read), Lines(lines.begin() + 2, lines.end()));
  x->end();
  EXPECT_EQ(deletion_order(), "R");
  EXPECT_EQ(TavRoot::live_count(), base);
}

TEST(Reinterpret, OnlyTheColormapChanges) {
  TavRoot* r = LinesReader::create(raw_header(5, 2, 4), "R");
  const Lines expected = tavtest::read_all(tav_as_read(r));
  // Reading the expected lines used the input up, so it must be rewound before the new link reads
  // it.
  tav_as_read(r)->reset();
  TavHeader as(r);
  as.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8x3(16));
  TavRoot* x = TavReinterpret::create(r, as);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(TavHeader(x).colormap.get(), as.colormap.get());
  EXPECT_EQ(TavHeader(r).colormap.get(), nullptr);
  EXPECT_EQ(tavtest::read_all(tav_as_read(x)), expected);
  x->end();
}

TEST(Reinterpret, LineSizeStaysTheInputs) {
  // Coded lines of a raw size of 2 bytes: the reader asks for 1024 bytes per line, and so does the relabelled link.
  TavHeader coded = raw_header(10, 1, 1);
  coded.encode_type = kTavMMR;
  TavRoot* r = LinesReader::create(coded, {{1, 2, 3}}, "R");
  // The comparison uses raw line bytes, 2 on both sides, and not the 1024 that the input asks for.
  // The 3 coded bytes must still come through whole.
  TavRoot* x = TavReinterpret::create(r, raw_header(2, 1, 8));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(tav_as_read(x)->line_size(), 1024);
  EXPECT_EQ(tavtest::read_all(tav_as_read(x)), (Lines{{1, 2, 3}}));
  x->end();
}

class ReinterpretRefusal : public ::testing::TestWithParam<bool> {};

// Nine 1-bit pixels take 2 bytes against 3 for the new header, and three samples turn a 2-byte
// line into 6. Equal headers are refused too when a negative width gives no valid line size.
TEST_P(ReinterpretRefusal, MismatchesAreRefused) {
  struct Case {
    const char* name;
    TavHeader from, to;
  };
  const Case cases[] = {
      {"other height", raw_header(10, 3, 1), raw_header(2, 4, 8)},
      {"other line bytes", raw_header(9, 3, 1), raw_header(3, 3, 8)},
      {"samples make a longer line", raw_header(2, 3, 8), raw_header(2, 3, 8, 3)},
      {"line bytes that do not exist", raw_header(-8, 3, 1), raw_header(-8, 3, 1)},
  };
  const std::int64_t base = TavRoot::live_count();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::StatusScope scope(GetParam());
    TavRoot* r = LinesReader::create(c.from, Lines{}, "R");
    TavRoot* x = nullptr;
    if (GetParam()) {
      x = TavReinterpret::create(r, c.to);
    } else {
      EXPECT_THROW(x = TavReinterpret::create(r, c.to), TavStatus);
    }
    EXPECT_EQ(x, nullptr);
    EXPECT_TRUE(scope.messager.has(-2, "TavReinterpret::create()"));
    EXPECT_EQ(r->lock_state(), 3);
    // No holder may remain on the input, because the test ends it directly afterwards.
    EXPECT_TRUE(r->holders().empty());
    r->end();
  }
  {
    tavtest::StatusScope scope(true);
    EXPECT_EQ(TavReinterpret::create(nullptr, raw_header(1, 1)), nullptr);
    TavRoot* w = tavtest::CountingWriter::create(LinesReader::create(raw_header(1, 1), "R"), "W");
    EXPECT_EQ(TavReinterpret::create(w, raw_header(1, 1)), nullptr);  // a writer delivers no lines
    EXPECT_EQ(scope.messager.reports.size(), 2u);
    // The writer holds its reader, so ending the writer releases both.
    w->end();
  }
  EXPECT_EQ(TavRoot::live_count(), base);
}

INSTANTIATE_TEST_SUITE_P(Observer, ReinterpretRefusal, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Returning" : "Throwing"; });

}  // namespace
