// Raw line writers: round trips through every storage kind, exact storage offsets, buffering,
// the factories' checks in order, short storages, failed moves and a failed final flush.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/alloc_fail.h"
#include "core/rawio_support.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/memory_storage.h"
#include "tav/core/read_raw.h"
#include "tav/core/write_data.h"

namespace {

using rawio_test::Kind;
using rawio_test::reversed;
using Lines = std::vector<std::vector<std::uint8_t>>;

TavRoot* source_of(const TavHeader& h, const Lines& lines, const std::string& name = "R") {
  return tavtest::LinesReader::create(h, lines, name);
}

// The factories answer a TavRoot*, and this reaches the calls that belong to the writer. The
// result is null for a null link or one of another kind, so check the link before using it.
TavWriteData* writer_of(TavRoot* link) { return dynamic_cast<TavWriteData*>(link); }

// stride is the number of bytes from one stored line to the next and may not be less than the
// packed line: 13 one-bit pixels take 2 bytes at stride 3, and 5 pixels of 3 samples take 15 at
// stride 17.
struct Row {
  std::int32_t width, bits, samples, stride, height;
};
// 10-byte lines at stride 16; 4 lines of stride 8 (bottom-up the first at 24); packed 1-bit lines;
// 3-sample pixels at an odd stride; a stride equal to the line; strides of 3000 and 10000.
const Row kRows[] = {{10, 8, 1, 16, 10}, {8, 8, 1, 8, 4},       {13, 1, 1, 3, 7},      {5, 8, 3, 17, 4},
                     {6, 16, 1, 12, 1},  {2500, 8, 1, 3000, 5}, {9000, 8, 1, 10000, 3}};

// Written with TavWriteRaw (or TavWriteMemory for a top-down plain byte array), then checked byte by
// byte in the storage and read back with TavReadRaw (TavReadRawFromByteArray for byte arrays).
TEST(RawioWriteRaw, RoundTripsThroughEveryKindAtExactOffsets) {
  tavtest::TempDir dir;
  const auto live = TavRoot::live_count();
  for (const Row& row : kRows)
    for (Kind kind : {Kind::bytes, Kind::file, Kind::memory, Kind::buffered})
      for (bool bottom_up : {false, true})
        for (bool reverse : {false, true})
          for (bool memory_writer : {false, true}) {
            // TavWriteMemory::create() has no direction or bit-order argument and writes to a
            // plain array, so one combination of these loops applies to it.
            if (memory_writer && (kind != Kind::bytes || bottom_up || reverse)) continue;
            SCOPED_TRACE(std::string(rawio_test::kind_name(kind)) + " width " + std::to_string(row.width) + " stride " +
                         std::to_string(row.stride) + (bottom_up ? " bottom-up" : "") + (reverse ? " reversed" : "") +
                         (memory_writer ? " TavWriteMemory" : ""));
            const TavHeader h = tavtest::raw_header(row.width, row.height, row.bits, row.samples);
            const auto line_bytes = static_cast<std::int32_t>(h.raw_line_bytes());
            const auto lines = rawio_test::image_lines(line_bytes, row.height);
            const std::int32_t extent = row.stride * row.height;
            rawio_test::Output out(kind, extent, dir);
            tavtest::StatusScope scope;
            // The 0xEE fill makes the padding visible: a writer that skipped the bytes after a
            // line instead of setting them to 0 would leave 0xEE there.
            std::vector<std::uint8_t> caller_array(static_cast<std::size_t>(extent), 0xEE);
            TavRoot* w = memory_writer
                             ? TavWriteMemory::create(source_of(h, lines), caller_array.data(), row.stride, extent)
                             : TavWriteRaw::create(source_of(h, lines), out.storage(), row.stride, bottom_up, reverse);
            ASSERT_NE(w, nullptr);
            std::int64_t n = 0;
            // write() answers the stride and not the shorter line length, then 0 once the lines
            // are used up. The status tells this normal end, 1, from a failure, which can also
            // answer 0.
            for (int r; (r = writer_of(w)->write()) != 0; ++n) EXPECT_EQ(r, row.stride);
            EXPECT_EQ(n, row.height);
            EXPECT_EQ(writer_of(w)->status(), 1);
            if (!memory_writer) {
              const std::int32_t after = bottom_up ? row.stride : extent;  // bottom-up ends after the top line
              EXPECT_EQ(writer_of(w)->output()->tell(), after);
            }
            w->end();
            EXPECT_TRUE(scope.messager.reports.empty());
            // The bytes are compared after end(), because until then some of them may still sit in
            // the writer's own buffer.
            const auto stored = memory_writer ? caller_array : out.bytes();
            ASSERT_EQ(stored.size(), static_cast<std::size_t>(extent));
            for (std::int32_t y = 0; y < row.height; ++y) {
              const std::int32_t at = (bottom_up ? row.height - 1 - y : y) * row.stride;
              std::vector<std::uint8_t> want = lines[static_cast<std::size_t>(y)];
              if (reverse) std::transform(want.begin(), want.end(), want.begin(), reversed);
              want.resize(static_cast<std::size_t>(row.stride), 0);  // the bytes after the line are 0
              ASSERT_EQ(std::vector<std::uint8_t>(stored.begin() + at, stored.begin() + at + row.stride), want)
                  << "line " << y << " at " << at;
            }
            TavRoot* back;
            // Declared outside the branch so that the storage it holds is still there when the
            // reader is used and ended below.
            rawio_test::Input in;
            if (kind == Kind::bytes) {
              back = TavReadRawFromByteArray::create(stored.data(), h, row.stride, bottom_up, reverse);
            } else {
              in = rawio_test::make_input(kind, stored, dir);
              back = TavReadRaw::create(in.storage.get(), h, row.stride, bottom_up, reverse);
            }
            // Reading with the same stride and flags undoes the line order and the bit order and
            // drops the padding, so the original lines must come back.
            EXPECT_EQ(tavtest::read_all(tav_as_read(back)), lines);
            back->end();
            EXPECT_EQ(TavRoot::live_count(), live);
          }
}

// A top-down file at stride 3000 gets a buffer of two lines, 6000 bytes, while stride 10000 gets
// none. Bottom-up, the buffer holds a single line of 100 bytes. Memory and byte-array storages are
// written to directly.
TEST(RawioWriteRaw, OwnBufferOnlyWhereTheStorageNeedsOne) {
  tavtest::TempDir dir;
  struct Case {
    Kind kind;
    int stride;
    bool bottom_up;
    int own;  // size of the writer's own buffer, 0 for none
  };
  for (Case c :
       {Case{Kind::file, 3000, false, 6000}, Case{Kind::file, 10000, false, 0}, Case{Kind::file, 100, true, 100},
        Case{Kind::memory, 100, false, 0}, Case{Kind::bytes, 100, false, 0}, Case{Kind::buffered, 3000, false, 0}}) {
    SCOPED_TRACE(std::string(rawio_test::kind_name(c.kind)) + " stride " + std::to_string(c.stride));
    const TavHeader h = tavtest::raw_header(c.stride, 3);
    rawio_test::Output out(c.kind, c.stride * 3, dir);
    TavRoot* w = TavWriteRaw::create(tavtest::LinesReader::create(h), out.storage(), c.stride, c.bottom_up, false);
    EXPECT_EQ(writer_of(w)->own_buffer() ? writer_of(w)->own_buffer()->buffer_size() : 0, c.own);
    if (c.kind == Kind::buffered) {
      // A storage that buffers for itself reports the same 6000 bytes that a plain file gets at
      // this stride, and the writer adds no second layer: output() is the storage that was passed
      // in.
      EXPECT_EQ(dynamic_cast<Bufferable*>(out.storage())->buffer_size(), 6000);
      EXPECT_EQ(writer_of(w)->output(), out.storage());
    }
    tavtest::run_writer(w);
    w->end();
    EXPECT_EQ(out.bytes().size(), static_cast<std::size_t>(c.stride * 3));
  }
}

// A coded-data reader for the factory's first check.
class CodedTiles : public TavReadCodeTiles {
 public:
  static CodedTiles* make() { return new CodedTiles; }
  // The header describes plain raw lines, so the refusal with -5 must come from the class of the
  // link and not from its encode type.
  void header(TavHeader& out) const override { out = tavtest::raw_header(8, 2); }
  int read(std::uint8_t*) override { return 0; }
  void reset() override {}
};

// The order shows in the cases with more than one fault. The tiles reader comes with a null
// storage and stride 0 and still gets -5, and the coded lines with stride 0 get -2, not the -3
// they get once the stride is valid.
TEST(RawioWriteRaw, CreateChecksInOrder) {
  const TavHeader raw = tavtest::raw_header(10, 2);
  TavHeader coded = raw;
  coded.encode_type = kTavRLE;
  MemoryOutputStorage open(64);
  MemoryOutputStorage closed(64);
  closed.close();
  enum Input { none, tiles, raw_lines, coded_lines };
  struct Case {
    const char* what;
    Input input;
    OutputStorage* storage;
    // For the last case, 2 lines of 1 << 30 bytes make 2^31, one more than a signed 32-bit
    // position can hold.
    int stride;
    int code;
  };
  const Case cases[] = {
      {"coded-data reader, before the storage check", tiles, nullptr, 0, -5},
      {"no link", none, &open, 10, -2},
      {"no storage", raw_lines, nullptr, 10, -2},
      {"closed storage", raw_lines, &closed, 10, -2},
      {"stride 0, before the encode type", coded_lines, &open, 0, -2},
      {"encode type 15", coded_lines, &open, 10, -3},
      {"stride below the line", raw_lines, &open, 9, -2},
      {"negative stride", raw_lines, &open, -10, -2},
      {"lines beyond 32-bit positions", raw_lines, &open, 1 << 30, -2},
  };
  const auto live = TavRoot::live_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TavRoot* link = c.input == tiles         ? static_cast<TavRoot*>(CodedTiles::make())
                    : c.input == raw_lines   ? tavtest::LinesReader::create(raw)
                    : c.input == coded_lines ? tavtest::LinesReader::create(coded)
                                             : nullptr;
    {
      // With true, a failure is recorded and create() answers null instead of raising.
      tavtest::StatusScope scope(true);
      EXPECT_EQ(TavWriteRaw::create(link, c.storage, c.stride, false, false), nullptr);
      ASSERT_EQ(scope.messager.reports.size(), 1u);
      EXPECT_EQ(scope.messager.reports[0].code, c.code);
      EXPECT_EQ(scope.messager.reports[0].text, "TavWriteRaw::create()");
      if (link) {
        EXPECT_EQ(link->lock_state(), 3);  // abandoned, still the caller's
      }
    }
    // Outside the scope the same refusal raises TavStatus. The link was refused once already and
    // is passed in again, so a failed create() must not have freed it.
    EXPECT_THROW(TavWriteRaw::create(link, c.storage, c.stride, true, false), TavStatus);
    if (link) link->end();
  }
  EXPECT_EQ(TavRoot::live_count(), live);
}

