// What is particular to each storage kind: files, byte arrays, memory blocks, consecutive parts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "tav/core/consecutive_storage.h"
#include "tav/core/file_storage.h"
#include "tav/core/memory_storage.h"

namespace {

// Checks each storage kind on behaviour of its own, mostly with bytes that count upwards, so that
// a wrong value shows which position it came from. Output tests write, turn the storage into an
// input or reopen the file, and compare what read_all brings back. Consecutive tests build on
// Parts, which continues the count from one part to the next, so that the joined data is again a
// single run. The one test that replaces the shared messager has to put the old one back before
// its own is destroyed.
std::vector<std::uint8_t> iota_bytes(int n, int first = 0) {
  std::vector<std::uint8_t> b(static_cast<std::size_t>(n));
  std::iota(b.begin(), b.end(), static_cast<std::uint8_t>(first));
  return b;
}

// Reads from the current position, not from the start, so a storage already moved forward gives
// only the rest.
std::vector<std::uint8_t> read_all(InputStorage& s) {
  std::vector<std::uint8_t> b(static_cast<std::size_t>(s.size()));
  // The read fills the buffer first; the resize then cuts it to the count returned, so a short
  // read leaves no filler bytes behind.
  b.resize(static_cast<std::size_t>(s.read(b.data(), static_cast<std::int32_t>(b.size()))));
  return b;
}

// ---- files ----

TEST(FileStorage, OpenFailuresLeaveItClosedAndKeepTheName) {
  tavtest::TempDir dir;
  FileInputStorage in;
  EXPECT_TRUE(in.is_closed());
  EXPECT_EQ(in.name(), "");
  for (const std::string& path : {dir.file("missing"), dir.path()}) {  // a directory is refused too
    EXPECT_FALSE(in.open(path));
    EXPECT_TRUE(in.is_closed());
    // The name is that of the last attempt, even though nothing was opened.
    EXPECT_EQ(in.name(), path);
    EXPECT_EQ(in.get(), -1);
    std::uint8_t b[4];
    EXPECT_EQ(in.read(b, 4), 0);  // a closed storage finds no data and reports nothing
  }
  FileOutputStorage out;
  // The parent directories do not exist, and open does not make them.
  EXPECT_FALSE(out.open(dir.file("no/such/dir")));
  EXPECT_TRUE(out.is_closed());
  EXPECT_EQ(out.name(), dir.file("no/such/dir"));
}

TEST(FileStorage, OpenCreatesTruncatesAndReopensCloseTheOldFile) {
  tavtest::TempDir dir;
  std::string a = dir.write("a", iota_bytes(30));
  FileOutputStorage out;
  ASSERT_TRUE(out.open(a));  // truncates
  // The thirty old bytes are gone as soon as the file is opened, before anything is written.
  EXPECT_EQ(out.size(), 0);
  EXPECT_EQ(out.write("xyz", 3), 3);
  std::string b = dir.file("b");
  ASSERT_TRUE(out.open(b));  // creates
  // Opening b on the same object has closed a, so its three bytes can be read back without an
  // explicit close.
  EXPECT_EQ(tavtest::read_file(a), (std::vector<std::uint8_t>{'x', 'y', 'z'}));
  out.close();
  EXPECT_TRUE(out.is_closed());
  FileInputStorage in;
  ASSERT_TRUE(in.open(a));
  EXPECT_EQ(in.size(), 3);
  // The same input object moves on to b without a close; size and name must both come from the new
  // file, which is empty because nothing was written to it.
  ASSERT_TRUE(in.open(b));
  EXPECT_EQ(in.size(), 0);
  EXPECT_EQ(in.name(), b);
}

TEST(FileStorage, MovesAreClampedToTheFile) {
  tavtest::TempDir dir;
  FileInputStorage in;
  ASSERT_TRUE(in.open(dir.write("f", iota_bytes(40))));
  EXPECT_EQ(in.seek_from_begin(30), 30);
  // Only 10 of the 40 bytes lie beyond position 30, and the answer is the distance covered, not
  // the distance asked for.
  EXPECT_EQ(in.move(100), 10);
  EXPECT_EQ(in.tell(), 40);
  EXPECT_EQ(in.seek_from_begin(30), 30);
  EXPECT_EQ(in.move(-100), -30);
  EXPECT_EQ(in.tell(), 0);
}

TEST(FileStorage, SkipAtTheEndOfTenBytesMakesFifteen) {
  tavtest::TempDir dir;
  std::string p = dir.file("f");
  FileOutputStorage out;
  ASSERT_TRUE(out.open(p));
  auto ten = iota_bytes(10, 1);
  ASSERT_EQ(out.write(ten.data(), 10), 10);
  EXPECT_EQ(out.skip(5), 5);
  // The skip alone lengthens the file from 10 to 15 bytes, with no write after it.
  EXPECT_EQ(out.size(), 15);
  out.close();
  auto bytes = tavtest::read_file(p);
  ASSERT_EQ(bytes.size(), 15u);
  EXPECT_EQ(bytes[14], 0);
}

TEST(FileStorage, ToInputReopensWhatWasWritten) {
  tavtest::TempDir dir;
  FileOutputStorage out;
  ASSERT_TRUE(out.open(dir.file("f")));
  ASSERT_EQ(out.write("abc", 3), 3);
  std::unique_ptr<InputStorage> in(out.to_input());
  ASSERT_NE(in, nullptr);
  EXPECT_TRUE(out.is_closed());
  EXPECT_FALSE(in->is_closed());
  EXPECT_EQ(in->size(), 3);
  EXPECT_EQ(in->tell(), 0);
  // The name is reached through a second base class; a cast to a reference throws std::bad_cast if
  // the input does not have it.
  EXPECT_EQ(dynamic_cast<Namable&>(*in).name(), dir.file("f"));
}

TEST(FileStorage, ToInputOfAVanishedFileIsClosedAndEmpty) {
  tavtest::TempDir dir;
  FileOutputStorage out;
  ASSERT_TRUE(out.open(dir.file("f")));
  ASSERT_EQ(out.put('a'), 'a');
  // On POSIX, removing the name leaves the open descriptor working, so the writer is unaffected,
  // but reopening by name must fail.
  ASSERT_EQ(::unlink(dir.file("f").c_str()), 0);
  std::unique_ptr<InputStorage> in(out.to_input());
  // Failure shows as a closed storage rather than a null pointer, so callers have to ask
  // is_closed.
  ASSERT_NE(in, nullptr);
  EXPECT_TRUE(out.is_closed());
  EXPECT_TRUE(in->is_closed());
  std::uint8_t b[2];
  EXPECT_EQ(in->read(b, 2), 0);
}

// A temporary this process made opens empty, whether it was empty (left untouched) or held bytes
// (emptied); a name that is no such file is refused and what it names stays as it was.
TEST(FileStorage, OpenPrivateTakesOnlyARegularFileOfItsOwnAndEmptiesIt) {
  tavtest::TempDir dir;
  const std::vector<std::uint8_t> old = iota_bytes(40, 1);
  const std::string target = dir.write("target", old);
  // The link leads to an ordinary file, so a refusal here is about the link and not about what it
  // points to.
  ASSERT_EQ(::symlink(target.c_str(), dir.file("link").c_str()), 0);
  // Gives the file a second name, so its link count is two and writing through either name would
  // change the same bytes.
  ASSERT_EQ(::link(target.c_str(), dir.file("second").c_str()), 0);
  // A plain write-only open of a FIFO waits for a reader, and there is none; the test would hang
  // if open_private waited too.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    bool opens;
  } cases[] = {{dir.write("empty", {}), true}, {dir.write("full", old), true}, {dir.file("link"), false},
               {dir.file("second"), false},    {dir.file("fifo"), false},      {dir.path(), false},
               {dir.file("missing"), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FileOutputStorage out;
    ASSERT_EQ(out.open_private(c.path), c.opens);
    // A refused name has nothing to read back; its target is checked once after the loop.
    if (!c.opens) continue;
    EXPECT_EQ(out.tell(), 0);
    ASSERT_EQ(out.write("AB", 2), 2);
    out.close();
    FileInputStorage in;
    ASSERT_TRUE(in.open(c.path));
    // The file "full" held forty bytes, so getting just these two back shows that the old content
    // was dropped and not merely overwritten at the front.
    EXPECT_EQ(read_all(in), (std::vector<std::uint8_t>{'A', 'B'}));
  }
  // The refused names' file keeps its bytes; nothing was made where nothing was.
  FileInputStorage in;
  ASSERT_TRUE(in.open(target));
  EXPECT_EQ(read_all(in), old);
  // A failed access means that the refused open did not create the file on its way.
  EXPECT_NE(::access(dir.file("missing").c_str(), F_OK), 0);
}

// A message recorder that also sees the source of each report.
struct SourceMessager : TavMessager {
  void message(const void* source, int& code, const std::string& text) override {
    sources.push_back(source);
    codes.push_back(code);
    texts.push_back(text);
  }
  // The three lists grow together: the same index in each belongs to the same report.
  std::vector<const void*> sources;
  std::vector<int> codes;
  std::vector<std::string> texts;
};

TEST(FileStorage, AFailedSystemReadIsReportedWithTheDescriptorObject) {
  tavtest::TempDir dir;
  dir.write("f", iota_bytes(8));
  // The descriptor is valid but open for writing only, so the system read itself returns an error.
  int fd = ::open(dir.file("f").c_str(), O_WRONLY | O_CLOEXEC);  // reading it fails
  ASSERT_GE(fd, 0);
  tavtest::StatusScope scope(true);
  SourceMessager m;
  TavStatusCenter* c = TavStatusCenter::instance();
  // The status center is shared by the whole process, so its messager is kept here and restored
  // below.
  TavMessager* saved = TavStatusCenterTestAccess::messager(c);
  TavStatusCenterTestAccess::set(c, &scope.observer, &m);
  PosixLowLevelIO io(fd);
  std::uint8_t b[4];
  // A failed read answers 0, the same as the end of the data; only the report tells them apart.
  EXPECT_EQ(io.read(b, 4), 0);
  EXPECT_EQ(io.read(b, 0), 0);  // nothing asked: no system read, no report
  // Must come before the end of the test, as the center would otherwise keep a pointer to the
  // local m.
  TavStatusCenterTestAccess::set(c, &scope.observer, saved);
  ::close(fd);
  // One report for two calls, and a guard for the indexing that follows.
  ASSERT_EQ(m.codes.size(), 1u);
  EXPECT_EQ(m.codes[0], -11);
  EXPECT_EQ(m.texts[0], "PosixLowLevelIO::read()");
  EXPECT_EQ(m.sources[0], &io);
}

TEST(FileStorage, AFailedSystemReadRaisesWithTheDefaultObserver) {
  tavtest::TempDir dir;
  dir.write("f", iota_bytes(8));
  int fd = ::open(dir.file("f").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  PosixLowLevelIO io(fd);
  std::uint8_t b[4];
  try {
    io.read(b, 4);
    // Reached only if the read returned normally, which would otherwise let the test pass without
    // checking anything.
    ADD_FAILURE() << "no TavStatus";
  } catch (const TavStatus& s) {
    EXPECT_EQ(s.code, -11);
  }
  ::close(fd);
}

// Positions are 32-bit: a file of 2 GiB is refused, not read with wrapped offsets.
TEST(FileStorage, FilesOfTwoGibibytesAreRefused) {
  tavtest::TempDir dir;
  // The first size is the largest 32-bit signed value, 2147483647; the second is one byte more and
  // no longer fits a position.
  for (off_t size : {off_t{0x7FFFFFFF}, off_t{0x80000000}}) {
    std::string p = dir.file("big");
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    if (::ftruncate(fd, size) != 0) {  // sparse; a file system without large files skips
      ::close(fd);
      // Skipping returns from the test at once, so the descriptor has to be closed before it.
      GTEST_SKIP() << "no large sparse files here";
    }
    ::close(fd);
    FileInputStorage in;
    if (size == 0x7FFFFFFF) {
      ASSERT_TRUE(in.open(p));
      EXPECT_EQ(in.size(), 0x7FFFFFFF);
      EXPECT_EQ(in.seek_from_end(-1), -1);
      // The last byte lies in a part of the file never written, which reads as zero.
      EXPECT_EQ(in.get(), 0);
      // The get has left the position at the largest value, where adding 10 would overflow 32
      // bits; the answer has to be 0.
      EXPECT_EQ(in.move(10), 0);  // already at the end
    } else {
      EXPECT_FALSE(in.open(p));
      EXPECT_TRUE(in.is_closed());
    }
  }
}

TEST(FileStorage, OutputSkipDoesNotPassTheLargestPosition) {
  tavtest::TempDir dir;
  FileOutputStorage out;
  ASSERT_TRUE(out.open(dir.file("f")));
  ASSERT_EQ(out.write("abcd", 4), 4);
  // From position 4 this distance would overflow, and the skip is refused as a whole rather than
  // shortened to the room left.
  EXPECT_EQ(out.skip(0x7FFFFFFF), 0);
  EXPECT_EQ(out.tell(), 4);
  EXPECT_EQ(out.size(), 4);
}

// ---- byte arrays ----

TEST(ByteArrayStorage, TheThreeFormsAndTheSource) {
  auto bytes = iota_bytes(6, 1);
  ByteArrayInputStorage plain(bytes.data(), 6);
  EXPECT_FALSE(plain.owns());
  EXPECT_EQ(plain.data(), bytes.data());
  ByteArrayInputStorage range(static_cast<const void*>(bytes.data() + 1), static_cast<const void*>(bytes.data() + 4));
  EXPECT_EQ(read_all(range), (std::vector<std::uint8_t>{2, 3, 4}));  // last is not included

  ByteArrayPair pair{bytes.data(), 6};
  // With a pair set the source copies the bytes; with only pointer and length, as further down, it
  // shares them.
  ByteArraySource copying{nullptr, 0, &pair};
  std::unique_ptr<ByteArrayInputStorage> copy(copying.make_storage());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->owns());
  EXPECT_NE(copy->data(), bytes.data());
  bytes[0] = 99;  // the copy does not see later changes
  EXPECT_EQ(copy->get(), 1);

  ByteArraySource sharing{bytes.data(), 6, nullptr};
  std::unique_ptr<ByteArrayInputStorage> shared(sharing.make_storage());
  ASSERT_NE(shared, nullptr);
  EXPECT_FALSE(shared->owns());
  // The shared storage reads the array itself, so it sees the 99 stored after the copy was made.
  EXPECT_EQ(shared->get(), 99);
}

TEST(ByteArrayStorage, AFullArrayRefusesMore) {
  std::uint8_t array[4] = {};
  ByteArrayOutputStorage out(array, 4);
  EXPECT_EQ(out.write("abc", 3), 3);
  // Three of the four places are taken, so only the x fits and the count says so; a short write is
  // not an error.
  EXPECT_EQ(out.write("xyz", 3), 1);
  EXPECT_EQ(out.put('q'), -1);
  EXPECT_EQ(out.skip(2), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(array), 4), "abcx");
}

