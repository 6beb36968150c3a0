// Cubic convolution and second-degree interpolation.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/core/header.h"
#include "tav/core/status_codes.h"
#include "tav/geometry/scale_cubic.h"
#include "tav/geometry/scale_second.h"

using pagetest::Bytes;
using pagetest::header_of;
using pagetest::make_source;
using pagetest::Page;
using pagetest::Source;

namespace {

using Create = TavRoot* (*)(TavRoot*, int);

Page one_line(const Bytes& b) { return Page{b}; }

// (sum + 2048) >> 12 clamped, from explicit taps and weights.
std::uint8_t mix(std::initializer_list<int> taps, std::initializer_list<int> weights) {
  // Takes one weight for each tap, so the weights must be at least as many. Weights are in units
  // of 1/4096. Taps 180, 90, 90, 90 under -576, 3648, 1216, -192 sum to 316800, which gives 77.
  std::int64_t v = 0;
  auto w = weights.begin();
  for (int t : taps) v += std::int64_t{t} * *w++;
  // Adding 2048 rounds to nearest, and the shift rounds negative sums down: -146880 becomes -36,
  // not -35. Clamping has to follow, because as a plain byte -36 would turn into 220.
  v = (v + 2048) >> 12;
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Ties together the width and height factories of one interpolation, so that a single test body
// can run over both. The factories share one signature: the link and the wanted size.
struct Family {
  const char* name;
  Create width, height;
  void (*weights)(std::int32_t, std::int32_t*);
  int taps;
};

const Family kFamilies[] = {
    {"CC", TavScaleWidthCC::create, TavScaleHeightCC::create, TavScaleWidthCC::weights, 4},
    {"2D", TavScaleWidth2D::create, TavScaleHeight2D::create, TavScaleWidth2D::weights, 3},
};

}  // namespace

// Each row adds up to 4096, which stands for 1. The cubic fraction runs from the second tap to the
// third, so f = 0 copies the second tap. The second-degree fraction is centred on the middle tap,
// so there the plain copy is at f = 2048 and f = 0 lies half a pixel to its left.
TEST(CubicWeights, TellingRows) {
  const std::pair<int, std::vector<int>> cc[] = {{0, {0, 4096, 0, 0}},
                                                 {1024, {-576, 3648, 1216, -192}},
                                                 {2048, {-512, 2560, 2560, -512}},
                                                 {3072, {-192, 1216, 3648, -576}},
                                                 {4095, {-1, 2, 4096, -1}}};
  for (const auto& [f, row] : cc) {
    std::int32_t w[4];
    TavScaleWidthCC::weights(f, w);
    EXPECT_EQ(std::vector<int>(w, w + 4), row) << f;
  }
  const std::pair<int, std::vector<int>> second[] = {{0, {1536, 3072, -512}},
                                                     {1024, {640, 3840, -384}},
                                                     {2048, {0, 4096, 0}},
                                                     {3072, {-384, 3840, 640}},
                                                     {4095, {-512, 3073, 1535}}};
  for (const auto& [f, row] : second) {
    std::int32_t w[3];
    TavScaleWidth2D::weights(f, w);
    EXPECT_EQ(std::vector<int>(w, w + 3), row) << f;
  }
}

// With weights that add up to 4096, a constant v gives (4096 * v + 2048) >> 12 = v, also at the
// edges, where taps repeat the end pixel. The widths cover reduction, the unchanged size 8,
// enlargement and a mirror.
TEST(CubicWeights, ConstantLinesStayConstantAtEverySize) {
  for (const Family& fam : kFamilies)
    for (int value : {0, 1, 77, 128, 254, 255})
      for (int w : {1, 2, 3, 5, 8, 13, 24, 50, -7}) {
        const Page out = pagetest::run_pass(fam.width, header_of(8, 1, 8, 1),
                                            one_line(Bytes(8, static_cast<std::uint8_t>(value))), w);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], Bytes(static_cast<std::size_t>(w < 0 ? -w : w), static_cast<std::uint8_t>(value)))
            << fam.name << " value " << value << " width " << w;
      }
}

