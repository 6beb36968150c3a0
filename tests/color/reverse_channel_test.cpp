/*
 * Checks that reversing the order of the samples in each pixel gives the same bytes as a plain
 * model, whichever way the reversal is built. TavReverseChannel::create() picks the form by
 * layout: the input itself for one channel, a dedicated link for three 8-bit samples, and a link
 * around a transformer for the other layouts it takes. The tests read a link's header first, then
 * its lines, and then end it, which also releases what lies upstream. After a refusal the source
 * is still the caller's and is ended by the test.
 */
#include <gtest/gtest.h>

#include <memory>

#include "color/color_support.h"
#include "support/status_seam.h"
#include "tav/color/reverse_channel.h"

using colortest::Bytes;
using colortest::header;
using colortest::Page;

namespace {

// Each pixel of c samples of b bytes with its samples in reverse order.
Bytes reference_reverse(const Bytes& line, std::size_t c, std::size_t b) {
  // Samples change places while the bytes inside each keep their order: for two 16-bit samples,
  // bytes a b c d become c d a b. Bytes at the end that do not fill a pixel stay zero in the
  // result.
  Bytes out(line.size());
  const std::size_t pixel = c * b;
  for (std::size_t p = 0; p + pixel <= line.size(); p += pixel)
    for (std::size_t j = 0; j < c; ++j)
      for (std::size_t k = 0; k < b; ++k) out[p + j * b + k] = line[p + (c - 1 - j) * b + k];
  return out;
}

TavRoot* reverse(const TavHeader& h, const Page& lines, TavColorType* type = nullptr) {
  return TavReverseChannel::create(tavtest::make_source(h, lines), type);
}

}  // namespace

TEST(ReverseChannel, ThreeBytePixelsAreSwappedInPlaceAndKeepTheirColourType) {
  // The type passed in is cmy, but the three-byte link keeps the label of its input; the
  // transformer links in EveryLayoutMatchesThePerSampleReference do take the given type.
  TavRoot* link = reverse(header(2, 1, 8, 3, TavColorType::s_rgb()), {{10, 20, 30, 1, 2, 3}}, TavColorType::cmy());
  ASSERT_NE(dynamic_cast<TavReverseChannel3UInt8*>(link), nullptr);
  EXPECT_EQ(TavHeader(link).color_type, TavColorType::s_rgb());
  EXPECT_EQ(colortest::read_and_end(link), Page({{30, 20, 10, 3, 2, 1}}));
}

TEST(ReverseChannel, AShortReadSwapsTheWholePixelsOnly) {
  // The header promises 3 pixels, or 9 bytes, but the line has 7. Two whole pixels come out and
  // the seventh byte is dropped.
  TavRoot* link = reverse(header(3, 1, 8, 3), {{1, 2, 3, 4, 5, 6, 7}});
  EXPECT_EQ(colortest::read_and_end(link), Page({{3, 2, 1, 6, 5, 4}}));
}