TEST(ByteArrayStorage, ToInputCoversTheWholeCapacity) {
  // The sevens mark what the writer never touched: index 50 lies past the ten bytes written and
  // must still be reachable.
  std::vector<std::uint8_t> array(100, 7);
  ByteArrayOutputStorage out(array.data(), 100);
  ASSERT_EQ(out.write("0123456789", 10), 10);
  std::unique_ptr<InputStorage> in(out.to_input());
  EXPECT_TRUE(out.is_closed());
  EXPECT_EQ(in->size(), 100);
  EXPECT_EQ(read_all(*in)[50], 7);
}

// ---- memory blocks ----

TEST(MemoryStorage, BlocksAreAppendedAndReadAcrossTheSeam) {
  MemoryOutputStorage out(8);
  auto nine = iota_bytes(9, 1);
  ASSERT_EQ(out.write(nine.data(), 9), 9);
  // Nine bytes in blocks of eight need a second block for the last one.
  EXPECT_EQ(out.block_list()->block_count(), 2);
  EXPECT_EQ(out.size(), 9);
  // The address is kept so that growth to 49 bytes, which takes seven blocks, can be shown to
  // leave the first one in place.
  const std::uint8_t* first_block = out.block_list()->block(0);
  auto more = iota_bytes(40, 10);
  ASSERT_EQ(out.write(more.data(), 40), 40);
  EXPECT_EQ(out.block_list()->block(0), first_block);  // written blocks never move

  std::unique_ptr<InputStorage> in(out.to_input());
  EXPECT_EQ(in->seek_from_begin(6), 6);
  std::uint8_t b[5];
  ASSERT_EQ(in->read(b, 5), 5);
  // From position 6, bytes 7 and 8 come from the first block and the other three from the second.
  EXPECT_EQ(std::vector<std::uint8_t>(b, b + 5), (std::vector<std::uint8_t>{7, 8, 9, 10, 11}));
  EXPECT_EQ(in->seek_from_begin(7), 7);
  EXPECT_EQ(in->get(), 8);
  EXPECT_EQ(in->get(), 9);  // first byte of the second block
}

