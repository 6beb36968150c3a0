#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/alloc_fail.h"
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
    {"2 lines, three readers in lockstep",
     2,
     2,
     3,
     "a b c a b c a b c a b c",
     {"0 1 2 -", "0 1 2 -", "0 1 2 -"},
     "6 0 0"},
    {"2 lines, skipped lines are not stored", 2, 2, 6, "a+3 a b b", {"+3 3", "0 1"}, "3 2 1"},
    // Read only as far as the furthest reader, and never past the last line of a raw page.
    {"full, lockstep", 3, 8, 3, "a a a a b b b b", {"0 1 2 -", "0 1 2 -"}, "3 0 0"},
    {"full, skip past the end", 3, 8, 3, "a+5 b b a", {"+3 -", "0 1"}, "3 0 0"},
    {"full, partial", 3, 8, 5, "a a b b b", {"0 1", "0 1 2"}, "3 0 0"},
    {"page, skip past the end", 4, 8, 3, "a+5 b b a b+5", {"+3 -", "0 1 +1"}, "3 0 0"},
};

void PrintTo(const TrafficCase& c, std::ostream* os) { *os << c.name; }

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

namespace {

// ---------------------------------------------------------------------------------------------
// Which kind each mode makes, and the refusals.

TEST(DivideCreate, ModesMakeTheirKinds) {
  struct Case {
    int mode, n;
    const char* kind;
  };
  const Case cases[] = {{0, 8, "none"}, {1, 8, "one"}, {2, 0, "none"}, {2, 1, "one"},
                        {2, 2, "n"},    {2, 8, "n"},   {3, 8, "full"}, {4, 8, "page"}};
  const std::int64_t base = TavRoot::live_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.n));
    TavDivide* d = TavDivide::create(LinesReader::create(raw_header(4, 3)), c.mode, c.n);
    ASSERT_NE(d, nullptr);
    std::string kind = dynamic_cast<TavDivideNoBuffer*>(d)     ? "none"
                       : dynamic_cast<TavDivideOneBuffer*>(d)  ? "one"
                       : dynamic_cast<TavDivideNBuffer*>(d)    ? "n"
                       : dynamic_cast<TavDivideFullBuffer*>(d) ? "full"
                       : dynamic_cast<TavDividePageBuffer*>(d) ? "page"
                                                               : "?";
    EXPECT_EQ(kind, c.kind);
    if (auto* nb = dynamic_cast<TavDivideNBuffer*>(d)) {
      EXPECT_EQ(nb->capacity(), c.n);
    }
    EXPECT_EQ(d->line_size(), 4);
    EXPECT_EQ(TavHeader(d).height, 3);
    d->end();  // a divide without readers is the caller's to end
  }
  EXPECT_EQ(TavRoot::live_count(), base);
}

class DivideRefusal : public ::testing::TestWithParam<bool> {};

