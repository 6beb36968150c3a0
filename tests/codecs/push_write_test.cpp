// Push writers over writing nodes, their codec header records, and the bridge that pulls lines
// and pushes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "support/test_codec.h"
#include "support/lines.h"
#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "support/test_links.h"
#include "tav/codecs/push_write_tessaly.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/file_storage.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"
#include "tav/core/storage_buffer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<Bytes>;
using codectest::NodeLog;
using codectest::NodePlan;

// Writes the test codec's form; its header says JBIG, as a derived writer sets its coding.
class InvertPushWrite : public TavPushWriteTessaly {
 public:
  // Construction and starting are separate steps because the base class reaches create_instance()
  // and start_instance() by virtual call, which finds these overrides only once the constructor
  // has finished. The result is null when the node cannot be started.
  static InvertPushWrite* create(OutputStorage* out, const TavHeader& h, bool bit_reverse, const NodePlan& plan,
                                 std::shared_ptr<NodeLog> log, bool no_node = false) {
    TavHolder<InvertPushWrite> holder(new InvertPushWrite(out, h, bit_reverse, plan, std::move(log), no_node));
    return tav_create_end(holder);
  }

 protected:
  // The record is built from the caller's header, not from header_, so the JBIG type set in the
  // body does not reach its coding mask. With a raw header the mask stays 0.
  InvertPushWrite(OutputStorage* out, const TavHeader& h, bool bit_reverse, const NodePlan& plan,
                  std::shared_ptr<NodeLog> log, bool no_node)
      : TavPushWriteTessaly(out, h, bit_reverse), record_(h, 7), plan_(plan), log_(std::move(log)), no_node_(no_node) {
    header_.encode_type = kTavJBIG;
  }
  // A null result stands for a codec that is not available, which initiate() has to report itself
  // because there is no node to ask.
  TessalyNode* create_instance() override {
    return no_node_ ? nullptr : codectest::make_encode_node(stream(), plan_, log_);
  }
  std::int32_t start_instance(TessalyNode* node) override { return node->start(node, record_.codec_header()); }

 private:
  // Kept as a member so that the record handed to the node's start lives as long as the writer.
  TavWriteTessalyHeader record_;
  NodePlan plan_;
  std::shared_ptr<NodeLog> log_;
  bool no_node_;
};

using tavtest::contents;

// Byte x of row y is (y * 31 + x) modulo 256, so neighbouring rows differ at each position: row 1
// starts at 31, row 9 at 279 - 256 = 23.
Lines rows(std::int32_t n, std::int32_t bytes) {
  Lines out;
  for (std::int32_t y = 0; y < n; ++y) {
    Bytes r;
    for (std::int32_t x = 0; x < bytes; ++x) r.push_back(static_cast<std::uint8_t>(y * 31 + x));
    out.push_back(r);
  }
  return out;
}

TEST(TavWriteTessalyHeader, RecordCarriesTheDescriptionValueAndMask) {
  TavHeader h = tavtest::raw_header(10, 3, 8, 3);
  h.color_type = TavColorType::s_ycbcr();
  const TavWriteTessalyHeader w(h, 7);
  const TessalyCodecHeader* r = w.codec_header();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->info.width, 10);
  EXPECT_EQ(r->info.height, 3);
  EXPECT_EQ(r->info.depth_code, 0x00180028);
  EXPECT_EQ(r->info.layout, 0x10200);
  EXPECT_EQ(r->info.palette, nullptr);
  EXPECT_EQ(r->codec_value, 7);
  EXPECT_EQ(r->coding_mask, 0);
  EXPECT_EQ(std::vector<std::int32_t>(r->reserved, r->reserved + 3), std::vector<std::int32_t>(3, 0));

  // A colour map needs one index per pixel, so the sample count drops to 1 along with it.
  h.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8x3(2));
  h.samples_per_pixel = 1;
  const TavWriteTessalyHeader p(h, 0);
  // The record must point at the same palette as the header it was built from, not at a second
  // copy.
  EXPECT_EQ(p.codec_header()->info.palette, p.header_tessaly().image_info().palette);
  EXPECT_NE(p.codec_header()->info.palette, nullptr);
}

