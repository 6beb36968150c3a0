// Readers whose node decodes the bytes of a storage, and the bridge that decodes a link of coded
// bytes with such a reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "support/test_codec.h"
#include "support/image_source.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/memory_storage.h"
#include "tav/core/tessaly_read.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<Bytes>;
using codectest::NodeLog;
using codectest::NodePlan;

// A minimal concrete reader: the base class asks create_instance for a node when the reader is
// initiated and again at each reset, and the node decodes from stream(). What the node does is set
// by the plan, and what happened to it is counted in the log.
class DecodeReader : public TavReadRasterTessaly {
 public:
  static DecodeReader* create(InputStorage* storage, const NodePlan& plan, std::shared_ptr<NodeLog> log,
                              bool no_node = false) {
    // The holder keeps the new reader until tav_create_end has initiated it. If that fails the
    // caller gets null and the reader is already gone together with its node.
    TavHolder<DecodeReader> holder(new DecodeReader(storage, plan, std::move(log), no_node));
    return tav_create_end(holder);
  }

 protected:
  DecodeReader(InputStorage* storage, const NodePlan& plan, std::shared_ptr<NodeLog> log, bool no_node)
      : TavReadRasterTessaly(storage), plan_(plan), log_(std::move(log)), no_node_(no_node) {}
  // A virtual hook that uses plan_ and log_, so it must run after construction, never from the
  // base constructor. Returning null stands for a decoder that could not be made.
  TessalyNode* create_instance() override {
    return no_node_ ? nullptr : codectest::make_decode_node(stream(), plan_, log_);
  }

 private:
  // Held by value because callers pass a temporary NodePlan{}, and a reset needs the plan again
  // long after that has gone.
  NodePlan plan_;
  // Shared with the test, so the counts can still be read after end() has destroyed the reader.
  std::shared_ptr<NodeLog> log_;
  bool no_node_;
};

Lines rows(std::int32_t n, std::int32_t width) {
  Lines out;
  for (std::int32_t y = 0; y < n; ++y) {
    Bytes r;
    // Pixel x of row y is y * 16 + x + 1, so row 2 of width 3 is 33, 34, 35. With the sizes used
    // here no pixel is 0 or 0xAB, so real lines cannot be mistaken for zero lines or for an
    // unwritten buffer.
    for (std::int32_t x = 0; x < width; ++x) r.push_back(static_cast<std::uint8_t>(y * 16 + x + 1));
    out.push_back(r);
  }
  return out;
}

