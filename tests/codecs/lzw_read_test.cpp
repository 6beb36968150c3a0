// The LZW reader link: strips made by libtiff decode exactly; its argument checks; a stream that
// fails part-way keeps its lines' size and reports them.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/lzw_model.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/codecs/lzw/read_lzw.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"

namespace {

using lzwtest::Bytes;

// Describes one strip for the reader. Encode type 11 is the default for these tests; the argument
// test below changes it to check which types create() takes.
TavHeader lzw_header(std::int32_t w, std::int32_t h, std::int32_t spp, std::int32_t bits) {
  TavHeader hd;
  hd.width = w;
  hd.height = h;
  hd.samples_per_pixel = spp;
  hd.bits_per_sample = bits;
  hd.encode_type = 11;
  hd.color_type = spp == 3 ? TavColorType::s_rgb() : TavColorType::s_gray();
  return hd;
}

using tavtest::read_all;

TEST(TavReadLZW23, LibtiffStripsDecodeExactly) {
  std::ifstream list(TAV_FIXTURES "/lzw/cases.txt");
  std::string name;
  int count = 0;
  // The count grows only after a complete record, and the loop stops at the first field that
  // cannot be read. A missing list would run no iterations at all, which is why the count is
  // checked at the end.
  for (std::int32_t w, h, spp, bits; list >> name >> w >> h >> spp >> bits; ++count) {
    SCOPED_TRACE(name);
    // The strip after some bytes that are not its own: the reader starts at the storage's position.
    Bytes file(5, 0x77);
    const Bytes strip = lzwtest::read_file(std::string(TAV_FIXTURES "/lzw/") + name + ".lzw");
    file.insert(file.end(), strip.begin(), strip.end());
    const Bytes raw = lzwtest::read_file(std::string(TAV_FIXTURES "/lzw/") + name + ".raw");
    ByteArrayInputStorage storage(file.data(), static_cast<std::int32_t>(file.size()));
    // Puts the storage on the strip's first byte, past the five filler bytes. Reading from offset
    // 0 would feed the filler to the decoder.
    storage.move(5);
    const TavHeader hd = lzw_header(w, h, spp, bits);
    // Samples are packed and the row is rounded up to whole bytes: 10 one-bit samples take (10 +
    // 7) / 8 = 2 bytes.
    const std::int32_t row = (w * spp * bits + 7) / 8;
    TavReadLZW23* r = TavReadLZW23::create(&storage, hd, row, 8, 0, 1);
    ASSERT_NE(r, nullptr);
    TavHeader out(r);
    // The reader describes the lines it delivers, not the strip it reads, so its encode type is 0
    // although the header passed in said 11.
    EXPECT_EQ(out.encode_type, 0);
    EXPECT_EQ(out.width, w);
    EXPECT_EQ(r->line_size(), row);
    tavtest::StatusScope scope;
    const auto lines = read_all(r);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(h));
    Bytes got;
    for (const Bytes& l : lines) got.insert(got.end(), l.begin(), l.end());
    EXPECT_EQ(got, raw);
    EXPECT_TRUE(scope.messager.reports.empty());
    // Reset goes back to the strip's first line.
    r->reset();
    // Reading one more line after the whole strip was consumed shows that reset() restarts the
    // decoding as well as the line count.
    Bytes first(static_cast<std::size_t>(row));
    EXPECT_EQ(r->read(first.data()), row);
    EXPECT_EQ(first, Bytes(raw.begin(), raw.begin() + row));
    r->end();
  }
  EXPECT_EQ(count, 4);
}

TEST(TavReadLZW23, CreateChecksArgumentsBeforeTheHeader) {
  Bytes data{0x80, 0x00};
  ByteArrayInputStorage storage(data.data(), 2);
  // A code of 1 means a reader is expected; a negative code means create() must return null and
  // report that code.
  struct Case {
    const char* what;
    bool null_storage;
    TavHeader header;
    std::int32_t row, size, lsb;
    int code;
  };
  // One line is 10 samples of 8 bits, so 10 bytes is the smallest row size that fits and 9 must be
  // refused.
  const TavHeader good = lzw_header(10, 2, 1, 8);
  TavHeader raw = good;
  raw.encode_type = 0;
  TavHeader no_type = good;
  no_type.color_type = nullptr;
  TavHeader no_width = good;
  no_width.width = 0;
  TavHeader lzw12 = good;
  lzw12.encode_type = 12;
  // The row named for the check order breaks two rules at once, size 9 and a raw encode type, and
  // must report only the -2. The last row passes 12 row bytes for a 10-byte line, so a longer row
  // is accepted too.
  const Case cases[] = {
      {"null storage", true, good, 10, 8, 0, -2},
      {"row bytes 0", false, good, 0, 8, 0, -2},
      {"row bytes below the line", false, good, 9, 8, 0, -2},
      {"size 0", false, good, 10, 0, 0, -2},
      {"size 9", false, good, 10, 9, 0, -2},
      {"flag 2", false, good, 10, 8, 2, -2},
      {"a -2 check comes before a -3 one", false, raw, 10, 9, 0, -2},
      {"encode type raw", false, raw, 10, 8, 0, -3},
      {"no colour type", false, no_type, 10, 8, 0, -3},
      {"width 0", false, no_width, 10, 8, 0, -3},
      {"encode type 12 is taken", false, lzw12, 12, 8, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tavtest::StatusScope scope(true);
    TavReadLZW23* r = TavReadLZW23::create(c.null_storage ? nullptr : &storage, c.header, c.row, c.size, c.lsb, 1);
    if (c.code == 1) {
      ASSERT_NE(r, nullptr);
      r->end();
      continue;
    }
    EXPECT_EQ(r, nullptr);
    EXPECT_TRUE(scope.messager.has(c.code, "TavReadLZW23::create()"));
  }
}

// A strip whose codes stop after 1.5 lines: the second line on is delivered as zeros with warning 4.
TEST(TavReadLZW23, AStripThatEndsEarlyKeepsItsLines) {
  Bytes image(3 * 40);
  // Since 7 is odd, the 120 bytes are all different, and a line delivered from the wrong offset
  // cannot match by chance.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  Bytes coded = lzwtest::encode(Bytes(image.begin(), image.begin() + 60), {8, false, true, true, true});
  ByteArrayInputStorage storage(coded.data(), static_cast<std::int32_t>(coded.size()));
  TavReadLZW23* r = TavReadLZW23::create(&storage, lzw_header(40, 3, 1, 8), 40, 8, 0, 1);
  ASSERT_NE(r, nullptr);
  tavtest::StatusScope scope(true);
  const auto lines = read_all(r);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], Bytes(image.begin(), image.begin() + 40));
  EXPECT_EQ(lines[2], Bytes(40, 0));
  ASSERT_EQ(scope.messager.reports.size(), 2u);
  EXPECT_TRUE(scope.messager.has(4, "TavReadTessaly::read()"));
  r->end();
}

}  // namespace
