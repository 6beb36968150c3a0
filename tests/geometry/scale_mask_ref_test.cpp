// Mask-referenced scaling against whole-image models of the two methods: each output sample is
// computed from the clamped source window directly, with the unusable samples replaced as the
// methods say, so the window moves, skips, margins and tables of the links are checked.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/core/color_type.h"
#include "tav/geometry/scale_cubic.h"
#include "tav/geometry/scale_mask_ref.h"

using geomtest::Line;
using geomtest::Lines;
using geomtest::Source;

namespace {

std::int64_t P(std::int64_t x, std::int64_t y) { return (x * y) >> 12; }

int clamp(std::int64_t v, int n) { return static_cast<int>(std::clamp<std::int64_t>(v, 0, n - 1)); }

int at(const Lines& im, int x, int y, int s, int c) {
  return im[static_cast<std::size_t>(y)][static_cast<std::size_t>(x * s + c)];
}

// The usable entry with the smallest key, the first of equals; -1 when none or all are usable.
int pick(const std::vector<bool>& usable, const std::vector<std::int64_t>& key) {
  const auto n = std::count(usable.begin(), usable.end(), true);
  if (n == 0 || n == static_cast<long>(usable.size())) return -1;
  int best = -1;
  std::int64_t least = 0xFF000;
  for (std::size_t t = 0; t < usable.size(); ++t)
    if (usable[t] && key[t] < least) least = key[t], best = static_cast<int>(t);
  return best;
}

// Linear: samples under mask 255. Rows before the centre of line 0 and after that of the last
// line use the lower line alone (vertical fraction 4096); the upper line then is the one the
// window held last.
Lines model_linear(const Lines& im, const Lines& mask, int W, int H, int s, int w, int h) {
  const std::int64_t sx = std::int64_t{W} * 4096 / w, sy = std::int64_t{H} * 4096 / h;
  Lines out(static_cast<std::size_t>(h), Line(static_cast<std::size_t>(w * s)));
  int upper = 0;
  for (int j = 0; j < h; ++j) {
    const std::int64_t y = sy / 2 + 2048 + j * sy;
    const std::int64_t k = y >> 12;
    int top = 0, bottom = 0;
    std::int64_t fy = 4096;
    if (k >= 1 && k < H) {
      top = upper = static_cast<int>(k - 1);
      bottom = static_cast<int>(k);
      fy = y & 4095;
    } else if (k >= H) {
      top = upper;
      bottom = H - 1;
    }
    for (int i = 0; i < w; ++i) {
      const std::int64_t x = sx / 2 + 2048 + i * sx;
      const int left = clamp((x >> 12) - 1, W), right = clamp(x >> 12, W);
      const std::int64_t fx = x & 4095;
      const std::vector<std::int64_t> wt = {P(4096 - fx, 4096 - fy), P(fx, 4096 - fy), P(4096 - fx, fy), P(fx, fy)};
      const int xs[4] = {left, right, left, right}, ys[4] = {top, top, bottom, bottom};
      std::vector<bool> usable(4);
      for (int t = 0; t < 4; ++t) usable[static_cast<std::size_t>(t)] = at(mask, xs[t], ys[t], 1, 0) == 255;
      const int r = pick(usable, wt);
      for (int c = 0; c < s; ++c) {
        std::int64_t sum = 0;
        for (int t = 0; t < 4; ++t) {
          const int u = r >= 0 && !usable[static_cast<std::size_t>(t)] ? r : t;
          sum += at(im, xs[u], ys[u], s, c) * wt[static_cast<std::size_t>(t)];
        }
        out[static_cast<std::size_t>(j)][static_cast<std::size_t>(i * s + c)] =
            static_cast<std::uint8_t>((sum + 2048) >> 12);
      }
    }
  }
  return out;
}

// Cubic: samples under mask 0; the replacement is the usable tap nearest by the product of its
// vertical and horizontal distances.
Lines model_cubic(const Lines& im, const Lines& mask, int W, int H, int s, int w, int h) {
  const std::int64_t sx = std::int64_t{W} * 4096 / w, sy = std::int64_t{H} * 4096 / h;
  Lines out(static_cast<std::size_t>(h), Line(static_cast<std::size_t>(w * s)));
  for (int j = 0; j < h; ++j) {
    const std::int64_t y = sy / 2 + 6144 + j * sy;
    const std::int32_t fy = static_cast<std::int32_t>(y & 4095);
    std::int32_t vw[4];
    TavScaleWidthCC::weights(fy, vw);
    const std::int64_t vd[4] = {4096 + fy, fy, 4096 - fy, 8192 - fy};
    int rows[4];
    for (int t = 0; t < 4; ++t) rows[t] = clamp((y >> 12) - 3 + t, H);
    for (int i = 0; i < w; ++i) {
      const std::int64_t x = sx / 2 + 6144 + i * sx;
      const std::int32_t fx = static_cast<std::int32_t>(x & 4095);
      std::int32_t hw[4];
      TavScaleWidthCC::weights(fx, hw);
      const std::int64_t hd[4] = {4096 + fx, fx, 4096 - fx, 8192 - fx};
      int cols[4];
      for (int t = 0; t < 4; ++t) cols[t] = clamp((x >> 12) - 3 + t, W);
      std::vector<bool> usable(16);
      std::vector<std::int64_t> key(16);
      for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
          usable[static_cast<std::size_t>(4 * a + b)] = at(mask, cols[b], rows[a], 1, 0) == 0;
          key[static_cast<std::size_t>(4 * a + b)] = P(vd[a], hd[b]);
        }
      const int r = pick(usable, key);
      for (int c = 0; c < s; ++c) {
        std::int64_t total = 0;
        for (int a = 0; a < 4; ++a) {
          std::int64_t row = 0;
          for (int b = 0; b < 4; ++b) {
            int u = 4 * a + b;
            if (r >= 0 && !usable[static_cast<std::size_t>(u)]) u = r;
            row += at(im, cols[u % 4], rows[u / 4], s, c) * hw[b];
          }
          total += P(vw[a], row);
        }
        const std::int64_t v = (total + 2048) >> 12;
        out[static_cast<std::size_t>(j)][static_cast<std::size_t>(i * s + c)] =
            static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
      }
    }
  }
  return out;
}

