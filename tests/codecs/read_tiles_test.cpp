// The raw tile reader: strips and tiles at their offsets, joined per tile row and cut to the
// image; bit-reversed bytes with the flag; a tile past the storage end; the factory's refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/codecs/read_tiles.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sets only the fields the raw reader needs. Three samples give an RGB type and any other count
// gives gray. The encode type keeps the header's default, which the reader accepts as uncoded.
TavHeader image(std::int32_t w, std::int32_t h, std::int32_t bits, std::int32_t spp) {
  TavHeader hd;
  hd.width = w;
  hd.height = h;
  hd.bits_per_sample = bits;
  hd.samples_per_pixel = spp;
  hd.color_type = spp == 3 ? TavColorType::s_rgb() : TavColorType::s_gray();
  return hd;
}

// Each spec in these tests reads, after its leading 0, as width, height and byte offset: {0, 2, 3,
// 8} is a 2 x 3 strip whose data starts at byte 8. The counted pointer owns the new array.
TavCountedPtr<TavTileSpecArray> table(std::vector<TavTileSpec> specs) {
  return TavCountedPtr<TavTileSpecArray>(new TavTileSpecArray(std::move(specs)));
}

using tavtest::read_all;

// Two cases show the cutting. In the 10 x 3 image the second strip is 2 lines high, but only one
// line is left, so bytes 4 and 5 are used and 6 and 7 are not. In the 6 x 3 image the right-hand
// tile gives 2 of its 4 bytes a row: 10 and 11, then 14 and 15, with 12 and 13 skipped.
TEST(TavReadRawTiles, StripsAndTilesAtTheirOffsets) {
  struct Case {
    const char* what;
    TavHeader header;
    std::vector<TavTileSpec> tiles;
    bool reverse;
    std::vector<Bytes> lines;
  };
  // Byte i of the file is i, so every expected byte names the offset it comes from.
  const Case cases[] = {
      {"one RGB strip at offset 8",
       image(2, 3, 8, 3),
       {{0, 2, 3, 8}},
       false,
       {{8, 9, 10, 11, 12, 13}, {14, 15, 16, 17, 18, 19}, {20, 21, 22, 23, 24, 25}}},
      {"1-bit strips of 10 pixels: 2 bytes a line",
       image(10, 3, 1, 1),
       {{0, 10, 2, 40}, {0, 10, 2, 4}},
       false,
       {{40, 41}, {42, 43}, {4, 5}}},
      {"4 x 2 tiles of a 6 x 3 image, cut to it",
       image(6, 3, 8, 1),
       {{0, 4, 2, 100}, {0, 4, 2, 10}, {0, 4, 2, 50}, {0, 4, 2, 200}},
       false,
       {{100, 101, 102, 103, 10, 11}, {104, 105, 106, 107, 14, 15}, {50, 51, 52, 53, 200, 201}}},
      {"bit-reversed bytes", image(8, 1, 1, 1), {{0, 8, 1, 1}}, true, {{0x80}}},
      {"bit-reversed tiles", image(16, 1, 1, 1), {{0, 8, 1, 3}, {0, 8, 1, 2}}, true, {{0xC0, 0x40}}},
  };
  Bytes file(256);
  for (int i = 0; i < 256; ++i) file[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteArrayInputStorage storage(file.data(), 256);
    TavReadRawTiles* r = TavReadRawTiles::create(&storage, c.header, table(c.tiles), c.reverse);
    ASSERT_NE(r, nullptr);
    TavHeader h(r);
    EXPECT_EQ(h.width, c.header.width);
    EXPECT_EQ(h.height, c.header.height);
    EXPECT_EQ(read_all(r), c.lines);
    // The second pass must start again from the first record and its offset, wherever the first
    // pass left the storage.
    r->reset();
    EXPECT_EQ(read_all(r), c.lines);
    r->end();
  }
}

// Both links are held at once, and each is ended by the test, separately from the reader that made
// them. A link's header describes its record, so its height is 2 and not the image's 4.
TEST(TavReadRawTiles, NextLinkGivesOneLinkPerRecordThenNull) {
  Bytes file(64, 7);
  ByteArrayInputStorage storage(file.data(), 64);
  TavReadRawTiles* r = TavReadRawTiles::create(&storage, image(4, 4, 8, 1), table({{0, 4, 2, 0}, {0, 4, 2, 8}}), false);
  ASSERT_NE(r, nullptr);
  TavRoot* a = r->next_link();
  TavRoot* b = r->next_link();
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(r->next_link(), nullptr);
  TavHeader hb(b);
  EXPECT_EQ(hb.height, 2);
  a->end();
  b->end();
  r->end();
}

// The second record starts at byte 40 of a 16-byte storage. create() still succeeds; the error
// comes from next_link() when reading gets there, so the two lines of the first strip are
// delivered first.
TEST(TavReadRawTiles, ATilePastTheStorageEndEndsTheImage) {
  Bytes file(16, 3);
  ByteArrayInputStorage storage(file.data(), 16);
  tavtest::StatusScope scope(true);
  TavReadRawTiles* r =
      TavReadRawTiles::create(&storage, image(4, 4, 8, 1), table({{0, 4, 2, 0}, {0, 4, 2, 40}}), false);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(read_all(r).size(), 2u);
  EXPECT_TRUE(scope.messager.has(-11, "TavReadRawTiles::next_link()"));
  r->end();
}

// The file's 16 bytes are exactly one 4 x 4 tile of 8-bit samples, so each case has a single
// reason to be refused.
TEST(TavReadRawTiles, CreateRefusals) {
  Bytes file(16);
  ByteArrayInputStorage storage(file.data(), 16);
  TavHeader jpeg = image(4, 4, 8, 1);
  jpeg.encode_type = 4;
  struct Case {
    const char* what;
    InputStorage* storage;
    TavHeader header;
    TavCountedPtr<TavTileSpecArray> tiles;
  };
  const Case cases[] = {
      {"null storage", nullptr, image(4, 4, 8, 1), table({{0, 4, 4, 0}})},
      {"no records", &storage, image(4, 4, 8, 1), table({})},
      {"no table", &storage, image(4, 4, 8, 1), {}},
      {"a coded image", &storage, jpeg, table({{0, 4, 4, 0}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tavtest::StatusScope scope(true);
    EXPECT_EQ(TavReadRawTiles::create(c.storage, c.header, c.tiles, false), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, "TavReadRawTiles::create()"));
  }
}

}  // namespace
