/*
 * Tests two views that let consumers read one source in consecutive pieces, TavNestedProcessRaw
 * bounded by lines and TavNestedProcessCode bounded by bytes, together with the TavCodeBuffer that
 * carries bytes across source lines. In the view tests a source is wrapped with a first bound and
 * read until the view gives 0, then set_bound() opens the next piece where the last one stopped.
 * Ending a view ends its source as well, so several tests compare TavRoot::live_count() with its
 * value at the start to show that no link is left. The teardown tests at the end also share the
 * global deletion log, which must be cleared before the links are built.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "support/alloc_fail.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/nested_process.h"

using tavtest::CountingReader;
using tavtest::CountingWriter;
using tavtest::deletion_log;
using tavtest::deletion_order;
using tavtest::LinesReader;
using tavtest::PassProcess;
using tavtest::raw_header;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<Bytes>;

// The first line byte of each line read, 0-based: the source's line i holds the byte i + 1.
std::vector<int> line_indices(TavRead* view) {
  std::vector<int> got;
  for (const auto& l : tavtest::read_all(view)) got.push_back(l.empty() ? -1 : l[0] - 1);
  return got;
}

// The expected counterpart of line_indices(): range(4, 3) is 4, 5, 6.
std::vector<int> range(int first, int count) {
  std::vector<int> v(static_cast<std::size_t>(count));
  std::iota(v.begin(), v.end(), first);
  return v;
}

// ---------------------------------------------------------------------------------------------
// Line views

TEST(NestedRaw, BoundIsCutToTheSourceHeight) {
  const std::int64_t base = TavRoot::live_count();
  TavNestedProcessRaw* v = TavNestedProcessRaw::create(LinesReader::create(raw_header(5, 4)), 10);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->bound(), 4);
  TavHeader h(v);
  EXPECT_EQ(h.height, 4);
  EXPECT_EQ(h.width, 5);
  EXPECT_EQ(v->line_size(), 5);
  std::vector<std::uint8_t> line(5);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v->read(line.data()), 5);
  // The source is spent here too, so 0 marks the end of the view and must not be taken for a
  // failure.
  EXPECT_EQ(v->read(line.data()), 0);
  v->end();
  EXPECT_EQ(TavRoot::live_count(), base);
}

// Strips of 4 rows over 10 lines: each bound starts where the last view stopped, and the last strip
// is cut to the lines that are left.
TEST(NestedRaw, ConsecutiveViewsSplitTheLines) {
  TavNestedProcessRaw* v = TavNestedProcessRaw::create(LinesReader::create(raw_header(3, 10)), 4);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(line_indices(v), range(0, 4));
  ASSERT_TRUE(v->set_bound(4));
  EXPECT_EQ(TavHeader(v).height, 4);
  EXPECT_EQ(line_indices(v), range(4, 4));
  ASSERT_TRUE(v->set_bound(4));
  // Two strips of 4 have used 8 of the 10 lines, so a bound of 4 is cut to 2.
  EXPECT_EQ(TavHeader(v).height, 2);
  EXPECT_EQ(line_indices(v), range(8, 2));
  EXPECT_EQ(v->available(), 0);
  // With no lines left a new bound is refused, unlike the byte view, which accepts one at the end
  // of its stream and then gives nothing.
  EXPECT_FALSE(v->set_bound(4));
  v->end();
}

TEST(NestedRaw, SkipIsCutToTheView) {
  CountingReader* source = CountingReader::create(raw_header(3, 10));
  // The counters are fetched before the view is built over the source, so the test can see what
  // the view passes on to it.
  const auto calls = source->calls;
  TavNestedProcessRaw* v = TavNestedProcessRaw::create(source, 4);
  std::vector<std::uint8_t> line(3);
  EXPECT_EQ(v->read(line.data()), 3);
  EXPECT_EQ(v->skip(10), 3);
  EXPECT_EQ(calls->lines_skipped, 3);
  EXPECT_EQ(v->read(line.data()), 0);
  ASSERT_TRUE(v->set_bound(3));
  EXPECT_EQ(line_indices(v), range(4, 3));
  // available() counts the lines the source still has after this view: 4 + 3 of 10 are used, which
  // leaves 3.
  EXPECT_EQ(v->available(), 3);
  EXPECT_EQ(v->skip(-2), 0);
  v->end();
}

TEST(NestedRaw, ResetReplaysTheFirstView) {
  TavNestedProcessRaw* v = TavNestedProcessRaw::create(LinesReader::create(raw_header(3, 10)), 3);
  std::vector<std::uint8_t> line(3);
  EXPECT_EQ(v->read(line.data()), 3);
  EXPECT_EQ(v->read(line.data()), 3);
  v->reset();
  EXPECT_EQ(v->available(), 10);
  EXPECT_EQ(line_indices(v), range(0, 3));
  ASSERT_TRUE(v->set_bound(100));
  EXPECT_EQ(v->bound(), 7);
  v->end();
}

TEST(NestedRaw, FinishEndsTheCurrentView) {
  TavNestedProcessRaw* v = TavNestedProcessRaw::create(LinesReader::create(raw_header(3, 10)), 4);
  std::vector<std::uint8_t> line(3);
  EXPECT_EQ(v->read(line.data()), 3);
  v->finish();
  EXPECT_EQ(v->read(line.data()), 0);
  // A finished view reports a height of 0, although its bound was 4 and only one line was read.
  EXPECT_EQ(TavHeader(v).height, 0);
  EXPECT_EQ(v->skip(2), 0);
  // The lines the finished view did not read are still the input's.
  ASSERT_TRUE(v->set_bound(2));
  EXPECT_EQ(line_indices(v), range(1, 2));
  v->end();
}

TEST(NestedRaw, EmptySourceAndRefusals) {
  const std::int64_t base = TavRoot::live_count();
  TavNestedProcessRaw* v = TavNestedProcessRaw::create(LinesReader::create(raw_header(3, 0)), 5);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->bound(), 0);
  EXPECT_FALSE(v->set_bound(1));
  v->end();

  // In this scope a refused create() returns nullptr and leaves a report to check. Under the
  // default observer the status is thrown instead, as the allocation test further down shows.
  tavtest::StatusScope scope(true);
  TavRoot* source = LinesReader::create(raw_header(3, 4));
  for (std::int64_t lines : {std::int64_t{0}, std::int64_t{-3}}) {
    // Cleared on each round, so that a report from the round before can't satisfy the check.
    scope.messager.reports.clear();
    EXPECT_EQ(TavNestedProcessRaw::create(source, lines), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, "TavNestedProcessRaw::create()"));
  }
  EXPECT_EQ(TavNestedProcessRaw::create(nullptr, 4), nullptr);
  EXPECT_EQ(TavNestedProcessCode::create(nullptr, 4), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavNestedProcessCode::create()"));
  scope.messager.reports.clear();
  EXPECT_EQ(TavNestedProcessCode::create(source, -1), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavNestedProcessCode::create()"));
  // Raw lines and run lists are bounded by lines, not by code bytes.
  for (std::int32_t encode : {kTavRaw, kTavRLE, kTavRLEValued}) {
    TavHeader h = raw_header(3, 4);
    h.encode_type = encode;
    TavRoot* lines = LinesReader::create(h);
    scope.messager.reports.clear();
    EXPECT_EQ(TavNestedProcessCode::create(lines, 8), nullptr);
    EXPECT_TRUE(scope.messager.has(-3, "TavNestedProcessCode::create()"));
    // A refused create() does not take over the source, so the test has to end it. For the same
    // reason the source made before the loops can still be used below.
    lines->end();
  }
  // A bound beyond 32 bits (a strip of "all rows") is cut to the height.
  TavNestedProcessRaw* all = TavNestedProcessRaw::create(source, 4294967295LL);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->bound(), 4);
  EXPECT_FALSE(all->set_bound(-1));
  all->end();
  EXPECT_EQ(TavRoot::live_count(), base);
}

// ---------------------------------------------------------------------------------------------
// Byte views

// 16 bytes 0..15 in code lines of 4, with the coded line size of 1024 or (small) a line size of 4.
TavRead* byte_source(bool small) {
  Lines lines;
  for (int i = 0; i < 4; ++i)
    lines.push_back({static_cast<std::uint8_t>(4 * i), static_cast<std::uint8_t>(4 * i + 1),
                     static_cast<std::uint8_t>(4 * i + 2), static_cast<std::uint8_t>(4 * i + 3)});
  TavHeader h = raw_header(4, 4);
  h.encode_type = kTavPackBits;
  CountingReader* r = CountingReader::create(h, lines);
  // Only the line size the reader reports changes. The stored lines and their bytes are the same
  // in both cases.
  if (small) r->given_line_size = 4;
  return r;
}

// Joins the lines so that a test can compare the byte stream without depending on how the reads
// divided it.
Bytes concat(const Lines& lines) {
  Bytes all;
  for (const auto& l : lines) all.insert(all.end(), l.begin(), l.end());
  return all;
}

Bytes bytes_from(int first, int count) {
  Bytes b(static_cast<std::size_t>(count));
  std::iota(b.begin(), b.end(), static_cast<std::uint8_t>(first));
  return b;
}

// The parameter is the small flag of byte_source(): true reads in lines of at most 4 bytes, false
// in lines of up to 1024.
class NestedCode : public ::testing::TestWithParam<bool> {};

TEST_P(NestedCode, ConsecutiveViewsSplitTheStreamExactly) {
  const bool small = GetParam();
  TavNestedProcessCode* v = TavNestedProcessCode::create(byte_source(small), 3);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->line_size(), small ? 4 : 1024);
  // Bounds and the bytes each view gives: the last bound reaches past the end of the stream.
  const std::vector<std::pair<std::int64_t, Bytes>> views = {
      {3, bytes_from(0, 3)}, {5, bytes_from(3, 5)}, {2, bytes_from(8, 2)}, {0, {}}, {7, bytes_from(10, 6)}, {4, {}}};
  bool first = true;
  for (const auto& [bound, expected] : views) {
    SCOPED_TRACE(bound);
    // The first bound was already given to create(), so calling set_bound() on the first round
    // would not test it.
    if (!first) {
      ASSERT_TRUE(v->set_bound(bound));
    }
    first = false;
    const Lines got = tavtest::read_all(v);
    EXPECT_EQ(concat(got), expected);
    for (const auto& l : got) EXPECT_LE(l.size(), static_cast<std::size_t>(v->line_size()));
  }
  v->end();
}

TEST_P(NestedCode, SkipDoesNothing) {
  TavNestedProcessCode* v = TavNestedProcessCode::create(byte_source(GetParam()), 6);
  std::vector<std::uint8_t> line(1024);
  // With the large line size one read gathers 6 bytes from two source lines of 4. With the small
  // one it stops at 4 and leaves 2 of the bound.
  EXPECT_EQ(v->read(line.data()), GetParam() ? 4 : 6);
  EXPECT_EQ(v->skip(3), 0);
  EXPECT_EQ(v->remaining(), GetParam() ? 2 : 0);
  EXPECT_EQ(concat(tavtest::read_all(v)), GetParam() ? bytes_from(4, 2) : Bytes{});
  v->end();
}

TEST_P(NestedCode, ResetRestartsAtTheFirstByte) {
  TavRead* source = byte_source(true);
  TavNestedProcessCode* v = TavNestedProcessCode::create(source, 6);
  std::vector<std::uint8_t> line(4);
  EXPECT_EQ(v->read(line.data()), 4);
  EXPECT_EQ(v->read(line.data()), 2);  // bytes 6 and 7 stay in the code buffer
  // The buffered bytes have to be dropped along with the position, otherwise the replay would
  // start with 6 and 7 instead of 0.
  v->reset();
  EXPECT_EQ(concat(tavtest::read_all(v)), bytes_from(0, 6));
  v->end();
}

TEST_P(NestedCode, FinishEndsTheCurrentView) {
  TavNestedProcessCode* v = TavNestedProcessCode::create(byte_source(GetParam()), 10);
  std::vector<std::uint8_t> line(1024);
  EXPECT_EQ(v->read(line.data()), 4 + (GetParam() ? 0 : 6));
  v->finish();
  EXPECT_EQ(v->read(line.data()), 0);
  ASSERT_TRUE(v->set_bound(100));
  // The next view starts after the last byte given, not after the finished bound. The small case
  // gave 4 bytes and has 12 left, the large one gave all 10 and has 6 left.
  EXPECT_EQ(concat(tavtest::read_all(v)), bytes_from(GetParam() ? 4 : 10, GetParam() ? 12 : 6));
  v->end();
}

INSTANTIATE_TEST_SUITE_P(LineSize, NestedCode, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Small4" : "Coded1024"; });

// ---------------------------------------------------------------------------------------------
// The code buffer

TEST(CodeBuffer, BytesCrossLinesOfAnyLength) {
  // The three source lines hold 3, 1 and 4 bytes, so the take of 4 below spans all of them: 2 and
  // 3, then 4, then 5.
  TavHeader h = raw_header(8, 3, 1);
  h.encode_type = kTavMMR;
  TavRoot* source = LinesReader::create(h, Lines{{1, 2, 3}, {4}, {5, 6, 7, 8}});
  {
    TavCodeBuffer buffer(tav_as_read(source));
    ASSERT_TRUE(buffer.valid());
    EXPECT_EQ(buffer.capacity(), 1024);
    EXPECT_EQ(buffer.next(), 1);
    EXPECT_EQ(buffer.held(), 2);
    std::uint8_t out[8] = {};
    EXPECT_EQ(buffer.take(out, 4), 4);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{2, 3, 4, 5}));
    EXPECT_EQ(buffer.next(), 6);
    buffer.clear();  // 7 and 8 are dropped
    // The source has no further line after the dropped bytes, so next() gives -1, which no byte
    // value can equal, and take() gives 0.
    EXPECT_EQ(buffer.next(), -1);
    EXPECT_EQ(buffer.take(out, 4), 0);
  }
  source->end();
}

TEST(CodeBuffer, FailedAllocationMakesTheByteViewUnusable) {
  const std::int64_t base = TavRoot::live_count();
  TavHeader coded = raw_header(4, 4);
  coded.encode_type = kTavPackBits;
  TavRoot* source = LinesReader::create(coded);
  {
    tavtest::StatusScope scope(true);
    // The argument is the number of allocations that still succeed: the view gets its memory and
    // the buffer's line does not.
    tavtest::NothrowFailure fail(1);  // the view itself, then the code buffer's line
    EXPECT_EQ(TavNestedProcessCode::create(source, 8), nullptr);
    EXPECT_TRUE(fail.failed());
    EXPECT_TRUE(scope.messager.has(-1, "TavCodeBuffer::TavCodeBuffer()"));
  }
  {
    // With the default observer the report leaves the constructor; nothing is left attached.
    tavtest::StatusScope scope;
    tavtest::NothrowFailure fail(1);
    EXPECT_THROW(TavNestedProcessCode::create(source, 8), TavStatus);
  }
  // Both failed creates used this source, and it must still be in a state where its owner can end
  // it alone.
  EXPECT_EQ(source->lock_state(), 3);
  source->end();
  EXPECT_EQ(TavRoot::live_count(), base);
}

// ---------------------------------------------------------------------------------------------
// Ending a view

struct EndCase {
  const char* name;
  int consumers;          // writers W1.. built on the view
  bool chain_second;      // the second link on the view is a process P with the writer W2 over it
  std::string end_first;  // the link the client ends
  std::string order;      // deletion order of the instrumented links
};

// Consumers are numbered in the order they attach to the view. With exactly two, ending the first
// takes the second's chain and the source along, while ending the second removes only itself. With
// three, ending the first is ordinary too. The view is not instrumented, so it never shows in the
// order.
const EndCase kEndCases[] = {
    {"first of two ends the second first", 2, false, "W1", "W2 S W1"},
    {"the second's whole chain", 2, true, "W1", "P W2 S W1"},
    {"second of two: ordinary", 2, false, "W2", "W2"},
    {"first of three: ordinary", 3, false, "W1", "W1"},
    {"the source ends everything", 2, false, "S", "S W2 W1"},
};

// GoogleTest finds this overload through the namespace of EndCase, so it must stay there. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class NestedEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(NestedEnd, DeletionOrder) {
  const EndCase& c = GetParam();
  const std::int64_t base = TavRoot::live_count();
  deletion_log().clear();
  std::map<std::string, TavRoot*> links;
  links["S"] = CountingReader::create(raw_header(3, 4), "S");
  TavNestedProcessRaw* view = TavNestedProcessRaw::create(links["S"], 2);
  for (int i = 1; i <= c.consumers; ++i) {
    const std::string w = std::string(1, 'W').append(std::to_string(i));
    if (i == 2 && c.chain_second) {
      links["P"] = PassProcess::create(view, "P");
      links[w] = CountingWriter::create(links["P"], w);
    } else {
      links[w] = CountingWriter::create(view, w);
    }
  }
  links[c.end_first]->end();
  EXPECT_EQ(deletion_order(), c.order);
  // Whatever is left is ended from its consumers.
  for (int i = c.consumers; i >= 1; --i) {
    const std::string w = std::string(1, 'W').append(std::to_string(i));
    // The map still holds pointers to deleted links, so the log decides which may be ended. It is
    // read again on each round because one end() can delete several links. The search is for a
    // substring, so no link name may be contained in another: W1 would be found in W10.
    if (deletion_order().find(w) == std::string::npos) links[w]->end();
  }
  EXPECT_EQ(TavRoot::live_count(), base);
}

INSTANTIATE_TEST_SUITE_P(Views, NestedEnd, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& p) {
                           // GoogleTest accepts only letters, digits and underscores here, and the
                           // names must stay unique after the replacement. "the second's whole
                           // chain" becomes the_second_s_whole_chain.
                           std::string s = p.param.name;
                           for (char& ch : s)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

// The second link's end reports: the teardown still completes, and the status is raised afterwards.
TEST(NestedEndReport, TheSecondsFailureIsRaisedAfterTheTeardown) {
  const std::int64_t base = TavRoot::live_count();
  deletion_log().clear();
  TavHeader coded = raw_header(3, 4);
  coded.encode_type = kTavPackBits;
  TavRoot* source = CountingReader::create(coded, "S");
  TavNestedProcessCode* view = TavNestedProcessCode::create(source, 5);
  TavRoot* w1 = CountingWriter::create(view, "W1");
  // The pointer is not kept because ending W1 deletes this writer too. The -11 is the status its
  // end reports.
  CountingWriter::create(view, "W2", -11);
  try {
    w1->end();
    ADD_FAILURE() << "no status raised";
  } catch (const TavStatus& s) {
    EXPECT_EQ(s.code, -11);
  }
  // Checked after the catch: all three links must be gone even though end() left by an exception.
  EXPECT_EQ(deletion_order(), "W2 S W1");
  EXPECT_EQ(TavRoot::live_count(), base);
}

}  // namespace
