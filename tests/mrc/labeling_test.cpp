/*
 * Checks the labellers, which deliver either a 32-bit label bitmap or a run image, against the
 * flood-fill reference and hand-written expectations. label_bitmap and label_runs build a source,
 * run a factory, read every row and end the link, so their results compare alike whichever form
 * the labels came in. Other tests call the factories directly to pin down foreground matching, row
 * positioning and refusals. Labelling happens inside the factory, so n and the records are ready
 * before a row is read; a refused source stays with the caller, who must end it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "mrc/label_support.h"
#include "support/status_seam.h"
#include "tav/core/color_type.h"
#include "tav/mrc/labeling.h"
#include "tav/mrc/labeling_rle.h"

using masktest::Form;
using masktest::Labels;
using masktest::Mask;
using masktest::mask_of;
using masktest::Page;

namespace {

// n starts at -1, a count no labelling gives, so a factory that leaves it unwritten fails the
// comparison even where 0 components are expected.
struct Result {
  Labels labels;
  std::vector<TavLabelRectInfo> rects;
  int n = -1;
};

// value serves twice: its low byte is the foreground the 8-bit source is built with, and the whole
// int is what the factory is asked to look for.
Result label_bitmap(const Mask& m, Form f, int value = 255) {
  Result r;
  TavRoot* link =
      TavGetLabelRectInfo::create(masktest::mask_source(m, f, static_cast<std::uint8_t>(value)), value, &r.n, &r.rects);
  r.labels = masktest::read_bitmap(link);
  link->end();
  return r;
}

Result label_runs(const Mask& m, Form f) {
  Result r;
  TavRoot* link = TavGetLabelRectInfoRLE::create(masktest::mask_source(m, f), &r.n, &r.rects);
  // The mask's width sets the row length, and pixels outside the runs become 0, so the result
  // compares directly with a bitmap.
  r.labels = masktest::expand_runs(masktest::read_run_rows(link), m.width);
  link->end();
  return r;
}

// Every form of labelling gives the reference labels and records.
void expect_all_forms_match(const Mask& m, const std::string& what) {
  const masktest::Reference ref = masktest::reference_labels(m);
  // The function decides the output form and the argument the input form: label_bitmap over runs
  // still gives a bitmap. names must keep the order of this list.
  const Result results[] = {label_bitmap(m, Form::bytes), label_bitmap(m, Form::bits), label_bitmap(m, Form::runs),
                            label_runs(m, Form::bits), label_runs(m, Form::runs)};
  const char* names[] = {"8-bit", "1-bit raw", "1-bit runs", "run form from raw", "run form from runs"};
  for (std::size_t i = 0; i < std::size(results); ++i) {
    EXPECT_EQ(results[i].n, static_cast<int>(ref.n)) << what << ", " << names[i];
    EXPECT_EQ(results[i].labels, ref.labels) << what << ", " << names[i];
    EXPECT_EQ(results[i].rects, ref.rects) << what << ", " << names[i];
  }
}

}  // namespace

TEST(Labeling, HandFixturesLabelAsTheReferenceInEveryForm) {
  const struct {
    const char* name;
    std::vector<const char*> art;
    std::uint32_t n;
  } cases[] = {
      {"U shape: arms meet only at the bottom", {"#...#", "#...#", "#...#", "#####"}, 1},
      {"U opened late, second arm first in a row", {"...#.", "#..#.", "#..#.", "####."}, 1},
      {"corner contact", {"#..", ".#.", "..#"}, 1},
      {"anti-diagonal corner contact", {"..#", ".#.", "#.."}, 1},
      {"corner contact between runs", {"##...", "..###", "##..."}, 1},
      {"one pixel wide", {"#", "#", ".", "#", ".", ".", "#", "#"}, 3},
      {"one row", {"##.#..###.#"}, 4},
      {"no foreground", {"....", "...."}, 0},
      {"all foreground", {"###", "###"}, 1},
      {"nested ring and dot", {"#####", "#...#", "#.#.#", "#...#", "#####"}, 2},
      {"spiral joins late", {"######", ".....#", "###..#", "#....#", "######"}, 1},
      {"W shape: three arms", {"#.#.#", "#.#.#", "#####"}, 1},
      {"gap of one column separates", {"#.#", "#.#"}, 2},
      {"comb joined at the top", {"#######", "#.#.#.#", "#.#.#.#"}, 1},
  };
  for (const auto& c : cases) {
    const Mask m = mask_of(c.art);
    // The hand-counted n checks the reference itself first, since a mistake it shared with the
    // labeller would otherwise pass unseen.
    EXPECT_EQ(masktest::reference_labels(m).n, c.n) << c.name;
    expect_all_forms_match(m, c.name);
  }
}

TEST(Labeling, NumbersComponentsByTheirFirstPixelInRasterOrder) {
  // The dot at column 0 is first, the right arm second; the block of rows 3-4 touches the middle bar
  // at a corner and takes its number, so the pair at the bottom right is 4.
  const Result r = label_bitmap(mask_of({"#....#", "..#..#", "..#..#", "##....", "##..##"}), Form::bytes);
  EXPECT_EQ(r.n, 4);
  // Six labels to a row. The block takes 3 because its pixel at column 1 of row 3 touches the
  // bar's column 2 in row 2 diagonally.
  const Labels expected = {1, 0, 0, 0, 0, 2, 0, 0, 3, 0, 0, 2, 0, 0, 3, 0, 0, 2, 3, 3, 0, 0, 0, 0, 3, 3, 0, 0, 4, 4};
  EXPECT_EQ(r.labels, expected);
}

// Widths 61 and 33 are not multiples of 8, so the last byte of a 1-bit row is only partly used: 33
// pixels fill four bytes and one bit.
TEST(Labeling, GeneratedPagesLabelAsTheReferenceInEveryForm) {
  const struct {
    const char* name;
    Mask m;
  } cases[] = {
      {"sparse noise", masktest::noise_mask(61, 47, 3, 20)},
      {"dense noise (large merged regions)", masktest::noise_mask(64, 64, 4, 55)},
      {"half noise, odd width", masktest::noise_mask(33, 90, 5, 45)},
      {"text page", masktest::text_mask(300, 200, 6, 24)},
      {"small text page", masktest::text_mask(150, 120, 7, 12)},
      {"one row of noise", masktest::noise_mask(500, 1, 8, 50)},
      {"one column of noise", masktest::noise_mask(1, 300, 9, 50)},
  };
  for (const auto& c : cases) expect_all_forms_match(c.m, c.name);
}

TEST(Labeling, EightBitForegroundIsTheLowByteOfTheValueExactly) {
  // 0x1FF compares as 0xFF; 0xFE and 0x7F differ in one bit and are background.
  const Page rows = {{0xFF, 0xFE, 0xFF, 0x7F, 0xFF}, {0x00, 0x00, 0xFF, 0x00, 0x01}};
  int n = -1;
  std::vector<TavLabelRectInfo> rects;
  TavRoot* link = TavGetLabelRectInfo::create(tavtest::make_source(tavtest::raw_header(5, 2), rows), 0x1FF, &n, &rects);
  EXPECT_EQ(masktest::read_bitmap(link), Labels({1, 0, 2, 0, 3, 0, 0, 2, 0, 0}));
  EXPECT_EQ(n, 3);
  link->end();
  // The match is for equality, not for nonzero: with value 1 only the 0x01 at column 4 of row 1
  // counts among the ten bytes.
  link = TavGetLabelRectInfo::create(tavtest::make_source(tavtest::raw_header(5, 2), rows), 1, &n, &rects);
  EXPECT_EQ(masktest::read_bitmap(link), Labels({0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(rects[1], (TavLabelRectInfo{4, 4, 1, 1, 1}));
  link->end();
}

TEST(Labeling, EmptyImageGivesOnlyTheBackgroundRecord) {
  const Result r = label_bitmap(masktest::noise_mask(7, 3, 1, 0), Form::bits);
  EXPECT_EQ(r.n, 0);
  EXPECT_EQ(r.labels, Labels(21, 0));
  // An empty record is inverted, with minimums at the width and height and maximums at 0, so that
  // taking min and max with the first pixel sets all four bounds.
  EXPECT_EQ(r.rects, std::vector<TavLabelRectInfo>({{7, 0, 3, 0, 0}}));
}

TEST(Labeling, HeaderLinesResetSkipAndTheInputLetGo) {
  bool freed = false;
  const Mask m = masktest::noise_mask(9, 6, 11, 40);
  auto* src = masktest::mask_source(m, Form::bytes);
  // The flag outlives the source, so it can show that the factory let go of its input before
  // returning.
  src->recorder.freed = &freed;
  int n = 0;
  std::vector<TavLabelRectInfo> rects;
  auto* link = tav_as_read(TavGetLabelRectInfo::create(src, 255, &n, &rects));
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(freed);  // the whole pass ran in the factory
  EXPECT_EQ(link->first_upstream(), nullptr);
  const TavHeader h(link);
  EXPECT_EQ(h.bits_per_sample, 32);
  EXPECT_EQ(h.samples_per_pixel, 1);
  EXPECT_EQ(h.encode_type, kTavRaw);
  EXPECT_EQ(h.color_type, TavColorType::unknown());
  EXPECT_EQ(h.width, 9);
  EXPECT_EQ(h.height, 6);
  EXPECT_EQ(link->line_size(), 36);
  const Labels first = masktest::read_bitmap(link);
  EXPECT_EQ(first, masktest::reference_labels(m).labels);
  link->reset();
  EXPECT_EQ(masktest::read_bitmap(link), first);
  link->reset();
  EXPECT_EQ(link->skip(0), 0);
  EXPECT_EQ(link->skip(4), 4);
  // skip(4) passed four rows of nine labels, hence 36; the equal line size above is in bytes and
  // unrelated.
  EXPECT_EQ(masktest::read_bitmap(link), Labels(first.begin() + 36, first.end()));
  EXPECT_EQ(link->skip(3), 0);
  link->reset();
  // skip returns the rows really passed: 6 of the 10 asked for, and 0 once the image is at its
  // end.
  EXPECT_EQ(link->skip(10), 6);
  link->end();
}

TEST(Labeling, SkippingAheadBeforeTheFirstReadGivesFinalLabels) {
  // Rows not yet delivered hold no provisional labels when a later row is read first.
  const Mask m = mask_of({"#...#", "#...#", "#####", "....."});
  int n = 0;
  std::vector<TavLabelRectInfo> rects;
  auto* bits = tav_as_read(TavGetLabelRectInfo::create(masktest::mask_source(m, Form::bits), 0, &n, &rects));
  // The right arm joins the left only in row 2, so a label not yet resolved would show as 2 at the
  // end of row 1.
  bits->skip(1);
  EXPECT_EQ(masktest::read_bitmap(bits), Labels({1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}));
  bits->end();
  auto* runs = tav_as_read(TavLabelingRLE::create(masktest::mask_source(m, Form::bits), &n));
  runs->skip(1);
  const auto rows = masktest::read_run_rows(runs);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].runs.size(), 2u);
  EXPECT_EQ(rows[0].runs[1].slot, 1u);
  runs->reset();
  EXPECT_EQ(masktest::expand_runs(masktest::read_run_rows(runs), 5), masktest::reference_labels(m).labels);
  runs->end();
}

TEST(Labeling, PointerListIsReplacedWithNewCopies) {
  // Two entries go in and three come out, the background and one for each pixel of "#.#", so the
  // old contents are replaced and not appended to.
  std::vector<TavLabelRectInfo*> rects = {new TavLabelRectInfo{1, 2, 3, 4, 5}, new TavLabelRectInfo{}};
  int n = 0;
  TavRoot* link = TavGetLabelRectInfo::create(masktest::mask_source(mask_of({"#.#"}), Form::bits), 0, &n, &rects);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(*rects[0], (TavLabelRectInfo{3, 0, 1, 0, 0}));
  EXPECT_EQ(*rects[2], (TavLabelRectInfo{2, 2, 0, 0, 1}));
  link->end();
  // A failing labelling still replaces them, by nothing.
  tavtest::StatusScope scope(true);
  // The header promises two rows and the source holds one, so the labelling fails while reading.
  TavRoot* source = tavtest::make_source(tavtest::raw_header(3, 2), {{255, 0, 0}});
  EXPECT_EQ(TavGetLabelRectInfo::create(source, 255, &n, &rects), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavLabeling::labeling()"));
  source->end();  // a refusing factory leaves the source to its caller
  EXPECT_TRUE(rects.empty());
  EXPECT_EQ(n, 3 - 1);  // written only after a successful labelling
}

TEST(Labeling, RefusesWhatItCannotLabel) {
  tavtest::StatusScope scope(true);
  const auto h = [](std::int32_t bits, std::int32_t samples, std::int32_t encode, std::int32_t format = 0) {
    TavHeader r = tavtest::raw_header(4, 2, bits, samples);
    r.encode_type = encode;
    r.sample_format = format;
    return r;
  };
  // Each entry departs from 8-bit raw, 1-bit raw or 1-bit runs in its samples, depth, encoding or
  // sample format; the last has a width of 0.
  const TavHeader refused[] = {
      h(8, 3, kTavRaw),  h(16, 1, kTavRaw),   h(8, 1, kTavRLE),       h(1, 1, kTavMMR),
      h(32, 1, kTavRaw), h(8, 1, kTavRaw, 3), h(1, 1, kTavRLEValued), tavtest::raw_header(0, 2, 8, 1)};
  for (const TavHeader& r : refused) {
    scope.messager.reports.clear();
    auto* src = tavtest::make_source(r, {});
    int n = 0;
    std::vector<TavLabelRectInfo> rects;
    EXPECT_EQ(TavGetLabelRectInfo::create(src, 255, &n, &rects), nullptr);
    EXPECT_TRUE(scope.messager.has(-3, "TavGetLabelRectInfo::create()")) << r.bits_per_sample << "/" << r.encode_type;
    EXPECT_EQ(TavLabelingRLE::create(src, &n), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, "TavLabelingRLE::create()"));
    EXPECT_EQ(TavGetLabelRectInfoRLE::create(src, &n, &rects), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, "TavGetLabelRectInfoRLE::create()"));
    // The same source has now been refused by three factories and is still the caller's to end.
    EXPECT_EQ(src->lock_state(), 3);
    src->end();
  }
  int n = 0;
  std::vector<TavLabelRectInfo> rects;
  std::vector<TavLabelRectInfo*> pointers;
  EXPECT_EQ(TavGetLabelRectInfo::create(nullptr, 255, &n, &rects), nullptr);
  EXPECT_EQ(TavGetLabelRectInfo::create(nullptr, 255, &n, &pointers), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavGetLabelRectInfo::create()"));
  EXPECT_EQ(TavLabelingRLE::create(nullptr, &n), nullptr);
  EXPECT_EQ(TavGetLabelRectInfoRLE::create(nullptr, &n, &rects), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavGetLabelRectInfoRLE::create()"));
}

// No StatusScope is set up here, so the refusal arrives as a TavStatus exception and the source
// remains the caller's to end.
TEST(Labeling, WithTheDefaultObserverARefusalRaises) {
  auto* src = tavtest::make_source(tavtest::raw_header(4, 2, 16, 1), {});
  int n = 0;
  std::vector<TavLabelRectInfo> rects;
  EXPECT_THROW(TavGetLabelRectInfo::create(src, 255, &n, &rects), TavStatus);
  src->end();
}

TEST(Labeling, ALabelImageTooLargeToHoldIsRefused) {
  // width x height words pass 32 bits: sized in 64 bits and refused, never allocated short.
  tavtest::StatusScope scope(true);
  // 2^20 x 2^30 is 2^50 labels, or 2^52 bytes; a 32-bit product would wrap to 0 and pass for a
  // tiny image. The refusal comes before any row is read.
  auto* src = tavtest::make_source(tavtest::raw_header(1 << 20, 1 << 30, 8, 1), {});
  int n = 0;
  std::vector<TavLabelRectInfo> rects;
  EXPECT_EQ(TavGetLabelRectInfo::create(src, 255, &n, &rects), nullptr);
  EXPECT_TRUE(scope.messager.has(-1, "TavLabeling::initiate()"));
  EXPECT_EQ(src->calls->reads, 0);
  src->end();
}

TEST(Labeling, ShortOrMalformedInputLinesFailTheLabelling) {
  tavtest::StatusScope scope(true);
  // Packs a run list: each pair holds the inclusive first and last column of one run, and -1, -1
  // closes the line.
  const auto pairs = [](std::vector<std::int32_t> v) {
    masktest::Bytes b(v.size() * 4);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
  };
  // With a width of 8 the last column is 7, so {2, 9} runs past it. Runs must rise and leave at
  // least one background column between them; {0, 2} and {3, 4} leave none.
  const struct {
    masktest::Page lines;
    const char* text;  // null: no report, as for a run list that ends early
  } cases[] = {
      {{pairs({0, 1, -1, -1})}, nullptr},                                            // one line of two
      {{pairs({0, 1, -1, -1}), pairs({2, 9, -1, -1})}, "TavLabeling::labeling1()"},  // past the width
      {{pairs({3, 1, -1, -1}), pairs({-1, -1})}, "TavLabeling::labeling1()"},        // reversed
      {{pairs({0, 2, 3, 4, -1, -1}), pairs({-1, -1})}, "TavLabeling::labeling1()"},  // touching runs
      {{pairs({4, 5, 0, 1, -1, -1}), pairs({-1, -1})}, "TavLabeling::labeling1()"},  // out of order
      {{pairs({-5, 1, -1, -1}), pairs({-1, -1})}, "TavLabeling::labeling1()"},       // negative
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    TavHeader h = tavtest::raw_header(8, 2, 1, 1);
    h.encode_type = kTavRLE;
    auto* src = tavtest::make_source(h, c.lines, *tav_rle_line_bytes(8));
    int n = 0;
    std::vector<TavLabelRectInfo> rects;
    EXPECT_EQ(TavGetLabelRectInfo::create(src, 0, &n, &rects), nullptr);
    if (c.text) {
      EXPECT_TRUE(scope.messager.has(-3, c.text));
    } else {
      // A source that simply runs out fails without a report, so the null result is the only sign.
      EXPECT_TRUE(scope.messager.reports.empty());
    }
    scope.messager.reports.clear();
    // The first factory has already read lines from the source; without the reset the second would
    // start partway through and could miss the bad line.
    src->reset();
    EXPECT_EQ(TavLabelingRLE::create(src, &n), nullptr);
    if (c.text) {
      EXPECT_TRUE(scope.messager.has(-3, "TavLabelingRLE::labeling"));
    }
    src->end();
  }
}
