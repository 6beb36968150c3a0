#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "codecs/jbig_support.h"
#include "support/alloc_fail.h"
#include "support/lines.h"
#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "support/test_links.h"
#include "tav/bilevel/read_code.h"
#include "tav/codecs/jbig/detail/jbig_shared.h"
#include "tav/codecs/jbig/jbig_t85.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"

using jbigtest::Bilevel;
using jbigtest::Bytes;
using jbigtest::Params;

namespace {

using tavtest::contents;
using tavtest::read_all;
using tavtest::storage_of;

}  // namespace

TEST(JBIGT85, ErrorMapAndOptionMask) {
  const int expected[21] = {0, -3, 0, -3, -11, -11, -11, -3, -3, -3, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, 0};
  for (int n = 0; n <= 20; ++n) EXPECT_EQ(tavjbig_map_error(n), expected[n]) << n;
  EXPECT_EQ(tavjbig_option_mask(0xFF), 0x68);
  EXPECT_EQ(tavjbig_option_mask(0x48), 0x48);
  EXPECT_EQ(tavjbig_option_mask(0x97), 0x00);
}

// T.85 streams of both reference encoders read back to their pages, again after reset.
TEST(JBIGT85, ReadsReferenceStreamsAndReplaysAfterReset) {
  struct Case {
    const char* stream;
    const char* page;
  } cases[] = {
      {"text300.t85.jbg", "text300.pbm"},
      {"halftone600.t85.jbg", "halftone600.pbm"},
      {"noise9.t85.jbg", "noise9.pbm"},
      {"text300.t85small.jbg", "text300.pbm"},
      {"halftone600.t85small.jbg", "halftone600.pbm"},
      {"text1728.p64.s16.jbg", "text1728.pbm"},
      {"tiles40.t85.jbg", "tiles40.pbm"},
  };
  for (const auto& c : cases) {
    const Bilevel want = jbigtest::read_pbm(jbigtest::fixture(c.page));
    auto storage = storage_of(jbigtest::read_bytes(jbigtest::fixture(c.stream)));
    TavRoot* link = TavReadJBIGT85::create(storage.get());
    ASSERT_NE(link, nullptr) << c.stream;
    TavHeader h;
    link->header(h);
    EXPECT_EQ(h.width, static_cast<std::int32_t>(want.width));
    EXPECT_EQ(h.height, static_cast<std::int32_t>(want.height));
    EXPECT_EQ(h.bits_per_sample, 1);
    EXPECT_EQ(h.samples_per_pixel, 1);
    EXPECT_EQ(h.encode_type, 0);
    EXPECT_EQ(h.color_type, TavColorType::default_gray_reverse());
    EXPECT_EQ(tav_as_read(link)->line_size(), static_cast<int>((want.width + 7) / 8));
    EXPECT_EQ(read_all(link), want.rows) << c.stream;
    tav_as_read(link)->reset();
    EXPECT_EQ(read_all(link), want.rows) << c.stream << " after reset";
    link->end();
  }
}