// The table pins each encode type to its mask. Type 14 is the one listed with two depths and
// depends on them: 4 bits give 0x200 and 8 bits 0x400. Types 11 and 12 share a mask, and -1 marks
// types that have none.
TEST(TavWriteTessalyHeader, CodingMaskByEncodeType) {
  const struct {
    std::int32_t encode, bits, mask;
  } cases[] = {{0, 8, 0},      {1, 1, 0x8000},  {2, 1, 0x10000}, {3, 1, 0x100},   {4, 8, 0x20},
               {5, 8, -1},     {6, 1, 0x20000}, {7, 8, 0x40000}, {8, 1, -1},      {9, 1, 0x1},
               {10, 8, 0x10},  {11, 8, 0x800},  {12, 8, 0x800},  {13, 8, 0x2000}, {14, 4, 0x200},
               {14, 8, 0x400}, {15, 1, -1},     {22, 8, -1},     {-1, 8, -1}};
  for (const auto& c : cases) {
    // The static lookup and the finished record are checked separately, so a record that ignores
    // the lookup would be caught.
    EXPECT_EQ(TavWriteTessalyHeader::coding_mask(c.encode, c.bits), c.mask) << c.encode << "/" << c.bits;
    TavHeader h = tavtest::raw_header(4, 1, c.bits);
    h.encode_type = c.encode;
    EXPECT_EQ(TavWriteTessalyHeader(h, 0).codec_header()->coding_mask, c.mask);
  }
}

TEST(TavPushWriteTessaly, TakesExactlyTheHeadersHeight) {
  // Row bytes are the line's bits rounded up to whole bytes: 10 bits take 2, 10 * 8 * 3 = 240 bits
  // take 30, 3 * 16 = 48 bits take 6, and a single bit still takes 1.
  const struct {
    std::int32_t width, bits, samples, row_bytes;
  } cases[] = {{10, 1, 1, 2}, {10, 8, 3, 30}, {3, 16, 1, 6}, {1, 1, 1, 1}};
  for (const auto& c : cases) {
    MemoryOutputStorage memory(64);
    auto log = std::make_shared<NodeLog>();
    const TavHeader h = tavtest::raw_header(c.width, 3, c.bits, c.samples);
    InvertPushWrite* w = InvertPushWrite::create(&memory, h, false, NodePlan{}, log);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->row_bytes(), c.row_bytes);
    const Bytes line(static_cast<std::size_t>(c.row_bytes), 0x0F);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(w->write(line.data()), c.row_bytes);
    // A zero with an OK status means the image is complete; after a failure the status is what
    // tells the two apart.
    EXPECT_EQ(w->write(line.data()), 0);
    EXPECT_EQ(log->lines, 3);  // the fourth never reached the node
    EXPECT_EQ(w->status(), tav::kOk);
    TavHeader got;
    w->header(got);
    EXPECT_EQ(got.encode_type, kTavJBIG);
    w->end();
    EXPECT_EQ(log->freed, 1);
    const Bytes out = contents(memory);
    // The stream is a 10-byte head, the lines and one closing byte. For the first case that is 10
    // + 3 * 2 + 1 = 17 bytes.
    ASSERT_EQ(out.size(), 10u + 3u * static_cast<std::size_t>(c.row_bytes) + 1u);
    EXPECT_EQ(out[10], 0xF0);
    EXPECT_EQ(out.back(), 'E');  // completed by the node's free
  }
}

TEST(TavPushWriteTessaly, StartsTheNodeWithTheCodecHeaderRecord) {
  MemoryOutputStorage memory(64);
  auto log = std::make_shared<NodeLog>();
  TavHeader h = tavtest::raw_header(5, 2, 8, 1);
  h.color_type = TavColorType::s_gray();
  InvertPushWrite* w = InvertPushWrite::create(&memory, h, false, NodePlan{}, log);
  // The node is started inside create(), before any line is written.
  EXPECT_EQ(log->starts, 1);
  EXPECT_EQ(log->started.width, 5);
  EXPECT_EQ(log->started.depth_code, 0x00080048);
  // These are the codec value 7, the coding mask 0 and the three reserved words.
  EXPECT_EQ(log->record, std::vector<std::int32_t>({7, 0, 0, 0, 0}));
  w->end();
  // No line was written, so the closing byte follows the head directly. The head ends with the
  // depth code 0x00080048 in big-endian order, after width 5 and height 2 in two bytes each.
  EXPECT_EQ(contents(memory), Bytes({'T', 'I', 0, 5, 0, 2, 0, 8, 0, 0x48, 'E'}));
}