TEST_P(DivideRefusal, RefusedArgumentsReportAndLeaveTheSourceToTheCaller) {
  const bool returning = GetParam();
  TavHeader coded = raw_header(16, 3, 1);
  coded.encode_type = kTavMMR;
  struct Case {
    const char* name;
    std::function<TavRoot*(TavRoot*)> make;
    bool with_source;
    TavHeader header;
    int code;
    const char* text;
  };
  const TavHeader raw = raw_header(4, 3);
  const Case cases[] = {
      {"null source", [](TavRoot* s) { return TavDivide::create(s, 1, 8); }, false, raw, -2, "TavDivide::create()"},
      {"no buffer, null", [](TavRoot* s) { return TavDivideNoBuffer::create(s); }, false, raw, -2,
       "TavDivideNoBuffer::create()"},
      {"one line, null", [](TavRoot* s) { return TavDivideOneBuffer::create(s); }, false, raw, -2,
       "TavDivideOneBuffer::create()"},
      {"n lines, null", [](TavRoot* s) { return TavDivideNBuffer::create(s, 8); }, false, raw, -2,
       "TavDivideNBuffer::create()"},
      {"full, null", [](TavRoot* s) { return TavDivideFullBuffer::create(s); }, false, raw, -2,
       "TavDivideFullBuffer::create()"},
      {"page, null", [](TavRoot* s) { return TavDividePageBuffer::create(s); }, false, raw, -2,
       "TavDividePageBuffer::create()"},
      {"n lines, n = 0", [](TavRoot* s) { return TavDivideNBuffer::create(s, 0); }, true, raw, -2,
       "TavDivideNBuffer::create()"},
      // A negative count would leave the n-line kind without a block to fill.
      {"mode 2, n < 0", [](TavRoot* s) { return TavDivide::create(s, 2, -3); }, true, raw, -2,
       "TavDivideNBuffer::create()"},
      // Callers make readers of the result: an unknown mode never hands the source back.
      {"mode 7", [](TavRoot* s) { return TavDivide::create(s, 7, 8); }, true, raw, -2, "TavDivide::create()"},
      {"mode -1", [](TavRoot* s) { return TavDivide::create(s, -1, 8); }, true, raw, -2, "TavDivide::create()"},
      {"page of coded lines", [](TavRoot* s) { return TavDividePageBuffer::create(s); }, true, coded, -3,
       "TavDividePageBuffer::create()"},
      {"page of coded lines by mode", [](TavRoot* s) { return TavDivide::create(s, 4, 8); }, true, coded, -3,
       "TavDividePageBuffer::create()"},
      {"reader of null", [](TavRoot* s) { return TavDivideReader::create(s); }, false, raw, -2,
       "TavDivideReader::create()"},
      {"reader of a link that is not a divide", [](TavRoot* s) { return TavDivideReader::create(s); }, true, raw, -2,
       "TavDivideReader::create()"},
  };
  const std::int64_t base = TavRoot::live_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::StatusScope scope(returning);
    TavRoot* source = c.with_source ? LinesReader::create(c.header, Lines(3, Lines::value_type(2, 7))) : nullptr;
    TavRoot* result = nullptr;
    if (returning) {
      result = c.make(source);
    } else {
      try {
        result = c.make(source);
        ADD_FAILURE() << "no status raised";
      } catch (const TavStatus& s) {
        EXPECT_EQ(s.code, c.code);
      }
    }
    EXPECT_EQ(result, nullptr);
    EXPECT_TRUE(scope.messager.has(c.code, c.text));
    if (source) {
      EXPECT_EQ(source->lock_state(), 3);
      EXPECT_TRUE(source->downstream().empty());
      source->end();
    }
  }
  EXPECT_EQ(TavRoot::live_count(), base);
}

INSTANTIATE_TEST_SUITE_P(Observer, DivideRefusal, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Returning" : "Throwing"; });

// ---------------------------------------------------------------------------------------------
// Ownership and the release of the source.

TEST(DivideOwnership, TheLastReaderEndsTheDivideAndTheSource) {
  const std::int64_t base = TavRoot::live_count();
  CountingReader* source = CountingReader::create(raw_header(4, 3));
  bool freed = false;
  source->recorder.freed = &freed;
  TavDivide* d = TavDivide::create(source, 2, 8);
  TavDivideReader* a = d->create_reader();
  TavDivideReader* b = d->create_reader();
  EXPECT_EQ(d->holders().size(), 2u);
  EXPECT_EQ(TavHeader(a).width, 4);
  EXPECT_EQ(a->line_size(), 4);
  a->end();
  EXPECT_FALSE(freed);
  EXPECT_EQ(tavtest::read_all(b).size(), 3u);
  b->end();
  EXPECT_TRUE(freed);
  EXPECT_EQ(TavRoot::live_count(), base);
}

TEST(DivideOwnership, FullBufferLetsARawSourceGoAfterItsLastLine) {
  const std::int64_t base = TavRoot::live_count();
  CountingReader* source = CountingReader::create(raw_header(4, 3));
  bool freed = false;
  source->recorder.freed = &freed;
  TavDivide* d = TavDivide::create(source, 3, 8);
  TavDivideReader* a = d->create_reader();
  TavDivideReader* b = d->create_reader();
  std::vector<std::uint8_t> line(4);
  EXPECT_EQ(a->read(line.data()), 4);
  EXPECT_EQ(a->read(line.data()), 4);
  EXPECT_FALSE(freed);
  EXPECT_EQ(a->read(line.data()), 4);
  EXPECT_TRUE(freed);  // every line is held: the upstream chain is gone before the readers are
  EXPECT_FALSE(d->source_attached());
  EXPECT_EQ(TavHeader(b).height, 3);  // from the divide's copy
  const Lines all = tavtest::read_all(b);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2], Lines::value_type(4, 3));
  EXPECT_EQ(a->read(line.data()), 0);
  a->reset();
  EXPECT_EQ(a->skip(2), 2);
  EXPECT_EQ(a->read(line.data()), 4);
  EXPECT_EQ(line[0], 3);
  a->end();
  b->end();
  EXPECT_EQ(TavRoot::live_count(), base);
}

