// The two-dimensional line decoder on streams written as bit strings, against given
// reference lines.
#include <gtest/gtest.h>

#include <vector>

#include "bilevel/ccitt_decoders_support.h"
#include "tav/bilevel/detail/ccitt_decode2d.h"
#include "tav/core/status_codes.h"

namespace {

using namespace ccittdec;

struct Line2D {
  const char* name;
  std::int32_t width;
  Runs reference;
  std::string bits;
  std::int32_t status, position;
  Runs runs;
  int consumed;  // bits taken from the stream; -1: not checked
};

// The changing-element form as the decoder links use it: the line decoded into changing
// elements, its run list made from them.
TavCCITTStatus decode_as_changes(TavDecodeCCITT2DLine& d, TavBitsGettableBytes& bits, const std::int32_t* changes,
                                 std::int32_t* out) {
  std::vector<std::int32_t> line(static_cast<std::size_t>(d.width) + tav::ccitt::kChangeLead + 2 +
                                 tav::ccitt::tav_ccitt_empty_run_room(d.width) + tav::ccitt::kChangeSentinels);
  const TavCCITTStatus s = d.decode_changes(bits, changes, line.data());
  EXPECT_EQ(tav::ccitt::tav_ccitt_runs_of(line.data(), d.change_count, out, d.empty_runs > 0), d.line_bytes);
  return s;
}

TEST(CcittdecLine2D, Cases) {
  std::string touching;
  for (int i = 0; i < 8; ++i) touching += kH + white(0) + black(1);
  // Ten reference runs {4i, 4i + 1}, rows of V0 codes over them, and bits after the line.
  Runs ten, ten_closed_late;
  for (int i = 0; i < 10; ++i) {
    ten.push_back({4 * i, 4 * i + 1});
    ten_closed_late.push_back({4 * i, i == 2 ? 10 : 4 * i + 1});
  }
  auto v0s = [](int n) {
    std::string b;
    for (int i = 0; i < n; ++i) b += kV0;
    return b;
  };
  const std::string after(32, '1');
  const Line2D cases[] = {
      {"a row of V0 codes copies the reference", 50, ten, v0s(21) + after, 1, 0, ten, 21},
      {"a row of V0 codes, then VR3 past the width", 50, ten, v0s(20) + kVR3 + after, -4, 53, ten, -1},
      {"rows of V0 codes around a VR", 50, ten, v0s(5) + kVR1 + v0s(15) + after, 1, 0, ten_closed_late, 23},
      {"identical to an all-white line: one V0", 1728, {}, kV0, 1, 0, {}, 1},
      {"identical to the reference: V0 per change",
       100,
       {{0, 4}, {50, 99}},
       kV0 + kV0 + kV0 + kV0,
       1,
       0,
       {{0, 4}, {50, 99}},
       4},
      {"vertical modes both ways", 40, {{10, 19}}, kVR2 + kVL3 + kV0, 1, 0, {{12, 16}}, 14},
      // A run closed at 64 and opened there again is one open run; the line ending with it
      // open keeps the part that was closed.
      {"a run opened where it closed, then a pass to the end",
       65,
       {{0, 64}},
       kVR1 + kVL1 + kVL1 + kP,
       1,
       0,
       {{1, 63}},
       13},
      {"a run opened where it closed, then a failure", 65, {{0, 64}}, kVR1 + kVL1 + kVL1 + kVR3, -4, 64, {{1, 63}}, -1},
      {"a run opened where it closed and closed later",
       65,
       {{0, 62}},
       kVR1 + kVL1 + kVL3 + kV0 + kV0,
       1,
       0,
       {{1, 62}},
       15},
      {"pass keeps the colour", 40, {{5, 9}, {20, 24}}, kP + kVR1 + kV0 + kV0, 1, 0, {{21, 24}}, 9},
      {"horizontal at the start of a line", 20, {}, kH + white(3) + black(4) + kV0, 1, 0, {{3, 6}}, -1},
      {"horizontal from a black a0",
       30,
       {{5, 25}},
       kV0 + kH + black(3) + white(2) + kV0 + kV0,
       1,
       0,
       {{5, 7}, {10, 25}},
       -1},
      {"VR past the width after a horizontal mode",
       30,
       {{5, 25}},
       kV0 + kH + black(3) + white(2) + kV0 + kVR1,
       -4,
       31,
       {{5, 7}, {10, 25}},
       -1},
      // Reference runs [10,20] and [22,30]: after VL3 a0 is black inside the first run, so b1
      // (21) lies behind the run that gave the last b1 (22): the cursor steps back one run.
      {"the cursor steps back one run",
       40,
       {{10, 20}, {22, 30}},
       kH + white(0) + black(15) + kVL3 + kV0 + kP + kV0,
       1,
       0,
       {{0, 14}, {19, 20}},
       -1},
      // b1 = 10 and b2 = 12: VR2 lands on b2, so the next b1 (black a0) is the end of the
      // run after it.
      {"VR onto b2 skips a reference run", 40, {{10, 11}, {20, 25}}, kVR2 + kV0 + kV0, 1, 0, {{12, 25}}, 8},
      {"EOFB where a mode is expected: nothing consumed", 40, {}, kEOL + kEOL, -201, -1, {}, 0},
      {"no bits left", 40, {}, "", -11, -1, {}, 0},
      {"001 at the end is still H",
       40,
       {{0, 0}, {2, 2}, {4, 4}},
       "11111"
       "001",
       -11,
       4,
       {{0, 0}, {2, 2}},
       8},
      {"VR3 past the width, white a0", 10, {{8, 9}}, kVR3, -4, 11, {}, 7},
      {"VR3 past the width, black a0", 10, {{0, 8}}, kV0 + kVR3, -4, 0, {}, 8},
      {"VL left of a0", 20, {{4, 5}, {8, 9}}, kV0 + kV0 + kVL3, -4, 6, {{4, 5}}, 9},
      {"VL to column -1 at the start", 10, {{0, 3}}, kVL1, -4, -1, {}, 3},
      {"VL landing on a0 joins the runs",
       12,
       {{6, 8}},
       kH + white(2) + black(3) + kVL1 + kV0 + kV0,
       1,
       0,
       {{2, 8}},
       -1},
      {"touching horizontal runs are joined", 8, {}, touching, 1, 0, {{0, 7}}, -1},
      {"white run reaching the width ends the line", 10, {}, kH + white(12) + black(3), 1, 0, {}, -1},
      {"black run past the width", 10, {}, kH + white(3) + black(8), -4, 0, {}, -1},
      {"EOL inside a horizontal run: a0 stays", 20, {}, kH + white(2) + black(3) + kH + kEOL, -201, 5, {{2, 4}}, -1},
      {"bad code in a horizontal run: a0 stays",
       20,
       {},
       kH + white(2) + black(3) + kH + "000000001000",
       -4,
       5,
       {{2, 4}},
       -1},
      {"zeros in a horizontal run", 20, {}, kH + "0000000000000" + "1", -201, 0, {}, 3},
      {"make-up codes past the width", 20, {}, kH + white(2560) + white(2560), -4, 0, {}, 15},
      {"bits of no mode",
       20,
       {},
       "0000001"
       "1",
       -4,
       -1,
       {},
       0},
  };
  for (const Line2D& c : cases) {
    std::vector<std::uint8_t> data = bytes_of(c.bits);
    // A byte of ones after the stream, so that the zero fill is no EOL.
    if (c.bits.size() % 8 != 0 && c.status != tav::kIOFailure) {
      const int pad = static_cast<int>(8 - c.bits.size() % 8);
      data.back() |= static_cast<std::uint8_t>((1 << pad) - 1);
    }
    std::vector<std::int32_t> ref = list_of(c.reference);
    ref.resize(static_cast<std::size_t>((c.width + 1) / 2 * 2 + 2), -1);
    // The reference both as a run list and as changing elements.
    std::vector<std::int32_t> changes(ref.size() + tav::ccitt::kChangeLead + tav::ccitt::kChangeSentinels);
    tav::ccitt::tav_ccitt_changes_of(ref.data(), static_cast<std::int32_t>(2 * c.reference.size()), changes.data(),
                                     c.width);
    for (bool as_changes : {false, true}) {
      const std::string name = std::string(c.name) + (as_changes ? " (changing elements)" : " (run list)");
      TavBitsGettableBytes bits(data.data(), static_cast<std::int64_t>(data.size()));
      TavDecodeCCITT2DLine d(c.width);
      TavCPList list(ref.data(), c.width);
      std::vector<std::int32_t> out(static_cast<std::size_t>((c.width + 1) / 2 * 2 + 2), 7);
      const TavCCITTStatus s =
          as_changes ? decode_as_changes(d, bits, changes.data(), out.data()) : d.decode_line(bits, out.data(), list);
      EXPECT_EQ(s.status, c.status) << name;
      EXPECT_EQ(s.position, c.position) << name;
      EXPECT_EQ(runs_of(out.data()), c.runs) << name;
      if (c.consumed >= 0) {
        int left = 0;
        std::uint32_t v;
        while (bits.look(1, v) == 1) {
          bits.consume(1);
          ++left;
        }
        EXPECT_EQ(static_cast<int>(data.size() * 8) - left, c.consumed) << name;
      }
    }
  }
}

// A failed line records the mode reader's bits, or those of the run reader that failed.
TEST(CcittdecLine2D, RecordsTheFailedCode) {
  const std::vector<std::uint8_t> eofb = bytes_of(kEOL + kEOL);
  TavBitsGettableBytes bits(eofb.data(), static_cast<std::int64_t>(eofb.size()));
  TavDecodeCCITT2DLine d(40);
  std::vector<std::int32_t> ref = {-1, -1}, out(42);
  TavCPList list(ref.data(), 40);
  EXPECT_EQ(d.decode_line(bits, out.data(), list).status, -201);
  EXPECT_EQ(d.failed_code, 0u);
  EXPECT_EQ(d.failed_length, 0);
  EXPECT_FALSE(d.failed_eol);

  const std::vector<std::uint8_t> h_eol = bytes_of(kH + kEOL + "1111");
  TavBitsGettableBytes bits2(h_eol.data(), static_cast<std::int64_t>(h_eol.size()));
  TavCPList list2(ref.data(), 40);
  EXPECT_EQ(d.decode_line(bits2, out.data(), list2).status, -201);
  EXPECT_TRUE(d.failed_eol) << "the white reader took the EOL";
  EXPECT_EQ(d.failed_length, 12);

  // Data that ends before a run's code: no bits were looked at, whatever the reader read last.
  const std::vector<std::uint8_t> cut = bytes_of(kH + white(3) + black(2) + kH + white(1) + black(1) + kH);  // 3 bytes
  for (bool as_changes : {false, true}) {
    TavBitsGettableBytes bits3(cut.data(), static_cast<std::int64_t>(cut.size()));
    TavCPList list3(ref.data(), 40);
    std::vector<std::int32_t> changes(48);
    tav::ccitt::tav_ccitt_changes_of(ref.data(), 0, changes.data(), 40);
    const TavCCITTStatus s =
        as_changes ? decode_as_changes(d, bits3, changes.data(), out.data()) : d.decode_line(bits3, out.data(), list3);
    EXPECT_EQ(s.status, tav::kIOFailure);
    EXPECT_EQ(s.position, 7);
    EXPECT_EQ(d.failed_code, 0u) << as_changes;
    EXPECT_EQ(d.failed_length, 0) << as_changes;
  }
}

// An empty run stays in the changing elements as a change at the column of the one before, as
// libtiff keeps a run of 0 in its reference: the run list drops it, b1 of the next line may
// stand on it. Lines of empty runs beyond the room kept for them fail without writing past it.
TEST(CcittdecLine2D, EmptyRunsStayInTheReference) {
  constexpr std::int32_t kWidth = 16;
  const std::size_t room = kWidth + tav::ccitt::kChangeLead + 2 + tav::ccitt::tav_ccitt_empty_run_room(kWidth) +
                           tav::ccitt::kChangeSentinels;
  std::vector<std::int32_t> white_line(room), first(room + 1, 0x5A5A5A5A), second(room + 1, 0x5A5A5A5A);
  tav::ccitt::tav_ccitt_changes_of(nullptr, 0, white_line.data(), kWidth);
  std::vector<std::int32_t> out(static_cast<std::size_t>(kWidth + 2), 7);
  TavDecodeCCITT2DLine d(kWidth);

  // H(4, 0) at the start, then H(2, 3) and V0 to the end: changes 4, 4, 6, 9, one black run.
  const std::vector<std::uint8_t> one = bytes_of(kH + white(4) + black(0) + kH + white(2) + black(3) + kV0 + "1111");
  TavBitsGettableBytes bits(one.data(), static_cast<std::int64_t>(one.size()));
  EXPECT_EQ(d.decode_changes(bits, white_line.data(), first.data(), false).status, 1);
  ASSERT_EQ(d.change_count, 4);
  EXPECT_EQ(std::vector<std::int32_t>(first.begin() + 1, first.begin() + 5), (std::vector<std::int32_t>{4, 4, 6, 9}));
  EXPECT_EQ(d.empty_runs, 1);
  EXPECT_EQ(tav::ccitt::tav_ccitt_runs_of(first.data(), d.change_count, out.data(), true), d.line_bytes);
  EXPECT_EQ(runs_of(out.data()), (Runs{{6, 8}}));

  // Three V0 codes against it: b1 at 4, then at 9 (the change at 4 is the empty run's other end).
  const std::vector<std::uint8_t> two = bytes_of(kV0 + kV0 + kV0 + "1111");
  TavBitsGettableBytes bits2(two.data(), static_cast<std::int64_t>(two.size()));
  EXPECT_EQ(d.decode_changes(bits2, first.data(), second.data(), true).status, 1);
  EXPECT_EQ(d.empty_runs, 0);
  EXPECT_EQ(tav::ccitt::tav_ccitt_runs_of(second.data(), d.change_count, out.data()), d.line_bytes);
  EXPECT_EQ(runs_of(out.data()), (Runs{{4, 8}}));

  // H(0, 0) over and over at column 0: more empty runs than kept room for.
  std::string many;
  for (int i = 0; i < 40; ++i) many += kH + white(0) + black(0);
  const std::vector<std::uint8_t> three = bytes_of(many + kV0 + "1111");
  TavBitsGettableBytes bits3(three.data(), static_cast<std::int64_t>(three.size()));
  const TavCCITTStatus s = d.decode_changes(bits3, white_line.data(), second.data());
  EXPECT_EQ(s.status, tav::kBadData);
  EXPECT_EQ(s.position, 0);
  EXPECT_EQ(d.empty_runs, tav::ccitt::tav_ccitt_empty_run_room(kWidth));
  EXPECT_EQ(second[room], 0x5A5A5A5A);
  EXPECT_EQ(tav::ccitt::tav_ccitt_runs_of(second.data(), d.change_count, out.data(), true), d.line_bytes);
  EXPECT_EQ(runs_of(out.data()), Runs{});
}

}  // namespace