// Nearest neighbour at cell centres, as the cubic method reduces its mask.
Lines model_nn(const Lines& im, int W, int H, int w, int h) {
  const std::int64_t sx = std::int64_t{W} * 4096 / w, sy = std::int64_t{H} * 4096 / h;
  Lines out(static_cast<std::size_t>(h), Line(static_cast<std::size_t>(w)));
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      out[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(
          at(im, static_cast<int>((sx / 2 + i * sx) >> 12), static_cast<int>((sy / 2 + j * sy) >> 12), 1, 0));
  return out;
}

TavHeader layer(int w, int h, int s) {
  return tavtest::image_header(w, h, 8, s, kTavRaw, s == 1 ? TavColorType::s_gray() : TavColorType::s_rgb());
}

// A 0/255 mask; density in 1/256 of 255 entries (0: none, 256: all).
Lines random_mask(int w, int h, int density, unsigned seed) {
  std::mt19937 rng(seed);
  Lines m(static_cast<std::size_t>(h), Line(static_cast<std::size_t>(w)));
  for (auto& l : m)
    for (auto& b : l) b = static_cast<int>(rng() % 256) < density ? 255 : 0;
  return m;
}

Lines run(TavRoot* link) {
  Lines out = geomtest::pull(link);
  link->end();
  return out;
}

}  // namespace

