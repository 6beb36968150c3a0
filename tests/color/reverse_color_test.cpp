/*
 * Checks the links that complement every sample and change the colour type to match, RGB with CMY
 * and gray with reversed gray. Raw input goes through a bitwise NOT of the line, while run lists
 * have their runs inverted and stay run lists. The new label comes from the type passed in, or
 * from the input's own type when none is passed. A refused call gives null and one report, and
 * leaves the source to the caller.
 */
#include <gtest/gtest.h>

#include "color/color_support.h"
#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/color/reverse_color.h"
#include "tav/core/reinterpret.h"

using colortest::Bytes;
using colortest::header;
using colortest::Page;

namespace {

using Type = TavColorType;
using Create = TavRoot* (*)(TavRoot*, TavColorType*);

}  // namespace

TEST(ReverseColor, SamplesAreComplementedAndRelabelled) {
  // The field input is the label of the source, given is the type passed to create() or null, and
  // labelled is the type the result must carry. The NTSC case needs a given type, since without
  // one the call is refused with -304.
  struct Case {
    const char* name;
    Create create;
    int bits, samples;
    Type* input;
    Type* given;
    Bytes in, out;
    Type* labelled;
  } cases[] = {
      {"rgb to cmy", TavReverseRGB::create, 8, 3, Type::s_rgb(), nullptr, {0, 128, 255}, {255, 127, 0}, Type::cmy()},
      {"cmy to rgb", TavReverseRGB::create, 8, 3, Type::cmy(), nullptr, {255, 127, 0}, {0, 128, 255}, Type::s_rgb()},
      {"ntsc given cmy",
       TavReverseRGB::create,
       8,
       3,
       Type::ntsc_rgb(),
       Type::cmy(),
       {1, 2, 3},
       {254, 253, 252},
       Type::cmy()},
      {"16-bit gray", TavReverseGray::create, 16, 1, Type::s_gray(), nullptr,
       colortest::bytes_of<std::uint16_t>({1000}), colortest::bytes_of<std::uint16_t>({64535}), Type::s_gray_reverse()},
      {"1-bit gray", TavReverseGray::create, 1, 1, Type::s_gray(), nullptr, {0xB0}, {0x4F}, Type::s_gray_reverse()},
      {"gray reverse to gray",
       TavReverseGray::create,
       8,
       1,
       Type::s_gray_reverse(),
       nullptr,
       {10},
       {245},
       Type::s_gray()},
      {"1-bit L*", TavReverseGray::create, 1, 1, Type::icc_lstar(), nullptr, {0x0F}, {0xF0}, Type::s_gray_reverse()},
      {"8-bit L* labelled",
       TavReverseGray::create,
       8,
       1,
       Type::icc_lstar(),
       Type::s_gray(),
       {200},
       {55},
       Type::s_gray()},
  };
  for (const auto& c : cases) {
    // The width is worked out from the bytes so that no padding bits are left over, as the NOT
    // would flip them too: one byte of 1-bit gray makes 8 pixels, and three bytes of 8-bit RGB
    // make 24 / 24 = 1.
    const auto width = static_cast<std::int32_t>(c.in.size() * 8 / static_cast<std::size_t>(c.bits * c.samples));
    TavRoot* link = c.create(tavtest::make_source(header(width, 1, c.bits, c.samples, c.input), {c.in}), c.given);
    ASSERT_NE(link, nullptr) << c.name;
    EXPECT_NE(dynamic_cast<TavPixelNot*>(link), nullptr) << c.name;
    EXPECT_EQ(TavHeader(link).color_type, c.labelled) << c.name;
    EXPECT_EQ(colortest::read_and_end(link), Page({c.out})) << c.name;
  }
}

TEST(ReverseColor, ReversingTwiceGivesTheInputBack) {
  TavRoot* src = tavtest::make_source(header(1, 1, 8, 3, Type::s_rgb()), {{0, 128, 255}});
  // The first reversal labels its output cmy, and that label alone lets the second go back to
  // s_rgb with no type given.
  TavRoot* twice = TavReverseRGB::create(TavReverseRGB::create(src));
  EXPECT_EQ(TavHeader(twice).color_type, Type::s_rgb());
  EXPECT_EQ(colortest::read_and_end(twice), Page({{0, 128, 255}}));
}

