// Buffered storages answer exactly as the storage they buffer: random operation sequences run
// through a buffer and directly on an unbuffered twin, and every answer is compared.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tav/core/file_storage.h"
#include "tav/core/memory_storage.h"
#include "tav/core/storage_buffer.h"

namespace {

// Consecutive values make a byte tell its own offset: with first 1, the value 18 lies at offset
// 17. Values wrap after 255.
std::vector<std::uint8_t> iota_bytes(int n, int first = 0) {
  std::vector<std::uint8_t> b(static_cast<std::size_t>(n));
  std::iota(b.begin(), b.end(), static_cast<std::uint8_t>(first));
  return b;
}

// Rewinds first and leaves the storage at its end. The result is cut to the count that read
// answers, so a short read shows up as a shorter vector.
std::vector<std::uint8_t> read_all(InputStorage& s) {
  s.to_begin();
  std::vector<std::uint8_t> b(static_cast<std::size_t>(s.size()));
  b.resize(static_cast<std::size_t>(s.read(b.data(), static_cast<std::int32_t>(b.size()))));
  return b;
}

// Single operations transfer up to 20 bytes, so the small capacities force refills and direct
// transfers while 64 often serves several operations from one fill.
const std::int32_t kCapacities[] = {1, 3, 8, 64};

// ---- input ----

enum class InKind { Bytes, Memory, File };

// Both start with the same content at the same position. The direct one is used plainly and the
// other only through the buffer under test.
struct InputTwins {
  std::unique_ptr<InputStorage> direct, under;
};

InputTwins make_input_twins(InKind kind, const std::vector<std::uint8_t>& data, const tavtest::TempDir& dir) {
  InputTwins t;
  const auto n = static_cast<std::int32_t>(data.size());
  switch (kind) {
    case InKind::Bytes:
      t.direct = std::make_unique<ByteArrayInputStorage>(data.data(), n);
      t.under = std::make_unique<ByteArrayInputStorage>(data.data(), n);
      break;
    case InKind::Memory: {
      MemoryOutputStorage out(7);
      out.write(data.data(), n);
      t.direct.reset(out.to_input());
      // The second input reads the same blocks as the first but keeps its own position. The output
      // storage that made the blocks is gone after this case, so both inputs have to manage
      // without it.
      t.under = std::make_unique<MemoryInputStorage>(dynamic_cast<MemoryInputStorage&>(*t.direct).block_list());
      break;
    }
    case InKind::File: {
      std::string p = dir.write("twins", data);
      auto a = std::make_unique<FileInputStorage>();
      auto b = std::make_unique<FileInputStorage>();
      EXPECT_TRUE(a->open(p));
      EXPECT_TRUE(b->open(p));
      t.direct = std::move(a);
      t.under = std::move(b);
      break;
    }
  }
  return t;
}

// Every answer of the buffer is compared with the direct twin, and the position is compared after
// each step, so a difference is caught at the operation that caused it.
void run_input_sequence(InKind kind, std::int32_t capacity, unsigned seed, const tavtest::TempDir& dir) {
  const auto data = iota_bytes(100, 1);
  const std::int32_t size = 100;
  InputTwins t = make_input_twins(kind, data, dir);
  // The seed fixes the whole sequence, so a failing run can be repeated from the seed in the
  // trace.
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  if (seed % 2) {  // start inside the data, so the buffer does not begin at 0
    t.direct->move(17);
    t.under->move(17);
  }
  InputStorageBuffer buf(t.under.get(), capacity);
  InputStorage* d = t.direct.get();
  // The file refuses negative seek offsets and seeks past the end; keep to what both answer alike.
  const bool file = kind == InKind::File;
  for (int step = 0; step < 400; ++step) {
    int op = pick(0, 15);
    SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
    switch (op) {
      case 0:
      case 1: ASSERT_EQ(buf.get(), d->get()); break;
      case 2:
      case 3: {
        int n = pick(0, 20);
        // One byte more than the largest read, zeroed in both arrays: comparing them whole also
        // catches bytes written beyond the requested count.
        std::vector<std::uint8_t> a(21, 0), b(21, 0);
        ASSERT_EQ(buf.read(a.data(), n), d->read(b.data(), n));
        ASSERT_EQ(a, b);
        break;
      }
      case 4: {
        int n = pick(0, 20);
        ASSERT_EQ(buf.skip(n), d->skip(n));
        break;
      }
      case 5:
      case 6: {
        // The range reaches over both ends of the data, so the answers for moves that are cut
        // short are compared as well.
        int n = pick(-25, 25);
        ASSERT_EQ(buf.move(n), d->move(n));
        break;
      }
      case 7: {
        int off = pick(file ? 0 : -5, size + 5);
        ASSERT_EQ(buf.seek_from_begin(off), d->seek_from_begin(off));
        break;
      }
      case 8: {
        int off = pick(-size - 5, file ? 0 : 5);
        ASSERT_EQ(buf.seek_from_end(off), d->seek_from_end(off));
        break;
      }
      case 9: ASSERT_EQ(buf.to_begin(), d->to_begin()); break;
      case 10: ASSERT_EQ(buf.to_end(), d->to_end()); break;
      case 11: ASSERT_EQ(buf.unget(), d->unget()); break;
      case 12: ASSERT_EQ(buf.at_end(), d->at_end()); break;
      case 13: ASSERT_EQ(buf.size(), d->size()); break;
      // Buffer-only operations change no answer.
      case 14: buf.set_buffer_size(pick(0, 70)); break;
      case 15: buf.flush(); break;
    }
    ASSERT_EQ(buf.tell(), d->tell());
  }
  buf.close();  // hands the storage on at this reader's position
  EXPECT_EQ(t.under->tell(), d->tell());
}

TEST(InputStorageBuffer, AnswersAsTheStorageItBuffers) {
  tavtest::TempDir dir;
  for (InKind kind : {InKind::Bytes, InKind::Memory, InKind::File})
    for (std::int32_t cap : kCapacities)
      for (unsigned seed = 0; seed < 12; ++seed) {
        SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + " capacity " + std::to_string(cap) + " seed " +
                     std::to_string(seed));
        run_input_sequence(kind, cap, seed, dir);
        // A failed ASSERT leaves only the helper, so without this check the loop would go on with
        // the next sequence.
        if (HasFatalFailure()) return;
      }
}