TEST(TavPushWriteTessaly, RefusesToStartOnAFailingNodeAndReportsWarnings) {
  // Two results decide the outcome: the node's own status and what its start returns. In both, 1
  // is success, a larger value is a warning that is reported but keeps the writer, and zero or
  // less refuses it. With no node there is no status to pass on, and -1 is reported.
  const struct {
    bool no_node;
    std::int32_t status, start_status, reported;
    bool made;
  } cases[] = {
      {true, 1, 1, -1, false}, {false, -3, 1, -3, false}, {false, 0, 1, 0, false},
      {false, 2, 1, 2, true},  {false, 1, -2, -2, false}, {false, 1, 3, 3, true},
  };
  for (const auto& c : cases) {
    tavtest::StatusScope scope(true);
    MemoryOutputStorage memory(64);
    auto log = std::make_shared<NodeLog>();
    NodePlan plan;
    plan.status = c.status;
    plan.start_status = c.start_status;
    InvertPushWrite* w = InvertPushWrite::create(&memory, tavtest::raw_header(2, 2), false, plan, log, c.no_node);
    EXPECT_EQ(w != nullptr, c.made) << c.status << " " << c.start_status;
    EXPECT_TRUE(scope.messager.has(c.reported, "TavPushWriteTessaly::initiate()")) << c.reported;
    // A failure or warning must be reported once, not again by each layer it passes through.
    EXPECT_EQ(scope.messager.reports.size(), 1u);
    if (w) w->end();
    // Also holds when creation fails: a node that was made but refused has to be freed on that
    // path, and without a node both counts are 0.
    EXPECT_EQ(log->freed, log->made);
  }
}

TEST(TavPushWriteTessaly, ARefusedLineStopsTheWriter) {
  // Zero is in the list because a node that answers 0 has failed too, even though the code is not
  // negative.
  for (std::int32_t failure : {-11, 0, -3}) {
    tavtest::StatusScope scope(true);
    MemoryOutputStorage memory(64);
    auto log = std::make_shared<NodeLog>();
    NodePlan plan;
    plan.fail_line = 2;
    plan.fail_status = failure;
    InvertPushWrite* w = InvertPushWrite::create(&memory, tavtest::raw_header(4, 5), false, plan, log);
    const Bytes line(4, 1);
    EXPECT_EQ(w->write(line.data()), 4);
    EXPECT_EQ(w->write(line.data()), 0);
    EXPECT_TRUE(scope.messager.has(failure, "TavPushWriteTessaly::write()"));
    // The status keeps the node's own code rather than a general failure.
    EXPECT_EQ(w->status(), failure);
    EXPECT_EQ(w->write(line.data()), 0);
    // The refused line reached the node and is counted in its log, but the third write did not.
    // lines_written() counts accepted lines only, hence 1 below.
    EXPECT_EQ(log->lines, 2);
    EXPECT_EQ(w->lines_written(), 1);
    w->end();
  }
  // A warning from the node still takes the line.
  tavtest::StatusScope scope(true);
  MemoryOutputStorage memory(64);
  NodePlan plan;
  plan.fail_line = 1;
  plan.fail_status = 5;  // any code
  InvertPushWrite* w =
      InvertPushWrite::create(&memory, tavtest::raw_header(4, 2), false, plan, std::make_shared<NodeLog>());
  const Bytes line(4, 1);
  // A code above 1 is reported, yet the call still answers the full row and the status stays OK,
  // so a caller looping on the return value carries on.
  EXPECT_EQ(w->write(line.data()), 4);
  EXPECT_TRUE(scope.messager.has(5, "TavPushWriteTessaly::write()"));
  EXPECT_EQ(w->status(), tav::kOk);
  w->end();
}

TEST(TavPushWriteTessaly, BitReversedBytesWhenAsked) {
  MemoryOutputStorage memory(64);
  InvertPushWrite* w =
      InvertPushWrite::create(&memory, tavtest::raw_header(2, 1), true, NodePlan{}, std::make_shared<NodeLog>());
  // Inversion by the node comes first and the reversal is applied to its output, so the head and
  // the closing byte are reversed as well: 'E' is 0x45 and becomes 0xA2.
  const Bytes line = {0xFE, 0x7F};  // inverted 01 80, reversed 80 01
  EXPECT_EQ(w->write(line.data()), 2);
  w->end();
  const Bytes out = contents(memory);
  ASSERT_EQ(out.size(), 13u);
  EXPECT_EQ(out[0], 0x2A);  // 'T' reversed
  EXPECT_EQ(Bytes(out.begin() + 10, out.end()), Bytes({0x80, 0x01, 0xA2}));
}

