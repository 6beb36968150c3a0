/*
 * Checks the link that replaces colormap indices by the colormap's values, line by line, against a
 * plain per-pixel model. A test puts a colormap into a header, makes a source from that header and
 * prepared lines, asks a factory for a link and pulls lines through the link's reader. The model
 * and the link use the same colormap, so its content can be noise. Once a link is made the tests
 * end the link alone; after a refusal or a pass-through they end the source themselves. Refusals
 * are recorded in a status scope, except in the last test, where the status is thrown.
 */
#include "tav/pixel/apply_colormap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/core/color_type.h"

using pixsrc::Bytes;
using pixsrc::make_source;
using pixsrc::Source;

namespace {

// Value i of a packed array of bits-wide values (1, 8 or 16 bits; 16 in host order).
std::uint32_t value_at(const std::uint8_t* data, int bits, std::int64_t i) {
  if (bits == 1) return (data[i / 8] >> (7 - i % 8)) & 1;
  if (bits == 8) return data[i];
  std::uint16_t w;
  std::memcpy(&w, data + 2 * i, 2);
  return w;
}

// Writes one value and leaves its neighbours in a shared byte as they were. The model relies on
// this for 1-bit data, where the spare bits at the end of a line have to keep what the buffer
// held. Value 10 touches just mask 0x20 of byte 1.
void put_value(std::uint8_t* data, int bits, std::int64_t i, std::uint32_t v) {
  if (bits == 1) {
    const std::uint8_t m = static_cast<std::uint8_t>(0x80 >> (i % 8));
    data[i / 8] = static_cast<std::uint8_t>(v ? data[i / 8] | m : data[i / 8] & ~m);
  } else if (bits == 8) {
    data[i] = static_cast<std::uint8_t>(v);
  } else {
    const std::uint16_t w = static_cast<std::uint16_t>(v);
    std::memcpy(data + 2 * i, &w, 2);
  }
}

// The expected output line, pixel by pixel; indices beyond the colormap give zeros.
Bytes model(const Bytes& in, int in_bits, const TavColormap& cm, int width, Bytes out) {
  // Counts output values, not pixels, and runs on without padding. With three 1-bit channels,
  // pixel 2 fills bits 6, 7 and 8 and so crosses into the second byte.
  std::int64_t n = 0;
  for (int p = 0; p < width; ++p) {
    const std::uint32_t k = value_at(in.data(), in_bits, p);
    for (int c = 0; c < cm.channels(); ++c) {
      // The comparison is unsigned and the last valid index is entries() - 1. The colormap is read
      // just for a valid index, which keeps the model itself inside the table.
      const std::uint32_t v =
          k < static_cast<std::uint32_t>(cm.entries()) ? value_at(cm.data(), cm.bits(), k * cm.channels() + c) : 0;
      put_value(out.data(), cm.bits(), n++, v);
    }
  }
  return out;
}

template <int I, int O>
bool is_instance(TavRoot* link) {
  return dynamic_cast<TavApplyColormapNBit<I, O>*>(link) != nullptr;
}

// Turns bit counts known at run time into a check for one template instance. Rows stand for index
// bits and columns for value bits, so 16 in and 8 out picks table[2][1].
bool is_instance(TavRoot* link, int in, int out) {
  using F = bool (*)(TavRoot*);
  static const F table[3][3] = {{is_instance<1, 1>, is_instance<1, 8>, is_instance<1, 16>},
                                {is_instance<8, 1>, is_instance<8, 8>, is_instance<8, 16>},
                                {is_instance<16, 1>, is_instance<16, 8>, is_instance<16, 16>}};
  auto at = [](int bits) { return bits == 1 ? 0 : bits == 8 ? 1 : 2; };
  return table[at(in)][at(out)](link);
}

// Builds a colormap from repeatable noise. Values are packed without gaps and the byte count is
// rounded up: 300 entries of one 1-bit channel take 38 bytes.
TavCountedPtr<TavColormap> colormap(int bits, int channels, int entries, std::uint32_t seed) {
  const Bytes data = pixsrc::noise(static_cast<std::size_t>((std::int64_t{bits} * channels * entries + 7) / 8), seed);
  return TavCountedPtr<TavColormap>(new TavColormap(bits, channels, entries, data.data()));
}

// An index line whose indices run up to a little beyond the colormap's entries.
Bytes index_line(int in_bits, int width, int entries, std::uint32_t seed) {
  Bytes line(static_cast<std::size_t>((std::int64_t{width} * in_bits + 7) / 8), 0);
  const Bytes r = pixsrc::noise(static_cast<std::size_t>(width) * 2, seed);
  // The second bound keeps an index within in_bits, since put_value() could not store a larger one
  // faithfully. With 8 bits and 60 entries the indices run from 0 to 62; with 1 bit and 2 entries
  // the limit is 2, not 5.
  const std::uint32_t limit = std::min<std::uint32_t>(entries + 3, std::uint32_t{1} << in_bits);
  for (int p = 0; p < width; ++p) put_value(line.data(), in_bits, p, (r[2 * p] * 256u + r[2 * p + 1]) % limit);
  return line;
}

struct PairCase {
  int in_bits, out_bits, channels, entries, width;
};

}  // namespace