// These refusals share the code -2, and the link stays with the caller, who ends it below. The
// stride of 8 fails because the lines are 10 bytes long.
TEST(RawioWriteMemory, CreateChecks) {
  std::uint8_t buffer[64];
  const TavHeader h = tavtest::raw_header(10, 2);
  struct Case {
    const char* what;
    bool link;
    void* buffer;
    int stride, size;
  };
  const Case cases[] = {{"no link", false, buffer, 10, 64},       {"no buffer", true, nullptr, 10, 64},
                        {"stride 0", true, buffer, 0, 64},        {"size 0", true, buffer, 10, 0},
                        {"negative size", true, buffer, 10, -64}, {"stride below the line", true, buffer, 8, 64}};
  const auto live = TavRoot::live_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TavRoot* link = c.link ? tavtest::LinesReader::create(h) : nullptr;
    tavtest::StatusScope scope(true);
    EXPECT_EQ(TavWriteMemory::create(link, c.buffer, c.stride, c.size), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, "TavWriteMemory::create"));
    if (link) link->end();
  }
  EXPECT_EQ(TavRoot::live_count(), live);
}

// Takes bytes only below a limit; optionally refuses to move back.
class LimitedOutput : public StreamDecorator<OutputStorage> {
 public:
  // The base receives the address of memory_ before memory_ is constructed, which holds as long as
  // the base constructor does no more than keep it.
  LimitedOutput(std::int32_t limit, bool refuse_back)
      : StreamDecorator<OutputStorage>(&memory_), limit_(limit), refuse_back_(refuse_back) {}
  std::int32_t write(const void* src, std::int32_t n) override {
    // Passes on what still fits below the limit: with a limit of 250 and the position at 200, a
    // write of 100 stores 50. At or past the limit the clamp gives 0, so the count never turns
    // negative.
    return StreamDecorator<OutputStorage>::write(src, std::clamp(limit_ - tell(), 0, n));
  }
  std::int32_t move(std::int32_t delta) override {
    // Answering 0 tells the caller that the position did not move; forward moves still go through.
    return refuse_back_ && delta < 0 ? 0 : StreamDecorator<OutputStorage>::move(delta);
  }