// ---- output ----

enum class OutKind { Bytes, Memory, File };

// A step advances by at most 25 bytes, so 400 steps cover no more than 10000 and seeks stop near
// 300. The sequences therefore never reach the end of the array.
constexpr std::int32_t kArray = 1 << 16;

// The storages are declared after the arrays they write to, so they are destroyed first and the
// arrays are still there at that time.
struct OutputTwins {
  std::vector<std::uint8_t> array_a = std::vector<std::uint8_t>(kArray, 0);
  std::vector<std::uint8_t> array_b = std::vector<std::uint8_t>(kArray, 0);
  std::string path_a, path_b;
  std::unique_ptr<OutputStorage> direct, under;
};

std::unique_ptr<OutputTwins> make_output_twins(OutKind kind, const tavtest::TempDir& dir) {
  auto t = std::make_unique<OutputTwins>();
  switch (kind) {
    case OutKind::Bytes:
      t->direct = std::make_unique<ByteArrayOutputStorage>(t->array_a.data(), kArray);
      t->under = std::make_unique<ByteArrayOutputStorage>(t->array_b.data(), kArray);
      break;
    case OutKind::Memory:
      t->direct = std::make_unique<MemoryOutputStorage>(5);
      t->under = std::make_unique<MemoryOutputStorage>(5);
      break;
    case OutKind::File: {
      t->path_a = dir.file("direct");
      t->path_b = dir.file("buffered");
      auto a = std::make_unique<FileOutputStorage>();
      auto b = std::make_unique<FileOutputStorage>();
      EXPECT_TRUE(a->open(t->path_a));
      EXPECT_TRUE(b->open(t->path_b));
      t->direct = std::move(a);
      t->under = std::move(b);
      break;
    }
  }
  return t;
}

