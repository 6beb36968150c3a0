/*
 * Checks convolution filters, the kernel that holds their weights and the ring buffer that
 * presents padded image lines to them. Given rows go through a reader into a filter, whose output
 * is compared with values worked out by hand; weights are fixed point, with 4096 standing for 1. A
 * small filter subclass exposes the ring buffer so that margins and rows outside the image can be
 * compared directly. Several tests finish by requiring a live count of zero, so refused inputs
 * have to be ended too.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/status_codes.h"
#include "tav/pixel/kernel.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A reader of given 8-bit lines of width pixels of samples each; height is the number of lines.
TavRead* lines(int width, int samples, std::vector<Bytes> rows, int bits = 8, int encode = kTavRaw) {
  // The height is taken from rows, so the header must be built before rows is moved into the
  // reader.
  TavHeader h = tavtest::raw_header(width, static_cast<int>(rows.size()), bits, samples);
  h.encode_type = encode;
  return tavtest::LinesReader::create(h, std::move(rows));
}

using tavtest::read_all;

// A filter that exposes its window, to look at the ring buffer directly.
class Window : public TavFilter<1> {
 public:
  Window(TavRead* in, const TavKernel& k, const std::uint8_t* fill) : TavFilter<1>(in, k, fill) {}
  // Yields no output: the test advances the window with next_line() and inspects ring() instead.
  int read(std::uint8_t*) override { return 0; }
  using TavFilter<1>::next_line;
  using TavFilter<1>::ring;
};

}  // namespace

TEST(Convolution, ThreeTapKernelOnOneLine) {
  const int w[] = {1024, 2048, 1024};
  TavKernel k(3, 1, 1, 0, w);
  // The weights are a quarter, a half and a quarter. A lone 255 gives 127.5, rounded to 128, and
  // 63.75, rounded to 64, on each side. In {255, 0} the edge pixels repeat outwards: (255 + 2 *
  // 255 + 0) / 4 = 191.25 gives 191, and 255 / 4 gives 64.
  struct Case {
    std::vector<std::uint8_t> in, out;
  } cases[] = {{{0, 0, 255, 0, 0}, {0, 64, 128, 64, 0}}, {{255, 0}, {191, 64}}};
  for (const auto& c : cases) {
    TavRoot* f = TavConvolutionFilter::create(lines(static_cast<int>(c.in.size()), 1, {c.in}), k);
    // From here on the local lines hides the helper function of that name, so the reader has to be
    // made above.
    auto lines = read_all(f);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.out);
    f->end();
  }
  // Only the filter was ended, so a zero count also shows that it ended its reader.
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(Convolution, KernelSummingToOneKeepsAConstantImageOfOneLine) {
  const int w[] = {256, 512, 256, 512, 1024, 512, 256, 512, 256};
  // The nine weights sum to 4096, but a single line fills only the middle row, whose weights sum
  // to 2048. The constant 77 survives only if the missing rows repeat the line; counted as 0 they
  // would halve it.
  TavKernel k(3, 3, 1, 1, w);
  for (int samples : {1, 3, 4}) {
    std::vector<std::uint8_t> line(static_cast<std::size_t>(5 * samples), 77);
    TavRoot* f = TavConvolutionFilter::create(lines(5, samples, {line}), k);
    auto lines = read_all(f);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], line);
    f->end();
  }
}

TEST(Convolution, RoundingAndTheAbsoluteFlag) {
  // The input pixel is 1, so the result is weight / 4096. 6143 is just under 1.5 and rounds to 1,
  // while 6144 is exactly 1.5 and rounds to 2. Negative results become 0, or their magnitude with
  // the flag set, and 300 is clamped to 255.
  struct Case {
    int weight;
    bool absolute;
    std::uint8_t out;
  } cases[] = {{-6143, false, 0}, {-6143, true, 1}, {-6144, true, 2},         {-6144, false, 0},
               {6143, false, 1},  {6144, true, 2},  {4096 * 300, false, 255}, {-4096 * 300, true, 255}};
  for (const auto& c : cases) {
    const int w[] = {c.weight, 0};
    TavKernel k(2, 1, 0, 0, w);  // a 2-tap kernel so the identity shortcut does not apply
    TavRoot* f = TavConvolutionFilterN<1>::create(lines(1, 1, {{1}}), k, c.absolute);
    auto lines = read_all(f);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][0], c.out) << c.weight << " " << c.absolute;
    f->end();
  }
}

TEST(Convolution, IdentityKernelReturnsTheSameLinkAndChecksHoldOtherwise) {
  const int one[] = {4096};
  TavKernel identity(1, 1, 0, 0, one);
  TavRead* bilevel = lines(8, 1, {{0}}, 1);
  // Here the identity shortcut comes before the depth check, so even a 1-bit reader is returned.
  // No filter is made, and bilevel is ended once, at the end of the test.
  EXPECT_EQ(TavConvolutionFilterN<1>::create(bilevel, identity, false), bilevel);
  {
    tavtest::StatusScope scope(true);
    EXPECT_EQ(TavConvolutionFilter::create(bilevel, identity), nullptr);  // the dispatcher checks first
    EXPECT_TRUE(scope.messager.has(-3, "TavConvolutionFilter::create()"));
    EXPECT_EQ(TavConvolutionFilter::create(nullptr, identity), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, "TavConvolutionFilter::create()"));
    TavRead* two = lines(2, 2, {{1, 2, 3, 4}});
    EXPECT_EQ(TavConvolutionFilter::create(two, identity), nullptr);
    EXPECT_TRUE(scope.messager.has(-50, "TavConvolutionFilter::create()"));
    two->end();
    TavKernel empty;
    TavRead* gray = lines(2, 1, {{1, 2}});
    EXPECT_EQ(TavConvolutionFilterN<1>::create(gray, empty, false), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, "TavConvolutionFilterN::create()"));
    gray->end();
  }
  bilevel->end();
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(Kernel, BadWindowsAreRefusedAndLeaveTheKernelAsItWas) {
  tavtest::StatusScope scope(true);
  const int w[] = {1, 2, 3};
  TavKernel k(3, 1, 1, 0, w);
  // An origin must lie inside the window, so 2 is the largest x for width 3.
  k.set(3, 1, 3, 0, w);  // origin x equal to the width
  EXPECT_TRUE(scope.messager.has(-2, "TavKernel::set()"));
  EXPECT_EQ(k.origin_x(), 1u);
  k.set(0, 1, 0, 0, w);
  k.set(1, 1, 0, 0, nullptr);
  EXPECT_EQ(k.width(), 3u);
  EXPECT_EQ(k.weights()[2], 3);
  TavKernel copy(k);
  EXPECT_EQ(copy.weights()[1], 2);
  // The copy needs its own weight array, or the two kernels would depend on each other's lifetime.
  EXPECT_NE(copy.weights(), k.weights());
  // The braces matter: with parentheses this would declare a function.
  TavKernel invalid_copy{TavKernel()};
  EXPECT_FALSE(invalid_copy.has_weights());
}

TEST(Kernel, AWindowTooLargeToHoldIsRefusedWithoutReadingItsWeights) {
  tavtest::StatusScope scope(true);
  const int w[] = {1};  // far fewer than the window asks: reading them would overrun
  TavKernel k;
  // In 32-bit arithmetic the product of these two sides wraps to 1, which would look like a kernel
  // of one weight.
  k.set(0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, w);
  EXPECT_TRUE(scope.messager.has(tav::kNoMemory, "TavKernel::set()"));
  EXPECT_FALSE(k.has_weights());
}

TEST(RingBuffer, WindowRowsMarginsAndLinesOutsideTheImage) {
  // Three image lines of width 2; a 3 x 3 window with origin (1, 1): one margin pixel each side.
  const int w[9] = {};
  TavKernel k(3, 3, 1, 1, w);
  const std::uint8_t fill = 9;
  struct Case {
    const std::uint8_t* fill;
    std::vector<std::vector<std::vector<std::uint8_t>>> windows;  // per output line, rows top to bottom
  } cases[] = {
      {nullptr,
       {{{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}},
        {{1, 1, 2, 2}, {3, 3, 4, 4}, {5, 5, 6, 6}},
        {{3, 3, 4, 4}, {5, 5, 6, 6}, {5, 5, 6, 6}}}},
      {&fill,
       {{{9, 9, 9, 9}, {9, 1, 2, 9}, {9, 3, 4, 9}},
        {{9, 1, 2, 9}, {9, 3, 4, 9}, {9, 5, 6, 9}},
        {{9, 3, 4, 9}, {9, 5, 6, 9}, {9, 9, 9, 9}}}},
  };
  for (const auto& c : cases) {
    TavRead* src = lines(2, 1, {{1, 2}, {3, 4}, {5, 6}});
    auto* win = new Window(src, k, c.fill);
    for (std::size_t y = 0; y < c.windows.size(); ++y) {
      ASSERT_TRUE(win->next_line());
      const TavRingBuffer& ring = win->ring();
      ASSERT_EQ(ring.rows(), 3u);
      ASSERT_EQ(ring.padded_bytes(), 4u);
      EXPECT_EQ(ring.lines_read(), std::min<std::uint32_t>(static_cast<std::uint32_t>(y) + 2, 3));
      for (std::uint32_t r = 0; r < 3; ++r) {
        std::vector<std::uint8_t> row(ring.row(r), ring.row(r) + 4);
        EXPECT_EQ(row, c.windows[y][r]) << "line " << y << " row " << r << (c.fill ? " fill" : " copy");
      }
    }
    win->end();
  }
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(RingBuffer, RefusesInputsWhoseLinesDoNotFitTheWindow) {
  tavtest::StatusScope scope(true);
  const int w[] = {4096, 0};
  TavKernel k(2, 1, 0, 0, w);
  TavRead* coded = lines(4, 1, {{1, 2, 3, 4}}, 8, kTavMMR);  // line size 1024 would overrun the window slot
  EXPECT_EQ(TavConvolutionFilterN<1>::create(coded, k, false), nullptr);
  // Three samples per pixel do not match the filter instantiated for one.
  TavRead* rgb = lines(4, 3, {Bytes(12)});
  EXPECT_EQ(TavConvolutionFilterN<1>::create(rgb, k, false), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavConvolutionFilterN::create()"));
  coded->end();
  rgb->end();
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(Convolution, SkipStopsAtTheHeightAndResetStartsAgain) {
  const int w[] = {2048, 2048};
  TavKernel k(2, 1, 0, 0, w);
  TavRoot* f = TavConvolutionFilter::create(lines(2, 1, {{2, 4}, {6, 8}, {10, 12}}), k);
  auto* r = tav_as_read(f);
  EXPECT_EQ(r->skip(5), 3);
  std::uint8_t line[2];
  EXPECT_EQ(r->read(line), 0);
  r->reset();
  EXPECT_EQ(r->skip(1), 1);
  EXPECT_EQ(r->read(line), 2);
  EXPECT_EQ(line[0], 7);
  EXPECT_EQ(line[1], 8);
  f->end();
}