 private:
  MemoryOutputStorage memory_{64};
  std::int32_t limit_;
  bool refuse_back_;
};

TEST(RawioWriteRaw, StorageThatTakesFewerBytesFailsTheWrite) {
  const TavHeader h = tavtest::raw_header(8, 4);
  const auto live = TavRoot::live_count();
  {
    // A byte array one and a half strides long: the first line fits, the second does not.
    std::uint8_t array[12];
    ByteArrayOutputStorage storage(array, 12);
    tavtest::StatusScope scope(true);
    TavRoot* w = TavWriteRaw::create(tavtest::LinesReader::create(h), &storage, 8, false, false);
    // The second line finds 4 of the 8 bytes it needs. The call then answers 0 instead of the 4
    // bytes taken, and the status gives the reason.
    EXPECT_EQ(writer_of(w)->write(), 8);
    EXPECT_EQ(writer_of(w)->write(), 0);
    EXPECT_EQ(writer_of(w)->status(), -11);
    EXPECT_TRUE(scope.messager.has(-11, "TavWriteRaw::write() - can't write."));
    w->end();
  }
  {
    // A messager that turns the failure into a warning lets the writer go on.
    std::uint8_t array[12];
    tavtest::StatusScope scope(true);
    scope.messager.rewrite_to = 2;
    TavRoot* w = TavWriteMemory::create(tavtest::LinesReader::create(h), array, 8, 12);
    EXPECT_EQ(writer_of(w)->write(), 8);
    // With the status rewritten to 2, the same shortage answers the 4 bytes that fitted and not 0,
    // so the return value depends on how the messager rates the failure.
    EXPECT_EQ(writer_of(w)->write(), 4);
    EXPECT_EQ(writer_of(w)->status(), 2);
    w->end();
  }
  {
    // With the default observer the failure raises out of write.
    std::uint8_t array[4];
    TavRoot* w = TavWriteMemory::create(tavtest::LinesReader::create(h), array, 8, 4);
    // The status is set before the exception leaves write(), so it can be read afterwards, and the
    // writer still has to be ended.
    EXPECT_THROW(writer_of(w)->write(), TavStatus);
    EXPECT_EQ(writer_of(w)->status(), -11);
    w->end();
  }
  {
    // Bottom-up over a storage that cannot move back.
    LimitedOutput storage(1000, true);
    tavtest::StatusScope scope(true);
    TavRoot* w = TavWriteRaw::create(tavtest::LinesReader::create(h), &storage, 8, true, false);
    // The limit of 1000 has room for the 32 bytes of the image, so what fails here is the move and
    // not a short write.
    EXPECT_EQ(writer_of(w)->write(), 0);
    EXPECT_EQ(writer_of(w)->status(), -16);
    EXPECT_TRUE(scope.messager.has(-16, "TavWriteRaw::write() - can't seek."));
    w->end();
  }
  EXPECT_EQ(TavRoot::live_count(), live);
}