// A header that announces more lines than the page has (200, or 0xFFFFFFFF for unknown) and a
// NEWLEN that gives the real height: the link is described with the page's height from the start,
// and ends there with no stale lines and no report.
TEST(JBIGT85, DescribesThePageWithTheHeightNewlenGives) {
  const Bilevel want = jbigtest::read_pbm(jbigtest::fixture("text300.pbm"));
  for (const char* name : {"text300.newlen.jbg", "text300.newlen16.jbg", "text300.newlenff.jbg", "text300.newlen85.jbg",
                           "text300.newlen85ff.jbg", "text300.newlen85s16.jbg"}) {
    auto storage = storage_of(jbigtest::read_bytes(jbigtest::fixture(name)));
    tavtest::StatusScope scope;
    TavReadJBIGT85Header* header = TavReadJBIGT85::private_header(storage.get());
    ASSERT_NE(header, nullptr) << name;
    EXPECT_EQ(header->height, 100) << name;
    EXPECT_EQ(storage->tell(), 20) << name;  // the scan puts the storage back behind the header
    TavRoot* link = TavReadJBIGT85::create(storage.get(), header);
    delete header;
    ASSERT_NE(link, nullptr);
    TavHeader h;
    link->header(h);
    EXPECT_EQ(h.height, 100) << name;
    EXPECT_EQ(read_all(link), want.rows) << name;
    tav_as_read(link)->reset();
    EXPECT_EQ(read_all(link), want.rows) << name << " after reset";
    EXPECT_TRUE(scope.messager.reports.empty()) << name;
    link->end();
  }
  {  // without VLENGTH no NEWLEN can follow: a header of 0xFFFFFFFF lines says 0x7FFFFFFF
    Bytes s = jbigtest::encode({jbigtest::random_image(16, 3, 1, 30)}, Params{});
    s[8] = s[9] = s[10] = s[11] = 0xFF;
    auto storage = storage_of(s);
    TavReadJBIGT85Header header(storage.get());
    EXPECT_EQ(header.status, tav::kOk);
    EXPECT_EQ(header.height, 0x7FFFFFFF);
    EXPECT_EQ(header.header.height, 0x7FFFFFFF);
  }
}

// Streams of unknown height without their NEWLEN: the data end before the announced lines, and
// the reader says so after the lines it could decode.
TEST(JBIGT85, ReportsAPageThatEndsBeforeItsHeight) {
  for (const char* name : {"text300.newlen85ff.jbg", "text300.newlen85s16.jbg"}) {
    Bytes s = jbigtest::read_bytes(jbigtest::fixture(name));
    const Bytes newlen = {0xFF, 0x05, 0, 0, 0, 100};
    const auto at = std::search(s.begin() + 20, s.end(), newlen.begin(), newlen.end());
    ASSERT_NE(at, s.end()) << name;
    s.erase(at, at + 6);
    auto storage = storage_of(s);
    tavtest::StatusScope scope(true);
    TavRoot* link = TavReadJBIGT85::create(storage.get());
    ASSERT_NE(link, nullptr) << name;
    EXPECT_GT(TavHeader(link).height, 100) << name;
    const auto rows = read_all(link);
    EXPECT_LT(static_cast<std::int32_t>(rows.size()), TavHeader(link).height) << name;
    ASSERT_EQ(scope.messager.reports.size(), 1u) << name;
    EXPECT_LT(scope.messager.reports[0].code, 0) << name;
    link->end();
  }
}