TEST(ApplyColormap, AllNinePairsGiveTheModelsBytesAndHeader) {
  const PairCase cases[] = {
      {1, 1, 1, 2, 21},
      {1, 8, 3, 2, 13},
      {1, 16, 2, 1, 9},
      {8, 1, 3, 200, 11},
      {8, 8, 3, 256, 17},
      {8, 8, 1, 60, 33},
      {8, 16, 1, 100, 12},
      {16, 1, 1, 300, 19},
      {16, 8, 4, 1000, 7},
      {16, 16, 3, 70000, 5},
      {8, 8, 2, 1, 8},
      // The packed 8-bit RGB path: indices beyond a short colormap, and a line of one pixel.
      {8, 8, 3, 5, 9},
      {8, 8, 3, 300, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "In " << c.in_bits << " Out " << c.out_bits << " channels " << c.channels
                                    << " entries " << c.entries << " width " << c.width);
    TavHeader h = pixsrc::make_header(c.width, 3, c.in_bits, 1, TavColorType::s_rgb());
    h.colormap = colormap(c.out_bits, c.channels, c.entries, c.in_bits * 100 + c.out_bits);
    std::vector<Bytes> lines;
    for (std::uint32_t y = 0; y < 3; ++y) lines.push_back(index_line(c.in_bits, c.width, c.entries, y * 7 + 1));
    Source* src = make_source(h, lines);
    TavRoot* link = TavApplyColormap::create(src);
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(is_instance(link, c.in_bits, c.out_bits));

    // Building a header from the link shows what a following link would see. The samples are plain
    // values by now, so the colormap has to be gone, while colour type and size carry over.
    TavHeader out(link);
    EXPECT_EQ(out.bits_per_sample, c.out_bits);
    EXPECT_EQ(out.samples_per_pixel, c.channels);
    EXPECT_TRUE(out.colormap.empty());
    EXPECT_EQ(out.color_type, TavColorType::s_rgb());
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, 3);
    EXPECT_EQ(out.encode_type, kTavRaw);

    auto* r = tav_as_read(link);
    const int size = static_cast<int>((std::int64_t{c.width} * c.channels * c.out_bits + 7) / 8);
    EXPECT_EQ(r->line_size(), size);
    for (const Bytes& in : lines) {
      // A partly filled last byte of 1-bit output keeps what the buffer held.
      Bytes buf = pixsrc::noise(static_cast<std::size_t>(size), 99);
      // Must come before the read, which overwrites buf. The model works on its own copy of the
      // same noise, so the comparison covers the spare bits too.
      const Bytes want = model(in, c.in_bits, *h.colormap, c.width, buf);
      EXPECT_EQ(r->read(buf.data()), size);
      EXPECT_EQ(buf, want);
    }
    Bytes buf(static_cast<std::size_t>(size) + 1);
    EXPECT_EQ(r->read(buf.data()), 0);
    link->end();
  }
}