// Output pixel i samples the source at (i + 0.5) * 4 / 8 - 0.5. Pixel 0 falls at -0.25, which is
// index -1 with fraction 0.75, so three of its taps are the copied first pixel.
TEST(CubicWidth, EnlargingFourPixelsToEight) {
  const Bytes src = {100, 120, 180, 90};
  const Page out = pagetest::run_pass(TavScaleWidthCC::create, header_of(4, 1, 8, 1), one_line(src), 8);
  ASSERT_EQ(out.size(), 1u);
  // Output pixel 0 at f = 3072 over p0, p0, p0, p1; pixel 1 at f = 1024 over p0, p0, p1, p2.
  EXPECT_EQ(out[0][0], mix({100, 100, 100, 120}, {-192, 1216, 3648, -576}));
  EXPECT_EQ(out[0][1], mix({100, 100, 120, 180}, {-576, 3648, 1216, -192}));
  // The last pixel lies at 3.25, so the two taps beyond the line repeat p3.
  EXPECT_EQ(out[0][7], mix({180, 90, 90, 90}, {-576, 3648, 1216, -192}));
}

// Pixel i lies at 2 * i + 0.5, so f is 2048 throughout and the taps are 2i - 1 to 2i + 2, with the
// end pixels repeated. The first is (-512 * 10 + 2560 * 10 + 2560 * 50 - 512 * 90) / 4096 = 25.
TEST(CubicWidth, HalvingUsesFourPixelsAroundEachPair) {
  const Bytes src = {10, 50, 90, 130, 200, 60, 30, 255};
  const Page out = pagetest::run_pass(TavScaleWidthCC::create, header_of(8, 1, 8, 1), one_line(src), 4);
  ASSERT_EQ(out.size(), 1u);
  const std::initializer_list<int> w = {-512, 2560, 2560, -512};
  EXPECT_EQ(out[0], Bytes({mix({10, 10, 50, 90}, w), mix({50, 90, 130, 200}, w), mix({130, 200, 60, 30}, w),
                           mix({60, 30, 255, 255}, w)}));
}

// Negative outer weights let a result leave the range of a byte near a sharp edge. The numbers
// after the expected values are the results before clamping; stored unclamped, 291 would wrap to
// 35.
TEST(CubicWidth, OvershootAndUndershootAreClamped) {
  // W = 4 to -8: output pixel 0 lies at source position 3.25, f = 1024, taps p2, p3, p3, p3.
  EXPECT_EQ(pagetest::run_pass(TavScaleWidthCC::create, header_of(4, 1, 8, 1), one_line({9, 9, 0, 255}), -8)[0][0],
            255);  // 291
  EXPECT_EQ(pagetest::run_pass(TavScaleWidthCC::create, header_of(4, 1, 8, 1), one_line({9, 9, 255, 0}), -8)[0][0],
            0);  // -36
  // Halving at f = 0: taps 2i, 2i + 1, 2i + 2.
  EXPECT_EQ(pagetest::run_pass(TavScaleWidth2D::create, header_of(8, 1, 8, 1), one_line({255, 255, 0, 0, 0, 0, 0, 0}),
                               4)[0][0],
            255);  // 287
  // Only the third tap is nonzero: (255 * -512 + 2048) >> 12 = -32.
  EXPECT_EQ(
      pagetest::run_pass(TavScaleWidth2D::create, header_of(8, 1, 8, 1), one_line({0, 0, 255, 9, 9, 9, 9, 9}), 4)[0][0],
      0);  // -32
}