// 3 x 10 gray pixels after two bytes that are not the reader's, with two more rows than the height.
struct Coded {
  Coded() {
    bytes = {0xEE, 0xEE};
    const Bytes c = codectest::encode(3, 10, 0x00080048, rows(12, 3));
    bytes.insert(bytes.end(), c.begin(), c.end());
    // Built only once bytes is complete, because the insert above may move the vector's buffer.
    // bytes is also declared before storage and so outlives it.
    storage = std::make_unique<ByteArrayInputStorage>(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    // The reader has to start at the storage's current position; decoding from offset 0 would meet
    // 0xEE 0xEE instead of the coded header.
    storage->move(2);
  }
  Bytes bytes;
  std::unique_ptr<ByteArrayInputStorage> storage;
};

// Every line, read into a buffer of 0xAB: a byte left unwritten shows.
Lines read_all(TavRead* r) { return tavtest::read_lines(r, SIZE_MAX, 0, 0, 0xAB); }

TEST(TavReadRasterTessaly, DeliversTheHeadersHeightFromTheStoragePosition) {
  Coded coded;
  auto log = std::make_shared<NodeLog>();
  DecodeReader* r = DecodeReader::create(coded.storage.get(), NodePlan{}, log);
  ASSERT_NE(r, nullptr);
  TavHeader h(r);
  EXPECT_EQ(h.width, 3);
  EXPECT_EQ(h.height, 10);
  EXPECT_EQ(h.color_type, TavColorType::s_gray());
  EXPECT_EQ(r->line_size(), 3);
  EXPECT_EQ(read_all(r), rows(10, 3));
  // Twelve rows were coded, but the node is asked for ten: the height in the header is the limit,
  // not the end of the data.
  EXPECT_EQ(log->lines, 10);
  r->end();
  EXPECT_EQ(log->freed, 1);
}

TEST(TavReadRasterTessaly, AFailedNodeGivesConstantLinesReportedToTheEnd) {
  // Negative statuses are all reported as 4, while 0 and 2 are reported as they are. Only 2 leaves
  // the node in use.
  const struct {
    std::int32_t status, reported;
    bool real_lines;  // lines 4 to 10 still come from the node
  } cases[] = {{-3, 4, false}, {-1, 4, false}, {-11, 4, false}, {-14, 4, false}, {0, 0, false}, {2, 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    tavtest::StatusScope scope(true);
    Coded coded;
    auto log = std::make_shared<NodeLog>();
    NodePlan plan;
    plan.fail_line = 4;
    plan.fail_status = c.status;
    DecodeReader* r = DecodeReader::create(coded.storage.get(), plan, log);
    const Lines out = read_all(r);
    ASSERT_EQ(out.size(), 10u);
    const Lines want = rows(10, 3);
    for (std::size_t y = 0; y < 10; ++y)
      EXPECT_EQ(out[y], y < 3 || c.real_lines ? want[y] : Bytes(3, 0)) << "line " << y;
    EXPECT_EQ(log->lines, c.real_lines ? 10 : 4);  // a failed node is not asked again
    EXPECT_EQ(scope.messager.reports.size(), 7u);
    for (const auto& rep : scope.messager.reports) {
      EXPECT_EQ(rep.code, c.reported);
      EXPECT_EQ(rep.text, "TavReadTessaly::read()");
    }
    // The observer hears of status 0 only. The codes 4 and 2 are positive and reach the messager
    // alone.
    EXPECT_EQ(scope.observer.notified, c.reported == 0 ? 7 : 0);
    r->end();
  }
}

TEST(TavReadRasterTessaly, ResetDecodesAgainFromTheFirstLineWithANewNode) {
  Coded coded;
  auto log = std::make_shared<NodeLog>();
  DecodeReader* r = DecodeReader::create(coded.storage.get(), NodePlan{}, log);
  Bytes line(3);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(r->read(line.data()), 3);
  // Four lines are already read. The reset frees the old node and makes another, which must find
  // the coded data from its beginning again, at the offset where the reader started.
  r->reset();
  EXPECT_EQ(log->made, 2);
  EXPECT_EQ(log->freed, 1);
  EXPECT_EQ(r->lines_left(), 10);
  EXPECT_EQ(read_all(r), rows(10, 3));
  r->reset();
  ASSERT_EQ(r->skip(7), 7);
  // Three lines remain after the seven, and skip returns the lines really passed over, not the
  // hundred asked for.
  EXPECT_EQ(r->skip(100), 3);
  EXPECT_EQ(r->read(line.data()), 0);
  r->end();
  // One node from the creation and one from each of the two resets, the last freed by end().
  EXPECT_EQ(log->freed, 3);
}

TEST(TavReadRasterTessaly, ANodeThatCannotStartFailsTheStart) {
  const struct {
    bool no_node;
    // A missing node is reported as -1. A node that exists but did not start is reported with its
    // own status, and 0 counts as a failure too.
    std::int32_t status, reported;
  } cases[] = {{true, 1, -1}, {false, -3, -3}, {false, 0, 0}};
  for (const auto& c : cases) {
    tavtest::StatusScope scope(true);
    Coded coded;
    auto log = std::make_shared<NodeLog>();
    NodePlan plan;
    plan.status = c.status;
    EXPECT_EQ(DecodeReader::create(coded.storage.get(), plan, log, c.no_node), nullptr);
    EXPECT_TRUE(scope.messager.has(c.reported, "TavReadRasterTessaly::init()")) << c.status;
    EXPECT_EQ(log->freed, log->made);  // the failed node went with the reader
  }
  // Bytes that do not decode: the node says so at its start.
  tavtest::StatusScope scope(true);
  const Bytes junk = {'X', 'Y', 0, 1, 0, 1};
  ByteArrayInputStorage storage(junk.data(), 6);
  EXPECT_EQ(DecodeReader::create(&storage, NodePlan{}, std::make_shared<NodeLog>()), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, "TavReadRasterTessaly::init()"));
}

// ---- the bridge ----

struct DecodeCreator {
  // Copies of the creator share this log, so the test sees the nodes made through whichever copy
  // the bridge uses.
  std::shared_ptr<NodeLog> log = std::make_shared<NodeLog>();
  DecodeReader* create(InputStorage* input) const { return DecodeReader::create(input, NodePlan{}, log); }
};

// The coded form in pieces of up to 7 bytes, as a coded link delivers it.
tavtest::CountingReader* coded_source(const Bytes& coded, bool* freed) {
  TavHeader h = tavtest::raw_header(3, 10);
  // Marks the lines as coded bytes: the width and height describe the image, while a line is just
  // the next piece of the stream.
  h.encode_type = kTavJBIG;
  Lines pieces;
  // The last piece may be shorter, and min keeps its end inside the vector: 16 bytes would give
  // pieces of 7, 7 and 2.
  for (std::size_t i = 0; i < coded.size(); i += 7)
    pieces.emplace_back(coded.begin() + static_cast<long>(i),
                        coded.begin() + static_cast<long>(std::min(coded.size(), i + 7)));
  tavtest::CountingReader* s = tavtest::make_source(h, pieces, 7);
  s->recorder.freed = freed;
  return s;
}

TEST(TavReadProcessBridge, DecodesACopyOfTheSourcesBytesAndEndsTheSource) {
  // Taken before anything is created, so equality after end() shows that the source, the inner
  // reader and the bridge are all gone.
  const std::int64_t base = TavRoot::live_count();
  const Bytes coded = codectest::encode(3, 10, 0x00080048, rows(10, 3));
  // With a null output the bridge has to provide its own place for the copied bytes; with one
  // given, it uses the caller's. Both must behave alike.
  for (bool own_output : {false, true}) {
    bool freed = false;
    MemoryOutputStorage output(16);
    DecodeCreator creator;
    auto* r = TavReadProcessBridge<DecodeReader>::create(coded_source(coded, &freed), creator,
                                                         own_output ? &output : nullptr);
    ASSERT_NE(r, nullptr);
    // The source has ended by the time create returns, since its bytes are all in the copy.
    EXPECT_TRUE(freed);
    EXPECT_TRUE(r->owns());
    EXPECT_NE(r->reader(), nullptr);
    EXPECT_EQ(TavHeader(r).height, 10);
    EXPECT_EQ(read_all(r), rows(10, 3));
    // This works without the source because the new node decodes the copy again. It is the second
    // of the two nodes counted as freed below.
    r->reset();
    EXPECT_EQ(read_all(r).size(), 10u);
    r->end();
    EXPECT_EQ(creator.log->freed, 2);
    EXPECT_EQ(TavRoot::live_count(), base);
  }
}

TEST(TavReadProcessBridge, FailuresEndTheSourceOnlyOnceItsBytesWereTaken) {
  const Bytes coded = codectest::encode(3, 10, 0x00080048, rows(10, 3));
  {
    tavtest::StatusScope scope(true);
    bool freed = false;
    struct NoReader {
      DecodeReader* create(InputStorage*) const { return nullptr; }
    };
    // The copy succeeded before the creator gave no reader, so the source has been used up and is
    // ended although the bridge fails.
    EXPECT_EQ(TavReadProcessBridge<DecodeReader>::create(coded_source(coded, &freed), NoReader{}, nullptr), nullptr);
    EXPECT_TRUE(scope.messager.has(-1, "tav_create_end()"));
    EXPECT_TRUE(freed);
  }
  {
    tavtest::StatusScope scope(true);
    bool freed = false;
    const Bytes junk = {'X', 'Y', 1, 2, 3};
    // Here too the bytes were copied first. The failure comes from the node, whose -3 is reported
    // by the inner reader's start.
    EXPECT_EQ(TavReadProcessBridge<DecodeReader>::create(coded_source(junk, &freed), DecodeCreator{}, nullptr),
              nullptr);
    EXPECT_TRUE(scope.messager.has(-3, "TavReadRasterTessaly::init()"));
    EXPECT_TRUE(freed);
  }
  {
    tavtest::StatusScope scope(true);
    bool freed = false;
    std::uint8_t small[20];
    // Twenty bytes cannot hold the coded image, so the copy itself fails with -11. The source then
    // still belongs to the caller, who ends it below.
    ByteArrayOutputStorage output(small, 20);
    tavtest::CountingReader* source = coded_source(coded, &freed);
    EXPECT_EQ(TavReadProcessBridge<DecodeReader>::create(source, DecodeCreator{}, &output), nullptr);
    EXPECT_TRUE(scope.messager.has(-11, "TavReadProcessBridge<Reader>::create()"));
    EXPECT_FALSE(freed);  // left to the caller
    source->end();
  }
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavReadProcessBridge<DecodeReader>::create(nullptr, DecodeCreator{}, nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavReadProcessBridge<Reader>::create()"));
}

TEST(TavInputOwningRead, OwnsTheStorageOnlyOnceInitiated) {
  const Bytes coded = codectest::encode(3, 10, 0x00080048, rows(10, 3));
  // Allocated with new because the wrapper deletes the storage once it owns it; a local one could
  // not be handed over.
  auto* storage = new ByteArrayInputStorage(coded.data(), static_cast<std::int32_t>(coded.size()));
  DecodeReader* reader = DecodeReader::create(storage, NodePlan{}, std::make_shared<NodeLog>());
  // Built directly and not passed through tav_create_end, so it is never initiated and takes no
  // ownership.
  auto* w = new TavInputOwningRead<DecodeReader>(reader, storage);
  EXPECT_FALSE(w->owns());
  w->end();  // not initiated: the storage is still ours
  EXPECT_EQ(storage->size(), static_cast<std::int32_t>(coded.size()));
  delete storage;
}

}  // namespace