// Buffered lines count as written before the storage has seen them, so a full storage comes to
// light as late as the flush. The failure must then appear once: as the status of the write() that
// finds the end, or as a report from end() if that call was never made.
TEST(RawioWriteRaw, AFailedFinalFlushIsTheStatusOfTheLastWrite) {
  const TavHeader h = tavtest::raw_header(100, 10);
  const auto live = TavRoot::live_count();
  for (bool returning : {true, false}) {
    SCOPED_TRACE(returning);
    // Every line fits the writer's buffer; the storage takes only 250 of the 1000 bytes.
    LimitedOutput storage(250, false);
    tavtest::StatusScope scope(returning);
    bool freed = false;
    auto* source = tavtest::LinesReader::create(h);
    // The source sits behind a PassProcess, so this flag shows that ending the writer frees the
    // chain down to its far end, even after a failure.
    source->recorder.freed = &freed;
    TavRoot* w = TavWriteRaw::create(tavtest::PassProcess::create(source), &storage, 100, false, false);
    ASSERT_NE(writer_of(w)->own_buffer(), nullptr);
    // Ten calls succeed although the storage has room for two and a half lines, because the data
    // goes to the buffer.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(writer_of(w)->write(), 100);
    // The call that finds the end writes the buffer out and fails with it.
    if (returning) {
      EXPECT_EQ(writer_of(w)->write(), 0);
    } else {
      try {
        writer_of(w)->write();
        ADD_FAILURE() << "the last write did not raise";
      } catch (const TavStatus& s) {
        EXPECT_EQ(s.code, -11);
      }
    }
    EXPECT_EQ(writer_of(w)->status(), -11);
    EXPECT_EQ(writer_of(w)->write(), 0);
    w->end();  // nothing is raised twice
    EXPECT_TRUE(freed);
    // The text names end() although the failure came out of write(). The one report counted below
    // shows that the later w->end() did not flush again.
    EXPECT_TRUE(scope.messager.has(-11, "TavWriteData::end() - can't write data."));
    EXPECT_EQ(scope.messager.reports.size(), 1u);
    EXPECT_EQ(TavRoot::live_count(), live);
  }
  // Ended by a holder before the end of the lines: the flush at end still reports.
  LimitedOutput storage(250, false);
  tavtest::StatusScope scope;
  {
    // Ten lines are written but the eleventh call, which would find the end, is left out. The
    // holder's destructor ends the writer, so the report can be checked only after this block.
    TavHolder<TavRoot> holder(TavWriteRaw::create(tavtest::LinesReader::create(h), &storage, 100, false, false));
    for (int i = 0; i < 10; ++i) writer_of(holder.get())->write();
  }
  EXPECT_TRUE(scope.messager.has(-11, "TavWriteData::end() - can't write data."));
  EXPECT_EQ(TavRoot::live_count(), live);
}