// ---- the bridge ----

struct Chain {
  // The log is shared with the writer's node, so its counts can still be read after the bridge has
  // ended and the node is gone.
  TavPushPullWriteBridge* bridge = nullptr;
  std::shared_ptr<NodeLog> log = std::make_shared<NodeLog>();
};

// Builds source, push writer and bridge over one storage. The writer is created first, so the head
// has already been sent to the output before the bridge makes its first write.
Chain make_chain(OutputStorage* out, const TavHeader& h, const Lines& page, const NodePlan& plan = {}) {
  Chain c;
  InvertPushWrite* w = InvertPushWrite::create(out, h, false, plan, c.log);
  c.bridge = TavPushPullWriteBridge::create(tavtest::make_source(h, page), w, out);
  return c;
}

TEST(TavPushPullWriteBridge, EachWriteAnswersTheBytesThatReachedTheStorage) {
  const TavHeader h = tavtest::raw_header(6, 4);
  const Lines page = rows(4, 6);
  MemoryOutputStorage memory(16);
  Chain c = make_chain(&memory, h, page);
  ASSERT_NE(c.bridge, nullptr);
  TavHeader got(c.bridge);
  // The bridge describes the coded output, so the encode type comes from the writer while the size
  // matches the source.
  EXPECT_EQ(got.encode_type, kTavJBIG);
  EXPECT_EQ(got.width, 6);
  // Memory is written in place: every line's bytes arrive at once; when the input ends the node
  // is freed at once and its closing byte arrives too.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c.bridge->write(), 6);
  // The fifth call finds no more input and frees the node; its answer of 1 is the closing byte
  // alone. The answers add up to 25 of the 35 bytes, since the 10-byte head was written during
  // creation.
  EXPECT_EQ(c.bridge->write(), 1);
  EXPECT_EQ(c.log->freed, 1);
  // Zero with an OK status is the normal end of a run.
  EXPECT_EQ(c.bridge->write(), 0);
  EXPECT_EQ(c.bridge->status(), tav::kOk);
  c.bridge->end();
  // Ending the bridge after the node was already freed must not free it again.
  EXPECT_EQ(c.log->freed, 1);
  const Bytes out = contents(memory);
  ASSERT_EQ(out.size(), 10u + 24u + 1u);
  for (std::size_t y = 0; y < 4; ++y)
    for (std::size_t x = 0; x < 6; ++x) EXPECT_EQ(out[10 + 6 * y + x], static_cast<std::uint8_t>(~page[y][x]));
}

TEST(TavPushPullWriteBridge, ABufferedFileGetsItsLastBytesWithTheLastWrite) {
  tavtest::TempDir dir;
  FileOutputStorage file;
  ASSERT_TRUE(file.open(dir.file("out")));
  const TavHeader h = tavtest::raw_header(1000, 30);
  const Lines page = rows(30, 1000);
  Chain c = make_chain(&file, h, page);
  // For a file the writer puts a buffer in front of the storage, and that buffer is why the
  // answers differ from the memory case.
  const auto* buffer = dynamic_cast<const OutputStorageBuffer*>(c.bridge->push_writer()->output());
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->buffer_size(), 8192);
  std::int64_t reached = 0;
  int calls = 0;
  for (int n; (n = c.bridge->write()) > 0; ++calls) reached += n;
  // Through the 8192-byte buffer each call pushes lines until it spills; the call that finds the
  // input's end writes the rest out, so the status after it covers every byte.
  EXPECT_GE(calls, 4);
  EXPECT_LE(calls, 5);
  // Compared before end(), so bytes still held in the buffer at this point would show up as a
  // difference. The head counts here, because it sat in the buffer until the first spill.
  EXPECT_EQ(file.size(), reached);
  EXPECT_EQ(reached, 30011);
  EXPECT_EQ(c.bridge->status(), tav::kOk);
  c.bridge->end();
  // Ending the bridge adds nothing; the file was complete after the last write.
  EXPECT_EQ(file.size(), 10 + 30000 + 1);
  file.close();
  const Bytes out = tavtest::read_file(dir.file("out"));
  ASSERT_EQ(out.size(), 30011u);
  EXPECT_EQ(out[10 + 1000 * 29 + 999], static_cast<std::uint8_t>(~page[29][999]));
  EXPECT_EQ(out.back(), 'E');
}

