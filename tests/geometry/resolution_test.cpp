/*
 * Checks the resolution conversion of TavScaleRescon from two sides: which passes it stacks on the
 * source, and which pixels come out. A reduction repeats pixels by p, averages them by q and, if
 * the wanted size is still not met, ends with a projection. One-bit pages are widened to 8 bits
 * for averaging and projection and diffused back to 1 bit at the end. The tests end the source
 * rather than the result, and do not touch the result after that.
 */
#include "tav/geometry/resolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/core/color_type.h"
#include "tav/geometry/mirror.h"
#include "tav/geometry/scale_average.h"
#include "tav/geometry/scale_projection.h"
#include "tav/pixel/binarize.h"
#include "tav/pixel/convert_bits.h"

using aligntest::Bytes;
using aligntest::header;
using aligntest::Page;
using aligntest::Source;

namespace {

// The passes from the source up to the result, each as its name and the size it delivers in
// the dimension it changes: "IRE:7000 IAR:875 PPR:850".
std::string chain(TavRoot* result, TavRoot* source, bool heights) {
  std::vector<std::string> steps;
  // The walk goes against the data flow, from the result up to the source, and leaves the source
  // itself out.
  for (TavRoot* l = result; l && l != source; l = l->first_upstream()) {
    const TavHeader h(l);
    const std::string size = std::to_string(heights ? h.height : h.width);
    // A pass of an unexpected class stays in the text as a question mark, so the comparison fails
    // instead of overlooking it.
    std::string name = "?";
    if (dynamic_cast<TavConvertBits8To1EDType1*>(l))
      name = "ED";
    else if (dynamic_cast<TavConvertBits1To8*>(l))
      name = "1to8";
    else if (dynamic_cast<TavMirrorX*>(l))
      name = "mirror";
    else if (dynamic_cast<TavScaleWidthIRE*>(l) || dynamic_cast<TavScaleHeightIRE*>(l))
      name = "IRE:" + size;
    else if (dynamic_cast<TavScaleWidthIAR*>(l) || dynamic_cast<TavScaleHeightIAR*>(l))
      name = "IAR:" + size;
    else if (dynamic_cast<TavScaleWidthPPE*>(l) || dynamic_cast<TavScaleHeightPPE*>(l))
      name = "PPE:" + size;
    else if (dynamic_cast<TavScaleWidthPPR*>(l) || dynamic_cast<TavScaleHeightPPR*>(l))
      name = "PPR:" + size;
    steps.push_back(name);
  }
  std::string s;
  // The steps were gathered from the result upwards, so they are joined in reverse to read in the
  // order the data takes.
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) s += (s.empty() ? "" : " ") + *it;
  return s;
}

Page uniform(std::size_t bytes, std::size_t lines, std::uint8_t v) { return Page(lines, Bytes(bytes, v)); }

}  // namespace

// The ratio t / s is given as p / q. Enlargements and a slight reduction such as 11 to 10 keep
// their exact fraction, while larger reductions move to a simple one nearby. A value right on a
// bound belongs to the lower fraction: 21 of 25 is 0.84 and gives 4/5, but 841 of 1000 gives 7/8.
// The same holds at 0.775, 0.58 and 0.42.
TEST(Rescon, RatioRuleSnapsLargeReductionsWithStrictThresholds) {
  struct Case {
    std::int32_t s, t;
    // In these rows 1 is an enlargement by a whole factor up to 11, 2 is any other enlargement,
    // including the factor 12, and 3 is a reduction.
    int kind;
    std::int32_t p, q;
  };
  const Case cases[] = {
      {2000, 1000, 3, 1, 2},
      {200, 600, 1, 3, 1},
      {300, 200, 3, 2, 3},
      {200, 300, 2, 3, 2},
      {1000, 850, 3, 7, 8},
      {600, 96, 3, 1, 4},
      {100, 1200, 2, 12, 1},
      {100, 1100, 1, 11, 1},
      {11, 10, 3, 10, 11},
      {10, 11, 2, 11, 10},
      // On each threshold the next row applies.
      {25, 21, 3, 4, 5},
      {40, 31, 3, 3, 4},
      {50, 29, 3, 1, 2},
      {50, 21, 3, 1, 4},
      {1000, 841, 3, 7, 8},
      {1000, 776, 3, 4, 5},
      {1000, 701, 3, 3, 4},
      {1000, 581, 3, 2, 3},
      {1000, 421, 3, 1, 2},
      {1000, 1, 3, 1, 4},
      {7, 5000, 2, 5000, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.s << " -> " << c.t);
    const tav::ResconRatio r = tav::rescon_ratio(c.s, c.t);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.p, c.p);
    EXPECT_EQ(r.q, c.q);
  }
}

