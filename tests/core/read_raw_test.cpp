// Raw line readers: strides, bottom-up order, bit reversal, buffering, skip, short storages, 16-bit
// samples, and the readers that own their storage.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/alloc_fail.h"
#include "core/rawio_support.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/memory_storage.h"
#include "tav/core/read_raw.h"

namespace {

using rawio_test::Kind;
using rawio_test::reversed;
using Lines = std::vector<std::vector<std::uint8_t>>;

// The storage bytes of an image: prefix bytes, then each line at its stride, padding 0xEE.
std::vector<std::uint8_t> stored_image(const Lines& lines, int stride, bool bottom_up, bool reverse, int prefix) {
  const int h = static_cast<int>(lines.size());
  // Filling with 0xEE first leaves the prefix and the gap after each line recognisable, so a
  // reader that starts at the wrong byte or runs past a line's end delivers bytes that do not
  // match.
  std::vector<std::uint8_t> s(static_cast<std::size_t>(prefix + stride * h), 0xEE);
  for (int y = 0; y < h; ++y) {
    const int at = prefix + (bottom_up ? h - 1 - y : y) * stride;
    for (std::size_t x = 0; x < lines[static_cast<std::size_t>(y)].size(); ++x) {
      const std::uint8_t b = lines[static_cast<std::size_t>(y)][x];
      // The bits are reversed within each byte and the byte order is kept, so a reader told to
      // reverse gives back the original lines.
      s[static_cast<std::size_t>(at) + x] = reverse ? reversed(b) : b;
    }
  }
  return s;
}

// A factory may answer the raw reader itself or a decorator around it, so this looks one level
// into a decorator. It answers null for other links. The caller reads through the result but must
// still end the link it got from the factory.
TavReadRaw* raw_of(TavRoot* link) {
  if (auto* r = dynamic_cast<TavReadRaw*>(link)) return r;
  if (auto* d = dynamic_cast<TavReadDecorator*>(link)) return dynamic_cast<TavReadRaw*>(d->source());
  return nullptr;
}

// Width is in pixels and stride in bytes. Thirteen 1-bit pixels need 2 bytes and fill their stride
// of 2, while five pixels of three 8-bit samples need 15 bytes of a stride of 17.
struct Shape {
  std::int32_t width, bits, samples, stride, height;
};
// 10-byte lines at stride 16 (lines at 0, 16, 32...; bottom-up the first at 144); packed 1-bit
// lines; pixels of 3 samples; strides whose buffer is 6000 bytes or none.
const Shape kShapes[] = {{10, 8, 1, 16, 10},    {13, 1, 1, 2, 7},       {5, 8, 3, 17, 4},
                         {2500, 8, 1, 3000, 5}, {9000, 8, 1, 10000, 3}, {4, 16, 1, 8, 6}};

// Runs 6 shapes over 4 kinds of storage, with both line orders, bit reversal on and off, and two
// prefixes: 192 images, each read twice.
TEST(RawioReadRaw, ReadsEveryShapeOrderAndKind) {
  tavtest::TempDir dir;
  for (const Shape& sh : kShapes)
    for (Kind kind : {Kind::bytes, Kind::file, Kind::memory, Kind::buffered})
      for (bool bottom_up : {false, true})
        for (bool reverse : {false, true})
          for (int prefix : {0, 5}) {
            SCOPED_TRACE(std::string(rawio_test::kind_name(kind)) + " width " + std::to_string(sh.width) + " stride " +
                         std::to_string(sh.stride) + (bottom_up ? " bottom-up" : "") + (reverse ? " reversed" : "") +
                         " prefix " + std::to_string(prefix));
            const TavHeader h = tavtest::raw_header(sh.width, sh.height, sh.bits, sh.samples);
            const auto lines = rawio_test::image_lines(static_cast<std::int32_t>(h.raw_line_bytes()), sh.height);
            auto in = rawio_test::make_input(kind, stored_image(lines, sh.stride, bottom_up, reverse, prefix), dir);
            // The reader takes the storage's position at creation as the start of the image, so
            // this seek has to come before create. Without it the prefix bytes would be read as
            // pixels.
            in.storage->seek_from_begin(prefix);
            tavtest::StatusScope scope;
            TavRoot* link = TavReadRaw::create(in.storage.get(), h, sh.stride, bottom_up, reverse);
            ASSERT_NE(link, nullptr);
            auto* r = raw_of(link);
            EXPECT_EQ(r->line_size(), h.raw_line_bytes());
            EXPECT_EQ(tavtest::read_all(r), lines);
            // After a reset the same lines must come again. For a prefix of 5 this means that the
            // reader returns to byte 5 and not to the start of the storage.
            r->reset();
            EXPECT_EQ(tavtest::read_all(r), lines);
            EXPECT_TRUE(scope.messager.reports.empty());
            link->end();
          }
}

TEST(RawioReadRaw, BufferIsWholeStridesUpTo8192AndNoneOverAStorageThatBuffers) {
  // The size is the largest multiple of the stride that does not exceed 8192: 2 * 3000 = 6000,
  // nothing for 10000, and 512 * 16 = 8192. With true as the second argument it is a single
  // stride, or 0 when that stride is above 8192.
  EXPECT_EQ(TavReadRaw::buffer_size_for(3000, false), 6000);
  EXPECT_EQ(TavReadRaw::buffer_size_for(10000, false), 0);
  EXPECT_EQ(TavReadRaw::buffer_size_for(16, false), 8192);
  EXPECT_EQ(TavReadRaw::buffer_size_for(8192, false), 8192);
  EXPECT_EQ(TavReadRaw::buffer_size_for(16, true), 16);
  EXPECT_EQ(TavReadRaw::buffer_size_for(10000, true), 0);

  tavtest::TempDir dir;
  struct Case {
    Kind kind;
    int stride;
    bool bottom_up;
    int own;  // size of the reader's own buffer, 0 for none
  };
  for (Case c : {Case{Kind::file, 3000, false, 6000}, Case{Kind::file, 10000, false, 0},
                 Case{Kind::bytes, 16, true, 16}, Case{Kind::buffered, 3000, false, 0}}) {
    // The lines fill half of their stride, which shows that the buffer is sized by the stride.
    // Lines of 1500 bytes would give 5 * 1500 = 7500 instead of the expected 6000.
    const TavHeader h = tavtest::raw_header(c.stride / 2, 4);
    auto in = rawio_test::make_input(c.kind, std::vector<std::uint8_t>(static_cast<std::size_t>(c.stride * 4)), dir);
    TavRoot* link = TavReadRaw::create(in.storage.get(), h, c.stride, c.bottom_up, false);
    auto* r = raw_of(link);
    EXPECT_EQ(r->own_buffer() ? r->own_buffer()->buffer_size() : 0, c.own);
    // A storage that is Bufferable gets the size set on its own buffer, and the reader takes its
    // input from it directly instead of putting a second buffer on top.
    if (c.kind == Kind::buffered) {
      EXPECT_EQ(dynamic_cast<Bufferable*>(in.storage.get())->buffer_size(), 6000);
      EXPECT_EQ(r->input(), in.storage.get());
    }
    link->end();
  }
}

TEST(RawioReadRaw, SkipMovesByStridesInBothOrders) {
  tavtest::TempDir dir;
  const TavHeader h = tavtest::raw_header(10, 10);
  const auto lines = rawio_test::image_lines(10, 10);
  for (Kind kind : {Kind::bytes, Kind::file, Kind::buffered})
    for (bool bottom_up : {false, true}) {
      SCOPED_TRACE(std::string(rawio_test::kind_name(kind)) + (bottom_up ? " bottom-up" : ""));
      auto in = rawio_test::make_input(kind, stored_image(lines, 16, bottom_up, false, 0), dir);
      tavtest::StatusScope scope;
      TavRoot* link = TavReadRaw::create(in.storage.get(), h, 16, bottom_up, false);
      auto* r = raw_of(link);
      std::vector<std::uint8_t> line(10);
      EXPECT_EQ(r->skip(0), 0);
      EXPECT_EQ(r->skip(3), 3);
      ASSERT_EQ(r->read(line.data()), 10);
      EXPECT_EQ(line, lines[3]);
      EXPECT_EQ(r->skip(2), 2);
      ASSERT_EQ(r->read(line.data()), 10);
      EXPECT_EQ(line, lines[6]);
      // Past the last line: the lines that were left, the bottom line included.
      EXPECT_EQ(r->skip(100), 3);
      // Once the lines are used up, read answers 0 and skip answers 0 until a reset.
      EXPECT_EQ(r->read(line.data()), 0);
      EXPECT_EQ(r->skip(1), 0);
      r->reset();
      EXPECT_EQ(r->skip(-1), 10);  // the count is unsigned
      r->reset();
      // This lands exactly on the last line, which in a bottom-up image is the first row of the
      // storage, at offset 0.
      EXPECT_EQ(r->skip(9), 9);
      ASSERT_EQ(r->read(line.data()), 10);
      EXPECT_EQ(line, lines[9]);
      // Asking for more lines than are left is cut down silently; it is not reported as a warning.
      EXPECT_TRUE(scope.messager.reports.empty());
      link->end();
    }
}

TEST(RawioReadRaw, ShortStorageWarnsAndDeliversFullLinesWithZeros) {
  const TavHeader h = tavtest::raw_header(10, 10);
  const auto lines = rawio_test::image_lines(10, 10);
  // Five whole strides, then 3 bytes of the sixth line.
  auto bytes = stored_image(lines, 16, false, false, 0);
  bytes.resize(83);
  ByteArrayInputStorage storage(bytes.data(), 83);
  tavtest::StatusScope scope;
  TavRoot* link = TavReadRaw::create(&storage, h, 16, false, false);
  auto* r = raw_of(link);
  // The 0xAA fill makes it visible that the reader itself writes the zeros behind the short data,
  // since bytes it left alone would still be 0xAA.
  std::vector<std::uint8_t> line(10, 0xAA);
  for (int y = 0; y < 5; ++y) ASSERT_EQ(r->read(line.data()), 10);
  EXPECT_TRUE(scope.messager.reports.empty());
  line.assign(10, 0xAA);
  // The answer is the full line size of 10 although only 3 bytes exist, so a caller cannot tell a
  // short line by the count. The warning and the status are the only signs.
  EXPECT_EQ(r->read(line.data()), 10);
  EXPECT_EQ(std::vector<std::uint8_t>(line.begin(), line.begin() + 3),
            std::vector<std::uint8_t>(lines[5].begin(), lines[5].begin() + 3));
  EXPECT_EQ(std::vector<std::uint8_t>(line.begin() + 3, line.end()), std::vector<std::uint8_t>(7, 0));
  ASSERT_EQ(scope.messager.reports.size(), 1u);
  EXPECT_TRUE(scope.messager.has(3, "TavReadRaw::read() - can't read. maybe found EOF"));
  EXPECT_EQ(TavStatusCenter::instance()->status(), 3);
  // A line wholly past the end: the seek falls short too.
  line.assign(10, 0xAA);
  EXPECT_EQ(r->read(line.data()), 10);
  EXPECT_EQ(line, std::vector<std::uint8_t>(10, 0));
  EXPECT_TRUE(scope.messager.has(3, "TavReadRaw::read() - can't seek. maybe found EOF"));

  // skip stops where the data end: the line holding the last 3 bytes still counts.
  r->reset();
  // Clearing the reports keeps the earlier read warnings out of the checks on skip.
  scope.messager.reports.clear();
  // 83 bytes hold 5 whole strides and a started sixth, so 6 lines are counted although the header
  // promises 10.
  EXPECT_EQ(r->skip(10), 6);
  EXPECT_TRUE(scope.messager.has(3, "TavReadRaw::skip() - can't seek"));
  EXPECT_EQ(r->skip(1), 0);
  EXPECT_TRUE(scope.messager.has(3, "TavReadRaw::skip() - can't seek. maybe found EOF"));
  link->end();
}

// Order 1 delivers the 16-bit samples as stored, while 0 and 2 exchange the two bytes of each
// sample. The storage of 8 bytes holds two lines of two samples with no padding.
TEST(RawioReadRaw, Depth16SwapsPairsUnlessLittleEndian) {
  const std::uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  const TavHeader h = tavtest::raw_header(2, 2, 16, 1);
  for (int order : {1, 0, 2}) {
    SCOPED_TRACE(order);
    ByteArrayInputStorage storage(data, 8);
    TavRoot* link = TavReadRawDepth16::create(&storage, h, 4, order, false, false);
    auto* r = raw_of(link);
    const bool swap = order != 1;  // the host is little-endian
    const Lines want = swap ? Lines{{2, 1, 4, 3}, {6, 5, 8, 7}} : Lines{{1, 2, 3, 4}, {5, 6, 7, 8}};
    EXPECT_EQ(tavtest::read_all(r), want);
    link->end();
  }
  // Bottom-up, bit-reversed, and a last sample that is cut in half.
  ByteArrayInputStorage storage(data, 7);
  tavtest::StatusScope scope;
  TavRoot* link = TavReadRawDepth16::create(&storage, h, 4, 0, true, true);
  // Bottom-up, the first line starts at byte 4 and holds 05 06 07 with the eighth byte gone.
  // Reversing the bits gives A0 60 E0 and the swap gives 60 A0, while the half sample becomes two
  // zeros instead of keeping E0. The second line, 01 02 03 04, turns into 40 80 20 C0.
  const Lines want{{0x60, 0xA0, 0x00, 0x00}, {0x40, 0x80, 0x20, 0xC0}};
  EXPECT_EQ(tavtest::read_all(raw_of(link)), want);
  EXPECT_TRUE(scope.messager.has(3, "TavReadRaw::read() - can't read. maybe found EOF"));
  link->end();
}

TEST(RawioReadRaw, CreateRefusesWhatCannotBeRead) {
  const std::uint8_t data[64] = {};
  struct Case {
    const char* what;
    bool storage;
    TavHeader header;
    int stride;
  };
  const TavHeader ok = tavtest::raw_header(8, 4);
  TavHeader negative_width = ok;
  negative_width.width = -8;
  TavHeader negative_height = ok;
  negative_height.height = -1;
  TavHeader huge_line = ok;
  // Four samples for each of 2147483647 pixels make a line size that a 32-bit count cannot hold.
  huge_line.width = std::numeric_limits<std::int32_t>::max();
  huge_line.samples_per_pixel = 4;
  TavHeader tall = ok;
  // At stride 16 the image would span 2^28 * 16 = 2^32 bytes, so the line positions do not fit in
  // 32 bits although one line is small.
  tall.height = 1 << 28;
  const Case cases[] = {{"no storage", false, ok, 8},
                        {"stride 0", true, ok, 0},
                        {"negative stride", true, ok, -8},
                        {"negative width", true, negative_width, 8},
                        {"negative height", true, negative_height, 8},
                        {"line beyond 32 bits", true, huge_line, 8},
                        {"positions beyond 32 bits", true, tall, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteArrayInputStorage storage(data, 64);
    InputStorage* s = c.storage ? &storage : nullptr;
    {
      // With this scope the observer returns, so a refused create goes on and answers null. The
      // scope has to close before the check below it, where the same refusal must throw.
      tavtest::StatusScope scope(true);
      EXPECT_EQ(TavReadRaw::create(s, c.header, c.stride, false, false), nullptr);
      EXPECT_TRUE(scope.messager.has(-2, "TavReadRaw::create()"));
      EXPECT_EQ(TavReadRawDepth16::create(s, c.header, c.stride, 1, false, false), nullptr);
      EXPECT_TRUE(scope.messager.has(-2, "TavReadRawDepth16::create()"));
    }
    EXPECT_THROW(TavReadRaw::create(s, c.header, c.stride, true, false), TavStatus);
  }
  tavtest::StatusScope scope(true);
  // The array factory also refuses a height of 0. The last entry spans 2^16 * 2^16 = 2^32 bytes.
  for (auto [p, stride, height] : {std::tuple<const void*, int, int>{nullptr, 8, 4},
                                   {data, 0, 4},
                                   {data, 8, 0},
                                   {data, -8, 4},
                                   {data, 1 << 16, 1 << 16}}) {
    EXPECT_EQ(TavReadRawFromByteArray::create(p, tavtest::raw_header(8, height), stride, false, false), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, "TavReadRawFromByteArray::create()"));
    // Without clearing, the report of one entry would satisfy the check for the next.
    scope.messager.reports.clear();
  }
}

// Records its destruction; to_begin can be made to fail.
class WatchedStorage : public ByteArrayInputStorage {
 public:
  // The flag is written from the destructor, so it must outlive the storage.
  WatchedStorage(const void* data, std::int32_t n, bool* deleted) : ByteArrayInputStorage(data, n), deleted_(deleted) {}
  ~WatchedStorage() override { *deleted_ = true; }
  bool to_begin() override { return !fail_to_begin && ByteArrayInputStorage::to_begin(); }
  bool fail_to_begin = false;

