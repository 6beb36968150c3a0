// What every width and height pass shares: headers, reset, skip, the end, short reads, limits.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/geometry/scale_average.h"
#include "tav/geometry/scale_linear.h"
#include "tav/geometry/scale_nn.h"
#include "tav/geometry/scale_projection.h"

using geomtest::Line;
using geomtest::Lines;
using geomtest::Source;

namespace {

// One way to put a pass on a source, with its arguments fixed, so that the same checks can run
// over every family.
struct Pass {
  const char* name;
  std::function<TavRoot*(TavRoot*)> make;
  bool copies = false;  // passes lines on with their own byte counts
};

// Made for the ten-line sources below. The targets 23 and 4 force an enlargement and a reduction,
// and none equals 10, for which a dispatcher may hand back the source itself. IRE takes a repeat
// count, not a target height.
const std::vector<Pass>& height_passes() {
  static const std::vector<Pass> passes = {
      {"0DE", [](TavRoot* l) { return TavScaleHeight0D::create(l, 23, false); }, true},
      {"0DR", [](TavRoot* l) { return TavScaleHeight0D::create(l, 4, false); }, true},
      {"LI up", [](TavRoot* l) { return TavScaleHeightLI::create(l, 23); }},
      {"LI down", [](TavRoot* l) { return TavScaleHeightLI::create(l, 4); }},
      {"PPE", [](TavRoot* l) { return TavScaleHeightPP::create(l, 23); }},
      {"PPR", [](TavRoot* l) { return TavScaleHeightPP::create(l, 4); }},
      {"IAR", [](TavRoot* l) { return TavScaleHeightIAR::create(l, 3); }},
      {"IRE", [](TavRoot* l) { return TavScaleHeightIRE::create(l, 2); }, true},
  };
  return passes;
}

constexpr std::int32_t kW = 3, kH = 10;

TEST(ScaleHeightPasses, ResetSkipAndTheEnd) {
  const Lines lines = geomtest::random_lines(kW, kH, 1, 21);
  for (const Pass& p : height_passes()) {
    SCOPED_TRACE(p.name);
    Source* src = Source::create(geomtest::header(kW, kH), lines);
    TavRoot* r = p.make(src);
    ASSERT_NE(r, src);
    TavHeader want(src);
    // The height is the one field a height pass may change, so it is taken from the pass; its
    // agreement with the lines delivered is checked after the pull.
    want.height = TavHeader(r).height;
    const TavHeader got(r);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.bits_per_sample, 8);
    EXPECT_EQ(got.samples_per_pixel, 1);
    EXPECT_EQ(got.encode_type, kTavRaw);
    EXPECT_EQ(tav_as_read(r)->line_size(), kW);

    const Lines first = geomtest::pull(r);
    ASSERT_EQ(first.size(), static_cast<std::size_t>(got.height));
    Line out(kW);
    // The end is lasting: further reads keep returning 0 and must not start over or repeat the
    // last line.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tav_as_read(r)->read(out.data()), 0);

    tav_as_read(r)->reset();
    // The reset has to reach the source exactly once; without it the pass would restart on a
    // source that is already at its end.
    EXPECT_EQ(src->calls->resets, 1);
    EXPECT_EQ(geomtest::pull(r), first);

    tav_as_read(r)->reset();
    EXPECT_EQ(tav_as_read(r)->skip(2), 2);
    // Skipping must move the position and any kept lines just as reading does, or the lines after
    // it would differ from those of the full run.
    EXPECT_EQ(geomtest::pull(r), Lines(first.begin() + 2, first.end()));
    tav_as_read(r)->reset();
    // A skip beyond the end returns the number of lines that were left, here the full height after
    // the reset.
    EXPECT_EQ(tav_as_read(r)->skip(1000), got.height);
    r->end();
  }
  EXPECT_EQ(TavRoot::live_count(), 0);
}