TEST(MemoryStorage, ToInputSharesTheBlocksAndOutlivesTheWriter) {
  // Held by pointer so that the writer can be destroyed while the input is still in use.
  auto out = std::make_unique<MemoryOutputStorage>(4);
  ASSERT_EQ(out->write("abcdef", 6), 6);
  std::unique_ptr<InputStorage> in(out->to_input());
  auto* mem = dynamic_cast<MemoryInputStorage*>(in.get());
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(mem->block_list().get(), out->block_list().get());
  // Closing the writer does not drop its hold on the blocks; that happens on destruction, when the
  // count falls to 1.
  EXPECT_EQ(mem->block_list().use_count(), 2);
  EXPECT_TRUE(out->is_closed());
  out.reset();
  EXPECT_EQ(mem->block_list().use_count(), 1);
  auto all = read_all(*in);
  EXPECT_EQ(std::string(all.begin(), all.end()), "abcdef");
}

TEST(MemoryStorage, SkipMovesWithinTheDataAndAppendsZeros) {
  struct Case {
    std::int32_t from, n, moved, size_after;
  };
  // The six written bytes are left in three ways: skipping 10 from 6 appends ten zeros, 3 from 2
  // stays inside, and 5 from 4 passes two bytes and appends three, making 9.
  for (Case c : {Case{6, 10, 10, 16}, Case{2, 3, 3, 6}, Case{4, 5, 5, 9}}) {
    MemoryOutputStorage out(4);
    ASSERT_EQ(out.write("\x11\x11\x11\x11\x11\x11", 6), 6);
    ASSERT_EQ(out.seek_from_begin(c.from), c.from);
    EXPECT_EQ(out.skip(c.n), c.moved);
    EXPECT_EQ(out.tell(), c.from + c.n);
    EXPECT_EQ(out.size(), c.size_after);
    std::unique_ptr<InputStorage> in(out.to_input());
    auto all = read_all(*in);
    // Skipped data must keep its 0x11, and everything from position 6 on must be zero.
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], i < 6 ? 0x11 : 0) << i;
  }
}

