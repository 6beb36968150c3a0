// The reader base: the window over the storage, the read buffer and the bit reversal.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "support/alloc_fail.h"
#include "core/rawio_support.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/create.h"
#include "tav/core/memory_storage.h"
#include "tav/core/read_data.h"
#include "tav/core/storage_buffer.h"

namespace {

using rawio_test::Kind;
using rawio_test::reversed;

// Hands out the bytes of its input in pieces of 7.
class PieceReader : public TavReadData {
 public:
  // length < 0: everything to the storage's end.
  static PieceReader* create(InputStorage* s, int length, int reverse, int buffer_size) {
    TavHolder<TavRoot> holder(length < 0 ? new PieceReader(s, reverse, buffer_size)
                                         : new PieceReader(s, length, reverse, buffer_size));
    return static_cast<PieceReader*>(tav_create_end(holder));
  }
  int read(std::uint8_t* line) override { return input()->read(line, 7); }
  void reset() override { input()->to_begin(); }
  int line_size() const override { return 7; }

 private:
  PieceReader(InputStorage* s, int length, int reverse, int buffer_size)
      : TavReadData(s, tavtest::raw_header(7, 1), length, reverse, buffer_size) {}
  PieceReader(InputStorage* s, int reverse, int buffer_size)
      : TavReadData(s, tavtest::raw_header(7, 1), reverse, buffer_size) {}
};

std::vector<std::uint8_t> iota_bytes(int n) {
  std::vector<std::uint8_t> b(static_cast<std::size_t>(n));
  std::iota(b.begin(), b.end(), std::uint8_t{0});
  return b;
}

std::vector<std::uint8_t> read_pieces(TavRead* r) {
  std::vector<std::uint8_t> all;
  for (const auto& piece : tavtest::read_all(r)) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

// Every storage kind, with and without a buffer and bit reversal, positioned at byte 100 of 300:
// the reader sees exactly the window, and positions count from its first byte.
TEST(RawioReadData, WindowFromTheStoragePositionOverEveryKind) {
  tavtest::TempDir dir;
  const auto data = iota_bytes(300);
  for (Kind kind : {Kind::bytes, Kind::file, Kind::memory, Kind::buffered})
    for (int buffer_size : {0, 8, 64})
      for (int reverse : {0, 1})
        for (int length : {-1, 50, 1000}) {
          SCOPED_TRACE(std::string(rawio_test::kind_name(kind)) + " buffer " + std::to_string(buffer_size) +
                       " reverse " + std::to_string(reverse) + " length " + std::to_string(length));
          auto in = rawio_test::make_input(kind, data, dir);
          ASSERT_EQ(in.storage->seek_from_begin(100), 100);
          auto* r = PieceReader::create(in.storage.get(), length, reverse, buffer_size);
          ASSERT_NE(r, nullptr);
          EXPECT_TRUE(r->uses_window());
          const int n = length == 50 ? 50 : 200;  // a longer length stops at the storage's end
          std::vector<std::uint8_t> want(data.begin() + 100, data.begin() + 100 + n);
          if (reverse)
            for (auto& b : want) b = reversed(b);
          EXPECT_EQ(read_pieces(r), want);
          EXPECT_EQ(r->input()->read(want.data(), 1), 0);
          // Back to the window's first byte, which is the storage's byte 100.
          EXPECT_EQ(r->input()->seek_from_begin(3), 3);
          EXPECT_EQ(r->input()->get(), reverse ? reversed(103) : 103);
          r->reset();
          EXPECT_EQ(r->input()->tell(), 0);
          EXPECT_EQ(r->input()->get(), reverse ? reversed(100) : 100);
          r->end();
        }
}

TEST(RawioReadData, WholeStorageAtZeroIsReadDirectly) {
  const auto data = iota_bytes(40);
  ByteArrayInputStorage s(data.data(), 40);
  auto* r = PieceReader::create(&s, -1, 0, 0);
  EXPECT_FALSE(r->uses_window());
  EXPECT_EQ(r->input(), &s);
  r->end();
  // A window shorter than the storage is needed even at position 0.
  r = PieceReader::create(&s, 10, 0, 0);
  EXPECT_TRUE(r->uses_window());
  EXPECT_EQ(read_pieces(r).size(), 10u);
  r->end();
}

TEST(RawioReadData, ReverseBitsMapsEveryByte) {
  const std::uint8_t data[] = {0x01, 0xF0, 0x80, 0x00, 0xFF, 0x35};
  ByteArrayInputStorage s(data, 6);
  auto* r = PieceReader::create(&s, -1, 1, 0);
  EXPECT_EQ(r->input()->get(), 0x80);
  EXPECT_EQ(r->input()->get(), 0x0F);
  std::uint8_t got[4];
  EXPECT_EQ(r->input()->read(got, 4), 4);
  EXPECT_EQ(std::vector<std::uint8_t>(got, got + 4), (std::vector<std::uint8_t>{0x01, 0x00, 0xFF, 0xAC}));
  EXPECT_EQ(r->input()->get(), -1);
  r->end();
}

TEST(RawioReadData, OwnBufferOnlyOverStoragesThatDoNotBuffer) {
  const auto data = iota_bytes(100);
  ByteArrayInputStorage plain(data.data(), 100);
  auto* r = PieceReader::create(&plain, -1, 0, 48);
  ASSERT_NE(r->own_buffer(), nullptr);
  EXPECT_EQ(r->own_buffer()->buffer_size(), 48);
  EXPECT_EQ(r->input(), r->own_buffer());
  r->end();

  r = PieceReader::create(&plain, -1, 0, 0);
  EXPECT_EQ(r->own_buffer(), nullptr);
  EXPECT_EQ(r->input(), &plain);
  r->end();

  // A storage that buffers itself gets the size and no second buffer, with or without a window.
  for (int position : {0, 30}) {
    ByteArrayInputStorage under(data.data(), 100);
    InputStorageBuffer buffered(&under, 16);
    buffered.seek_from_begin(position);
    r = PieceReader::create(&buffered, -1, 0, 48);
    EXPECT_EQ(r->own_buffer(), nullptr);
    EXPECT_EQ(buffered.buffer_size(), 48);
    if (position == 0) {
      EXPECT_EQ(r->input(), &buffered);
    }
    const auto got = read_pieces(r);
    EXPECT_EQ(got, std::vector<std::uint8_t>(data.begin() + position, data.end()));
    r->end();
  }
}

TEST(RawioReadData, AllocationFailuresReportAndFailTheFactory) {
  const auto data = iota_bytes(100);
  struct Case {
    int buffer_size, reverse, skip;
  };
  // The buffer object, its bytes, then the bit reverser.
  for (Case c : {Case{64, 0, 0}, Case{64, 0, 1}, Case{0, 1, 0}, Case{64, 1, 2}}) {
    SCOPED_TRACE(c.skip);
    ByteArrayInputStorage s(data.data(), 100);
    const auto live = TavRoot::live_count();
    tavtest::StatusScope scope(true);
    PieceReader* r;
    {
      tavtest::NothrowFailure fail(c.skip);
      r = PieceReader::create(&s, -1, c.reverse, c.buffer_size);
      EXPECT_TRUE(fail.failed());
    }
    EXPECT_EQ(r, nullptr);
    EXPECT_TRUE(scope.messager.has(-1, "TavReadData::initiate()"));
    EXPECT_EQ(TavRoot::live_count(), live);
  }
  // With the default observer the report raises, and the reader is freed on the way out.
  ByteArrayInputStorage s(data.data(), 100);
  const auto live = TavRoot::live_count();
  tavtest::NothrowFailure fail(0);
  EXPECT_THROW(PieceReader::create(&s, -1, 1, 0), TavStatus);
  EXPECT_EQ(TavRoot::live_count(), live);
}

TEST(RawioReadData, CodedDataReadersAreKnownByType) {
  struct Tiles : TavReadCodeTiles {
    void header(TavHeader& out) const override { out = tavtest::raw_header(1, 1); }
    int read(std::uint8_t*) override { return 0; }
    void reset() override {}
  };
  TavHolder<TavRoot> tiles(new Tiles);
  EXPECT_TRUE(tav_is_coded_data_reader(tiles.get()));
  const auto data = iota_bytes(10);
  ByteArrayInputStorage s(data.data(), 10);
  auto* r = PieceReader::create(&s, -1, 0, 0);
  EXPECT_FALSE(tav_is_coded_data_reader(r));
  EXPECT_FALSE(tav_is_coded_data_reader(nullptr));
  r->end();
}

}  // namespace