// 8-bit indices into three 8-bit channels in runs of one index, as colourised planes give them:
// runs shorter and longer than eight, ending at the line's end or one pixel before it, and runs of
// an index beyond the colormap.
TEST(ApplyColormap, RunsOfOneIndexInThreeChannels) {
  TavCountedPtr<TavColormap> cm = colormap(8, 3, 5, 41);
  for (int width : {8, 9, 16, 17, 23, 33, 40, 41, 64, 65, 97}) {
    std::vector<Bytes> lines;
    lines.push_back(Bytes(static_cast<std::size_t>(width), 1));
    Bytes tail_differs(static_cast<std::size_t>(width), 2);
    tail_differs.back() = 4;
    lines.push_back(tail_differs);
    Bytes mixed(static_cast<std::size_t>(width));
    const int runs[] = {7, 8, 1, 9, 16, 3};
    // Both loops advance p up to the width, so the last run may be cut. Odd runs take index 200,
    // even ones r % 5: seven pixels of 0, eight of 200, one of 2, nine of 200, sixteen of 4, three
    // of 200. The lengths repeat after 44 pixels, the next run being seven pixels of 1.
    for (int p = 0, r = 0; p < width; ++r)
      for (int k = 0; k < runs[r % 6] && p < width; ++k, ++p)
        mixed[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(r % 2 ? 200 : r % 5);
    lines.push_back(mixed);
    TavHeader h = pixsrc::make_header(width, static_cast<int>(lines.size()), 8, 1, TavColorType::s_rgb());
    h.colormap = cm;
    TavRoot* link = TavApplyColormap::create(make_source(h, lines));
    ASSERT_NE(link, nullptr);
    auto* r = tav_as_read(link);
    for (const Bytes& in : lines) {
      // One byte more than the line: the read must leave it alone.
      Bytes buf(static_cast<std::size_t>(width) * 3 + 1, 0xA5);
      const Bytes want = model(in, 8, *cm, width, buf);
      EXPECT_EQ(r->read(buf.data()), width * 3);
      EXPECT_EQ(buf, want) << width;
    }
    link->end();
  }
}

// Lines worked out by hand, so that a mistake shared by model() and the link would still show.
TEST(ApplyColormap, KnownLines) {
  {  // 1-bit indices through two 3-channel 8-bit entries
    const std::uint8_t map[] = {10, 20, 30, 40, 50, 60};
    TavHeader h = pixsrc::make_header(3, 1, 1, 1);
    h.colormap = TavCountedPtr<TavColormap>(new TavColormap(8, 3, 2, map));
    TavRoot* link = TavApplyColormap::create(make_source(h, {{0xA0}}));
    EXPECT_EQ(pixsrc::read_all(link), (std::vector<Bytes>{{40, 50, 60, 10, 20, 30, 40, 50, 60}}));
    link->end();
  }
  {  // 8-bit indices through 16-bit words: width x 2 bytes of host-order words
    const std::uint16_t words[] = {0x1234, 0xABCD};
    TavHeader h = pixsrc::make_header(3, 1, 8, 1);
    h.colormap = TavCountedPtr<TavColormap>(new TavColormap(16, 1, 2, reinterpret_cast<const std::uint8_t*>(words)));
    TavRoot* link = TavApplyColormap::create(make_source(h, {{1, 0, 1}}));
    auto lines = pixsrc::read_all(link);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), 6u);
    std::uint16_t got[3];
    std::memcpy(got, lines[0].data(), 6);
    EXPECT_EQ(got[0], 0xABCD);
    EXPECT_EQ(got[1], 0x1234);
    EXPECT_EQ(got[2], 0xABCD);
    link->end();
  }
  {  // 1-bit output of width 10: two bytes, the low six bits of the second untouched
    TavHeader h = pixsrc::make_header(10, 1, 8, 1);
    const std::uint8_t map[] = {0x40};  // entry 0 -> 0, entry 1 -> 1
    h.colormap = TavCountedPtr<TavColormap>(new TavColormap(1, 1, 2, map));
    TavRoot* link = TavApplyColormap::create(make_source(h, {{1, 0, 1, 1, 0, 0, 1, 0, 1, 1}}));
    auto* r = tav_as_read(link);
    EXPECT_EQ(r->line_size(), 2);
    // The first eight values give 1011 0010, which is 0xB2. The last two set the top bits of the
    // second byte and the rest of 0x15 stays: 0xC0 | 0x15 = 0xD5.
    std::uint8_t buf[2] = {0xFF, 0x15};
    EXPECT_EQ(r->read(buf), 2);
    EXPECT_EQ(buf[0], 0xB2);
    EXPECT_EQ(buf[1], 0xD5);
    link->end();
  }
}

