/*
 * Checks the converters that widen 1-bit and 4-bit samples to one byte each. The tests wrap packed
 * lines in a source, hand it to a create() and compare what the returned link reads with samples
 * unpacked here by separate code. Ownership follows the result: once create() has made a link,
 * ending the link is enough, but after a refusal the test still holds the source and must end it
 * itself. Refusals are observed through a status scope, which has to exist before the call that
 * reports.
 */
#include "tav/pixel/convert_bits.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/core/color_type.h"

using pixsrc::Bytes;
using pixsrc::make_source;
using pixsrc::Source;

namespace {

// Sample i of a packed line of bits-wide samples.
int sample(const Bytes& line, int bits, int i) {
  const int per_byte = 8 / bits;
  // The first sample sits in the highest bits. For bits 4 and i 1, per_byte is 2 and the shift is
  // 8 - 4 * 2 = 0, the low nibble; for bits 1 and i 10, the shift is 8 - 3 = 5 within byte 1. This
  // holds only for widths that divide 8.
  const int shift = 8 - bits * (i % per_byte + 1);
  return (line[static_cast<std::size_t>(i / per_byte)] >> shift) & ((1 << bits) - 1);
}

}  // namespace

TEST(ConvertBits1To8, WidensAByteMostSignificantBitFirst) {
  TavHeader h = pixsrc::make_header(8, 1, 1, 1);
  // 0xA5 is 1010 0101 in binary: a set bit takes the second level, 255, and a clear bit the first,
  // 0.
  TavRoot* link = TavConvertBits1To8::create(make_source(h, {{0xA5}}), 0, 255);
  EXPECT_EQ(pixsrc::read_all(link), (std::vector<Bytes>{{255, 0, 255, 0, 0, 255, 0, 255}}));
  link->end();
}

TEST(ConvertBits1To8, WidthsSamplesAndLevelsFollowTheModel) {
  struct Case {
    int width, samples, level0, level1;
  };
  const Case cases[] = {{13, 1, 0, 255}, {1, 1, 0, 255}, {7, 1, 255, 0},    {8, 3, 20, 200},  {16, 1, 1, 0},
                        {17, 2, 9, 9},   {5, 3, 0, 1},   {4960, 1, 0, 255}, {130, 1, 7, 250}, {64, 1, 0, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " samples " << c.samples);
    TavHeader h = pixsrc::make_header(c.width, 3, 1, c.samples, TavColorType::s_gray_reverse());
    // Samples, not pixels, decide the packed size: 17 pixels of 2 samples are 34 bits, and (34 +
    // 7) / 8 gives 5 bytes, the last one only partly used.
    const std::size_t in_bytes = (static_cast<std::size_t>(c.width) * c.samples + 7) / 8;
    // The third line has stretches of paper and of ink, whole words and parts of them.
    Bytes stretches(in_bytes);
    // The pattern changes every 8 bytes: bytes 0 to 7 are 0x00, 8 to 15 are 0xFF, 16 to 23 are
    // 0x3C, and then it repeats. A converter that treats uniform words specially meets both kinds
    // and mixed ones.
    for (std::size_t i = 0; i < in_bytes; ++i) stretches[i] = (i / 8) % 3 == 0 ? 0x00 : (i / 8) % 3 == 1 ? 0xFF : 0x3C;
    // Byte 20 lies in a 0x3C group, so this makes one word with unequal bytes. Only the case of
    // width 4960, with 620 bytes, is long enough to get it.
    if (in_bytes > 20) stretches[20] = 0x81;
    std::vector<Bytes> lines = {pixsrc::noise(in_bytes, 1), pixsrc::noise(in_bytes, 2), stretches};
    Source* src = make_source(h, lines);
    TavRoot* link =
        TavConvertBits1To8::create(src, static_cast<unsigned char>(c.level0), static_cast<unsigned char>(c.level1));
    ASSERT_NE(link, nullptr);
    TavHeader out(link);
    EXPECT_EQ(out.bits_per_sample, 8);
    EXPECT_EQ(out.samples_per_pixel, c.samples);
    EXPECT_EQ(out.color_type, TavColorType::s_gray_reverse());
    const int n = c.width * c.samples;
    EXPECT_EQ(tav_as_read(link)->line_size(), n);
    auto got = pixsrc::read_all(link);
    // The loop below indexes got by line, so a wrong count has to stop the test here.
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t y = 0; y < 3; ++y) {
      Bytes want(static_cast<std::size_t>(n));
      // The loop stops at n samples, so the noise in the unused bits of the last byte never
      // reaches the expected line.
      for (int i = 0; i < n; ++i)
        want[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sample(lines[y], 1, i) ? c.level1 : c.level0);
      EXPECT_EQ(got[y], want);
    }
    link->end();
  }
}