void run_output_sequence(OutKind kind, std::int32_t capacity, unsigned seed, const tavtest::TempDir& dir) {
  auto t = make_output_twins(kind, dir);
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  OutputStorage* d = t->direct.get();
  // Odd seeds start at position 23 - 9 = 14 inside existing data, so the first writes overwrite
  // before they append.
  if (seed % 2) {  // some data before the buffer is made
    std::vector<std::uint8_t> head(23, 0x5A);
    d->write(head.data(), 23);
    t->under->write(head.data(), 23);
    d->move(-9);
    t->under->move(-9);
  }
  {
    OutputStorageBuffer buf(t->under.get(), capacity);
    // The array's end is its capacity, far off: keep away from it.
    const bool array = kind == OutKind::Bytes;
    for (int step = 0; step < 400; ++step) {
      int op = pick(0, 13);
      SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
      switch (op) {
        case 0:
        case 1: {
          int n = pick(0, 20);
          std::vector<std::uint8_t> src(21);
          for (auto& b : src) b = static_cast<std::uint8_t>(pick(0, 255));
          ASSERT_EQ(buf.write(src.data(), n), d->write(src.data(), n));
          break;
        }
        case 2: {
          // Values above 255 are included to compare what put answers for an argument that does
          // not fit in a byte.
          int v = pick(0, 511);
          ASSERT_EQ(buf.put(v), d->put(v));
          break;
        }
        case 3:
        case 4: {
          int n = pick(-25, 25);
          ASSERT_EQ(buf.move(n), d->move(n));
          break;
        }
        case 5: {
          int n = pick(0, 20);
          ASSERT_EQ(buf.skip(n), d->skip(n));
          break;
        }
        case 6: ASSERT_EQ(buf.unput(), d->unput()); break;
        case 7: {
          // The bound comes from the direct twin because the buffered storage does not count bytes
          // it has yet to flush. For the same reason sizes are not compared inside the loop.
          int off = pick(-5, (array ? 300 : d->size()) + 5);
          ASSERT_EQ(buf.seek_from_begin(off), d->seek_from_begin(off));
          break;
        }
        case 8:
          if (!array) {
            int off = pick(-d->size() - 5, 5);
            ASSERT_EQ(buf.seek_from_end(off), d->seek_from_end(off));
          }
          break;
        case 9: ASSERT_EQ(buf.to_begin(), d->to_begin()); break;
        case 10:
          if (!array) {
            ASSERT_EQ(buf.to_end(), d->to_end());
          }
          break;
        // Buffer-only operations change no answer.
        case 11: ASSERT_TRUE(buf.flush()); break;
        case 12: buf.set_buffer_size(pick(0, 70)); break;
        case 13: break;
      }
      ASSERT_EQ(buf.tell(), d->tell());
    }
    // Closing writes the pending bytes out, so size and position of the two storages can be
    // compared only from here on.
    buf.close();
    EXPECT_EQ(t->under->size(), d->size());
    EXPECT_EQ(t->under->tell(), d->tell());
  }
  switch (kind) {
    case OutKind::Bytes: EXPECT_EQ(t->array_b, t->array_a); break;
    case OutKind::Memory: {
      std::unique_ptr<InputStorage> a(t->direct->to_input()), b(t->under->to_input());
      EXPECT_EQ(read_all(*b), read_all(*a));
      break;
    }
    case OutKind::File:
      // Both files are closed before they are read back, so that everything written has reached
      // them.
      t->direct->close();
      t->under->close();
      EXPECT_EQ(tavtest::read_file(t->path_b), tavtest::read_file(t->path_a));
      break;
  }
}

TEST(OutputStorageBuffer, AnswersAsTheStorageItBuffers) {
  tavtest::TempDir dir;
  for (OutKind kind : {OutKind::Bytes, OutKind::Memory, OutKind::File})
    for (std::int32_t cap : kCapacities)
      for (unsigned seed = 0; seed < 12; ++seed) {
        SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + " capacity " + std::to_string(cap) + " seed " +
                     std::to_string(seed));
        run_output_sequence(kind, cap, seed, dir);
        if (HasFatalFailure()) return;
      }
}

