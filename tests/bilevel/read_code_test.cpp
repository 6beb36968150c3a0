// The coded data reader link over memory storages.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "bilevel/ccitt_decoders_support.h"
#include "support/status_seam.h"
#include "tav/bilevel/read_code.h"
#include "tav/core/memory_storage.h"

namespace {

using ccittdec::coded_header;

// Byte i holds i modulo 256, so in the tests below the first byte of a piece tells the storage
// position it was read from.
std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), std::uint8_t{0});
  return v;
}

// Reads every piece; answers their sizes (the closing 0 included).
std::vector<int> piece_sizes(TavRead* link) {
  std::vector<int> sizes;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(link->line_size()));
  int n;
  // The loop ends on the first read that gives 0 or less; the limit of 100 pieces keeps a link
  // that never ends from hanging the test.
  do {
    n = link->read(buf.data());
    sizes.push_back(n);
  } while (n > 0 && sizes.size() < 100);
  return sizes;
}

// Ends the link when the scope closes, also when a failed ASSERT leaves the test early. The
// storage is declared before its Link in each test, so it is still there when the link ends.
struct Link {
  explicit Link(TavReadCode* l) : link(l) {}
  ~Link() {
    if (link) link->end();
  }
  TavReadCode* link;
};

TEST(CcittdecReadCode, PiecesOfTheWindow) {
  const std::vector<std::uint8_t> data = counting(20000);
  ByteArrayInputStorage s(data.data(), 20000);
  Link all(TavReadCode::create(&s, coded_header(100, 10, kTavMMR), 0));
  EXPECT_EQ(all.link->line_size(), 8192);
  // Without a byte length the window runs to the end of the storage: 20000 = 8192 + 8192 + 3616,
  // then the closing 0.
  EXPECT_EQ(piece_sizes(all.link), (std::vector<int>{8192, 8192, 3616, 0}));

  ByteArrayInputStorage s1000(data.data(), 1000);
  // The window starts where the storage stands at creation, not at its beginning: from 100 there
  // are 900 of the 1000 bytes left.
  s1000.seek_from_begin(100);
  Link rest(TavReadCode::create(&s1000, coded_header(100, 10, kTavMMR), 0));
  std::vector<std::uint8_t> buf(8192);
  EXPECT_EQ(rest.link->read(buf.data()), 900);
  EXPECT_EQ(buf[0], 100);
  EXPECT_EQ(rest.link->read(buf.data()), 0);

  ByteArrayInputStorage s5(data.data(), 5);
  // With a byte length the window is the smaller of that length and what the storage holds: 10
  // asked of 5 gives 5, and below 3 asked of 1000 gives 3.
  Link ten(TavReadCode::create(&s5, coded_header(100, 10, kTavMMR), 10, 0));
  EXPECT_EQ(piece_sizes(ten.link), (std::vector<int>{5, 0}));

  ByteArrayInputStorage s3(data.data(), 1000);
  Link three(TavReadCode::create(&s3, coded_header(100, 10, kTavMMR), 3, 0));
  EXPECT_EQ(piece_sizes(three.link), (std::vector<int>{3, 0}));

  ByteArrayInputStorage sp(data.data(), 1000);
  // A number before the header sets the piece size, which line_size() then reports; 1000 bytes
  // come as three pieces of 300 and one of 100.
  Link small(TavReadCode::create(&sp, 300, coded_header(100, 10, kTavMMR), 0));
  EXPECT_EQ(small.link->line_size(), 300);
  EXPECT_EQ(piece_sizes(small.link), (std::vector<int>{300, 300, 300, 100, 0}));
}

TEST(CcittdecReadCode, HeaderAndReversedBits) {
  const std::uint8_t bytes[] = {0x01, 0xF0, 0x80, 0x3C};
  ByteArrayInputStorage s(bytes, 4);
  // The last argument of 1 has the bits of every byte reversed: 0x01 becomes 0x80 and 0xF0 becomes
  // 0x0F, while 0x3C reads the same both ways.
  Link link(TavReadCode::create(&s, coded_header(77, 5, kTavMH), 1));
  TavHeader h(link.link);
  EXPECT_EQ(h.width, 77);
  EXPECT_EQ(h.height, 5);
  EXPECT_EQ(h.encode_type, kTavMH);
  std::vector<std::uint8_t> buf(8192);
  ASSERT_EQ(link.link->read(buf.data()), 4);
  EXPECT_EQ(buf[0], 0x80);
  EXPECT_EQ(buf[1], 0x0F);
  EXPECT_EQ(buf[2], 0x01);
  EXPECT_EQ(buf[3], 0x3C);
}

TEST(CcittdecReadCode, ResetReturnsToThePositionAtCreation) {
  const std::vector<std::uint8_t> data = counting(50);
  ByteArrayInputStorage s(data.data(), 50);
  s.seek_from_begin(20);
  Link link(TavReadCode::create(&s, 16, coded_header(8, 1, kTavMMR), 0));
  std::vector<std::uint8_t> buf(16);
  // From 20 the two reads take 16 and then the remaining 14 bytes, so the storage is at its end
  // before the reset. The reset must go back to 20, not to 0.
  link.link->read(buf.data());
  link.link->read(buf.data());
  tavtest::StatusScope scope;
  link.link->reset();
  ASSERT_EQ(link.link->read(buf.data()), 16);
  EXPECT_EQ(buf[0], 20);
  EXPECT_TRUE(scope.messager.reports.empty());
}