// A NEWLEN follows the stripe that holds the new last line. Behind a later one it comes after
// lines past the new end were decoded: the stream is refused before a line is decoded.
TEST(JBIGT85, ANewlenBehindAStripePastTheNewEndIsRefused) {
  const Bilevel img = jbigtest::random_image(24, 200, 9, 20);
  const auto parts = jbigtest::split_stripes(jbigtest::encode({img}, Params{128, kTavJBIGVLength}));
  ASSERT_EQ(parts.size(), 3u);  // the header and two stripes
  const struct {
    std::uint32_t height;
    bool late;
  } cases[] = {{100, true}, {128, true}, {129, false}, {150, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    auto p = parts;
    for (int i = 8; i < 12; ++i) p[0][static_cast<std::size_t>(i)] = 0xFF;  // the height unknown
    p.push_back({0xFF, 0x05, 0, 0, static_cast<std::uint8_t>(c.height >> 8), static_cast<std::uint8_t>(c.height)});
    auto storage = storage_of(jbigtest::join(p));
    tavtest::StatusScope scope(true);
    TavRoot* link = TavReadJBIGT85::create(storage.get());
    if (c.late) {
      EXPECT_EQ(link, nullptr);
      EXPECT_TRUE(scope.messager.has(tav::kBadInput, "TavReadJBIGT85::private_header()"));
      EXPECT_EQ(storage->tell(), 0);
      continue;
    }
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(TavHeader(link).height, static_cast<std::int32_t>(c.height));
    EXPECT_EQ(read_all(link), std::vector<Bytes>(img.rows.begin(), img.rows.begin() + c.height));
    EXPECT_TRUE(scope.messager.reports.empty());
    link->end();
  }
}

// A header of 2^25 lines in one stripe whose data is only its end marker: the lines decoded from
// nothing stop after a bounded count, with one report, and nothing is held for the lines promised.
TEST(JBIGT85, LinesAfterTheDataOfAStripeEndedAreBoundedAndReported) {
  const Bytes s = {0, 0, 1, 0, 0, 0, 0, 8, 0x02, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0x08, 0xFF, 0x02};
  auto storage = storage_of(s);
  tavtest::StatusScope scope(true);
  tavtest::AllocationMeter meter;
  TavRoot* link = TavReadJBIGT85::create(storage.get());
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(TavHeader(link).height, 1 << 25);
  const auto rows = read_all(link);
  EXPECT_EQ(rows.size(), std::size_t{tav::detail::kJBIGMaxLinesWithoutData} + 1);
  ASSERT_EQ(scope.messager.reports.size(), 1u);
  EXPECT_TRUE(scope.messager.has(tav::kIOFailure, "TavReadJBIGT85::read()"));
  link->end();
  EXPECT_LE(meter.total(), std::int64_t{1} << 20);
}

// A stream wider than the coder's 32768 pixels is refused for its width first.
TEST(JBIGT85, AStreamWiderThanTheCoderTakesIsABadWidth) {
  Bytes wide = jbigtest::encode({jbigtest::random_image(16, 3, 1, 30)}, Params{});
  wide[4] = 0;
  wide[5] = 0;
  wide[6] = 0x80;
  wide[7] = 0x01;  // XD 32769
  auto storage = storage_of(wide);
  storage->seek_from_begin(0);
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavReadJBIGT85::create(storage.get()), nullptr);
  ASSERT_FALSE(scope.messager.reports.empty());
  EXPECT_EQ(scope.messager.reports[0].code, tav::kBadWidth);
  EXPECT_EQ(scope.messager.reports[0].text, "TavReadJBIGT85::private_header()");
  EXPECT_EQ(storage->tell(), 0);
}

TEST(JBIGT85, RefusesWhatIsNotAStreamOfThisKind) {
  Bytes two_planes = jbigtest::encode({jbigtest::random_image(16, 3, 1, 30)}, Params{});
  two_planes[2] = 2;
  const Bytes cases[] = {two_planes, Bytes(two_planes.begin(), two_planes.begin() + 12), Bytes(40, 0x41)};
  for (const auto& bytes : cases) {
    auto storage = storage_of(bytes);
    storage->seek_from_begin(0);
    tavtest::StatusScope scope(true);
    EXPECT_EQ(TavReadJBIGT85::create(storage.get()), nullptr);
    ASSERT_EQ(scope.messager.reports.size(), 1u);  // not an allocation failure, and not reported twice
    EXPECT_TRUE(scope.messager.has(-12, "TavReadJBIGT85::create()"));
    EXPECT_EQ(storage->tell(), 0);
  }
  {
    tavtest::StatusScope scope(true);
    EXPECT_EQ(TavReadJBIGT85::create(nullptr), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, "TavReadJBIGT85::create()"));
    EXPECT_EQ(TavReadJBIGT85::private_header(nullptr), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, "TavReadJBIGT85::private_header()"));
  }
}

