// Readers over codec instances: a node made by a creator from the reader's instance pulls the
// source link's lines through it.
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
#include "tav/core/tessaly_read.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<Bytes>;
using codectest::NodeLog;
using codectest::NodePlan;

// Handed to the reader by reference and emptied by it: owned becomes null in the test's copy, and
// from then on the reader's own argument holds the pointer.
struct InvertArg {
  std::uint8_t* owned = nullptr;  // freed by the reader
  // Raised by the creator, so it shows which copy of the argument the creator was given: the
  // reader's, seen through argument().
  std::int32_t made_with = 0;
};

// Makes a byte-inverting node over the instance; after `remakes` nodes it makes none.
struct InvertCreator {
  NodePlan plan;
  // Shared by all copies of the creator, so the test and the reader look at the same counts.
  std::shared_ptr<NodeLog> log = std::make_shared<NodeLog>();
  int nodes_before_failure = 1000;
  std::int32_t failed_open = 1;  // below 1: from then on, nodes that failed to open with this status

  TessalyNode* create(TavInstanceTessaly* instance, InvertArg& arg) const {
    // Must be tested before the plain null below, since both share the limit. With a limit of 1,
    // the creation finds made at 0 and gets a real node, and the first reset finds 1 and fails.
    if (log->made >= nodes_before_failure && failed_open < 1) return tav_tessaly_error_node(failed_open);
    if (log->made >= nodes_before_failure) return nullptr;
    ++arg.made_with;
    return codectest::make_filter_node(instance, plan, log);
  }
};

using InvertReader = TavReadTessalyCreator<InvertCreator, InvertArg>;

// On success the reader is returned, and ending it ends the chain. On null the source is still the
// caller's to end, and the failed reader goes with it.
InvertReader* make_reader(TavRead* source, const InvertCreator& creator, InvertArg& arg) {
  TavCreateGuard guard(source);
  return tav_create_end(new InvertReader(source, creator, arg), guard);
}

Bytes inverted(Bytes b) {
  // ~v is computed as an int and is negative, so the cast is needed to keep the low eight bits: 1
  // becomes 254, and 255 becomes 0.
  for (auto& v : b) v = static_cast<std::uint8_t>(~v);
  return b;
}

// Every line, read into a buffer of 0xAB with room to spare: a byte left unwritten shows.
Lines read_all(TavRead* r) { return tavtest::read_lines(r, SIZE_MAX, 4, 0, 0xAB); }

TEST(TavReadTessalyCreator, DeliversTheNodesLinesUnderTheSourcesDescription) {
  const Lines page = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {0, 255, 128, 1, 2, 3}};
  // Two pixels of three 8-bit samples make the six bytes in each line of the page.
  TavHeader h = tavtest::raw_header(2, 3, 8, 3);
  // Set apart from the usual colour type for three samples, so the check below shows that the type
  // is taken from the source rather than derived from the sample count.
  h.color_type = TavColorType::s_ycbcr();
  tavtest::CountingReader* source = tavtest::make_source(h, page);
  InvertCreator creator;
  // Allocated on the heap because the reader takes it over and frees it; the test must not delete
  // it.
  auto* table = new std::uint8_t[16];
  InvertArg arg{table, 0};
  InvertReader* r = make_reader(source, creator, arg);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(arg.owned, nullptr);  // taken over
  EXPECT_EQ(r->argument().owned, table);
  EXPECT_EQ(r->argument().made_with, 1);

  TavHeader got(r);
  EXPECT_EQ(got.width, 2);
  EXPECT_EQ(got.height, 3);
  EXPECT_EQ(got.samples_per_pixel, 3);
  EXPECT_EQ(got.bits_per_sample, 8);
  EXPECT_EQ(got.color_type, TavColorType::s_ycbcr());
  EXPECT_EQ(r->line_size(), 6);
  const Lines out = read_all(r);
  ASSERT_EQ(out.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(out[i], inverted(page[i]));
  EXPECT_EQ(r->read(Bytes(6).data()), 0);
  EXPECT_EQ(creator.log->lines, 3);  // the node is not asked past the height
  r->end();
  EXPECT_EQ(creator.log->freed, 1);
}

