#include "tav/mrc/kesto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "support/leak_check.h"

#include "mrc/orvik_support.h"
#include "support/alloc_fail.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/color_type.h"
#include "tav/mrc/make_mrc.h"
#include "tav/mrc/orvik.h"

namespace {

using masktest::blank;
using masktest::Bytes;
using masktest::Mask;
using masktest::Page;

// An ITU Lab page drawn by a function of (x, y) giving L; a and b stay neutral unless given.
struct LabPage {
  std::int32_t width, height;
  std::vector<std::uint8_t> px;  // L a b per pixel
  LabPage(std::int32_t w, std::int32_t h) : width(w), height(h), px(static_cast<std::size_t>(w) * h * 3) {
    for (std::size_t i = 0; i < px.size(); i += 3) px[i] = 255, px[i + 1] = 128, px[i + 2] = 96;
  }
  void paint(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
             const std::function<std::uint8_t(std::int32_t, std::int32_t)>& l) {
    for (std::int32_t y = y0; y <= y1; ++y)
      for (std::int32_t x = x0; x <= x1; ++x) px[(static_cast<std::size_t>(y) * width + x) * 3] = l(x, y);
  }
  Page rows(int channel_of_l_only = -1) const {
    Page r;
    for (std::int32_t y = 0; y < height; ++y) {
      const auto* p = px.data() + static_cast<std::size_t>(y) * width * 3;
      if (channel_of_l_only < 0) {
        r.emplace_back(p, p + static_cast<std::size_t>(width) * 3);
      } else {
        Bytes row(static_cast<std::size_t>(width));
        for (std::int32_t x = 0; x < width; ++x)
          row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(255 - p[x * 3]);
        r.push_back(row);
      }
    }
    return r;
  }
  TavRoot* source(TavColorType* type = TavColorType::itu_lab()) const {
    TavHeader h = tavtest::raw_header(width, height, 8, 3);
    h.color_type = type;
    return tavtest::make_source(h, rows());
  }
  // The inverted lightness the ORVIK chain sees.
  TavRoot* inverted_lightness() const {
    TavHeader h = tavtest::raw_header(width, height, 8, 1);
    h.color_type = TavColorType::icc_lstar();
    return tavtest::make_source(h, rows(0));
  }
};

// What the mask is when no region survives: each strip's ORVIK marks as they are, placed at the
// strip's first line.
Mask orvik_marks(const LabPage& page, unsigned lines) {
  auto strips = TavORVIKForKESTO::create(page.inverted_lightness(), lines, 0);
  Mask whole = blank(page.width, page.height);
  std::int32_t top = 0;
  for (TavRoot* s : strips) {
    const Mask m = masktest::read_mask(s);
    for (std::int32_t y = 0; y < m.height; ++y)
      for (std::int32_t x = 0; x < m.width; ++x) whole.at(x, top + y) = m.at(x, y);
    top += m.height;
  }
  return whole;
}

std::size_t count_in(const Mask& m, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  std::size_t n = 0;
  for (std::int32_t y = y0; y <= y1; ++y)
    for (std::int32_t x = x0; x <= x1; ++x) n += m.at(x, y);
  return n;
}

// Thin dark strokes, like lines of text: 2-pixel bars every 8 columns, 14 rows high.
void strokes(LabPage& page, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t ink) {
  for (std::int32_t y = y0; y + 14 <= y1; y += 24)
    for (std::int32_t x = x0; x + 2 <= x1; x += 8) page.paint(x, y, x + 1, y + 13, [ink](auto, auto) { return ink; });
}

TEST(KESTO, WithoutDarkRegionsTheMaskIsTheORVIKMaskOfEachStrip) {
  const std::int64_t live = TavRoot::live_count();
  // 250 lines in 100-line strips: strips at 0, 100 and 200, the last of 50 lines.
  LabPage page(160, 250);
  strokes(page, 10, 10, 150, 240, 20);
  // Every mask pixel shows the foreground colour: the mask is the strokes, not a pixel more
  // (widened, each 2-pixel bar would print 3 pixels wide).
  Mask ink = blank(page.width, page.height);
  for (std::int32_t y = 0; y < page.height; ++y)
    for (std::int32_t x = 0; x < page.width; ++x)
      ink.at(x, y) = page.px[(static_cast<std::size_t>(y) * page.width + x) * 3] == 20;
  struct Case {
    unsigned lines, orvik_lines;
  } cases[] = {{0, 250}, {400, 250}, {100, 100}};
  for (const Case& c : cases) {
    TavRoot* m = TavKESTO::create(page.source(), TavMRCParamWhiteBG(c.lines, 4, 1), 0);
    ASSERT_NE(m, nullptr) << c.lines;
    const TavHeader h(m);
    EXPECT_EQ(h.bits_per_sample, 1);
    EXPECT_EQ(h.samples_per_pixel, 1);
    EXPECT_EQ(h.color_type, TavColorType::default_gray_reverse());
    const Mask got = masktest::read_mask(m);
    const Mask want = orvik_marks(page, c.orvik_lines);
    EXPECT_GT(masktest::set_count(want), 500u);
    EXPECT_EQ(got.px, want.px) << c.lines;
    EXPECT_EQ(got.px, ink.px) << c.lines;
  }
  EXPECT_EQ(TavRoot::live_count(), live);
}

TEST(KESTO, TexturedRegionsLoseTheirMarksSolidOnesKeepThem) {
  const std::int64_t live = TavRoot::live_count();
  LabPage page(420, 260);
  // A flat dark box and a photo-like gradient, both well above the 80-pixel region limit, each
  // with text-like strokes in it.
  page.paint(10, 10, 190, 250, [](auto, auto) { return std::uint8_t{110}; });
  strokes(page, 30, 30, 170, 230, 10);
  page.paint(220, 10, 410, 250, [](std::int32_t x, std::int32_t y) {
    return static_cast<std::uint8_t>(40 + (x - 220) * 80 / 190 + (y - 10) * 40 / 240);
  });
  strokes(page, 240, 30, 390, 230, 0);
  TavRoot* m = TavKESTO::create(page.source(), TavMRCParamWhiteBG(0, 4, 1), 0);
  ASSERT_NE(m, nullptr);
  const Mask got = masktest::read_mask(m);
  const Mask orvik = orvik_marks(page, 260);
  // Solid: the marks inside the box stay as the ORVIK chain found them.
  EXPECT_GT(count_in(orvik, 30, 30, 170, 230), 200u);
  EXPECT_EQ(count_in(got, 20, 20, 180, 240), count_in(orvik, 20, 20, 180, 240));
  EXPECT_GT(count_in(orvik, 240, 30, 390, 230), 200u);
  // Textured: every pixel of the gradient region goes.
  EXPECT_EQ(count_in(got, 220, 10, 410, 250), 0u);
  EXPECT_EQ(TavRoot::live_count(), live);
}

// Screens of clear ink on clear paper: the mask holds their ink exactly, the fine ones the line
// finder sees no line in included. Beside them: the same screens in mid tones (a grey dot on a
// light grey), a solid dark box and strokes drawn with anti-aliased edges, where the mask stays
// as the marks' rules made it.
TEST(KESTO, TheMaskHoldsTheInkOfBiLevelScreensExactly) {
  const std::int64_t live = TavRoot::live_count();
  LabPage page(600, 300);
  struct Screen {
    const char* what;
    std::int32_t x0, y0, x1, y1, cell;  // a patch of cell x cell squares
    std::uint8_t ink, paper;
    bool exact;
  } screens[] = {
      {"one-pixel checker", 10, 10, 289, 289, 1, 0, 255, true},
      {"three-pixel dots", 300, 10, 439, 144, 3, 20, 250, true},
      {"red-like ink, two-pixel dots", 300, 155, 439, 289, 2, 120, 255, true},
      {"mid-tone checker", 450, 10, 589, 144, 1, 120, 170, false},
  };
  for (const Screen& c : screens)
    page.paint(c.x0, c.y0, c.x1, c.y1, [&c](std::int32_t x, std::int32_t y) {
      return ((x - c.x0) / c.cell + (y - c.y0) / c.cell) % 2 == 0 ? c.ink : c.paper;
    });
  page.paint(450, 155, 589, 200, [](auto, auto) { return std::uint8_t{30}; });
  for (std::int32_t x = 455; x < 580; x += 9)  // strokes 3 wide with edges of mid tone
    page.paint(x, 210, x + 4, 289,
               [x](std::int32_t px, auto) { return static_cast<std::uint8_t>(px == x || px == x + 4 ? 180 : 10); });
  TavRoot* m = TavKESTO::create(page.source(), TavMRCParamWhiteBG(0, 4, 1), 0);
  ASSERT_NE(m, nullptr);
  const Mask got = masktest::read_mask(m);
  const Mask orvik = orvik_marks(page, 300);
  for (const Screen& c : screens) {
    SCOPED_TRACE(c.what);
    std::size_t ink = 0, wrong = 0, orvik_ink = 0;
    for (std::int32_t y = c.y0; y <= c.y1; ++y)
      for (std::int32_t x = c.x0; x <= c.x1; ++x) {
        const bool is_ink = page.px[(static_cast<std::size_t>(y) * page.width + x) * 3] == c.ink;
        ink += is_ink;
        orvik_ink += is_ink && orvik.at(x, y);
        wrong += got.at(x, y) != is_ink;
      }
    if (c.exact) {
      EXPECT_EQ(wrong, 0u);
    } else {
      EXPECT_EQ(count_in(got, c.x0, c.y0, c.x1, c.y1), count_in(orvik, c.x0, c.y0, c.x1, c.y1));
    }
    if (c.cell == 1 && c.exact) {
      EXPECT_LT(orvik_ink * 2, ink);  // the line finder alone misses most of it
    }
  }
  EXPECT_EQ(count_in(got, 450, 155, 589, 205), count_in(orvik, 450, 155, 589, 205));
  EXPECT_EQ(count_in(got, 450, 206, 589, 295), count_in(orvik, 450, 206, 589, 295));
  EXPECT_EQ(TavRoot::live_count(), live);
}

// A one-pixel checker of black and saturated red inside a black area wider than the reach (a red
// halftone in a page that is black around it): the red is paper to the black, so the black of the
// checker joins the mask and the red stays out of it, for the background layer to carry.
TEST(KESTO, TheBlackOfABlackAndRedScreenJoinsTheMaskItsRedDoesNot) {
  const std::int64_t live = TavRoot::live_count();
  LabPage page(200, 120);
  page.paint(20, 10, 179, 109, [](auto, auto) { return std::uint8_t{0}; });
  const std::uint8_t red[3] = {137, 248, 181};
  for (std::int32_t y = 30; y <= 89; ++y)
    for (std::int32_t x = 60; x <= 139; ++x)
      if ((x + y) % 2 != 0) std::copy(red, red + 3, &page.px[(static_cast<std::size_t>(y) * page.width + x) * 3]);
  TavRoot* m = TavKESTO::create(page.source(), TavMRCParamWhiteBG(0, 4, 1), 0);
  ASSERT_NE(m, nullptr);
  const Mask got = masktest::read_mask(m);
  std::size_t wrong = 0;
  for (std::int32_t y = 31; y <= 88; ++y)
    for (std::int32_t x = 61; x <= 138; ++x) wrong += got.at(x, y) != ((x + y) % 2 == 0);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(TavRoot::live_count(), live);
}

// A dark screen drawn as squares of a one-pixel checker (black with red on the left, black with
// paper on the right) between black bars 20 pixels wide, in a black area: the middle of a bar is
// farther from the holes than the screen's reach, yet the whole of the black joins the mask, as
// the half-resolution background cannot hold black beside one-pixel holes; the holes stay out.
TEST(KESTO, SolidBlackBetweenTheCellsOfADarkScreenJoinsItsInk) {
  const std::int64_t live = TavRoot::live_count();
  LabPage page(280, 150);
  page.paint(10, 10, 269, 139, [](auto, auto) { return std::uint8_t{0}; });
  const std::uint8_t red[3] = {137, 248, 181}, paper[3] = {255, 128, 96};
  for (std::int32_t y = 30; y <= 119; ++y)
    for (std::int32_t x = 30; x <= 249; ++x) {
      const bool in_square = (x - 30) % 32 < 12 && (y - 30) % 32 < 12;
      if (in_square && (x + y) % 2 != 0)
        std::copy(x < 140 ? red : paper, (x < 140 ? red : paper) + 3,
                  &page.px[(static_cast<std::size_t>(y) * page.width + x) * 3]);
    }
  TavRoot* m = TavKESTO::create(page.source(), TavMRCParamWhiteBG(0, 4, 1), 0);
  ASSERT_NE(m, nullptr);
  const Mask got = masktest::read_mask(m);
  std::size_t wrong = 0;
  for (std::int32_t y = 20; y <= 129; ++y)
    for (std::int32_t x = 20; x <= 259; ++x)
      wrong += got.at(x, y) != (page.px[(static_cast<std::size_t>(y) * page.width + x) * 3] == 0);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(TavRoot::live_count(), live);
}

TEST(KESTOStrip, SolidityFlagsCompareEachChannelsVarianceWithItsLimit) {
  // Channel values as a two-valued histogram: half at v - s, half at v + s, variance s^2.
  struct Case {
    int spread[3];
    unsigned char flag;
  } cases[] = {
      {{0, 0, 0}, 0},  {{8, 9, 9}, 0},  {{9, 0, 0}, 1},  // 81 >= 80
      {{0, 10, 0}, 1}, {{0, 0, 10}, 1},                  // 100 >= 100
  };
  std::vector<std::vector<TavHistogramData*>*> h{nullptr};
  for (const Case& c : cases) {
    auto* v = new std::vector<TavHistogramData*>;
    for (int ch = 0; ch < 3; ++ch) {
      auto* d = new TavHistogramData(8);
      d->add(static_cast<std::uint32_t>(128 - c.spread[ch]), 5);
      d->add(static_cast<std::uint32_t>(128 + c.spread[ch]), 5);
      v->push_back(d);
    }
    h.push_back(v);
  }
  std::vector<unsigned char> flags;
  const double limits[3] = {80.0, 100.0, 100.0};
  ASSERT_TRUE(TavKESTOStrip::judge_solid_clabel(h, flags, limits));
  ASSERT_EQ(flags.size(), h.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(flags[i + 1], cases[i].flag) << i;
  for (auto* v : h) {
    if (!v) continue;
    for (auto* d : *v) delete d;
    delete v;
  }
}

TEST(KESTO, RefusesMissingAndWrongPages) {
  const std::int64_t live = TavRoot::live_count();
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavKESTO::create(nullptr, TavMRCParamWhiteBG(), 0), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavKESTO::create()"));
  // A refused page stays the caller's.
  const auto refused = [&](TavRoot* page) {
    scope.messager.reports.clear();
    EXPECT_EQ(TavKESTO::create(page, TavMRCParamWhiteBG(), 0), nullptr);
    EXPECT_TRUE(scope.messager.has(-3, "TavKESTO::create()"));
    page->end();
  };
  refused(tavtest::make_source(tavtest::raw_header(20, 20, 8, 1), Page(20, Bytes(20))));
  refused(LabPage(20, 20).source(TavColorType::s_rgb()));
  TavHeader empty = tavtest::raw_header(20, 0, 8, 3);
  empty.color_type = TavColorType::itu_lab();
  refused(tavtest::CountingReader::create(empty));
  EXPECT_EQ(TavKESTOStrip::create(nullptr, nullptr, nullptr, nullptr, 400, true), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavKESTOStrip::create()"));
  EXPECT_EQ(TavMergeStrip::create({}, tavtest::raw_header(4, 4, 1, 1), 4, 0, nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavMergeStrip::create()"));
  EXPECT_EQ(TavRoot::live_count(), live);
}

}  // namespace

namespace {

// The inputs of one strip, 120 x 120: the binarised lightness b (255 on the region), the ORVIK
// marks o, and a Lab page whose inverted lightness ramps across by 3 a column, so that every
// inner part of at least 15 columns is textured (variance 168 at 15 columns). The lightness l is flat: no edges cut the
// region.
struct StripInputs {
  static constexpr std::int32_t kSide = 120;
  Mask region = blank(kSide, kSide), marks = blank(kSide, kSide);
  TavRoot* strip(unsigned resolution) const {
    LabPage ilab(kSide, kSide);
    ilab.paint(0, 0, kSide - 1, kSide - 1,
               [](std::int32_t x, std::int32_t) { return static_cast<std::uint8_t>(3 * x); });
    Page b, l;
    for (std::int32_t y = 0; y < kSide; ++y) {
      Bytes row(kSide);
      for (std::int32_t x = 0; x < kSide; ++x) row[static_cast<std::size_t>(x)] = region.at(x, y) ? 255 : 0;
      b.push_back(row);
      l.emplace_back(kSide, 0);
    }
    TavHeader h8 = tavtest::raw_header(kSide, kSide, 8, 1);
    h8.color_type = TavColorType::icc_lstar();
    return TavKESTOStrip::create(ilab.source(), tavtest::make_source(h8, l), tavtest::make_source(h8, b),
                                 masktest::mask_source(marks, TavColorType::default_gray_reverse()), resolution, false);
  }
};

}  // namespace

TEST(KESTOStrip, TheRegionThinLineAndInnerLimitsScaleWithTheResolution) {
  const std::int64_t live = TavRoot::live_count();
  // At 200 dpi a region needs 40 pixels, columns and rows and a solid square of the 25-pixel
  // thin-line width (25 rows by 24 columns); an inner part needs 15 pixels, columns and rows.
  // A textured region that passes loses its marks; one that fails keeps them. At 400 dpi the
  // limits are 80, 50 and 30.
  struct Case {
    const char* what;
    unsigned resolution;
    std::function<void(StripInputs&)> draw;
    bool cut;
  };
  // A square region with one mark at its centre (the mark widened by two leaves a ring around it).
  const auto square = [](std::int32_t side) {
    return [side](StripInputs& s) {
      masktest::fill(s.region, 10, 10, 10 + side - 1, 10 + side - 1);
      s.marks.at(10 + side / 2, 10 + side / 2) = 1;
    };
  };
  // A 100 x 100 frame of the given thickness, one mark in its left bar.
  const auto frame = [](std::int32_t t) {
    return [t](StripInputs& s) {
      masktest::fill(s.region, 10, 10, 109, 109);
      for (std::int32_t y = 10 + t; y <= 109 - t; ++y)
        for (std::int32_t x = 10 + t; x <= 109 - t; ++x) s.region.at(x, y) = 0;
      s.marks.at(10 + t / 2, 60) = 1;
    };
  };
  // A 60 x 60 region covered by marks but for a hole; widened by two, the hole leaves an inner
  // part of side - 4.
  const auto hole = [](std::int32_t side) {
    return [side](StripInputs& s) {
      masktest::fill(s.region, 10, 10, 69, 69);
      masktest::fill(s.marks, 10, 10, 69, 69);
      for (std::int32_t y = 20; y < 20 + side; ++y)
        for (std::int32_t x = 20; x < 20 + side; ++x) s.marks.at(x, y) = 0;
    };
  };
  const Case cases[] = {
      {"square 40 at 200 dpi", 200, square(40), true},  {"square 39 at 200 dpi", 200, square(39), false},
      {"square 79 at 400 dpi", 400, square(79), false}, {"square 80 at 400 dpi", 400, square(80), true},
      {"frame 24 at 200 dpi", 200, frame(24), true},    {"frame 23 at 200 dpi", 200, frame(23), false},
      {"frame 49 at 400 dpi", 400, frame(49), false},   {"inner 15 at 200 dpi", 200, hole(19), true},
      {"inner 14 at 200 dpi", 200, hole(18), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StripInputs s;
    c.draw(s);
    TavRoot* m = s.strip(c.resolution);
    ASSERT_NE(m, nullptr);
    const Mask got = masktest::read_mask(m);
    EXPECT_EQ(masktest::set_count(got), c.cut ? 0u : masktest::set_count(s.marks));
    if (!c.cut) {
      EXPECT_EQ(got.px, s.marks.px);
    }
  }
  EXPECT_EQ(TavRoot::live_count(), live);
}

TEST(KESTO, OnAColourBackgroundTheMarksStandUnwidenedInOverlappingStrips) {
  const std::int64_t live = TavRoot::live_count();
  // Dark strokes on a tinted page of 300 dpi, 300 x 250.
  LabPage page(300, 250);
  for (std::size_t i = 0; i < page.px.size(); i += 3) page.px[i] = 170, page.px[i + 1] = 150, page.px[i + 2] = 120;
  strokes(page, 20, 20, 280, 230, 30);
  Mask ink = blank(300, 250);
  for (std::int32_t y = 0; y < 250; ++y)
    for (std::int32_t x = 0; x < 300; ++x) ink.at(x, y) = page.px[(static_cast<std::size_t>(y) * 300 + x) * 3] == 30;
  ASSERT_GT(masktest::set_count(ink), 5000u);
  struct Case {
    unsigned lines;
    std::int32_t overlap;
  } cases[] = {
      {0, 0},     // the page as its one strip
      {250, 0},   // one strip of the page's height
      {100, 20},  // strips at 0, 80 and 160, the last of 90 lines, ORed where they overlap
      {120, 75},  // the overlap of 75 stands for half the mean window at 300 dpi
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    TavRoot* m = TavKESTO::create(page.source(), TavMRCParamColorBG(c.lines, 4, 1, 300, c.overlap), 0);
    ASSERT_NE(m, nullptr);
    const TavHeader h(m);
    EXPECT_EQ(h.bits_per_sample, 1);
    EXPECT_EQ(h.height, 250);
    EXPECT_EQ(h.color_type, TavColorType::default_gray_reverse());
    // The mask is the strokes themselves, as on a white background.
    EXPECT_EQ(masktest::read_mask(m).px, ink.px);
  }
  // The three-layer maker takes the same parameters.
  std::vector<TavRoot*> layers = TavMakeMRC3Layers::create(page.source(), TavMRCParamColorBG(100, 4, 1, 300, 20));
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(masktest::read_mask(layers[0]).px, ink.px);
  layers[1]->end();
  layers[2]->end();
  EXPECT_EQ(TavRoot::live_count(), live);
}

TEST(KESTO, OnAColourBackgroundAStripNoTallerThanItsOverlapIsRefused) {
  const std::int64_t live = TavRoot::live_count();
  tavtest::StatusScope scope(true);
  TavRoot* page = LabPage(64, 200).source();
  EXPECT_EQ(TavKESTO::create(page, TavMRCParamColorBG(75, 4, 1, 400, 75), 0), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavKESTO::create()"));
  page->end();
  EXPECT_EQ(TavRoot::live_count(), live);
}

namespace {

// Every link a mask keeps alive: the mask and, through what each link holds, its inputs.
std::vector<TavRoot*> kept_links(TavRoot* mask) {
  std::vector<TavRoot*> seen{mask};
  for (std::size_t i = 0; i < seen.size(); ++i)
    for (TavRoot* h : seen[i]->held())
      if (std::find(seen.begin(), seen.end(), h) == seen.end()) seen.push_back(h);
  return seen;
}

}  // namespace

TEST(KESTO, AMaskOfStripsKeepsOnlyOneBitImagesOnceMade) {
  const std::int64_t live = TavRoot::live_count();
  // Two bands of 260 lines, each with a solid box and a textured gradient that hold marks: every
  // strip labels regions, gathers histograms and cuts the textured one.
  LabPage page(420, 520);
  for (std::int32_t top : {0, 260}) {
    page.paint(10, top + 10, 190, top + 250, [](auto, auto) { return std::uint8_t{110}; });
    strokes(page, 30, top + 30, 170, top + 230, 10);
    page.paint(220, top + 10, 410, top + 250, [top](std::int32_t x, std::int32_t y) {
      return static_cast<std::uint8_t>(40 + (x - 220) * 80 / 190 + (y - top - 10) * 40 / 240);
    });
    strokes(page, 240, top + 30, 390, top + 230, 0);
  }
  struct Case {
    const char* what;
    std::function<TavRoot*()> make;
  } cases[] = {
      {"white, one strip", [&] { return TavKESTO::create(page.source(), TavMRCParamWhiteBG(0, 4, 1), 0); }},
      {"white, 260-line strips", [&] { return TavKESTO::create(page.source(), TavMRCParamWhiteBG(260, 4, 1), 0); }},
      {"white, 130-line strips", [&] { return TavKESTO::create(page.source(), TavMRCParamWhiteBG(130, 4, 1), 0); }},
      {"colour, overlapping strips",
       [&] { return TavKESTO::create(page.source(), TavMRCParamColorBG(200, 4, 1, 400, 40), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TavRoot* m = c.make();
    ASSERT_NE(m, nullptr);
    // The decisions are made: no label image, lightness or page is held, only the strips' masks
    // and the links that place them; nothing else is left alive.
    const std::vector<TavRoot*> kept = kept_links(m);
    for (TavRoot* k : kept) {
      const TavHeader h(k);
      EXPECT_EQ(h.bits_per_sample, 1);
      EXPECT_EQ(h.samples_per_pixel, 1);
    }
    EXPECT_EQ(TavRoot::live_count() - live, static_cast<std::int64_t>(kept.size()));
    const Mask got = masktest::read_mask(m);
    EXPECT_EQ(count_in(got, 220, 10, 410, 250), 0u);
    EXPECT_EQ(count_in(got, 220, 270, 410, 510), 0u);
    EXPECT_GT(count_in(got, 30, 30, 170, 230), 200u);
    EXPECT_GT(count_in(got, 30, 290, 170, 490), 200u);
  }
  EXPECT_EQ(TavRoot::live_count(), live);
}

TEST(KESTOStrip, TheCleanedMaskKeepsNoneOfItsInputsNorItsLabelImages) {
  const std::int64_t live = TavRoot::live_count();
  StripInputs s;
  masktest::fill(s.region, 10, 10, 89, 89);
  s.marks.at(50, 50) = 1;
  masktest::fill(s.region, 95, 10, 118, 118);  // a region too narrow for the limits
  s.marks.at(100, 100) = 1;
  TavRoot* m = s.strip(400);
  ASSERT_NE(m, nullptr);
  const std::vector<TavRoot*> kept = kept_links(m);
  for (TavRoot* k : kept) EXPECT_EQ(TavHeader(k).bits_per_sample, 1);
  EXPECT_EQ(TavRoot::live_count() - live, static_cast<std::int64_t>(kept.size()));
  const Mask got = masktest::read_mask(m);
  EXPECT_EQ(got.at(50, 50), 0);
  EXPECT_EQ(got.at(100, 100), 1);
  EXPECT_EQ(TavRoot::live_count(), live);
}

TEST(KESTOStrip, MarksThatEndEarlyFailTheStripWhenItIsMade) {
  const std::int64_t live = TavRoot::live_count();
  tavtest::StatusScope scope(true);
  // No region, so the marks are the result; they are held when the strip is made, and a source
  // that ends halfway fails there rather than in whoever reads the strip later.
  const std::int32_t side = StripInputs::kSide;
  LabPage ilab(side, side);
  TavHeader h8 = tavtest::raw_header(side, side, 8, 1);
  h8.color_type = TavColorType::icc_lstar();
  TavHeader h1 = tavtest::raw_header(side, side, 1, 1);
  h1.color_type = TavColorType::default_gray_reverse();
  const Page half(static_cast<std::size_t>(side / 2), Bytes(static_cast<std::size_t>((side + 7) / 8), 0x81));
  // The marks themselves are held, with a white background or without.
  for (bool white : {false, true}) {
    SCOPED_TRACE(white);
    scope.messager.reports.clear();
    const std::vector<TavRoot*> inputs{ilab.source(), tavtest::make_source(h8, Page(side, Bytes(side, 0))),
                                       tavtest::make_source(h8, Page(side, Bytes(side, 0))),
                                       tavtest::LinesReader::create(h1, half)};
    EXPECT_EQ(TavKESTOStrip::create(inputs[0], inputs[1], inputs[2], inputs[3], 400, white), nullptr);
    EXPECT_TRUE(scope.messager.has(-1, "tav_create_end()"));
    // A failed factory leaves its inputs to the caller.
    for (TavRoot* in : inputs) in->end();
  }
  EXPECT_EQ(TavRoot::live_count(), live);
}

// An allocation of each place a mask on a white or a colour background allocates from, its first
// and its last, fails in turn: each failed KESTO leaves the page to its caller and no other link
// alive (a failed strip's four inputs included), and when nothing fails the mask is made. Each case
// in two tests, every other failure each: a case runs hundreds of masks.
class KESTOFailures : public ::testing::TestWithParam<int> {};

TEST_P(KESTOFailures, EachFailedAllocationEndsWhatTheMaskTook) {
  const std::int64_t live = TavRoot::live_count();
  tavtest::StatusScope scope(true);
  LabPage page(160, 250);
  strokes(page, 10, 10, 150, 240, 20);
  page.paint(20, 120, 110, 230, [](auto, auto) { return std::uint8_t{110}; });
  struct Case {
    const char* what;
    std::function<TavRoot*(TavRoot*)> make;
  } cases[] = {
      {"colour, one strip", [](TavRoot* p) { return TavKESTO::create(p, TavMRCParamColorBG(0, 4, 1, 300, 0), 0); }},
      {"colour, 100-line strips overlapping by 20",
       [](TavRoot* p) { return TavKESTO::create(p, TavMRCParamColorBG(100, 4, 1, 300, 20), 0); }},
      {"white, one strip", [](TavRoot* p) { return TavKESTO::create(p, TavMRCParamWhiteBG(0, 4, 1), 0); }},
      {"white, 100-line strips", [](TavRoot* p) { return TavKESTO::create(p, TavMRCParamWhiteBG(100, 4, 1), 0); }},
  };
  const Case& c = cases[GetParam() / 2];
  const int half = GetParam() % 2;
  SCOPED_TRACE(c.what);
  // Where the mask allocates from, on a run that fails nothing.
  std::vector<int> points;
  {
    TavRoot* source = page.source();
    TavRoot* mask = nullptr;
    {
      tavtest::AllocationSites sites;
      mask = c.make(source);
      points = sites.failure_points();
      EXPECT_GT(sites.places(), 10u);
    }
    ASSERT_NE(mask, nullptr);
    mask->end();
    ASSERT_EQ(TavRoot::live_count(), live);
  }
  int failures = 0;
  for (std::size_t i = static_cast<std::size_t>(half); i < points.size(); i += 2) {
    const int skip = points[i];
    SCOPED_TRACE(skip);
    TavRoot* source = page.source();
    TavRoot* mask = nullptr;
    bool failed = false;
    {
      tavtest::NothrowFailure failure(skip);
      mask = c.make(source);
      failed = failure.failed();
    }
    ASSERT_TRUE(failed);  // the runs allocate alike up to the one that fails
    if (!mask) {
      ++failures;
      // The page is given back; nothing else the factory made is alive.
      ASSERT_EQ(TavRoot::live_count(), live + 1);
      source->end();
    } else {
      mask->end();
    }
    ASSERT_EQ(TavRoot::live_count(), live);
  }
  EXPECT_GT(failures, 10);
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, KESTOFailures, ::testing::Range(0, 8));