// Passes that compute lines need whole lines; passes that copy lines pass on what they get (run
// lists vary in length) and stop only at an empty read.
TEST(ScaleHeightPasses, ShortAndEmptyInputLines) {
  for (std::size_t cut : {1u, 0u}) {
    Lines lines = geomtest::random_lines(kW, kH, 1, 22);
    lines[3].resize(cut);  // a line every pass uses
    for (const Pass& p : height_passes()) {
      SCOPED_TRACE(testing::Message() << p.name << ", line of " << cut);
      Source* src = Source::create(geomtest::header(kW, kH), lines);
      TavRoot* r = p.make(src);
      const Lines got = geomtest::pull(r);
      const auto height = static_cast<std::size_t>(TavHeader(r).height);
      if (p.copies && cut > 0) {
        EXPECT_EQ(got.size(), height);
      } else {
        // The pass stops before its full height, and what it delivered until then must still be
        // whole lines, not partly computed ones.
        EXPECT_LT(got.size(), height);
        for (const Line& l : got) EXPECT_EQ(l.size(), static_cast<std::size_t>(kW));
      }
      r->end();
    }
  }
}

// Made for sources 5 pixels wide, with enlargements, reductions and mirrored targets. As in
// height, IRE takes a repeat count, so 3 gives 15 pixels.
const std::vector<Pass>& width_passes() {
  static const std::vector<Pass> passes = {
      {"NN", [](TavRoot* l) { return TavScaleWidthNN::create(l, 7); }},
      {"NN mirrored", [](TavRoot* l) { return TavScaleWidthNN::create(l, -4); }},
      {"LI", [](TavRoot* l) { return TavScaleWidthLI::create(l, 7); }},
      {"LI mirrored", [](TavRoot* l) { return TavScaleWidthLI::create(l, -4); }},
      {"PPE", [](TavRoot* l) { return TavScaleWidthPP::create(l, 7); }},
      {"PPR", [](TavRoot* l) { return TavScaleWidthPP::create(l, -4); }},
      {"IAR", [](TavRoot* l) { return TavScaleWidthIAR::create(l, 2); }},
      {"IRE", [](TavRoot* l) { return TavScaleWidthIRE::create(l, 3); }},
  };
  return passes;
}

TEST(ScaleWidthPasses, HeadersShortLinesAndSkip) {
  for (int samples : {1, 3, 4}) {
    Lines lines = geomtest::random_lines(5, 4, samples, 30);
    // A whole line has at least 5 bytes, so 2 bytes are too few for every sample count, and less
    // than one pixel for 3 or 4 samples.
    lines[1].resize(2);
    for (const Pass& p : width_passes()) {
      SCOPED_TRACE(testing::Message() << p.name << ", " << samples << " samples");
      Source* src = Source::create(geomtest::header(5, 4, 8, samples), lines);
      TavRoot* r = p.make(src);
      const TavHeader h(r);
      EXPECT_EQ(h.height, 4);
      EXPECT_EQ(h.samples_per_pixel, samples);
      EXPECT_EQ(tav_as_read(r)->line_size(), h.width * samples);
      Line out(static_cast<std::size_t>(h.width * samples));
      EXPECT_NE(tav_as_read(r)->read(out.data()), 0);
      EXPECT_EQ(tav_as_read(r)->read(out.data()), 0);  // the short line
      EXPECT_EQ(tav_as_read(r)->skip(1), 1);
      EXPECT_NE(tav_as_read(r)->read(out.data()), 0);
      EXPECT_EQ(src->calls->lines_read, 3);
      r->end();
    }
  }
}