TEST(TavPushPullWriteBridge, ARefusedLineIsAFailedWriteNotASuccess) {
  tavtest::StatusScope scope(true);
  MemoryOutputStorage memory(16);
  NodePlan plan;
  plan.fail_line = 3;
  plan.fail_status = tav::kIOFailure;
  Chain c = make_chain(&memory, tavtest::raw_header(4, 6), rows(6, 4), plan);
  EXPECT_EQ(c.bridge->write(), 4);
  EXPECT_EQ(c.bridge->write(), 4);
  // The third line fails, and the zero looks just like a normal end. Only the status separates
  // them, so a caller has to check it after the loop.
  EXPECT_EQ(c.bridge->write(), 0);
  EXPECT_EQ(c.bridge->status(), tav::kIOFailure);
  // A failed bridge stays stopped and does not try the remaining lines.
  EXPECT_EQ(c.bridge->write(), 0);
  c.bridge->end();
}

TEST(TavPushPullWriteBridge, AnEmptyImageIsRefusedAndAShortInputIsAFailure) {
  {  // no lines announced: refused before anything is written, no node made
    tavtest::StatusScope scope(true);
    MemoryOutputStorage memory(16);
    auto log = std::make_shared<NodeLog>();
    // The height is checked before the node is made, so a refused image leaves neither a node nor
    // a partial head behind.
    EXPECT_EQ(InvertPushWrite::create(&memory, tavtest::raw_header(4, 0), false, NodePlan{}, log), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kBadHeight, "TavPushWriteTessaly::initiate() - the image has no lines."));
    EXPECT_EQ(log->made, 0);
    EXPECT_TRUE(contents(memory).empty());
  }
  // Fewer lines than announced: the stream is completed (the node freed) and the status says -11.
  for (int delivered : {0, 3}) {
    tavtest::StatusScope scope(true);
    MemoryOutputStorage memory(16);
    Chain c = make_chain(&memory, tavtest::raw_header(4, 6), rows(delivered, 4));
    tavtest::run_writer(c.bridge);
    EXPECT_EQ(c.bridge->status(), tav::kIOFailure) << delivered;
    EXPECT_TRUE(
        scope.messager.has(tav::kIOFailure, "TavPushPullWriteBridge::write() - the input ended before its last line."));
    EXPECT_EQ(c.log->freed, 1);
    // The node receives only the lines that were delivered; the missing ones are not filled in.
    EXPECT_EQ(c.log->lines, delivered);
    c.bridge->end();
    // Counted after end(), so a second report made while shutting down would be caught.
    EXPECT_EQ(scope.messager.reports.size(), 1u);
  }
}

TEST(TavPushPullWriteBridge, RefusesMissingPartsAndEndsTheWriterItWasGiven) {
  const struct {
    // Each row leaves out one part and supplies the other two.
    bool input, writer, output;
  } cases[] = {{false, true, true}, {true, false, true}, {true, true, false}};
  for (const auto& c : cases) {
    tavtest::StatusScope scope(true);
    MemoryOutputStorage memory(16);
    auto log = std::make_shared<NodeLog>();
    const TavHeader h = tavtest::raw_header(4, 2);
    InvertPushWrite* w = c.writer ? InvertPushWrite::create(&memory, h, false, NodePlan{}, log) : nullptr;
    bool freed = false;
    tavtest::CountingReader* source = c.input ? tavtest::make_source(h, rows(2, 4)) : nullptr;
    if (source) source->recorder.freed = &freed;
    EXPECT_EQ(TavPushPullWriteBridge::create(source, w, c.output ? &memory : nullptr), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, "TavPushPullWriteBridge::create()"));
    // With a writer present both counts are 1, which shows that the refused create() ended it.
    // Without one both are 0.
    EXPECT_EQ(log->freed, log->made);
    EXPECT_FALSE(freed);  // a refused input stays with the caller
    // The bridge did not take the source, so the test has to end it.
    if (source) source->end();
  }
}

}  // namespace
