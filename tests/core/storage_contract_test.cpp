// One contract, run against every input and every output storage: a row is a sequence of
// operations with the answers expected, and the kinds that answer differently say so.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tav/core/consecutive_storage.h"
#include "tav/core/file_storage.h"
#include "tav/core/memory_storage.h"

namespace {

// Replays tables of scripted operations on each storage kind and compares every answer with the
// one the table expects. For inputs, make_input builds one storage over known bytes and
// run_input_row walks a row's steps on it, each step starting from the position the last one left.
// For outputs, run_output_row does the same with writes, then turns the storage into an input and
// compares the bytes that come back. Each row gets a storage of its own, so positions and closed
// flags never leak between rows, while the temporary directory is shared by the rows of a test.
enum class In { File, Bytes, BytesRange, BytesCopy, Memory, Consecutive, Empty };
// The text goes into failure traces and, through param_name, into test names, so two kinds must
// not share one.
const char* name_of(In k) {
  switch (k) {
    case In::File: return "file";
    case In::Bytes: return "byte array";
    case In::BytesRange: return "byte range";
    case In::BytesCopy: return "byte array copy";
    case In::Memory: return "memory";
    case In::Consecutive: return "consecutive";
    case In::Empty: return "empty";
  }
  return "?";
}

// An input storage over given bytes, with whatever it needs kept alive.
struct InputUnderTest {
  std::unique_ptr<InputStorage> storage;
  // Owns the parts that a consecutive storage reaches through raw pointers, so they have to live
  // as long as it is used.
  std::vector<std::unique_ptr<InputStorage>> parts;
  // The plain, range and consecutive kinds point into this buffer, so it must not be resized or
  // reassigned once make_input has taken its address.
  std::vector<std::uint8_t> bytes;
  ByteArrayPair pair;
};

// Builds the kind over a private copy of the bytes. The result lives on the heap, so everything
// the storage points at keeps its address when the caller takes it over.
std::unique_ptr<InputUnderTest> make_input(In kind, const std::vector<std::uint8_t>& bytes,
                                           const tavtest::TempDir& dir) {
  auto u = std::make_unique<InputUnderTest>();
  u->bytes = bytes;
  // Static, because a storage may go on holding this address after the function has returned.
  static const std::uint8_t nothing = 0;
  const std::uint8_t* d = u->bytes.empty() ? &nothing : u->bytes.data();  // a null range would read as closed
  const auto n = static_cast<std::int32_t>(u->bytes.size());
  switch (kind) {
    case In::File: {
      auto f = std::make_unique<FileInputStorage>();
      // The name depends only on the length, so rows over twenty bytes all write "in20" anew.
      // EXPECT is used because the ASSERT macros need a function that returns void.
      EXPECT_TRUE(f->open(dir.write("in" + std::to_string(n), bytes)));
      u->storage = std::move(f);
      break;
    }
    case In::Bytes: u->storage = std::make_unique<ByteArrayInputStorage>(d, n); break;
    case In::BytesRange:
      // Passing two pointers selects the constructor that takes a first and an end address;
      // without data the two are equal but not null.
      u->storage =
          std::make_unique<ByteArrayInputStorage>(static_cast<const void*>(d), static_cast<const void*>(d + n));
      break;
    case In::BytesCopy: {
      u->pair = {d, n};
      // With the pair set, the source makes a storage that owns a copy, so this kind does not
      // depend on the bytes vector later.
      ByteArraySource src{nullptr, 0, &u->pair};
      u->storage.reset(src.make_storage());
      break;
    }
    case In::Memory: {
      MemoryOutputStorage out(4);  // small blocks: most rows cross a seam
      EXPECT_EQ(out.write(d, n), n);
      // The writer is destroyed at the end of this case; the input stays usable because it shares
      // the writer's block list.
      u->storage.reset(out.to_input());
      break;
    }
    case In::Consecutive: {
      // 3 bytes, an empty part, the rest; each part is left somewhere other than its start.
      std::int32_t a = std::min(n, 3);
      // Twenty bytes split into parts of 3, 0 and 17; with no bytes at all, three empty parts
      // remain.
      u->parts.push_back(std::make_unique<ByteArrayInputStorage>(d, a));
      u->parts.push_back(std::make_unique<ByteArrayInputStorage>(d, 0));
      u->parts.push_back(std::make_unique<ByteArrayInputStorage>(d + a, n - a));
      // The rows still expect these 17 bytes from their first one on, so the consecutive storage
      // has to rewind a part before reading it.
      u->parts[2]->to_end();
      std::vector<InputStorage*> ps;
      for (auto& p : u->parts) ps.push_back(p.get());
      u->storage = std::make_unique<ConsecutiveInputStorage>(ps);
      break;
    }
    // Ignores the bytes passed in, so it fits only rows that expect no data.
    case In::Empty: u->storage = std::make_unique<EmptyInputStorage>(); break;
  }
  return u;
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, so "byte array
// copy" becomes "byte_array_copy".
template <class P>
std::string param_name(const ::testing::TestParamInfo<P>& p) {
  // The overload for Out is declared further down; it is still found because argument-dependent
  // lookup runs when the template is instantiated.
  std::string n = name_of(p.param);
  for (char& c : n) {
    if (c == ' ') c = '_';
  }
  return n;
}

enum class Op { Get, Read, Skip, Tell, Move, Size, ToBegin, ToEnd, SeekBegin, SeekEnd, AtEnd, Unget, Close, IsClosed };

// One call and its answer. Operations without an operand ignore arg, and yes-or-no answers are
// written as 1 and 0.
struct Step {
  Op op;
  std::int32_t arg;
  std::int32_t want;
  std::vector<std::pair<In, std::int32_t>> except = {};  // kinds that answer otherwise
};

struct Row {
  const char* name;
  std::vector<Step> steps;
};

// Runs one row; reads are also checked against the bytes at the position they started from.
void run_input_row(In kind, const Row& row, const std::vector<std::uint8_t>& bytes, const tavtest::TempDir& dir) {
  auto u = make_input(kind, bytes, dir);
  InputStorage* s = u->storage.get();
  // Leaves this row only; the caller goes on with the next one.
  ASSERT_NE(s, nullptr);
  for (std::size_t i = 0; i < row.steps.size(); ++i) {
    const Step& st = row.steps[i];
    SCOPED_TRACE(std::string(name_of(kind)) + ", " + row.name + ", step " + std::to_string(i));
    std::int32_t want = st.want;
    for (auto [k, v] : st.except) {
      if (k == kind) want = v;
    }
    std::int32_t got = 0;
    switch (st.op) {
      case Op::Get: {
        // Taken before the call, since get moves the position past the byte it returns.
        std::int32_t pos = s->tell();
        got = s->get();
        // -1 marks the end of the data, where there is no byte to compare.
        if (got >= 0) {
          EXPECT_EQ(got, bytes.at(static_cast<std::size_t>(pos)));
        }
        break;
      }
      case Op::Read: {
        std::int32_t pos = s->tell();
        // At least one byte, so a request for 0 or -4 still passes a real pointer and the negative
        // count never turns into a huge size. The fill 0xEE does not occur in the twenty bytes, so
        // a byte counted but not written shows up.
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::max(st.arg, 1)), 0xEE);
        got = s->read(buf.data(), st.arg);
        if (got > 0) {
          std::vector<std::uint8_t> expect(bytes.begin() + pos, bytes.begin() + pos + got);
          EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + got), expect);
        }
        break;
      }
      case Op::Skip: got = s->skip(st.arg); break;
      case Op::Tell: got = s->tell(); break;
      case Op::Move: got = s->move(st.arg); break;
      case Op::Size: got = s->size(); break;
      case Op::ToBegin: got = s->to_begin(); break;
      case Op::ToEnd: got = s->to_end(); break;
      case Op::SeekBegin: got = s->seek_from_begin(st.arg); break;
      case Op::SeekEnd: got = s->seek_from_end(st.arg); break;
      case Op::AtEnd: got = s->at_end(); break;
      case Op::Unget: got = s->unget(); break;
      case Op::Close:
        s->close();
        // No answer of close is checked: the step's own expectation is echoed, and the IsClosed
        // step after it does the checking.
        got = st.want;
        break;
      case Op::IsClosed: got = s->is_closed(); break;
    }
    // A mismatch does not stop the row, so later steps may fail as a result of the first one; read
    // the lowest step number first.
    EXPECT_EQ(got, want);
  }
}

