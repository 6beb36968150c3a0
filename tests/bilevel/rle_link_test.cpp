/*
 * Checks the links that turn packed one-bit rows into run lists and back, and the source that
 * makes constant-colour run lists. A test builds a chain from an in-memory line reader, reads it
 * to the end and compares the bytes. The outermost link owns what it was built on, so ending it
 * releases the whole chain, which live_count() confirms; a refused create() leaves the source with
 * the caller.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/bilevel/rle_link.h"
#include "tav/core/color_type.h"
#include "tav/pixel/constant_color.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes runs_bytes(std::vector<std::int32_t> pairs) {
  Bytes b(pairs.size() * 4);
  std::memcpy(b.data(), pairs.data(), b.size());
  return b;
}

TavHeader bilevel(int width, int height, int encode) {
  TavHeader h = tavtest::raw_header(width, height, 1, 1);
  h.encode_type = encode;
  h.color_type = TavColorType::s_gray();
  return h;
}

}  // namespace

// The leftmost pixel is the top bit of the first byte. With width 33, the 0x80 in the fifth byte
// is therefore column 32, giving the run {32, 32}.
TEST(EncodeRLE, RowsBecomeTheirRuns) {
  struct Case {
    int width;
    Bytes row;
    std::vector<std::int32_t> runs;
  } cases[] = {
      {10, {0xFF, 0xC0}, {0, 9, -1, -1}},
      {10, {0xFF, 0xFF}, {0, 9, -1, -1}},  // bits past the width are not pixels
      {32, {0xFF, 0xFF, 0xFF, 0xFF}, {0, 31, -1, -1}},
      {33, {0, 0, 0, 0, 0x80}, {32, 32, -1, -1}},
      {20, {0, 0, 0}, {-1, -1}},
      {8, {0xAA}, {0, 0, 2, 2, 4, 4, 6, 6, -1, -1}},
  };
  for (const auto& c : cases) {
    auto* src = tavtest::LinesReader::create(bilevel(c.width, 1, kTavRaw), {c.row});
    TavRoot* enc = TavEncodeRLE::create(src);
    ASSERT_NE(enc, nullptr);
    TavHeader h(enc);
    EXPECT_EQ(h.encode_type, kTavRLE);
    // The line size is room for the widest list, not the length of a given line: width 10 reserves
    // 48 bytes, though a fully set row delivers only 16.
    EXPECT_EQ(tav_as_read(enc)->line_size(), (c.width + 1) / 2 * 8 + 8);
    auto lines = tavtest::read_all(tav_as_read(enc));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], runs_bytes(c.runs)) << "width " << c.width;
    enc->end();
  }
  EXPECT_EQ(TavRoot::live_count(), 0);
}

// Columns covered by a run become set bits and the others, padding included, are zero. For width
// 20, column 0 and columns 5 to 17 give 1000 0111, 1111 1111 and 1100 0000, that is 87 FF C0.
TEST(DecodeRLE, RunsBecomeRows) {
  struct Case {
    int width;
    std::vector<std::int32_t> runs;
    Bytes row;
  } cases[] = {
      {8, {3, 3, -1, -1}, {0x10}},
      {16, {6, 9, -1, -1}, {0x03, 0xC0}},
      {12, {-1, -1}, {0, 0}},
      {20, {0, 0, 5, 17, -1, -1}, {0x87, 0xFF, 0xC0}},
  };
  for (const auto& c : cases) {
    auto* src = tavtest::LinesReader::create(bilevel(c.width, 1, kTavRLE), {runs_bytes(c.runs)});
    TavRoot* dec = TavDecodeRLE::create(src);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(TavHeader(dec).encode_type, kTavRaw);
    EXPECT_EQ(tav_as_read(dec)->line_size(), (c.width + 7) / 8);
    auto lines = tavtest::read_all(tav_as_read(dec));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.row);
    dec->end();
  }
}

TEST(RLELinks, EncodeThenDecodeGivesThePageBack) {
  // A fixed seed gives the same pages on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int width : {1, 7, 9, 33, 65, 1728, 2592}) {
    const int bytes = (width + 7) / 8;
    std::vector<Bytes> page;
    for (int y = 0; y < 6; ++y) {
      Bytes row(static_cast<std::size_t>(bytes));
      // Rows 0 and 3 get random bytes with many short runs; the others get whole bytes of 0xFF or
      // 0x00, whose runs cross byte borders.
      for (auto& b : row) b = static_cast<std::uint8_t>(y % 3 == 0 ? rng() : (rng() & 1 ? 0xFF : 0x00));
      // Clears the bits past the width. The encoder ignores them and the decoder writes zeros
      // there, so a page that kept them would not come back equal. For width 9 the mask is 0x80,
      // leaving one pixel in the last byte.
      if (width % 8) row.back() &= static_cast<std::uint8_t>(0xFF << (8 - width % 8));
      page.push_back(row);
    }
    auto* src = tavtest::LinesReader::create(bilevel(width, 6, kTavRaw), page);
    TavRoot* back = TavDecodeRLE::create(TavEncodeRLE::create(src));
    auto* r = tav_as_read(back);
    EXPECT_EQ(tavtest::read_all(r), page) << width;
    // After a reset the chain starts again at row 0; skipping 4 of the 6 rows leaves rows 4 and 5.
    r->reset();
    EXPECT_EQ(r->skip(0), 0);
    EXPECT_EQ(r->skip(4), 4);
    auto rest = tavtest::read_all(r);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0], page[4]);
    back->end();
  }
  EXPECT_EQ(TavRoot::live_count(), 0);
}

// The codes tell the causes apart: -2 for no source, -3 for a source that is not one-bit, and -201
// for a width whose run list would exceed a 32-bit size.
TEST(RLELinks, RefusedInputs) {
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavEncodeRLE::create(nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavEncodeRLE::create()"));
  EXPECT_EQ(TavDecodeRLE::create(nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavDecodeRLE::create()"));
  auto* gray = tavtest::LinesReader::create(tavtest::raw_header(8, 1, 8, 1), {Bytes(8)});
  EXPECT_EQ(TavEncodeRLE::create(gray), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavEncodeRLE::create()"));
  EXPECT_EQ(TavDecodeRLE::create(gray), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavDecodeRLE::create()"));
  // Both refusals left the source alive, so it is ended here, once.
  gray->end();
  // No lines are supplied, as the width in the header is enough for create() to refuse.
  auto* huge = tavtest::LinesReader::create(bilevel(0x7FFFFFFF, 1, kTavRaw), std::vector<Bytes>{});
  EXPECT_EQ(TavEncodeRLE::create(huge), nullptr);
  EXPECT_TRUE(scope.messager.has(-201, "TavEncodeRLE::create()"));
  huge->end();
  EXPECT_EQ(TavRoot::live_count(), 0);
}

// The short line is a failed read: reported, and the encoding ends before it.
TEST(RLELinks, AShortSourceLineEndsTheEncoding) {
  tavtest::StatusScope scope(true);
  // Sixteen pixels need 2 bytes, so the second line, with 1 byte, is the short one.
  auto* src = tavtest::LinesReader::create(bilevel(16, 2, kTavRaw), {Bytes{0xFF, 0xFF}, Bytes{0xFF}});
  TavRoot* enc = TavEncodeRLE::create(src);
  EXPECT_EQ(tavtest::read_all(tav_as_read(enc)).size(), 1u);
  EXPECT_TRUE(scope.messager.has(-11, "TavEncodeRLE::read() - a read answered no whole line."));
  enc->end();
}

TEST(ConstantColour, RunListSourcesGiveOneFullRunOrNone) {
  // Any nonzero colour counts as set: 200 gives the same full run {0, 12} as 1, while 0 gives just
  // the terminator.
  for (std::uint8_t colour : {0, 1, 200}) {
    TavRoot* src = TavGenerateConstantColorRaster(bilevel(13, 2, kTavRLE), &colour);
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(TavHeader(src).encode_type, kTavRLE);
    auto lines = tavtest::read_all(tav_as_read(src));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], colour ? runs_bytes({0, 12, -1, -1}) : runs_bytes({-1, -1}));
    src->end();
  }
  tavtest::StatusScope scope(true);
  std::uint8_t one = 1;
  TavHeader mapped = bilevel(13, 2, kTavRLE);
  // A run-list raster with a colormap is refused with -2.
  mapped.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8x3(2));
  EXPECT_EQ(TavGenerateConstantColorRasterRLE::create(mapped, one), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavGenerateConstantColorRasterRLE::create()"));
  EXPECT_EQ(TavRoot::live_count(), 0);
}