// For 1000 to 850 the ratio is 7/8: repeating by 7 gives 7000, averaging by 8 gives 875, and a
// projection brings that to 850. For 2000 to 1000 the averaging meets the size by itself, so no
// projection follows. Repetition alone works on bits directly, which is why 200 to 600 needs
// neither widening nor diffusion.
TEST(Rescon, ChainsOfTheDocumentedConversions) {
  struct Case {
    std::int32_t s, t;
    const char* bilevel;  // the chain over a 1-bit page
    const char* gray;     // over an 8-bit page
  };
  const Case cases[] = {
      {2000, 1000, "1to8 IAR:1000 ED", "IAR:1000"},
      {200, 600, "IRE:600", "IRE:600"},
      {300, 200, "IRE:600 1to8 IAR:200 ED", "IRE:600 IAR:200"},
      {200, 300, "1to8 PPE:300 ED", "PPE:300"},
      {1000, 850, "IRE:7000 1to8 IAR:875 PPR:850 ED", "IRE:7000 IAR:875 PPR:850"},
      {600, 96, "1to8 IAR:150 PPR:96 ED", "IAR:150 PPR:96"},
      {100, 1200, "1to8 PPE:1200 ED", "PPE:1200"},
  };
  for (const auto& c : cases) {
    for (int bits : {1, 8}) {
      for (bool heights : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.s << " -> " << c.t << ", " << bits << " bits, "
                                        << (heights ? "height" : "width"));
        // The other dimension is small and keeps its size, so the chain holds passes for the
        // tested dimension only.
        const std::int32_t w = heights ? 16 : c.s;
        const std::int32_t h = heights ? c.s : 3;
        TavHeader hd = header(w, h, bits);
        hd.color_type = TavColorType::s_gray();
        const std::size_t bytes = bits == 1 ? static_cast<std::size_t>((w + 7) / 8) : static_cast<std::size_t>(w);
        Source* src = Source::make(hd, aligntest::noise_page(bytes, static_cast<std::size_t>(h), 5));
        TavRoot* link = heights ? TavScaleRescon::create(src, w, c.t) : TavScaleRescon::create(src, c.t, h);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(chain(link, src, heights), bits == 1 ? c.bilevel : c.gray);
        const TavHeader out(link);
        EXPECT_EQ(out.width, heights ? w : c.t);
        EXPECT_EQ(out.height, heights ? c.t : h);
        // The result has the depth of the input even where the passes between worked in 8 bits.
        EXPECT_EQ(out.bits_per_sample, bits);
        EXPECT_EQ(out.color_type, TavColorType::s_gray());
        // Reading the image to its end shows that the chain also runs, and that it delivers the
        // height its header states.
        const Page lines = aligntest::read_all(link);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(out.height));
        EXPECT_EQ(lines[0].size(),
                  bits == 1 ? static_cast<std::size_t>((out.width + 7) / 8) : static_cast<std::size_t>(out.width));
        src->end();
      }
    }
  }
}

// Width 300 to 200 has the ratio 2/3 and height 200 to 600 the factor 3. The page is diffused
// once, after both dimensions, so the height pass works on the 8-bit result of the width passes.
TEST(Rescon, BothDimensionsWidthFirst) {
  Source* src = Source::make(header(300, 200, 1), aligntest::noise_page(38, 200, 9));
  TavRoot* link = TavScaleRescon::create(src, 200, 600);
  ASSERT_NE(link, nullptr);
  // Width: repeat by 2, widen, average by 3; height: repeat by 3 (already 8 bits); then diffusion.
  EXPECT_EQ(chain(link, src, false), "IRE:600 1to8 IAR:200 IRE:200 ED");
  EXPECT_EQ(aligntest::read_all(link).size(), 600u);
  src->end();
}