// The middle tap is the whole part of (i + 0.5) * W / w and f is its fraction in 1/4096. From 4 to
// 8, pixels 0, 1 and 2 give 0.25, 0.75 and 1.25, so the window moves on only at pixel 2.
TEST(SecondDegreeWidth, EdgeCases) {
  const Bytes src = {100, 120, 180, 90};
  // Enlarging 4 to 8: pixel 0 at f = 1024 over the copy of p0, p0 and p1.
  const Page up = pagetest::run_pass(TavScaleWidth2D::create, header_of(4, 1, 8, 1), one_line(src), 8);
  EXPECT_EQ(up[0][0], mix({100, 100, 120}, {640, 3840, -384}));
  EXPECT_EQ(up[0][1], mix({100, 100, 120}, {-384, 3840, 640}));
  EXPECT_EQ(up[0][2], mix({100, 120, 180}, {640, 3840, -384}));
  // Halving 8 to 4: f = 0, the half-way tie goes to the right-hand pixel as the middle tap.
  const Bytes eight = {10, 50, 90, 130, 200, 60, 30, 255};
  // Here (i + 0.5) * 8 / 4 is 1, 3, 5 and 7, hence the middle taps p1, p3, p5 and p7, and the last
  // window needs a copy of p7.
  const Page down = pagetest::run_pass(TavScaleWidth2D::create, header_of(8, 1, 8, 1), one_line(eight), 4);
  const std::initializer_list<int> w = {1536, 3072, -512};
  EXPECT_EQ(down[0],
            Bytes({mix({10, 50, 90}, w), mix({90, 130, 200}, w), mix({200, 60, 30}, w), mix({30, 255, 255}, w)}));
  // A mirror from 4 to -8: pixel 0 over p2, p3 and the copy of p3.
  EXPECT_EQ(pagetest::run_pass(TavScaleWidth2D::create, header_of(4, 1, 8, 1), one_line(src), -8)[0][0],
            mix({180, 90, 90}, {-384, 3840, 640}));
  // Positions on pixel centres copy the pixel: 3 to 1 samples the middle pixel.
  EXPECT_EQ(pagetest::run_pass(TavScaleWidth2D::create, header_of(3, 1, 8, 1), one_line({7, 201, 13}), 1)[0],
            Bytes({201}));
  // The cubic position is 0.5 * 3 - 0.5 = 1 exactly, so f = 0 and the second tap alone counts.
  EXPECT_EQ(pagetest::run_pass(TavScaleWidthCC::create, header_of(3, 1, 8, 1), one_line({7, 201, 13}), 1)[0],
            Bytes({201}));
}

// A second-degree curve through three points of a straight line is that line, so only rounding
// separates the output from the ramp. The largest sample is 3 * 63 + 20 = 209, which fits a byte.
TEST(SecondDegreeWidth, ReproducesARampInsideTheLine) {
  Bytes ramp(64);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(3 * i + 20);
  for (int w : {100, 150, 37}) {
    const Page out = pagetest::run_pass(TavScaleWidth2D::create, header_of(64, 1, 8, 1), one_line(ramp), w);
    // Leaves out three pixels at each end, where copied end pixels bend the ramp. A sampling error
    // of half a pixel would shift the values by 1.5, more than the tolerance of 1.0.
    for (int i = 3; i < w - 3; ++i) {
      const double x = (i + 0.5) * 64.0 / w - 0.5;
      EXPECT_NEAR(out[0][static_cast<std::size_t>(i)], 3 * x + 20, 1.0) << w << " " << i;
    }
  }
}

TEST(CubicWidth, MirroredOutputIsTheMirrorOfTheOutput) {
  // Reversing the source reverses every sampling position, so -w is the reverse of w when the
  // positions fall symmetrically (W a multiple of w or w a multiple of W).
  const Bytes src = pagetest::noise(24, 9);
  // The ratios 24 / w are 4, 3, 2, 0.5 and 0.25. A size such as 7 would not meet the condition
  // above.
  for (const Family& fam : kFamilies)
    for (int w : {6, 8, 12, 48, 96}) {
      Bytes expected = pagetest::run_pass(fam.width, header_of(24, 1, 8, 1), one_line(src), w)[0];
      std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(pagetest::run_pass(fam.width, header_of(24, 1, 8, 1), one_line(src), -w)[0], expected)
          << fam.name << " " << w;
    }
}

