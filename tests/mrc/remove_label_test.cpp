/*
 * Checks two filters that rewrite a label bitmap and its list of records: one drops labels that
 * are too small, the other drops labels that hold no solid block of a given size. A mask is
 * labelled by the reference labeller, the filter is created over the label image and a list of
 * pointers to the records, and the page is read through the link. The rows and the records are
 * then compared with what a list of keep flags by label predicts. Later tests cover row ranges,
 * refused input, and records or label images that no labeller would give.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <functional>
#include <vector>

#include "mrc/analysis_support.h"
#include "support/status_seam.h"
#include "tav/mrc/remove_label.h"

using masktest::Labels;
using masktest::Mask;
using masktest::mask_of;
using masktest::RectList;

namespace {

// Labels of a mask by the reference labeller, with its records.
struct Labelled {
  // One label per pixel, row after row, at y * width + x. rects[v] is the record of label v, and
  // entry 0 belongs to the background.
  Labels labels;
  std::vector<TavLabelRectInfo> rects;
  std::int32_t width, height;
};

Labelled labelled(const Mask& m) {
  const masktest::Reference r = masktest::reference_labels(m);
  return {r.labels, r.rects, m.width, m.height};
}

// What a filter must give for the kept flags: dropped labels 0, kept ones renumbered or not, and
// the records cleared or compacted.
struct Expected {
  Labels labels;
  std::vector<TavLabelRectInfo> rects;
};

// Builds a table from old label to new label and sends each pixel through it. With keep {0, 1, 0,
// 1} the table is {0, 1, 0, 3} and record 2 is zeroed in place; with renumbering it is {0, 1, 0,
// 2} and the list shrinks to three records.
Expected expected_after(const Labelled& l, const std::vector<bool>& keep, bool renumber) {
  Expected e;
  std::vector<std::uint32_t> table(l.rects.size(), 0);
  e.rects = l.rects;
  std::uint32_t next = 0;
  for (std::size_t i = 0; i < l.rects.size(); ++i) {
    if (!keep[i]) e.rects[i] = TavLabelRectInfo{0, 0, 0, 0, 0};
    // Background pixels stay 0 whatever keep[0] says, and the background must not use up a new
    // number.
    if (i == 0 || !keep[i]) continue;
    table[i] = renumber ? ++next : static_cast<std::uint32_t>(i);
  }
  if (renumber) {
    // Entry 0 stays in front even when it is cleared, so that record i still belongs to label i
    // after compacting.
    std::vector<TavLabelRectInfo> compact{e.rects[0]};
    for (std::size_t i = 1; i < l.rects.size(); ++i)
      if (keep[i]) compact.push_back(l.rects[i]);
    e.rects = compact;
  }
  for (std::uint32_t v : l.labels) e.labels.push_back(table[v]);
  return e;
}

// Runs the filter made by make over a source of l's labels; answers its rows, read twice (after reset).
template <class Make>
Expected run_filter(const Labelled& l, Make make) {
  // The filter edits the records through the pointers in rects.list, while l keeps the originals
  // for expected_after.
  RectList rects(l.rects);
  TavRoot* link = make(masktest::label_bitmap_source(l.labels, l.width, l.height), &rects.list);
  // Braced initialisers run from left to right, so the page has been read in full before the
  // records are copied.
  Expected out{masktest::read_bitmap(link), rects.values()};
  tav_as_read(link)->reset();
  // The second pass must map the source's labels once more in the same way, although the records
  // have changed by now.
  EXPECT_EQ(masktest::read_bitmap(link), out.labels) << "read after reset";
  link->end();
  return out;
}

void expect_filter(const Labelled& l, const std::vector<bool>& keep, bool renumber, const Expected& got,
                   const char* what) {
  const Expected e = expected_after(l, keep, renumber);
  EXPECT_EQ(got.labels, e.labels) << what;
  EXPECT_EQ(got.rects, e.rects) << what;
}

}  // namespace

TEST(RemoveArea, SizeRuleDropsByCountWidthAndHeightWithOrWithoutRenumbering) {
  // Labels: 1 a 3x2 block, 2 a dot, 3 a 1x3 bar, 4 a 2x1 pair, 5 a 4x1 line.
  const Labelled l = labelled(mask_of({"###.#.#.##", "###...#...", "......#...", "####......"}));
  // The background and five labels; the keep lists below have one flag for each of the six.
  ASSERT_EQ(l.rects.size(), 6u);
  // The limits are the least count, width and height, in that order, and a label must reach all
  // three. With {5, 3, 1} label 5 is 4 wide but has only 4 pixels and goes, while label 1 stays
  // with 6 pixels and width 3.
  const struct {
    const char* name;
    TavAreaLimits limits;
    std::vector<bool> keep;  // by label, entry 0 the background
  } cases[] = {
      {"limits 1,1,1 keep every label and clear the background", {1, 1, 1}, {0, 1, 1, 1, 1, 1}},
      {"limits 0,0,0 keep the background record too", {0, 0, 0}, {1, 1, 1, 1, 1, 1}},
      {"two pixels at least", {2, 1, 1}, {0, 1, 0, 1, 1, 1}},
      {"width 2 kept exactly, narrower dropped", {1, 2, 1}, {0, 1, 0, 0, 1, 1}},
      {"height 2 kept exactly", {1, 1, 2}, {0, 1, 0, 1, 0, 0}},
      {"wide enough but too few pixels", {5, 3, 1}, {0, 1, 0, 0, 0, 0}},
  };
  for (const auto& c : cases)
    for (int renumber : {0, 1}) {
      const Expected got = run_filter(l, [&](TavRoot* src, std::vector<TavLabelRectInfo*>* rects) {
        return TavRemoveArea::create(src, rects, &c.limits, renumber, nullptr);
      });
      expect_filter(l, c.keep, renumber, got, c.name);
    }
}

TEST(RemoveArea, CallerClearedRecordsAreDroppedAndRenumberingCloseTheGaps) {
  // Five dots at columns 0, 2, 4, 6 and 8 carry the labels 1 to 5. Records 2 and 4 are cleared
  // before the filter sees them.
  const Labelled l = labelled(mask_of({"#.#.#.#.#"}));
  RectList rects(l.rects);
  *rects.list[2] = TavLabelRectInfo{0, 0, 0, 0, 0};
  *rects.list[4] = TavLabelRectInfo{0, 0, 0, 0, 0};
  // This form of create takes no limits, and the 1 asks for renumbering. The zeroed records alone
  // drop labels 2 and 4, and 1, 3, 5 become 1, 2, 3.
  TavRoot* link = TavRemoveArea::create(masktest::label_bitmap_source(l.labels, 9, 1), &rects.list, 1, nullptr);
  EXPECT_EQ(masktest::read_bitmap(link), Labels({1, 0, 0, 0, 2, 0, 0, 0, 3}));
  ASSERT_EQ(rects.list.size(), 4u);
  // The record of old label 5 has moved to index 3, its new number.
  EXPECT_EQ(*rects.list[3], l.rects[5]);
  link->end();
}

TEST(RemoveArea, RewritesOnlyInsideTheRangeSpans) {
  const Labelled l = labelled(masktest::noise_mask(12, 6, 3, 30));
  TavRectangleRange range(12, 6);
  // Rows 1 to 4 inclusive; rows 0 and 5 must come through untouched.
  range.set_rows(1, 4);
  range.set_span(2, 3, 7);
  range.set_span(3, 5, 4);                 // empty
  range.set_span(4, -3, 40);               // clipped to the row
  // The page has only 72 pixels, so no label can reach a count of 1000.
  const TavAreaLimits limits{1000, 1, 1};  // drops every label
  RectList rects(l.rects);
  TavRoot* link =
      TavRemoveArea::create(masktest::label_bitmap_source(l.labels, 12, 6), &rects.list, &limits, 0, &range);
  const Labels got = masktest::read_bitmap(link);
  link->end();
  for (std::int32_t y = 0; y < 6; ++y)
    for (std::int32_t x = 0; x < 12; ++x) {
      // Row 1 keeps the full-width span it started with, row 4 is clipped to the full width, and
      // row 3 is missing because its span is empty.
      const bool inside = (y == 1 || y == 4) || (y == 2 && x >= 3 && x <= 7);
      const std::uint32_t v = l.labels[static_cast<std::size_t>(y) * 12 + x];
      EXPECT_EQ(got[static_cast<std::size_t>(y) * 12 + x], inside ? 0u : v) << x << "," << y;
    }
}

namespace {

// The square test as the rule states it: a centre whose 2h + 1 rows by 2h columns all carry L.
std::vector<bool> reference_thick(const Labelled& l, std::uint32_t width) {
  // Halving drops the remainder, so widths 2 and 3 both give h = 1, a block of 3 rows by 2
  // columns. Width 1 gives h = 0 and a block without columns, so that any label at least 2 pixels
  // wide and high is kept.
  const std::int32_t h = static_cast<std::int32_t>(width / 2);
  std::vector<bool> keep(l.rects.size(), false);
  for (std::size_t label = 1; label < l.rects.size(); ++label) {
    const TavLabelRectInfo& r = l.rects[label];
    // Each side needs at least 2h + 2 pixels. The centres tried below then keep the block inside
    // the rectangle, and since the block ends at cx + h - 1 it never reaches column x_max.
    if (r.count == 0 || r.x_max - r.x_min <= 2 * h || r.y_max - r.y_min <= 2 * h) continue;
    for (std::int32_t cy = r.y_min + h; cy <= r.y_max - h && !keep[label]; ++cy)
      for (std::int32_t cx = r.x_min + h; cx <= r.x_max - h && !keep[label]; ++cx) {
        bool all = true;
        for (std::int32_t y = cy - h; y <= cy + h && all; ++y)
          for (std::int32_t x = cx - h; x < cx + h && all; ++x)
            all = l.labels[static_cast<std::size_t>(y) * l.width + x] == label;
        keep[label] = all;
      }
  }
  return keep;
}

}  // namespace

TEST(RemoveThinLine, KeepsExactlyTheLabelsThatHoldASquare) {
  const struct {
    const char* name;
    Mask m;
  } pages[] = {
      {"dense noise", masktest::noise_mask(60, 50, 11, 70)},
      {"text with thick strokes", masktest::text_mask(180, 150, 12, 60)},
      {"text", masktest::text_mask(200, 120, 13, 30)},
  };
  for (const auto& p : pages) {
    const Labelled l = labelled(p.m);
    bool some_kept = false, some_dropped = false;  // the pages decide both ways
    // 2 and 3 share one h, as do 4 and 5, so the odd widths check the halving.
    for (std::uint32_t width : {1u, 2u, 3u, 4u, 5u, 7u}) {
      const std::vector<bool> keep = reference_thick(l, width);
      // The conditional picks the flag to set. Label 0 is left out because reference_thick never
      // keeps it.
      for (std::size_t i = 1; i < keep.size(); ++i) (keep[i] ? some_kept : some_dropped) = true;
      for (int renumber : {0, 1}) {
        const Expected got = run_filter(l, [&](TavRoot* src, std::vector<TavLabelRectInfo*>* rects) {
          return TavRemoveThinLine::create(src, rects, width, renumber);
        });
        expect_filter(l, keep, renumber, got, p.name);
      }
    }
    // Without both outcomes on a page, a filter that kept or dropped everything could pass.
    EXPECT_TRUE(some_kept && some_dropped) << p.name;
  }
}

TEST(RemoveThinLine, SquareEdgeCases) {
  // h = 2: the test needs more than 2h = 4 between the rectangle's sides.
  const Labelled square = labelled(mask_of({"######", "######", "######", "######", "######", "######"}));
  // A block of 5 rows by 4 columns would fit here, but y_max - y_min is 4, which is not more than
  // 2h.
  const Labelled low = labelled(mask_of({"######", "######", "######", "######", "######"}));
  // Centres can be 2 or 3 on each axis, so blocks cover columns 0 to 3 or 1 to 4 and rows 0 to 4
  // or 1 to 5. All four contain (2, 2).
  Mask holed = mask_of({"######", "######", "######", "######", "######", "######"});
  holed.at(2, 2) = 0;  // (x_min + h, y_min + h): every candidate block covers it
  const Labelled with_hole = labelled(holed);
  const struct {
    const char* name;
    const Labelled& l;
    bool kept;
  } cases[] = {{"solid (2h + 2) square", square, true},
               {"solid but only 2h + 1 rows high", low, false},
               {"square without its pixel at (x_min + h, y_min + h)", with_hole, false}};
  for (const auto& c : cases) {
    const Expected got = run_filter(c.l, [](TavRoot* src, std::vector<TavLabelRectInfo*>* rects) {
      return TavRemoveThinLine::create(src, rects, 4, 1);
    });
    // With renumbering the list is compacted, so its size tells the outcome: the background plus
    // the label if it was kept.
    EXPECT_EQ(got.rects.size(), c.kept ? 2u : 1u) << c.name;
    EXPECT_EQ(got.rects[0], (TavLabelRectInfo{0, 0, 0, 0, 0})) << c.name;  // the background is always cleared
  }
}

TEST(RemoveLabelFilters, RefuseWhatTheyCannotFilter) {
  tavtest::StatusScope scope(true);
  const Labelled l = labelled(mask_of({"#.#"}));
  const TavAreaLimits limits{1, 1, 1};
  const auto area = [&](TavRoot* src, std::vector<TavLabelRectInfo*>* rects) {
    return TavRemoveArea::create(src, rects, &limits, 0, nullptr);
  };
  const auto thin = [](unsigned width) {
    return [width](TavRoot* src, std::vector<TavLabelRectInfo*>* rects) {
      return TavRemoveThinLine::create(src, rects, width, 0);
    };
  };
  TavHeader not_labels = tavtest::raw_header(3, 1, 32, 1);  // colour type not unknown
  // Here the colour type is right and only the encoding is wrong, so each header fails for a
  // single reason.
  TavHeader runs = tavtest::raw_header(3, 1, 32, 1);
  runs.color_type = TavColorType::unknown();
  runs.encode_type = kTavRLEValued;
  const struct {
    const char* name;
    std::function<TavRoot*(TavRoot*, std::vector<TavLabelRectInfo*>*)> make;
    // How many of the three records (background and two dots) are passed on. One record means the
    // background alone, with no label to filter.
    std::size_t records;
    const TavHeader* header;  // null: a good label bitmap
    // Unusable arguments give -2, a source of the wrong kind gives -3.
    int code;
    const char* text;
  } cases[] = {
      {"one record", area, 1, nullptr, -2, "TavRemoveArea::create()"},
      {"not a label bitmap", area, 3, &not_labels, -3, "TavRemoveArea::create()"},
      {"label runs", area, 3, &runs, -3, "TavRemoveArea::create()"},
      {"width 0", thin(0), 3, nullptr, -2, "TavRemoveThinLine::create()"},
      {"one record, thin", thin(3), 1, nullptr, -2, "TavRemoveThinLine::create()"},
      {"not a label bitmap, thin", thin(3), 3, &not_labels, -3, "TavRemoveThinLine::create()"},
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    RectList rects(std::vector<TavLabelRectInfo>(l.rects.begin(), l.rects.begin() + c.records));
    tavtest::CountingReader* src =
        c.header ? tavtest::make_source(*c.header, {}) : masktest::label_bitmap_source(l.labels, 3, 1);
    EXPECT_EQ(c.make(src, &rects.list), nullptr) << c.name;
    EXPECT_TRUE(scope.messager.has(c.code, c.text)) << c.name;
    // After a refusal the source still belongs to the caller.
    src->end();
  }
  scope.messager.reports.clear();
  EXPECT_EQ(TavRemoveArea::create(nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavRemoveArea::create()"));
}

TEST(RemoveThinLine, RecordsOutsideTheImageStayInsideIt) {
  // A caller's record that claims more than the image holds must not lead the search past it.
  const Labelled l = labelled(mask_of({"####", "####", "####", "####"}));
  // The record set next lists x_min, x_max, y_min, y_max and count. Its rectangle starts before
  // the image and ends far beyond it on both axes.
  RectList rects(l.rects);
  *rects.list[1] = TavLabelRectInfo{-50, 90, -7, 300, 16};
  TavRoot* link = TavRemoveThinLine::create(masktest::label_bitmap_source(l.labels, 4, 4), &rects.list, 2, 0);
  EXPECT_EQ(masktest::read_bitmap(link), l.labels);  // clipped to the image, the 4 x 4 block holds a 3 x 2 block
  link->end();
}

TEST(RemoveThinLine, LabelsThatTouchEachOtherAreTestedApart) {
  // Not a labeller's output: bands of different labels meet without a gap, and one label comes back
  // after another in the same row; the records are taken from the image itself.
  Labelled l;
  l.width = 40;
  l.height = 24;
  // Eight edges make seven bands; label 3 is a single column and label 7 is ten columns wide.
  const std::int32_t edges[] = {0, 3, 9, 10, 17, 22, 30, 40};  // label i + 1 on columns edges[i] .. edges[i+1]-1
  for (std::int32_t y = 0; y < l.height; ++y)
    for (std::int32_t x = 0; x < l.width; ++x) {
      std::uint32_t v = 0;
      for (std::uint32_t i = 0; i + 1 < std::size(edges); ++i)
        if (x >= edges[i] && x < edges[i + 1]) v = i + 1;
      if (y % 7 == 3 && x % 5 == 1) v = 0;                // holes
      // Written after the holes so that the patch stays whole: (31, 10) would otherwise be one.
      if (y >= 10 && y < 13 && x >= 31 && x < 34) v = 2;  // label 2 again, inside label 7's band
      l.labels.push_back(v);
    }
  // The minima start at the image size and the maxima at 0, so the first pixel of a label sets its
  // bounds. Nine records cover labels 0 to 8.
  l.rects.assign(9, TavLabelRectInfo{l.width, 0, l.height, 0, 0});
  for (std::int32_t y = 0; y < l.height; ++y)
    for (std::int32_t x = 0; x < l.width; ++x) {
      // The patch stretches label 2's rectangle over columns 3 to 33, across the bands of other
      // labels, so only the pixels can tell whether it holds a block.
      TavLabelRectInfo& r = l.rects[l.labels[static_cast<std::size_t>(y) * 40 + x]];
      r = TavLabelRectInfo{std::min(r.x_min, x), std::max(r.x_max, x), std::min(r.y_min, y), std::max(r.y_max, y),
                           r.count + 1};
    }
  l.rects[8] = TavLabelRectInfo{0, 0, 0, 0, 0};  // no label 8 on the page
  bool some_kept = false, some_dropped = false;
  // Widths 6 and 8 ask for at least 7 rows by 6 columns. The holes repeat every 7 rows and 5
  // columns, so no label can hold such a block.
  for (std::uint32_t width : {1u, 2u, 3u, 4u, 5u, 6u, 8u}) {
    const std::vector<bool> keep = reference_thick(l, width);
    // Label 8 is left out: it has no pixels and would set some_dropped by itself.
    for (std::size_t i = 1; i < 8; ++i) (keep[i] ? some_kept : some_dropped) = true;
    for (int renumber : {0, 1}) {
      const Expected got = run_filter(l, [&](TavRoot* src, std::vector<TavLabelRectInfo*>* rects) {
        return TavRemoveThinLine::create(src, rects, width, renumber);
      });
      expect_filter(l, keep, renumber, got, "touching bands");
    }
  }
  EXPECT_TRUE(some_kept && some_dropped);
}
