#include "tav/mrc/kesto.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "mrc/orvik_support.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/color_type.h"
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
        for (std::int32_t x = 0; x < width; ++x) row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(255 - p[x * 3]);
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

// What the mask is when no region survives: each strip's ORVIK marks widened by the 2 x 2 window
// (right and down, inside the strip), placed at the strip's first line.
Mask widened_orvik(const LabPage& page, unsigned lines) {
  auto strips = TavORVIKForKESTO::create(page.inverted_lightness(), lines, 0);
  Mask whole = blank(page.width, page.height);
  std::int32_t top = 0;
  for (TavRoot* s : strips) {
    const Mask m = masktest::read_mask(s);
    for (std::int32_t y = 0; y < m.height; ++y)
      for (std::int32_t x = 0; x < m.width; ++x) {
        bool any = false;
        for (std::int32_t dy = 0; dy < 2; ++dy)
          for (std::int32_t dx = 0; dx < 2; ++dx)
            if (x + dx < m.width && y + dy < m.height && m.at(x + dx, y + dy)) any = true;
        whole.at(x, top + y) = any;
      }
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

TEST(KESTO, WithoutDarkRegionsTheMaskIsTheWidenedORVIKMaskOfEachStrip) {
  const std::int64_t live = TavRoot::live_count();
  // 250 lines in 100-line strips: strips at 0, 100 and 200, the last of 50 lines.
  LabPage page(160, 250);
  strokes(page, 10, 10, 150, 240, 20);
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
    const Mask want = widened_orvik(page, c.orvik_lines);
    EXPECT_GT(masktest::set_count(want), 500u);
    EXPECT_EQ(got.px, want.px) << c.lines;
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
  const Mask orvik = widened_orvik(page, 260);
  // Solid: the marks inside the box stay as the ORVIK chain found them.
  EXPECT_GT(count_in(orvik, 30, 30, 170, 230), 200u);
  EXPECT_EQ(count_in(got, 20, 20, 180, 240), count_in(orvik, 20, 20, 180, 240));
  EXPECT_GT(count_in(orvik, 240, 30, 390, 230), 200u);
  // Textured: every pixel of the gradient region goes.
  EXPECT_EQ(count_in(got, 220, 10, 410, 250), 0u);
  EXPECT_EQ(TavRoot::live_count(), live);
}

TEST(KESTOStrip, SolidityFlagsCompareEachChannelsVarianceWithItsLimit) {
  // Channel values as a two-valued histogram: half at v - s, half at v + s, variance s^2.
  struct Case {
    int spread[3];
    unsigned char flag;
  } cases[] = {
      {{0, 0, 0}, 0}, {{8, 9, 9}, 0}, {{9, 0, 0}, 1},  // 81 >= 80
      {{0, 10, 0}, 1}, {{0, 0, 10}, 1},                // 100 >= 100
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