// A reader node that could deliver no line is refused with a status, the valid stream untouched.
TEST(JBIGT85, ReaderNodeRefusesCountsBelowOne) {
  const Bytes s = jbigtest::read_bytes(jbigtest::fixture("text300.t85small.jbg"));
  for (const std::int32_t count : {-1, 0, INT32_MIN}) {
    auto storage = storage_of(s);
    tavtest::StatusScope scope(true);
    EXPECT_EQ(tavjbig_t85_reader_new(storage.get(), count), nullptr) << count;
    ASSERT_EQ(scope.messager.reports.size(), 1u) << count;
    EXPECT_TRUE(scope.messager.has(-2, "tavjbig_t85_reader_new()")) << count;
    EXPECT_EQ(storage->tell(), 0) << count;
  }
  tavtest::StatusScope scope(true);
  EXPECT_EQ(tavjbig_t85_reader_new(nullptr, 1), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "tavjbig_t85_reader_new()"));
  scope.messager.reports.clear();
  auto storage = storage_of(s);
  TessalyNode* n = tavjbig_t85_reader_new(storage.get(), 1);  // the least count still reads
  ASSERT_NE(n, nullptr);
  Bytes line(38);
  EXPECT_EQ(n->line(n, line.data()), 1);
  EXPECT_EQ(line, jbigtest::read_pbm(jbigtest::fixture("text300.pbm")).rows[0]);
  EXPECT_EQ(n->line(n, line.data()), 0);
  n->free(n);  // mid-stripe: the coder's own verdict, not a report
  EXPECT_TRUE(scope.messager.reports.empty());
}

// A cut stream is reported once, so that a truncated image never passes for a whole one.
TEST(JBIGT85, ReportsADecodingFailureOnce) {
  const Bilevel img = jbigtest::random_image(64, 40, 3, 30);
  const Bytes s = jbigtest::encode({img}, Params{8, 0});
  auto storage = storage_of(Bytes(s.begin(), s.begin() + static_cast<long>(s.size() / 2)));
  tavtest::StatusScope scope(true);
  TavRoot* link = TavReadJBIGT85::create(storage.get());
  ASSERT_NE(link, nullptr);
  const auto rows = read_all(link);
  EXPECT_LT(rows.size(), img.rows.size());
  Bytes line(8);
  EXPECT_EQ(tav_as_read(link)->read(line.data()), 0);
  ASSERT_EQ(scope.messager.reports.size(), 1u);
  EXPECT_TRUE(scope.messager.has(-11, "TavReadJBIGT85::read()"));
  link->end();
}

TEST(JBIGT85, CreatorAndHeaderServeOneLink) {
  const Bilevel img = jbigtest::random_image(20, 5, 4, 40);
  auto storage = storage_of(jbigtest::encode({img}, Params{}));
  TavReadJBIGT85Header* header = TavReadJBIGT85::private_header(storage.get());
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->width, 20);
  EXPECT_EQ(header->height, 5);
  const TavReadJBIGT85Creator creator(header);
  TavRoot* link = creator.create(storage.get());
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(header->node(), nullptr);
  EXPECT_EQ(read_all(link), img.rows);
  {
    tavtest::StatusScope scope(true);
    EXPECT_EQ(creator.create(storage.get()), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, "TavReadJBIGT85::create()"));
  }
  link->end();
  delete header;
}

namespace {

TavHeader bilevel_header(std::int32_t w, std::int32_t h) {
  TavHeader hd;
  hd.width = w;
  hd.height = h;
  hd.bits_per_sample = 1;
  hd.samples_per_pixel = 1;
  hd.color_type = TavColorType::default_gray_reverse();
  return hd;
}

// The whole chain: the image's lines pulled from a link into a T.85 stream in memory.
Bytes write_t85(const Bilevel& img, const TavEncodeJBIGT85Option* option) {
  MemoryOutputStorage out(4096);
  TavRoot* src = tavtest::LinesReader::create(
      bilevel_header(static_cast<std::int32_t>(img.width), static_cast<std::int32_t>(img.height)), img.rows);
  TavPushPullWriteBridge* w = TavWriteJBIGT85::create(src, &out, option, false);
  EXPECT_NE(w, nullptr);
  if (!w) return {};
  tavtest::run_writer(w);
  EXPECT_EQ(w->status(), tav::kOk);
  w->end();
  return contents(out);
}

}  // namespace

