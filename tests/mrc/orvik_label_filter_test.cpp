#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mrc/orvik_support.h"
#include "support/status_seam.h"
#include "tav/mrc/orvik_label_filter.h"

using masktest::blank;
using masktest::fill;
using masktest::Mask;

namespace {

TavORVIKParam param400() {
  TavORVIKParam p;
  p.set(400, 0, 75, 30, 30, 10, 2, 1);
  return p;
}

struct Cleaned {
  Mask mask;
  bool found = false;
};

Cleaned clean(const Mask& m, const TavORVIKParam* param, std::uint8_t ink = 40, std::uint8_t paper = 220) {
  Cleaned c;
  c.found = !param;  // must be overwritten when a record is given
  TavRoot* link = TavRemoveDependency::create(masktest::gray_under(m, ink, paper), masktest::mask_source(m),
                                              param != nullptr, param, param ? &c.found : nullptr);
  EXPECT_NE(link, nullptr);
  if (!link) return c;
  const TavHeader h(link);
  EXPECT_EQ(h.bits_per_sample, 1);
  EXPECT_EQ(h.encode_type, kTavRaw);
  EXPECT_EQ(h.color_type, TavColorType::default_gray_reverse());
  c.mask = masktest::read_mask(link);
  return c;
}

// A w x h rectangle outline of the given thickness, sides chosen by the flags.
Mask outline(std::int32_t w, std::int32_t h, std::int32_t t, bool left, bool right, bool top, bool bottom) {
  Mask m = blank(w + 20, h + 20);
  const std::int32_t x0 = 10, y0 = 10, x1 = x0 + w - 1, y1 = y0 + h - 1;
  if (left) fill(m, x0, y0, x0 + t - 1, y1);
  if (right) fill(m, x1 - t + 1, y0, x1, y1);
  if (top) fill(m, x0, y0, x1, y0 + t - 1);
  if (bottom) fill(m, x0, y1 - t + 1, x1, y1);
  return m;
}

}  // namespace

TEST(RemoveDependency, ShapeRulesOfTheRecordAt400Dpi) {
  const TavORVIKParam p = param400();
  Mask dot = blank(20, 20);
  fill(dot, 5, 5, 7, 7);
  Mask dot4 = blank(20, 20);
  fill(dot4, 5, 5, 8, 7);  // 4 wide: above the minimum size, below the shape size
  Mask bar = blank(420, 30);
  fill(bar, 10, 10, 409, 19);
  // horizontal stripes 3 of every 10 lines, joined by a column: a 30 % fill
  Mask stripes = blank(520, 420);
  for (std::int32_t y = 10; y < 410; ++y)
    if ((y - 10) % 10 < 3) fill(stripes, 10, y, 509, y);
  fill(stripes, 10, 10, 10, 409);
  struct Case {
    std::string what;
    Mask mask;
    bool kept;
  } cases[] = {
      {"3 x 3 dot, at the minimum size", dot, false},
      {"4 x 3 dot", dot4, true},
      {"400 x 10 bar (aspect 33 once grown)", bar, true},
      {"500 x 400 at 30 %", stripes, false},
      {"500 x 400 frame", outline(500, 400, 2, true, true, true, true), true},
      {"open bracket of three sides", outline(500, 400, 2, true, false, true, true), true},
      {"corner of two sides", outline(500, 400, 2, true, false, true, false), false},
  };
  for (const Case& c : cases) {
    const Cleaned r = clean(c.mask, &p);
    EXPECT_EQ(r.found, c.kept) << c.what;
    EXPECT_EQ(r.mask.px, c.kept ? c.mask.px : blank(c.mask.width, c.mask.height).px) << c.what;
  }
}

TEST(RemoveDependency, TheGrownRectangleStopsAtTheLastColumnAndRow) {
  // A 22-pixel frame filling a 400 x 400 page, with 400 more pixels inside: 33664 pixels, a fill
  // of 21 % of the 400 x 400 rectangle (removed), but of 20 % had the rectangle grown past the
  // page to 401 x 401 (then framed and kept).
  const TavORVIKParam p = param400();
  Mask m = blank(400, 400);
  fill(m, 0, 0, 399, 21);
  fill(m, 0, 378, 399, 399);
  fill(m, 0, 0, 21, 399);
  fill(m, 378, 0, 399, 399);
  fill(m, 22, 22, 377, 22);
  fill(m, 22, 23, 65, 23);
  ASSERT_EQ(masktest::set_count(m), 33664u);
  const Cleaned r = clean(m, &p);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(masktest::set_count(r.mask), 0u);
  // The frame alone (a 20 % fill) is tested as a frame, and kept.
  for (std::int32_t x = 22; x <= 377; ++x) m.at(x, 22) = m.at(x, 23) = 0;
  EXPECT_TRUE(clean(m, &p).found);
}