// ---- particular cases ----

TEST(OutputStorageBuffer, LargeWritesGoStraightThroughAfterAFlush) {
  // Three bytes wait in the buffer when ten more arrive, too many for a capacity of 8. The three
  // must go out first, or the bytes would land in the wrong order.
  std::vector<std::uint8_t> array(32, 0);
  ByteArrayOutputStorage s(array.data(), 32);
  OutputStorageBuffer buf(&s, 8);
  auto bytes = iota_bytes(13, 1);
  EXPECT_EQ(buf.write(bytes.data(), 3), 3);
  EXPECT_EQ(s.tell(), 0);  // still buffered
  EXPECT_EQ(buf.write(bytes.data() + 3, 10), 10);
  EXPECT_EQ(s.tell(), 13);  // the 3 flushed, the 10 written through
  EXPECT_EQ(std::vector<std::uint8_t>(array.begin(), array.begin() + 13), bytes);
}

TEST(OutputStorageBuffer, SizeCountsBytesOnlyOnceTheyAreFlushed) {
  MemoryOutputStorage s(16);
  ASSERT_EQ(s.write("ab", 2), 2);
  OutputStorageBuffer buf(&s, 8);
  ASSERT_EQ(buf.write("cdefg", 5), 5);
  // The two bytes written directly are counted but the five in the buffer are not, while tell
  // already answers 2 + 5 = 7. Code that needs the true size has to flush first.
  EXPECT_EQ(buf.size(), 2);
  EXPECT_EQ(buf.tell(), 7);
  buf.close();
  EXPECT_EQ(buf.size(), 7);
  EXPECT_FALSE(s.is_closed());
}

TEST(OutputStorageBuffer, MovingBackInsideTheBufferOverwrites) {
  MemoryOutputStorage s(16);
  {
    OutputStorageBuffer buf(&s, 8);
    ASSERT_EQ(buf.write("abcdef", 6), 6);
    // The position goes from 6 to 4, so X replaces the e. The f lies behind the position and must
    // still be flushed, which means that a flush covers all bytes written and not just those
    // before the position.
    EXPECT_EQ(buf.move(-2), -2);
    EXPECT_EQ(buf.put('X'), 'X');
    EXPECT_EQ(s.size(), 0);
  }  // destruction flushes
  std::unique_ptr<InputStorage> in(s.to_input());
  auto all = read_all(*in);
  EXPECT_EQ(std::string(all.begin(), all.end()), "abcdXf");
}

TEST(OutputStorageBuffer, UnputStepsBackAndKeepsTheByte) {
  MemoryOutputStorage s(16);
  OutputStorageBuffer buf(&s, 8);
  ASSERT_EQ(buf.write("abc", 3), 3);
  // Only the position goes back, from 3 to 2; the c stays in the buffer and is written out by
  // close.
  EXPECT_TRUE(buf.unput());
  EXPECT_EQ(buf.tell(), 2);
  buf.close();
  std::unique_ptr<InputStorage> in(s.to_input());
  auto all = read_all(*in);
  EXPECT_EQ(std::string(all.begin(), all.end()), "abc");
}

// The buffer's memory still holds earlier bytes; a skip past the end must give zeros.
TEST(OutputStorageBuffer, SkippedBytesAreZeroNotWhatTheBufferHeld) {
  MemoryOutputStorage s(64);
  OutputStorageBuffer buf(&s, 16);
  std::vector<std::uint8_t> ee(12, 0xEE);
  ASSERT_EQ(buf.write(ee.data(), 12), 12);
  // Going to the start and back to the end returns to position 12 while the buffer's memory may
  // still hold the old 0xEE bytes.
  ASSERT_TRUE(buf.to_begin());
  ASSERT_TRUE(buf.to_end());
  // Offsets 12 to 14 become zeros, x lands at 15, two 0xEE at 16 and 17, and the later skip adds
  // zeros at 18 and 19.
  EXPECT_EQ(buf.skip(3), 3);
  EXPECT_EQ(buf.put('x'), 'x');
  ASSERT_EQ(buf.write(ee.data(), 2), 2);
  EXPECT_EQ(buf.skip(2), 2);  // with bytes in the buffer too
  buf.close();
  std::unique_ptr<InputStorage> in(s.to_input());
  std::vector<std::uint8_t> want(12, 0xEE);
  for (int v : {0, 0, 0, int{'x'}, 0xEE, 0xEE, 0, 0}) want.push_back(static_cast<std::uint8_t>(v));
  EXPECT_EQ(read_all(*in), want);
}

