/*
 * Checks three ways of bringing 8-bit gray lines down to two levels: error diffusion and a
 * threshold, both with packed 1-bit output, and a threshold that keeps 8-bit samples. Diffusion
 * carries errors from line to line, so its output depends on the lines before, and a whole-image
 * model supplies the expected bits. The thresholds treat a line by itself and are compared with
 * plain comparisons or written-out values. The closing tests pass unsuitable headers and expect a
 * code and a text, from create() or, for unsound sizes, from initiate().
 */
#include "tav/pixel/binarize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <type_traits>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/core/color_type.h"

using pixsrc::Bytes;
using pixsrc::make_source;
using pixsrc::Source;

namespace {

// Floyd-Steinberg as a plain per-pixel model over a whole image, with the errors kept in a
// full-size array: 7/16 right, 3/16 below left, 5/16 below, the rest below right, each share
// rounded to nearest with halves away from zero; a set pixel gives back 255.
std::vector<Bytes> floyd_model(const std::vector<Bytes>& image, int width) {
  const std::size_t h = image.size();
  // One row more than the image lets the last line pass its errors down without a test; that extra
  // row is not read.
  std::vector<std::vector<long>> err(h + 1, std::vector<long>(static_cast<std::size_t>(width), 0));
  std::vector<Bytes> out;
  for (std::size_t y = 0; y < h; ++y) {
    Bytes line(static_cast<std::size_t>(width + 7) / 8, 0);
    for (int x = 0; x < width; ++x) {
      long v = image[y][static_cast<std::size_t>(x)] + err[y][static_cast<std::size_t>(x)];
      // The cut is at 128: a v of 128 sets the bit and leaves -127, while 127 leaves the bit clear
      // and passes on 127.
      if (v >= 128) {
        line[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        v -= 255;
      }
      // lround() takes halves away from zero. For v = 8 the exact shares are 3.5, 1.5 and 2.5,
      // which become 4, 2 and 3.
      const long s7 = std::lround(7 * v / 16.0), s3 = std::lround(3 * v / 16.0), s5 = std::lround(5 * v / 16.0);
      auto add = [&](std::size_t row, int col, long e) {
        if (col >= 0 && col < width) err[row][static_cast<std::size_t>(col)] += e;
      };
      add(y, x + 1, s7);
      add(y + 1, x - 1, s3);
      add(y + 1, x, s5);
      // The remainder makes the four shares add up to v whatever the rounding did: for v = 8 it is
      // 8 - 4 - 2 - 3 = -1. Shares that fall beside the image are dropped by add().
      add(y + 1, x + 1, v - s7 - s3 - s5);
    }
    out.push_back(line);
  }
  return out;
}

// Packs one int per pixel, the first into the top bit, and leaves the spare bits zero: {1, 0, 1}
// gives 0xA0.
Bytes bits_of(const std::vector<int>& bits) {
  Bytes b((bits.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) b[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  return b;
}

TavRoot* diffuse(const std::vector<Bytes>& image, int width, Source** src_out = nullptr) {
  TavHeader h = pixsrc::make_header(width, static_cast<std::int32_t>(image.size()), 8, 1, TavColorType::s_gray());
  Source* src = make_source(h, image);
  if (src_out) *src_out = src;
  return TavConvertBits8To1EDType1::create(src);
}

}  // namespace

TEST(ErrorDiffusion, SharesRoundHalvesAwayFromZero) {
  struct Case {
    int error, s7, s3, s5, rest;
  };
  // 127 and 8 appear with both signs, because a division that truncates or floors would round
  // negative halves differently. 127 gives about 55.6, 23.8 and 39.7, rounded to 56, 24 and 40,
  // with 7 left; 16 divides evenly.
  const Case cases[] = {{127, 56, 24, 40, 7}, {-127, -56, -24, -40, -7}, {0, 0, 0, 0, 0},
                        {8, 4, 2, 3, -1},     {-8, -4, -2, -3, 1},       {16, 7, 3, 5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const int s7 = tav::floyd_share(7, c.error), s3 = tav::floyd_share(3, c.error), s5 = tav::floyd_share(5, c.error);
    EXPECT_EQ(s7, c.s7);
    EXPECT_EQ(s3, c.s3);
    EXPECT_EQ(s5, c.s5);
    EXPECT_EQ(c.error - s7 - s3 - s5, c.rest);
  }
}

TEST(ErrorDiffusion, FirstLinesOfUniformImages) {
  struct Case {
    int value;
    int first_bit;  // -1: all 0
  };
  // With 127 the second pixel is 127 + 56 = 183, sets its bit and leaves -72, so the third is 127
  // - 32 = 95: the bits alternate from 0. With 128 the first bit is set and the second pixel falls
  // to 128 - 56 = 72. With 64 the sums climb to 113 and stay there, so no bit is set.
  for (const Case c : {Case{127, 0}, Case{128, 1}, Case{64, -1}}) {
    SCOPED_TRACE(c.value);
    const int width = 20;
    TavRoot* link = diffuse({Bytes(width, static_cast<std::uint8_t>(c.value))}, width);
    auto got = pixsrc::read_all(link);
    ASSERT_EQ(got.size(), 1u);
    std::vector<int> want(width, 0);
    if (c.first_bit >= 0)
      for (int x = 0; x < width; ++x) want[static_cast<std::size_t>(x)] = (x % 2 == 0) == (c.first_bit == 1);
    EXPECT_EQ(got[0], bits_of(want));
    link->end();
  }
}

TEST(ErrorDiffusion, WholeImagesFollowThePerPixelModel) {
  for (int width : {1, 2, 7, 8, 9, 31, 100}) {
    SCOPED_TRACE(width);
    std::vector<Bytes> image;
    for (std::uint32_t y = 0; y < 9; ++y) image.push_back(pixsrc::noise(static_cast<std::size_t>(width), y + 11));
    // The flat lines start from the errors the noise left behind, which tests both extremes and a
    // value just above the cut with carried errors.
    image.push_back(Bytes(static_cast<std::size_t>(width), 255));
    image.push_back(Bytes(static_cast<std::size_t>(width), 0));
    image.push_back(Bytes(static_cast<std::size_t>(width), 129));
    TavRoot* link = diffuse(image, width);
    EXPECT_EQ(tav_as_read(link)->line_size(), (width + 7) / 8);
    EXPECT_EQ(pixsrc::read_all(link), floyd_model(image, width));
    link->end();
  }
}

TEST(ErrorDiffusion, PastTheHeightNothingIsReadAndResetStartsAgain) {
  std::vector<Bytes> image;
  for (std::uint32_t y = 0; y < 4; ++y) image.push_back(pixsrc::noise(13, y + 1));
  image.push_back(Bytes(13, 200));  // a fifth line beyond the height of 4
  TavHeader h = pixsrc::make_header(13, 4, 8, 1);
  Source* src = make_source(h, image);
  TavRoot* link = TavConvertBits8To1EDType1::create(src);
  auto* r = tav_as_read(link);
  const auto want = floyd_model({image.begin(), image.begin() + 4}, 13);
  Bytes buf(2);
  for (int y = 0; y < 4; ++y) {
    ASSERT_EQ(r->read(buf.data()), 2);
    EXPECT_EQ(buf, want[static_cast<std::size_t>(y)]);
  }
  // The source does hold a fifth line, so the count shows that the height in the header ends the
  // image and not the source.
  EXPECT_EQ(src->calls->reads, 4);
  EXPECT_EQ(r->read(buf.data()), 0);
  EXPECT_EQ(r->read(buf.data()), 0);
  EXPECT_EQ(src->calls->reads, 4);
  r->reset();
  EXPECT_EQ(src->calls->resets, 1);
  ASSERT_EQ(r->read(buf.data()), 2);
  // This matches the first line of a fresh image, so the reset has to clear the carried errors as
  // well as the line count.
  EXPECT_EQ(buf, want[0]);
  // The default skip computes the lines it passes.
  EXPECT_EQ(r->skip(2), 2);
  EXPECT_EQ(src->calls->skips, 0);
  ASSERT_EQ(r->read(buf.data()), 2);
  EXPECT_EQ(buf, want[3]);
  link->end();
}

TEST(ErrorDiffusion, HeaderAndPassThrough) {
  TavRoot* link = diffuse({Bytes(3, 9)}, 3);
  TavHeader out(link);
  EXPECT_EQ(out.bits_per_sample, 1);
  EXPECT_EQ(out.color_type, TavColorType::s_gray());
  link->end();

  // One-bit input already has two levels, so both factories return the link they were given. It is
  // the same object throughout and is ended once.
  Source* bilevel = make_source(pixsrc::make_header(8, 1, 1, 1), {});
  EXPECT_EQ(TavConvertBits8To1EDType1::create(bilevel), bilevel);
  EXPECT_EQ(bilevel->lock_state(), 0);
  EXPECT_EQ(TavConvertBits8To1Threshold::create(bilevel, 10), bilevel);
  bilevel->end();
}

TEST(Binarize, EDFloydMakesTheDiffusionLinkAndClones) {
  // The clone is deleted through a pointer to the base class, which needs a virtual destructor.
  static_assert(std::has_virtual_destructor_v<TavBinarize::BinarizeCommand>);
  TavBinarize::EDFloyd floyd;
  std::unique_ptr<TavBinarize::BinarizeCommand> copy(floyd.clone());
  ASSERT_NE(dynamic_cast<TavBinarize::EDFloyd*>(copy.get()), nullptr);
  for (TavBinarize::BinarizeCommand* command : {static_cast<TavBinarize::BinarizeCommand*>(&floyd), copy.get()}) {
    // The expected bits are 0110: 0 and 255 leave no error, 128 sets its bit and passes on -56,
    // and 127 - 56 = 71 stays below the cut.
    Source* src = make_source(pixsrc::make_header(4, 1, 8, 1), {{0, 255, 128, 127}});
    TavRoot* link = command->binarize(src);
    ASSERT_NE(dynamic_cast<TavConvertBits8To1EDType1*>(link), nullptr);
    EXPECT_EQ(pixsrc::read_all(link), floyd_model({{0, 255, 128, 127}}, 4));
    link->end();
  }
}

TEST(Threshold, SetWhereTheSampleIsAbove) {
  // The line holds a sample equal to each threshold tried, which must give 0 because the
  // comparison is strictly above. Thirteen samples leave three spare bits, expected as zeros.
  const Bytes line = {0, 1, 99, 100, 101, 254, 255, 128, 127, 50, 200, 100, 101};
  for (int t : {0, 100, 127, 254}) {
    SCOPED_TRACE(t);
    Source* src = make_source(pixsrc::make_header(13, 1, 8, 1, TavColorType::s_gray_reverse()), {line});
    TavRoot* link = TavConvertBits8To1Threshold::create(src, static_cast<unsigned char>(t));
    TavHeader out(link);
    EXPECT_EQ(out.bits_per_sample, 1);
    EXPECT_EQ(out.color_type, TavColorType::s_gray_reverse());
    std::vector<int> want;
    for (auto v : line) want.push_back(v > t);
    EXPECT_EQ(pixsrc::read_all(link), std::vector<Bytes>{bits_of(want)});
    link->end();
  }
}

TEST(ReduceTone, TwoValuesAroundTheThreshold) {
  Source* src = make_source(pixsrc::make_header(5, 2, 8, 1), {{100, 101, 0, 255, 7}, {1, 2, 3, 4, 5}});
  // After the source come the threshold, the value for samples up to it and the value for samples
  // above it.
  TavRoot* link = TavReduceTone256To2Threshold::create(src, 100, 0, 255);
  auto* r = tav_as_read(link);
  EXPECT_EQ(r->skip(0), 0);
  EXPECT_EQ(src->calls->skips, 0);
  Bytes buf(5);
  ASSERT_EQ(r->read(buf.data()), 5);
  EXPECT_EQ(buf, (Bytes{0, 255, 0, 255, 0}));
  r->reset();
  // One line's result does not depend on another's here, so the skip can go straight to the
  // source, unlike in the diffusion link.
  EXPECT_EQ(r->skip(1), 1);
  EXPECT_EQ(src->calls->skips, 1);
  link->end();

  // The two values need not rise: samples up to 10 become 7, those above become 3.
  link = TavReduceTone256To2Threshold::create(make_source(pixsrc::make_header(3, 1, 8, 1), {{10, 11, 12}}), 10, 7, 3);
  EXPECT_EQ(pixsrc::read_all(link), (std::vector<Bytes>{{7, 3, 3}}));
  link->end();
}

namespace {

enum Factory { kThreshold, kReduceTone, kDiffusion };

struct BinarizeRefusal {
  const char* what;
  Factory factory;
  int bits, samples, sample_format, encode_type;
  bool colormap;
  int threshold;
  int code;
  const char* text;
};

}  // namespace

TEST(Binarize, RefusalsReportTheirCodeAndText) {
  const BinarizeRefusal cases[] = {
      {"threshold 255", kThreshold, 8, 1, 0, 0, false, 255, -2, "TavConvertBits8To1Threshold::create()"},
      {"threshold, 3 samples", kThreshold, 8, 3, 0, 0, false, 1, -3, "TavConvertBits8To1Threshold::create()"},
      {"threshold, colormap", kThreshold, 8, 1, 0, 0, true, 1, -3, "TavConvertBits8To1Threshold::create()"},
      {"threshold, floating point", kThreshold, 8, 1, 3, 0, false, 1, -3, "TavConvertBits8To1Threshold::create()"},
      {"threshold, coded", kThreshold, 8, 1, 0, kTavJPEG, false, 1, -3, "TavConvertBits8To1Threshold::create()"},
      {"threshold, 4 bits", kThreshold, 4, 1, 0, 0, false, 1, -3, "TavConvertBits8To1Threshold::create()"},
      {"two values, 1 bit", kReduceTone, 1, 1, 0, 0, false, 1, -3, "TavReduceTone256To2Threshold::create()"},
      {"two values, colormap", kReduceTone, 8, 1, 0, 0, true, 1, -3, "TavReduceTone256To2Threshold::create()"},
      {"two values, coded", kReduceTone, 8, 1, 0, kTavRLE, false, 1, -3, "TavReduceTone256To2Threshold::create()"},
      {"diffusion, 3 samples", kDiffusion, 8, 3, 0, 0, false, 1, -3, "TavConvertBits8To1EDType1::create()"},
      {"diffusion, colormap", kDiffusion, 8, 1, 0, 0, true, 1, -3, "TavConvertBits8To1EDType1::create()"},
      {"diffusion, coded", kDiffusion, 8, 1, 0, kTavMMR, false, 1, -3, "TavConvertBits8To1EDType1::create()"},
      {"diffusion, 16 bits", kDiffusion, 16, 1, 0, 0, false, 1, -3, "TavConvertBits8To1EDType1::create()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tavtest::StatusScope scope(true);
    TavHeader h = pixsrc::make_header(4, 1, c.bits, c.samples);
    h.sample_format = c.sample_format;
    h.encode_type = c.encode_type;
    if (c.colormap) h.colormap = TavCountedPtr<TavColormap>(new TavColormap(8, 1, 256));
    Source* src = make_source(h, {});
    const auto t = static_cast<unsigned char>(c.threshold);
    TavRoot* made = c.factory == kThreshold    ? TavConvertBits8To1Threshold::create(src, t)
                    : c.factory == kReduceTone ? TavReduceTone256To2Threshold::create(src, t, 0, 255)
                                               : TavConvertBits8To1EDType1::create(src);
    EXPECT_EQ(made, nullptr);
    ASSERT_EQ(scope.messager.reports.size(), 1u);
    EXPECT_TRUE(scope.messager.has(c.code, c.text));
    src->end();
  }
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavConvertBits8To1Threshold::create(nullptr, 1), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavConvertBits8To1Threshold::create()"));
  EXPECT_EQ(TavReduceTone256To2Threshold::create(nullptr, 1, 0, 1), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavReduceTone256To2Threshold::create()"));
  EXPECT_EQ(TavConvertBits8To1EDType1::create(nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavConvertBits8To1EDType1::create()"));
}

TEST(Binarize, UnsoundSizesAreRefusedInInitiate) {
  struct Case {
    Factory factory;
    const char* text;
  };
  const Case cases[] = {{kThreshold, "TavConvertBits8To1Threshold::initiate()"},
                        {kReduceTone, "TavReduceTone256To2Threshold::initiate()"},
                        {kDiffusion, "TavConvertBits8To1ED::initiate()"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tavtest::StatusScope scope(true);
    // A width of -8 with a line size of 0 has an acceptable sample format, so it gets past the
    // checks in create() and is stopped with -1 when the link is set up.
    Source* src = make_source(pixsrc::make_header(-8, 1, 8, 1), {}, 0);
    TavRoot* made = c.factory == kThreshold    ? TavConvertBits8To1Threshold::create(src, 1)
                    : c.factory == kReduceTone ? TavReduceTone256To2Threshold::create(src, 1, 0, 255)
                                               : TavConvertBits8To1EDType1::create(src);
    EXPECT_EQ(made, nullptr);
    EXPECT_TRUE(scope.messager.has(-1, c.text));
    src->end();
  }
}
