/*
 * Checks the histogram links against counts made by brute force from the same gray page. A link's
 * create() makes one full counting pass over its source, and the link then delivers the gray rows
 * unchanged, so the tests compare the counts first and read the page through the link afterwards.
 * The two labelled forms take a second source of label numbers, as a bitmap or as runs, and must
 * agree with one shared reference. After a successful create() a test ends only the returned link;
 * after a refused one it ends the sources itself. Failures are read back as a status code and the
 * name of the reporting function.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mrc/analysis_support.h"
#include "support/status_seam.h"
#include "tav/mrc/histogram.h"

using masktest::Gray;
using masktest::Labels;
using masktest::Mask;
using masktest::mask_of;

namespace {

using Bins = std::vector<std::uint32_t>;

// Copies the bins into a vector so that one EXPECT_EQ compares the whole histogram, its length
// included.
Bins bins_of(const TavHistogramData& h) { return Bins(h.bins(), h.bins() + h.bin_count()); }

// Every row the link delivers, compared with the gray page from its first row.
void expect_passes_gray_through(TavRoot* link, const Gray& g, const char* what) {
  TavRead* r = tav_as_read(link);
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(r->line_size()));
  for (std::int32_t y = 0; y < g.height; ++y) {
    // The samples are 8-bit, so a row is width x channels bytes. A failed ASSERT leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(r->read(buf.data()), g.width * g.channels) << what << ", row " << y;
    EXPECT_TRUE(std::equal(g.rows[y].begin(), g.rows[y].end(), buf.begin())) << what << ", row " << y;
  }
  // One read past the last row must return 0, which shows that the link ends with the page and
  // adds no row.
  EXPECT_EQ(r->read(buf.data()), 0) << what;
}

// Per label (1..n) and channel, the reference histogram of the gray samples under the label.
std::vector<std::vector<Bins>> reference_label_bins(const Labels& labels, std::uint32_t n, const Gray& g) {
  // The outer size is n + 1 so that a label number is its own index. Entry 0 keeps zero bins,
  // because the loop below skips label 0, the background.
  std::vector<std::vector<Bins>> ref(n + 1, std::vector<Bins>(static_cast<std::size_t>(g.channels), Bins(256)));
  for (std::int32_t y = 0; y < g.height; ++y)
    for (std::int32_t x = 0; x < g.width; ++x)
      if (const std::uint32_t l = labels[static_cast<std::size_t>(y) * g.width + x])
        for (std::int32_t c = 0; c < g.channels; ++c) ++ref[l][c][g.at(x, y, c)];
  return ref;
}

// Frees both levels of the bitmap form's result, the histograms and then the list that holds them.
// Entry 0 is null as there is no label 0, hence the check. Clearing the vector leaves no dangling
// pointers with the caller.
void free_result(std::vector<std::vector<TavHistogramData*>*>& result) {
  for (auto* list : result) {
    if (!list) continue;
    for (auto* h : *list) delete h;
    delete list;
  }
  result.clear();
}

}  // namespace

TEST(HistogramData, CountsSumsAndMoments) {
  TavHistogramData h(8);
  EXPECT_EQ(h.bin_count(), 256u);
  h.add(10, 3);
  h.add(20);
  h.add(300);  // past the bins: not counted
  // The counted samples are 10, 10, 10 and 20: the sum is 3 x 10 + 20 = 50, the squares 3 x 100 +
  // 400 = 700, the mean 50 / 4 = 12.5 and the variance 175 - 156.25 = 18.75.
  EXPECT_EQ(h.total(), 4u);
  EXPECT_DOUBLE_EQ(h.sum(), 50.0);
  EXPECT_DOUBLE_EQ(h.sum_of_squares(), 700.0);
  EXPECT_DOUBLE_EQ(h.mean(), 12.5);
  EXPECT_DOUBLE_EQ(h.variance(), 700.0 / 4 - 12.5 * 12.5);
  const TavHistogramData copy = h;
  // Changing the original after the copy shows that the copy has bins of its own: its total must
  // stay 4, not become 104.
  h.add(0, 100);
  EXPECT_EQ(copy.total(), 4u);
  EXPECT_EQ(copy.bin(10), 3u);
}

TEST(HistogramData, AFlatRegionHasNoVarianceWhenItsProductsPass32Bits) {
  // A 258 x 258 region at 255 and a 514 x 514 one at 128: bin x level^2 passes 2^32, so the sums
  // must not be formed in 32-bit words.
  const struct { std::uint32_t level, side; } cases[] = {{255, 258}, {128, 514}, {255, 257}};
  for (const auto& c : cases) {
    TavHistogramData h(8);
    h.add(c.level, c.side * c.side);
    EXPECT_DOUBLE_EQ(h.mean(), c.level) << c.side;
    EXPECT_DOUBLE_EQ(h.variance(), 0.0) << c.side;
  }
}

TEST(HistogramData, ZeroBitsAreRefused) {
  tavtest::StatusScope scope(true);
  TavHistogramData h(0);
  EXPECT_TRUE(scope.messager.has(-2, "TavHistogramData"));
  EXPECT_EQ(h.bin_count(), 0u);
  EXPECT_EQ(h.total(), 0u);
  // With no bins even level 0 is past the end, so the sample must be dropped.
  h.add(0);
  EXPECT_EQ(h.total(), 0u);
}

TEST(Histogram, EachChannelCountsItsOwnSamplesAndTheImagePassesThrough) {
  for (std::int32_t channels : {1, 3, 4}) {
    const Gray g = masktest::gray_page(23, 9, channels, 5 + channels);
    auto* src = masktest::gray_source(g);
    // Seven 2-bit histograms go in. The result must hold one 8-bit histogram for each channel,
    // neither appended to these nor counted into them.
    std::vector<TavHistogramData> hist(7, TavHistogramData(2));  // replaced
    TavRoot* link = TavHistogram::create(src, &hist);
    ASSERT_EQ(hist.size(), static_cast<std::size_t>(channels));
    for (std::int32_t c = 0; c < channels; ++c) {
      Bins ref(256);
      for (std::int32_t y = 0; y < g.height; ++y)
        for (std::int32_t x = 0; x < g.width; ++x) ++ref[g.at(x, y, c)];
      EXPECT_EQ(bins_of(hist[c]), ref) << channels << " channels, channel " << c;
      EXPECT_EQ(hist[c].total(), 23u * 9u);
    }
    // Counting is already done here, yet the source has not been rewound. The rewind comes with
    // the first read through the link, and the count of 1 further down shows that it happens just
    // once.
    EXPECT_EQ(src->calls->resets, 0);
    expect_passes_gray_through(link, g, "histogram");
    EXPECT_EQ(src->calls->resets, 1);
    link->end();
  }
}

TEST(Histogram, RefusesAndFailsAsDescribed) {
  tavtest::StatusScope scope(true);
  std::vector<TavHistogramData> hist;
  EXPECT_EQ(TavHistogram::create(nullptr, &hist), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavHistogram::create()"));
  // Each header departs from plain 8-bit raw samples in one respect. real is copied from runs
  // before runs gets its encoding, so it differs by its sample format alone.
  TavHeader h16 = tavtest::raw_header(4, 2, 16, 1), runs = tavtest::raw_header(4, 2, 8, 1), real = runs;
  runs.encode_type = kTavRLE;
  real.sample_format = 3;
  for (const TavHeader& h : {h16, runs, real}) {
    // Without this, a report from the previous header would satisfy the check for the next one.
    scope.messager.reports.clear();
    auto* src = tavtest::make_source(h, {});
    EXPECT_EQ(TavHistogram::create(src, &hist), nullptr);
    EXPECT_TRUE(scope.messager.has(-3, "TavHistogram::create()"));
    src->end();
  }
  scope.messager.reports.clear();
  // The header is acceptable, so create() gets as far as counting. The second row then gives 1
  // byte instead of 4, which is why the report names initiate() and not create().
  auto* src = tavtest::make_source(tavtest::raw_header(4, 2, 8, 1), {{1, 2, 3, 4}, {5}});
  EXPECT_EQ(TavHistogram::create(src, &hist), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavHistogram::initiate()"));
  EXPECT_TRUE(hist.empty());
  src->end();
}

namespace {

// Holds a mask with its reference labelling: the label numbers by pixel, their count n, and for
// each label a rectangle entry with its pixel count.
struct LabelPage {
  Mask mask;
  masktest::Reference ref;
};

LabelPage label_page(Mask m) {
  LabelPage p{m, masktest::reference_labels(m)};
  return p;
}

}  // namespace

TEST(LabelHistogram, BothFormsCountTheGrayUnderEveryLabel) {
  const LabelPage pages[] = {
      label_page(masktest::noise_mask(41, 30, 21, 35)),
      label_page(masktest::text_mask(160, 90, 22, 16)),
      label_page(mask_of({"#..#", "....", "##.#"})),
  };
  for (const LabelPage& p : pages)
    for (std::int32_t channels : {1, 3}) {
      const Gray g = masktest::gray_page(p.mask.width, p.mask.height, channels, 30 + channels);
      const auto ref = reference_label_bins(p.ref.labels, p.ref.n, g);
      const int n = static_cast<int>(p.ref.n);

      // The vector starts with a list from an earlier use. The test keeps no other pointer to that
      // list or its histogram, so releasing them falls to create().
      std::vector<std::vector<TavHistogramData*>*> result{new std::vector<TavHistogramData*>{new TavHistogramData(8)}};
      TavRoot* bitmap = TavLabelHistogramForAllLabel::create(
          masktest::gray_source(g), masktest::label_bitmap_source(p.ref.labels, g.width, g.height), &result, n,
          nullptr);
      // These sizes are asserted, not merely expected, because the loops below index by them.
      ASSERT_EQ(result.size(), p.ref.n + 1);
      EXPECT_EQ(result[0], nullptr);
      for (std::uint32_t l = 1; l <= p.ref.n; ++l) {
        ASSERT_EQ(result[l]->size(), static_cast<std::size_t>(channels));
        for (std::int32_t c = 0; c < channels; ++c) EXPECT_EQ(bins_of(*(*result[l])[c]), ref[l][c]) << "label " << l;
        // Each pixel adds one sample to each channel, so the total of a single channel equals the
        // label's pixel count.
        EXPECT_EQ((*result[l])[0]->total(), static_cast<std::uint32_t>(p.ref.rects[l].count));
      }
      expect_passes_gray_through(bitmap, g, "bitmap form");
      bitmap->end();
      // The histograms belong to the caller and outlive the link, so they are freed separately
      // after it has ended.
      free_result(result);

      // The run form is indexed the other way round, first by channel and then by label, and holds
      // its sets by value, so nothing has to be freed.
      std::vector<TavLabelHistogramSet> sets;
      TavRoot* runs = TavLabelHistogramForAllLabelRLE::create(
          masktest::gray_source(g), masktest::label_run_source(p.ref.labels, g.width, g.height), &sets, n);
      ASSERT_EQ(sets.size(), static_cast<std::size_t>(channels));
      for (std::int32_t c = 0; c < channels; ++c) {
        ASSERT_EQ(sets[c].label_count(), p.ref.n);
        for (std::uint32_t l = 1; l <= p.ref.n; ++l) {
          EXPECT_EQ(bins_of(sets[c].histogram(l)), ref[l][c]) << "run form, label " << l;
          EXPECT_EQ(sets[c].pixel_count(l), static_cast<std::uint32_t>(p.ref.rects[l].count));
        }
      }
      expect_passes_gray_through(runs, g, "run form");
      runs->end();
    }
}

TEST(LabelHistogram, RunRowsWithoutRunsSkipTheirGrayRows) {
  // Rows 0-2 and 5 hold no label: their gray rows are skipped, never read.
  const LabelPage p = label_page(mask_of({"....", "....", "....", ".##.", "#...", "....", "...#"}));
  const Gray g = masktest::gray_page(4, 7, 1, 40);
  auto* gray = masktest::gray_source(g);
  std::vector<TavLabelHistogramSet> sets;
  TavRoot* link = TavLabelHistogramForAllLabelRLE::create(gray, masktest::label_run_source(p.ref.labels, 4, 7), &sets,
                                                          static_cast<int>(p.ref.n));
  // These call counts must be checked before the page is read through the link, since that reads
  // the gray source again. Rows 0, 1, 2 and 5 make the 4 skipped lines.
  EXPECT_EQ(gray->calls->delivered, (std::vector<std::size_t>{3, 4, 6}));
  EXPECT_EQ(gray->calls->lines_skipped, 4);
  // Label 1 is the two pixels of row 3 and the one at the start of row 4, which touch only at a
  // corner, so regions join diagonally. Label 2 is the single pixel of row 6.
  EXPECT_EQ(sets[0].pixel_count(1), 3u);
  EXPECT_EQ(sets[0].pixel_count(2), 1u);
  expect_passes_gray_through(link, g, "after the skips");
  link->end();
}

TEST(LabelHistogram, NoLabelsGiveEmptyResultsAndTheGrayStillPasses) {
  const Labels none(6 * 3, 0);
  const Gray g = masktest::gray_page(6, 3, 2, 41);
  std::vector<std::vector<TavHistogramData*>*> result;
  TavRoot* bitmap = TavLabelHistogramForAllLabel::create(
      masktest::gray_source(g), masktest::label_bitmap_source(none, 6, 3), &result, 0, nullptr);
  // With n = 0 the result still has n + 1 = 1 entry, the null one for the background.
  EXPECT_EQ(result, (std::vector<std::vector<TavHistogramData*>*>{nullptr}));
  expect_passes_gray_through(bitmap, g, "bitmap form");
  bitmap->end();
  std::vector<TavLabelHistogramSet> sets;
  auto* gray = masktest::gray_source(g);
  TavRoot* runs = TavLabelHistogramForAllLabelRLE::create(gray, masktest::label_run_source(none, 6, 3), &sets, 0);
  // There is one set for each gray channel even when no label exists; each is merely empty.
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].label_count(), 0u);
  EXPECT_EQ(gray->calls->lines_read, 0);
  expect_passes_gray_through(runs, g, "run form");
  runs->end();
}

TEST(LabelHistogram, ARangeLimitsTheBitmapFormToItsSpans) {
  const LabelPage p = label_page(masktest::noise_mask(16, 10, 42, 45));
  const Gray g = masktest::gray_page(16, 10, 1, 43);
  TavRectangleRange range(16, 10);
  range.set_rows(2, 8);
  for (std::int32_t y = 0; y < 10; ++y) range.set_span(y, y, 12 - y);  // rows 7 and on are empty
  // Builds the expected labels by clearing those outside the range. Spans include both ends: row 2
  // keeps columns 2 to 10, row 6 only column 6. Rows 0 and 1 have spans too, but set_rows() leaves
  // them out.
  Labels inside(p.ref.labels.size(), 0);
  for (std::int32_t y = 2; y <= 6; ++y)
    for (std::int32_t x = y; x <= 12 - y; ++x) inside[y * 16 + x] = p.ref.labels[y * 16 + x];
  const auto ref = reference_label_bins(inside, p.ref.n, g);
  auto* gray = masktest::gray_source(g);
  std::vector<std::vector<TavHistogramData*>*> result;
  TavRoot* link = TavLabelHistogramForAllLabel::create(gray, masktest::label_bitmap_source(p.ref.labels, 16, 10),
                                                       &result, static_cast<int>(p.ref.n), &range);
  // Labels lying wholly outside the range still need a list, with all bins zero, as every entry
  // from 1 to n is dereferenced here.
  for (std::uint32_t l = 1; l <= p.ref.n; ++l) EXPECT_EQ(bins_of(*(*result[l])[0]), ref[l][0]) << "label " << l;
  // Gray rows with an empty span are not delivered during counting, nor are those outside the
  // rows.
  EXPECT_EQ(gray->calls->delivered, (std::vector<std::size_t>{2, 3, 4, 5, 6}));
  // The range limits the counting only; the link still delivers the whole page.
  expect_passes_gray_through(link, g, "after a range");
  link->end();
  free_result(result);
}

TEST(LabelHistogram, RefuseUnfitPairs) {
  tavtest::StatusScope scope(true);
  // Describes labels a form accepts: one 32-bit sample per pixel without a colour type. The
  // encoding decides which of the two forms they suit.
  const auto labels_header = [](std::int32_t w, std::int32_t h, std::int32_t encode) {
    TavHeader r = tavtest::raw_header(w, h, 32, 1);
    r.color_type = TavColorType::unknown();
    r.encode_type = encode;
    return r;
  };
  TavHeader gray16 = tavtest::raw_header(4, 2, 16, 1), coloured = labels_header(4, 2, kTavRaw);
  coloured.color_type = TavColorType::s_gray();
  // Each pair breaks one condition and is otherwise fit, so a refusal can be put down to that
  // condition.
  const struct {
    const char* name;
    TavHeader gray, labels;
    bool runs;  // the run form, else the bitmap form
  } cases[] = {
      {"sizes differ", tavtest::raw_header(4, 2), labels_header(5, 2, kTavRaw), false},
      {"16-bit gray", gray16, labels_header(4, 2, kTavRaw), false},
      {"labels with a colour type", tavtest::raw_header(4, 2), coloured, false},
      {"runs to the bitmap form", tavtest::raw_header(4, 2), labels_header(4, 2, kTavRLEValued), false},
      {"a bitmap to the run form", tavtest::raw_header(4, 2), labels_header(4, 2, kTavRaw), true},
      {"heights differ, run form", tavtest::raw_header(4, 3), labels_header(4, 2, kTavRLEValued), true},
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    auto* g = tavtest::make_source(c.gray, {});
    auto* l = tavtest::make_source(c.labels, {});
    std::vector<std::vector<TavHistogramData*>*> result;
    std::vector<TavLabelHistogramSet> sets;
    const char* text = c.runs ? "TavLabelHistogramForAllLabelRLE::create()" : "TavLabelHistogramForAllLabel::create()";
    EXPECT_EQ(c.runs ? TavLabelHistogramForAllLabelRLE::create(g, l, &sets, 1)
                     : TavLabelHistogramForAllLabel::create(g, l, &result, 1, nullptr),
              nullptr)
        << c.name;
    EXPECT_TRUE(scope.messager.has(-3, text)) << c.name;
    // A refused pair stays with the caller, both the gray and the label source.
    g->end();
    l->end();
  }
  scope.messager.reports.clear();
  std::vector<TavLabelHistogramSet> sets;
  // Missing sources are reported with -2, apart from the -3 used for sources that are present but
  // unfit.
  EXPECT_EQ(TavLabelHistogramForAllLabelRLE::create(nullptr, nullptr, &sets, 1), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavLabelHistogramForAllLabelRLE::create()"));
}

TEST(LabelHistogram, ALabelRowThatEndsEarlyFailsTheRunForm) {
  tavtest::StatusScope scope(true);
  const Labels labels = {1, 1, 0, 0, 0, 2};
  TavHeader h = tavtest::raw_header(3, 3, 32, 1);  // three rows described, two delivered
  h.color_type = TavColorType::unknown();
  h.encode_type = kTavRLEValued;
  // The run rows are taken from a well-formed source, so the missing third row is the only thing
  // wrong with the labels.
  auto* two = masktest::label_run_source(labels, 3, 2);
  masktest::Page rows;
  std::vector<std::uint8_t> buf(48);
  // Run rows vary in length, so only the n bytes each read returns are kept; 0 ends the loop.
  for (int n; (n = two->read(buf.data())) > 0;) rows.emplace_back(buf.begin(), buf.begin() + n);
  two->end();
  // The gray page has all three rows, so the failure can come only from the labels.
  auto* g = masktest::gray_source(masktest::gray_page(3, 3, 1, 3));
  auto* l = tavtest::make_source(h, rows, 48);
  std::vector<TavLabelHistogramSet> sets;
  EXPECT_EQ(TavLabelHistogramForAllLabelRLE::create(g, l, &sets, 2), nullptr);
  EXPECT_TRUE(scope.messager.has(-1, "TavLabelHistogramForAllLabelRLE::initiate()"));
  g->end();
  l->end();
}