TEST(RemoveDependency, TheRecordDropsLabelsWithoutAnOuterContourOnly) {
  // A mask that fills the page has no ring around it.
  const TavORVIKParam p = param400();
  Mask full = blank(12, 6);
  fill(full, 0, 0, 11, 5);
  EXPECT_EQ(masktest::set_count(clean(full, &p).mask), 0u);
  EXPECT_EQ(clean(full, nullptr).mask.px, full.px);
}

TEST(RemoveDependency, ContourSharedWithTheLabelsOwnGrayRemovesIt) {
  // A 4 x 4 label of gray 100 (or 100 and 101: mean 100.5, taken as 101) has a ring of 20 pixels
  // of 200; some of them get the value v. Default range 20 and percent 10.
  struct Case {
    int near;  // ring pixels set to v
    std::uint8_t v;
    bool odd_mean;
    bool kept;
  } cases[] = {
      {2, 110, false, true},                                                                       // exactly 10 %
      {3, 110, false, false},                                                                      // 15 %
      {3, 120, false, false},                                                                      // m + range counts
      {3, 121, false, true},  {3, 80, false, false}, {3, 79, false, true}, {3, 121, true, false},  // m = 101
      {3, 80, true, true},
  };
  Mask m = blank(8, 8);
  fill(m, 2, 2, 5, 5);
  const std::pair<int, int> ring[] = {{1, 1}, {2, 1}, {3, 1}};
  for (const Case& c : cases) {
    auto* gray = masktest::gray_of(8, 8, [&](std::int32_t x, std::int32_t y) -> std::uint8_t {
      if (m.at(x, y)) return c.odd_mean && (x + y) % 2 ? 101 : 100;
      for (int i = 0; i < c.near; ++i)
        if (ring[i].first == x && ring[i].second == y) return c.v;
      return 200;
    });
    TavRoot* link = TavRemoveDependency::create(gray, masktest::mask_source(m), false, nullptr, nullptr);
    ASSERT_NE(link, nullptr);
    const Mask out = masktest::read_mask(link);
    EXPECT_EQ(out.px, c.kept ? m.px : blank(8, 8).px) << c.near << " at " << int{c.v} << (c.odd_mean ? " odd" : "");
  }
}

TEST(RemoveDependency, JudgesEveryLabelOnItsOwn) {
  // Two labels on one page: one merges with its surroundings, one stands out.
  Mask m = blank(20, 8);
  fill(m, 2, 2, 5, 5);
  fill(m, 12, 2, 15, 5);
  // the left label is 100 inside a ring of 100; the right one 30 on 200
  auto* ink = masktest::gray_of(20, 8, [&](std::int32_t x, std::int32_t y) -> std::uint8_t {
    return x >= 10 && m.at(x, y) ? 30 : (x < 10 ? 100 : 200);
  });
  TavRoot* link = TavRemoveDependency::create(ink, masktest::mask_source(m), false, nullptr, nullptr);
  ASSERT_NE(link, nullptr);
  Mask want = blank(20, 8);
  fill(want, 12, 2, 15, 5);
  EXPECT_EQ(masktest::read_mask(link).px, want.px);
}

TEST(RemoveDependency, EmptyMaskGivesAnEmptyMaskAndNothingFound) {
  const std::int64_t live = TavRoot::live_count();
  const TavORVIKParam p = param400();
  for (bool with : {false, true}) {
    const Cleaned r = clean(blank(9, 4), with ? &p : nullptr);
    EXPECT_EQ(r.mask.px, blank(9, 4).px);
    if (with) {
      EXPECT_FALSE(r.found);
    }
  }
  EXPECT_EQ(TavRoot::live_count(), live);
}

TEST(RemoveDependency, FrameTestBands) {
  // Projections straight: a 1-pixel vertical line leaning within the band is still a side.
  struct Case {
    std::string what;
    std::vector<std::uint32_t> columns, rows;
    bool framed;
  };
  // 40 x 40 box sides as projections: every column 2 (top and bottom) plus 40 at the sides
  auto box = [](bool l, bool r, bool t, bool b) {
    std::vector<std::uint32_t> c(40, (t ? 1u : 0u) + (b ? 1u : 0u)), w(40, (l ? 1u : 0u) + (r ? 1u : 0u));
    if (l) c[0] = 40;
    if (r) c[39] = 40;
    if (t) w[0] = 40;
    if (b) w[39] = 40;
    return std::pair{c, w};
  };
  std::vector<Case> cases;
  for (int sides = 0; sides < 16; ++sides) {
    auto [c, r] = box(sides & 1, sides & 2, sides & 4, sides & 8);
    cases.push_back({"sides " + std::to_string(sides), c, r, __builtin_popcount(static_cast<unsigned>(sides)) >= 3});
  }
  for (const Case& c : cases) {
    TavProjectionData p;
    ASSERT_TRUE(p.set_dimension(static_cast<std::int32_t>(c.columns.size()), static_cast<std::int32_t>(c.rows.size())));
    // fill through a drawn mask would restate the projection link; write the counts directly
    auto* cols = const_cast<std::uint32_t*>(p.column_counts());
    auto* rows = const_cast<std::uint32_t*>(p.row_counts());
    std::copy(c.columns.begin(), c.columns.end(), cols);
    std::copy(c.rows.begin(), c.rows.end(), rows);
    EXPECT_EQ(TavRemoveDependency::framed(p, 100, 5), c.framed) << c.what;
  }
}