TEST(DivideOwnership, FullBufferOfCodedLinesLetsGoAtTheFirstEmptyRead) {
  TavHeader coded = raw_header(16, 5, 1);
  coded.encode_type = kTavMMR;  // the height does not tell how many coded lines there are
  CountingReader* source = CountingReader::create(coded, Lines{{1, 2, 3}, {4}}, "S");
  bool freed = false;
  source->recorder.freed = &freed;
  const auto calls = source->calls;
  TavDivide* d = TavDivide::create(source, 3, 8);
  TavDivideReader* a = d->create_reader();
  EXPECT_EQ(a->line_size(), 1024);
  EXPECT_EQ(tavtest::read_all(a), (Lines{{1, 2, 3}, {4}}));
  EXPECT_TRUE(freed);
  EXPECT_EQ(calls->str(), "3 0 0");
  a->reset();
  EXPECT_EQ(tavtest::read_all(a), (Lines{{1, 2, 3}, {4}}));
  EXPECT_EQ(calls->reads, 3);
  a->end();
}

TEST(DivideOwnership, PageBufferReadsEverythingInsideItsFactory) {
  const std::int64_t base = TavRoot::live_count();
  CountingReader* source = CountingReader::create(raw_header(4, 3));
  bool freed = false;
  source->recorder.freed = &freed;
  const auto calls = source->calls;
  TavDivide* d = TavDivide::create(source, 4, 8);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(freed);
  EXPECT_EQ(calls->str(), "3 0 0");
  EXPECT_EQ(TavHeader(d).height, 3);
  TavDivideReader* a = d->create_reader();
  EXPECT_EQ(a->skip(5), 3);
  EXPECT_EQ(a->read(std::vector<std::uint8_t>(4).data()), 0);
  a->reset();
  EXPECT_EQ(tavtest::read_all(a), (Lines{{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}}));
  a->end();
  EXPECT_EQ(TavRoot::live_count(), base);
}

TEST(DivideOwnership, PageBufferFailsOnAShortLineWithoutAReportOfItsOwn) {
  const std::int64_t base = TavRoot::live_count();
  tavtest::StatusScope scope;
  TavRoot* source = LinesReader::create(raw_header(4, 3), Lines{{1, 1, 1, 1}, {2, 2}, {3, 3, 3, 3}});
  EXPECT_EQ(TavDividePageBuffer::create(source), nullptr);
  EXPECT_TRUE(scope.messager.reports.empty());
  EXPECT_EQ(source->lock_state(), 3);
  source->end();  // also frees the failed divide still attached to it
  EXPECT_EQ(TavRoot::live_count(), base);
  // Nor through the front, whose callers tell an ended page from a failed allocation by it.
  source = LinesReader::create(raw_header(4, 3), Lines{{1, 1, 1, 1}, {2, 2}, {3, 3, 3, 3}});
  EXPECT_EQ(TavDivide::create(source, 4, 8), nullptr);
  EXPECT_TRUE(scope.messager.reports.empty());
  source->end();
  EXPECT_EQ(TavRoot::live_count(), base);
}

