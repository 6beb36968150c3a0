// The decoding core on streams written as bit strings: bit reader, one-dimensional line
// decoder, EOL search, RTC/EOFB tests and the status report.
#include <gtest/gtest.h>

#include <vector>

#include "bilevel/ccitt_decoders_support.h"
#include "support/status_seam.h"
#include "tav/bilevel/detail/ccitt_decode.h"
#include "tav/core/status_codes.h"

namespace {

using namespace ccittdec;

struct Bits {
  explicit Bits(const std::string& s) : data(bytes_of(s)), bits(data.data(), static_cast<std::int64_t>(data.size())) {
    pad = static_cast<int>(data.size()) * 8;
    for (char c : s) pad -= c == '0' || c == '1';
  }
  std::vector<std::uint8_t> data;
  TavBitsGettableBytes bits;
  int pad;  // zero bits that fill the last byte
  // Bits of the string still unread.
  int left() {
    int n = -pad;
    std::uint32_t b;
    while (bits.look(1, b) == 1) {
      bits.consume(1);
      ++n;
    }
    return n;
  }
};

TEST(CcittdecBits, LooksAcrossBytesAndAtTheEnd) {
  Bits b("10110011 01010101 111");
  std::uint32_t v;
  EXPECT_EQ(b.bits.look(12, v), 12);
  EXPECT_EQ(v, 0xB35u);
  b.bits.consume(5);
  EXPECT_EQ(b.bits.look(16, v), 16);
  EXPECT_EQ(v, 0b0110101010111100u);
  b.bits.consume(12);
  EXPECT_EQ(b.bits.look(12, v), 7) << "only the last byte's 7 bits are left";
  EXPECT_EQ(v, 0b1100000u);
  b.bits.consume(7);
  EXPECT_EQ(b.bits.look(12, v), 0);
  EXPECT_EQ(b.bits.read_bit(), -1);
}

TEST(CcittdecBits, AlignDropsThePartlyReadByte) {
  struct Row {
    int consumed;
    int left_after;
  };
  // Three bytes: consuming 0 or 8 keeps the alignment; 3 or 13 drop the rest of their byte.
  for (Row r : {Row{0, 24}, Row{3, 16}, Row{8, 16}, Row{13, 8}, Row{20, 0}}) {
    Bits b("11111111 00000000 10101010");
    std::uint32_t v;
    b.bits.look(16, v);
    b.bits.consume(r.consumed);
    b.bits.align_to_byte();
    EXPECT_EQ(b.left(), r.left_after) << r.consumed;
  }
}

struct Line1D {
  const char* name;
  std::int32_t width;
  std::string bits;
  std::int32_t status, position;
  Runs runs;
  int left;  // bits unread afterwards
};

TEST(CcittdecLine1D, Cases) {
  const Line1D cases[] = {
      {"all white 1728", 1728, white(1728), 1, 0, {}, 0},
      {"white run ends at the width: no black run read", 5, white(5) + "0011", 1, 0, {}, 4},
      {"runs and a line ending black", 10, white(3) + black(2) + white(3) + black(2), 1, 0, {{3, 4}, {8, 9}}, 0},
      {"line starting black", 6, white(0) + black(2) + white(4), 1, 0, {{0, 1}}, 0},
      {"a zero white run joins touching runs",
       10,
       white(3) + black(2) + white(0) + black(3) + white(2),
       1,
       0,
       {{3, 7}},
       0},
      {"white run past the width", 10, white(3) + black(2) + white(9), -4, 5, {{3, 4}}, 0},
      {"black run past the width", 10, white(3) + black(8), -4, 0, {}, 0},
      {"EOL where a code was expected", 10, white(3) + black(2) + kEOL + "1", -201, 0, {{3, 4}}, 1},
      {"zeros of an EOL, nothing consumed", 10, white(3) + "0000000000000" + "1", -201, 0, {}, 14},
      {"bits of no code", 10, white(3) + black(1) + "000000001000", -4, 0, {{3, 3}}, 12},
      {"end of the data", 20, white(1) + black(3), -11, 0, {{1, 3}}, 0},
      {"zero fill at the end looks like an EOL", 10, white(3), -201, 0, {}, 0},
      {"make-up codes past the width stop the run", 100, white(2560) + white(2560) + white(2560), -4, 0, {}, 48},
      {"a long run", 5300, white(5000) + black(300), 1, 0, {{5000, 5299}}, 0},
  };
  for (const Line1D& c : cases) {
    Bits b(c.bits);
    TavDecodeCCITT1DLineMH d(c.width);
    std::vector<std::int32_t> out(static_cast<std::size_t>((c.width + 1) / 2 * 2 + 2), 7);
    const TavCCITTStatus s = d.decode_line(b.bits, out.data());
    EXPECT_EQ(s.status, c.status) << c.name;
    EXPECT_EQ(s.position, c.position) << c.name;
    EXPECT_EQ(runs_of(out.data()), c.runs) << c.name;
    EXPECT_EQ(d.line_bytes, static_cast<std::int32_t>(8 * (c.runs.size() + 1))) << c.name;
    EXPECT_EQ(b.left(), c.left) << c.name;
  }
}

// Lines of many runs with more bits after them: the pairs are taken from a window of held bits
// until one needs the readers (a failure, a run reaching the end, two make-up codes); each ends
// as the short lines above do, with the runs before it kept and the same bits left.
TEST(CcittdecLine1D, LongLinesEndAsShortOnesDo) {
  std::string pairs;  // 12 pairs: black runs {3 + 5i, 4 + 5i}
  Runs runs;
  for (int i = 0; i < 12; ++i) {
    pairs += white(3) + black(2);
    runs.push_back({3 + 5 * i, 4 + 5 * i});
  }
  const std::string more(40, '1');
  auto with = [&](Runs r, std::initializer_list<std::pair<std::int32_t, std::int32_t>> last) {
    r.insert(r.end(), last);
    return r;
  };
  const Line1D cases[] = {
      {"bits of no code", 100, pairs + white(3) + black(1) + "000000001000" + more, -4, 0, with(runs, {{63, 63}}), 52},
      {"EOL where a code was expected", 100, pairs + white(3) + black(2) + kEOL + "1" + more, -201, 0,
       with(runs, {{63, 64}}), 41},
      {"white run past the width", 70, pairs + white(3) + black(2) + white(9) + more, -4, 65, with(runs, {{63, 64}}),
       40},
      {"black run past the width", 70, pairs + white(3) + black(8) + more, -4, 60, runs, 40},
      {"white run to the width", 70, pairs + white(10) + more, 1, 0, runs, 40},
      {"black run to the width", 65, pairs + white(3) + black(2) + more, 1, 0, with(runs, {{63, 64}}), 40},
      {"make-up codes in both runs", 400, pairs + white(100) + black(70) + white(130) + black(40) + more, 1, 0,
       with(runs, {{160, 229}, {360, 399}}), 40},
      {"make-up codes past the width", 100, pairs + white(2560) + white(100) + more, -4, 60, runs, 61},
  };
  for (const Line1D& c : cases) {
    Bits b(c.bits);
    TavDecodeCCITT1DLineMH d(c.width);
    std::vector<std::int32_t> out(static_cast<std::size_t>((c.width + 1) / 2 * 2 + 2), 7);
    const TavCCITTStatus s = d.decode_line(b.bits, out.data());
    EXPECT_EQ(s.status, c.status) << c.name;
    EXPECT_EQ(s.position, c.position) << c.name;
    EXPECT_EQ(runs_of(out.data()), c.runs) << c.name;
    EXPECT_EQ(b.left(), c.left) << c.name;
  }
}

// A line of touching runs never holds more runs than its buffer has room for.
TEST(CcittdecLine1D, TouchingRunsStayWithinTheBuffer) {
  std::string s;
  for (int i = 0; i < 8; ++i) s += white(0) + black(1);
  Bits b(s);
  TavDecodeCCITT1DLineMH d(8);
  std::vector<std::int32_t> out(10);  // (8 + 1) / 2 pairs and the terminator
  EXPECT_EQ(d.decode_line(b.bits, out.data()).status, 1);
  EXPECT_EQ(runs_of(out.data()), (Runs{{0, 7}}));
}

TEST(CcittdecFindEol, SearchesAndReportsTheEnd) {
  struct Row {
    const char* bits;
    bool tagged;
    std::int32_t status;
    int left;  // -1: not checked
  };
  const Row rows[] = {
      {"1011 000000000001 0110", false, 1, 4},
      {"0000000000000000000001 1", false, 1, 1},         // fill zeros before the EOL are taken with it
      {"000000000001 0 000000000001 1 01", true, 1, 3},  // MR: passes the 2-D line, leaves the tag
      {"11111111", false, -11, -1},
      {"1 0000000", false, -4, -1},
      {"0000000000000001", true, -11, -1},  // MR: no tag bit after the EOL
  };
  for (const Row& r : rows) {
    Bits b(r.bits);
    std::unique_ptr<TavDecodeCCITT1DLine> d;
    if (r.tagged)
      d = std::make_unique<TavDecodeCCITT1DLineMR>(10);
    else
      d = std::make_unique<TavDecodeCCITT1DLineMH>(10);
    const TavCCITTStatus s = d->find_eol(b.bits);
    EXPECT_EQ(s.status, r.status) << r.bits;
    if (r.left >= 0) {
      EXPECT_EQ(b.left(), r.left) << r.bits;
    }
  }
}

// The EOL that a run consumed is the one the search would look for.
TEST(CcittdecFindEol, AfterAConsumedEolSucceedsAtOnce) {
  Bits b(white(3) + kEOL + white(10));
  TavDecodeCCITT1DLineMH d(10);
  std::vector<std::int32_t> out(12);
  EXPECT_EQ(d.decode_line(b.bits, out.data()).status, -201);
  EXPECT_EQ(d.find_eol(b.bits).status, 1);
  EXPECT_EQ(d.decode_line(b.bits, out.data()).status, 1);
}

TEST(CcittdecGetEol, FillGarbageAndTheEnd) {
  struct Row {
    std::string bits;
    std::int32_t status, position;
    std::vector<tavtest::Report> reports;
  };
  const std::string garbage = "TavDecodeCCITT1DLine::get_eol() - can't find eol, but try to search eol.";
  const std::string none = "TavDecodeCCITT1DLine::get_eol() - can't find eol.";
  const Row rows[] = {
      {kEOL + white(10), 1, 0, {}},
      {"0000000" + kEOL + white(10), 1, 0, {}},
      {"1010" + kEOL + white(10), 4, 10, {{4, garbage}}},
      {"00000000", -11, 10, {{-11, none}}},
      {"1010101010101011", -11, 0, {{4, garbage}, {-11, none}}},
      {"1010101010101000", -4, 0, {{4, garbage}, {-4, none}}},
  };
  for (const Row& r : rows) {
    tavtest::StatusScope scope(true);
    Bits b(r.bits);
    TavDecodeCCITT1DLineMH d(10);
    const TavCCITTStatus s = d.get_eol(b.bits);
    EXPECT_EQ(s.status, r.status) << r.bits;
    EXPECT_EQ(s.position, r.position) << r.bits;
    ASSERT_EQ(scope.messager.reports.size(), r.reports.size()) << r.bits;
    for (std::size_t i = 0; i < r.reports.size(); ++i) {
      EXPECT_EQ(scope.messager.reports[i].code, r.reports[i].code) << r.bits;
      EXPECT_EQ(scope.messager.reports[i].text, r.reports[i].text) << r.bits;
    }
    if (s.status == tav::kOk || s.status == tav::kWarnBadCode) {
      std::vector<std::int32_t> out(12);
      EXPECT_EQ(d.decode_line(b.bits, out.data()).status, 1) << "the EOL and what came before it were taken";
    }
  }
}

// MR lines after fill: the search stops at the next EOL whatever its tag.
TEST(CcittdecGetEol, MRFillKeepsTwoDimensionalLines) {
  Bits b("0000" + kEOL + "0" + kV0);
  TavDecodeCCITT1DLineMR d(10);
  EXPECT_EQ(d.get_eol(b.bits).status, 1);
  EXPECT_EQ(b.bits.read_bit(), 0) << "the tag of the 2-D line";
}

TEST(CcittdecEols, HasEolsConsumesOnlyMatchingOnes) {
  Bits one(kEOL + white(3));
  EXPECT_FALSE(has_eols(one.bits, 2));
  std::uint32_t v;
  EXPECT_EQ(one.bits.look(8, v), 4);
  EXPECT_EQ(v, 0b1000u) << "W3 is still there";
  Bits two(kEOL + kEOL + "1");
  EXPECT_TRUE(has_eols(two.bits, 2));
  EXPECT_EQ(two.bits.read_bit(), 1);
  Bits tagged(kEOL + "1" + kEOL + "1" + kEOL + "0");
  EXPECT_FALSE(has_tagged_eols(tagged.bits, 3));
  EXPECT_EQ(tagged.left(), 13) << "two tagged EOLs taken, the untagged one left";
}

}  // namespace