// Index 2 is the first beyond the map and 65535 the largest possible. Both give two zero bytes,
// one per channel, and the valid index after them still finds its entry.
TEST(ApplyColormap, IndicesBeyondTheColormapReadZeros) {
  // Two entries only; indices up to the largest of 16 bits must stay inside the table.
  const std::uint8_t map[] = {7, 8, 9, 10};
  TavHeader h = pixsrc::make_header(4, 1, 16, 1);
  h.colormap = TavCountedPtr<TavColormap>(new TavColormap(8, 2, 2, map));
  const std::uint16_t idx[] = {1, 2, 65535, 0};
  Bytes line(8);
  std::memcpy(line.data(), idx, 8);
  TavRoot* link = TavApplyColormap::create(make_source(h, {line}));
  EXPECT_EQ(pixsrc::read_all(link), (std::vector<Bytes>{{9, 10, 0, 0, 0, 0, 7, 8}}));
  link->end();
}

// Three samples, coded lines or 4-bit values are refused once a colormap is present, yet pass
// without one. The colormap therefore has to be looked at before the format.
TEST(ApplyColormap, WithoutAColormapBothFactoriesAnswerTheLinkItself) {
  TavHeader plain = pixsrc::make_header(8, 1, 8, 3);
  TavHeader coded = pixsrc::make_header(8, 1, 1, 1);
  coded.encode_type = kTavMMR;
  TavHeader four = pixsrc::make_header(8, 1, 4, 1);
  for (const TavHeader& h : {plain, coded, four}) {
    Source* src = make_source(h, {});
    EXPECT_EQ(TavApplyColormap::create(src), src);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    EXPECT_EQ((TavApplyColormapNBit<8, 8>::create(src)), src);
    EXPECT_EQ((TavApplyColormapNBit<1, 16>::create(src)), src);
    EXPECT_EQ(src->lock_state(), 0);
    EXPECT_TRUE(src->downstream().empty());
    src->end();
  }
}

TEST(ApplyColormap, ResetGoesBackAndSkipReadsThrough) {
  const std::uint8_t map[] = {5, 6};
  TavHeader h = pixsrc::make_header(2, 3, 8, 1);
  h.colormap = TavCountedPtr<TavColormap>(new TavColormap(8, 1, 2, map));
  Source* src = make_source(h, {{0, 1}, {1, 1}, {0, 0}});
  TavRoot* link = TavApplyColormap::create(src);
  auto* r = tav_as_read(link);
  std::uint8_t buf[2];
  ASSERT_EQ(r->read(buf), 2);
  r->reset();
  EXPECT_EQ(src->calls->resets, 1);
  ASSERT_EQ(r->read(buf), 2);
  EXPECT_EQ(buf[0], 5);
  EXPECT_EQ(buf[1], 6);
  // The count is taken first because reads have already been made. skip(1) must then add one read
  // and no skip on the source.
  const int reads = src->calls->reads;
  EXPECT_EQ(r->skip(1), 1);
  EXPECT_EQ(src->calls->reads, reads + 1);
  EXPECT_EQ(src->calls->skips, 0);
  ASSERT_EQ(r->read(buf), 2);
  EXPECT_EQ(buf[0], 5);
  EXPECT_EQ(buf[1], 5);
  link->end();
}

namespace {

struct ColormapRefusal {
  const char* what;
  int in_bits, samples, sample_format, encode_type, map_bits;
  bool instance_8_8;  // through TavApplyColormapNBit<8, 8> instead of the front
  int code;
  const char* text;
  int map_channels = 1;
};

}  // namespace