TEST(ConvertBits1To8, Width13ReadsTwoBytesAndIgnoresTheirTail) {
  TavHeader h = pixsrc::make_header(13, 1, 1, 1);
  // Of the second byte only the top 5 bits belong to the 13 pixels. 0x07 sets just the 3 tail
  // bits, and 0xF8 sets all but those, so a converter that read the tail would spoil either line.
  TavRoot* link = TavConvertBits1To8::create(make_source(h, {{0x00, 0x07}, {0xFF, 0xF8}}), 0, 255);
  auto got = pixsrc::read_all(link);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], Bytes(13, 0));
  EXPECT_EQ(got[1], Bytes(13, 255));
  link->end();
}

TEST(ConvertBits1To8, ColormapsKeepIndicesOnly) {
  tavtest::StatusScope scope(true);
  const std::uint8_t map[] = {0, 0, 0, 255, 0, 0};
  TavHeader h = pixsrc::make_header(8, 1, 1, 1, TavColorType::s_rgb());
  h.colormap = TavCountedPtr<TavColormap>(new TavColormap(8, 3, 2, map));
  Source* src = make_source(h, {{0x81}});
  // The levels become indices into a map of two entries, so 0 and 1 are accepted here, while the
  // pair 0 and 255 further down is refused with -2.
  TavRoot* link = TavConvertBits1To8::create(src, 0, 1);
  ASSERT_NE(link, nullptr);
  TavHeader out(link);
  // Comparing pointers shows that the output header shares the input's colormap object and does
  // not hold an equal copy.
  EXPECT_EQ(out.colormap.get(), h.colormap.get());
  EXPECT_EQ(pixsrc::read_all(link), (std::vector<Bytes>{{1, 0, 0, 0, 0, 0, 0, 1}}));
  link->end();

  Source* src2 = make_source(h, {});
  EXPECT_EQ(TavConvertBits1To8::create(src2, 0, 255), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavConvertBits1To8::create()"));
  src2->end();
}

TEST(ConvertBits1To8, EightBitInputComesBackItselfWhateverItsCoding) {
  TavHeader coded = pixsrc::make_header(8, 1, 8, 1);
  coded.encode_type = kTavJPEG;
  TavHeader mapped = pixsrc::make_header(8, 1, 8, 1);
  mapped.colormap = TavCountedPtr<TavColormap>(new TavColormap(8, 3, 256));
  for (const TavHeader& h : {coded, mapped}) {
    Source* src = make_source(h, {});
    // Input that already has 8 bits is handed back as it is, before its coding or colormap could
    // cause a refusal. No link is attached to it, so the source alone is ended.
    EXPECT_EQ(TavConvertBits1To8::create(src, 0, 255), src);
    EXPECT_TRUE(src->downstream().empty());
    src->end();
  }
}

TEST(ConvertBits, SkipAndResetGoToTheInput) {
  TavHeader h1 = pixsrc::make_header(8, 3, 1, 1);
  TavHeader h4 = pixsrc::make_header(2, 3, 4, 1);
  Source* s1 = make_source(h1, {{0x01}, {0x02}, {0x03}});
  Source* s4 = make_source(h4, {{0x12}, {0x34}, {0x56}});
  // links, srcs and third are parallel arrays: index 0 is the 1-bit converter and index 1 the
  // 4-bit one.
  TavRoot* links[] = {TavConvertBits1To8::create(s1, 0, 1), TavConvertBits4To8NoRangeConversion::create(s4)};
  Source* srcs[] = {s1, s4};
  // The third input lines unpacked: 0x03 is 0000 0011 with levels 0 and 1, and 0x56 splits into 5
  // and 6.
  const Bytes third[] = {{0, 0, 0, 0, 0, 0, 1, 1}, {5, 6}};
  for (int i = 0; i < 2; ++i) {
    auto* r = tav_as_read(links[i]);
    EXPECT_EQ(r->skip(2), 2);
    // One request for two lines must arrive as one skip call. With no reads counted, the skipped
    // lines were not fetched and converted just to be dropped.
    EXPECT_EQ(srcs[i]->calls->skips, 1);
    EXPECT_EQ(srcs[i]->calls->reads, 0);
    Bytes buf(static_cast<std::size_t>(r->line_size()));
    EXPECT_EQ(r->read(buf.data()), r->line_size());
    EXPECT_EQ(buf, third[i]);
    r->reset();
    EXPECT_EQ(srcs[i]->calls->resets, 1);
    links[i]->end();
  }
}

TEST(ConvertBits4To8NoRangeConversion, KeepsTheValuesAndTheOddTail) {
  TavHeader h = pixsrc::make_header(3, 1, 4, 1);
  // Three 4-bit samples take a byte and a half: 0x1F gives 1 and 15, 0xA0 gives 10, and its low
  // nibble is tail that must not come out as a fourth sample.
  TavRoot* link = TavConvertBits4To8NoRangeConversion::create(make_source(h, {{0x1F, 0xA0}}));
  EXPECT_EQ(pixsrc::read_all(link), (std::vector<Bytes>{{1, 15, 10}}));
  link->end();

  struct Case {
    int width, samples;
  };
  for (const Case c : {Case{1, 1}, Case{2, 1}, Case{9, 1}, Case{5, 3}, Case{4, 3}}) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " samples " << c.samples);
    TavHeader hc = pixsrc::make_header(c.width, 1, 4, c.samples, TavColorType::s_gray());
    hc.colormap = TavCountedPtr<TavColormap>(new TavColormap(8, 3, 16));
    const int n = c.width * c.samples;
    // An odd count needs one more half-filled byte: 5 pixels of 3 samples are 15 nibbles, so (15 +
    // 1) / 2 = 8 bytes. The count also serves as the noise seed.
    const Bytes line = pixsrc::noise(static_cast<std::size_t>(n + 1) / 2, static_cast<std::uint32_t>(n));
    TavRoot* l = TavConvertBits4To8NoRangeConversion::create(make_source(hc, {line}));
    TavHeader out(l);
    EXPECT_EQ(out.bits_per_sample, 8);
    EXPECT_EQ(out.colormap.get(), hc.colormap.get());
    EXPECT_EQ(out.color_type, TavColorType::s_gray());
    Bytes want;
    for (int i = 0; i < n; ++i) want.push_back(static_cast<std::uint8_t>(sample(line, 4, i)));
    EXPECT_EQ(pixsrc::read_all(l), std::vector<Bytes>{want});
    l->end();
  }
}

