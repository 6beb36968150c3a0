// The MH, MR and MMR decoder links over handcrafted streams: page handling, damaged data,
// reset, skip and creation.
#include <gtest/gtest.h>

#include <vector>

#include "bilevel/ccitt_decoders_support.h"
#include "support/status_seam.h"
#include "tav/core/status_codes.h"

namespace {

using namespace ccittdec;

constexpr std::int32_t kW = 16;

// One-dimensional codes of a line of width kW.
std::string mh(const Runs& runs) {
  std::string s;
  // The first pixel not yet coded. {2, 5} gives white 2, black 4, white 10; a run at pixel 0 gets
  // a white 0 before it, and one that ends at pixel 15 a white 0 after it.
  std::int32_t t = 0;
  for (auto [f, l] : runs) {
    s += white(f - t) + black(l - f + 1);
    t = l + 1;
  }
  return s + white(kW - t);
}

// {2,5} against a white line, {2,5} again, {3,6}.
const std::string kL1 = kH + white(2) + black(4) + kV0;
// Both edges of {2, 5} stay where they are, and the last V0 carries white to the width.
const std::string kL2 = kV0 + kV0 + kV0;
// Edges 2 and 6 each move one pixel right, which gives {3, 6} only when the line before is {2, 5}.
const std::string kL3 = kVR1 + kVR1 + kV0;
const Runs kR1 = {{2, 5}}, kR3 = {{3, 6}};

// A white line and a read that gave nothing both come out as empty Runs here; only the size of
// line() tells them apart.
std::vector<Runs> read_lines(Chain& c, int n) {
  std::vector<Runs> out;
  for (int i = 0; i < n; ++i) out.push_back(runs_of(c.line()));
  return out;
}

struct Expect {
  int code;
  std::string text;
};

void expect_reports(const tavtest::StatusScope& scope, const std::vector<Expect>& want, const char* name) {
  ASSERT_EQ(scope.messager.reports.size(), want.size()) << name;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(scope.messager.reports[i].code, want[i].code) << name << " #" << i;
    EXPECT_EQ(scope.messager.reports[i].text, want[i].text) << name << " #" << i;
  }
}

// lines needs exactly height entries, since it is compared whole with the result of height reads.
struct Page {
  const char* name;
  std::int32_t encode_type;
  std::string bits;
  std::int32_t height;
  std::vector<Runs> lines;
  std::vector<Expect> reports;
};

TEST(CcittdecLinks, PagesAndDamagedData) {
  const std::string mmr = "TavDecodeMMR::read() - ", mhp = "TavDecodeMH::read() - ", mrp = "TavDecodeMR::read() - ";
  const std::string eol1 = kEOL + "1", eol0 = kEOL + "0";
  std::string rtc, rtc2;
  for (int i = 0; i < 6; ++i) rtc += kEOL, rtc2 += eol1;
  const Runs r4 = {{8, 11}}, r5 = {{0, 3}};
  const Page pages[] = {
      {"MMR with EOFB", kTavMMR, kL1 + kL2 + kL3 + kEOL + kEOL, 3, {kR1, kR1, kR3}, {}},
      {"MMR with EOFB, declared taller",
       kTavMMR,
       kL1 + kL2 + kL3 + kEOL + kEOL,
       5,
       {kR1, kR1, kR3, {}, {}},
       {{202, mmr + "unexpected RTC or EOB around 1th pixel in 4th line."}}},
      {"MMR mode past the width: the reference line stays",
       kTavMMR,
       kL1 + kVL1 + kV0 + kVR3 + kL2,
       3,
       {kR1, {{1, 5}}, kR1},
       {{4, mmr + "bad code around 20th pixel in 2th line."}}},
      {"MMR bits of no mode: nothing consumed",
       kTavMMR,
       kL1 + kV0 +
           "0000001"
           "1111",
       3,
       {kR1, {}, {}},
       {{4, mmr + "bad code around 3th pixel in 2th line."}, {4, mmr + "bad code around 0th pixel in 3th line."}}},
      {"MMR data ending without EOFB",
       kTavMMR,
       kL1 + kL2 + kL2 + kL3,
       6,
       {kR1, kR1, kR1, kR3, {}, {}},
       {{4, mmr + "unexpected EOF around 1th pixel in 5th line."},
        {4, mmr + "unexpected EOF around 1th pixel in 6th line."}}},
      {"MH fill before the first EOL", kTavMH, "0000000" + kEOL + mh(kR1) + kEOL + mh(r4), 2, {kR1, r4}, {}},
      {"MH bad code recovered at the EOL",
       kTavMH,
       kEOL + mh(kR1) + kEOL + white(2) + "000000001000" + kEOL + mh(r4),
       3,
       {kR1, {}, r4},
       {{4, mhp + "bad code recoverable by EOL around 1th pixel in 2th line."}}},
      {"MH EOL inside a line",
       kTavMH,
       kEOL + mh(kR1) + kEOL + white(2) + black(4) + kEOL + mh(r4),
       3,
       {kR1, kR1, r4},
       {{201, mhp + "unexpected EOL around 1th pixel in 2th line."}}},
      {"MH early RTC",
       kTavMH,
       kEOL + mh(kR1) + rtc,
       4,
       {kR1, {}, {}, {}},
       {{202, mhp + "unexpected RTC or EOB around 1th pixel in 2th line."}}},
      {"MH garbage before an EOL",
       kTavMH,
       kEOL + mh(kR1) + "1010" + kEOL + mh(r4),
       2,
       {kR1, r4},
       {{4, "TavDecodeCCITT1DLine::get_eol() - can't find eol, but try to search eol."}}},
      {"MR with K 4",
       kTavMR,
       eol1 + mh(kR1) + eol0 + kL2 + eol0 + kL3 + eol0 + kVL1 + kVL1 + kV0 + eol1 + mh(r4),
       5,
       {kR1, kR1, kR3, kR1, r4},
       {}},
      {"MR bad 2-D line: resumes at the next 1-D line, its tag kept",
       kTavMR,
       eol1 + mh(kR1) + eol0 + kV0 + "0000001" + eol0 + kL2 + eol1 + mh(r4) + eol1 + mh(r5),
       4,
       {kR1, {}, r4, r5},
       {{4, mrp + "bad code recoverable by EOL around 3th pixel in 2th line."}}},
      {"MR early RTC",
       kTavMR,
       eol1 + mh(kR1) + rtc2,
       3,
       {kR1, {}, {}},
       {{202, mrp + "unexpected RTC or EOB around 1th pixel in 2th line."}}},
  };
  for (const Page& p : pages) {
    tavtest::StatusScope scope;
    Chain c(bytes_of(p.bits), kW, p.height, p.encode_type, nullptr);
    ASSERT_NE(c.decoder, nullptr) << p.name;
    EXPECT_EQ(read_lines(c, p.height), p.lines) << p.name;
    // One read more than the height. Even a white line holds the 8 bytes of its terminator, so an
    // empty vector means no line at all.
    EXPECT_TRUE(c.line().empty()) << p.name << ": no line past the height";
    expect_reports(scope, p.reports, p.name);
  }
}