TEST(JBIGT85Write, WritesTheCoderStreamWithTheOptionsMasked) {
  const Bilevel page = jbigtest::read_pbm(jbigtest::fixture("text1728.pbm"));
  struct Case {
    std::int32_t l0, mx, options;
    bool given;
    Params expected;  // the coder's parameters the stream must have been written with
  } cases[] = {
      {0, 0, 0, false, {128, 0}},
      {64, 0, 0x48, true, {64, 0x48}},
      {16, 0, 0xFF, true, {16, 0x68}},
      {0, 0, 0x08, true, {128, 0x08}},
  };
  for (const auto& c : cases) {
    const TavEncodeJBIGT85Option option(c.l0, c.mx, c.options);
    const Bytes ours = write_t85(page, c.given ? &option : nullptr);
    EXPECT_EQ(ours, jbigtest::encode({page}, c.expected)) << c.l0 << " " << c.options;
  }
  const Bytes defaults = write_t85(jbigtest::random_image(1728, 100, 2, 10), nullptr);
  ASSERT_GE(defaults.size(), 20u);
  EXPECT_EQ(Bytes(defaults.begin(), defaults.begin() + 20),
            (Bytes{0, 0, 1, 0, 0, 0, 0x06, 0xC0, 0, 0, 0, 0x64, 0, 0, 0, 0x80, 0, 0, 0, 0}));
}