TEST(ReverseChannel, EveryLayoutMatchesThePerSampleReference) {
  // Three 8-bit samples are left out because that layout gets the in-place link, which ignores the
  // given type that this test expects.
  struct Case {
    int bits, samples, format;
  } cases[] = {
      {8, 2, 0},  {8, 4, 0},  {8, 5, 0},  {16, 2, 0}, {16, 3, 0}, {16, 4, 0}, {16, 7, 0},
      {32, 3, 2}, {32, 4, 2}, {32, 2, 2}, {64, 3, 2}, {64, 4, 2}, {64, 6, 2},
  };
  for (const auto& c : cases) {
    const std::int32_t width = 9;
    const TavHeader h = header(width, 3, c.bits, c.samples, TavColorType::s_cmyk(), c.format);
    Page page;
    for (std::uint32_t y = 0; y < 3; ++y)
      page.push_back(tavtest::noise(static_cast<std::size_t>(width * c.samples * c.bits / 8), y + 7));
    // Signalling-NaN and negative fixed-point patterns must come through bit for bit.
    if (c.bits == 32) page[0][3] = 0x7F, page[0][2] = 0x80, page[0][1] = 0x00, page[0][0] = 0x01;
    TavRoot* link = reverse(h, page, TavColorType::cmy());
    ASSERT_NE(dynamic_cast<TavReverseChannel*>(link), nullptr) << c.bits << "x" << c.samples;
    const TavHeader out(link);
    EXPECT_EQ(out.color_type, TavColorType::cmy());
    EXPECT_EQ(out.bits_per_sample, c.bits);
    EXPECT_EQ(out.samples_per_pixel, c.samples);
    // The word members only move samples; they describe them as their own type, floating point.
    EXPECT_EQ(out.sample_format, c.format == 2 ? 3 : c.format);
    const Page once = tavtest::read_all(tav_as_read(link));
    ASSERT_EQ(once.size(), 3u);
    for (std::size_t y = 0; y < 3; ++y)
      EXPECT_EQ(once[y],
                reference_reverse(page[y], static_cast<std::size_t>(c.samples), static_cast<std::size_t>(c.bits / 8)))
          << c.bits << "x" << c.samples;
    // Format 2 input leaves the first link labelled as format 3, and create() refuses 32-bit and
    // 64-bit samples of that format, as the refusal test shows. Only the integer layouts can
    // therefore be reversed a second time.
    if (c.format != 0) {
      link->end();
      continue;
    }
    // The first pass has read the link to its end, so it must be rewound before a second reversal
    // can read the same lines.
    tav_as_read(link)->reset();
    TavRoot* twice = TavReverseChannel::create(link, nullptr);
    EXPECT_EQ(colortest::read_and_end(twice), page) << c.bits << "x" << c.samples;
  }
}

TEST(ReverseChannel, PartExamplesAsSamples) {
  EXPECT_EQ(colortest::read_and_end(reverse(header(1, 1, 8, 4), {{1, 2, 3, 4}})), Page({{4, 3, 2, 1}}));
  const Bytes in = colortest::bytes_of<std::uint16_t>({1000, 2000});
  const Page out = colortest::read_and_end(reverse(header(1, 1, 16, 2), {in}));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(colortest::words_of<std::uint16_t>(out[0]), std::vector<std::uint16_t>({2000, 1000}));
}

TEST(ReverseChannel, OneChannelIsTheLinkItself) {
  auto* src = tavtest::make_source(header(4, 1, 8, 1), {{1, 2, 3, 4}});
  // Counted after the source is made, so an equal count afterwards proves that no link was added.
  // The returned pointer is the source, which is why it is ended just once.
  const std::int64_t links = TavRoot::live_count();
  EXPECT_EQ(TavReverseChannel::create(src), src);
  EXPECT_EQ(TavRoot::live_count(), links);
  src->end();
}

