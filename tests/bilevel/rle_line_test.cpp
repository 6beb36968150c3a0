/*
 * Checks horizontal pixel runs kept as flattened {first, last} column pairs ended by {-1, -1}. A
 * size rule gives the bytes a line of some width may need, and the line classes then copy, append,
 * widen or narrow such lists, either in the caller's array or in a buffer of their own. The list's
 * end is marked by its terminator, while byte size, position and width are kept beside it, so the
 * tests compare both the pairs and these fields. The last part covers runs that also carry a
 * value, stored in a list whose owned buffer can grow and whose view cannot.
 */
#include "tav/bilevel/rle_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/status_seam.h"

namespace {

using Pairs = std::vector<std::int32_t>;  // flattened {first, last} pairs, terminator included

// Stops at the first pair whose first column is negative and keeps that pair, so comparisons also
// prove that the terminator was written. The list must be terminated, since nothing else bounds
// the loop.
Pairs read_pairs(const std::int32_t* r) {
  Pairs p;
  for (int i = 0;; i += 2) {
    p.push_back(r[i]);
    p.push_back(r[i + 1]);
    if (r[i] < 0) return p;
  }
}

// Runs in a line need a clear pixel between them, so a width w holds at most (w + 1) / 2 of them,
// at 8 bytes each plus 8 for the terminator. Width 9 gives 5 * 8 + 8 = 48. Width 536870909 would
// give 2147483648, one more than a signed 32-bit size can hold, and is refused.
TEST(RunListSize, LineBytesFollowTheSizeRule) {
  struct Row {
    std::int64_t width;
    std::int64_t bytes;  // -1: refused
  } rows[] = {
      {0, 8},          {1, 16},       {2, 16},          {8, 40},
      {9, 48},         {1728, 6920},  {4960, 19848},    {536870908, 2147483640},  // the widest line a 32-bit size holds
      {536870909, -1}, {1 << 30, -1}, {0x7FFFFFFF, -1}, {-1, -1},
      {INT64_MAX, -1},
  };
  for (const Row& r : rows) {
    auto n = tav_rle_line_bytes(r.width);
    if (r.bytes < 0) {
      EXPECT_FALSE(n) << r.width;
    } else {
      ASSERT_TRUE(n) << r.width;
      EXPECT_EQ(*n, r.bytes) << r.width;
    }
  }
  // A packed row takes one bit per pixel, rounded up to whole bytes: 10 pixels need 2 bytes.
  EXPECT_EQ(*tav_rle_row_bytes(10), 2);
  EXPECT_EQ(*tav_rle_row_bytes(0), 0);
  EXPECT_FALSE(tav_rle_row_bytes(-8));
}

TEST(RunListLine, CopyTakesRunsPositionAndSize) {
  std::int32_t a[] = {2, 4, 7, 7, -1, -1};
  std::int32_t b[6] = {};
  TavRLELine src(a, 24);
  src.set_position(8);
  TavRLELine dst(b, 0);
  // The destination is a view over b with size 0, so the array itself must already have room for
  // the source's 24 bytes.
  dst.copy(src);
  EXPECT_EQ(dst.position(), 8);
  EXPECT_EQ(dst.byte_size(), 24);
  EXPECT_EQ(read_pairs(b), (Pairs{2, 4, 7, 7, -1, -1}));

  std::int32_t c[6] = {};
  TavRLELineEx ex_src(a, 9, 24), ex_dst(c, 0, 0);
  ex_dst.copy(ex_src);
  EXPECT_EQ(ex_dst.width(), 9);
  EXPECT_EQ(read_pairs(c), (Pairs{2, 4, 7, 7, -1, -1}));
  static_cast<TavRLELine&>(ex_dst).copy(TavRLELine(a, 8));  // the base copy leaves the width
  EXPECT_EQ(ex_dst.width(), 9);
  EXPECT_EQ(ex_dst.byte_size(), 8);
}

TEST(RunListLine, OwnedBufferIsSizedForTheWidthAndEmpty) {
  // A null run pointer makes the line allocate its own buffer. The size of 8 bytes covers just the
  // terminator, which is the whole of an empty list.
  TavRLELineEx line(nullptr, 8, 8);
  ASSERT_NE(line.runs(), nullptr);
  EXPECT_TRUE(line.owns_buffer());
  EXPECT_EQ(read_pairs(line.runs()), (Pairs{-1, -1}));
  // The buffer holds the widest list of its width: {0,0}{2,2}{4,4}{6,6} and the terminator.
  std::int32_t alt[] = {0, 0, 2, 2, 4, 4, 6, 6, -1, -1};
  line.copy(TavRLELine(alt, 40));
  EXPECT_EQ(read_pairs(line.runs()), read_pairs(alt));

  tavtest::StatusScope scope(true);
  // This width fails the size rule, so the constructor leaves runs() null and reports -1; a caller
  // has to test runs() before using the line.
  TavRLELineEx refused(nullptr, 0x7FFFFFFF, 8);
  EXPECT_EQ(refused.runs(), nullptr);
  EXPECT_TRUE(scope.messager.has(-1, "TavRLELineEx::TavRLELineEx()"));
}

// The right line's columns move up by the left width, and a run ending at the last left column
// joins one starting at right column 0. In "several after a join" the right runs become {5,6},
// {8,8} and {10,11}; the left {4,4} touches {5,6}, giving {4,6}.
TEST(RunListLine, AppendJoinsAtTheSeam) {
  struct Row {
    const char* name;
    Pairs left;
    std::int32_t left_width;
    Pairs right;
    std::int32_t right_width;
    Pairs joined;
  } rows[] = {
      {"runs meet", {2, 4, -1, -1}, 5, {0, 3, -1, -1}, 4, {2, 8, -1, -1}},
      {"gap at the seam", {2, 3, -1, -1}, 5, {0, 3, -1, -1}, 4, {2, 3, 5, 8, -1, -1}},
      {"empty left", {-1, -1}, 5, {0, 0, 2, 3, -1, -1}, 4, {5, 5, 7, 8, -1, -1}},
      {"empty right", {0, 4, -1, -1}, 5, {-1, -1}, 4, {0, 4, -1, -1}},
      {"several after a join",
       {1, 1, 4, 4, -1, -1},
       5,
       {0, 1, 3, 3, 5, 6, -1, -1},
       7,
       {1, 1, 4, 6, 8, 8, 10, 11, -1, -1}},
      {"right starts late", {4, 4, -1, -1}, 5, {1, 2, -1, -1}, 4, {4, 4, 6, 7, -1, -1}},
  };
  for (const Row& r : rows) {
    // The filler is non-negative, so a terminator that append failed to write could not be
    // mistaken for one already there.
    std::vector<std::int32_t> buf(32, 0x55);
    std::memcpy(buf.data(), r.left.data(), r.left.size() * 4);
    Pairs right = r.right;
    TavRLELineEx a(buf.data(), r.left_width, static_cast<std::int32_t>(r.left.size() * 4));
    TavRLELineEx b(right.data(), r.right_width, static_cast<std::int32_t>(right.size() * 4));
    b.set_position(8);
    ASSERT_TRUE(a.append(b)) << r.name;
    EXPECT_EQ(read_pairs(buf.data()), r.joined) << r.name;
    EXPECT_EQ(a.width(), r.left_width + r.right_width) << r.name;
    if (r.right[0] >= 0) {
      EXPECT_EQ(a.byte_size(), static_cast<std::int32_t>(r.joined.size() * 4)) << r.name;
    }
    // Append uses up the right line: its position, set to 8 above, and its byte size both go back
    // to 0.
    EXPECT_EQ(b.position(), 0) << r.name;
    EXPECT_EQ(b.byte_size(), 0) << r.name;
  }
}

TEST(RunListLine, AppendGrowsAnOwnedBuffer) {
  // Made for width 1 (room for one run); appending 40 one-pixel lines that alternate needs 20.
  TavRLELineEx line(nullptr, 1, 8);
  std::int32_t set[] = {0, 0, -1, -1};
  std::int32_t clear[] = {-1, -1};
  for (int i = 0; i < 40; ++i) {
    // The pieces have byte size 0 yet their runs are still appended, so the right list's length
    // comes from its terminator. Both arrays are used again and again, so append must leave the
    // right line's runs unchanged.
    TavRLELineEx piece(i % 2 ? clear : set, 1, 0);
    ASSERT_TRUE(line.append(piece));
  }
  EXPECT_EQ(line.width(), 41);
  Pairs want;
  // Even values of i add a set pixel at column 1 + i, hence single-pixel runs at 1, 3, up to 39.
  // Their 20 pairs and the terminator make 21 * 8 bytes.
  for (int i = 0; i < 20; ++i) want.insert(want.end(), {1 + 2 * i, 1 + 2 * i});
  want.insert(want.end(), {-1, -1});
  EXPECT_EQ(read_pairs(line.runs()), want);
  EXPECT_EQ(line.byte_size(), 21 * 8);
}

// A positive x moves both ends of a run outwards by x, cuts them to the line and merges runs that
// overlap or touch: with x = 1, {1,1} and {4,4} become {0,2} and {3,5}, then {0,5}. A negative x
// moves both ends inwards, even at the line's edges, and drops a run whose first column passes its
// last.
TEST(RunListLine, SifhtXWidensAndNarrows) {
  struct Row {
    Pairs before;
    std::int32_t width;
    std::int32_t x;
    Pairs after;
  } rows[] = {
      {{2, 2, 4, 4, -1, -1}, 8, 1, {1, 5, -1, -1}},
      {{0, 0, 3, 6, -1, -1}, 8, -1, {4, 5, -1, -1}},
      {{0, 1, 6, 7, -1, -1}, 8, 3, {0, 7, -1, -1}},        // clamped to the line and merged
      {{1, 1, 5, 5, -1, -1}, 8, 1, {0, 2, 4, 6, -1, -1}},  // one clear pixel stays between
      {{1, 1, 4, 4, -1, -1}, 8, 1, {0, 5, -1, -1}},        // touching runs merge
      {{0, 2, 7, 7, -1, -1}, 8, -2, {-1, -1}},             // every run emptied
      {{0, 7, -1, -1}, 8, -3, {3, 4, -1, -1}},
      {{-1, -1}, 8, 7, {-1, -1}},
      {{3, 3, -1, -1}, 8, -7, {-1, -1}},
  };
  for (const Row& r : rows) {
    Pairs buf = r.before;
    TavRLELineEx line(buf.data(), r.width, static_cast<std::int32_t>(buf.size() * 4));
    line.set_position(8);
    ASSERT_TRUE(line.sifht_x(r.x));
    EXPECT_EQ(read_pairs(buf.data()), r.after) << r.x;
    EXPECT_EQ(line.byte_size(), static_cast<std::int32_t>(r.after.size() * 4));
    EXPECT_EQ(line.position(), 0);
  }
}

TEST(RunListLine, SifhtXOutOfRangeReportsAndLeavesTheLine) {
  tavtest::StatusScope scope(true);
  // The shift must be smaller in size than the width: 8 and -8 fail on a line of width 8, while 7
  // and -7 are accepted above.
  for (std::int32_t x : {8, -8, 100}) {
    Pairs buf = {2, 2, 4, 4, -1, -1};
    TavRLELineEx line(buf.data(), 8, 24);
    EXPECT_FALSE(line.sifht_x(x));
    EXPECT_EQ(buf, (Pairs{2, 2, 4, 4, -1, -1}));
    EXPECT_EQ(line.byte_size(), 24);
  }
  EXPECT_TRUE(scope.messager.has(-2, "TavRLELineEx::sifht_x()"));
  EXPECT_EQ(scope.messager.reports.size(), 3u);
}

// Runs the same checks for one value type. A run takes 12 bytes whatever the type, a 32-bit value
// slot and two 32-bit columns, so the expected capacities are the same for each type.
template <class T>
void check_valued_list() {
  using Run = typename TavRLELineN<T>::Run;
  // A view over 48 bytes: three runs and the terminator; it never grows.
  alignas(4) unsigned char bytes[48];
  TavRLELineN<T> view(bytes, sizeof bytes);
  EXPECT_EQ(view.capacity(), 3);
  EXPECT_FALSE(view.owns());
  EXPECT_FALSE(view.expand_buf());
  EXPECT_EQ(view.capacity(), 3);

  // The value lies in the low-order bytes of the first 32-bit slot; first and last follow.
  Run r{};
  // All bits of T are set, so for the narrower types the slot comparison also shows that the
  // remaining high bytes stay zero.
  r.set_value(static_cast<T>(~T{0}));
  r.first = 5;
  r.last = 9;
  std::uint32_t slot;
  std::memcpy(&slot, &r, 4);
  EXPECT_EQ(slot, static_cast<std::uint32_t>(static_cast<T>(~T{0})));
  std::int32_t cols[2];
  std::memcpy(cols, reinterpret_cast<const unsigned char*>(&r) + 4, 8);
  EXPECT_EQ(cols[0], 5);
  EXPECT_EQ(cols[1], 9);

  TavRLELineN<T> owned;
  EXPECT_TRUE(owned.owns());
  EXPECT_EQ(owned.capacity(), 0);
  ASSERT_TRUE(owned.expand_buf());
  EXPECT_EQ(owned.capacity(), 128);
  // Values stay below 200, so they fit even the 8-bit type without being cut.
  for (int i = 0; i < 128; ++i) owned.runs()[i] = Run{static_cast<std::uint32_t>(i % 200), 2 * i, 2 * i};
  // Writing through runs() does not change count, so it is set by hand before the buffer grows
  // again.
  owned.count = 128;
  ASSERT_TRUE(owned.expand_buf());
  EXPECT_EQ(owned.capacity(), 256);
  for (int i = 0; i < 128; ++i) {
    EXPECT_EQ(owned.runs()[i].value(), static_cast<T>(i % 200));
    EXPECT_EQ(owned.runs()[i].first, 2 * i);
  }
  for (int i = 128; i <= 256; ++i) {  // the new runs and the terminator slot
    EXPECT_EQ(owned.runs()[i].first, -1);
    EXPECT_EQ(owned.runs()[i].last, -1);
  }
}

TEST(ValuedRunList, ViewsAndGrowthForEveryValueType) {
  check_valued_list<unsigned char>();
  check_valued_list<unsigned short>();
  check_valued_list<unsigned int>();
}

}  // namespace