// jbigkit's two decoders read what the chain writes (skipped where the tools are not installed).
TEST(JBIGT85Write, ReferenceDecodersReadTheStreams) {
  if (std::system("command -v jbgtopbm >/dev/null 2>&1 && command -v jbgtopbm85 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "jbigkit-bin is not installed";
  tavtest::TempDir dir;
  const char* pages[] = {"halftone1728.pbm", "text9.pbm", "noise4960.pbm"};
  const TavEncodeJBIGT85Option tpb(16, 0, 0x48);
  for (const char* page : pages) {
    const Bilevel img = jbigtest::read_pbm(jbigtest::fixture(page));
    for (const TavEncodeJBIGT85Option* option : {static_cast<const TavEncodeJBIGT85Option*>(nullptr), &tpb}) {
      const std::string in = dir.write("in.jbg", write_t85(img, option));
      for (const char* tool : {"jbgtopbm", "jbgtopbm85"}) {
        const std::string out = dir.file(std::string(tool) + ".pbm");
        ASSERT_EQ(std::system((std::string(tool) + " " + in + " " + out).c_str()), 0) << tool << " " << page;
        EXPECT_EQ(jbigtest::read_pbm(out).rows, img.rows) << tool << " " << page;
      }
    }
  }
}

TEST(JBIGT85Write, RefusesWhatItCannotCode) {
  MemoryOutputStorage out(64);
  struct Case {
    const char* what;
    std::int32_t bits, samples, encode;
    bool storage;
    int status;
  } cases[] = {
      {"8-bit", 8, 1, 0, true, -3},
      {"three samples", 1, 3, 0, true, -3},
      {"run lists", 1, 1, 15, true, -3},
      {"no storage", 1, 1, 0, false, -2},
  };
  for (const auto& c : cases) {
    TavHeader h = bilevel_header(16, 2);
    h.bits_per_sample = c.bits;
    h.samples_per_pixel = c.samples;
    h.encode_type = c.encode;
    tavtest::StatusScope scope(true);
    EXPECT_EQ(TavPushWriteT85::create(c.storage ? &out : nullptr, h, nullptr, false), nullptr) << c.what;
    EXPECT_TRUE(scope.messager.has(c.status, "TavPushWriteT85:create()")) << c.what;
  }
  {  // what it writes is described as JBIG
    TavPushWriteT85* w = TavPushWriteT85::create(&out, bilevel_header(16, 2), nullptr, false);
    ASSERT_NE(w, nullptr);
    TavHeader h;
    w->header(h);
    EXPECT_EQ(h.encode_type, 6);
    EXPECT_EQ(h.width, 16);
    w->end();
  }
  {  // coded data cannot be coded again
    const Bytes bytes(10, 1);
    auto in = storage_of(bytes);
    TavRoot* code = TavReadCode::create(in.get(), bilevel_header(16, 2), 0);
    ASSERT_NE(code, nullptr);
    tavtest::StatusScope scope(true);
    EXPECT_EQ(TavWriteJBIGT85::create(code, &out, nullptr, false), nullptr);
    EXPECT_TRUE(scope.messager.has(-5, "TavWriteJBIGT85::create()"));
    EXPECT_EQ(TavWriteJBIGT85::create(nullptr, &out, nullptr, false), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, "TavWriteJBIGT85::create()"));
    code->end();
  }
  {  // a writing node asked to start on lines of more than one bit
    LorvenaStream* s = tavCreateStreamByLorvenaOutputStorage(&out);
    TessalyNode* node = tavjbig_t85_writer_new(s, 0, 0, 0);
    TessalyCodecHeader record;
    record.info.width = 8;
    record.info.height = 1;
    record.info.depth_code = 0x00080048;
    EXPECT_EQ(node->start(node, &record), -203);
    node->free(node);
    s->close(s);
  }
}

// The MRC canvas's way: a link of coded bytes decoded through a memory copy.
TEST(JBIGT85Write, ProcessBridgeDecodesALinkOfCodedBytes) {
  const Bilevel img = jbigtest::random_image(50, 33, 8, 25);
  const Bytes stream = jbigtest::encode({img}, Params{10, kTavJBIGTpbOn});
  auto in = storage_of(stream);
  TavHeader coded = bilevel_header(50, 33);
  coded.encode_type = 6;
  TavRoot* code = TavReadCode::create(in.get(), 7, coded, 0);
  ASSERT_NE(code, nullptr);
  TavRoot* link = TavReadProcessBridge<TavReadJBIGT85>::create_default(code);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(read_all(link), img.rows);
  link->end();
}

// Fuzz findings that jbigkit decodes whole: a stripe whose coded data hold a byte after the one
// its last line needed, and a late NEWLEN behind the stripe that completes the image (never read:
// the image ends before it). Every line, as jbigkit gives it, and no report.
TEST(JBIGT85, FindingsJbigkitDecodesWhole) {
  for (const char* name : {"t85_bytes_after_last_line", "t85_newlen_after_the_end"}) {
    SCOPED_TRACE(name);
    const std::string base = std::string(TAV_FIXTURES) + "/findings/" + name;
    const Bilevel want = jbigtest::read_pbm(base + ".pbm");
    auto storage = storage_of(jbigtest::read_bytes(base + ".jbg"));
    tavtest::StatusScope scope(true);
    TavRoot* link = TavReadJBIGT85::create(storage.get());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(TavHeader(link).height, static_cast<std::int32_t>(want.height));
    EXPECT_EQ(read_all(link), want.rows);
    EXPECT_TRUE(scope.messager.reports.empty());
    link->end();
  }
}

// A node is freed after its last line without reading: the storage may be gone by then (a TIFF
// strip's, freed before the reader). A node of fewer lines than its stripe takes the stripe's end
// after its last line instead, and a node freed early reads nothing either.
TEST(JBIGT85, FreeingANodeReadsNothing) {
  const Bytes s = jbigtest::encode({jbigtest::random_image(40, 30, 5, 30)}, Params{30, 0});
  for (const std::int32_t lines : {30, 12}) {
    for (const bool all : {true, false}) {
      SCOPED_TRACE(std::to_string(lines) + (all ? " lines, all read" : " lines, one read"));
      jbigtest::CountingBytes in(s);
      TessalyNode* node = tavjbig_t85_reader_new(&in, lines);
      ASSERT_NE(node, nullptr);
      std::vector<std::uint8_t> line(5);
      for (std::int32_t y = 0; y < (all ? lines : 1); ++y) ASSERT_EQ(node->line(node, line.data()), 1) << y;
      const std::int64_t read = in.bytes;
      node->free(node);
      EXPECT_EQ(in.bytes, read);
    }
  }
}
