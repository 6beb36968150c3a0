// Decorators: byte order, bit order, windows, and own positions over a shared storage.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "support/temp_dir.h"
#include "tav/core/file_storage.h"
#include "tav/core/memory_storage.h"
#include "tav/core/stream_decorator.h"

namespace {

// Byte i holds first + i modulo 256, so in the tests below a byte's value tells its offset in the
// storage: in iota_bytes(200) the byte at offset 107 is 107. Past 256 bytes the values would
// repeat and no longer identify a position.
std::vector<std::uint8_t> iota_bytes(int n, int first = 0) {
  std::vector<std::uint8_t> b(static_cast<std::size_t>(n));
  std::iota(b.begin(), b.end(), static_cast<std::uint8_t>(first));
  return b;
}

// ---- byte order ----

TEST(DataInput, ReadsInTheDataByteOrder) {
  // The length of bytes chooses the read overload in the switch below: one byte reads a uint8, two
  // a uint16, anything else an int32.
  struct Case {
    std::int32_t flag;
    std::vector<std::uint8_t> bytes;
    std::uint32_t value;  // the number the bytes stand for
  };
  const std::vector<Case> cases = {
      {0, {0x12, 0x34}, 0x1234},
      {1, {0x12, 0x34}, 0x3412},
      {2, {0x12, 0x34}, 0x1234},  // anything but 1 is big-endian
      {0, {0x12, 0x34, 0x56, 0x78}, 0x12345678},
      {1, {0x12, 0x34, 0x56, 0x78}, 0x78563412},
      {1, {0xAB}, 0xAB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ByteArrayInputStorage s(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
    DataInput in(&s, c.flag);
    // The flag is normalised, so the case with flag 2 reports 0, the same as flag 0.
    EXPECT_EQ(in.little_endian(), c.flag == 1 ? 1 : 0);
    switch (c.bytes.size()) {
      case 1: {
        std::uint8_t v = 0;
        EXPECT_TRUE(in.read(v));
        EXPECT_EQ(v, c.value);
        break;
      }
      case 2: {
        std::uint16_t v = 0;
        EXPECT_TRUE(in.read(v));
        EXPECT_EQ(v, c.value);
        break;
      }
      default: {
        // This goes through the signed overload. The bits are compared as unsigned so that a value
        // with its top bit set would match as well.
        std::int32_t v = 0;
        EXPECT_TRUE(in.read(v));
        EXPECT_EQ(static_cast<std::uint32_t>(v), c.value);
      }
    }
    // A read consumes exactly the item's bytes and buffers nothing ahead, so the storage's own
    // position stays usable.
    EXPECT_EQ(s.tell(), static_cast<std::int32_t>(c.bytes.size()));
  }
}

TEST(DataInput, ShortReadsFailAndTheOrderCanChangeBetweenReads) {
  // The same pair 0x12 0x34 stands here twice, so a different result for the second pair can come
  // only from the changed order. The fifth byte is left over for the short read.
  const std::uint8_t bytes[] = {0x12, 0x34, 0x12, 0x34, 0x56};
  ByteArrayInputStorage s(bytes, 5);
  DataInput in(&s, 0);
  std::uint16_t v = 0;
  ASSERT_TRUE(in.read(v));
  EXPECT_EQ(v, 0x1234);
  // The values expected from both setters are the flags in force before the call: 0 here, and 1
  // from set_little_endian(0) below.
  EXPECT_EQ(in.set_byte_order(1), 0);
  ASSERT_TRUE(in.read(v));
  EXPECT_EQ(v, 0x3412);
  EXPECT_EQ(in.set_little_endian(0), 1);
  std::uint32_t w = 0;
  EXPECT_FALSE(in.read(w));  // one byte left
  // Asking for zero bytes counts as a complete read even at the end of the data. The failed read
  // before it still consumed the one byte left, which is why the position is 5.
  EXPECT_TRUE(in.read_converted(&w, 0));
  // Everything else is the decorated storage's.
  EXPECT_EQ(in.tell(), 5);
  EXPECT_EQ(in.seek_from_begin(1), 1);
  EXPECT_EQ(in.get(), 0x34);
}

TEST(DataInput, OverASequentialStream) {
  const std::uint8_t bytes[] = {0x00, 0x00, 0x01, 0x02};
  ByteArrayInputStorage s(bytes, 4);
  DataInputStream in(&s, 0);
  std::uint32_t v = 0;
  EXPECT_TRUE(in.read(v));
  EXPECT_EQ(v, 0x0102u);
  in.close();
  EXPECT_TRUE(in.is_closed());
  EXPECT_FALSE(s.is_closed());
  EXPECT_EQ(in.get(), -1);
}

TEST(DataOutput, WritesInTheDataOrderAndConvertsTheItemInPlace) {
  struct Case {
    std::int32_t flag;
    std::vector<std::uint8_t> written;
  };
  for (const Case& c : {Case{0, {1, 2, 3, 4}}, Case{1, {4, 3, 2, 1}}}) {
    std::uint8_t array[8] = {};
    ByteArrayOutputStorage s(array, 8);
    DataOutput out(&s, c.flag);
    std::uint32_t item = 0x01020304;
    // The pointer form swaps inside the caller's variable and does not swap back. On a
    // little-endian host, flag 0 leaves item as 0x04030201, so a caller that needs the number
    // afterwards must keep a copy.
    EXPECT_TRUE(out.write_value(&item, 4));
    EXPECT_EQ(std::vector<std::uint8_t>(array, array + 4), c.written);
    std::uint8_t in_memory[4];
    // Looking at the bytes rather than the number makes the check independent of the host's byte
    // order.
    std::memcpy(in_memory, &item, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(in_memory, in_memory + 4), c.written);  // the item now holds the data order
    EXPECT_TRUE(out.write_value(std::uint16_t{0x0A0B}));
    EXPECT_EQ(array[4], c.flag == 1 ? 0x0B : 0x0A);
    EXPECT_EQ(s.tell(), 6);
  }
}

TEST(DataOutput, NothingToWriteIsTrueAndAShortWriteIsFalse) {
  std::uint8_t array[3] = {};
  ByteArrayOutputStorage s(array, 3);
  DataOutput out(&s, 0);
  std::uint32_t item = 7;
  EXPECT_TRUE(out.write_value(&item, 0));
  EXPECT_EQ(s.tell(), 0);
  // Four bytes do not fit into three. The write is not rolled back: three bytes are stored, the
  // position is 3, and only the false result tells of the missing one.
  EXPECT_FALSE(out.write_value(item));
  EXPECT_EQ(s.tell(), 3);
  out.close();  // the output form leaves the storage alone
  EXPECT_FALSE(out.is_closed());
}

// ---- bit order ----

TEST(BitReverse, TheTable) {
  // For example 0x12 is 00010010, which read backwards is 01001000, or 0x48. 0xA5 is 10100101, the
  // same in both directions.
  const std::pair<int, int> cases[] = {{0x01, 0x80}, {0xF0, 0x0F}, {0x00, 0x00},
                                       {0xFF, 0xFF}, {0x12, 0x48}, {0xA5, 0xA5}};
  for (auto [in, out] : cases) EXPECT_EQ(kBitReverseTable[static_cast<std::size_t>(in)], out) << in;
  // Reversing twice must give the byte back, which also proves that no two inputs share an entry.
  // It lets one table serve both reading and writing.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(kBitReverseTable[kBitReverseTable[static_cast<std::size_t>(i)]], i);
}

TEST(BitReverse, InputMapsEveryByteAndPassesPositioningThrough) {
  const std::uint8_t bytes[] = {0x01, 0xF0, 0x12, 0x80};
  ByteArrayInputStorage s(bytes, 4);
  BitReverseInput in(&s);
  EXPECT_EQ(in.get(), 0x80);
  std::uint8_t b[8] = {};
  // Eight bytes are asked for and three are left. The count is that of the storage, and the three
  // that arrived are mapped.
  EXPECT_EQ(in.read(b, 8), 3);
  EXPECT_EQ(std::vector<std::uint8_t>(b, b + 3), (std::vector<std::uint8_t>{0x0F, 0x48, 0x01}));
  EXPECT_EQ(in.get(), -1);
  // Positions count storage bytes and are untouched by the mapping: offset 1 holds 0xF0, which
  // reads as 0x0F.
  EXPECT_EQ(in.seek_from_begin(1), 1);
  EXPECT_EQ(in.get(), 0x0F);
  EXPECT_TRUE(in.unget());
  EXPECT_EQ(s.tell(), 1);
}

TEST(BitReverse, OutputMapsEveryByteAndStopsWhereTheStorageDoes) {
  std::uint8_t array[5] = {};
  ByteArrayOutputStorage s(array, 5);
  BitReverseOutput out(&s);
  // Only the low byte of the argument counts: 0x101 is stored as the reverse of 0x01, 0x80, while
  // the result is the unreversed 0x01.
  EXPECT_EQ(out.put(0x101), 0x01);
  std::vector<std::uint8_t> src(6000, 0x0F);  // more than one chunk
  src[0] = 0xF0;
  // One of the five places is taken by the put, so four of the 6000 bytes fit, and the count
  // returned is what the storage accepted.
  EXPECT_EQ(out.write(src.data(), 6000), 4);
  EXPECT_EQ(std::vector<std::uint8_t>(array, array + 5), (std::vector<std::uint8_t>{0x80, 0x0F, 0xF0, 0xF0, 0xF0}));
  EXPECT_EQ(out.put(1), -1);

  MemoryOutputStorage mem(64);
  BitReverseOutput big(&mem);
  // Writing the same src again also shows that the first write did not reverse it in place;
  // otherwise the first and last bytes read back would be exchanged.
  EXPECT_EQ(big.write(src.data(), 6000), 6000);
  std::unique_ptr<InputStorage> back(mem.to_input());
  std::vector<std::uint8_t> got(6000);
  ASSERT_EQ(back->read(got.data(), 6000), 6000);
  EXPECT_EQ(got[0], 0x0F);
  EXPECT_EQ(got[5999], 0xF0);
}

// ---- windows ----

TEST(NestedInputStorage, ATenByteWindowAtOneHundred) {
  auto bytes = iota_bytes(200);
  ByteArrayInputStorage s(bytes.data(), 200);
  // The window starts wherever the storage stands when it is built, so this seek must come first.
  // Window position p is then storage offset 100 + p.
  ASSERT_EQ(s.seek_from_begin(100), 100);
  NestedInputStorage w(&s, 10);
  EXPECT_EQ(w.size(), 10);
  EXPECT_EQ(w.tell(), 0);
  std::uint8_t b[20];
  ASSERT_EQ(w.read(b, 4), 4);
  EXPECT_EQ(b[0], 100);
  EXPECT_EQ(w.tell(), 4);
  // Seeks from the end answer with the offset reached relative to the end, so -3 in a window of 10
  // means position 7.
  EXPECT_EQ(w.seek_from_end(-3), -3);
  EXPECT_EQ(w.tell(), 7);
  EXPECT_EQ(w.get(), 107);
  // The get left position 8, so only 2 of the 50 steps are possible. Moves are clamped to the
  // window and return the distance really covered.
  EXPECT_EQ(w.move(50), 2);
  EXPECT_TRUE(w.at_end());
  EXPECT_EQ(w.get(), -1);
  EXPECT_EQ(w.read(b, 5), 0);
  EXPECT_EQ(s.tell(), 110);  // never past the window
  EXPECT_EQ(w.seek_from_end(5), 0);
  // Going back 50 from the end stops at the window's start, 10 before the end, and not at the
  // storage's start.
  EXPECT_EQ(w.seek_from_end(-50), -10);
  EXPECT_EQ(w.tell(), 0);
  EXPECT_EQ(w.move(-1), 0);
  EXPECT_FALSE(w.unget());
  EXPECT_EQ(w.seek_from_begin(99), 10);
  EXPECT_TRUE(w.unget());
  EXPECT_EQ(w.get(), 109);
  EXPECT_TRUE(w.to_begin());
  EXPECT_EQ(s.tell(), 100);
  ASSERT_EQ(w.read(b, 20), 10);
  EXPECT_EQ(std::vector<std::uint8_t>(b, b + 10), iota_bytes(10, 100));
  EXPECT_EQ(w.skip(3), 0);
}

TEST(NestedInputStorage, AWindowLongerThanTheDataAndAClosedWindow) {
  auto bytes = iota_bytes(8);
  ByteArrayInputStorage s(bytes.data(), 8);
  s.move(5);
  NestedInputStorage w(&s, 10);
  EXPECT_EQ(w.size(), 10);
  EXPECT_EQ(w.skip(10), 3);  // the storage ends first
  EXPECT_EQ(w.tell(), 3);
  // The size stays the declared 10 although only three bytes exist, so the window's end cannot be
  // reached and the call says so.
  EXPECT_FALSE(w.to_end());
  EXPECT_EQ(w.seek_from_end(-1), 0);
  // A closed window answers as an empty one: size 0, at its end, nothing to read or move. The
  // storage stays open for its owner.
  w.close();
  EXPECT_TRUE(w.is_closed());
  EXPECT_FALSE(s.is_closed());
  std::uint8_t b[2];
  EXPECT_EQ(w.get(), -1);
  EXPECT_EQ(w.read(b, 2), 0);
  EXPECT_EQ(w.move(-2), 0);
  EXPECT_FALSE(w.to_begin());
  EXPECT_EQ(w.size(), 0);
  EXPECT_TRUE(w.at_end());
}

// ---- own positions over a shared storage ----

struct SharedFile {
  // The file is parked at 5, an offset no view starts from by itself, so a tell of 5 after a
  // view's read shows that the shared position was put back.
  SharedFile() {
    path = dir.write("shared", iota_bytes(100));
    EXPECT_TRUE(file.open(path));
    EXPECT_EQ(file.seek_from_begin(5), 5);
  }
  // Declared before file, so it is destroyed after it: the open file goes before its directory.
  tavtest::TempDir dir;
  std::string path;
  FileInputStorage file;
};

TEST(MoveInMoveOut, TwoViewsReadInterleavedWithoutDisturbingEachOther) {
  SharedFile f;
  MoveInMoveOutInputStorage a(&f.file, 0);
  MoveInMoveOutInputStorage b(&f.file, 50);
  std::uint8_t buf[3];
  // Each turn takes 1 + 3 bytes through a and 3 through b. After four turns a stands at 16 and b
  // at 50 + 12 = 62, whatever the other did in between.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a.get(), 4 * i);
    EXPECT_EQ(b.read(buf, 3), 3);
    EXPECT_EQ(buf[0], 50 + 3 * i);
    EXPECT_EQ(a.read(buf, 3), 3);
    EXPECT_EQ(buf[2], 4 * i + 3);
    EXPECT_EQ(f.file.tell(), 5);
  }
  EXPECT_EQ(a.tell(), 16);
  EXPECT_EQ(b.tell(), 62);
  EXPECT_EQ(f.file.get(), 5);  // the file's own reader carries on where it was
}

// A read at a position the shared storage cannot reach leaves it where it was.
TEST(MoveInMoveOut, UnreachablePositionsRestoreTheSharedPosition) {
  SharedFile f;
  MoveInMoveOutInputStorage v(&f.file, 0);
  std::uint8_t buf[4];
  struct Case {
    std::int32_t move;
    std::int32_t get;
  };
  // The positions are 1000, then 1000 - 2000 = -1000, then -1000 + 1010 = 10. The last case reads
  // byte 10 only because failed reads leave the view's own position alone.
  for (Case c : {Case{1000, -1}, Case{-2000, -1}, Case{1010, 10}}) {
    EXPECT_EQ(v.move(c.move), c.move);  // not clamped
    EXPECT_EQ(v.get(), c.get);
    EXPECT_EQ(f.file.tell(), 5);
    if (c.get == -1) {
      EXPECT_EQ(v.read(buf, 4), 0);
      EXPECT_EQ(f.file.tell(), 5);
    }
  }
  EXPECT_EQ(v.tell(), 11);
  EXPECT_EQ(v.size(), 100);
  EXPECT_TRUE(v.to_end());
  EXPECT_EQ(v.tell(), 100);
  EXPECT_EQ(v.seek_from_end(-10), -10);
  EXPECT_EQ(v.get(), 90);
  EXPECT_EQ(v.seek_from_begin(20), 20);
  EXPECT_EQ(v.get(), 20);
  EXPECT_TRUE(v.to_begin());
  EXPECT_EQ(v.get(), 0);
  EXPECT_EQ(f.file.tell(), 5);
}

TEST(MoveInMoveOut, ThePlainFormSeeksTheSharedStorage) {
  SharedFile f;
  MoveInMoveOutMovableInputStream v(&f.file);
  EXPECT_EQ(v.tell(), 5);  // starts where the shared storage stands
  EXPECT_EQ(v.get(), 5);
  // In this form the seek goes to the shared storage, which lands on 0, while the view's own
  // position stays at 6, one past the byte it read.
  EXPECT_TRUE(v.to_begin());
  EXPECT_EQ(f.file.tell(), 0);
  EXPECT_EQ(v.tell(), 6);
}

TEST(MoveInMoveOut, AWindowOverASharedStorage) {
  SharedFile f;
  // The bounds are storage offsets with the end excluded: 20 to 30 is ten bytes, the last of them
  // 29. Each window has its own view inside, so the two do not disturb each other.
  MovableInputStreamBound<MoveInMoveOutInputStorage> w(&f.file, 20, 30);
  MovableInputStreamBound<MoveInMoveOutInputStorage> x(&f.file, 60, 64);
  EXPECT_EQ(w.size(), 10);
  std::uint8_t buf[16];
  ASSERT_EQ(w.read(buf, 4), 4);
  EXPECT_EQ(buf[0], 20);
  EXPECT_EQ(x.read(buf, 16), 4);
  EXPECT_EQ(buf[3], 63);
  EXPECT_EQ(w.seek_from_end(-1), -1);
  EXPECT_EQ(w.get(), 29);
  EXPECT_EQ(w.get(), -1);
  EXPECT_TRUE(w.to_begin());
  EXPECT_EQ(w.get(), 20);
  EXPECT_EQ(f.file.tell(), 5);
}

TEST(StreamDecorator, ClosingTheInputFormLetsTheStorageGo) {
  auto bytes = iota_bytes(4);
  ByteArrayInputStorage s(bytes.data(), 4);
  StreamDecorator<InputStorage> d(&s);
  EXPECT_EQ(d.get(), 0);
  EXPECT_TRUE(d.unget());
  // After the close the decorator answers as empty though the storage still has bytes. The unget
  // before it put the storage back to 0, so the storage's next get delivers byte 0.
  d.close();
  EXPECT_TRUE(d.is_closed());
  EXPECT_FALSE(s.is_closed());
  EXPECT_EQ(d.get(), -1);
  EXPECT_EQ(d.size(), 0);
  EXPECT_FALSE(d.to_begin());
  EXPECT_EQ(s.get(), 0);
}

}  // namespace