TEST(ApplyColormap, RefusalsReportTheirCodeAndText) {
  // A row that breaks two rules shows the order of the checks: three samples of 4-bit values
  // report -3 and not -50, so the sample count is judged before the bit depth.
  const ColormapRefusal cases[] = {
      {"three samples", 8, 3, 0, 0, 8, false, -3, "TavApplyColormap::create()"},
      {"floating point", 8, 1, 3, 0, 8, false, -3, "TavApplyColormap::create()"},
      {"coded lines", 8, 1, 0, kTavPackBits, 8, false, -3, "TavApplyColormap::create()"},
      {"4-bit values", 8, 1, 0, 0, 4, false, -50, "TavApplyColormap::create()"},
      {"4-bit indices", 4, 1, 0, 0, 8, false, -50, "TavApplyColormap::create()"},
      {"three samples of 4-bit values", 8, 3, 0, 0, 4, false, -3, "TavApplyColormap::create()"},
      {"instance, other index bits", 1, 1, 0, 0, 8, true, -3, "TavApplyColormapNBit::create()"},
      {"instance, other value bits", 8, 1, 0, 0, 16, true, -3, "TavApplyColormapNBit::create()"},
      {"instance, three samples", 8, 3, 0, 0, 8, true, -3, "TavApplyColormapNBit::create()"},
      // Lines of no samples.
      {"a colormap of no channels", 8, 1, 0, 0, 8, false, -2, "TavApplyColormap::create()", 0},
      {"instance, a colormap of no channels", 8, 1, 0, 0, 8, true, -2, "TavApplyColormapNBit::create()", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With true, a refusal comes back as nullptr and a recorded report instead of an exception. A
    // new scope per row lets the count of reports start from zero.
    tavtest::StatusScope scope(true);
    TavHeader h = pixsrc::make_header(4, 1, c.in_bits, c.samples);
    h.sample_format = c.sample_format;
    h.encode_type = c.encode_type;
    h.colormap = colormap(c.map_bits, c.map_channels, 2, 5);
    Source* src = make_source(h, {});
    TavRoot* made = c.instance_8_8 ? TavApplyColormapNBit<8, 8>::create(src) : TavApplyColormap::create(src);
    EXPECT_EQ(made, nullptr);
    ASSERT_EQ(scope.messager.reports.size(), 1u);
    EXPECT_TRUE(scope.messager.has(c.code, c.text));
    EXPECT_EQ(src->lock_state(), 3);
    src->end();
  }
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavApplyColormap::create(nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavApplyColormap::create()"));
  EXPECT_EQ((TavApplyColormapNBit<16, 1>::create(nullptr)), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavApplyColormapNBit::create()"));
}

// The front's format checks let this header through. The line would need 30000 * 40000 * 2 =
// 2400000000 bytes, above 2147483647, so the instance fails in its set-up, and that failure is
// reported a second time as creation ends.
TEST(ApplyColormap, AnOutputLineTooLongIsRefusedAndTheFrontReportsAgain) {
  tavtest::StatusScope scope(true);
  // 30000 pixels of 40000 16-bit values: the line would pass 2^31 bytes.
  TavHeader h = pixsrc::make_header(30000, 1, 8, 1);
  h.colormap = colormap(16, 40000, 1, 3);
  Source* src = make_source(h, {});
  EXPECT_EQ(TavApplyColormap::create(src), nullptr);
  ASSERT_EQ(scope.messager.reports.size(), 2u);
  EXPECT_EQ(scope.messager.reports[0].code, -1);
  EXPECT_EQ(scope.messager.reports[0].text, "TavApplyColormapNBit::initiate ()");
  EXPECT_EQ(scope.messager.reports[1].code, -1);
  EXPECT_EQ(scope.messager.reports[1].text, "tav_create_end()");
  src->end();
}

TEST(ApplyColormap, AnInputWithoutAUsableLineSizeIsRefused) {
  tavtest::StatusScope scope(true);
  TavHeader h = pixsrc::make_header(4, 1, 8, 1);
  h.colormap = colormap(8, 1, 2, 5);
  // The last argument gives the source a line size of -4. The instance is called directly, yet the
  // report names TavApplyColormap.
  Source* src = make_source(h, {}, -4);
  EXPECT_EQ((TavApplyColormapNBit<8, 8>::create(src)), nullptr);
  EXPECT_TRUE(scope.messager.has(-1, "TavApplyColormap::initiate()"));
  src->end();
}

TEST(ApplyColormap, WithTheDefaultObserverARefusalRaises) {
  TavHeader h = pixsrc::make_header(4, 1, 8, 3);
  h.colormap = colormap(8, 1, 2, 5);
  Source* src = make_source(h, {});
  try {
    TavApplyColormap::create(src);
    // ADD_FAILURE() lets the test run on to src->end(), where FAIL() would return at once and
    // leave the source behind.
    ADD_FAILURE() << "no TavStatus";
  } catch (const TavStatus& s) {
    EXPECT_EQ(s.code, -3);
  }
  EXPECT_EQ(src->lock_state(), 3);
  src->end();
}