// Scales the interleaved line once and each channel again as its own grey line; any mixing of
// neighbouring samples would make them differ. With -17 the pixels reverse but the channels inside
// a pixel keep their order.
TEST(CubicWidth, InterleavedChannelsScaleLikeSeparateImages) {
  const std::int32_t W = 23;
  for (const Family& fam : kFamilies)
    for (std::int32_t spp : {3, 4})
      for (int w : {5, 11, 23 * 2 + 1, -17}) {
        const Bytes pixels =
            pagetest::noise(static_cast<std::size_t>(W * spp), static_cast<std::uint32_t>(spp + w + 100));
        const Page out = pagetest::run_pass(fam.width, header_of(W, 1, 8, spp), one_line(pixels), w);
        ASSERT_EQ(out.size(), 1u);
        const std::size_t n = static_cast<std::size_t>(w < 0 ? -w : w);
        ASSERT_EQ(out[0].size(), n * static_cast<std::size_t>(spp));
        for (std::int32_t c = 0; c < spp; ++c) {
          Bytes plane;
          // Sample c of pixel x is at x * spp + c, and the comparison below uses the same layout
          // for the output.
          for (std::int32_t x = 0; x < W; ++x) plane.push_back(pixels[static_cast<std::size_t>(x * spp + c)]);
          const Bytes scaled = pagetest::run_pass(fam.width, header_of(W, 1, 8, 1), one_line(plane), w)[0];
          for (std::size_t x = 0; x < n; ++x)
            EXPECT_EQ(out[0][x * static_cast<std::size_t>(spp) + static_cast<std::size_t>(c)], scaled[x])
                << fam.name << " spp " << spp << " w " << w;
        }
      }
}

// The sizes include the extremes: from 40 lines to 1 the window must jump over many lines before
// its only output, and from 1 to 121 it holds copies of a single line throughout.
TEST(CubicHeight, AColumnScalesLikeARow) {
  // The window pass over a one-pixel-wide image against the table pass over the same samples as
  // a line: two independent walks of the same positions, through every window move.
  const std::int32_t sizes[] = {1, 2, 3, 4, 5, 7, 9, 16, 31, 40};
  for (const Family& fam : kFamilies)
    for (std::int32_t H : sizes)
      for (std::int32_t h : {1, 2, 3, 4, 5, 6, 8, 11, 13, 20, 33, 80, 121}) {
        // An equal size returns the source itself, so there would be no pass to test.
        if (h == H) continue;
        const Bytes samples = pagetest::noise(static_cast<std::size_t>(H), static_cast<std::uint32_t>(H * 131 + h));
        Page column;
        for (std::uint8_t s : samples) column.push_back({s});
        Source* src = make_source(header_of(1, H, 8, 1), column);
        auto* pass = tav_as_read(fam.height(src, h));
        const Page out = pagetest::read_all(pass);
        const Page row = pagetest::run_pass(fam.width, header_of(H, 1, 8, 1), one_line(samples), h);
        ASSERT_EQ(out.size(), static_cast<std::size_t>(h)) << fam.name << " " << H << "->" << h;
        Bytes as_row;
        for (const auto& l : out) as_row.push_back(l[0]);
        EXPECT_EQ(as_row, row[0]) << fam.name << " " << H << "->" << h;
        // This has to come before the reset below, since the second pull reads the source again
        // and would raise the count.
        EXPECT_LE(src->calls->reads, H);  // every source line read at most once
        // After a reset the window must be filled again from the first line; rows left over from
        // the end of the image would spoil the first outputs.
        pass->reset();
        EXPECT_EQ(pagetest::read_all(pass), out) << fam.name << " reset " << H << "->" << h;
        pass->end();
      }
}

