// Run lists decoded from outside data hold maximal runs, even where the data put runs edge to edge.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/bilevel/rlc.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies bytes into native 32-bit words, which avoids misaligned reads; bytes past the last whole
// word are dropped, and an empty line skips memcpy.
std::vector<std::int32_t> as_runs(const Bytes& line) {
  std::vector<std::int32_t> v(line.size() / 4);
  if (!v.empty()) std::memcpy(v.data(), line.data(), v.size() * 4);
  return v;
}

TEST(DecoderRuns, RLCRunsEdgeToEdgeBecomeOneRun) {
  struct Case {
    const char* name;
    // Big-endian 16-bit words: the number of runs, then each run's start and exclusive end.
    Bytes stream;
    // Ends are inclusive here and -1, -1 closes the list: (0,5) and (5,10) merge into 0 to 9,
    // while (0,5) and (6,10) leave pixel 5 between them and stay apart.
    std::vector<std::int32_t> runs;
  } cases[] = {
      {"two runs edge to edge", {0, 2, 0, 0, 0, 5, 0, 5, 0, 10}, {0, 9, -1, -1}},
      {"three runs edge to edge", {0, 3, 0, 2, 0, 3, 0, 3, 0, 4, 0, 4, 0, 16}, {2, 15, -1, -1}},
      {"a gap of one pixel keeps two runs", {0, 2, 0, 0, 0, 5, 0, 6, 0, 10}, {0, 4, 6, 9, -1, -1}},
      {"edge to edge, then apart", {0, 3, 0, 1, 0, 2, 0, 2, 0, 3, 0, 7, 0, 8}, {1, 2, 7, 7, -1, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::StatusScope scope(true);
    TavHeader h = tavtest::raw_header(16, 1, 1, 1);
    h.encode_type = kTavRLC;
    TavRoot* dec = TavDecodeRLCToRLE::create(tavtest::LinesReader::create(h, {c.stream}));
    ASSERT_NE(dec, nullptr);
    auto lines = tavtest::read_all(tav_as_read(dec));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(as_runs(lines[0]), c.runs);
    // Touching runs count as valid input, so merging them must not raise a status report.
    EXPECT_TRUE(scope.messager.reports.empty());
    dec->end();
  }
}

}  // namespace