// Width -W is the exact mirror in every family that mirrors.
TEST(ScaleWidthPasses, MinusTheSourceWidthMirrors) {
  const std::vector<Pass> passes = {
      {"NN", [](TavRoot* l) { return TavScaleWidthNN::create(l, -9); }},
      {"LI", [](TavRoot* l) { return TavScaleWidthLI::create(l, -9); }},
      {"PP", [](TavRoot* l) { return TavScaleWidthPP::create(l, -9); }},
      {"PPR", [](TavRoot* l) { return TavScaleWidthPPR::create(l, -9); }},
  };
  for (int samples : {1, 3, 4}) {
    const Lines lines = geomtest::random_lines(9, 2, samples, 31);
    Lines want;
    for (const Line& l : lines) {
      Line m;
      // Pixels are taken from last to first, but the samples inside a pixel keep their order;
      // reversing the bytes would swap the channels.
      for (int x = 8; x >= 0; --x) m.insert(m.end(), l.begin() + x * samples, l.begin() + (x + 1) * samples);
      want.push_back(m);
    }
    for (const Pass& p : passes) {
      SCOPED_TRACE(testing::Message() << p.name << ", " << samples << " samples");
      TavRoot* r = p.make(Source::create(geomtest::header(9, 2, 8, samples), lines));
      EXPECT_EQ(geomtest::pull(r), want);
      r->end();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Sizes 20.12 positions cannot hold

TEST(ScaleLimits, SizesFromTwoToTheNineteenAreRefused) {
  // The first refused size: 2^19 * 4096 is 2^31, one more than a signed 32-bit position can hold.
  constexpr std::int32_t big = 1 << 19;
  struct Case {
    const char* name;
    TavHeader header;
    std::function<TavRoot*(TavRoot*)> make;
    // Width limits report -201 and height limits -202. The text names the member that refused, not
    // the dispatcher that was called.
    int code;
    const char* text;
  };
  // In the repetition cases both factors or their product matter: 100000 is allowed as a width,
  // but 100000 * 100000 is not, and 3 * 0x80000000 does not even fit 32 bits. The step cases stay
  // far below 2^19 and fail for another reason: 2 * 4096 / 10000 and 1 * 4096 / 5000 both truncate
  // to 0.
  const Case cases[] = {
      {"source width", geomtest::header(big, 2), [](TavRoot* l) { return TavScaleWidthNN::create(l, 5); }, -201,
       "TavScaleWidthNN8::create()"},
      {"target width", geomtest::header(5, 2), [](TavRoot* l) { return TavScaleWidthLI::create(l, big); }, -201,
       "TavScaleWidthLI8::create()"},
      {"mirrored target width", geomtest::header(5, 2, 1), [](TavRoot* l) { return TavScaleWidthNN::create(l, -big); },
       -201, "TavScaleWidthNN1::create()"},
      {"negative source width", geomtest::header(-5, 2), [](TavRoot* l) { return TavScaleWidthPP::create(l, 3); }, -201,
       "TavScaleWidthPPR8::create()"},
      {"source height", geomtest::header(5, big), [](TavRoot* l) { return TavScaleHeightLI::create(l, 5); }, -202,
       "TavScaleHeightLI::create()"},
      {"target height", geomtest::header(5, 2), [](TavRoot* l) { return TavScaleHeight0D::create(l, big, false); },
       -202, "TavScaleHeight0DE::create()"},
      {"a wrapped negative height", geomtest::header(5, 2),
       [](TavRoot* l) { return TavScaleHeightPP::create(l, 0xFFFFFFFFu); }, -202, "TavScaleHeightPPE::create()"},
      {"repetition past the limit", geomtest::header(100000, 2),
       [](TavRoot* l) { return TavScaleWidthIRE::create(l, 100000); }, -201, "TavScaleWidthIRE8::create()"},
      {"repeated height past the limit", geomtest::header(5, 3),
       [](TavRoot* l) { return TavScaleHeightIRE::create(l, 0x80000000u); }, -202, "TavScaleHeightIRE::create()"},
      // A step below 1/4096 is 0 in 20.12: every cell would sit on the first pixel.
      {"step 0 in width", geomtest::header(2, 2), [](TavRoot* l) { return TavScaleWidthPP::create(l, 10000); }, -201,
       "TavScaleWidthPPE8::create()"},
      {"step 0 in height", geomtest::header(2, 1), [](TavRoot* l) { return TavScaleHeightLI::create(l, 5000); }, -202,
       "TavScaleHeightLI::create()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::StatusScope scope(true);
    // The source has no lines at all, so the refusal has to come from the header and the arguments
    // alone.
    Source* src = Source::create(c.header, Lines{});
    EXPECT_EQ(c.make(src), nullptr);
    EXPECT_TRUE(scope.messager.has(c.code, c.text));
    src->end();
  }
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(ScaleLimits, TheLargestSizesWork) {
  constexpr std::int32_t W = (1 << 19) - 1;
  Line line(W);
  // The period 251 is odd and above 1, so a position wrong by a power of two meets a different
  // value; a period of 256 would hide an error of 256 pixels.
  for (std::int32_t x = 0; x < W; ++x) line[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(x % 251);
  TavRoot* nn = TavScaleWidthNN::create(Source::create(geomtest::header(W, 1), {line}), -W);
  const Lines got = geomtest::pull(nn);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], Line(line.rbegin(), line.rend()));
  nn->end();

  // Four bytes a pixel: byte offsets x 4096 pass 2^31 long before the width limit.
  constexpr std::int32_t W4 = 200000;
  const Lines wide = geomtest::random_lines(W4, 1, 4, 8);
  TavRoot* li = TavScaleWidthLI::create(Source::create(geomtest::header(W4, 1, 8, 4), wide), W4 / 2);
  const Lines half = geomtest::pull(li);
  ASSERT_EQ(half.size(), 1u);
  // At exactly half the width each target centre lies midway between source pixels 2i and 2i + 1,
  // so both weigh one half and the + 1 rounds halves up. With 4 bytes a pixel they start at bytes
  // 8i and 8i + 4. The stride of 997 checks 101 pixels spread over the line.
  for (std::size_t i = 0; i < static_cast<std::size_t>(W4 / 2); i += 997)
    for (std::size_t c = 0; c < 4; ++c)
      ASSERT_EQ(half[0][4 * i + c], (wide[0][8 * i + c] + wide[0][8 * i + 4 + c] + 1) / 2) << i;
  li->end();

  Lines column;
  for (int y = 0; y < 4096; ++y) column.push_back(Line{static_cast<std::uint8_t>(y)});
  TavRoot* h = TavScaleHeight0D::create(Source::create(geomtest::header(1, 4096), column), W, false);
  auto* pass = tav_as_read(h);
  EXPECT_EQ(pass->skip(W - 1), W - 1);
  Line out(1);
  EXPECT_EQ(pass->read(out.data()), 1);
  EXPECT_EQ(out[0], 4095 % 256);
  EXPECT_EQ(pass->read(out.data()), 0);
  h->end();
}

// The line loops divide by one reciprocal multiplication; it must agree with division everywhere
// the passes use it: sums below 2^41 over divisors below 2^33.
TEST(ScaleDivider, AgreesWithDivision) {
  std::mt19937_64 rng(5);
  const std::uint64_t divisors[] = {
      1, 2, 3, 7, 255, 4096, 8193, 1u << 20, (std::uint64_t{1} << 32) - 1, (std::uint64_t{1} << 33) - 3};
  for (std::uint64_t d : divisors) {
    const TavScaleDivider divide(d);
    // These are the places where the quotient changes, and so where a rounded reciprocal would
    // first be off by one. 255 * d and 256 * d - 1 bound the range that gives 255, the largest
    // 8-bit result. Even for the largest divisor, 256 * d - 1 stays below 2^41.
    for (std::uint64_t n : {std::uint64_t{0}, d - 1, d, d + 1, 255 * d, 256 * d - 1, (std::uint64_t{1} << 41) - 1})
      EXPECT_EQ(divide(n), n / d) << n << " / " << d;
    for (int i = 0; i < 20000; ++i) {
      // The shift runs from 23 to 52, giving numerators from below 2^41 down to below 2^12, so
      // small sums are tried as well as large ones.
      const std::uint64_t n = rng() >> (23 + rng() % 30);
      ASSERT_EQ(divide(n), n / d) << n << " / " << d;
    }
  }
}

TEST(ScaleLimits, TheDefaultObserverRaisesAndTheSourceStaysTheCallers) {
  // Without the argument true, a refusal is thrown as a TavStatus instead of coming back as a null
  // pointer.
  tavtest::StatusScope scope;
  Source* src = Source::create(geomtest::header(4, 4), Lines(4, Line(4, 1)));
  try {
    TavScaleWidthNN::create(src, 1 << 20);
    FAIL() << "no status raised";
  } catch (const TavStatus& s) {
    EXPECT_EQ(s.code, -201);
  }
  // The throw must leave the source as it was, neither ended nor taken over, so that a second
  // create() can use it. From then on the new link ends it.
  EXPECT_EQ(src->lock_state(), 3);
  TavRoot* r = TavScaleWidthNN::create(src, 2);  // still usable
  EXPECT_EQ(geomtest::pull(r), Lines(4, Line(2, 1)));
  r->end();
  EXPECT_EQ(TavRoot::live_count(), 0);
}

}  // namespace