// The byte at position p is 0x10 + p for the first nineteen, so a get at position 7 must give
// 0x17.
std::vector<std::uint8_t> twenty_bytes() {
  std::vector<std::uint8_t> b;
  for (int i = 0; i < 19; ++i) b.push_back(static_cast<std::uint8_t>(0x10 + i));
  b.push_back(0xFF);  // must come back as 255, never as -1
  return b;
}

// The answers follow fixed conventions. Moves and skips tell the distance really covered: from 10,
// a move by 100 answers 10, and from 20 a move by -100 answers -20. A seek from the beginning
// tells the position reached, and a seek from the end tells the offset from the end, so -100
// answers -20.
const std::vector<Row>& input_rows() {
  // Built once, on the first call. The expected values are tied to twenty_bytes: after one get and
  // a read of 3 the position is 4, so a read of 100 finds 16. Changing the data means recomputing
  // the rows.
  static const std::vector<Row> rows = {
      {"get and read to the end",
       {{Op::Get, 0, 0x10},
        {Op::Read, 3, 3},
        {Op::Tell, 0, 4},
        {Op::Read, 100, 16},
        {Op::Tell, 0, 20},
        {Op::Get, 0, -1},
        {Op::Read, 5, 0},
        {Op::AtEnd, 0, 1},
        {Op::Size, 0, 20}}},
      {"byte 255 and reads of nothing",
       {{Op::Read, 0, 0},
        {Op::Read, -4, 0},
        {Op::Tell, 0, 0},
        {Op::SeekBegin, 19, 19},
        {Op::Get, 0, 255},
        {Op::AtEnd, 0, 1}}},
      {"move clamps at both ends",
       {{Op::Move, 0, 0},
        {Op::Move, -5, 0},
        {Op::Move, 10, 10},
        {Op::Move, 100, 10},
        {Op::Tell, 0, 20},
        {Op::Move, -100, -20},
        {Op::Tell, 0, 0},
        {Op::Move, 7, 7},
        {Op::Get, 0, 0x17}}},
      {"skip stops at the end",
       {{Op::Skip, 5, 5}, {Op::Get, 0, 0x15}, {Op::Skip, 100, 14}, {Op::Skip, 1, 0}, {Op::Tell, 0, 20}}},
      {"unget",
       {{Op::Unget, 0, 0},
        {Op::Get, 0, 0x10},
        {Op::Get, 0, 0x11},
        {Op::Unget, 0, 1},
        {Op::Tell, 0, 1},
        {Op::Get, 0, 0x11}}},
      {"to_begin and to_end",
       {{Op::ToEnd, 0, 1},
        {Op::Tell, 0, 20},
        {Op::AtEnd, 0, 1},
        {Op::ToBegin, 0, 1},
        {Op::Tell, 0, 0},
        {Op::AtEnd, 0, 0},
        {Op::Get, 0, 0x10}}},
      {"seek_from_begin",
       {{Op::SeekBegin, 7, 7},
        {Op::Get, 0, 0x17},
        {Op::SeekBegin, 100, 20},
        {Op::AtEnd, 0, 1},
        {Op::SeekBegin, 0, 0},
        {Op::Get, 0, 0x10}}},
      // The file refuses a negative offset and stays; the others clamp to the start.
      {"seek_from_begin negative", {{Op::SeekBegin, 5, 5}, {Op::SeekBegin, -3, 0}, {Op::Tell, 0, 0, {{In::File, 5}}}}},
      {"seek_from_end",
       {{Op::SeekEnd, 0, 0},
        {Op::Tell, 0, 20},
        {Op::SeekEnd, -4, -4},
        {Op::Tell, 0, 16},
        {Op::Get, 0, 0x20},
        {Op::SeekEnd, -100, -20},
        {Op::Tell, 0, 0}}},
      // The file lands past the end, where reads find the end of the file.
      {"seek_from_end positive",
       {{Op::SeekEnd, 3, 0, {{In::File, 3}}}, {Op::Tell, 0, 20, {{In::File, 23}}}, {Op::Get, 0, -1}, {Op::Read, 4, 0}}},
      // Memory storages only raise their closed flag; their data stay readable.
      {"close",
       {{Op::IsClosed, 0, 0},
        {Op::Close, 0, 0},
        {Op::IsClosed, 0, 1},
        {Op::Get, 0, -1, {{In::Memory, 0x10}}},
        {Op::Read, 4, 0, {{In::Memory, 4}}}}},
  };
  return rows;
}

