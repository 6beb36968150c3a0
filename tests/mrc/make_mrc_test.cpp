#include "tav/mrc/make_mrc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "mrc/orvik_support.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/color_type.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<Bytes>;

// A Lab page 64 x 48: paper, a dark neutral bar (L 40) and a light tint (L 200, a 160).
Rows page_rows() {
  Rows rows(48, Bytes(64 * 3));
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      std::uint8_t* p = &rows[y][x * 3];
      p[0] = 255, p[1] = 128, p[2] = 96;
      if (x >= 8 && x < 12 && y >= 4 && y < 40) p[0] = 40;
      if (x >= 30 && x < 60 && y >= 10 && y < 30) p[0] = 200, p[1] = 160;
    }
  return rows;
}

TavRoot* lab_page(TavColorType* type = TavColorType::itu_lab(), std::int32_t bits = 8) {
  TavHeader h = tavtest::raw_header(64, 48, bits, 3);
  h.color_type = type;
  Rows rows = page_rows();
  if (bits == 16)
    for (auto& r : rows) r.resize(r.size() * 2);
  return tavtest::make_source(h, rows);
}

struct Maker {
  const char* text;
  std::function<std::vector<TavRoot*>(TavRoot*)> make;
  std::size_t layers;
};

const Maker kMakers[] = {
    {"TavMakeMRC3Layers::create()", [](TavRoot* l) { return TavMakeMRC3Layers::create(l, 16u); }, 3},
    {"TavMakeMRC2LayersFore::create()", [](TavRoot* l) { return TavMakeMRC2LayersFore::create(l); }, 2},
    {"TavMakeMRC2LayersBack::create()", [](TavRoot* l) { return TavMakeMRC2LayersBack::create(l); }, 2},
};

TEST(MakeMRC, EveryMakerGivesAGrayReverseMaskFirstAndColourLayersOfThePageSize) {
  const std::int64_t live = TavRoot::live_count();
  for (const Maker& m : kMakers) {
    SCOPED_TRACE(m.text);
    auto layers = m.make(lab_page());
    ASSERT_EQ(layers.size(), m.layers);
    for (TavRoot* l : layers) ASSERT_NE(l, nullptr);
    const TavHeader mask(layers[0]);
    EXPECT_EQ(mask.bits_per_sample, 1);
    EXPECT_EQ(mask.color_type, TavColorType::default_gray_reverse());
    for (std::size_t i = 1; i < layers.size(); ++i) {
      const TavHeader h(layers[i]);
      EXPECT_EQ(h.bits_per_sample, 8);
      EXPECT_EQ(h.samples_per_pixel, 3);
      EXPECT_EQ(h.width, 64);
      EXPECT_EQ(h.height, 48);
    }
    // Read the layers one after another, as the writer does.
    const masktest::Mask bits = masktest::read_mask(layers[0]);
    // The dark neutral bar is foreground for the lightness and colour-distance masks.
    if (m.layers == 2) {
      EXPECT_EQ(bits.at(9, 20), 1);
      EXPECT_EQ(bits.at(2, 2), 0);
      EXPECT_EQ(bits.at(40, 20), 0);  // the light tint
    }
    for (std::size_t i = 1; i < layers.size(); ++i) {
      auto* r = tav_as_read(layers[i]);
      Bytes line(static_cast<std::size_t>(r->line_size()));
      for (int y = 0; y < 48; ++y) ASSERT_EQ(r->read(line.data()), 64 * 3) << i << " " << y;
      layers[i]->end();
    }
  }
  EXPECT_EQ(TavRoot::live_count(), live);
}

TEST(MakeMRC, NullLinksAndWrongPagesAreRefused) {
  const std::int64_t live = TavRoot::live_count();
  tavtest::StatusScope scope(true);
  for (const Maker& m : kMakers) {
    SCOPED_TRACE(m.text);
    scope.messager.reports.clear();
    EXPECT_TRUE(m.make(nullptr).empty());
    EXPECT_TRUE(scope.messager.has(-1, m.text));
    for (TavRoot* page :
         {lab_page(TavColorType::s_rgb()), lab_page(TavColorType::itu_lab(), 16), lab_page(TavColorType::icc_lab())}) {
      scope.messager.reports.clear();
      EXPECT_TRUE(m.make(page).empty());
      EXPECT_TRUE(scope.messager.has(-3, m.text));
      page->end();
    }
    // A page without lines or columns has no strips or blocks to cut.
    for (auto [w, h] : {std::pair{64, 0}, std::pair{0, 48}}) {
      TavHeader empty = tavtest::raw_header(w, h, 8, 3);
      empty.color_type = TavColorType::itu_lab();
      TavRoot* page = tavtest::CountingReader::create(empty);
      scope.messager.reports.clear();
      EXPECT_TRUE(m.make(page).empty());
      EXPECT_TRUE(scope.messager.has(-3, m.text));
      page->end();
    }
  }
  EXPECT_EQ(TavRoot::live_count(), live);
}

