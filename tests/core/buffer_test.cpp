/*
 * Exercises the buffer template through allocation, indexing and moving: which element counts it
 * takes, what a refused count reports, and whether the size still matches the contents after a
 * move or a failed reallocation.
 */
#include "tav/core/buffer.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/status_seam.h"

namespace {

TEST(TavBuffer, SizesTable) {
  struct Case {
    std::optional<tav::i64> n;
    bool ok;
  } cases[] = {
      {0, true},
      {1, true},
      {4096, true},
      {-1, false},
      {std::nullopt, false},
      {tav::checked_mul(std::numeric_limits<tav::i64>::max(), 2), false},
      {tav::kMaxAllocation + 1, false},
  };
  for (const auto& c : cases) {
    TavBuffer<std::uint16_t> b;
    EXPECT_EQ(b.try_allocate(c.n), c.ok);
    EXPECT_EQ(static_cast<bool>(b), c.ok);
    if (c.ok) {
      EXPECT_EQ(b.size(), *c.n);
      for (auto v : b) EXPECT_EQ(v, 0);
    } else {
      EXPECT_EQ(b.size(), 0);
    }
  }
}

TEST(TavBuffer, FailureReportsMinusOneWithTheCallersText) {
  {
    tavtest::StatusScope scope;
    TavBuffer<int> b;
    EXPECT_THROW(b.allocate(std::nullopt, "TavSomething::initiate()"), TavStatus);
    EXPECT_TRUE(scope.messager.has(-1, "TavSomething::initiate()"));
  }
  // Built with true, the scope lets a report return instead of raising, so the same kind of
  // refusal comes back as false.
  tavtest::StatusScope scope(true);
  TavBuffer<int> b;
  EXPECT_FALSE(b.allocate(-5, "TavOther::create()"));
  EXPECT_TRUE(scope.messager.has(-1, "TavOther::create()"));
}

TEST(TavBuffer, MoveAndReallocateLeaveNoStaleSize) {
  TavBuffer<int> a;
  ASSERT_TRUE(a.try_allocate(8));
  a[7] = 5;
  TavBuffer<int> b(std::move(a));
  EXPECT_EQ(a.size(), 0);
  EXPECT_EQ(b.size(), 8);
  EXPECT_EQ(b[7], 5);
  // b still holds eight elements here; a refused count must drop them, so the size goes from 8 to
  // 0.
  EXPECT_FALSE(b.try_allocate(-3));
  EXPECT_EQ(b.size(), 0);
  EXPECT_FALSE(static_cast<bool>(b));
}

}  // namespace
