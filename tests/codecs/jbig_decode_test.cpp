#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "codecs/jbig_support.h"
#include "tav/codecs/jbig/detail/jbig_coder.h"
#include "tav/codecs/jbig/detail/jbig_shared.h"

using jbigtest::Bilevel;
using jbigtest::Bytes;
using jbigtest::Context;
using jbigtest::Decoded;
using jbigtest::Params;
using tav::detail::kJBIGMaxLinesWithoutData;

namespace {

void expect_same(const Bilevel& got, const Bilevel& want, const std::string& what) {
  ASSERT_EQ(got.width, want.width) << what;
  ASSERT_EQ(got.rows.size(), want.rows.size()) << what;
  for (std::size_t y = 0; y < want.rows.size(); ++y) ASSERT_EQ(got.rows[y], want.rows[y]) << what << " line " << y;
}

void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

Bytes marker(std::uint8_t code, std::uint32_t value) {
  return {0xFF,
          code,
          static_cast<std::uint8_t>(value >> 24),
          static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value)};
}

}  // namespace

// Streams of pbmtojbg with the features its switches turn on decode to the page they came from.
TEST(JBIGDecoder, ReadsReferenceStreamsPixelExact) {
  const char* pages[] = {"halftone600", "text300", "noise9"};
  const char* variants[] = {"default", "t85", "sdrst", "comment", "s3", "p72", "mx127"};
  for (const char* page : pages) {
    const Bilevel want = jbigtest::read_pbm(jbigtest::fixture(std::string(page) + ".pbm"));
    for (const char* v : variants) {
      const std::string name = std::string(page) + "." + v + ".jbg";
      const Decoded d = jbigtest::decode(jbigtest::read_bytes(jbigtest::fixture(name)));
      EXPECT_EQ(d.error, 0) << name;
      ASSERT_EQ(d.planes.size(), 1u) << name;
      expect_same(d.planes[0], want, name);
    }
  }
  // Only an AT pixel 40 to the left predicts these lines.
  const Bilevel tiles = jbigtest::read_pbm(jbigtest::fixture("tiles40.pbm"));
  for (const char* name : {"tiles40.mx127.jbg", "tiles40.t85.jbg"}) {
    const Decoded d = jbigtest::decode(jbigtest::read_bytes(jbigtest::fixture(name)));
    EXPECT_EQ(d.error, 0) << name;
    expect_same(d.planes.at(0), tiles, name);
  }
  // The header says 200 lines; NEWLEN after the last stripe of the page cuts it to 100.
  const Bilevel text = jbigtest::read_pbm(jbigtest::fixture("text300.pbm"));
  for (const char* name : {"text300.newlen.jbg", "text300.newlen16.jbg"}) {
    const Decoded d = jbigtest::decode(jbigtest::read_bytes(jbigtest::fixture(name)));
    EXPECT_EQ(d.error, 0) << name;
    EXPECT_EQ(d.height, 100u) << name;
    expect_same(d.planes[0], text, name);
  }
}

TEST(JBIGDecoder, ReadsSeveralPlanesInEitherOrder) {
  struct Case {
    const char* name;
    bool gray;
  } cases[] = {{"gray97.default.jbg", true}, {"gray97.seq.jbg", true}, {"gray97.binary.jbg", false}};
  for (const auto& c : cases) {
    const auto want = jbigtest::read_pgm_planes(jbigtest::fixture("gray97.pgm"), c.gray);
    const Decoded d = jbigtest::decode(jbigtest::read_bytes(jbigtest::fixture(c.name)));
    EXPECT_EQ(d.error, 0) << c.name;
    ASSERT_EQ(d.planes.size(), 8u) << c.name;
    for (int p = 0; p < 8; ++p) expect_same(d.planes[p], want[p], std::string(c.name) + " plane " + std::to_string(p));
  }
}

// Every stream the encoder tests hold decodes back to its page.
TEST(JBIGDecoder, ReadsEveryEncoderFixture) {
  for (const char* page : {"text", "noise", "halftone"})
    for (int w : {1, 7, 8, 9, 1728, 4960})
      for (int p : {0, 8, 64}) {
        const std::string base = std::string(page) + std::to_string(w);
        const std::string name = base + ".p" + std::to_string(p) + ".s16.jbg";
        const Decoded d = jbigtest::decode(jbigtest::read_bytes(jbigtest::fixture(name)), 0);
        EXPECT_EQ(d.error, 0) << name;
        expect_same(d.planes.at(0), jbigtest::read_pbm(jbigtest::fixture(base + ".pbm")), name);
      }
}