// Averages and projections of equal values must give that value again, so a wrong weight or
// divisor shows at once. The value 77 lies away from both ends of the range, where clamping to 0
// or 255 could hide an error.
TEST(Rescon, UniformPagesStayUniform) {
  struct Case {
    std::int32_t w, h, tw, th;
  };
  const Case cases[] = {
      {2000, 6, 1000, 3}, {300, 20, 200, 13}, {1000, 40, 850, 34}, {60, 9, 96, 10}, {100, 2, 1200, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.tw << "x" << c.th);
    for (std::uint8_t v : {0, 77, 255}) {
      Source* src =
          Source::make(header(c.w, c.h, 8), uniform(static_cast<std::size_t>(c.w), static_cast<std::size_t>(c.h), v));
      TavRoot* link = TavScaleRescon::create(src, c.tw, c.th);
      ASSERT_NE(link, nullptr);
      EXPECT_EQ(aligntest::read_all(link), uniform(static_cast<std::size_t>(c.tw), static_cast<std::size_t>(c.th), v));
      src->end();
    }
    // A bi-level page all set or all clear comes back so after the diffusion, pad bits 0.
    for (std::uint8_t v : {0x00, 0xFF}) {
      const std::size_t in_bytes = static_cast<std::size_t>((c.w + 7) / 8);
      Source* src = Source::make(header(c.w, c.h, 1), uniform(in_bytes, static_cast<std::size_t>(c.h), v));
      TavRoot* link = TavScaleRescon::create(src, c.tw, c.th);
      ASSERT_NE(link, nullptr);
      Bytes row(static_cast<std::size_t>((c.tw + 7) / 8), v);
      // Clears the pad bits of the expected row. Only the target width 850 needs it: 850 % 8 is 2,
      // and 0xFF00 shifted right by 2 leaves 0xC0 in the low byte.
      if (v && c.tw % 8) row.back() = static_cast<std::uint8_t>(0xFF00u >> (c.tw % 8));
      EXPECT_EQ(aligntest::read_all(link), Page(static_cast<std::size_t>(c.th), row));
      src->end();
    }
  }
}

// 2000 to 1000 is the ratio 1/2, so each output pixel is the mean of one pair. Adding 1 before
// halving rounds up: 3 and 4 give 4. The height does not change and adds no pass.
TEST(Rescon, AveragingByTwoGivesRoundedPairMeans) {
  Page in = aligntest::noise_page(2000, 2, 3);
  Source* src = Source::make(header(2000, 2, 8), in);
  TavRoot* link = TavScaleRescon::create(src, 1000, 2);
  ASSERT_NE(link, nullptr);
  const Page out = aligntest::read_all(link);
  ASSERT_EQ(out.size(), 2u);
  for (std::size_t y = 0; y < 2; ++y)
    for (std::size_t i = 0; i < 1000; ++i)
      ASSERT_EQ(out[y][i], (in[y][2 * i] + in[y][2 * i + 1] + 1) / 2) << y << "," << i;
  src->end();
}

// The sign of the width asks for the mirror and its absolute value is the size, so -21 gives an
// image 21 wide.
TEST(Rescon, NegativeWidthsMirror) {
  // At the same width: only the mirror, and a bi-level page stays bi-level without diffusion.
  for (int bits : {1, 8}) {
    SCOPED_TRACE(bits);
    const std::int32_t w = 21;
    const std::size_t bytes = bits == 1 ? 3 : 21;
    Page in = aligntest::noise_page(bytes, 4, 8);
    if (bits == 1)
      for (auto& l : in) l.back() &= 0xF8;
    Source* src = Source::make(header(w, 4, bits), in);
    TavRoot* link = TavScaleRescon::create(src, -w, 4);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(chain(link, src, false), "mirror");
    EXPECT_EQ(TavHeader(link).width, w);
    // The expected lines are built pixel by pixel, independently of the mirror classes, and their
    // pad bits stay 0.
    Page want;
    for (const auto& l : in) {
      Bytes m(bytes, 0);
      for (std::int32_t x = 0; x < w; ++x) {
        if (bits == 8)
          m[static_cast<std::size_t>(x)] = l[static_cast<std::size_t>(w - 1 - x)];
        else
          aligntest::set_bit(m, x, aligntest::bit(l, w - 1 - x));
      }
      want.push_back(m);
    }
    EXPECT_EQ(aligntest::read_all(link), want);
    src->end();
  }
  // Mirrored and reduced equals reduced and mirrored when the reduction is by whole cells.
  Page in = aligntest::noise_page(2000, 3, 4);
  // Each conversion gets a source of its own, because reading one to its end would leave nothing
  // for the other.
  Source* a = Source::make(header(2000, 3, 8), in);
  Source* b = Source::make(header(2000, 3, 8), in);
  TavRoot* mirrored = TavScaleRescon::create(a, -1000, 3);
  TavRoot* plain = TavScaleRescon::create(b, 1000, 3);
  ASSERT_NE(mirrored, nullptr);
  ASSERT_NE(plain, nullptr);
  // The mirror runs before the averaging. The results still agree because 2000 divides into 1000
  // whole pairs: mirroring moves pair i to place 999 - i and swaps its two pixels, which leaves
  // the mean as it was.
  EXPECT_EQ(chain(mirrored, a, false), "mirror IAR:1000");
  Page want = aligntest::read_all(plain);
  for (auto& l : want) std::reverse(l.begin(), l.end());
  EXPECT_EQ(aligntest::read_all(mirrored), want);
  a->end();
  b->end();
}