TEST(RemoveDependency, FrameTestWithoutBandOrWithABandWiderThanTheSide) {
  TavProjectionData p;
  ASSERT_TRUE(p.set_dimension(4, 4));
  auto* cols = const_cast<std::uint32_t*>(p.column_counts());
  auto* rows = const_cast<std::uint32_t*>(p.row_counts());
  for (int i = 0; i < 4; ++i) cols[i] = rows[i] = 4;  // a solid 4 x 4 block
  // at 5 degrees the bands of a 4-pixel side are 0 wide: no line is seen
  EXPECT_FALSE(TavRemoveDependency::framed(p, 100, 5));
  // at 80 degrees they exceed the side: the whole sum (16 > 4) sees both sides at once
  EXPECT_TRUE(TavRemoveDependency::framed(p, 100, 80));
  EXPECT_TRUE(TavRemoveDependency::framed(p, 100, 80 + 360));
}

TEST(RemoveDependency, RefusesMissingAndMismatchedInputs) {
  const std::int64_t live = TavRoot::live_count();
  tavtest::StatusScope scope(true);
  const TavORVIKParam p = param400();
  bool found = false;
  const Mask m = blank(8, 4);
  auto* gray = masktest::gray_under(m, 0, 0);
  auto* mask = masktest::mask_source(m);
  EXPECT_EQ(TavRemoveDependency::create(nullptr, mask, false, nullptr, nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavRemoveDependency::create()"));
  scope.messager.reports.clear();
  EXPECT_EQ(TavRemoveDependency::create(gray, mask, true, &p, nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavRemoveDependency::create()"));
  scope.messager.reports.clear();
  EXPECT_EQ(TavRemoveDependency::create(gray, mask, true, nullptr, &found), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavRemoveDependency::create()"));
  auto* taller = masktest::mask_source(blank(8, 5));
  auto* wide_gray = masktest::gray_of(8, 4, [](std::int32_t, std::int32_t) -> std::uint8_t { return 0; });
  TavHeader g16 = tavtest::raw_header(8, 4, 16, 1);
  auto* gray16 = tavtest::CountingReader::create(g16);
  scope.messager.reports.clear();
  EXPECT_EQ(TavRemoveDependency::create(gray, taller, false, nullptr, nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavRemoveDependency::create()"));
  scope.messager.reports.clear();
  EXPECT_EQ(TavRemoveDependency::create(gray16, mask, false, nullptr, nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavRemoveDependency::create()"));
  for (TavRoot* l : std::initializer_list<TavRoot*>{gray, mask, taller, wide_gray, gray16}) l->end();
  EXPECT_EQ(TavRoot::live_count(), live);
}

namespace {

// A dark box with a white bar inside it on white paper, and a light blob on its own.
struct BoxPage {
  Mask light = blank(60, 40), dark = blank(60, 40), box = blank(60, 40);
  std::vector<std::uint8_t> gray = std::vector<std::uint8_t>(60 * 40, 230);
  BoxPage() {
    fill(box, 10, 10, 29, 29);
    fill(light, 18, 14, 21, 25);  // the bar: white seen through the box
    for (std::int32_t y = 10; y <= 29; ++y)
      for (std::int32_t x = 10; x <= 29; ++x)
        if (!light.at(x, y)) {
          dark.at(x, y) = 1;
          gray[static_cast<std::size_t>(y) * 60 + x] = 30;
        }
    fill(light, 45, 5, 50, 9);  // a blob in the light mask only
  }
  TavRoot* source() const {
    return masktest::gray_of(
        60, 40, [this](std::int32_t x, std::int32_t y) { return gray[static_cast<std::size_t>(y) * 60 + x]; });
  }
};

Mask either(const Mask& a, const Mask& b) {
  Mask m = a;
  for (std::size_t i = 0; i < m.px.size(); ++i) m.px[i] = a.px[i] | b.px[i];
  return m;
}

Mask remove_background(const BoxPage& p, int mode, bool runs = false) {
  TavRoot* link = TavRemoveBackground::create(p.source(), masktest::mask_source(p.light, TavColorType::s_gray(), runs),
                                              masktest::mask_source(p.dark, TavColorType::s_gray(), runs), 1, mode);
  EXPECT_NE(link, nullptr);
  if (!link) return Mask{};
  EXPECT_EQ(TavHeader(link).encode_type, kTavRLE);
  return masktest::read_mask(link);
}

}  // namespace

TEST(RemoveBackground, TheWhiteBarInsideTheDarkBoxIsBackground) {
  const std::int64_t live = TavRoot::live_count();
  const BoxPage p;
  Mask blob = blank(60, 40);
  fill(blob, 45, 5, 50, 9);
  // The union's ring (the paper) is as light as the bar: the bar leaves the light mask, the box
  // stays in the dark one, and the blob, in one mask only, is not judged.
  EXPECT_EQ(remove_background(p, 2).px, either(p.dark, blob).px);
  EXPECT_EQ(remove_background(p, 1).px, blob.px);
  EXPECT_EQ(remove_background(p, 0).px, p.dark.px);
  EXPECT_EQ(remove_background(p, 2, true).px, either(p.dark, blob).px);
  EXPECT_EQ(TavRoot::live_count(), live);
}

TEST(RemoveBackground, OnDarkPaperTheBoxIsBackground) {
  BoxPage p;
  for (auto& g : p.gray) g = g == 230 ? 40 : g;  // paper 40, box 30: the box is the paper's colour
  for (std::int32_t y = 14; y <= 25; ++y)
    for (std::int32_t x = 18; x <= 21; ++x) p.gray[static_cast<std::size_t>(y) * 60 + x] = 230;
  EXPECT_EQ(remove_background(p, 0).px, blank(60, 40).px);
  EXPECT_EQ(remove_background(p, 1).px, p.light.px);
}

TEST(RemoveBackground, WithoutAContourTheSmallerPartIsBackground) {
  // The dark mask covers the page but for a small light square: no ring around the union.
  Mask light = blank(16, 12), dark = blank(16, 12);
  fill(light, 4, 4, 6, 6);
  for (std::size_t i = 0; i < dark.px.size(); ++i) dark.px[i] = !light.px[i];
  const auto run = [&](int mode) {
    TavRoot* link = TavRemoveBackground::create(masktest::gray_under(light, 200, 50), masktest::mask_source(light),
                                                masktest::mask_source(dark), 1, mode);
    EXPECT_NE(link, nullptr);
    return link ? masktest::read_mask(link) : Mask{};
  };
  EXPECT_EQ(run(1).px, blank(16, 12).px);
  EXPECT_EQ(run(0).px, dark.px);
}

TEST(RemoveBackground, EmptyMasksGiveEmptyRunLists) {
  const std::int64_t live = TavRoot::live_count();
  for (int mode : {0, 1, 2}) {
    TavRoot* link =
        TavRemoveBackground::create(masktest::gray_under(blank(9, 5), 0, 0), masktest::mask_source(blank(9, 5)),
                                    masktest::mask_source(blank(9, 5)), 2, mode);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(TavHeader(link).encode_type, kTavRLE);
    EXPECT_EQ(masktest::read_mask(link).px, blank(9, 5).px);
  }
  EXPECT_EQ(TavRoot::live_count(), live);
}

TEST(RemoveBackground, RefusesBadArgumentsAndInputs) {
  const std::int64_t live = TavRoot::live_count();
  tavtest::StatusScope scope(true);
  const Mask m = blank(8, 4);
  auto* gray = masktest::gray_under(m, 0, 0);
  auto* light = masktest::mask_source(m);
  auto* dark = masktest::mask_source(m);
  auto* taller = masktest::mask_source(blank(8, 5));
  auto* reverse = masktest::mask_source(m, TavColorType::s_gray_reverse());
  struct Case {
    TavRoot *g, *l, *d;
    unsigned closing;
    int mode, code;
  } cases[] = {
      {nullptr, light, dark, 1, 2, -2}, {gray, light, nullptr, 1, 2, -2}, {gray, light, dark, 0, 2, -2},
      {gray, light, dark, 1, 3, -2},    {gray, light, dark, 1, -1, -2},   {gray, taller, dark, 1, 2, -3},
      {light, light, dark, 1, 2, -3},   {gray, gray, dark, 1, 2, -3},     {gray, light, reverse, 1, 2, -3},
  };
  for (const Case& c : cases) {
    scope.messager.reports.clear();
    EXPECT_EQ(TavRemoveBackground::create(c.g, c.l, c.d, c.closing, c.mode), nullptr);
    EXPECT_TRUE(scope.messager.has(c.code, "TavRemoveBackground::create()")) << c.code << " " << c.mode;
  }
  for (TavRoot* l : std::initializer_list<TavRoot*>{gray, light, dark, taller, reverse}) l->end();
  EXPECT_EQ(TavRoot::live_count(), live);
}
