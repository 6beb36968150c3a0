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
    for (TavRoot* page : {lab_page(TavColorType::s_rgb()), lab_page(TavColorType::itu_lab(), 16),
                          lab_page(TavColorType::icc_lab())}) {
      scope.messager.reports.clear();
      EXPECT_TRUE(m.make(page).empty());
      EXPECT_TRUE(scope.messager.has(-3, m.text));
      page->end();
    }
  }
  EXPECT_EQ(TavRoot::live_count(), live);
}

}  // namespace