TEST(JBIGDecoder, ReadsWhatTheEncoderWrites) {
  struct Case {
    std::uint32_t width, height, l0;
    int options, planes, order, percent;
  } cases[] = {
      {33, 20, 7, 0, 1, 0, 30},
      {33, 20, 7, kTavJBIGLrlTwo, 1, 0, 30},
      {33, 20, 7, kTavJBIGTpbOn, 1, 0, 2},
      {33, 20, 7, kTavJBIGTpbOn | kTavJBIGLrlTwo, 1, 0, 2},
      {1, 9, 4, kTavJBIGTpbOn, 1, 0, 50},
      {70, 11, 3, 0, 3, kTavJBIGSmid, 25},
      {70, 11, 3, kTavJBIGTpbOn, 3, 0, 25},
      {70, 11, 3, kTavJBIGLrlTwo, 3, 0x03, 25},
      {32768, 2, 1, 0, 1, 0, 10},
  };
  for (const auto& c : cases) {
    std::vector<Bilevel> planes;
    for (int p = 0; p < c.planes; ++p)
      planes.push_back(
          jbigtest::random_image(c.width, c.height, static_cast<std::uint32_t>(p * 7 + c.width), c.percent));
    int error = -1;
    const Bytes s = jbigtest::encode(planes, Params{c.l0, c.options, c.order, 0, 3}, &error);
    ASSERT_EQ(error, 0);
    const Decoded d = jbigtest::decode(s);
    EXPECT_EQ(d.error, 0) << c.width << " options " << c.options;
    EXPECT_EQ(d.consumed, s.size());
    ASSERT_EQ(d.planes.size(), planes.size());
    for (std::size_t p = 0; p < planes.size(); ++p) expect_same(d.planes[p], planes[p], "plane " + std::to_string(p));
  }
}

// Faults made by editing a stream the encoder wrote.
TEST(JBIGDecoder, MarkerFaults) {
  const Bilevel img = jbigtest::random_image(40, 30, 5, 30);
  const Bytes good = jbigtest::encode({img}, Params{10, 0});
  auto parts = jbigtest::split_stripes(good);
  ASSERT_EQ(parts.size(), 4u);
  struct Case {
    const char* what;
    Bytes stream;
    int error;
  };
  std::vector<Case> cases;
  {
    auto p = parts;  // ABORT inside the coded data of the second stripe
    p[2].insert(p[2].begin() + 3, {0xFF, 0x04});
    cases.push_back({"abort in data", jbigtest::join(p), kTavJBIGAbort});
  }
  {
    auto p = parts;  // ABORT between stripes
    p[2].insert(p[2].begin(), {0xFF, 0x04});
    cases.push_back({"abort between stripes", jbigtest::join(p), kTavJBIGAbort});
  }
  {
    auto p = parts;  // the last stripe's end marker replaced by bytes that are no marker
    p[3].resize(p[3].size() - 2);
    p[3].insert(p[3].end(), 24, 0x55);
    cases.push_back({"no stripe end", jbigtest::join(p), kTavJBIGNoStripeEnd});
  }
  {
    auto p = parts;  // NEWLEN without VLENGTH
    const Bytes m = marker(0x05, 20);
    p[2].insert(p[2].begin(), m.begin(), m.end());
    cases.push_back({"newlen without vlength", jbigtest::join(p), kTavJBIGBadNewLen});
  }
  {
    auto p = parts;  // the stream ends in the middle of the data
    cases.push_back(
        {"truncated", Bytes(good.begin(), good.begin() + static_cast<long>(good.size()) - 9), kTavJBIGIOFailure});
  }
  {
    auto p = parts;  // a long comment that the data does not hold: stops at the end of the input
    const Bytes m = marker(0x07, 0xFFFFFFF0u);
    p[1].insert(p[1].begin(), m.begin(), m.end());
    cases.push_back({"comment past the end", jbigtest::join(p), kTavJBIGIOFailure});
  }
  {
    auto p = parts;  // eight bytes between the data the last line needed and the end marker
    p[2].insert(p[2].end() - 2, 8, 0x55);
    cases.push_back({"eight bytes before the stripe end", jbigtest::join(p), kTavJBIGNoStripeEnd});
  }
  for (const auto& c : cases) EXPECT_EQ(jbigtest::decode(c.stream).error, c.error) << c.what;

  // Up to three bytes the decoder did not read (what an encoder's flush may leave) are skipped.
  for (const std::uint8_t byte : {0x00, 0x55}) {
    auto p = parts;
    p[2].insert(p[2].end() - 2, 3, byte);
    const Decoded d = jbigtest::decode(jbigtest::join(p));
    EXPECT_EQ(d.error, 0) << int{byte};
    ASSERT_EQ(d.planes.size(), 1u);
    expect_same(d.planes[0], img, "three bytes before the stripe end");
  }

  {  // a 10-byte comment between two stripes is skipped
    auto p = parts;
    Bytes m = marker(0x07, 10);
    m.insert(m.end(), 10, 0xFF);
    p[2].insert(p[2].begin(), m.begin(), m.end());
    const Decoded d = jbigtest::decode(jbigtest::join(p));
    EXPECT_EQ(d.error, 0);
    expect_same(d.planes[0], img, "comment");
  }
}