TEST(MemoryStorage, MovesAreClampedToTheDataWritten) {
  MemoryOutputStorage out(4);
  ASSERT_EQ(out.write("abcdefg", 7), 7);
  ASSERT_EQ(out.seek_from_begin(3), 3);
  EXPECT_EQ(out.move(-5), -3);
  EXPECT_EQ(out.tell(), 0);
  ASSERT_EQ(out.seek_from_begin(3), 3);
  EXPECT_EQ(out.move(10), 4);
}

TEST(MemoryStorage, ABlockListWithInitialBytesHoldsOneFullBlock) {
  auto bytes = iota_bytes(16, 1);
  // Sixteen bytes are on offer, but the list takes one block's worth, 8, and counts that block as
  // full.
  TavCountedPtr<MemoryBlockList> list(new MemoryBlockList(8, bytes.data()));
  EXPECT_EQ(list->block_count(), 1);
  EXPECT_EQ(list->used(), 8);
  MemoryInputStorage in(list);
  EXPECT_EQ(read_all(in), iota_bytes(8, 1));
}

// ---- consecutive parts ----

struct Parts {
  // Sizes 3 and 4 give the parts 1 to 3 and 4 to 7, so the joined data always equals one count
  // from 1.
  explicit Parts(std::vector<int> sizes) {
    int next = 1;
    for (int n : sizes) {
      data.push_back(iota_bytes(n, next));
      next += n;
    }
    for (auto& d : data)
      storages.push_back(std::make_unique<ByteArrayInputStorage>(d.data(), static_cast<std::int32_t>(d.size())));
    // These raw pointers are what the consecutive storage gets, so a Parts object has to outlive
    // it.
    for (auto& s : storages) pointers.push_back(s.get());
  }
  std::vector<std::vector<std::uint8_t>> data;
  std::vector<std::unique_ptr<ByteArrayInputStorage>> storages;
  std::vector<InputStorage*> pointers;
};