// Five pixels of two samples are 10 bytes a line. The height pass needs no notion of pixels, so
// each byte column must match the result for a one-byte-wide image of that column.
TEST(CubicHeight, WorksByteByByteOnAnySampleCount) {
  const std::int32_t H = 12;
  for (const Family& fam : kFamilies) {
    Page lines;
    for (std::int32_t y = 0; y < H; ++y) lines.push_back(pagetest::noise(10, static_cast<std::uint32_t>(y + 40)));
    const Page out = pagetest::run_pass(fam.height, header_of(5, H, 8, 2), lines, 5);
    ASSERT_EQ(out.size(), 5u);
    for (std::size_t j = 0; j < 10; ++j) {
      Page column;
      for (const auto& l : lines) column.push_back({l[j]});
      const Page scaled = pagetest::run_pass(fam.height, header_of(1, H, 8, 1), column, 5);
      for (std::size_t y = 0; y < 5; ++y) EXPECT_EQ(out[y][j], scaled[y][0]) << fam.name;
    }
  }
}

// With one source line every tap is that line, and weights adding up to 4096 reproduce it in all
// four outputs.
TEST(CubicHeight, OneLineFillsTheWindow) {
  for (const Family& fam : kFamilies)
    EXPECT_EQ(pagetest::run_pass(fam.height, header_of(3, 1, 8, 1), {{5, 99, 250}}, 4), Page(4, Bytes({5, 99, 250})))
        << fam.name;
}

TEST(CubicHeight, ShortLinesEndTheImage) {
  for (const Family& fam : kFamilies) {
    // A short line inside the image ends it there.
    EXPECT_LT(
        pagetest::run_pass(fam.height, header_of(2, 6, 8, 1), {{1, 1}, {2, 2}, {3, 3}, {4}, {5, 5}, {6, 6}}, 3).size(),
        3u);
    // A short first line gives no lines at all, rather than lines made of an unread window.
    EXPECT_EQ(pagetest::run_pass(fam.height, header_of(2, 6, 8, 1), {{1}, {2, 2}}, 12).size(), 0u) << fam.name;
    // A width pass works on each line alone: the complete first line is delivered, and the short
    // second one ends the image.
    EXPECT_EQ(pagetest::run_pass(fam.width, header_of(4, 2, 8, 1), {{1, 2, 3, 4}, {1, 2}}, 6).size(), 1u) << fam.name;
  }
}

// Skipping must advance the window just as reading does. From 20 lines to 7, three output lines
// span more than eight source lines, so passing the count of 3 on to the source would leave the
// window in the wrong place.
TEST(CubicHeight, SkipReadsThroughThePass) {
  Page lines;
  for (std::int32_t y = 0; y < 20; ++y) lines.push_back({static_cast<std::uint8_t>(10 * y)});
  for (const Family& fam : kFamilies) {
    const Page all = pagetest::run_pass(fam.height, header_of(1, 20, 8, 1), lines, 7);
    auto* pass = tav_as_read(fam.height(make_source(header_of(1, 20, 8, 1), lines), 7));
    EXPECT_EQ(pass->skip(3), 3);
    EXPECT_EQ(pagetest::read_all(pass), Page(all.begin() + 3, all.end())) << fam.name;
    pass->end();
  }
}