// Inside a stripe's coded data an ESC before a byte other than 0x00, 0x02, 0x03 and 0x04 is a
// data byte, and the byte after it is read as the next one: the stream decodes as the one with
// that ESC stuffed. A floating marker segment there is coded data too: not skipped, not taken.
TEST(JBIGDecoder, AnEscWithoutAMarkerOfTheDataIsADataByte) {
  const Bilevel img = jbigtest::random_image(40, 30, 5, 30);
  const Bytes good = jbigtest::encode({img}, Params{10, kTavJBIGVLength});
  const auto parts = jbigtest::split_stripes(good);
  ASSERT_EQ(parts.size(), 4u);
  // A place in the second stripe's data that does not split an ESC from its next byte.
  std::size_t at = 3;
  while (parts[2][at - 1] == 0xFF) ++at;
  ASSERT_LT(at + 2, parts[2].size());
  const Bytes comment = {0xFF, 0x07, 0, 0, 0, 2, 0xAA, 0xBB};
  const Bytes newlen = marker(0x05, 20);
  const Bytes atmove = {0xFF, 0x06, 0, 0, 0, 1, 2, 0};
  const Bytes cases[] = {{0xFF, 0x80}, {0xFF, 0x08}, {0xFF, 0x01}, {0xFF, 0xFF, 0x00}, comment, newlen, atmove};
  for (const Bytes& inserted : cases) {
    SCOPED_TRACE(int{inserted[1]});
    auto p = parts;
    p[2].insert(p[2].begin() + static_cast<long>(at), inserted.begin(), inserted.end());
    auto stuffed = parts;
    Bytes with_stuffing = inserted;
    with_stuffing.insert(with_stuffing.begin() + 1, 0x00);
    stuffed[2].insert(stuffed[2].begin() + static_cast<long>(at), with_stuffing.begin(), with_stuffing.end());
    const Decoded d = jbigtest::decode(jbigtest::join(p));
    const Decoded want = jbigtest::decode(jbigtest::join(stuffed));
    EXPECT_EQ(d.error, want.error);
    EXPECT_EQ(d.height, 30u);
    ASSERT_EQ(d.planes.size(), 1u);
    EXPECT_EQ(d.planes[0].rows, want.planes[0].rows);
    // The first stripe is untouched; the second is decoded from other data.
    const auto& rows = d.planes[0].rows;
    ASSERT_GT(rows.size(), 10u);
    const long n = static_cast<long>(std::min<std::size_t>(rows.size(), 20));
    EXPECT_TRUE(std::equal(img.rows.begin(), img.rows.begin() + 10, rows.begin()));
    EXPECT_FALSE(std::equal(img.rows.begin() + 10, img.rows.begin() + n, rows.begin() + 10));
  }
}