TEST(OutputStorageBuffer, SkippingOverFlushedDataLeavesIt) {
  MemoryOutputStorage s(64);
  OutputStorageBuffer buf(&s, 8);
  ASSERT_EQ(buf.write("0123456789", 10), 10);
  ASSERT_TRUE(buf.to_begin());
  // Inside existing data a skip must not write zeros. Offsets 0 to 3 stay, x goes to 4, 5 to 7
  // stay, y goes to 8, and the 9 at the end is untouched.
  EXPECT_EQ(buf.skip(4), 4);
  EXPECT_EQ(buf.put('x'), 'x');
  EXPECT_EQ(buf.skip(3), 3);
  EXPECT_EQ(buf.put('y'), 'y');
  buf.close();
  std::unique_ptr<InputStorage> in(s.to_input());
  auto all = read_all(*in);
  EXPECT_EQ(std::string(all.begin(), all.end()), "0123x567y9");
}

TEST(OutputStorageBuffer, ASmallerBufferKeepsTheBufferedBytes) {
  MemoryOutputStorage s(64);
  OutputStorageBuffer buf(&s, 8);
  ASSERT_EQ(buf.write("abcdef", 6), 6);
  // Six bytes are not yet flushed, so the size stops at 6 instead of the requested 2. The answer
  // is the size really set, and callers should use it instead of their request.
  EXPECT_EQ(buf.set_buffer_size(2), 6);
  EXPECT_EQ(buf.buffer_size(), 6);
  ASSERT_EQ(buf.write("gh", 2), 2);
  EXPECT_EQ(buf.set_buffer_size(32), 32);
  ASSERT_EQ(buf.write("ij", 2), 2);
  buf.close();
  std::unique_ptr<InputStorage> in(s.to_input());
  auto all = read_all(*in);
  EXPECT_EQ(std::string(all.begin(), all.end()), "abcdefghij");
}

TEST(OutputStorageBuffer, AStorageThatFillsUpPullsThePositionBack) {
  std::uint8_t array[5] = {};
  ByteArrayOutputStorage s(array, 5);
  OutputStorageBuffer buf(&s, 8);
  EXPECT_EQ(buf.write("abcdefg", 7), 7);  // buffered
  // The storage takes 5 of the 7 bytes, so flush fails and the position falls back from 7 to 5,
  // where the storage really ends. The success that write answered earlier only meant that the
  // bytes were buffered.
  EXPECT_FALSE(buf.flush());
  EXPECT_EQ(buf.tell(), 5);
  EXPECT_EQ(buf.put('z'), 'z');  // buffered again; it cannot be written
  EXPECT_FALSE(buf.flush());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(array), 5), "abcde");
}

TEST(InputStorageBuffer, ReadsCrossTheRefillInOrder) {
  auto bytes = iota_bytes(20);
  ByteArrayInputStorage s(bytes.data(), 20);
  InputStorageBuffer buf(&s, 8);
  std::uint8_t b[5];
  ASSERT_EQ(buf.read(b, 5), 5);
  EXPECT_EQ(std::vector<std::uint8_t>(b, b + 5), iota_bytes(5, 0));
  EXPECT_EQ(s.tell(), 8);  // one read of the capacity
  // Three bytes are left from the first fill and two come from the next one, which again reads 8
  // and leaves the storage at 16.
  ASSERT_EQ(buf.read(b, 5), 5);
  EXPECT_EQ(std::vector<std::uint8_t>(b, b + 5), iota_bytes(5, 5));
  EXPECT_EQ(s.tell(), 16);
}