// Every line of each layer, the layers read in the given order; with lag >= 0 they are read
// together instead, the mask lag lines ahead of the others.
std::vector<Rows> read_layers(std::vector<TavRoot*>& layers, const std::vector<std::size_t>& order, int lag = -1) {
  std::vector<Rows> out(layers.size());
  const auto one = [&](std::size_t i) {
    Bytes line(static_cast<std::size_t>(tav_as_read(layers[i])->line_size()));
    ASSERT_GT(tav_as_read(layers[i])->read(line.data()), 0) << i;
    out[i].push_back(line);
  };
  if (lag < 0) {
    for (std::size_t i : order)
      for (int y = 0; y < 48; ++y) one(i);
  } else {
    for (int y = 0; y < 48 + lag; ++y) {
      if (y < 48) one(0);
      if (y >= lag)
        for (std::size_t i = 1; i < layers.size(); ++i) one(i);
    }
  }
  for (TavRoot* l : layers) l->end();
  return out;
}

TEST(MakeMRC, TheThreeLayerMakerHoldsThePageTheTwoLayerMakersStreamIt) {
  const std::int64_t live = TavRoot::live_count();
  // Three layers: the page is read once, inside the factory, whatever order the layers are read in.
  {
    auto* page = static_cast<tavtest::CountingReader*>(lab_page());
    const auto calls = page->calls;
    std::vector<TavRoot*> layers = TavMakeMRC3Layers::create(page, 16u);
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(calls->lines_read, 48);
    const std::vector<Rows> backwards = read_layers(layers, {2, 1, 0});
    EXPECT_EQ(calls->lines_read, 48);
    EXPECT_EQ(calls->resets, 0);
    layers = TavMakeMRC3Layers::create(lab_page(), 16u);
    EXPECT_EQ(read_layers(layers, {0, 1, 2}), backwards);
  }
  // Two layers: nothing is read before the layers are; read together they take each page line
  // once, and the background maker's 27-line fan-out lets its mask run well ahead. A layer read
  // to its end before the other makes the page be read again, with the same layers.
  struct Case {
    std::size_t maker;
    int lag;
    bool once;
  } cases[] = {{2, 0, true}, {2, 24, true}, {2, 32, false}, {2, 48, false}, {1, 48, false}};
  for (const Case& c : cases) {
    const Maker& m = kMakers[c.maker];
    SCOPED_TRACE(testing::Message() << m.text << " lag " << c.lag);
    auto* page = static_cast<tavtest::CountingReader*>(lab_page());
    const auto calls = page->calls;
    std::vector<TavRoot*> layers = m.make(page);
    ASSERT_EQ(layers.size(), m.layers);
    EXPECT_EQ(calls->lines_read, 0);
    const std::vector<Rows> got = read_layers(layers, {}, c.lag);
    EXPECT_EQ(calls->lines_read == 48 && calls->resets == 0, c.once) << calls->lines_read << " " << calls->resets;
    layers = m.make(lab_page());
    EXPECT_EQ(read_layers(layers, {0, 1}), got);
  }
  EXPECT_EQ(TavRoot::live_count(), live);
}

TEST(MakeMRC, ALayerThatFailsAfterTheMaskLeavesNoLayers) {
  const std::int64_t live = TavRoot::live_count();
  for (bool returning : {true, false}) {
    SCOPED_TRACE(returning ? "returning observer" : "throwing observer");
    tavtest::StatusScope scope(returning);
    // Background method 7 does not exist: the background factory refuses it once the mask stands,
    // and the layers made so far go with the refusal.
    TavRoot* page = lab_page();
    std::vector<TavRoot*> layers;
    try {
      layers = TavMakeMRC3Layers::create(page, TavMRCParamWhiteBG(0, 4, 7));
    } catch (const TavStatus& s) {
      EXPECT_EQ(s.code, -2);
    }
    EXPECT_TRUE(layers.empty());
    EXPECT_TRUE(scope.messager.has(-2, "TavMakeBack::create()"));
    page->end();
    EXPECT_EQ(TavRoot::live_count(), live);
  }
}

TEST(MakeMRC, AFailedSegmentationLeavesNothingBehind) {
  const std::int64_t live = TavRoot::live_count();
  tavtest::StatusScope scope(true);
  // A colour-background strip no taller than its overlap: the segmentation refuses it.
  TavRoot* page = lab_page();
  EXPECT_TRUE(TavMakeMRC3Layers::create(page, TavMRCParamColorBG(75, 4, 1, 400, 75)).empty());
  EXPECT_TRUE(scope.messager.has(-2, "TavKESTO::create()"));
  EXPECT_TRUE(scope.messager.has(-1, "TavMakeMRC3Layers::create()"));
  page->end();
  EXPECT_EQ(TavRoot::live_count(), live);
}