TEST(JBIGDecoder, NewLenShortensTheImage) {
  const Bilevel img = jbigtest::random_image(24, 200, 9, 20);
  const Bytes s = jbigtest::encode({img}, Params{128, kTavJBIGVLength});
  auto parts = jbigtest::split_stripes(s);
  ASSERT_EQ(parts.size(), 3u);
  put_u32(parts[0], 8, 0xFFFFFFFFu);
  struct Case {
    const char* what;
    std::size_t before;  // the part NEWLEN goes in front of; parts.size() for the end
    std::uint32_t yd;
    int options;
    int error;
  } cases[] = {
      {"after the first stripe", 2, 200, kTavJBIGVLength, 0},
      {"after the last stripe", 3, 200, kTavJBIGVLength, 0},
      {"without VLENGTH", 2, 200, 0, kTavJBIGBadNewLen},
      {"height 0", 2, 0, kTavJBIGVLength, kTavJBIGBadNewLen},
      // Lines 128 to 199 are decoded before it: the image would be shorter than its plane.
      {"behind a stripe past the new end", 3, 100, kTavJBIGVLength, kTavJBIGBadNewLen},
  };
  for (const auto& c : cases) {
    auto p = parts;
    p[0][19] = static_cast<std::uint8_t>(c.options);
    const Bytes m = marker(0x05, c.yd);
    if (c.before < p.size())
      p[c.before].insert(p[c.before].begin(), m.begin(), m.end());
    else
      p.push_back(m);
    const Decoded d = jbigtest::decode(jbigtest::join(p));
    EXPECT_EQ(d.error, c.error) << c.what;
    if (c.error == 0) {
      EXPECT_EQ(d.height, 200u) << c.what;
      expect_same(d.planes[0], img, c.what);
    }
  }
  {  // a height above the header's is refused too
    auto p = jbigtest::split_stripes(s);
    const Bytes m = marker(0x05, 201);
    p[2].insert(p[2].begin(), m.begin(), m.end());
    EXPECT_EQ(jbigtest::decode(jbigtest::join(p)).error, kTavJBIGBadNewLen);
  }
}

// A header of 2^25 lines in one stripe whose data is only its end marker: the lines after the
// end of a stripe's data are decoded from zeros (the bytes an encoder may leave out), but not
// without end. Decoding stops with an error after a bounded count, having read nothing more.
TEST(JBIGDecoder, LinesAfterTheDataOfAStripeEndedAreBounded) {
  for (const bool tp : {false, true}) {
    SCOPED_TRACE(tp);
    Bytes s = {0, 0, 1, 0, 0, 0, 0, 8, 0x02, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0};
    s[19] = tp ? 0x08 : 0x00;
    s.insert(s.end(), {0xFF, 0x02});
    const Decoded d = jbigtest::decode(s);
    EXPECT_EQ(d.error, kTavJBIGNoData);
    EXPECT_EQ(d.planes[0].rows.size(), std::size_t{kJBIGMaxLinesWithoutData} + 1);
    EXPECT_EQ(d.consumed, s.size());
  }
  // The same stripe with a line of data: the blank end of a stripe of 16 lines still decodes.
  const Bilevel blank = jbigtest::random_image(64, 16, 3, 0);
  const Decoded ok = jbigtest::decode(jbigtest::encode({blank}, Params{16, 0}));
  EXPECT_EQ(ok.error, 0);
  expect_same(ok.planes[0], blank, "blank");
}

// The fuzz finding of 356 bytes: three planes plane by plane, 1.6 billion lines in stripes of 250
// million, whose first stripe's data end after 11 lines; a NEWLEN to 100 lines comes only after
// several stripes. The decoder stops after the bounded count of lines past the data.
TEST(JBIGDecoder, TheLateNewlenFindingStopsAfterItsData) {
  const Bytes file = jbigtest::read_bytes(std::string(TAV_FIXTURES) + "/findings/jbig_t43_late_newlen.t43");
  ASSERT_EQ(file.size(), 356u);
  const Bytes bie(file.begin() + 0x38, file.end());  // behind the T.43 segments
  ASSERT_EQ(bie[2], 3);                              // P
  const Decoded d = jbigtest::decode(bie);
  EXPECT_EQ(d.error, kTavJBIGNoData);
  EXPECT_LE(d.planes[0].rows.size(), 11 + std::size_t{kJBIGMaxLinesWithoutData} + 1);
  EXPECT_TRUE(d.planes[1].rows.empty());
  EXPECT_LE(d.consumed, bie.size());
}