TEST(ScaleMaskRef, MembersMatchTheModels) {
  struct Case {
    int W, H, s, w, h;
  };
  // Enlargements as the reader uses them, reductions that take the skip paths, one-line and
  // one-column images.
  const Case cases[] = {{5, 4, 1, 13, 11}, {7, 3, 3, 20, 9}, {4, 4, 4, 8, 8},  {9, 12, 1, 4, 3},
                        {23, 21, 3, 5, 4}, {6, 1, 1, 12, 5}, {1, 5, 4, 3, 11}, {10, 8, 1, 10, 19}};
  for (const Case& c : cases)
    for (int density : {0, 90, 200, 256})
      for (bool cubic : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << "x" << c.s << " to " << c.w << "x" << c.h << " density "
                                        << density << (cubic ? " cubic" : " linear"));
        const Lines im = geomtest::random_lines(c.W, c.H, c.s, static_cast<unsigned>(c.W * 31 + c.h));
        Lines mask = random_mask(c.W, c.H, density, static_cast<unsigned>(density + c.w));
        if (cubic)
          for (auto& l : mask)
            for (auto& b : l) b = static_cast<std::uint8_t>(255 - b);  // the same samples usable
        TavRoot* image = Source::create(layer(c.W, c.H, c.s), im);
        TavRoot* m = Source::create(layer(c.W, c.H, 1), mask);
        TavRoot* r =
            cubic ? TavScaleMaskRefCC::create(image, m, c.w, c.h) : TavScaleMaskRefLI::create(image, m, c.w, c.h);
        ASSERT_NE(r, nullptr);
        const TavHeader out(r);
        EXPECT_EQ(out.width, c.w);
        EXPECT_EQ(out.height, c.h);
        EXPECT_EQ(out.samples_per_pixel, c.s);
        const Lines want =
            cubic ? model_cubic(im, mask, c.W, c.H, c.s, c.w, c.h) : model_linear(im, mask, c.W, c.H, c.s, c.w, c.h);
        EXPECT_EQ(geomtest::pull(r), want);
        tav_as_read(r)->reset();
        EXPECT_EQ(geomtest::pull(r), want);
        r->end();
      }
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(ScaleMaskRef, BothMethodsOverWholeLayers) {
  // The entry brings the mask to the image's size first: method 0 by the mask as its own mask,
  // method 1 by nearest neighbour. A 1-bit mask is widened to 0 and 255.
  struct Case {
    int IW, IH, s, MW, MH, bits;
  };
  const Case cases[] = {{4, 3, 1, 16, 12, 8}, {5, 5, 3, 20, 15, 8}, {3, 4, 4, 12, 16, 8},
                        {6, 4, 1, 24, 16, 1}, {7, 5, 3, 14, 10, 1}, {4, 4, 4, 9, 13, 1}};
  for (const Case& c : cases)
    for (int method : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.IW << "x" << c.IH << "x" << c.s << " mask " << c.MW << "x" << c.MH << "x"
                                      << c.bits << " method " << method);
      const Lines im = geomtest::random_lines(c.IW, c.IH, c.s, static_cast<unsigned>(c.MW + method));
      const Lines m8 = random_mask(c.MW, c.MH, 40, static_cast<unsigned>(c.MH * 3 + c.s));
      Lines given = m8;
      if (c.bits == 1) {
        given.assign(static_cast<std::size_t>(c.MH), Line(static_cast<std::size_t>((c.MW + 7) / 8)));
        for (int y = 0; y < c.MH; ++y)
          for (int x = 0; x < c.MW; ++x)
            tavtest::set_bit(given[static_cast<std::size_t>(y)], x, at(m8, x, y, 1, 0) != 0);
      }
      TavRoot* image = Source::create(layer(c.IW, c.IH, c.s), im);
      TavRoot* mask =
          Source::create(tavtest::image_header(c.MW, c.MH, c.bits, 1, kTavRaw, TavColorType::s_gray()), given);
      TavRoot* r = TavScaleMaskRef::create(image, mask, method);
      ASSERT_NE(r, nullptr);
      Lines want;
      if (method == 0) {
        const Lines reduced = model_linear(m8, m8, c.MW, c.MH, 1, c.IW, c.IH);
        for (const auto& l : reduced)
          for (auto b : l) EXPECT_TRUE(b == 0 || b == 255);
        want = model_linear(im, reduced, c.IW, c.IH, c.s, c.MW, c.MH);
      } else {
        want = model_cubic(im, model_nn(m8, c.MW, c.MH, c.IW, c.IH), c.IW, c.IH, c.s, c.MW, c.MH);
      }
      EXPECT_EQ(run(r), want);
    }
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(ScaleMaskRef, MethodZeroReducesTheMaskToWhereAnyOfItsWindowIsSet) {
  // 4 x 4 to 2 x 2: each reduced sample's window covers a 2 x 2 block of the mask.
  const Lines mask = {{0, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  TavRoot* r =
      TavScaleMaskRefLI::create(Source::create(layer(4, 4, 1), mask), Source::create(layer(4, 4, 1), mask), 2, 2);
  EXPECT_EQ(run(r), Lines({{255, 0}, {0, 0}}));
}

TEST(ScaleMaskRef, LinearReplacementRules) {
  // 2 x 2 to 4 x 4: output (1, 1) has fx = fy = 1024 over the whole image, weights TL 2304,
  // TR 768, BL 768, BR 256.
  const Lines im = {{0, 255}, {255, 200}};
  const auto pixel = [&](const Lines& mask) {
    const Lines out =
        run(TavScaleMaskRefLI::create(Source::create(layer(2, 2, 1), im), Source::create(layer(2, 2, 1), mask), 4, 4));
    return out[1][1];
  };
  // TL and BR usable: BR, the smaller weight, stands in for TR and BL.
  EXPECT_EQ(pixel({{255, 0}, {0, 255}}), (200 * 1792 + 2048) >> 12);
  // One usable sample gives its own value whatever the weights.
  EXPECT_EQ(pixel({{0, 0}, {0, 255}}), 200);
  EXPECT_EQ(pixel({{0, 255}, {0, 0}}), 255);
  // All or none usable: plain interpolation.
  const int plain = (255 * 768 * 2 + 200 * 256 + 2048) >> 12;
  EXPECT_EQ(pixel({{255, 255}, {255, 255}}), plain);
  EXPECT_EQ(pixel({{0, 0}, {0, 0}}), plain);
}

TEST(ScaleMaskRef, CubicOnAColumnTheTopmostUsableTapWins) {
  // 3 x 2 to 1 x 4: the column position falls on source column 1 (f = 0), so every tap of that
  // column has distance product 0; the topmost usable one, in source line 1, replaces the rest,
  // although column 0's usable taps lie nearer vertically.
  const Lines im = {{0, 0, 0}, {0, 100, 0}};
  const Lines mask = {{0, 255, 255}, {255, 0, 255}};
  const Lines out =
      run(TavScaleMaskRefCC::create(Source::create(layer(3, 2, 1), im), Source::create(layer(3, 2, 1), mask), 1, 4));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0][0], 100);
  EXPECT_EQ(out, model_cubic(im, mask, 3, 2, 1, 1, 4));
}

