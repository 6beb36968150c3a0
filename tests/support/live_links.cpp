// Every test program fails a test that leaves links alive: the registry of live links keeps a
// leaked link reachable, so LeakSanitizer does not see it. Linked into each program as an object,
// so that its registration runs without being named.
#include <gtest/gtest.h>

#include <cstdint>

#include "tav/core/link.h"

namespace {

class LiveLinks : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { at_start_ = TavRoot::live_count(); }
  void OnTestEnd(const testing::TestInfo&) override {
    EXPECT_EQ(TavRoot::live_count(), at_start_) << "links left alive by the test";
  }
  std::int64_t at_start_ = 0;
};

const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new LiveLinks);
  return true;
}();

}  // namespace