TEST(JBIGDecoder, AtMoveLimits) {
  const Bytes ref = jbigtest::read_bytes(jbigtest::fixture("halftone600.default.jbg"));
  const std::uint8_t mx = ref[16];
  ASSERT_GT(mx, 0);
  {  // an offset one past MX
    Bytes s = ref;
    std::size_t at = 20;
    while (at + 1 < s.size() && !(s[at] == 0xFF && s[at + 1] == 0x06)) ++at;
    ASSERT_LT(at + 7, s.size());
    s[at + 6] = static_cast<std::uint8_t>(mx + 1);
    EXPECT_EQ(jbigtest::decode(s).error, kTavJBIGBadTx);
  }
  {  // 65 pending changes
    auto p = jbigtest::split_stripes(ref);
    Bytes moves;
    for (int i = 0; i < 65; ++i) {
      const Bytes m = marker(0x06, 0);
      moves.insert(moves.end(), m.begin(), m.end());
      moves.insert(moves.end(), {0x00, 0x00});
    }
    p[1].insert(p[1].begin(), moves.begin(), moves.end());
    EXPECT_EQ(jbigtest::decode(jbigtest::join(p)).error, kTavJBIGTooManyAtMoves);
  }
}

TEST(JBIGDecoder, HeaderFaultsAndTheEnd) {
  {  // XD 0: error 13 from the header; the state still moves on
    Bytes s = jbigtest::encode({jbigtest::random_image(8, 2, 1, 50)}, Params{});
    put_u32(s, 4, 0);
    Context ctx;
    TavJBIGContext* c = ctx.get();
    jbigtest::MemoryIn in{&s};
    tavjbig_dec_init(c, 0, kTavJBIGVersion, kTavJBIGUnit, sizeof(TavJBIGContext));
    tavjbig_dec_set_input(c, jbigtest::MemoryIn::get, &in);
    EXPECT_EQ(tavjbig_dec_read_header(c), kTavJBIGBadXD);
    EXPECT_EQ(c->state, 0x4002u);
    std::uint8_t line[1] = {0};
    EXPECT_EQ(tavjbig_dec_read_line(c, line), kTavJBIGBadXD);
  }
  {  // after the last line nothing is read and the buffer stays as it was
    const Bytes s = jbigtest::encode({jbigtest::random_image(8, 2, 1, 50)}, Params{});
    Context ctx;
    TavJBIGContext* c = ctx.get();
    jbigtest::MemoryIn in{&s};
    tavjbig_dec_init(c, 0, kTavJBIGVersion, kTavJBIGUnit, sizeof(TavJBIGContext));
    std::uint8_t line[1] = {0};
    EXPECT_EQ(tavjbig_dec_read_line(c, line), kTavJBIGBadState);  // lines before begin
    tavjbig_dec_init(c, 0, kTavJBIGVersion, kTavJBIGUnit, sizeof(TavJBIGContext));
    tavjbig_dec_set_input(c, jbigtest::MemoryIn::get, &in);
    tavjbig_dec_read_header(c);
    tavjbig_dec_begin(c);
    EXPECT_EQ(tavjbig_dec_read_line(c, line), 0);
    EXPECT_EQ(tavjbig_dec_read_line(c, line), 0);
    line[0] = 0x5A;
    EXPECT_EQ(tavjbig_dec_read_line(c, line), 0);
    EXPECT_EQ(line[0], 0x5A);
    EXPECT_EQ(in.at, s.size());
    EXPECT_EQ(tavjbig_dec_finish(c), 0);
  }
  {  // no input installed: the default input ends at once
    Context ctx;
    TavJBIGContext* c = ctx.get();
    tavjbig_dec_init(c, 0, kTavJBIGVersion, kTavJBIGUnit, sizeof(TavJBIGContext));
    EXPECT_EQ(tavjbig_dec_read_header(c), kTavJBIGIOFailure);
  }
}