TEST(ConsecutiveStorage, ReadsThePartsInOrder) {
  struct Case {
    std::vector<int> sizes;
    std::int32_t total;
  };
  // Covers empty parts at the front, at the end, in the middle and alone, and also no parts at
  // all.
  for (const Case& c : {Case{{3, 4}, 7}, Case{{0, 2, 0}, 2}, Case{{}, 0}, Case{{0}, 0}, Case{{1, 0, 0, 5}, 6}}) {
    Parts p(c.sizes);
    ConsecutiveInputStorage s(p.pointers);
    EXPECT_EQ(s.size(), c.total);
    std::uint8_t b[16] = {};
    // Ten is more than any total here, so each read runs into the end and must stop there.
    ASSERT_EQ(s.read(b, 10), c.total);
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + c.total), iota_bytes(c.total, 1));
    EXPECT_EQ(s.tell(), c.total);
    EXPECT_EQ(s.get(), -1);
    EXPECT_TRUE(s.at_end());
  }
}

TEST(ConsecutiveStorage, GetPassesOverEmptyParts) {
  Parts p({0, 2, 0, 1});
  ConsecutiveInputStorage s(p.pointers);
  EXPECT_EQ(s.get(), 1);
  EXPECT_EQ(s.get(), 2);
  EXPECT_EQ(s.get(), 3);
  EXPECT_EQ(s.get(), -1);
}