// skip is the number of allocations that succeed before one fails. Reversing bits adds an
// allocation ahead of the line buffer, so skip 3 hits the reverser when reverse is true and the
// line buffer when it is false. A new allocation in create() shifts these numbers.
TEST(RawioWriteRaw, AllocationFailuresReportAndFailTheFactory) {
  tavtest::TempDir dir;
  const TavHeader h = tavtest::raw_header(10, 3);
  struct Case {
    int skip;
    bool reverse;
    const char* text;
  };
  // The writer itself, its buffer object, the buffer's bytes, the bit reverser, the line buffer.
  const Case cases[] = {{0, false, "tav_create_end()"},         {1, false, "TavWriteData::initiate()"},
                        {2, false, "TavWriteData::initiate()"}, {3, true, "TavWriteData::initiate()"},
                        {3, false, "TavWriteRaw::initiate()"},  {4, true, "TavWriteRaw::initiate()"}};
  const auto live = TavRoot::live_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skip);
    rawio_test::Output out(Kind::file, 0, dir);
    // Created before the failure is armed, so its own allocations do not use up the skip count.
    TavRoot* source = tavtest::LinesReader::create(h);
    tavtest::StatusScope scope(true);
    {
      tavtest::NothrowFailure fail(c.skip);
      EXPECT_EQ(TavWriteRaw::create(source, out.storage(), 10, false, c.reverse), nullptr);
      // Shows that the armed failure was really reached; a null result alone could have another
      // cause.
      EXPECT_TRUE(fail.failed());
    }
    EXPECT_TRUE(scope.messager.has(-1, c.text));
    source->end();
    EXPECT_EQ(TavRoot::live_count(), live);
  }
  std::uint8_t array[30];
  TavRoot* source = tavtest::LinesReader::create(h);
  {
    tavtest::StatusScope scope(true);
    tavtest::NothrowFailure fail(0);
    EXPECT_EQ(TavWriteMemory::create(source, array, 10, 30), nullptr);
    EXPECT_TRUE(scope.messager.has(-1, "TavWriteMemory::TavWriteMemory()"));
  }
  source->end();
  EXPECT_EQ(TavRoot::live_count(), live);
}

