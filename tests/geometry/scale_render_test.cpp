// The scalings the page render chooses by its SCALE_BLK setting, end to end on a 600-dpi A4
// bi-level page and on an 8-bit indexed page: sizes, depths, and that a filled box and thin
// strokes come through as each method promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/core/color_type.h"
#include "tav/geometry/scale.h"

using geomtest::Line;
using geomtest::Lines;
using geomtest::Source;

namespace {

constexpr std::int32_t kW = 4961, kH = 7016;  // 600-dpi A4
// The bitmap at zoom 50 in the fit modes, and at zoom 50 in mode 0.
constexpr int kDw = 298, kDh = 421, kHalfW = 2481, kHalfH = 3508;

// A filled box [1000, 2000)^2, a one-line stroke at y = 5000 over x in [500, 4500) and a
// one-column stroke at x = 3001 over y in [3000, 6000), on a page of width w and height h.
enum class Ink { none, box, stroke };
Ink ink_at(std::int32_t x, std::int32_t y, double sx, double sy) {
  const auto X = static_cast<std::int32_t>(x / sx), Y = static_cast<std::int32_t>(y / sy);
  if (X >= 1000 && X < 2000 && Y >= 1000 && Y < 2000) return Ink::box;
  if ((y == static_cast<std::int32_t>(5000 * sy) && X >= 500 && X < 4500) ||
      (x == static_cast<std::int32_t>(3001 * sx) && Y >= 3000 && Y < 6000))
    return Ink::stroke;
  return Ink::none;
}

// Set bits are black (gray reverse), as in the spool's planes.
Source* bilevel_page() {
  Lines lines(kH, Line((kW + 7) / 8));
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x)
      if (ink_at(x, y, 1, 1) != Ink::none) tavtest::set_bit(lines[static_cast<std::size_t>(y)], x, true);
  return Source::create(tavtest::image_header(kW, kH, 1, 1, kTavRaw, TavColorType::s_gray_reverse()), lines);
}

// The same drawing at 300 dpi in indices: 0 white, 1 black box, 2 red strokes.
constexpr std::int32_t kIW = 2480, kIH = 3508;
Source* indexed_page() {
  TavHeader h = tavtest::image_header(kIW, kIH, 8, 1, kTavRaw, TavColorType::s_rgb());
  auto* map = new TavColormapUInt8x3(3);
  const int rgb[3][3] = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}};
  for (int e = 0; e < 3; ++e)
    for (int c = 0; c < 3; ++c) map->set(e, c, rgb[e][c]);
  h.colormap = TavCountedPtr<TavColormap>(map);
  Lines lines(kIH, Line(kIW));
  for (std::int32_t y = 0; y < kIH; ++y)
    for (std::int32_t x = 0; x < kIW; ++x) {
      const Ink k = ink_at(x, y, 0.5, 0.5);
      lines[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = k == Ink::box ? 1 : k == Ink::stroke ? 2 : 0;
    }
  return Source::create(h, lines);
}

// The chain of a SCALE_BLK setting over a page of w x h to the bitmap dw x dh (no split).
TavRoot* render_scale(TavRoot* page, int setting, int w, int h, int dw, int dh) {
  switch (setting) {
    case 1: return TavScale::create(page, dw, dh, TavScale::Projection());
    case 2: return TavScale::create(page, dw, dh, TavScale::BinaryOr());
    case 3:
      return TavScale::create(TavScale::create(page, dw, dh, TavScale::MinLightness()), dw, dh, TavScale::Linear());
    default:
      if (dw >= w / 2 && dh >= h / 2) return TavScale::create(page, dw, dh, TavScale::NearestNeighbor());
      return TavScale::create(TavScale::create(page, w / 2, h / 2, TavScale::MinLightness()), dw, dh,
                              TavScale::Linear());
  }
}

struct Image {
  TavHeader h;
  Lines lines;
  // Sample c of pixel (x, y); a 1-bit image answers its bit.
  int at(int x, int y, int c = 0) const {
    const Line& l = lines[static_cast<std::size_t>(y)];
    if (h.bits_per_sample == 1) return tavtest::get_bit(l, x) ? 1 : 0;
    return l[static_cast<std::size_t>(x * h.samples_per_pixel + c)];
  }
  // The largest sample c along row y.
  int row_max(int y, int c = 0) const {
    int m = 0;
    for (int x = 0; x < h.width; ++x) m = std::max(m, at(x, y, c));
    return m;
  }
};

Image render(TavRoot* page, int setting, int w, int h, int dw, int dh) {
  TavRoot* r = render_scale(page, setting, w, h, dw, dh);
  Image im{TavHeader(r), geomtest::pull(r)};
  r->end();
  return im;
}

}  // namespace