TEST(ConsecutiveStorage, MovingBackEntersThePreviousPartAtItsEnd) {
  Parts p({3, 4});
  ConsecutiveInputStorage s(p.pointers);
  EXPECT_EQ(s.seek_from_begin(6), 6);
  // Position 6 is offset 3 in the second part. Three steps back reach its start and two more lead
  // from the end of the first part to offset 1, where byte 2 follows.
  EXPECT_EQ(s.move(-5), -5);
  EXPECT_EQ(s.tell(), 1);
  EXPECT_EQ(s.get(), 2);
  EXPECT_EQ(s.move(-10), -2);
  EXPECT_EQ(s.move(5), 5);
  EXPECT_EQ(s.get(), 6);
}

TEST(ConsecutiveStorage, ToBeginRewindsEveryPartRead) {
  Parts p({3, 4});
  ConsecutiveInputStorage s(p.pointers);
  std::uint8_t b[5];
  // Five bytes leave the first part at 3 and the second at 2, so both have something to rewind.
  ASSERT_EQ(s.read(b, 5), 5);
  EXPECT_TRUE(s.to_begin());
  EXPECT_EQ(s.tell(), 0);
  EXPECT_EQ(p.storages[0]->tell(), 0);
  EXPECT_EQ(p.storages[1]->tell(), 0);
  EXPECT_EQ(s.get(), 1);
}

TEST(ConsecutiveStorage, StartsWhereTheFirstPartStands) {
  Parts p({3, 4});
  // Moved before the consecutive storage is built, which takes over the position: it counts the
  // two bytes as passed instead of starting at 0.
  p.storages[0]->move(2);
  ConsecutiveInputStorage s(p.pointers);
  EXPECT_EQ(s.tell(), 2);
  EXPECT_EQ(s.get(), 3);
}

TEST(ConsecutiveStorage, AClosedStorageAnswersEndOfData) {
  Parts p({3, 4});
  ConsecutiveInputStorage s(p.pointers);
  s.close();
  EXPECT_TRUE(s.is_closed());
  std::uint8_t b[4];
  EXPECT_EQ(s.get(), -1);
  EXPECT_EQ(s.read(b, 4), 0);
  EXPECT_EQ(s.move(2), 0);
  EXPECT_EQ(s.skip(2), 0);
  EXPECT_EQ(s.tell(), 0);
  EXPECT_EQ(s.size(), 0);
  // On a closed storage this answers false, while an open one without data answers true.
  EXPECT_FALSE(s.to_begin());
  EXPECT_FALSE(s.to_end());
  EXPECT_EQ(s.seek_from_begin(3), 0);
  EXPECT_EQ(s.seek_from_end(0), 0);
  EXPECT_FALSE(s.unget());
  EXPECT_TRUE(s.at_end());
}

}  // namespace