class InputContract : public ::testing::TestWithParam<In> {};

TEST_P(InputContract, EveryRow) {
  tavtest::TempDir dir;
  for (const Row& row : input_rows()) run_input_row(GetParam(), row, twenty_bytes(), dir);
}

// Empty is left out, since these rows expect twenty bytes; it takes part in EmptyData instead.
INSTANTIATE_TEST_SUITE_P(Kinds, InputContract,
                         ::testing::Values(In::File, In::Bytes, In::BytesRange, In::BytesCopy, In::Memory,
                                           In::Consecutive),
                         param_name<In>);

// Every kind over no bytes at all.
TEST(InputContract, EmptyData) {
  tavtest::TempDir dir;
  // Every move and seek is clamped to 0 here, yet to_begin and to_end still answer 1: having no
  // data is not a failure, unlike being closed.
  const Row row{"no data",
                {{Op::IsClosed, 0, 0},
                 {Op::Get, 0, -1},
                 {Op::Read, 8, 0},
                 {Op::AtEnd, 0, 1},
                 {Op::Tell, 0, 0},
                 {Op::Size, 0, 0},
                 {Op::Move, 5, 0},
                 {Op::Move, -5, 0},
                 {Op::Skip, 3, 0},
                 {Op::SeekEnd, 0, 0},
                 {Op::SeekBegin, 4, 0},
                 {Op::ToBegin, 0, 1},
                 {Op::ToEnd, 0, 1},
                 {Op::Unget, 0, 0}}};
  for (In k : {In::File, In::Bytes, In::BytesRange, In::BytesCopy, In::Memory, In::Consecutive, In::Empty})
    run_input_row(k, row, {}, dir);
}

