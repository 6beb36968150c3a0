/*
 * These tests cover label images, in which each pixel or run carries the number of the connected
 * area it belongs to. Masks are labelled into runs, labels are then removed or extracted, and a
 * threshold turns labels back into one-bit masks, as bitmaps or as run lists. Labelling also fills
 * a count and a list of records indexed by label, and the removing stage reads and may rewrite
 * that list, so it has to outlive the calls that use it. Label runs are triples of label, first
 * and last pixel, and each line closes with an end run.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "mrc/label_support.h"
#include "support/status_seam.h"
#include "tav/core/color_type.h"
#include "tav/mrc/labeling.h"
#include "tav/mrc/labeling_rle.h"
#include "tav/mrc/threshold32.h"

using masktest::Form;
using masktest::LabelRunLine;
using masktest::Mask;
using masktest::mask_of;
using LRun = TavValuedRun<unsigned int>;

namespace {

bool operator_eq(const LRun& a, const LRun& b) { return a.slot == b.slot && a.first == b.first && a.last == b.last; }

// Compares one decoded line with the expected runs. The size check comes first because a failed
// ASSERT leaves this helper, which keeps the loop from indexing past the shorter list; the calling
// test carries on. The byte count includes the end run, so two runs take 12 * 3 = 36 bytes and an
// empty line takes 12.
void expect_runs(const LabelRunLine& line, const std::vector<LRun>& runs, const char* what) {
  ASSERT_EQ(line.runs.size(), runs.size()) << what;
  EXPECT_EQ(line.bytes, static_cast<int>(12 * (runs.size() + 1))) << what;
  for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_TRUE(operator_eq(line.runs[i], runs[i])) << what << " run " << i;
}

// A label run source of the given rows (each {label, first, last}...), closed by end runs.
tavtest::CountingReader* label_run_source(std::int32_t width, const std::vector<std::vector<LRun>>& rows) {
  TavHeader h = tavtest::raw_header(width, static_cast<std::int32_t>(rows.size()), 32, 1);
  h.encode_type = kTavRLEValued;
  h.color_type = TavColorType::unknown();
  masktest::Page lines;
  // Each row is taken by copy because the end run is appended to it; the caller's rows stay as
  // they were and can be used for a second source.
  for (auto runs : rows) {
    runs.push_back(LRun{0, -1, -1});
    masktest::Bytes b(runs.size() * 12);
    std::memcpy(b.data(), runs.data(), b.size());
    lines.push_back(b);
  }
  // The line size leaves room for one run per pixel plus the end run, while the lines themselves
  // are only as long as their runs need.
  return tavtest::make_source(h, lines, width * 12 + 12);
}

// Keeps the link together with the record list and label count that belong to it. Record 0 stands
// for the background, so n labels come with n + 1 records.
struct Labelled {
  TavRoot* link;
  std::vector<TavLabelRectInfo> rects;
  int n = 0;
};

// Labels a mask given in its bit form. The count and records can be used as soon as this returns,
// before a line has been read; the removal tests rely on that to edit the records first.
Labelled run_labels(const Mask& m) {
  Labelled l;
  l.link = TavGetLabelRectInfoRLE::create(masktest::mask_source(m, Form::bits), &l.n, &l.rects);
  return l;
}

}  // namespace

TEST(LabelingRLE, LinesCarryTheirLabelsAndEmptyRowsAreTheEndRunAlone) {
  Labelled l = run_labels(mask_of({"##..#", ".....", "#.#.#"}));
  auto* r = tav_as_read(l.link);
  const TavHeader h(r);
  EXPECT_EQ(h.encode_type, kTavRLEValued);
  EXPECT_EQ(h.bits_per_sample, 32);
  EXPECT_EQ(h.color_type, TavColorType::unknown());
  EXPECT_EQ(r->line_size(), 5 * 12 + 12);
  const auto rows = masktest::read_run_rows(r);
  ASSERT_EQ(rows.size(), 3u);
  // Labels are numbered from 1 in reading order, and the numbering continues across the empty row:
  // row 0 uses 1 and 2, so row 2 starts at 3.
  expect_runs(rows[0], {{1, 0, 1}, {2, 4, 4}}, "row 0");
  expect_runs(rows[1], {}, "empty row");
  expect_runs(rows[2], {{3, 0, 0}, {4, 2, 2}, {5, 4, 4}}, "row 2");
  EXPECT_EQ(l.n, 5);
  l.link->end();
}

TEST(LabelingRLE, RowsWiderThanOneBufferStepGrowTheirLines) {
  // 300 runs in a row: more than the 128 runs a row line starts with.
  const Mask m = masktest::noise_mask(1200, 3, 1, 0);
  Mask alt = m;
  // Sets every second pixel from 0 to 598 in an otherwise empty mask. No two set pixels touch, so
  // each forms a run and a label of its own, and run 299 must carry label 300.
  for (std::int32_t x = 0; x < 600; x += 2) alt.at(x, 1) = 1;
  Labelled l = run_labels(alt);
  EXPECT_EQ(l.n, 300);
  const auto rows = masktest::read_run_rows(l.link);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].runs.size(), 300u);
  EXPECT_EQ(rows[1].runs[299].slot, 300u);
  l.link->end();
}

TEST(RemoveLabelRLE, DropsLabelsWithoutPixelsAndRenumbersTheRest) {
  const Mask m = mask_of({"#.#.#.#", ".......", "#.#.#.#"});  // labels 1-4 on row 0, 5-8 on row 2
  for (int renumber : {0, 1}) {
    Labelled l = run_labels(m);
    ASSERT_EQ(l.n, 8);
    // A count of 0 is what marks a label for removal; the runs themselves are left alone here.
    for (int drop : {2, 3, 7}) l.rects[static_cast<std::size_t>(drop)].count = 0;
    // Copied before create(), since renumbering moves the records within the caller's list. Labels
    // 1, 4, 5, 6 and 8 remain and become 1 to 5, so the old record 5 ends up at index 3.
    const TavLabelRectInfo five = l.rects[5];
    TavRoot* removed = TavRemoveLabelRLE::create(l.link, &l.rects, renumber);
    const auto rows = masktest::read_run_rows(removed);
    ASSERT_EQ(rows.size(), 3u);
    if (renumber) {
      expect_runs(rows[0], {{1, 0, 0}, {2, 6, 6}}, "renumbered row 0");
      expect_runs(rows[2], {{3, 0, 0}, {4, 2, 2}, {5, 6, 6}}, "renumbered row 2");
      ASSERT_EQ(l.rects.size(), 6u);
      EXPECT_EQ(l.rects[3], five);  // the list now describes the new labels
    } else {
      expect_runs(rows[0], {{1, 0, 0}, {4, 6, 6}}, "row 0");
      expect_runs(rows[2], {{5, 0, 0}, {6, 2, 2}, {8, 6, 6}}, "row 2");
      // Without renumbering the list keeps its 8 records and the background, so the surviving
      // labels still find theirs at the old index.
      EXPECT_EQ(l.rects.size(), 9u);
    }
    expect_runs(rows[1], {}, "empty row");
    removed->end();
  }
}

TEST(RemoveLabelRLE, DroppingEveryLabelLeavesEndRunsAndTheBackgroundRecord) {
  Labelled l = run_labels(masktest::noise_mask(40, 20, 3, 30));
  // This also clears the count of record 0, yet that record must survive: the list keeps one entry
  // even when no label is left.
  for (auto& r : l.rects) r.count = 0;
  TavRoot* removed = TavRemoveLabelRLE::create(l.link, &l.rects, 1);
  for (const auto& row : masktest::read_run_rows(removed)) expect_runs(row, {}, "row");
  EXPECT_EQ(l.rects.size(), 1u);
  removed->end();
}

TEST(ExtractLabelRLE, KeepsListedLabelsAndNumbersThemByListPosition) {
  const std::vector<std::vector<LRun>> rows = {{{1, 0, 1}, {2, 3, 3}, {3, 5, 6}}, {}, {{4, 0, 0}, {2, 2, 4}}};
  // The order of this list decides the new numbers: label 4 comes first and becomes 1, label 2
  // comes second and stays 2. The third argument of create() is the highest label the source may
  // carry.
  std::vector<unsigned> keep = {4, 2};
  for (int renumber : {0, 1}) {
    TavRoot* x = TavExtractLabelRLE::create(label_run_source(8, rows), &keep, 4, renumber);
    const auto out = masktest::read_run_rows(x);
    ASSERT_EQ(out.size(), 3u);
    const unsigned four = renumber ? 1 : 4, two = renumber ? 2 : 2;
    expect_runs(out[0], {{two, 3, 3}}, "row 0");
    expect_runs(out[1], {}, "row 1");
    // Runs stay in pixel order whatever their labels are, so 4 comes before 2 here even without
    // renumbering.
    expect_runs(out[2], {{four, 0, 0}, {two, 2, 4}}, "row 2");
    x->end();
  }
  keep[0] = 9;  // the caller's list was copied
  TavRoot* x = TavExtractLabelRLE::create(label_run_source(8, rows), &keep, 9, 1);
  // Changed after create() but before any line is read. A stage that still looked at this list
  // would keep label 1 at pixels 0 to 1 instead of label 2 at pixel 3.
  keep = {1};
  expect_runs(masktest::read_run_rows(x)[0], {{2, 3, 3}}, "copied list");
  x->end();
}

TEST(ModifyLabelRLE, LabelsAboveTheTableAreDropped) {
  // A run image from another labelling carries labels past n: they are dropped, not looked up.
  std::vector<TavLabelRectInfo> rects(3, TavLabelRectInfo{0, 0, 0, 0, 1});
  // Three records cover labels 0 to 2, so 7 and 0xFFFFFFFF have no entry. The largest value also
  // shows that the bound is an unsigned comparison: read as signed it would be -1 and pass an
  // upper limit.
  TavRoot* removed = TavRemoveLabelRLE::create(
      label_run_source(9, {{{1, 0, 0}, {7, 2, 2}, {0xFFFFFFFFu, 4, 4}, {2, 6, 8}}}), &rects, 0);
  expect_runs(masktest::read_run_rows(removed)[0], {{1, 0, 0}, {2, 6, 8}}, "row");
  removed->end();
  std::vector<unsigned> keep = {1, 2};
  // The same rule for extraction: the highest label is given as 2, so the run with label 3 lies
  // outside the table.
  TavRoot* x = TavExtractLabelRLE::create(label_run_source(9, {{{3, 0, 0}, {2, 2, 2}}}), &keep, 2, 0);
  expect_runs(masktest::read_run_rows(x)[0], {{2, 2, 2}}, "row");
  x->end();
}

TEST(ModifyLabelRLE, RefusesBadArgumentsAndInputs) {
  tavtest::StatusScope scope(true);
  // A list with one record holds the background alone and is refused, while two records are the
  // smallest list that describes a label.
  std::vector<TavLabelRectInfo> one(1), two(2);
  std::vector<unsigned> keep = {1}, none, outside = {3};
  // One source serves all the refused calls, which works because a refusing create() leaves its
  // input with the caller; it is ended once, after the last of them.
  auto* good = label_run_source(4, {{}});
  EXPECT_EQ(TavRemoveLabelRLE::create(nullptr, &two, 0), nullptr);
  EXPECT_EQ(TavRemoveLabelRLE::create(good, &one, 0), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavRemoveLabelRLE::create()"));
  EXPECT_EQ(TavExtractLabelRLE::create(nullptr, &keep, 1, 0), nullptr);
  EXPECT_EQ(TavExtractLabelRLE::create(good, &none, 1, 0), nullptr);
  EXPECT_EQ(TavExtractLabelRLE::create(good, &keep, 0, 0), nullptr);
  EXPECT_EQ(TavExtractLabelRLE::create(good, &outside, 2, 0), nullptr);  // would index past the table
  EXPECT_TRUE(scope.messager.has(-2, "TavExtractLabelRLE::create()"));
  good->end();
  // The first header has the label depth and colour type but is not stored as valued runs; the
  // second is stored that way but has a gray colour type.
  TavHeader bitmap = tavtest::raw_header(4, 1, 32, 1);
  bitmap.color_type = TavColorType::unknown();
  TavHeader gray = bitmap;
  gray.encode_type = kTavRLEValued;
  gray.color_type = TavColorType::s_gray();
  for (const TavHeader& h : {bitmap, gray}) {
    scope.messager.reports.clear();
    auto* src = tavtest::make_source(h, {});
    EXPECT_EQ(TavRemoveLabelRLE::create(src, &two, 0), nullptr);
    EXPECT_TRUE(scope.messager.has(-3, "TavRemoveLabelRLE::create()"));
    EXPECT_EQ(TavExtractLabelRLE::create(src, &keep, 1, 0), nullptr);
    EXPECT_TRUE(scope.messager.has(-3, "TavExtractLabelRLE::create()"));
    src->end();
  }
}

TEST(Threshold32, BitmapLabelsBecomeMasksWithClearPaddingBits) {
  // Width 9: two bytes a line, the last 7 bits always 0.
  const std::vector<std::uint32_t> row = {0, 1, 2, 0, 3, 3, 0, 0xFFFFFFFFu, 1};
  TavHeader h = tavtest::raw_header(9, 1, 32, 1);
  h.color_type = TavColorType::unknown();
  masktest::Bytes line(36);
  std::memcpy(line.data(), row.data(), 36);
  // A bit is set where the label is above the threshold, with the leftmost pixel in the highest
  // bit. At threshold 0 the first eight pixels give 01101101 = 0x6D and the ninth gives 0x80; at
  // threshold 1 pixels 1 and 8 drop out, leaving 0x2D and 0x00. The label 0xFFFFFFFF stays set up
  // to threshold 3, so labels are compared as unsigned numbers.
  const struct {
    unsigned threshold;
    masktest::Bytes out;
  } cases[] = {{0, {0x6D, 0x80}}, {1, {0x2D, 0x00}}, {2, {0x0D, 0x00}}, {3, {0x01, 0x00}}, {0xFFFFFFFFu, {0, 0}}};
  for (const auto& c : cases) {
    auto* t = tav_as_read(TavConvertBits32To1Threshold::create(tavtest::make_source(h, {line}), c.threshold,
                                                               TavColorType::default_gray_reverse()));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->line_size(), 2);
    const TavHeader out(t);
    EXPECT_EQ(out.bits_per_sample, 1);
    EXPECT_EQ(out.encode_type, kTavRaw);
    EXPECT_EQ(out.color_type, TavColorType::default_gray_reverse());
    EXPECT_EQ(tavtest::read_all(t), masktest::Page({c.out})) << c.threshold;
    t->end();
  }
}

TEST(Threshold32, LabelsOfAMaskComeBackAsTheMaskInBothForms) {
  const Mask m = masktest::text_mask(203, 90, 5, 16);
  int n = 0;
  std::vector<TavLabelRectInfo> rects;
  // Every labelled pixel is above 0, so this threshold must restore the mask exactly, whatever
  // numbers the labels received.
  TavRoot* bits = TavConvertBits32To1Threshold::create(
      TavGetLabelRectInfo::create(masktest::mask_source(m, Form::bytes), 255, &n, &rects), 0,
      TavColorType::s_gray_reverse());
  EXPECT_EQ(tavtest::read_all(tav_as_read(bits)), masktest::rows1(m));
  bits->end();
  TavRoot* runs = TavConvertBits32To1ThresholdRLE::create(
      TavLabelingRLE::create(masktest::mask_source(m, Form::bits), &n), 0, TavColorType::s_gray_reverse());
  EXPECT_EQ(TavHeader(runs).encode_type, kTavRLE);
  EXPECT_EQ(tav_as_read(runs)->line_size(), *tav_rle_line_bytes(203));
  EXPECT_EQ(tavtest::read_all(tav_as_read(runs)), masktest::run_lists(m));
  // No label is greater than the count n, so with n as the threshold the result equals an empty
  // mask.
  bits = TavConvertBits32To1Threshold::create(
      TavGetLabelRectInfo::create(masktest::mask_source(m, Form::bytes), 255, &n, &rects), static_cast<unsigned>(n),
      TavColorType::s_gray_reverse());
  EXPECT_EQ(tavtest::read_all(tav_as_read(bits)), masktest::rows1(masktest::noise_mask(203, 90, 1, 0)));
  bits->end();
  runs->end();
}

TEST(Threshold32, RunFormKeepsRunsAboveTheThreshold) {
  TavRoot* t = TavConvertBits32To1ThresholdRLE::create(label_run_source(9, {{{1, 0, 1}, {3, 3, 3}, {2, 5, 8}}, {}}), 1,
                                                       TavColorType::s_gray());
  const auto lines = tavtest::read_all(tav_as_read(t));
  ASSERT_EQ(lines.size(), 2u);
  std::vector<std::int32_t> first(lines[0].size() / 4);
  std::memcpy(first.data(), lines[0].data(), lines[0].size());
  // Label 1 is not above the threshold 1 and is dropped. The output runs are pairs of first and
  // last pixel without a label, closed by the pair -1, -1, so two kept runs take 24 bytes.
  EXPECT_EQ(first, std::vector<std::int32_t>({3, 3, 5, 8, -1, -1}));
  EXPECT_EQ(lines[1].size(), 8u);  // a line without runs gives the empty run list
  t->end();
}

TEST(Threshold32, RefusesWhatIsNotALabelImage) {
  tavtest::StatusScope scope(true);
  // Builds a header for a 4 by 1 image in which only depth, encoding and sample format vary, so
  // each case below differs from an accepted label image in one of these.
  const auto h = [](std::int32_t bits, std::int32_t encode, std::int32_t format = 0) {
    TavHeader r = tavtest::raw_header(4, 1, bits, 1);
    r.encode_type = encode;
    r.sample_format = format;
    return r;
  };
  const struct {
    TavHeader bitmap_refused;
    TavHeader runs_refused;
  } cases[] = {{h(8, kTavRaw), h(8, kTavRLEValued)},
               {h(32, kTavRLEValued), h(32, kTavRaw)},
               {h(32, kTavRaw, 3), h(32, kTavRLEValued, 3)}};
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    auto* a = tavtest::make_source(c.bitmap_refused, {});
    auto* b = tavtest::make_source(c.runs_refused, {});
    EXPECT_EQ(TavConvertBits32To1Threshold::create(a, 0, TavColorType::s_gray()), nullptr);
    EXPECT_TRUE(scope.messager.has(-3, "TavConvertBits32To1Threshold::create()"));
    EXPECT_EQ(TavConvertBits32To1ThresholdRLE::create(b, 0, TavColorType::s_gray()), nullptr);
    EXPECT_TRUE(scope.messager.has(-3, "TavConvertBits32To1ThresholdRLE::create()"));
    a->end();
    b->end();
  }
  EXPECT_EQ(TavConvertBits32To1Threshold::create(nullptr, 0, TavColorType::s_gray()), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavConvertBits32To1Threshold::create()"));
  EXPECT_EQ(TavConvertBits32To1ThresholdRLE::create(nullptr, 0, TavColorType::s_gray()), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavConvertBits32To1ThresholdRLE::create()"));
}