// TIFF Compression 2: no EOLs, every line from the next byte boundary (whatever the rest of
// the last byte holds).
TEST(CcittdecLinks, ByteAlignedLinesWithoutEols) {
  const TavMHOption c2({.byte_align = 1});
  std::string bits;
  for (const Runs& r : {kR1, Runs{{8, 11}}, Runs{}, Runs{{0, 15}}}) {
    // {2, 5} takes 12 bits, so four ones follow. Read as codes they would spoil the next line,
    // which therefore comes out right only if the decoder moves to the byte boundary.
    bits += mh(r);
    while (bits.size() % 8) bits += '1';
  }
  tavtest::StatusScope scope;
  Chain c(bytes_of(bits), kW, 4, kTavMH, &c2);
  EXPECT_EQ(read_lines(c, 4), (std::vector<Runs>{kR1, {{8, 11}}, {}, {{0, 15}}}));
  EXPECT_TRUE(scope.messager.reports.empty());
}

// MH with EOLs (and MR) cannot go on without the EOL of the next line: an error.
TEST(CcittdecLinks, DataEndingWithoutAnEolRaises) {
  for (std::int32_t type : {kTavMH, kTavMR}) {
    // Both strings fill their last byte, with 12 + 12 = 24 bits and 13 + 12 + 7 = 32, so no zero
    // padding follows that could look like the start of an EOL.
    const std::string bits = type == kTavMH ? kEOL + mh(kR1) : kEOL + "1" + mh(kR1) + "1111111";
    tavtest::StatusScope scope;
    Chain c(bytes_of(bits), kW, 3, type, nullptr);
    EXPECT_EQ(runs_of(c.line()), kR1);
    // Under this scope the status leaves read() as an exception, so reaching the statement after
    // the call is the failure.
    try {
      c.line();
      ADD_FAILURE() << "no status raised";
    } catch (const TavStatus& s) {
      EXPECT_EQ(s.code, -11);
    }
    EXPECT_TRUE(scope.messager.has(-11, "TavDecodeCCITT1DLine::get_eol() - can't find eol."));
  }
  // With an observer that returns, the line gives nothing and the status is reported too.
  tavtest::StatusScope scope(true);
  Chain c(bytes_of(kEOL + mh(kR1)), kW, 2, kTavMH, nullptr);
  c.line();
  EXPECT_TRUE(c.line().empty());
  EXPECT_EQ(c.last_count, 0);
  EXPECT_TRUE(scope.messager.has(4, "TavDecodeMH::read() - unexpected EOF around 1th pixel in 2th line."));
}

TEST(CcittdecLinks, StatusAfterAnEofReportIsBadCode) {
  tavtest::StatusScope scope;
  Chain c(bytes_of(kL1 + kL2 + kL2 + kL3), kW, 5, kTavMMR, nullptr);
  read_lines(c, 5);
  auto* d = static_cast<TavDecodeMMR*>(c.decoder);
  EXPECT_EQ(d->status, tav::kBadData);
  EXPECT_EQ(d->position, 0);
}