// ---- outputs ----

enum class Out { File, Bytes, Memory };
const char* name_of(Out k) {
  switch (k) {
    case Out::File: return "file";
    case Out::Bytes: return "byte array";
    case Out::Memory: return "memory";
  }
  return "?";
}

enum class W { Put, Write, Skip, Tell, Size, ToBegin, ToEnd, Move, SeekBegin, SeekEnd, Unput };

struct WStep {
  W op;
  std::int32_t arg;
  std::int32_t want;
  std::vector<std::pair<Out, std::int32_t>> except = {};
};

// The bytes list doubles as a length check for files and memory, whose data must match it exactly.
struct WRow {
  const char* name;
  std::vector<WStep> steps;
  std::vector<std::uint8_t> bytes;                // the data afterwards
  std::vector<std::uint8_t> bytes_in_array = {};  // the byte array's first bytes, when they differ
};

// The byte array answers with this as its size and its end, so it appears in the exceptions. It
// must hold at least the longest row's data, now 13 bytes.
constexpr std::int32_t kCapacity = 64;

// A Write step writes the next bytes of the sequence 0x30, 0x31, ...
void run_output_row(Out kind, const WRow& row, const tavtest::TempDir& dir) {
  SCOPED_TRACE(std::string(name_of(kind)) + ", " + row.name);
  // Starts as zeros, so places in the array that no step writes compare as 0.
  std::vector<std::uint8_t> array(kCapacity, 0);
  std::unique_ptr<OutputStorage> s;
  std::string path = dir.file(std::string("out-") + row.name);
  switch (kind) {
    case Out::File: {
      auto f = std::make_unique<FileOutputStorage>();
      ASSERT_TRUE(f->open(path));
      s = std::move(f);
      break;
    }
    case Out::Bytes: s = std::make_unique<ByteArrayOutputStorage>(array.data(), kCapacity); break;
    case Out::Memory: s = std::make_unique<MemoryOutputStorage>(4); break;
  }
  // Carries on from one Write step to the next within a row and starts again at 0x30 for each row.
  std::uint8_t next = 0x30;
  for (std::size_t i = 0; i < row.steps.size(); ++i) {
    const WStep& st = row.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    std::int32_t want = st.want;
    for (auto [k, v] : st.except) {
      if (k == kind) want = v;
    }
    std::int32_t got = 0;
    switch (st.op) {
      case W::Put: got = s->put(st.arg); break;
      case W::Write: {
        std::vector<std::uint8_t> src;
        // A count of 0 or -3 adds nothing, so write gets an empty source and has to answer 0
        // without reading from it.
        for (int j = 0; j < st.arg; ++j) src.push_back(next++);
        got = s->write(src.data(), st.arg);
        break;
      }
      case W::Skip: got = s->skip(st.arg); break;
      case W::Tell: got = s->tell(); break;
      case W::Size: got = s->size(); break;
      case W::ToBegin: got = s->to_begin(); break;
      case W::ToEnd: got = s->to_end(); break;
      case W::Move: got = s->move(st.arg); break;
      case W::SeekBegin: got = s->seek_from_begin(st.arg); break;
      case W::SeekEnd: got = s->seek_from_end(st.arg); break;
      case W::Unput: got = s->unput(); break;
    }
    EXPECT_EQ(got, want);
  }
  // The caller owns the new input. Converting also closes the writer, which the next checks and
  // the reading of the file on disk rely on.
  std::unique_ptr<InputStorage> in(s->to_input());
  ASSERT_NE(in, nullptr);
  EXPECT_TRUE(s->is_closed());
  EXPECT_EQ(in->tell(), 0);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(in->size()));
  EXPECT_EQ(in->read(data.data(), in->size()), in->size());
  if (kind == Out::Bytes) {
    EXPECT_EQ(data.size(), std::size_t{kCapacity});  // the whole array, not what was written
    const auto& want = row.bytes_in_array.empty() ? row.bytes : row.bytes_in_array;
    // Cuts the 64 bytes read down to the length of the expected list, so what lies beyond it is
    // not compared.
    data.resize(want.size());
    EXPECT_EQ(data, want);
  } else {
    EXPECT_EQ(data, row.bytes);
  }
  if (kind == Out::File) {
    // Looks at the file itself as well, independently of the input storage that was just checked.
    EXPECT_EQ(tavtest::read_file(path), row.bytes);
  }
}

