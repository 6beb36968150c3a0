// Inversion of raw and run-list lines, and the inversion link as a base class.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <typeinfo>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/core/create.h"
#include "tav/pixel/pixel_not.h"

using namespace pixelop;

namespace {

// Puts an inverting link over an in-memory source and compares what it delivers with bytes or runs
// inverted by the test. Raw sources are flipped byte by byte, while run-list sources get a
// separate class, chosen by the same factory, that works out the gaps between runs. The remaining
// tests cover control passed to the source (skip, reset, failed reads), the refusals and their
// reports, and a derived link that reuses the reading and replaces the header's colour type.
TEST(PixelOpNot, InvertsEveryByte) {
  TavHeader g8 = make_header(3, 1, 8, 1);
  TavRoot* link = TavPixelNot::create(raw_source(g8, {{0, 100, 255}}));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(typeid(*link), typeid(TavPixelNot));
  TavHeader h;
  // Inversion leaves the description alone: the header still says gray although the values are now
  // reversed.
  link->header(h);
  EXPECT_EQ(h.bits_per_sample, 8);
  EXPECT_EQ(h.color_type, TavColorType::s_gray());
  EXPECT_EQ(read_all(link), (Lines{{255, 155, 0}}));
  link->end();

  // Width 10: the six bits beyond the width are inverted too.
  link = TavPixelNot::create(raw_source(make_header(10, 1, 1, 1), {{0xF0, 0x40}}));
  EXPECT_EQ(read_all(link), (Lines{{0x0F, 0xBF}}));
  link->end();

  // Any depth, any samples, byte by byte: 16-bit 0x1234 becomes 0xEDCB; long lines take the word path.
  std::mt19937 rng(3);
  TavHeader rgb16 = make_header(7, 2, 16, 3);
  Lines in = random_lines(rng, 2, raw_line_bytes(rgb16));
  Lines want = in;
  // Flipping the two bytes of a 16-bit sample separately equals flipping the sample, so neither
  // byte order nor sample count matters here.
  for (auto& l : want)
    for (auto& b : l) b = static_cast<std::uint8_t>(~b);
  link = TavPixelNot::create(raw_source(rgb16, in));
  EXPECT_EQ(read_all(link), want);
  link->end();
}

// The short line is a failed read: reported, and the image ends before it.
TEST(PixelOpNot, ShortSourceLineEnds) {
  tavtest::StatusScope scope(true);
  MemorySource* src = raw_source(make_header(16, 3, 1, 1), Lines(3, Bytes(2)));
  // Lines count from zero, so the second of the three fails and one good line is left to read.
  src->short_line = 1;
  TavRoot* link = TavPixelNot::create(src);
  EXPECT_EQ(read_all(link).size(), 1u);
  EXPECT_TRUE(scope.messager.has(-11, "TavPixelNot::read()"));
  link->end();
}

TEST(PixelOpNot, SkipAndResetGoToTheSource) {
  MemorySource* src = raw_source(make_header(1, 4, 8, 1), {{1}, {2}, {3}, {4}});
  TavRoot* link = TavPixelNot::create(src);
  auto* r = tav_as_read(link);
  EXPECT_EQ(r->skip(2), 2);
  EXPECT_EQ(src->skip_requests, std::vector<int>{2});
  // The skip moved the source itself, so reading goes on with its third line: 3 becomes 252 and 4
  // becomes 251.
  EXPECT_EQ(read_all(link), (Lines{{252}, {251}}));
  r->reset();
  EXPECT_EQ(src->resets, 1);
  EXPECT_EQ(read_all(link).size(), 4u);
  link->end();
}

// Inverts a single run-list line and returns the result as runs, checking on the way that the
// general factory chose the run-list class.
Runs complement(int width, const Runs& in, int line_size = -1) {
  TavRoot* link = TavPixelNot::create(run_source(width, {in}, nullptr, line_size));
  EXPECT_NE(link, nullptr);
  // A fatal assertion cannot be used in a function that returns a value, so the null case has to
  // leave by hand.
  if (!link) return {};
  EXPECT_EQ(typeid(*link), typeid(TavPixelNotRLE));
  return only_run_line(link);
}

TEST(PixelOpNot, RunListComplement) {
  struct Case {
    int width;
    Runs in, out;
  };
  // Runs are inclusive first and last pixels, and the output is the gaps between them. In width
  // 10, {0,2} and {5,9} leave 3 to 4. A run touching either edge must not produce an empty run
  // there, and an empty list gives one run over the whole line.
  const Case cases[] = {
      {10, {}, {{0, 9}}},
      {10, {{0, 9}}, {}},
      {10, {{0, 2}, {5, 9}}, {{3, 4}}},
      {10, {{3, 4}}, {{0, 2}, {5, 9}}},
      {10, {{0, 0}, {9, 9}}, {{1, 8}}},
      {1, {}, {{0, 0}}},
      {1, {{0, 0}}, {}},
      {8, {{0, 0}, {2, 2}, {4, 4}, {6, 6}}, {{1, 1}, {3, 3}, {5, 5}, {7, 7}}},
      {0, {}, {}},  // nothing to set in an empty line
  };
  for (const auto& c : cases) EXPECT_EQ(complement(c.width, c.in), c.out) << c.width;
}

TEST(PixelOpNot, RunListComplementAgreesWithRawInversion) {
  std::mt19937 rng(11);
  for (int width : {3, 8, 9, 31, 100}) {
    for (int j = 0; j < 20; ++j) {
      Bytes row((static_cast<std::size_t>(width) + 7) / 8);
      for (int i = 0; i < width; ++i) set_bit(row, i, rng() % 3 == 0);
      Bytes inv = row;
      // This also sets the spare bits past the width in the last byte; passing the width to the
      // conversion below keeps them out of the expected runs.
      for (auto& b : inv) b = static_cast<std::uint8_t>(~b);
      EXPECT_EQ(complement(width, bits_to_runs(row, width)), bits_to_runs(inv, width)) << width;
    }
  }
}

// A source that breaks the separation rule at the largest run count would give one run more
// than the line holds: the output stops at the line's room.
TEST(PixelOpNot, RunListComplementStaysInsideTheLine) {
  // Width 4: 24-byte lines, room for 2 runs. {1,1},{2,2} touch; the complement has 3 runs.
  TavRoot* link = TavPixelNot::create(run_source(4, {{{1, 1}, {2, 2}}}));
  ASSERT_NE(link, nullptr);
  // The eight extra bytes hold a known pattern, so a write past the 24-byte line shows up.
  Bytes buf(24 + 8, 0xAB);
  int n = tav_as_read(link)->read(buf.data());
  EXPECT_EQ(n, 24);
  EXPECT_EQ(Bytes(buf.begin() + 24, buf.end()), Bytes(8, 0xAB));
  // Between the touching runs the gap starts at 1 + 1 = 2 and ends at 2 - 1 = 1, an empty run that
  // still uses a slot. With {0,0} it fills both slots, so the third gap, {3,3}, is dropped.
  EXPECT_EQ(bytes_to_runs(Bytes(buf.begin(), buf.begin() + n)), (Runs{{0, 0}, {2, 1}}));
  link->end();
}

TEST(PixelOpNot, Refusals) {
  tavtest::StatusScope scope(true);
  TavHeader mapped = make_header(8, 1, 1, 1);
  mapped.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8x3(2));
  TavHeader mmr = make_header(8, 1, 1, 1, kTavMMR);
  TavHeader mapped_rle = make_header(8, 1, 1, 1, kTavRLE);
  mapped_rle.colormap = mapped.colormap;
  struct Case {
    TavRoot* (*make)(TavRoot*);
    TavHeader h;
    int code;
    const char* text;
  };
  // The general factory gives -50 for a colormap, raw or run-list, and for MMR data. The run-list
  // factory gives -3 unless the source is a run list with one bit and one sample.
  const Case cases[] = {
      {TavPixelNot::create, mapped, -50, "TavPixelNot::create()"},
      {TavPixelNot::create, mmr, -50, "TavPixelNot::create()"},
      {TavPixelNot::create, mapped_rle, -50, "TavPixelNot::create()"},
      {TavPixelNotRLE::create, make_header(8, 1, 1, 2, kTavRLE), -3, "TavPixelNotRLE::create()"},
      {TavPixelNotRLE::create, make_header(8, 1, 8, 1, kTavRLE), -3, "TavPixelNotRLE::create()"},
      {TavPixelNotRLE::create, make_header(8, 1, 1, 1), -3, "TavPixelNotRLE::create()"},
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    MemorySource* src = MemorySource::make(c.h, Lines(1, Bytes(1)), 24);
    EXPECT_EQ(c.make(src), nullptr) << c.text;
    EXPECT_TRUE(scope.messager.has(c.code, c.text)) << c.text;
    // A refused source still belongs to the test.
    src->end();
  }
  // 2 samples reaching the run-list form through the front door: its -3, then the dispatch report.
  scope.messager.reports.clear();
  MemorySource* two = MemorySource::make(make_header(8, 1, 1, 2, kTavRLE), Lines(1, runs_to_bytes({})), 24);
  EXPECT_EQ(TavPixelNot::create(two), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavPixelNotRLE::create()"));
  EXPECT_TRUE(scope.messager.has(-1, "tav_create_end()"));
  two->end();
  // Null is refused by the general factory itself, with -2 under its own name and not that of the
  // run-list form.
  EXPECT_EQ(TavPixelNot::create(nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavPixelNot::create()"));
  EXPECT_EQ(TavPixelNotRLE::create(nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavPixelNotRLE::create()"));
}

// The colour-reversal links derive from the inversion and change only the header.
class Relabelled : public TavPixelNot {
 public:
  // The cast to TavRead is unchecked, so the caller has to pass a link that can be read.
  static TavRoot* create(TavRoot* link, TavColorType* to) {
    TavCreateGuard guard(link);
    return tav_create_end(static_cast<TavRoot*>(new Relabelled(static_cast<TavRead*>(link), to)), guard);
  }
  void header(TavHeader& out) const override {
    // The base call fills the whole header and so has to come first; run after the assignment, it
    // would put the source's colour type back.
    TavPixelNot::header(out);
    out.color_type = to_;
  }

 private:
  Relabelled(TavRead* source, TavColorType* to) : TavPixelNot(source), to_(to) {}
  // Borrowed: the class does not delete it, so it must outlive the link.
  TavColorType* to_;
};

TEST(PixelOpNot, UsableAsABaseClass) {
  MemorySource* src = raw_source(make_header(2, 2, 8, 1), {{0, 200}, {255, 1}});
  TavRoot* link = Relabelled::create(src, TavColorType::s_gray_reverse());
  ASSERT_NE(link, nullptr);
  TavHeader h;
  link->header(h);
  EXPECT_EQ(h.color_type, TavColorType::s_gray_reverse());
  EXPECT_EQ(h.width, 2);
  EXPECT_EQ(tav_as_read(link)->line_size(), 2);
  EXPECT_EQ(read_all(link), (Lines{{255, 55}, {0, 254}}));
  // Both lines have been read, so nothing is left to skip; after the reset the same request
  // succeeds.
  EXPECT_EQ(tav_as_read(link)->skip(1), 0);
  tav_as_read(link)->reset();
  EXPECT_EQ(tav_as_read(link)->skip(1), 1);
  link->end();
}

}  // namespace