TEST(ReverseColor, RunListsAreInvertedByRunListMeans) {
  // Runs {2..4} of a 10-pixel line become {0..1} and {5..9}, still run lists, labelled anew.
  pixelop::MemorySource* src = pixelop::run_source(10, {{{2, 4}}}, Type::s_gray());
  TavRoot* link = TavReverseGray::create(src);
  // The outermost link only describes the lines anew; the inverted runs come from further
  // upstream.
  ASSERT_NE(dynamic_cast<TavReinterpret*>(link), nullptr);
  const TavHeader h(link);
  EXPECT_EQ(h.encode_type, kTavRLE);
  EXPECT_EQ(h.color_type, Type::s_gray_reverse());
  EXPECT_EQ(pixelop::only_run_line(link), (pixelop::Runs{{0, 1}, {5, 9}}));
}

TEST(ReverseColor, RefusalsInTheirOrder) {
  tavtest::StatusScope scope(true);
  // The cases follow the checks: a missing link or a given type of the wrong family is -2, an
  // input that does not suit is -3, and a type that cannot be derived is -304. An unlabelled input
  // is refused even when a type is given. 8-bit L* fails here for want of a given type, while the
  // same input with s_gray passes in the first test.
  struct Case {
    const char* name;
    Create create;
    bool link;
    int bits, samples;
    Type* input;
    Type* given;
    int code;
    const char* text;
  } cases[] = {
      {"no link", TavReverseRGB::create, false, 8, 3, Type::s_rgb(), nullptr, -2, "TavReverseRGB::create()"},
      {"gray given to rgb", TavReverseRGB::create, true, 8, 3, Type::s_rgb(), Type::s_gray(), -2,
       "TavReverseRGB::create()"},
      {"one-channel rgb", TavReverseRGB::create, true, 8, 1, Type::s_rgb(), nullptr, -3, "TavReverseRGB::create()"},
      {"cmyk input", TavReverseRGB::create, true, 8, 3, Type::s_cmyk(), Type::cmy(), -3, "TavReverseRGB::create()"},
      {"ntsc without type", TavReverseRGB::create, true, 8, 3, Type::ntsc_rgb(), nullptr, -304,
       "TavReverseRGB::create()"},
      {"no link", TavReverseGray::create, false, 8, 1, Type::s_gray(), nullptr, -2, "TavReverseGray::create()"},
      {"rgb given to gray", TavReverseGray::create, true, 8, 1, Type::s_gray(), Type::cmy(), -2,
       "TavReverseGray::create()"},
      {"three-channel gray", TavReverseGray::create, true, 8, 3, Type::s_gray(), nullptr, -3,
       "TavReverseGray::create()"},
      {"unlabelled", TavReverseGray::create, true, 8, 1, nullptr, Type::s_gray(), -3, "TavReverseGray::create()"},
      {"8-bit L*", TavReverseGray::create, true, 8, 1, Type::icc_lstar(), nullptr, -3,
       "TavReverseGray::create() L* is supported only 1bit"},
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    // Eight bytes cover the longest line here, two pixels of three 8-bit samples.
    TavRoot* src = c.link ? tavtest::make_source(header(2, 1, c.bits, c.samples, c.input), {Bytes(8, 1)}) : nullptr;
    EXPECT_EQ(c.create(src, c.given), nullptr) << c.name;
    // Exactly one report is allowed, so a refusal must stop at the first check that fails.
    ASSERT_EQ(scope.messager.reports.size(), 1u) << c.name;
    EXPECT_EQ(scope.messager.reports[0].code, c.code) << c.name;
    EXPECT_EQ(scope.messager.reports[0].text, c.text) << c.name;
    if (src) {
      // Nothing may stay attached to the source, or ending it here would reach into a link the
      // caller does not know of.
      EXPECT_TRUE(src->downstream().empty()) << c.name;
      src->end();
    }
  }
}