// With both sizes unchanged create adds no pass and returns the source pointer itself. There is a
// single link to end then, not two.
TEST(Rescon, UnchangedSizesGiveTheInputBack) {
  for (int bits : {1, 8}) {
    Source* src = Source::make(header(40, 5, bits), {});
    EXPECT_EQ(TavScaleRescon::create(src, 40, 5), src);
    src->end();
  }
}

// Sizes that cannot be met give -2, and layouts that the passes do not handle give -3. The lowest
// int is among the sizes because its absolute value does not fit an int.
TEST(Rescon, RefusalsReportTheirCodeAndText) {
  struct Case {
    TavHeader h;
    int width, height, code;
  };
  TavHeader rgb = header(10, 10, 8, 3);
  rgb.color_type = TavColorType::s_rgb();
  TavHeader mapped = header(10, 10, 8);
  // The values of a page with a colormap are indices, and averaging indices does not give the
  // colour in between, so the page is refused although it has 8 bits and one sample.
  mapped.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8x3(256));
  const Case cases[] = {
      {header(10, 10, 8), 0, 5, -2},
      {header(10, 10, 8), 5, 0, -2},
      {header(10, 10, 8), 5, -5, -2},  // a negative height is refused, not made huge
      {header(10, 10, 8), std::numeric_limits<int>::min(), 5, -2},
      {rgb, 5, 5, -3},
      {mapped, 5, 5, -3},
      {header(10, 10, 4), 5, 5, -3},
      {header(10, 10, 16), 5, 5, -3},
      {header(10, 10, 1, 1, kTavMMR), 5, 5, -3},
      {header(0, 10, 8), 5, 5, -3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " code " << c.code);
    // A scope for each row starts without reports, so no row can pass on the report of another.
    tavtest::StatusScope scope(true);
    Source* src = Source::make(c.h, {});
    EXPECT_EQ(TavScaleRescon::create(src, c.width, c.height), nullptr);
    EXPECT_TRUE(scope.messager.has(c.code, "TavScaleRescon::create()"));
    // No pass may stay attached to the source after a refusal.
    EXPECT_EQ(src->downstream().size(), 0u);
    src->end();
  }
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavScaleRescon::create(nullptr, 5, 5), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleRescon::create()"));
}

TEST(Rescon, AFailingPassFailsTheConversion) {
  // Sizes the passes refuse surface as their reports; the input stays the caller's.
  tavtest::StatusScope scope(true);
  // 85000 of 100000 is 0.85, which takes the ratio 7/8, so the first pass would have to deliver
  // lines of 700000 pixels.
  Source* src = Source::make(header(100000, 2, 8), {});
  EXPECT_EQ(TavScaleRescon::create(src, 85000, 2), nullptr);  // repetition by 7 passes the pass limit
  EXPECT_TRUE(scope.messager.has(-201, "TavScaleWidthIRE8::create()"));
  // Each later pass finds a null link and says so with its own text.
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleWidthIAR8::create()"));
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleWidthPP::create()"));
  // The null link runs through to the end of creation, which adds its own report, and the caller
  // gets null.
  EXPECT_TRUE(scope.messager.has(-1, "tav_create_end()"));
  src->end();
}