namespace {

// One input that a create() must turn down, with the single report it has to leave behind.
struct BitsRefusal {
  const char* what;
  bool four;  // TavConvertBits4To8NoRangeConversion, else TavConvertBits1To8 with levels 0 and 255
  int bits, sample_format, encode_type;
  int code;
  const char* text;
  int state;  // the input's lock state afterwards
};

}  // namespace

TEST(ConvertBits, RefusalsReportTheirCodeAndText) {
  const BitsRefusal cases[] = {
      {"1 to 8, 4 bits", false, 4, 0, 0, -3, "TavConvertBits1To8::create()", 0},
      {"1 to 8, 16 bits", false, 16, 0, 0, -3, "TavConvertBits1To8::create()", 0},
      {"1 to 8, run lists", false, 1, 0, kTavRLE, -3, "TavConvertBits1To8::create()", 0},
      {"1 to 8, floating point", false, 1, 3, 0, -3, "TavConvertBits1To8::create()", 0},
      {"4 to 8, 8 bits", true, 8, 0, 0, -3, "TavConvertBits4To8NoRangeConversion::create()", 3},
      {"4 to 8, 1 bit", true, 1, 0, 0, -3, "TavConvertBits4To8NoRangeConversion::create()", 3},
      {"4 to 8, coded", true, 4, 0, kTavLZW, -3, "TavConvertBits4To8NoRangeConversion::create()", 3},
      {"4 to 8, floating point", true, 4, 3, 0, -3, "TavConvertBits4To8NoRangeConversion::create()", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new scope for each row starts with no reports, which lets the size check below prove that
    // a refusal reports exactly once.
    tavtest::StatusScope scope(true);
    TavHeader h = pixsrc::make_header(4, 1, c.bits, 1);
    h.sample_format = c.sample_format;
    h.encode_type = c.encode_type;
    Source* src = make_source(h, {});
    TavRoot* made = c.four ? TavConvertBits4To8NoRangeConversion::create(src) : TavConvertBits1To8::create(src, 0, 255);
    EXPECT_EQ(made, nullptr);
    ASSERT_EQ(scope.messager.reports.size(), 1u);
    EXPECT_TRUE(scope.messager.has(c.code, c.text));
    // The expected state depends on the converter: 0 after the 1 to 8 rows and 3 after the 4 to 8
    // rows.
    EXPECT_EQ(src->lock_state(), c.state);
    src->end();
  }
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavConvertBits1To8::create(nullptr, 0, 255), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavConvertBits1To8::create()"));
  EXPECT_EQ(TavConvertBits4To8NoRangeConversion::create(nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavConvertBits4To8NoRangeConversion::create()"));
}

TEST(ConvertBits, LinesPastA32BitSizeAreRefusedInInitiate) {
  const int big = std::numeric_limits<std::int32_t>::max();
  for (bool four : {false, true}) {
    tavtest::StatusScope scope(true);
    // width x samples passes 2^31: the line size cannot be answered.
    TavHeader h = pixsrc::make_header(big, 1, four ? 4 : 1, 3);
    // Three samples for each of 2147483647 pixels make 6442450941 output bytes. The report comes
    // from initiate() with -1, and create() must still turn that into a null result.
    Source* src = make_source(h, {}, 16);
    TavRoot* made = four ? TavConvertBits4To8NoRangeConversion::create(src) : TavConvertBits1To8::create(src, 0, 255);
    EXPECT_EQ(made, nullptr);
    EXPECT_TRUE(scope.messager.has(
        -1, four ? "TavConvertBits4To8NoRangeConversion::initiate()" : "TavConvertBits1To8::initiate()"));
    src->end();
  }
}

TEST(ConvertBits, AShortInputLineEndsTheOutput) {
  TavHeader h = pixsrc::make_header(16, 2, 1, 1);
  // A full line of 16 pixels is 2 bytes. The second line supplies only 1, so it must not appear as
  // a partly converted line, although the header promises a height of 2.
  TavRoot* link = TavConvertBits1To8::create(make_source(h, {{0xFF, 0xFF}, {0xFF}}), 0, 255);
  EXPECT_EQ(pixsrc::read_all(link).size(), 1u);
  link->end();
}