TEST(ReverseChannel, RefusesLayoutsWithoutAReversal) {
  tavtest::StatusScope scope(true);
  struct Case {
    int bits, samples, format;
  } cases[] = {{1, 3, 0}, {4, 3, 0}, {32, 3, 3}, {64, 3, 3}, {32, 3, 0}, {8, 3, 2}};
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    auto* src = tavtest::make_source(header(4, 1, c.bits, c.samples, nullptr, c.format), {});
    EXPECT_EQ(TavReverseChannel::create(src), nullptr);
    // Both reports are needed, in this order: create() finds no reversal for the layout, and then
    // the initiation of the link fails.
    ASSERT_EQ(scope.messager.reports.size(), 2u) << c.bits;
    EXPECT_EQ(scope.messager.reports[0].code, -50);
    EXPECT_EQ(scope.messager.reports[0].text, "TavReverseChannel::create()");
    EXPECT_EQ(scope.messager.reports[1].code, -1);
    EXPECT_EQ(scope.messager.reports[1].text, "TavTransformColor::initiate()");
    src->end();
  }
  scope.messager.reports.clear();
  EXPECT_EQ(TavReverseChannel::create(nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavReverseChannel::create()"));
  auto* gray = tavtest::make_source(header(4, 1, 8, 1), {});
  EXPECT_EQ(TavReverseChannel3UInt8::create(gray), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavReverseChannel3UInt8::create()"));
  gray->end();
}

TEST(ReverseChannel, InverseIsAReversalOfTheSameCount) {
  for (int c : {2, 3, 4, 6}) {
    std::unique_ptr<ColorTransformer> t(TavReverseChannel::create_color_transformer(TavColorAttributes(16, c, 0)));
    ASSERT_NE(t, nullptr);
    const InverseResult inv = t->inverse();
    // The inverse is a new object that the caller owns, separate from the transformer it came
    // from, so each gets its own owner here.
    std::unique_ptr<ColorTransformer> back(inv.transformer);
    EXPECT_EQ(inv.kind, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back.get(), t.get());
    EXPECT_EQ(back->input_channels(), c);
    EXPECT_EQ(back->output_channels(), c);
    const Bytes in = tavtest::noise(static_cast<std::size_t>(c) * 2 * 5, 3);
    Bytes mid(in.size()), out(in.size());
    t->transform(in.data(), mid.data(), 5);
    back->transform(mid.data(), out.data(), 5);
    EXPECT_EQ(out, in) << c;
    EXPECT_EQ(mid, reference_reverse(in, static_cast<std::size_t>(c), 2));
  }
}

TEST(ReverseChannel, FrequentCountsHaveFixedShapes) {
  std::unique_ptr<ColorTransformer> t3(TavReverseChannel::create_color_transformer(TavColorAttributes(8, 3, 0)));
  // 64-bit samples of format 2 are moved as double, which has the same size.
  std::unique_ptr<ColorTransformer> t4(TavReverseChannel::create_color_transformer(TavColorAttributes(64, 4, 2)));
  std::unique_ptr<ColorTransformer> t5(TavReverseChannel::create_color_transformer(TavColorAttributes(8, 5, 0)));
  EXPECT_NE((dynamic_cast<CtReverseChannelN<UIntNBit<8>, 3>*>(t3.get())), nullptr);
  EXPECT_NE((dynamic_cast<CtReverseChannelN<double, 4>*>(t4.get())), nullptr);
  EXPECT_EQ((dynamic_cast<CtReverseChannelN<UIntNBit<8>, 3>*>(t5.get())), nullptr);
  // A clone must keep the concrete class, or the copy would lose the fixed count of four.
  std::unique_ptr<ColorTransformer> c(t4->clone());
  EXPECT_NE((dynamic_cast<CtReverseChannelN<double, 4>*>(c.get())), nullptr);
}

TEST(ReverseChannel, TransformerFormMatchesTheLineForm) {
  // With three 8-bit samples this sets the dedicated in-place link against the transformer; the
  // other layouts compare two ways of reaching a transformer link.
  for (int c : {3, 4}) {
    for (int bits : {8, 16}) {
      const TavHeader h = header(11, 2, bits, c);
      const Page page = {tavtest::noise(static_cast<std::size_t>(11 * c * bits / 8), 1),
                         tavtest::noise(static_cast<std::size_t>(11 * c * bits / 8), 2)};
      TavRoot* line_form = reverse(h, page);
      TavRoot* transformer_form = TavTransformColor::create(
          tavtest::make_source(h, page), TavReverseChannel::create_color_transformer(TavColorAttributes(bits, c, 0)),
          nullptr);
      const Page a = colortest::read_and_end(line_form);
      EXPECT_EQ(a, colortest::read_and_end(transformer_form)) << c << "x" << bits;
      ASSERT_EQ(a.size(), 2u);
      EXPECT_EQ(a[1], reference_reverse(page[1], static_cast<std::size_t>(c), static_cast<std::size_t>(bits / 8)));
    }
  }
}