// A byte array through TavReadRawFromByteArray into TavWriteMemory: the lines arrive, every link goes.
TEST(RawioChain, ByteArrayToMemoryFreesEveryLink) {
  const auto live = TavRoot::live_count();
  const TavHeader h = tavtest::raw_header(7, 5, 8, 3);  // 21-byte lines
  const auto lines = rawio_test::image_lines(21, 5);
  // Stored bottom-up at stride 24, written top-down at stride 21: the image comes out flipped back.
  std::vector<std::uint8_t> source(24 * 5, 0xEE);
  for (int y = 0; y < 5; ++y) std::copy(lines[y].begin(), lines[y].end(), source.begin() + (4 - y) * 24);
  std::vector<std::uint8_t> target(21 * 5, 0);
  TavRoot* reader = TavReadRawFromByteArray::create(source.data(), h, 24, true, false);
  // From here on the writer owns the reader, so the single end() below has to free both.
  TavRoot* writer = TavWriteMemory::create(reader, target.data(), 21, 21 * 5);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(tavtest::run_writer(writer), 5);
  writer->end();
  EXPECT_EQ(TavRoot::live_count(), live);
  for (int y = 0; y < 5; ++y)
    EXPECT_EQ(std::vector<std::uint8_t>(target.begin() + y * 21, target.begin() + (y + 1) * 21), lines[y]);
}

}  // namespace

// The end of the input counts as a normal end only after as many lines as the header promises.
// With 0 or 4 lines out of 10, the lines that came are written, and the next call then fails.
TEST(RawioWriteRaw, AnInputShorterThanItsHeaderIsAFailure) {
  for (std::size_t delivered : {std::size_t{0}, std::size_t{4}}) {
    tavtest::StatusScope scope(true);
    const TavHeader h = tavtest::raw_header(8, 10);
    MemoryOutputStorage out(64);
    TavRoot* w = TavWriteRaw::create(tavtest::LinesReader::create(h, std::vector<std::vector<std::uint8_t>>(
                                                                         delivered, std::vector<std::uint8_t>(8, 7))),
                                     &out, 8, false, false);
    ASSERT_NE(w, nullptr);
    // The count covers the lines that were written, so it looks like an ordinary run; the status
    // is what tells a cut-off image from a whole one.
    EXPECT_EQ(tavtest::run_writer(w), static_cast<int>(delivered));
    EXPECT_EQ(writer_of(w)->status(), -11) << delivered;
    EXPECT_TRUE(scope.messager.has(-11, "TavWriteRaw::write() - the input ended before its last line."));
    w->end();
  }
}