TEST(ScaleMaskRef, TheImageSizeReturnsTheImageAndEndsTheMask) {
  bool freed = false;
  Source* image = Source::create(layer(3, 3, 3), geomtest::random_lines(3, 3, 3, 2));
  Source* mask = Source::create(layer(3, 3, 1), geomtest::random_lines(3, 3, 1, 3));
  mask->recorder.freed = &freed;
  EXPECT_EQ(TavScaleMaskRefCC::create(image, mask, 3, 3), image);
  EXPECT_TRUE(freed);
  // Through the entry: a mask of the image's size leaves the image as it is.
  Source* m2 = Source::create(layer(3, 3, 1), geomtest::random_lines(3, 3, 1, 4));
  EXPECT_EQ(TavScaleMaskRef::create(image, m2, 0), image);
  image->end();
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(ScaleMaskRef, Refusals) {
  tavtest::StatusScope scope(true);
  struct Case {
    const char* name;
    TavHeader image, mask;
    int method;
    int code;
  };
  TavHeader mapped = layer(4, 4, 1);
  mapped.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8(1, 2));
  const Case cases[] = {
      {"method 2", layer(4, 4, 1), layer(8, 8, 1), 2, -2},
      {"image wider than mask", layer(9, 4, 1), layer(8, 8, 1), 0, -3},
      {"image taller than mask", layer(4, 9, 1), layer(8, 8, 1), 1, -3},
      {"two samples", layer(4, 4, 2), layer(8, 8, 1), 0, -3},
      {"colormap", mapped, layer(8, 8, 1), 1, -3},
      {"mask of 4 bits", layer(4, 4, 1), tavtest::image_header(8, 8, 4, 1), 0, -3},
      {"mask of 3 samples", layer(4, 4, 1), layer(8, 8, 3), 0, -3},
      {"mask width from 2^19", layer(4, 4, 1), layer(1 << 19, 8, 1), 0, -201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source* image = geomtest::make_source(c.image, {});
    Source* mask = geomtest::make_source(c.mask, {});
    scope.messager.reports.clear();
    EXPECT_EQ(TavScaleMaskRef::create(image, mask, c.method), nullptr);
    ASSERT_EQ(scope.messager.reports.size(), 1u);
    EXPECT_TRUE(scope.messager.has(c.code, "TavScaleMaskRef::create()"));
    image->end();
    mask->end();
  }
  scope.messager.reports.clear();
  EXPECT_EQ(TavScaleMaskRef::create(nullptr, nullptr, 0), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleMaskRef::create()"));

  // Members index mask lines with the image's columns, so a mask of another size or layout is
  // refused; the method creates refuse layouts no member takes.
  using Create = TavRoot* (*)(TavRoot*, TavRoot*, int, int);
  struct Member {
    const char* text;
    Create create;
    TavHeader image, mask;
  };
  const Member members[] = {
      {"TavScaleMaskRefLI8::create()", TavScaleMaskRefLI8::create, layer(4, 4, 1), layer(3, 4, 1)},
      {"TavScaleMaskRefLI24::create()", TavScaleMaskRefLI24::create, layer(4, 4, 3), layer(4, 5, 1)},
      {"TavScaleMaskRefCC32::create()", TavScaleMaskRefCC32::create, layer(4, 4, 4), layer(2, 2, 1)},
      {"TavScaleMaskRefCC8::create()", TavScaleMaskRefCC8::create, layer(4, 4, 1), tavtest::image_header(4, 4, 1, 1)},
      {"TavScaleMaskRefCC24::create()", TavScaleMaskRefCC24::create, layer(4, 4, 1), layer(4, 4, 1)},
      {"TavScaleMaskRefLI::create()", TavScaleMaskRefLI::create, layer(4, 4, 2), layer(4, 4, 1)},
      {"TavScaleMaskRefCC::create()", TavScaleMaskRefCC::create, layer(4, 4, 3), layer(4, 4, 3)},
  };
  for (const Member& m : members) {
    SCOPED_TRACE(m.text);
    Source* image = geomtest::make_source(m.image, {});
    Source* mask = geomtest::make_source(m.mask, {});
    scope.messager.reports.clear();
    EXPECT_EQ(m.create(image, mask, 8, 8), nullptr);
    ASSERT_EQ(scope.messager.reports.size(), 1u);
    EXPECT_TRUE(scope.messager.has(-3, m.text));
    EXPECT_EQ(m.create(image, mask, 0, 8), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, m.text));
    image->end();
    mask->end();
  }
  EXPECT_EQ(TavRoot::live_count(), 0);
}