// In "seeks", a seek to -1 from the end lands on 7 in files and memory, and 0xBB replaces 0x37.
// The byte array lands on 63, so 0xBB falls outside the compared bytes and the row needs its
// second list.
const std::vector<WRow>& output_rows() {
  // In "skip across the end", ten bytes and a move by -2 give position 8; skipping 5 passes two
  // written bytes and appends three zeros, which makes 13.
  static const std::vector<WRow> rows = {
      {"put and write",
       {{W::Put, 0x41, 0x41},
        {W::Put, 0x1FF, 0xFF},
        {W::Write, 5, 5},
        {W::Write, 0, 0},
        {W::Write, -3, 0},
        {W::Tell, 0, 7},
        {W::Size, 0, 7, {{Out::Bytes, kCapacity}}}},
       {0x41, 0xFF, 0x30, 0x31, 0x32, 0x33, 0x34}},
      {"move back and overwrite",
       {{W::Write, 6, 6},
        {W::Move, -2, -2},
        {W::Put, 0x99, 0x99},
        {W::Tell, 0, 5},
        {W::Move, -100, -5},
        {W::Move, 100, 6, {{Out::Bytes, kCapacity}}},
        {W::Tell, 0, 6, {{Out::Bytes, kCapacity}}}},
       {0x30, 0x31, 0x32, 0x33, 0x99, 0x35}},
      {"seeks",
       {{W::Write, 8, 8},
        {W::SeekBegin, 3, 3},
        {W::Put, 0xAA, 0xAA},
        {W::SeekBegin, -2, 0},
        {W::Tell, 0, 0},
        {W::SeekEnd, -1, -1},
        {W::Tell, 0, 7, {{Out::Bytes, kCapacity - 1}}},
        {W::Put, 0xBB, 0xBB},
        {W::SeekEnd, 5, 0}},
       {0x30, 0x31, 0x32, 0xAA, 0x34, 0x35, 0x36, 0xBB},
       {0x30, 0x31, 0x32, 0xAA, 0x34, 0x35, 0x36, 0x37}},
      {"skip past the end gives zeros",
       {{W::Write, 4, 4},
        {W::Skip, 3, 3},
        {W::Tell, 0, 7},
        {W::Size, 0, 7, {{Out::Bytes, kCapacity}}},
        {W::Put, 0x55, 0x55},
        {W::Skip, 0, 0}},
       {0x30, 0x31, 0x32, 0x33, 0, 0, 0, 0x55}},
      // Skipping over data already written leaves it alone.
      {"skip inside the data",
       {{W::Write, 8, 8},
        {W::ToBegin, 0, 1},
        {W::Skip, 3, 3},
        {W::Tell, 0, 3},
        {W::Skip, 5, 5},
        {W::Size, 0, 8, {{Out::Bytes, kCapacity}}}},
       {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37}},
      {"skip across the end",
       {{W::Write, 10, 10},
        {W::Move, -2, -2},
        {W::Skip, 5, 5},
        {W::Tell, 0, 13},
        {W::Size, 0, 13, {{Out::Bytes, kCapacity}}}},
       {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0, 0, 0}},
      {"unput",
       {{W::Unput, 0, 0},
        {W::Write, 3, 3},
        {W::Unput, 0, 1},
        {W::Tell, 0, 2},
        {W::Put, 0x77, 0x77},
        {W::Size, 0, 3, {{Out::Bytes, kCapacity}}}},
       {0x30, 0x31, 0x77}},
      {"to_begin and to_end",
       {{W::Write, 5, 5},
        {W::ToBegin, 0, 1},
        {W::Tell, 0, 0},
        {W::ToEnd, 0, 1},
        {W::Tell, 0, 5, {{Out::Bytes, kCapacity}}}},
       {0x30, 0x31, 0x32, 0x33, 0x34}},
  };
  return rows;
}

class OutputContract : public ::testing::TestWithParam<Out> {};

TEST_P(OutputContract, EveryRow) {
  tavtest::TempDir dir;
  // The rows share the directory, so their names must differ for each to get its own output file.
  for (const WRow& row : output_rows()) run_output_row(GetParam(), row, dir);
}

INSTANTIATE_TEST_SUITE_P(Kinds, OutputContract, ::testing::Values(Out::File, Out::Bytes, Out::Memory), param_name<Out>);

}  // namespace