 private:
  bool* deleted_;
};

TEST(RawioReadRaw, ResetThatCannotSeekFailsTheFactory) {
  const std::uint8_t data[40] = {};
  bool deleted = false;
  WatchedStorage storage(data, 40, &deleted);
  storage.fail_to_begin = true;
  // The count of live links is taken first, so that the check at the end shows whether a reader
  // built before the failing reset was released, both when create answers null and when it throws.
  const auto live = TavRoot::live_count();
  // A stride above 8192: no buffer of the reader's own stands between it and the storage.
  const TavHeader h = tavtest::raw_header(4, 2);
  {
    tavtest::StatusScope scope(true);
    EXPECT_EQ(TavReadRaw::create(&storage, h, 9000, false, false), nullptr);
    EXPECT_TRUE(scope.messager.has(-11, "TavReadRaw::my_reset() - cannot seek."));
    EXPECT_EQ(TavInputOwningRead<TavReadRaw>::create(&storage, h, 9000, false, false), nullptr);
  }
  EXPECT_THROW(TavReadRaw::create(&storage, h, 9000, false, false), TavStatus);
  EXPECT_EQ(TavRoot::live_count(), live);
  EXPECT_FALSE(deleted);  // a failed owning reader leaves the storage to its caller
}

TEST(RawioReadRaw, OwningReaderDeletesItsStorageWhenEnded) {
  const auto lines = rawio_test::image_lines(6, 3);
  const auto bytes = stored_image(lines, 6, true, false, 0);
  bool deleted = false;
  // The storage comes from new because the owning reader deletes it when it ends; an object on the
  // stack must not be handed over this way.
  auto* storage = new WatchedStorage(bytes.data(), static_cast<std::int32_t>(bytes.size()), &deleted);
  const auto live = TavRoot::live_count();
  TavRoot* link = TavInputOwningRead<TavReadRaw>::create(storage, tavtest::raw_header(6, 3), 6, true, false);
  auto* owning = dynamic_cast<TavInputOwningRead<TavReadRaw>*>(link);
  ASSERT_NE(owning, nullptr);
  EXPECT_TRUE(owning->owns());
  EXPECT_EQ(owning->owned_storage(), storage);
  EXPECT_EQ(owning->line_size(), 6);
  EXPECT_EQ(tavtest::read_all(owning), lines);
  owning->reset();
  EXPECT_EQ(owning->skip(2), 2);
  link->end();
  EXPECT_TRUE(deleted);
  EXPECT_EQ(TavRoot::live_count(), live);

  // Over the caller's array, which is not copied.
  std::vector<std::uint8_t> array = stored_image(lines, 8, false, true, 0);
  link = TavReadRawFromByteArray::create(array.data(), tavtest::raw_header(6, 3), 8, false, true);
  ASSERT_NE(link, nullptr);
  // The array is changed after create and before the first read, and the new byte must still
  // arrive. It is stored reversed because this reader reverses the bits, which turns it back into
  // 0x42.
  array[0] = reversed(0x42);
  auto want = lines;
  want[0][0] = 0x42;
  EXPECT_EQ(tavtest::read_all(tav_as_read(link)), want);
  link->end();
  EXPECT_EQ(TavRoot::live_count(), live);
}

TEST(RawioReadRaw, AllocationFailuresOfTheOwningReaders) {
  const std::uint8_t data[40] = {};
  const TavHeader h = tavtest::raw_header(4, 10);
  const auto live = TavRoot::live_count();
  tavtest::StatusScope scope(true);
  {
    // The byte-array storage, then (after the reader, its buffer and the buffer's bytes) the wrapper.
    tavtest::NothrowFailure fail(0);
    EXPECT_EQ(TavReadRawFromByteArray::create(data, h, 4, false, false), nullptr);
    EXPECT_TRUE(scope.messager.has(-1, "TavInputCreatingRead<Input,Reader>::create()"));
  }
  {
    // The number is how many allocations succeed before one fails. Storage, reader, buffer and
    // buffer bytes are the first four, so the fifth, the wrapper, is refused.
    tavtest::NothrowFailure fail(4);
    EXPECT_EQ(TavReadRawFromByteArray::create(data, h, 4, false, false), nullptr);
    // This confirms that the planned failure was really reached, so the null has no other cause. A
    // change in the number of allocations would show up here.
    EXPECT_TRUE(fail.failed());
    EXPECT_TRUE(scope.messager.has(-1, "tav_create_end()"));
  }
  EXPECT_EQ(TavRoot::live_count(), live);
  // Without its wrapper the owning reader leaves the storage to the caller.
  bool deleted = false;
  WatchedStorage storage(data, 40, &deleted);
  {
    // The storage already exists in this case, so the wrapper is the fourth allocation and the
    // number is 3 instead of 4.
    tavtest::NothrowFailure fail(3);
    EXPECT_EQ(TavInputOwningRead<TavReadRaw>::create(&storage, h, 4, false, false), nullptr);
    EXPECT_TRUE(fail.failed());
  }
  EXPECT_FALSE(deleted);
  EXPECT_EQ(TavRoot::live_count(), live);
}

}  // namespace