TEST(TavReadTessalyCreator, HandsTheSourcesColormapToTheNodeAsAPalette) {
  TavHeader h = tavtest::raw_header(4, 1, 8, 1);
  h.color_type = TavColorType::s_rgb();
  auto* map = new TavColormapUInt8x3(2);
  // Entry 0 is (9, 9, 9) and entry 1 becomes (200, 0, 50). The different components would expose a
  // palette with its channels in the wrong order.
  for (int c = 0; c < 3; ++c) map->set(0, c, 9);
  map->set(1, 0, 200);
  map->set(1, 1, 0);
  map->set(1, 2, 50);
  h.colormap = TavCountedPtr<TavColormap>(map);
  InvertCreator creator;
  InvertArg arg;
  InvertReader* r = make_reader(tavtest::make_source(h, {{0, 1, 1, 0}}), creator, arg);
  TavHeader got(r);
  ASSERT_NE(got.colormap.get(), nullptr);
  // The source's map has two entries, but the reader describes a full palette for 8-bit indices, 2
  // to the 8th or 256.
  EXPECT_EQ(got.colormap->entries(), 256);
  // Entries are three bytes side by side, so entry 1 lies at offsets 3 to 5.
  EXPECT_EQ(Bytes(got.colormap->data() + 3, got.colormap->data() + 6), Bytes({200, 0, 50}));
  EXPECT_EQ(got.samples_per_pixel, 1);
  EXPECT_EQ(got.bits_per_sample, 8);
  // The lines still hold palette indices, and these are what the node inverts: 0 becomes 255 and 1
  // becomes 254. The palette itself is unchanged.
  EXPECT_EQ(read_all(r), Lines({{255, 254, 254, 255}}));
  r->end();
}

TEST(TavReadTessalyCreator, ReportsEveryLineStatusButOne) {
  const struct {
    std::int32_t status;
    std::int32_t delivered;  // lines of 4
    bool error;
  } cases[] = {{-3, 1, true}, {2, 4, false}, {0, 1, true}, {-11, 1, true}};
  for (const auto& c : cases) {
    tavtest::StatusScope scope(true);
    InvertCreator creator;
    // The node fails on the second line, so a status below 1 leaves one delivered line. Status 2
    // is only a warning: it is reported, and all four lines come through.
    creator.plan.fail_line = 2;
    creator.plan.fail_status = c.status;
    InvertArg arg;
    InvertReader* r = make_reader(tavtest::CountingReader::create(tavtest::raw_header(3, 4)), creator, arg);
    EXPECT_EQ(read_all(r).size(), static_cast<std::size_t>(c.delivered)) << c.status;
    // The status is reported unchanged, so -3 arrives as -3.
    EXPECT_TRUE(scope.messager.has(c.status, "TavReadTessaly::read()")) << c.status;
    // The observer is for errors, statuses below 1; the warning reaches the messager only.
    EXPECT_EQ(scope.observer.notified > 0, c.error);
    r->end();
  }
}

TEST(TavReadTessalyCreator, ResetRemakesTheNodeAndStartsAgain) {
  const Lines page = {{1, 2}, {3, 4}, {5, 6}};
  tavtest::CountingReader* source = tavtest::make_source(tavtest::raw_header(2, 3), page);
  // Kept apart from the source, which belongs to the reader's chain from here on.
  auto calls = source->calls;
  InvertCreator creator;
  InvertArg arg{new std::uint8_t[4], 0};
  InvertReader* r = make_reader(source, creator, arg);
  Bytes line(2);
  ASSERT_EQ(r->read(line.data()), 2);
  ASSERT_EQ(r->read(line.data()), 2);
  r->reset();
  EXPECT_EQ(calls->resets, 1);
  EXPECT_EQ(creator.log->made, 2);
  EXPECT_EQ(creator.log->freed, 1);
  EXPECT_EQ(r->lines_read(), 0);
  EXPECT_EQ(read_all(r), Lines({{254, 253}, {252, 251}, {250, 249}}));
  // All three lines have been read, so nothing is left to skip, whatever the number asked for.
  EXPECT_EQ(r->skip(100), 0);
  r->reset();
  EXPECT_EQ(r->skip(100), 3);  // the default skip reads what is left
  r->end();
  EXPECT_EQ(creator.log->freed, 3);
}

TEST(TavReadTessalyCreator, AFailedRemakeReportsAndDeliversNothing) {
  tavtest::StatusScope scope(true);
  InvertCreator creator;
  // The creation uses up the one node allowed, so the reset is the first call that gets null.
  creator.nodes_before_failure = 1;
  InvertArg arg{new std::uint8_t[4], 0};
  InvertReader* r = make_reader(tavtest::CountingReader::create(tavtest::raw_header(2, 3)), creator, arg);
  Bytes line(2);
  ASSERT_EQ(r->read(line.data()), 2);
  // The old node is freed before the outcome is known, so a failed remake leaves the reader with
  // none. It stays valid: reads and skips give 0, and end() still works.
  r->reset();
  EXPECT_TRUE(scope.messager.has(-1, "TavReadTessalyCreator::reset()"));
  EXPECT_EQ(r->node(), nullptr);
  EXPECT_EQ(r->read(line.data()), 0);
  EXPECT_EQ(r->skip(5), 0);
  r->end();
  EXPECT_EQ(creator.log->freed, 1);
}

