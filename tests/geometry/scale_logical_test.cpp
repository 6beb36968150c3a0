/*
 * Checks the reduction of 1-bit images in which an output bit is the AND or the OR of the source
 * bits in its cell. Width and height are separate passes that can be stacked, and the tests
 * compare them with literal bytes, with a block model and with the mirror and nearest-neighbour
 * links. Enlarging leads to nearest-neighbour links instead of the logical ones. The remaining
 * tests cover short source lines, refusals with their codes, and the headers the passes hand on.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/core/status_codes.h"
#include "tav/geometry/mirror.h"
#include "tav/geometry/scale_logical.h"
#include "tav/geometry/scale_nn.h"

using pagetest::Bytes;
using pagetest::header_of;
using pagetest::make_source;
using pagetest::Page;
using pagetest::Source;

namespace {

using Create = TavRoot* (*)(TavRoot*, int);

// Blocks of k x k source pixels, each output bit the AND or OR of its block.
Page block_reduce(const Page& page, std::int32_t W, std::int32_t kx, std::int32_t ky, bool use_and) {
  // Both divisions drop a remainder, so the model fits only sizes that are multiples of the block,
  // which is all the tests give it.
  const std::int32_t w = W / kx, h = static_cast<std::int32_t>(page.size()) / ky;
  Page out;
  for (std::int32_t y = 0; y < h; ++y) {
    // Rows start as zeros and only pixel bits are set, so comparing whole bytes also requires the
    // pass to leave its pad bits clear.
    Bytes row(static_cast<std::size_t>(pagetest::row_bytes(w)), 0);
    for (std::int32_t x = 0; x < w; ++x) {
      // The start value is neutral for the operation: true for AND, false for OR.
      bool v = use_and;
      for (std::int32_t dy = 0; dy < ky; ++dy)
        for (std::int32_t dx = 0; dx < kx; ++dx) {
          const bool b = pagetest::bit(page[static_cast<std::size_t>(y * ky + dy)], x * kx + dx);
          v = use_and ? v && b : v || b;
        }
      // Pixel 0 is the highest bit of the first byte.
      if (v) row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    out.push_back(row);
  }
  return out;
}

}  // namespace

TEST(ReduceWidth, EightColumnsToThreeCoverZeroToTwoThreeToFourAndFiveToSeven) {
  const TavHeader h = header_of(8, 2, 1, 1);
  // 0xEF splits into 111, 01 and 111, so AND gives 101 = 0xA0 and OR gives 111 = 0xE0. 0x10 splits
  // into 000, 10 and 000, giving 000 and 010 = 0x40.
  EXPECT_EQ(pagetest::run_pass(TavScaleWidthAND::create, h, {{0xEF}, {0x10}}, 3), Page({{0xA0}, {0x00}}));
  EXPECT_EQ(pagetest::run_pass(TavScaleWidthOR::create, h, {{0xEF}, {0x10}}, 3), Page({{0xE0}, {0x40}}));
  // Mirrored: output pixel 0 covers columns 5-7, pixel 2 columns 0-2.
  EXPECT_EQ(pagetest::run_pass(TavScaleWidthAND::create, h, {{0xF0}, {0x17}}, -3), Page({{0x20}, {0x80}}));
  // 0xF0 splits into 111, 10 and 000; OR gives 110, reversed to 011 = 0x60. 0x17 gives 011,
  // reversed to 110 = 0xC0.
  EXPECT_EQ(pagetest::run_pass(TavScaleWidthOR::create, h, {{0xF0}, {0x17}}, -3), Page({{0x60}, {0xC0}}));
}

TEST(ReduceWidth, MinusTheWidthBuildsAPassThatOnlyMirrors) {
  for (std::int32_t w : {5, 8, 13, 64, 77}) {
    const Page page = pagetest::random_page(w, 6, static_cast<std::uint32_t>(w), 80);
    const TavHeader h = header_of(w, 6, 1, 1);
    // The lambda only adapts the signature: the mirror link takes no size, so the 0 passed for it
    // is ignored.
    const Page mirrored = pagetest::run_pass([](TavRoot* l, int) { return TavMirrorX::create(l); }, h, page, 0);
    for (Create create : {TavScaleWidthAND::create, TavScaleWidthOR::create}) {
      TavRoot* pass = create(make_source(h, page), -w);
      // The plain width would return the source itself, but its negative must still build a width
      // pass. Each cell is then one column, so AND and OR both have to equal the mirror link.
      EXPECT_NE(dynamic_cast<TavScaleWidth*>(pass), nullptr);
      EXPECT_EQ(pagetest::read_all(pass), mirrored) << w;
      pass->end();
    }
  }
}

TEST(ReduceWidth, PowerOfTwoReductionsCombineWholeBlocks) {
  const std::int32_t W = 200;
  const Page page = pagetest::random_page(W, 4, 31, 60);
  // The block widths divide 200 evenly, giving 100, 50, 25 and 5 output pixels. Widths such as 50
  // end inside a byte, so the last byte is tested as well.
  for (std::int32_t k : {2, 4, 8, 40}) {
    EXPECT_EQ(pagetest::run_pass(TavScaleWidthAND::create, header_of(W, 4, 1, 1), page, W / k),
              block_reduce(page, W, k, 1, true))
        << k;
    EXPECT_EQ(pagetest::run_pass(TavScaleWidthOR::create, header_of(W, 4, 1, 1), page, W / k),
              block_reduce(page, W, k, 1, false))
        << k;
  }
}

TEST(ReduceWidth, EveryCoveredColumnDecides) {
  // One clear or one set pixel anywhere in a cell decides it: walk a single pixel across a line.
  const std::int32_t W = 37, w = 5;
  for (std::int32_t x = 0; x < W; ++x) {
    Bytes ones(5, 0xFF), single(5, 0);
    ones[static_cast<std::size_t>(x / 8)] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
    // 37 columns fill four bytes and five bits, so the three pad bits are cleared to keep the line
    // well formed.
    ones[4] &= 0xF8;
    single[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    const Page a = pagetest::run_pass(TavScaleWidthAND::create, header_of(W, 1, 1, 1), {ones}, w);
    const Page o = pagetest::run_pass(TavScaleWidthOR::create, header_of(W, 1, 1, 1), {single}, w);
    ASSERT_EQ(a.size(), 1u);
    // Exactly one output pixel changes, and AND and OR agree on which.
    EXPECT_EQ(a[0][0] ^ 0xF8, o[0][0]) << x;
    // Exactly one bit means that the column belongs to one cell: a gap between cells would give
    // none and an overlap two.
    EXPECT_EQ(__builtin_popcount(o[0][0]), 1) << x;
  }
}

TEST(ReduceWidth, EnlargingIsNearestNeighbour) {
  const Page page = pagetest::random_page(10, 3, 4, 90);
  const TavHeader h = header_of(10, 3, 1, 1);
  for (Create create : {TavScaleWidthAND::create, TavScaleWidthOR::create})
    for (int w : {11, 25, -30}) {
      TavRoot* pass = create(make_source(h, page), w);
      // Both operations must choose the same nearest-neighbour link when the width grows, since a
      // cell then has no group of columns to combine. The width of -30 covers mirroring on this
      // route.
      EXPECT_NE(dynamic_cast<TavScaleWidthNN1*>(pass), nullptr);
      const Page out = pagetest::read_all(pass);
      pass->end();
      EXPECT_EQ(out, pagetest::run_pass(TavScaleWidthNN::create, h, page, w));
    }
}

TEST(ReduceHeight, FiveLinesToTwoCombineLinesZeroToTwoAndThreeToFour) {
  const Page lines = {{0xF0}, {0x70}, {0x3F}, {0x81}, {0x01}};
  for (bool use_and : {true, false}) {
    // The bounds with a step of 10240 are 0, 3 and 5. AND gives 0xF0 & 0x70 & 0x3F = 0x30 and 0x81
    // & 0x01 = 0x01; OR gives 0xFF and 0x81.
    Source* src = make_source(header_of(8, 5, 1, 1), lines);
    auto* pass = tav_as_read((use_and ? TavScaleHeightAND::create : TavScaleHeightOR::create)(src, 2));
    const Page out = pagetest::read_all(pass);
    EXPECT_EQ(out, use_and ? Page({{0x30}, {0x01}}) : Page({{0xFF}, {0x81}}));
    EXPECT_EQ(src->calls->reads, 5);  // each line once, in order
    EXPECT_EQ(src->calls->skips, 0);
    Bytes line(1);
    // A read past the end returns 0 without asking the source for another line, so the count stays
    // at five.
    EXPECT_EQ(pass->read(line.data()), 0);
    EXPECT_EQ(src->calls->reads, 5);
    pass->reset();
    EXPECT_EQ(pagetest::read_all(pass), out);
    pass->end();
  }
}

TEST(ReduceHeight, PadBitsAreCombinedLikeTheRest) {
  const Page lines = {{0x81}, {0x03}};  // width 6: the low two bits are padding
  // Lines are combined as whole bytes with no mask for the width: 0x81 | 0x03 = 0x83 keeps the pad
  // bits of both lines.
  EXPECT_EQ(pagetest::run_pass(TavScaleHeightOR::create, header_of(6, 2, 1, 1), lines, 1), Page({{0x83}}));
  EXPECT_EQ(pagetest::run_pass(TavScaleHeightAND::create, header_of(6, 2, 1, 1), lines, 1), Page({{0x01}}));
}

TEST(ReduceHeight, WholeBlocksInBothPassesTogether) {
  const std::int32_t W = 64, H = 48;
  const Page page = pagetest::random_page(W, H, 6, 30);
  // In the 1 x 3 block the width does not change, so the width factory hands back the height pass
  // and that pass is tested alone.
  const std::pair<std::int32_t, std::int32_t> blocks[] = {{2, 2}, {4, 3}, {8, 4}, {2, 8}, {1, 3}};
  for (bool use_and : {true, false})
    for (auto [kx, ky] : blocks) {
      TavRoot* a = (use_and ? TavScaleHeightAND::create : TavScaleHeightOR::create)(
          make_source(header_of(W, H, 1, 1), page), H / ky);
      // Combining lines first and columns second gives the same bit as combining the whole block
      // at once, because AND and OR do not depend on grouping.
      TavRoot* b = (use_and ? TavScaleWidthAND::create : TavScaleWidthOR::create)(a, W / kx);
      EXPECT_EQ(pagetest::read_all(b), block_reduce(page, W, kx, ky, use_and)) << kx << "x" << ky;
      b->end();
    }
}

TEST(ReduceHeight, EnlargingRepeatsLines) {
  const Page lines = {{0x80}, {0x40}, {0x20}};
  for (Create create : {TavScaleHeightAND::create, TavScaleHeightOR::create}) {
    Source* src = make_source(header_of(3, 3, 1, 1), lines);
    TavRoot* pass = create(src, 7);
    EXPECT_NE(dynamic_cast<TavScaleHeight0DE*>(pass), nullptr);
    EXPECT_EQ(pagetest::read_all(pass), Page({{0x80}, {0x80}, {0x40}, {0x40}, {0x40}, {0x20}, {0x20}}));
    pass->end();
  }
}

TEST(ReduceHeight, AShortSourceLineEndsTheImage) {
  const Page lines = {{0xFF, 0xFF}, {0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF}};
  EXPECT_EQ(pagetest::run_pass(TavScaleHeightOR::create, header_of(16, 4, 1, 1), lines, 2).size(), 0u);
  EXPECT_EQ(pagetest::run_pass(TavScaleWidthOR::create, header_of(16, 4, 1, 1), lines, 5).size(), 1u);
}

TEST(Reduce, RefusalsAndPassThrough) {
  tavtest::StatusScope scope(true);
  const std::pair<Create, const char*> passes[] = {
      {TavScaleWidthAND::create, "TavScaleWidthAND::create()"},
      {TavScaleWidthOR::create, "TavScaleWidthOR::create()"},
      {TavScaleHeightAND::create, "TavScaleHeightAND::create()"},
      {TavScaleHeightOR::create, "TavScaleHeightOR::create()"},
  };
  for (auto [create, text] : passes) {
    // One header each for a coding other than raw, a depth other than 1 bit and more than one
    // sample.
    for (const TavHeader& h : {header_of(8, 8, 1, 1, kTavRLE), header_of(8, 8, 8, 1), header_of(8, 8, 1, 3)}) {
      Source* src = make_source(h, {});
      scope.messager.reports.clear();
      EXPECT_EQ(create(src, 8), src);  // the source's size: no test of the coding
      // Only a real change of size brings the layout test into play. The refused source is left to
      // the test, which ends it below.
      EXPECT_EQ(create(src, 4), nullptr);
      EXPECT_TRUE(scope.messager.has(-3, text)) << text;
      EXPECT_EQ(src->lock_state(), 3);
      src->end();
    }
    Source* src = make_source(header_of(8, 8, 1, 1), {});
    scope.messager.reports.clear();
    // A null link and a size of zero are both bad arguments and share the code -2.
    EXPECT_EQ(create(nullptr, 4), nullptr);
    EXPECT_EQ(create(src, 0), nullptr);
    ASSERT_EQ(scope.messager.reports.size(), 2u);
    EXPECT_TRUE(scope.messager.has(-2, text));
    src->end();
  }
  // A source at the size limit of the passes.
  Source* wide = make_source(header_of(1 << 19, 1 << 19, 1, 1), {});
  scope.messager.reports.clear();
  // The target of 100 is harmless, so the source size alone causes the refusal. 2^19 x 4096 is
  // 2^31, one more than a signed 32-bit integer holds. Width and height each have their own code.
  EXPECT_EQ(TavScaleWidthOR::create(wide, 100), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadWidth, "TavScaleWidthOR::create()"));
  EXPECT_EQ(TavScaleHeightAND::create(wide, 100), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadHeight, "TavScaleHeightAND::create()"));
  wide->end();
}

TEST(Reduce, OutputHeadersChangeOnlyTheScaledSize) {
  TavHeader in = header_of(40, 30, 1, 1);
  // The source has no lines, because only headers are looked at. The negative width asks for
  // mirroring, yet the header must carry 17.
  TavRoot* w = TavScaleWidthOR::create(make_source(in, {}), -17);
  TavRoot* h = TavScaleHeightAND::create(w, 11);
  const TavHeader out(h);
  EXPECT_EQ(out.width, 17);
  EXPECT_EQ(out.height, 11);
  EXPECT_EQ(out.bits_per_sample, 1);
  EXPECT_EQ(out.encode_type, kTavRaw);
  // 17 pixels of one bit need (17 + 7) / 8 = 3 bytes.
  EXPECT_EQ(tav_as_read(h)->line_size(), 3);
  h->end();
}
