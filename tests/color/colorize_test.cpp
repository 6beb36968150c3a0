// Colourising: indices against a bit-by-bit model, the colormaps of the default and given
// colours, the refusals, and the red-plane path through colormap application.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/color/colorize.h"
#include "tav/core/color_type.h"
#include "tav/pixel/apply_colormap.h"

using namespace pixelop;
using Type = TavColorType;

namespace {

using Colour = std::optional<Bytes>;

// Copies the values out, so the result stays usable after the link has ended; a link without a
// colormap gives an empty vector.
Bytes colormap_bytes(TavRoot* link) {
  TavHeader h(link);
  if (h.colormap.empty()) return {};
  return Bytes(h.colormap->data(), h.colormap->data() + h.colormap->byte_size());
}

// The model: pixel i of the output is bit i of the input line.
Bytes indices(const Bytes& row, int width) {
  // One byte per pixel, 0 or 1, built bit by bit so that it shares no shortcut with the code under
  // test.
  Bytes out(static_cast<std::size_t>(width));
  for (int i = 0; i < width; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(get_bit(row, i));
  return out;
}

// An empty optional becomes a null pointer, which asks create() for its default colour at that
// index. The source is always 1-bit raw with one sample; the image height is the number of lines
// passed in.
TavRoot* colorize(Type* input_type, Type* target, const Colour& c0, const Colour& c1, int width, const Lines& lines) {
  TavHeader h = make_header(width, static_cast<int>(lines.size()), 1, 1, kTavRaw, input_type);
  return TavColorizeTo8C::create(raw_source(h, lines), target, c0 ? &*c0 : nullptr, c1 ? &*c1 : nullptr);
}

}  // namespace

// Each expected colormap lists the colour of index 0, then that of index 1. The defaults follow
// the input type: for gray, 0 is black and 1 is white, and gray-reverse swaps them. The target
// type decides how they are written: black is 0, 0, 0 in RGB, 255, 255, 255 in CMY, 0, 0, 0, 255
// in CMYK and 0, 128, 128 in YCbCr. The two colours are independent, so one can be given while the
// other stays at its default.
TEST(Colorize, ColormapsOfDefaultAndGivenColours) {
  const Bytes white{255, 255, 255};
  const Bytes red{255, 0, 0};
  struct Case {
    const char* what;
    Type* input;
    Type* target;
    Colour c0, c1;
    Bytes colormap;
  } cases[] = {
      {"gray page, RGB defaults", Type::s_gray(), Type::s_rgb(), {}, {}, {0, 0, 0, 255, 255, 255}},
      {"gray-reverse page, RGB defaults", Type::s_gray_reverse(), Type::s_rgb(), {}, {}, {255, 255, 255, 0, 0, 0}},
      {"white and red", Type::s_gray_reverse(), Type::s_rgb(), white, red, {255, 255, 255, 255, 0, 0}},
      {"given 0, default 1", Type::s_gray(), Type::s_rgb(), red, {}, {255, 0, 0, 255, 255, 255}},
      {"longer vectors use their first bytes",
       Type::s_gray(),
       Type::s_rgb(),
       Bytes{1, 2, 3, 4},
       Bytes{5, 6, 7, 8},
       {1, 2, 3, 5, 6, 7}},
      {"CMYK target, four channels", Type::s_gray(), Type::s_cmyk(), {}, {}, {0, 0, 0, 255, 0, 0, 0, 0}},
      {"CMY target, three channels", Type::s_gray(), Type::cmy(), {}, {}, {255, 255, 255, 0, 0, 0}},
      {"YCbCr target, three channels", Type::s_gray(), Type::s_ycbcr(), {}, {}, {0, 128, 128, 255, 128, 128}},
  };
  for (const auto& c : cases) {
    // Of the 10 pixels, 0x80 sets the first and 0x40, the second bit of the second byte, sets
    // pixel 9; the last six bits of the line lie past the width.
    TavRoot* link = colorize(c.input, c.target, c.c0, c.c1, 10, {{0x80, 0x40}});
    ASSERT_NE(link, nullptr) << c.what;
    TavHeader h(link);
    EXPECT_EQ(h.bits_per_sample, 8) << c.what;
    EXPECT_EQ(h.samples_per_pixel, 1) << c.what;
    // The output keeps one sample per pixel but carries the target type, which describes the
    // colours in the colormap and not the index samples.
    EXPECT_EQ(h.color_type, c.target) << c.what;
    EXPECT_EQ(h.colormap->channels(), c.target->is_cmyk() ? 4 : 3) << c.what;
    EXPECT_EQ(h.colormap->entries(), 2) << c.what;
    EXPECT_EQ(colormap_bytes(link), c.colormap) << c.what;
    const Lines out = read_all(link);
    ASSERT_EQ(out.size(), 1u) << c.what;
    EXPECT_EQ(out[0], (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 1})) << c.what;  // 10 bytes from 2 input bytes
    link->end();
  }
}

