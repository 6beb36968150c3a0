// Conditional operations: both members against a pixel model over placements and clipping,
// the listed cases, skip across the mask's band, conforming through the front door, refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/image_source.h"
#include "support/lines.h"
#include "support/status_seam.h"
#include "tav/color/pixel_conditional.h"
#include "tav/core/color_type.h"

using namespace pixelop;
using Type = TavColorType;
using Opaque = TavPixelOperator::Opaque;

namespace {

struct Images {
  TavHeader b, m, o;
  Lines base, mask, overlay;
};

// The model: where the mask (at x, y, cut to the base and to the overlay) is set, the overlay.
Lines conditional_model(const Images& im, int x, int y) {
  Lines out = im.base;
  const int s = im.b.samples_per_pixel;
  const int cw = std::min(im.m.width, im.o.width);
  const int ch = std::min(im.m.height, im.o.height);
  for (int j = 0; j < ch; ++j)
    for (int i = 0; i < cw; ++i) {
      const int bx = x + i, by = y + j;
      if (bx < 0 || by < 0 || bx >= im.b.width || by >= im.b.height) continue;
      if (!get_bit(im.mask[static_cast<std::size_t>(j)], i)) continue;
      Bytes& q = out[static_cast<std::size_t>(by)];
      const Bytes& v = im.overlay[static_cast<std::size_t>(j)];
      if (im.b.bits_per_sample == 1)
        set_bit(q, bx, get_bit(v, i));
      else
        for (int k = 0; k < s; ++k) q[static_cast<std::size_t>(bx * s + k)] = v[static_cast<std::size_t>(i * s + k)];
    }
  return out;
}

Images random_images(std::mt19937& rng, int bits, int s, int bw, int bh, int mw, int mh, int ow, int oh) {
  Images im;
  im.b = make_header(bw, bh, bits, s);
  im.m = make_header(mw, mh, 1, 1);
  im.o = make_header(ow, oh, bits, s);
  im.base = random_lines(rng, bh, raw_line_bytes(im.b));
  im.mask = random_lines(rng, mh, raw_line_bytes(im.m));
  im.overlay = random_lines(rng, oh, raw_line_bytes(im.o));
  return im;
}

TavRoot* family(const Images& im, int x, int y) {
  std::vector<TavRoot*> links{raw_source(im.b, im.base), raw_source(im.m, im.mask), raw_source(im.o, im.overlay)};
  return TavPixelConditionalOP<Opaque>::create(links, x, y);
}

// Every line, then the link ended; room to spare past the line size.
Lines take(TavRoot* link) { return tavtest::take_all(link, 16); }

}  // namespace

TEST(PixelConditional, BothMembersMatchTheModel) {
  struct Case {
    int bits, s, bw, bh, mw, mh, ow, oh, x, y;
  } cases[] = {
      {1, 1, 40, 8, 13, 5, 13, 5, 3, 1},
      {1, 1, 40, 8, 13, 5, 13, 5, 16, 2},
      {1, 1, 40, 8, 16, 5, 20, 6, 5, 0},
      {1, 1, 40, 8, 9, 3, 9, 3, 31, 5},
      {1, 1, 40, 8, 60, 20, 50, 30, -7, -3},
      {1, 1, 12, 3, 5, 3, 5, 3, 7, 0},
      {8, 3, 30, 6, 10, 4, 10, 4, 2, 1},
      {8, 3, 30, 6, 17, 4, 12, 5, -3, 3},
      {8, 1, 30, 6, 8, 6, 8, 6, 22, 0},
      {8, 4, 30, 6, 40, 9, 35, 7, -1, -2},
      {1, 1, 200, 200, 100, 100, 80, 120, -10, -10},  // both clipped to 70 x 90 from (10, 10)
      {8, 3, 200, 200, 100, 100, 80, 120, -10, -10},
  };
  std::mt19937 rng(21);
  for (const auto& c : cases) {
    const Images im = random_images(rng, c.bits, c.s, c.bw, c.bh, c.mw, c.mh, c.ow, c.oh);
    Lines out = take(family(im, c.x, c.y));
    Lines expected = conditional_model(im, c.x, c.y);
    EXPECT_EQ(out, expected) << c.bits << "-bit " << c.bw << "x" << c.bh << " mask " << c.mw << "x" << c.mh << " at "
                             << c.x << "," << c.y;
  }
}

TEST(PixelConditional, ListedCases) {
  // 1-bit at x = 3, mask 101 with set bits beyond its width; base clear, overlay set.
  Images one{make_header(16, 1, 1, 1), make_header(3, 1, 1, 1), make_header(3, 1, 1, 1), {{0, 0}}, {{0xBF}}, {{0xFF}}};
  EXPECT_EQ(take(family(one, 3, 0)), (Lines{{0x14, 0x00}}));
  // RGB, mask of 10 pixels 0x81 0x40: pixels 0, 7 and 9.
  Bytes overlay(30);
  for (std::size_t i = 0; i < overlay.size(); ++i) overlay[i] = static_cast<std::uint8_t>(i + 1);
  Images rgb{make_header(10, 1, 8, 3), make_header(10, 1, 1, 1),
             make_header(10, 1, 8, 3), {Bytes(30)},
             {{0x81, 0x40}},           {overlay}};
  Bytes expected(30);
  for (int p : {0, 7, 9})
    for (int k = 0; k < 3; ++k)
      expected[static_cast<std::size_t>(3 * p + k)] = overlay[static_cast<std::size_t>(3 * p + k)];
  EXPECT_EQ(take(family(rgb, 0, 0)), (Lines{expected}));
  // A clear mask gives the base; a set one the overlay.
  std::mt19937 rng(4);
  Images im = random_images(rng, 8, 1, 12, 3, 12, 3, 12, 3);
  im.mask = Lines(3, Bytes(2, 0));
  EXPECT_EQ(take(family(im, 0, 0)), im.base);
  im.mask = Lines(3, Bytes(2, 0xFF));
  EXPECT_EQ(take(family(im, 0, 0)), im.overlay);
}