// A colour-background resolution asks for a mean window of resolution x 15 / 40 + 1 lines
// square; one wider than twice the page's longer side covers the whole page from every pixel and
// only costs memory (37501 lines square at 100000 dpi). Such resolutions are refused before the
// segmentation builds anything; those the page can use are served.
TEST(MakeMRC, ColourBackgroundResolutionsBeyondThePageAreRefused) {
  const std::int64_t live = TavRoot::live_count();
  struct Case {
    std::int32_t resolution;
    bool served;
  } cases[] = {
      {100000, false}, {0x7FFFFFFF, false},  // 64-bit arithmetic: no wrap to a small window
      {344, false},                          // window 130 on a page of 64 x 48
      {343, true},                           // window 129 = 2 x 64 + 1
      {300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resolution);
    tavtest::StatusScope scope(true);
    TavRoot* page = lab_page();
    std::vector<TavRoot*> layers = TavMakeMRC3Layers::create(page, TavMRCParamColorBG(0, 4, 1, c.resolution, 0));
    if (c.served) {
      ASSERT_EQ(layers.size(), 3u);
      EXPECT_TRUE(scope.messager.reports.empty());
      ASSERT_NE(layers[0], nullptr);
      EXPECT_EQ(masktest::read_mask(layers[0]).height, 48);  // which ends it
      for (TavRoot* l : {layers[1], layers[2]}) {
        ASSERT_NE(l, nullptr);
        l->end();
      }
    } else {
      EXPECT_TRUE(layers.empty());
      ASSERT_FALSE(scope.messager.reports.empty());
      EXPECT_EQ(scope.messager.reports.front().code, -2);
      EXPECT_EQ(scope.messager.reports.front().text, "TavKESTO::create()");
      page->end();
    }
    EXPECT_EQ(TavRoot::live_count(), live);
  }
}

TEST(MakeMRC, EveryMakerSeparatesPagesOfAFewPixels) {
  const std::int64_t live = TavRoot::live_count();
  tavtest::StatusScope scope(true);
  // Smaller than the line finder's coarsest scale in one direction or both, in one strip or several.
  struct Case {
    std::int32_t w, h;
  } cases[] = {{1, 1}, {8, 2}, {13, 5}, {40, 11}, {11, 40}};
  for (const Case& c : cases) {
    TavHeader h = tavtest::raw_header(c.w, c.h, 8, 3);
    h.color_type = TavColorType::itu_lab();
    Rows rows(static_cast<std::size_t>(c.h), Bytes(static_cast<std::size_t>(c.w) * 3, 128));
    for (const Maker& m : kMakers) {
      SCOPED_TRACE(testing::Message() << m.text << " " << c.w << " x " << c.h);
      std::vector<TavRoot*> layers = m.make(tavtest::make_source(h, rows));
      ASSERT_EQ(layers.size(), m.layers);
      for (TavRoot* l : layers) {
        ASSERT_NE(l, nullptr);
        const TavHeader lh(l);
        EXPECT_EQ(lh.width, c.w);
        EXPECT_EQ(lh.height, c.h);
        auto* r = tav_as_read(l);
        Bytes line(static_cast<std::size_t>(r->line_size()));
        for (std::int32_t y = 0; y < c.h; ++y) ASSERT_EQ(r->read(line.data()), r->line_size()) << y;
        l->end();
      }
    }
  }
  EXPECT_TRUE(scope.messager.reports.empty());
  EXPECT_EQ(TavRoot::live_count(), live);
}

}  // namespace

// A page that ends before its last line cannot be segmented: the maker says the input ended
// (the segmentation's -11), not that memory ran out, and nothing is left behind.
TEST(MakeMRC, APageThatEndsEarlyIsRefusedAsEnded) {
  const std::int64_t live = TavRoot::live_count();
  tavtest::StatusScope scope(true);
  TavHeader h = tavtest::raw_header(64, 48, 8, 3);
  h.color_type = TavColorType::itu_lab();
  Rows rows = page_rows();
  rows.resize(20);
  TavRoot* page = tavtest::make_source(h, rows);
  EXPECT_TRUE(TavMakeMRC3Layers::create(page, 16u).empty());
  EXPECT_TRUE(scope.messager.has(-11, "TavMakeMRC3Layers::create()"));
  EXPECT_FALSE(scope.messager.has(-1, "TavMakeMRC3Layers::create()"));
  page->end();
  EXPECT_EQ(TavRoot::live_count(), live);
}