// Runs the same refusals through the dispatchers and the members for one pixel size. Each must
// report under its own name, which is why the expected text is stored beside the factory.
TEST(Cubic, RefusalsAndPassThrough) {
  tavtest::StatusScope scope(true);
  struct Case {
    Create create;
    const char* text;
    bool height;
  } cases[] = {
      {TavScaleWidthCC::create, "TavScaleWidthCC::create()", false},
      {TavScaleWidthCC8::create, "TavScaleWidthCC8::create()", false},
      {TavScaleWidthCC24::create, "TavScaleWidthCC24::create()", false},
      {TavScaleWidthCC32::create, "TavScaleWidthCC32::create()", false},
      {TavScaleHeightCC::create, "TavScaleHeightCC::create()", true},
      {TavScaleWidth2D::create, "TavScaleWidth2D::create()", false},
      {TavScaleWidth2D8::create, "TavScaleWidth2D8::create()", false},
      {TavScaleWidth2D24::create, "TavScaleWidth2D24::create()", false},
      {TavScaleWidth2D32::create, "TavScaleWidth2D32::create()", false},
      {TavScaleHeight2D::create, "TavScaleHeight2D::create()", true},
  };
  TavHeader mapped = header_of(6, 6, 8, 1);
  mapped.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8x3(256));
  for (const auto& c : cases) {
    // One header for each reason to refuse: a colormap, 1 bit, 16 bits, coded data and five
    // samples. The sources hold no lines, because the header alone decides.
    for (const TavHeader& h : {mapped, header_of(6, 6, 1, 1), header_of(6, 6, 16, 1),
                               header_of(6, 6, 8, 2, kTavPackBits), header_of(6, 6, 8, 5)}) {
      if (c.height && h.samples_per_pixel == 5) continue;  // the height passes take any sample count
      Source* src = make_source(h, {});
      // Cleared for each header; otherwise the -3 from the one before would satisfy the check.
      scope.messager.reports.clear();
      EXPECT_EQ(c.create(src, 3), nullptr) << c.text;
      EXPECT_TRUE(scope.messager.has(-3, c.text)) << c.text << " bits " << h.bits_per_sample;
      src->end();
    }
    Source* src = make_source(header_of(6, 6, 8, 4), {});
    scope.messager.reports.clear();
    EXPECT_EQ(c.create(nullptr, 3), nullptr);
    EXPECT_EQ(c.create(src, 0), nullptr);
    // Exactly one report for the null link and one for size 0.
    ASSERT_EQ(scope.messager.reports.size(), 2u);
    EXPECT_TRUE(scope.messager.has(-2, c.text)) << c.text;
    src->end();
  }
  // Equal sizes return the link, whatever its format, from the members and the height passes.
  for (Create c :
       {TavScaleWidthCC8::create, TavScaleWidth2D32::create, TavScaleHeightCC::create, TavScaleHeight2D::create}) {
    // One-bit run lists would be refused at any other size, but an unchanged size needs no pass
    // and the link comes straight back.
    Source* src = make_source(header_of(6, 6, 1, 1, kTavRLE), {});
    EXPECT_EQ(c(src, 6), src);
    src->end();
  }
  // The width and format are acceptable here; the 524288 source lines are what brings the refusal.
  Source* src = make_source(header_of(6, 1 << 19, 8, 1), {});
  scope.messager.reports.clear();
  EXPECT_EQ(TavScaleHeightCC::create(src, 5), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadHeight, "TavScaleHeightCC::create()"));
  // The width passes read a minus sign as a request to mirror, but the height pass answers it with
  // -2.
  EXPECT_EQ(TavScaleHeight2D::create(src, -5), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleHeight2D::create()"));
  src->end();
}

// Stacks two width passes and a height pass, each taking its input size from the header of the
// link before it: 10 to 7, 7 to a mirrored 9, then 8 lines to 3. The header holds the plain width
// 9, since the sign is used only to pick the direction.
TEST(Cubic, DispatchersPickTheMemberAndHeadersChangeOnlyTheScaledSize) {
  for (std::int32_t spp : {1, 3, 4}) {
    TavRoot* w = TavScaleWidthCC::create(make_source(header_of(10, 8, 8, spp), {}), 7);
    TavRoot* h = TavScaleHeight2D::create(TavScaleWidth2D::create(w, -9), 3);
    const TavHeader out(h);
    EXPECT_EQ(out.width, 9);
    EXPECT_EQ(out.height, 3);
    EXPECT_EQ(out.samples_per_pixel, spp);
    EXPECT_EQ(tav_as_read(h)->line_size(), 9 * spp);
    if (spp == 3) {
      EXPECT_NE(dynamic_cast<TavScaleWidthCC24*>(w), nullptr);
      // The link directly under the height pass is the second-degree width pass, so this looks at
      // the member chosen in the middle of the chain.
      EXPECT_NE(dynamic_cast<TavScaleWidth2D24*>(h->first_upstream()), nullptr);
    }
    h->end();
  }
}