TEST(PixelConditional, MaskAndOverlayOutsideTheBaseAreEnded) {
  tavtest::StatusScope scope(true);
  std::mt19937 rng(2);
  const Images im = random_images(rng, 1, 1, 100, 10, 40, 5, 40, 5);
  TavPixelConditionalOPCommand<Opaque> command;
  for (auto [x, y] : {std::pair{-50, 0}, std::pair{100, 0}, std::pair{0, -5}, std::pair{INT32_MIN, INT32_MIN}}) {
    const int destroyed = MemorySource::destroyed;
    MemorySource* base = raw_source(im.b, im.base);
    TavRoot* r = TavPixelConditionalOperation::create(base, raw_source(im.m, im.mask), raw_source(im.o, im.overlay),
                                                      command, x, y);
    EXPECT_EQ(r, base) << x << "," << y;
    EXPECT_EQ(MemorySource::destroyed, destroyed + 2);
    base->end();
  }
  EXPECT_TRUE(scope.messager.reports.empty());
}

TEST(PixelConditional, SkipKeepsMaskAndOverlayInStep) {
  std::mt19937 rng(9);
  const Images im = random_images(rng, 8, 3, 20, 12, 10, 5, 10, 5);
  const Lines expected = conditional_model(im, 4, 3);
  // Skips before, into, across and after the band (lines 3..7).
  for (int first : {1, 2, 4, 6, 9}) {
    TavRoot* link = family(im, 4, 3);
    ASSERT_NE(link, nullptr);
    TavRead* r = tav_as_read(link);
    EXPECT_EQ(r->skip(first), first);
    Lines rest = read_all(link);
    EXPECT_EQ(rest, Lines(expected.begin() + first, expected.end())) << first;
    r->reset();
    EXPECT_EQ(read_all(link), expected) << "after reset";
    link->end();
  }
}

TEST(PixelConditional, TheFrontDoorConformsBaseAndOverlay) {
  // A 1-bit gray base under an 8-bit RGB overlay: the base becomes RGB, 0 and 255.
  const TavHeader b = make_header(4, 1, 1, 1, kTavRaw, Type::s_gray());
  const TavHeader m = make_header(4, 1, 1, 1);
  const TavHeader o = make_header(4, 1, 8, 3, kTavRaw, Type::s_rgb());
  TavPixelConditionalOPCommand<Opaque> command;
  TavRoot* r = TavPixelConditionalOperation::create(raw_source(b, {{0xA0}}), raw_source(m, {{0x30}}),
                                                    raw_source(o, {Bytes(12, 7)}), command, 0, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(TavHeader(r).color_type, Type::s_rgb());
  EXPECT_EQ(take(r), (Lines{{255, 255, 255, 0, 0, 0, 7, 7, 7, 7, 7, 7}}));
}

TEST(PixelConditional, Refusals) {
  tavtest::StatusScope scope(true);
  auto attempt = [](const TavHeader& b, const TavHeader& m, const TavHeader& o) {
    std::vector<TavRoot*> links{raw_source(b, {Bytes(64)}, raw_line_bytes(b)),
                                raw_source(m, {Bytes(64)}, raw_line_bytes(m)),
                                raw_source(o, {Bytes(64)}, raw_line_bytes(o))};
    const std::vector<TavRoot*> mine = links;
    TavRoot* r = TavPixelConditionalOP<Opaque>::create(links, 0, 0);
    for (TavRoot* l : mine) l->end();
    return r;
  };
  struct Case {
    const char* what;
    TavHeader b, m, o;
    const char* text;
  } cases[] = {
      {"4-bit images", make_header(8, 1, 4, 1), make_header(8, 1, 1, 1), make_header(8, 1, 4, 1),
       "TavPixelConditionalOP<OPBin>::create()"},
      {"1-bit, different colour types", make_header(8, 1, 1, 1, kTavRaw, Type::s_gray()), make_header(8, 1, 1, 1),
       make_header(8, 1, 1, 1, kTavRaw, Type::s_gray_reverse()), "TavPixelConditionalOP1<OPBin>::create()"},
      {"1-bit run-list overlay", make_header(8, 1, 1, 1), make_header(8, 1, 1, 1), make_header(8, 1, 1, 1, kTavRLE),
       "TavPixelConditionalOP1<OPBin>::create()"},
      {"8-bit, different samples", make_header(8, 1, 8, 3), make_header(8, 1, 1, 1), make_header(8, 1, 8, 1),
       "TavPixelConditionalOP8<OPBin>::create()"},
      {"8-bit mask", make_header(8, 1, 8, 1), make_header(8, 1, 8, 1), make_header(8, 1, 8, 1),
       "TavPixelConditionalOP8<OPBin>::create()"},
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    EXPECT_EQ(attempt(c.b, c.m, c.o), nullptr) << c.what;
    EXPECT_TRUE(scope.messager.has(-2, c.text)) << c.what;
  }
  std::vector<TavRoot*> two{nullptr, nullptr};
  EXPECT_EQ(TavPixelConditionalOP<Opaque>::create(two, 0, 0), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavPixelConditionalOP<OPBin>::create()"));
  TavPixelConditionalOPCommand<Opaque> command;
  EXPECT_EQ(command.create(two, 0, 0, true), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavPixelConditionalOPCommand<OPBin>::create()"));
  EXPECT_EQ(TavPixelConditionalOperation::create(nullptr, nullptr, nullptr, command, 0, 0), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavPixelConditionalOperation::create()"));
}