TEST(CcittdecLinks, ResetRestartsWhereTheStorageStood) {
  std::vector<std::uint8_t> data = {0xFF, 0x00, 0xAA};  // not part of the page
  const std::vector<std::uint8_t> page = bytes_of(kL1 + kL2 + kL3 + kEOL + kEOL);
  data.insert(data.end(), page.begin(), page.end());
  ByteArrayInputStorage storage(data.data(), static_cast<std::int32_t>(data.size()));
  // The links are created with the storage at byte 3; a reset to byte 0 would decode the three
  // foreign bytes as modes.
  storage.seek_from_begin(3);
  TavRead* code = TavReadCode::create(&storage, coded_header(kW, 3, kTavMMR), 0);
  TavRead* d = TavDecodeMMR::create(code, nullptr);
  ASSERT_NE(d, nullptr);
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(d->line_size()));
  d->read(buf.data());
  d->read(buf.data());
  // Two lines in, both the place in the stream and the line count have moved. If the count were
  // not restored, the loop below would get one line and not three.
  d->reset();
  std::vector<Runs> lines;
  while (d->read(buf.data()) > 0) lines.push_back(runs_of(reinterpret_cast<std::int32_t*>(buf.data())));
  EXPECT_EQ(lines, (std::vector<Runs>{kR1, kR1, kR3}));
  d->end();
}

TEST(CcittdecLinks, SkipDecodesTheLinesItDrops) {
  Chain c(bytes_of(kL1 + kL2 + kL3 + kEOL + kEOL), kW, 3, kTavMMR, nullptr);
  EXPECT_EQ(c.decoder->skip(2), 2);
  EXPECT_EQ(runs_of(c.line()), kR3) << "the reference line followed the skipped lines";
  EXPECT_EQ(c.decoder->skip(1), 0);
}

TEST(CcittdecLinks, HeightZeroGivesNoLine) {
  for (std::int32_t type : {kTavMH, kTavMR, kTavMMR}) {
    tavtest::StatusScope scope;
    // These bytes hold no EOL, so an MH or MR link that tried to read a line would report that;
    // the empty report list shows that the height stops it first.
    Chain c(bytes_of(kL1), kW, 0, type, nullptr);
    EXPECT_TRUE(c.line().empty());
    EXPECT_TRUE(scope.messager.reports.empty());
  }
}

TEST(CcittdecLinks, HeaderAndLineSize) {
  Chain c(bytes_of(kL1), 1728, 3, kTavMMR, nullptr);
  TavHeader h(c.decoder);
  EXPECT_EQ(h.encode_type, kTavRLE);
  EXPECT_EQ(h.sample_format, 0);
  EXPECT_EQ(h.width, 1728);
  EXPECT_EQ(h.height, 3);
  EXPECT_EQ(h.bits_per_sample, 1);
  // 1728 pixels hold at most 864 black runs, when the colours alternate. Each takes two 32-bit
  // numbers, 8 bytes, and the terminating pair adds 8 more.
  EXPECT_EQ(c.decoder->line_size(), 864 * 8 + 8);
}

TEST(CcittdecLinks, CreateRefusals) {
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavDecodeMH::create(nullptr, nullptr), nullptr);
  EXPECT_EQ(TavDecodeMR::create(nullptr, nullptr), nullptr);
  EXPECT_EQ(TavDecodeMMR::create(nullptr, nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavDecodeMH::create()"));
  EXPECT_TRUE(scope.messager.has(-2, "TavDecodeMR::create()"));
  EXPECT_TRUE(scope.messager.has(-2, "TavDecodeMMR::create()"));
  const std::vector<std::uint8_t> bytes = bytes_of(kL1);
  // With kW the width is good and the MMR encode type is what MH and MR refuse; with -5 the type
  // matches, so the refusal comes from the width.
  for (std::int32_t width : {kW, -5}) {
    ByteArrayInputStorage storage(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    TavReadCode* code = TavReadCode::create(&storage, coded_header(width, 3, kTavMMR), 0);
    scope.messager.reports.clear();
    if (width == kW) {
      EXPECT_EQ(TavDecodeMH::create(code, nullptr), nullptr);
      EXPECT_EQ(TavDecodeMR::create(code, nullptr), nullptr);
      EXPECT_TRUE(scope.messager.has(-3, "TavDecodeMH::create()"));
      EXPECT_TRUE(scope.messager.has(-3, "TavDecodeMR::create()"));
    } else {
      EXPECT_EQ(TavDecodeMMR::create(code, nullptr), nullptr) << "a width without a run-list size";
      EXPECT_TRUE(scope.messager.has(-201, "TavDecodeMMR::create()"));
    }
    // A refused create() leaves the code link with the caller, who still has to end it.
    code->end();
  }
}

}  // namespace
