/*
 * Checks the strip-wise quarter turn of images against two references, the line form of the same
 * rotation and a pixel model. Most tests hand a list of layouts, block heights and sizes to
 * check_cases, which builds a link on a random image, reads it to the end and compares the lines.
 * The transpose kernels are run directly on padded buffers, so that a write beside the target
 * shows. The other tests fix how a block height is chosen, which calls are refused with which
 * report, and how long the input lives. A successful factory takes its input over, while after a
 * refusal the test still has to end it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/geometry/detail/pixel_transpose.h"
#include "tav/geometry/rotate.h"
#include "tav/geometry/rotate_block.h"

using rotate_test::Image;
using rotate_test::model_rotate;
using rotate_test::random_image;
using rotate_test::read_image;
using rotate_test::source;

namespace {

// The line count is asserted before the loop because got.lines is indexed by the count of want. An
// ASSERT leaves only this helper, so the caller goes on and still ends its link.
void expect_same(const Image& got, const Image& want) {
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  ASSERT_EQ(got.lines.size(), want.lines.size());
  for (std::size_t j = 0; j < want.lines.size(); ++j) ASSERT_EQ(got.lines[j], want.lines[j]) << "line " << j;
}

Image line_form(const Image& im, int angle) {
  TavRoot* r = TavRotate90::create(source(im), angle, false);
  // The reference must not be a block link itself, or the comparison in check_cases would hold the
  // block form against its own output.
  EXPECT_EQ(dynamic_cast<TavRotate90Block*>(r), nullptr);
  Image out = read_image(r);
  r->end();
  return out;
}

// bits and samples give the pixel layout, b the block height asked for, and w and h the size of
// the source before the turn.
struct Case {
  std::int32_t bits, samples;
  unsigned b;
  std::int32_t w, h;
};

// The block form against the line form and the model, on sizes that are not multiples of b.
void check_cases(const std::vector<Case>& cases) {
  // The seed moves on with each case and angle, so the images differ from one another but are the
  // same in each run of the test.
  std::uint32_t seed = 11;
  for (const Case& c : cases)
    for (int angle : {90, 270}) {
      SCOPED_TRACE(::testing::Message() << c.bits << "x" << c.samples << " b=" << c.b << " " << c.w << "x" << c.h
                                        << " @" << angle);
      const Image im = random_image(c.w, c.h, c.bits, c.samples, seed++);
      TavRoot* r = TavRotate90Block::create(source(im), angle, c.b);
      // The factory may answer with the line form instead, which would pass the comparisons below
      // too. The cast makes sure that the strips are what is being tested.
      auto* block = dynamic_cast<TavRotate90Block*>(r);
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(block->block_height(), c.b);
      EXPECT_NE(block->source(), nullptr);  // the block form keeps its input
      // The line size follows the source height: 70 rows at 1 bit give lines of 70 bits, which
      // take 9 bytes.
      EXPECT_EQ(block->line_size(), static_cast<int>(model_rotate(im, angle).line_bytes()));
      const Image got = read_image(r);
      // Both references start from im again, since r has taken over the source link it was given.
      expect_same(got, line_form(im, angle));
      expect_same(got, model_rotate(im, angle));
      r->end();
    }
}

// Heights lie below, on and above b. With b = 32 a height of 9 is one short strip, 32 is one full
// strip, and 97 is three full strips and one of a single row. Only 8, 16 and 32 can be used here,
// because check_cases expects the height asked for and other 1-bit heights are changed or turned
// down.
TEST(Rotate90Block, OneBitEqualsTheLineForm) {
  std::vector<Case> cases;
  for (unsigned b : {8u, 16u, 32u})
    for (auto [w, h] :
         {std::pair{1, 1}, std::pair{7, 41}, std::pair{33, 9}, std::pair{100, 70}, std::pair{64, 32}, std::pair{65, 97},
          std::pair{128, 16}, std::pair{129, 33}, std::pair{300, 45}, std::pair{517, 70}})
      cases.push_back({1, 1, b, w, h});
  check_cases(cases);
}

TEST(Rotate90Block, ByteLayoutsEqualTheLineForm) {
  std::vector<Case> cases;
  for (std::int32_t samples : {1, 3}) {
    // Heights such as 9 and 13 are kept as asked in the byte layouts, where 1-bit data would snap
    // to another height.
    for (unsigned b : {8u, 9u, 13u, 64u, 200u})
      for (auto [w, h] : {std::pair{1, 1}, std::pair{37, 23}, std::pair{5, 300}, std::pair{201, 17}})
        cases.push_back({8, samples, b, w, h});
    // 4096 is accepted, while 4097 is refused further down. The strip is far higher than the five
    // rows of the image.
    cases.push_back({8, samples, 4096, 3, 5});
  }
  // 4100 rows with b = 4095 make one full strip and a second one of 5 rows.
  cases.push_back({8, 1, 4095, 300, 4100});
  check_cases(cases);
}

TEST(Rotate90Block, ByteLayoutsEqualTheLineFormAcrossTileEdges) {
  // Widths and strip heights on both sides of the 16-pixel tiles and the 8-row tiles, strips
  // whose last one is short, and the default block height.
  std::vector<Case> cases;
  for (std::int32_t samples : {1, 3}) {
    for (auto [w, h] : {std::pair{1, 1}, std::pair{16, 16}, std::pair{17, 15}, std::pair{15, 17}, std::pair{32, 24},
                        std::pair{33, 41}, std::pair{48, 9}, std::pair{250, 7}})
      for (unsigned b : {8u, 16u, 24u}) cases.push_back({8, samples, b, w, h});
    cases.push_back({8, samples, 200, 413, 409});
    // The size is 37 x 227: two tiles of 16 columns with 5 left over, and after the full strip of
    // 200 a second one of 27 = 16 + 8 + 3 rows.
    cases.push_back({8, samples, 200, 2 * 16 + 5, 200 + 16 + 8 + 3});
  }
  check_cases(cases);
}

TEST(Rotate90Block, StripInTheFrameRowsPastTheImage) {
  // The byte layouts keep the strip in the frame rows of the columns past the image: none of
  // them (W a multiple of b), fewer than the strip needs, more than it needs; and frames of
  // 4 MiB or more, which are laid out on huge-page boundaries.
  std::vector<Case> cases;
  // With b = 8 the width is rounded up to a multiple of 8: 16 leaves no spare row, 15 and 31 leave
  // one, and 9 leaves seven.
  for (std::int32_t samples : {1, 3})
    for (auto [w, h] : {std::pair{16, 40}, std::pair{15, 40}, std::pair{9, 40}, std::pair{9, 3}, std::pair{31, 17}})
      cases.push_back({8, samples, 8, w, h});
  // Both widths round up to 1400 frame rows. 1201 leaves 199 of them spare and 1399 leaves one, so
  // the large frame is tried with much room and with little.
  cases.push_back({8, 3, 200, 1201, 1003});
  cases.push_back({8, 3, 200, 1399, 1003});
  check_cases(cases);
}

// The transpose that turns the strips, against the pixel-by-pixel model: every pixel lands at
// its place and nothing around the area is written, with the steps the two angles use.
template <int P>
void check_transposes() {
  // Each entry is source rows by source columns in pixels. The numbers lie below, on and above
  // multiples of 8 and 16, so whole tiles and leftovers on either side both occur.
  const std::int64_t sizes[][2] = {{1, 1},   {1, 16},  {16, 1},  {8, 16},  {9, 16},   {16, 16}, {15, 16},
                                   {17, 17}, {24, 32}, {31, 47}, {40, 33}, {200, 48}, {7, 250}};
  std::uint32_t seed = 5;
  for (const auto& size : sizes)
    for (bool down : {false, true})
      for (bool vector : {false, true}) {
        const std::int64_t rows = size[0], cols = size[1];
        SCOPED_TRACE(::testing::Message() << P << " bytes " << rows << "x" << cols << (down ? " down" : " up")
                                          << (vector ? " vector" : " scalar"));
        const std::int64_t pad = 32;  // bytes around each line of both sides
        // The added 3 and 5 keep the two steps apart, so mixing them up shows. For 3-byte pixels
        // and 8 x 16, in_step is 48 + 64 + 3 = 115 and out_step is 24 + 64 + 5 = 93.
        const std::int64_t in_step = cols * P + 2 * pad + 3, out_step = rows * P + 2 * pad + 5;
        std::vector<std::uint8_t> in(static_cast<std::size_t>(rows * in_step));
        // The padding is filled with random bytes as well, so pixels fetched from beside the
        // source area are likely to show as wrong output. The unsigned arithmetic wraps by
        // definition, which keeps the bytes the same on each run.
        for (auto& v : in) v = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(cols * out_step), 0xA5);
        // want starts with the same fill as out. Bytes that the model does not set keep 0xA5, and
        // comparing the whole buffers then covers the padding too.
        std::vector<std::uint8_t> want = out;
        // Source rows walked from the top (270 degrees) or from the bottom (90 degrees), output
        // rows written from the first (90) or from the last (270).
        const std::uint8_t* src = in.data() + pad + (down ? 0 : (rows - 1) * in_step);
        const std::ptrdiff_t src_step = down ? in_step : -in_step;
        std::uint8_t* dst = out.data() + pad + (down ? (cols - 1) * out_step : 0);
        const std::ptrdiff_t dst_step = down ? -out_step : out_step;
        for (std::int64_t r = 0; r < rows; ++r)
          for (std::int64_t c = 0; c < cols; ++c)
            for (int b = 0; b < P; ++b)
              want[static_cast<std::size_t>(dst - out.data() + c * dst_step + r * P + b)] =
                  src[r * src_step + c * P + b];
        tav::detail::transpose_pixels<P>(src, src_step, dst, dst_step, rows, cols, vector);
        ASSERT_EQ(out, want);
      }
}

TEST(Rotate90Block, PixelTransposesMatchTheModel) {
  check_transposes<1>();
  check_transposes<3>();
  check_transposes<4>();
#if defined(__x86_64__)
  // Equal results cannot tell whether vector code ran, so its presence for one-byte pixels is
  // checked separately on this platform.
  EXPECT_TRUE(tav::detail::transpose_pixels_has_vector<1>());
#endif
}

// The bit transpose of the line form against the bit-by-bit model, vector and scalar: every bit
// lands at its place, the pad bits of the last byte are 0 and nothing past the lines is written.
template <int Angle>
void check_bit_transposes() {
  // Here the second number counts source bytes, not pixels. 17 x 15 gives 8 * 15 = 120 output
  // lines of 17 bits, each in 3 bytes with 7 pad bits.
  const std::int64_t sizes[][2] = {{1, 1},   {8, 1},   {15, 16}, {16, 16}, {17, 15}, {31, 17},
                                   {32, 32}, {64, 64}, {65, 33}, {80, 64}, {127, 3}, {130, 20}};
  std::uint32_t seed = 9;
  for (const auto& size : sizes)
    for (bool vector : {false, true}) {
      const std::int64_t rows = size[0], cols = size[1];
      SCOPED_TRACE(::testing::Message() << Angle << " " << rows << "x" << cols << (vector ? " vector" : " scalar"));
      // Both areas start at the first byte of their buffer, so the spare bytes lie behind each
      // line and none before the first.
      const std::int64_t pad = 16, in_step = cols + pad + 3, bytes = (rows + 7) / 8, out_step = bytes + pad + 5;
      std::vector<std::uint8_t> in(static_cast<std::size_t>(rows * in_step));
      for (auto& v : in) v = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
      std::vector<std::uint8_t> out(static_cast<std::size_t>(8 * cols * out_step), 0xA5);
      std::vector<std::uint8_t> want = out;
      for (std::int64_t line = 0; line < 8 * cols; ++line)
        for (std::int64_t k = 0; k < 8 * bytes; ++k) {
          // At 90 degrees r goes below 0 once k passes the last row. The test k < rows in the next
          // statement keeps such an r from being used as an index.
          const std::int64_t r = Angle == 90 ? rows - 1 - k : k;
          const int bit = k < rows ? (in[static_cast<std::size_t>(r * in_step + line / 8)] >> (7 - line % 8)) & 1 : 0;
          auto& b = want[static_cast<std::size_t>(line * out_step + k / 8)];
          // The byte still holds the 0xA5 fill, so it is cleared at its first bit before the
          // others are ORed in.
          if (k % 8 == 0) b = 0;
          b = static_cast<std::uint8_t>(b | bit << (7 - k % 8));
        }
      tav::detail::transpose_bits<Angle>(in.data(), in_step, rows, cols, out.data(), out_step, vector);
      ASSERT_EQ(out, want);
    }
}

TEST(Rotate90Block, BitTransposesMatchTheModel) {
  check_bit_transposes<90>();
  check_bit_transposes<270>();
}

// The start positions follow from rounding up to b: 200 - 150 = 50 for the columns, 200 - 10 = 190
// for the rows, and 32 - 70 % 32 = 26 for the 1-bit strip.
TEST(Rotate90Block, TheThreeGeometries) {
  // One strip, output lines starting at column 50 of the 200-wide frame.
  check_cases({{8, 1, 200, 1000, 150}});
  // Three strips, the last of 50 lines; the first output line is row 190 of the frame.
  check_cases({{8, 3, 200, 10, 450}});
  // The first strip fills rows 26 .. 31; 70-bit lines of 9 bytes.
  check_cases({{1, 1, 32, 100, 70}});
}

TEST(Rotate90Block, BlockHeightsChosenByTheFront) {
  struct Row {
    std::int32_t bits, samples;
    int angle;
    bool use_blocks;
    unsigned b;  // 0: the line form
  };
  // With blocks allowed, 1-bit quarter turns get 32 and 8-bit ones with one or three samples get
  // 200. Four samples, half turns and a cleared use_blocks lead to the line form.
  const Row rows[] = {
      {1, 1, 90, true, 32}, {1, 1, -90, true, 32}, {8, 1, 270, true, 200}, {8, 3, 90, true, 200}, {8, 4, 90, true, 0},
      {1, 1, 180, true, 0}, {8, 1, 180, true, 0},  {8, 1, 90, false, 0},   {1, 1, 270, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.bits << "x" << row.samples << " @" << row.angle << " " << row.use_blocks);
    const Image im = random_image(19, 11, row.bits, row.samples, 4);
    TavRoot* r = TavRotate90::create(source(im), row.angle, row.use_blocks);
    ASSERT_NE(r, nullptr);
    auto* block = dynamic_cast<TavRotate90Block*>(r);
    EXPECT_EQ(block ? block->block_height() : 0u, row.b);
    // The model is given the angle within the circle, so -90 is compared as 270.
    expect_same(read_image(r), model_rotate(im, tav_normalize_angle(row.angle)));
    r->end();
  }
}

TEST(Rotate90Block, OneBitBlockHeightsSnap) {
  struct Row {
    unsigned asked;
    unsigned used;  // 0: the line form
  };
  // The nearest of 8, 16 and 32 is taken, and the midpoints 12 and 24 go up. Heights outside 8 to
  // 32 are not refused by this factory but give the line form.
  const Row rows[] = {{8, 8}, {11, 8}, {12, 16}, {20, 16}, {23, 16}, {24, 32}, {32, 32}, {7, 0}, {40, 0}, {200, 0}};
  const Image im = random_image(21, 45, 1, 1, 8);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.asked);
    TavRoot* r = TavRotate90Block::create(source(im), 90, row.asked);
    ASSERT_NE(r, nullptr);
    auto* block = dynamic_cast<TavRotate90Block*>(r);
    EXPECT_EQ(block ? block->block_height() : 0u, row.used);
    expect_same(read_image(r), model_rotate(im, 90));
    r->end();
  }
  // Four samples and 180 degrees go to the line form too.
  for (auto [samples, angle] : {std::pair{4, 90}, std::pair{1, 180}}) {
    const Image c = random_image(5, 6, 8, samples, 2);
    TavRoot* r = TavRotate90Block::create(source(c), angle, 200);
    EXPECT_EQ(dynamic_cast<TavRotate90Block*>(r), nullptr);
    expect_same(read_image(r), model_rotate(c, angle));
    r->end();
  }
}

TEST(Rotate90Block, RefusalsReportTheirTexts) {
  struct Row {
    const char* what;
    std::function<TavRoot*(TavRoot*)> make;
    std::int32_t bits, samples;
    std::string text;
  };
  // The depth and member factories are stricter than TavRotate90Block, which falls back or snaps:
  // 1-bit heights of 7 and 40 are refused here, and the member does not snap 12 to 16.
  const Row rows[] = {
      {"1-bit b too large", [](TavRoot* l) { return TavRotate90Block_1::create(l, 90, 40); }, 1, 1,
       "TavRotate90Block_1::create()"},
      {"1-bit b too small", [](TavRoot* l) { return TavRotate90Block_1::create(l, 90, 7); }, 1, 1,
       "TavRotate90Block_1::create()"},
      {"1-bit at 180", [](TavRoot* l) { return TavRotate90Block_1::create(l, 180, 32); }, 1, 1,
       "TavRotate90Block_1::create()"},
      {"1-bit given 8-bit", [](TavRoot* l) { return TavRotate90Block_1::create(l, 90, 16); }, 8, 1,
       "TavRotate90Block_1::create()"},
      {"8-bit given 24-bit", [](TavRoot* l) { return TavRotate90Block_8::create(l, 90, 200); }, 8, 3,
       "TavRotate90Block_8::create()"},
      {"8-bit b 4097", [](TavRoot* l) { return TavRotate90Block_8::create(l, 270, 4097); }, 8, 1,
       "TavRotate90Block_8::create()"},
      {"24-bit given 8-bit", [](TavRoot* l) { return TavRotate90Block_24::create(l, 90, 200); }, 8, 1,
       "TavRotate90Block_24::create()"},
      {"member given 1-bit", [](TavRoot* l) { return TavRotate90Block_8_270::create(l, 200); }, 1, 1,
       "TavRotate90Block_8_270::create()"},
      {"1-bit member b 12", [](TavRoot* l) { return TavRotate90Block_1_90::create(l, 12); }, 1, 1,
       "TavRotate90Block_1_90::create()"},
      {"24-bit member b 5", [](TavRoot* l) { return TavRotate90Block_24_90::create(l, 5); }, 8, 3,
       "TavRotate90Block_24_90::create()"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // While the scope stands, reports are collected and the factory returns null instead of
    // throwing. A new scope for each row lets the count start at zero.
    tavtest::StatusScope scope(true);
    TavRoot* src = tavtest::LinesReader::create(tavtest::raw_header(20, 30, row.bits, row.samples));
    EXPECT_EQ(row.make(src), nullptr);
    ASSERT_EQ(scope.messager.reports.size(), 1u);
    EXPECT_EQ(scope.messager.reports[0].code, -2);
    EXPECT_EQ(scope.messager.reports[0].text, row.text);
    src->end();
  }
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavRotate90Block::create(nullptr, 90), nullptr);
  EXPECT_EQ(TavRotate90Block::create(nullptr, 90, 16), nullptr);
  EXPECT_EQ(TavRotate90Block_24::create(nullptr, 90, 16), nullptr);
  EXPECT_EQ(TavRotate90Block_1_270::create(nullptr, 16), nullptr);
  EXPECT_EQ(TavRotate90Block_24_90::create(nullptr, 16), nullptr);
  // The reports are in call order. On a null input the two member factories give their name
  // without parentheses, the others with them.
  ASSERT_EQ(scope.messager.reports.size(), 5u);
  EXPECT_EQ(scope.messager.reports[0].text, "TavRotate90Block::create()");
  EXPECT_EQ(scope.messager.reports[1].text, "TavRotate90Block::create()");
  EXPECT_EQ(scope.messager.reports[2].text, "TavRotate90Block_24::create()");
  EXPECT_EQ(scope.messager.reports[3].text, "TavRotate90Block_1_270::create");
  EXPECT_EQ(scope.messager.reports[4].text, "TavRotate90Block_24_90::create");
}

TEST(Rotate90Block, ASourceThatComesShortIsReported) {
  // The 45 rows make three strips with b = 16. A source of 0, 20 or 40 lines runs dry in the
  // first, second or third of them.
  for (auto [bits, samples] : {std::pair{1, 1}, std::pair{8, 1}, std::pair{8, 3}})
    for (int angle : {90, 270})
      for (std::size_t keep : {std::size_t{0}, std::size_t{20}, std::size_t{40}}) {
        SCOPED_TRACE(::testing::Message() << bits << "x" << samples << " @" << angle << " " << keep << " lines");
        tavtest::StatusScope scope(true);
        Image im = random_image(20, 45, bits, samples, 6);
        // Only the lines are cut; im.height stays 45, so more rows are expected than the source
        // can deliver.
        im.lines.resize(keep);
        TavRoot* src = tavtest::LinesReader::create(im.header(), im.lines);
        EXPECT_EQ(TavRotate90Block::create(src, angle, 16), nullptr);
        EXPECT_TRUE(scope.messager.has(-3, "TavRotate90Block::initiate()"));
        src->end();
      }
}

TEST(Rotate90Block, PadBitsAreZeroAfterAFullStrip) {
  // Every pixel set: the rows past the image in the last strip must not carry the strip before.
  for (int angle : {90, 270})
    for (unsigned b : {8u, 16u, 32u}) {
      SCOPED_TRACE(::testing::Message() << angle << " b=" << b);
      Image im = rotate_test::blank(9, 45, 1, 1);
      // The fill also sets the 7 pad bits of each 9-pixel source line, which must not turn into
      // pixels or extra lines.
      for (auto& l : im.lines) std::fill(l.begin(), l.end(), 0xFF);
      TavRoot* r = TavRotate90Block::create(source(im), angle, b);
      ASSERT_NE(dynamic_cast<TavRotate90Block*>(r), nullptr);
      const Image got = read_image(r);
      ASSERT_EQ(got.lines.size(), 9u);
      // 45 rows give 45 set bits: five full bytes, then 5 set bits and 3 pad bits, which is 0xF8.
      for (const auto& l : got.lines) EXPECT_EQ(l, (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8}));
      r->end();
    }
}

TEST(Rotate90Block, TheInputStaysUntilTheLinkEnds) {
  tavtest::deletion_log().clear();
  const Image im = random_image(30, 20, 8, 1, 1);
  TavRoot* r = TavRotate90Block::create(source(im, "R"), 90, 8);
  ASSERT_NE(r, nullptr);
  // Nothing is deleted by the factory, unlike in the line form, which lets its input go before it
  // returns.
  EXPECT_EQ(tavtest::deletion_order(), "");
  EXPECT_NE(static_cast<TavProcess*>(r)->source(), nullptr);
  TavRead* rd = tav_as_read(r);
  // The output has 30 lines, one for each source column. After 28 only 2 are left, so the request
  // for 5 is cut.
  EXPECT_EQ(rd->skip(28), 28);
  EXPECT_EQ(rd->skip(5), 2);
  rd->reset();
  expect_same(read_image(r), model_rotate(im, 90));
  r->end();
  EXPECT_EQ(tavtest::deletion_order(), "R");
}

TEST(Rotate90Block, BuffersTooLargeAreRefusedBeforeAllocation) {
  for (auto [bits, samples] : {std::pair{1, 1}, std::pair{8, 1}, std::pair{8, 3}}) {
    tavtest::StatusScope scope(true);
    // The source has a huge header but no lines, so the test itself needs little memory. An
    // attempt to read it would end in a report of -3, not the -1 expected below.
    TavRoot* src =
        tavtest::LinesReader::create(tavtest::raw_header(INT_MAX, INT_MAX / 3, bits, samples), rotate_test::Lines{});
    EXPECT_EQ(TavRotate90::create(src, 90, true), nullptr);
    EXPECT_TRUE(scope.messager.has(-1, "TavRotate90Block::initiate()"));
    src->end();
  }
}

}  // namespace