// A storage that cannot move back.
class Unseekable : public ByteArrayInputStorage {
 public:
  using ByteArrayInputStorage::ByteArrayInputStorage;
  bool to_begin() override { return false; }
  std::int32_t seek_from_begin(std::int32_t) override { return -1; }
  // Forward moves still work; a backward one answers 0, meaning nothing was moved. With the two
  // overrides above, every way back is closed.
  std::int32_t move(std::int32_t delta) override { return delta < 0 ? 0 : ByteArrayInputStorage::move(delta); }
};

TEST(CcittdecReadCode, ResetThatCannotSeekReports) {
  const std::vector<std::uint8_t> data = counting(50);
  Unseekable s(data.data(), 50);
  Link link(TavReadCode::create(&s, 16, coded_header(8, 1, kTavMMR), 0));
  std::vector<std::uint8_t> buf(16);
  link.link->read(buf.data());
  tavtest::StatusScope scope(true);
  link.link->reset();
  EXPECT_TRUE(scope.messager.has(-11, "TavReadCode::reset() - cannot seek."));
  // The first read took bytes 0 to 15. After the failed reset the link simply reads on from 16,
  // still in full pieces.
  ASSERT_EQ(link.link->read(buf.data()), 16);
  EXPECT_EQ(buf[0], 16) << "nothing else changed";
}

TEST(CcittdecReadCode, IsACodedDataReader) {
  const std::uint8_t bytes[] = {1, 2, 3};
  ByteArrayInputStorage s(bytes, 3);
  Link link(TavReadCode::create(&s, coded_header(8, 1, kTavMMR), 0));
  EXPECT_TRUE(tav_is_coded_data_reader(link.link));
}

TEST(CcittdecReadCode, SkipAndRefusals) {
  const std::vector<std::uint8_t> data = counting(50);
  ByteArrayInputStorage s(data.data(), 50);
  Link link(TavReadCode::create(&s, coded_header(8, 1, kTavMMR), 0));
  tavtest::StatusScope scope(true);
  // Skipping no lines is no error and reports nothing; any real skip is refused, answers 0 and
  // reports -5, since coded data has no line boundaries to count here.
  EXPECT_EQ(link.link->skip(0), 0);
  EXPECT_TRUE(scope.messager.reports.empty());
  EXPECT_EQ(link.link->skip(3), 0);
  EXPECT_TRUE(scope.messager.has(-5, "TavReadCode::skip()"));

  // Cleared so that the count of 3 below covers just the three refused creates: null in both
  // forms, and a closed storage in the form without a length.
  scope.messager.reports.clear();
  EXPECT_EQ(TavReadCode::create(nullptr, coded_header(8, 1, kTavMMR), 0), nullptr);
  EXPECT_EQ(TavReadCode::create(nullptr, coded_header(8, 1, kTavMMR), 10, 0), nullptr);
  ByteArrayInputStorage closed(data.data(), 50);
  closed.close();
  EXPECT_EQ(TavReadCode::create(&closed, coded_header(8, 1, kTavMMR), 0), nullptr);
  EXPECT_EQ(scope.messager.reports.size(), 3u);
  for (const auto& r : scope.messager.reports) EXPECT_EQ(r.text, "TavReadCode::create()");
  for (const auto& r : scope.messager.reports) EXPECT_EQ(r.code, -2);
  // The byte-length form takes any storage that is there; a closed one simply ends at once.
  Link on_closed(TavReadCode::create(&closed, coded_header(8, 1, kTavMMR), 10, 0));
  ASSERT_NE(on_closed.link, nullptr);
  EXPECT_EQ(piece_sizes(on_closed.link), (std::vector<int>{0}));
}

TEST(CcittdecReadCode, CreatorMakesTheReaderOfOneObject) {
  const std::vector<std::uint8_t> data = counting(50);
  ByteArrayInputStorage s(data.data(), 50);
  s.seek_from_begin(10);
  // The creator keeps the header, a length of 7 bytes and the reversed bit order, and takes the
  // storage only in create(), so the start is the storage's position at that moment.
  const TavReadCodeCreator known(coded_header(8, 2, kTavMMR), 7, 1);
  Link a(known.create(&s));
  TavHeader h(a.link);
  EXPECT_EQ(h.height, 2);
  std::vector<std::uint8_t> buf(8192);
  ASSERT_EQ(a.link->read(buf.data()), 7);
  EXPECT_EQ(buf[0], 0x50) << "byte 10 (0x0A) reversed";
  // The length ends the data here, although the storage still has bytes left.
  EXPECT_EQ(a.link->read(buf.data()), 0);

  TavReadCodeCreator to_end;
  to_end.header = coded_header(8, 2, kTavMMR);
  Link b(to_end.create(&s));
  // A default creator reads to the end of the storage. The first link moved the shared storage
  // from 10 to 17, so 50 - 17 = 33 bytes remain; this relies on reading a to its end before b is
  // created.
  EXPECT_EQ(piece_sizes(b.link), (std::vector<int>{33, 0}));
}

}  // namespace