// Widths 1 to 40 cover every remainder modulo 8 several times, so lines that end inside a byte are
// tested as well as whole ones. The generator has a fixed seed, so a failing width fails again on
// the next run.
TEST(Colorize, IndicesMatchTheBitModelForEveryWidth) {
  std::mt19937 rng(3);
  for (int width = 1; width <= 40; ++width) {
    const Lines lines = random_lines(rng, 3, (width + 7) / 8);
    TavRoot* link = colorize(Type::s_gray(), Type::s_rgb(), {}, {}, width, lines);
    ASSERT_NE(link, nullptr);
    // The output has one byte per pixel, so the line size is the width itself and spare bits of
    // the last input byte must not add any.
    EXPECT_EQ(tav_as_read(link)->line_size(), width);
    const Lines out = read_all(link);
    ASSERT_EQ(out.size(), lines.size()) << width;
    for (std::size_t y = 0; y < lines.size(); ++y) EXPECT_EQ(out[y], indices(lines[y], width)) << width;
    link->end();
  }
}

// The red plane of a spool page: white where clear, pure red where set, exactly.
TEST(Colorize, RedPlaneThroughColormapApplicationIsExact) {
  const Bytes white{255, 255, 255};
  const Bytes red{255, 0, 0};
  // With 17 pixels only the top bit of the last byte counts. 0xA5 sets pixels 0, 2, 5 and 7, 0x0F
  // sets 12 to 15 and 0x80 sets 16; those nine come out red.
  const Lines lines{{0xA5, 0x0F, 0x80}};
  TavRoot* link = TavApplyColormap::create(colorize(Type::s_gray_reverse(), Type::s_rgb(), white, red, 17, lines));
  ASSERT_NE(link, nullptr);
  TavHeader h(link);
  EXPECT_EQ(h.samples_per_pixel, 3);
  // Once applied, the colormap must be gone from the header, or a later link would take the RGB
  // samples for indices.
  EXPECT_TRUE(h.colormap.empty());
  const Lines out = read_all(link);
  ASSERT_EQ(out.size(), 1u);
  Bytes expected;
  for (int i = 0; i < 17; ++i) {
    const Bytes& c = get_bit(lines[0], i) ? red : white;
    expected.insert(expected.end(), c.begin(), c.end());
  }
  EXPECT_EQ(out[0], expected);
  link->end();
}

// Code -2 stands for a bad argument, such as a target type without usable colours or a colour with
// fewer bytes than the colormap has channels (two bytes for RGB's three). Code -3 stands for an
// input that is not 1-bit raw.
TEST(Colorize, Refusals) {
  tavtest::StatusScope scope(true);
  const char* text = "TavColorizeTo8C::create()";
  const Bytes two{1, 2};
  struct Case {
    const char* what;
    TavHeader header;
    Type* target;
    const Bytes* c0;
    int code;
  } cases[] = {
      {"gray target", make_header(8, 1, 1, 1), Type::s_gray(), nullptr, -2},
      {"gray-reverse target", make_header(8, 1, 1, 1), Type::s_gray_reverse(), nullptr, -2},
      {"L* target", make_header(8, 1, 1, 1), Type::icc_lstar(), nullptr, -2},
      {"no target", make_header(8, 1, 1, 1), nullptr, nullptr, -2},
      {"unknown target", make_header(8, 1, 1, 1), Type::unknown(), nullptr, -2},
      {"8-bit input", make_header(8, 1, 8, 1), Type::s_rgb(), nullptr, -3},
      {"run-list input", make_header(8, 1, 1, 1, kTavRLE), Type::s_rgb(), nullptr, -3},
      {"colour shorter than the colormap", make_header(8, 1, 1, 1), Type::s_rgb(), &two, -2},
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    MemorySource* in = raw_source(c.header, {Bytes(static_cast<std::size_t>(raw_line_bytes(c.header)))});
    EXPECT_EQ(TavColorizeTo8C::create(in, c.target, c.c0, nullptr), nullptr) << c.what;
    EXPECT_TRUE(scope.messager.has(c.code, text)) << c.what;
    // A refused create() does not take the source, so the test still has to end it.
    in->end();
  }
  EXPECT_EQ(TavColorizeTo8C::create(nullptr, Type::s_rgb(), nullptr, nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, text));
}