TEST(ScaleRender, EverySettingOnABilevelA4Page) {
  struct Case {
    int setting, dw, dh, bits;
    int black;            // the value of a black box pixel
    bool strokes_remain;  // a one-line stroke leaves a trace in its row
  };
  // Nearest neighbour keeps every other line, and linear interpolation after halving samples two
  // of every eight lines: those may lose a thin stroke. The others keep it.
  const Case cases[] = {
      {0, kHalfW, kHalfH, 1, 1, false},  // nearest neighbour
      {0, kDw, kDh, 8, 255, false},      // darkest to half size, then linear
      {1, kDw, kDh, 8, 255, true},       // projection averages the stroke in
      {2, kDw, kDh, 1, 1, true},         // OR keeps any black
      {3, kDw, kDh, 8, 255, true},       // darkest, then linear at the same size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "SCALE_BLK " << c.setting << " to " << c.dw << "x" << c.dh);
    const Image im = render(bilevel_page(), c.setting, kW, kH, c.dw, c.dh);
    EXPECT_EQ(im.h.width, c.dw);
    EXPECT_EQ(im.h.height, c.dh);
    EXPECT_EQ(im.h.bits_per_sample, c.bits);
    EXPECT_EQ(im.h.color_type, TavColorType::s_gray_reverse());
    ASSERT_EQ(im.lines.size(), static_cast<std::size_t>(c.dh));
    const double sx = static_cast<double>(c.dw) / kW, sy = static_cast<double>(c.dh) / kH;
    EXPECT_EQ(im.at(static_cast<int>(1500 * sx), static_cast<int>(1500 * sy)), c.black);
    EXPECT_EQ(im.at(static_cast<int>(4000 * sx), static_cast<int>(1000 * sy)), 0);
    if (c.strokes_remain) {
      EXPECT_GT(im.row_max(static_cast<int>(5000 * sy)), 0);
    }
  }
  // Only the reductions that keep black strokes whole show the thin stroke at full strength.
  const Image dark = render(bilevel_page(), 3, kW, kH, kDw, kDh);
  EXPECT_EQ(dark.row_max(static_cast<int>(5000.0 * kDh / kH)), 255);
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(ScaleRender, EverySettingOnAnIndexedPage) {
  struct Case {
    int setting, dw, dh, samples;
    bool indices;  // the colormap is kept
    bool strokes_remain;
  };
  const Case cases[] = {{0, kIW / 2, kIH / 2, 1, true, false},
                        {0, kDw, kDh, 3, false, false},
                        {1, kDw, kDh, 3, false, true},
                        {3, kDw, kDh, 3, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "SCALE_BLK " << c.setting << " to " << c.dw << "x" << c.dh);
    const Image im = render(indexed_page(), c.setting, kIW, kIH, c.dw, c.dh);
    EXPECT_EQ(im.h.width, c.dw);
    EXPECT_EQ(im.h.height, c.dh);
    EXPECT_EQ(im.h.bits_per_sample, 8);
    EXPECT_EQ(im.h.samples_per_pixel, c.samples);
    EXPECT_EQ(static_cast<bool>(im.h.colormap), c.indices);
    const double sx = static_cast<double>(c.dw) / kIW, sy = static_cast<double>(c.dh) / kIH;
    const int bx = static_cast<int>(750 * sx), by = static_cast<int>(750 * sy);
    const int wx = static_cast<int>(2000 * sx), wy = static_cast<int>(500 * sy);
    if (c.indices) {
      EXPECT_EQ(im.at(bx, by), 1);
      EXPECT_EQ(im.at(wx, wy), 0);
    } else {
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(im.at(bx, by, ch), 0);
        EXPECT_EQ(im.at(wx, wy, ch), 255);
      }
      // The red stroke's row: some pixel is redder than it is green.
      const int y = static_cast<int>(2500 * sy);
      bool red = false;
      for (int x = 0; x < im.h.width; ++x) red = red || im.at(x, y, 0) > im.at(x, y, 1);
      if (c.strokes_remain) {
        EXPECT_TRUE(red);
      }
    }
  }
  // OR reduction is for bi-level pages: the render of an 8-bit page fails with the pass's report.
  tavtest::StatusScope scope(true);
  Source* page = indexed_page();
  EXPECT_EQ(render_scale(page, 2, kIW, kIH, kDw, kDh), nullptr);
  EXPECT_EQ(scope.messager.reports.front().code, -3);
  page->end();
  EXPECT_EQ(TavRoot::live_count(), 0);
}