TEST(InputStorageBuffer, BackwardMovesWithinTheBufferStayThere) {
  auto bytes = iota_bytes(20);
  ByteArrayInputStorage s(bytes.data(), 20);
  InputStorageBuffer buf(&s, 8);
  std::uint8_t b[5];
  ASSERT_EQ(buf.read(b, 5), 5);
  // Position 5 - 3 = 2 still lies in the 8 buffered bytes, so the next get answers 2 without a new
  // read.
  EXPECT_EQ(buf.move(-3), -3);
  EXPECT_EQ(s.tell(), 8);  // the storage was not touched
  EXPECT_EQ(buf.get(), 2);
}

TEST(InputStorageBuffer, CloseLeavesTheStorageAtTheReadersPosition) {
  auto bytes = iota_bytes(20);
  ByteArrayInputStorage s(bytes.data(), 20);
  InputStorageBuffer buf(&s, 8);
  std::uint8_t b[5];
  ASSERT_EQ(buf.read(b, 5), 5);
  buf.close();
  // The storage had been read ahead to 8 and is set back to 5, so whoever uses it next does not
  // miss the three bytes the reader never took.
  EXPECT_EQ(s.tell(), 5);
  EXPECT_TRUE(buf.is_closed());
  EXPECT_FALSE(s.is_closed());
  EXPECT_EQ(buf.get(), -1);
}

TEST(InputStorageBuffer, ASmallerBufferKeepsTheUnreadBytes) {
  auto bytes = iota_bytes(40);
  ByteArrayInputStorage s(bytes.data(), 40);
  InputStorageBuffer buf(&s, 16);
  EXPECT_EQ(buf.get(), 0);
  EXPECT_EQ(buf.get(), 1);
  EXPECT_EQ(buf.set_buffer_size(4), 14);  // 14 bytes read ahead and not yet taken
  std::uint8_t b[16];
  // The 14 kept bytes, 2 to 15, come first and a refill supplies 16 and 17. This refill still uses
  // the size of 14, not 4, which is why 12 bytes are unread afterwards.
  ASSERT_EQ(buf.read(b, 16), 16);
  EXPECT_EQ(std::vector<std::uint8_t>(b, b + 16), iota_bytes(16, 2));
  EXPECT_EQ(buf.set_buffer_size(4), 12);  // the refill read 14 ahead, 2 of them taken
  ASSERT_EQ(buf.read(b, 3), 3);
  EXPECT_EQ(b[0], 18);
  // Growing must keep the unread bytes too: 18, 19 and 20 have been taken, so the next get has to
  // answer 21.
  EXPECT_EQ(buf.set_buffer_size(64), 64);
  EXPECT_EQ(buf.get(), 21);
}

TEST(InputStorageBuffer, FlushTopsTheBufferUp) {
  auto bytes = iota_bytes(40);
  ByteArrayInputStorage s(bytes.data(), 40);
  InputStorageBuffer buf(&s, 8);
  EXPECT_EQ(buf.get(), 0);
  EXPECT_TRUE(buf.flush());
  EXPECT_EQ(s.tell(), 9);    // 7 unread kept, 1 more behind them
  EXPECT_TRUE(buf.flush());  // full
  std::uint8_t b[8];
  // Bytes 1 to 8 come out in order, which shows that the byte added by the flush was put behind
  // the seven unread ones. It also empties the buffer.
  ASSERT_EQ(buf.read(b, 8), 8);
  EXPECT_EQ(std::vector<std::uint8_t>(b, b + 8), iota_bytes(8, 1));
  // The storage is moved to its end behind the buffer's back, so the next flush finds nothing to
  // add to the empty buffer and answers false.
  EXPECT_EQ(s.seek_from_end(0), 0);
  EXPECT_FALSE(buf.flush());  // nothing more arrives
}

}  // namespace