TEST(TavReadTessalyCreator, NoNodeMeansNoReader) {
  tavtest::StatusScope scope(true);
  InvertCreator creator;
  creator.nodes_before_failure = 0;
  InvertArg arg{new std::uint8_t[4], 0};
  tavtest::CountingReader* source = tavtest::CountingReader::create(tavtest::raw_header(2, 3));
  bool freed = false;
  // The flag lives in the test, so it can be checked after the source has been destroyed.
  source->recorder.freed = &freed;
  EXPECT_EQ(make_reader(source, creator, arg), nullptr);
  EXPECT_FALSE(freed);  // the failed reader stays attached to its source
  source->end();        // and goes with it, freeing the table it took over
  EXPECT_TRUE(freed);
}

// A node that failed to open describes no image: the reader reports its status rather than look
// like an empty image, at creation and at every read after a reset that remade such a node.
TEST(TavReadTessalyCreator, ANodeThatFailedToOpenIsReported) {
  // Each status below 1 must stop the creation and be reported as it is, 0 included. Unlike a null
  // node, which gives -1, an error node carries its own reason.
  for (std::int32_t status : {-13, -1, 0}) {
    tavtest::StatusScope scope(true);
    InvertCreator creator;
    creator.nodes_before_failure = 0;
    creator.failed_open = status;
    InvertArg arg{new std::uint8_t[4], 0};
    tavtest::CountingReader* source = tavtest::CountingReader::create(tavtest::raw_header(2, 3));
    EXPECT_EQ(make_reader(source, creator, arg), nullptr) << status;
    EXPECT_TRUE(scope.messager.has(status, "TavReadTessalyCreator::initiate()")) << status;
    source->end();
  }
  tavtest::StatusScope scope(true);
  InvertCreator creator;
  creator.nodes_before_failure = 1;
  creator.failed_open = -13;
  InvertArg arg{new std::uint8_t[4], 0};
  InvertReader* r = make_reader(tavtest::CountingReader::create(tavtest::raw_header(2, 3)), creator, arg);
  ASSERT_NE(r, nullptr);
  Bytes line(2);
  ASSERT_EQ(r->read(line.data()), 2);
  r->reset();
  // Every read asks the failed node again and adds exactly one report, so a caller that goes on
  // reading is told each time rather than just once.
  for (int i = 0; i < 2; ++i) {
    const std::size_t before = scope.messager.reports.size();
    EXPECT_EQ(r->read(line.data()), 0);
    ASSERT_EQ(scope.messager.reports.size(), before + 1);
    EXPECT_EQ(scope.messager.reports.back().code, -13);
    EXPECT_EQ(scope.messager.reports.back().text, "TavReadTessaly::read()");
  }
  r->end();
}

// A reader given its node from outside, as the storage readers are before they replace reset.
class PlainReader : public TavReadTessaly {
 public:
  explicit PlainReader(TavRead* source) : TavReadTessaly(source) {}
  // The reader owns the node from here and frees it in end(), which the log's count confirms.
  void take(TessalyNode* n) { node_ = n; }
};

TEST(TavReadTessaly, APlainReaderCannotGoBack) {
  tavtest::StatusScope scope(true);
  tavtest::CountingReader* source = tavtest::make_source(tavtest::raw_header(1, 3), {{10}, {20}, {30}});
  auto log = std::make_shared<NodeLog>();
  // The order matters: the node is made from the reader's instance, so the reader has to exist
  // first, and the node must be in place before tav_create_end initiates the reader.
  auto* r = new PlainReader(source);
  r->take(codectest::make_filter_node(r->instance(), NodePlan{}, log));
  TavCreateGuard guard(source);
  ASSERT_EQ(tav_create_end(r, guard), r);
  Bytes line(1);
  ASSERT_EQ(r->read(line.data()), 1);
  EXPECT_EQ(line[0], 245);
  r->reset();
  EXPECT_TRUE(scope.messager.has(-5, "TavReadTessaly::reset()"));
  // The refused reset changed nothing, so reading carries on with the second line: 20 inverted is
  // 235, where a restart would give 245 again.
  ASSERT_EQ(r->read(line.data()), 1);
  EXPECT_EQ(line[0], 235);
  r->end();
  EXPECT_EQ(log->freed, 1);
}

}  // namespace