// A block reused for a line the source could not deliver must not keep the old line's index:
// the failed read may have written over its bytes.
TEST(DivideNBuffer, AReusedBlockIsEmptyUntilRefilled) {
  CountingReader* source = CountingReader::create(raw_header(4, 3));
  source->scribble_at_end = true;
  const auto calls = source->calls;
  TavDivide* d = TavDivide::create(source, 2, 2);
  TavDivideReader* a = d->create_reader();
  TavDivideReader* b = d->create_reader();
  std::vector<std::uint8_t> line(4);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(a->read(line.data()), 4);
  EXPECT_EQ(a->read(line.data()), 0);  // reuses the block of line 1
  EXPECT_EQ(b->skip(1), 1);
  EXPECT_EQ(b->read(line.data()), 4);
  EXPECT_EQ(line, Lines::value_type(4, 2));
  EXPECT_EQ(calls->resets, 1);  // line 1 came from the source again
  EXPECT_EQ(b->read(line.data()), 4);
  EXPECT_EQ(line, Lines::value_type(4, 3));
  a->end();
  b->end();
}

// ---------------------------------------------------------------------------------------------
// Out of memory.

TEST(DivideMemory, FailedAllocationsReportAndFail) {
  struct Case {
    const char* name;
    int mode;
    int skip_allocations;  // nothrow allocations let through before the failing one
    bool at_create;        // fails in the factory, else in the first read (or skip)
    bool by_skip;
    const char* text;
  };
  const Case cases[] = {
      {"one line: record", 1, 1, true, false, "TavDivideOneBuffer::initiate()"},
      {"one line: bytes", 1, 2, true, false, "BlockBuffer::BlockBuffer()"},
      {"page: memory", 4, 1, true, false, "TavDividePageBuffer::initiate()"},
      {"n lines: record", 2, 0, false, false, "TavDivideNBuffer::read()"},
      {"n lines: bytes", 2, 1, false, false, "BlockBuffer::BlockBuffer()"},
      {"full: record", 3, 0, false, false, "TavDivideFullBuffer::read()"},
      {"full: bytes", 3, 1, false, false, "BlockBuffer::BlockBuffer()"},
      {"full: record in skip", 3, 0, false, true, "TavDivideFullBuffer::skip()"},
  };
  const std::int64_t base = TavRoot::live_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::StatusScope scope(true);
    TavRoot* source = CountingReader::create(raw_header(4, 3));
    if (c.at_create) {
      tavtest::NothrowFailure fail(c.skip_allocations);
      EXPECT_EQ(TavDivide::create(source, c.mode, 8), nullptr);
      EXPECT_TRUE(fail.failed());
      EXPECT_TRUE(scope.messager.has(-1, c.text));
      source->end();
      continue;
    }
    TavDivide* d = TavDivide::create(source, c.mode, 8);
    TavDivideReader* a = d->create_reader();
    std::vector<std::uint8_t> line(4);
    {
      tavtest::NothrowFailure fail(c.skip_allocations);
      EXPECT_EQ(c.by_skip ? a->skip(2) : a->read(line.data()), 0);
      EXPECT_TRUE(fail.failed());
    }
    EXPECT_TRUE(scope.messager.has(-1, c.text));
    // Nothing was half stored: the reader goes on from where it was.
    EXPECT_EQ(a->line(), 0);
    EXPECT_EQ(tavtest::read_all(a).size(), 3u);
    a->end();
  }
  EXPECT_EQ(TavRoot::live_count(), base);
}

TEST(DivideMemory, FullBufferSkipAnswersTheLinesMovedBeforeTheFailure) {
  tavtest::StatusScope scope(true);
  TavDivide* d = TavDivide::create(CountingReader::create(raw_header(4, 5)), 3, 8);
  TavDivideReader* a = d->create_reader();
  {
    tavtest::NothrowFailure fail(2);  // the first line's record and bytes, then the second record fails
    EXPECT_EQ(a->skip(4), 1);
  }
  EXPECT_TRUE(scope.messager.has(-1, "TavDivideFullBuffer::skip()"));
  EXPECT_EQ(a->line(), 1);
  EXPECT_EQ(tavtest::read_all(a).size(), 4u);
  a->end();
}

}  // namespace
