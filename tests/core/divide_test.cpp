#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "core/alloc_fail.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/divide.h"

using tavtest::CountingReader;
using tavtest::LinesReader;
using tavtest::raw_header;

namespace {

using Lines = std::vector<std::vector<std::uint8_t>>;

// Readers a, b, c of one divide, driven by a script of tokens:
//   "a" a reads a line, "a*4" a reads 4 lines, "a+5" a skips 5 lines, "a^" a is reset.
// Each reader's log lists what it got: the line index for a read (the source's line i holds the
// byte i + 1), "-" for a read that answered 0, "+k" for a skip that answered k.
struct ScriptRun {
  std::vector<std::string> logs;
  std::string calls;  // the source's "reads skips resets"
};

ScriptRun drive(TavDivide* divide, const tavtest::SourceCalls& calls, const std::string& script, int readers) {
  std::vector<TavDivideReader*> r;
  std::vector<std::string> logs(static_cast<std::size_t>(readers));
  for (int i = 0; i < readers; ++i) r.push_back(divide->create_reader());
  std::vector<std::uint8_t> line(static_cast<std::size_t>(std::max(divide->line_size(), 1)));
  auto note = [&](std::size_t i, const std::string& s) {
    if (!logs[i].empty()) logs[i].push_back(' ');
    logs[i].append(s);
  };

  std::istringstream in(script);
  for (std::string tok; in >> tok;) {
    const std::size_t i = static_cast<std::size_t>(tok[0] - 'a');
    if (tok.size() == 1 || tok[1] == '*') {
      const int times = tok.size() == 1 ? 1 : std::stoi(tok.substr(2));
      for (int t = 0; t < times; ++t) {
        const int n = r[i]->read(line.data());
        note(i, n == 0 ? "-" : std::to_string(line[0] - 1));
      }
    } else if (tok[1] == '+') {
      const int k = r[i]->skip(std::stoi(tok.substr(2)));
      note(i, std::string(1, '+').append(std::to_string(k)));
    } else if (tok[1] == '^') {
      r[i]->reset();
    }
  }
  ScriptRun run{logs, calls.str()};
  for (TavDivideReader* x : r) x->end();
  return run;
}

struct TrafficCase {
  const char* name;
  int mode, n, height;
  const char* script;
  std::vector<std::string> logs;
  const char* calls;  // "reads skips resets" of the source
};

const TrafficCase kTraffic[] = {
    // Each reader re-reads the source: one behind the other rewinds it for every line.
    {"none, lockstep", 0, 8, 3, "a b a b a b a b", {"0 1 2 -", "0 1 2 -"}, "8 3 3"},
    {"none, a reader ahead skips the source", 0, 8, 3, "b+2 b a", {"0", "+2 2"}, "2 2 1"},
    {"n = 0 is no buffer", 2, 0, 3, "a b", {"0", "0"}, "2 1 1"},
    // The second reader of the line just read gets the stored copy.
    {"one, lockstep", 1, 8, 3, "a b a b a b a b", {"0 1 2 -", "0 1 2 -"}, "5 0 0"},
    {"one, two lines behind", 1, 8, 3, "a a b", {"0 1", "0"}, "3 1 1"},
    {"n = 1 is one line", 2, 1, 3, "a b", {"0", "0"}, "1 0 0"},
    // A reset alone does not touch the source; the skip lands on the stored line.
    {"one, reset then skip to the stored line", 1, 8, 3, "a a a^ a+1 a", {"0 1 +1 1"}, "2 0 0"},
    {"one, reset then read", 1, 8, 3, "a a a^ a", {"0 1 0"}, "3 1 1"},
    // Line 0 has been reused: the source is reset and skipped to 0.
    {"8 lines, b starts after a read 10", 2, 8, 12, "a*10 b", {"0 1 2 3 4 5 6 7 8 9", "0"}, "11 1 1"},
    {"8 lines, b within reach", 2, 8, 12, "a*10 b+2 b b", {"0 1 2 3 4 5 6 7 8 9", "+2 2 3"}, "10 0 0"},
    {"2 lines, three readers in lockstep", 2, 2, 3, "a b c a b c a b c a b c",
     {"0 1 2 -", "0 1 2 -", "0 1 2 -"}, "6 0 0"},
    {"2 lines, skipped lines are not stored", 2, 2, 6, "a+3 a b b", {"+3 3", "0 1"}, "3 2 1"},
    // Read only as far as the furthest reader, and never past the last line of a raw page.
    {"full, lockstep", 3, 8, 3, "a a a a b b b b", {"0 1 2 -", "0 1 2 -"}, "3 0 0"},
    {"full, skip past the end", 3, 8, 3, "a+5 b b a", {"+3 -", "0 1"}, "3 0 0"},
    {"full, partial", 3, 8, 5, "a a b b b", {"0 1", "0 1 2"}, "3 0 0"},
    {"page, skip past the end", 4, 8, 3, "a+5 b b a b+5", {"+3 -", "0 1 +1"}, "3 0 0"},
};

class DivideTraffic : public ::testing::TestWithParam<TrafficCase> {};

TEST_P(DivideTraffic, LinesAndSourceCalls) {
  const TrafficCase& c = GetParam();
  const std::int64_t base = TavRoot::live_count();
  CountingReader* source = CountingReader::create(raw_header(6, c.height), "S");
  bool freed = false;
  source->recorder.freed = &freed;
  const auto calls = source->calls;
  TavDivide* divide = TavDivide::create(source, c.mode, c.n);
  ASSERT_NE(divide, nullptr);
  const ScriptRun run = drive(divide, *calls, c.script, static_cast<int>(c.logs.size()));
  EXPECT_EQ(run.logs, c.logs);
  EXPECT_EQ(run.calls, c.calls);
  EXPECT_TRUE(freed);
  EXPECT_EQ(TavRoot::live_count(), base);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DivideTraffic, ::testing::ValuesIn(kTraffic),
                         [](const ::testing::TestParamInfo<TrafficCase>& p) {
                           std::string s = p.param.name;
                           for (char& ch : s)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

}  // namespace
