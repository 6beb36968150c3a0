// Colour reduction to a colormap: the cell table against a brute-force nearest search of the
// cell centres, the listed pixels, the three factories, the four-channel path and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/image_source.h"
#include "support/lines.h"
#include "support/status_seam.h"
#include "tav/color/reduce_colors.h"
#include "tav/core/color_type.h"

using namespace pixelop;
using Type = TavColorType;

namespace {

// The values lie end to end, so the entry count is their number over the channels: 6 bytes at 3
// channels make 2 entries, and an empty list makes the colormap of 0 entries that Refusals needs.
TavCountedPtr<TavColormap> make_map(int channels, const Bytes& values) {
  const int entries = static_cast<int>(values.size()) / channels;
  return TavCountedPtr<TavColormap>(new TavColormap(8, channels, entries, values.data()));
}

// The model: the lowest index of the entries nearest to (q0, q1, q2).
int nearest(const Bytes& map, int q0, int q1, int q2) {
  // The negative distance marks that no entry has been seen yet, so the first one is taken at
  // once. The strict comparison after it leaves a tie with the earlier entry, and an empty map
  // gives 0.
  int best = 0;
  long best_d = -1;
  for (std::size_t e = 0; e + 2 < map.size(); e += 3) {
    const long d =
        (map[e] - q0) * (map[e] - q0) + (map[e + 1] - q1) * (map[e + 1] - q1) + (map[e + 2] - q2) * (map[e + 2] - q2);
    if (best_d < 0 || d < best_d) {
      best_d = d;
      best = static_cast<int>(e / 3);
    }
  }
  return best;
}

// Clearing the low three bits gives the start of a cell of eight values, and adding 4 gives its
// centre: 127 becomes 120 + 4 = 124, and 128 becomes 132.
int centre(int v) { return (v & ~7) + 4; }  // b = 5

// Every line, then the link ended; room to spare past the line size.
Lines reduce(TavRoot* link) { return tavtest::take_all(link, 16); }

}  // namespace

TEST(ReduceColors, ListedPixels) {
  // Centre 124 is nearer to 0 (124 against 131) and centre 132 nearer to 255 (123 against 132), so
  // the step from black to white falls on the edge between two cells.
  const Bytes bw{0, 0, 0, 255, 255, 255};
  // Pixel (210, 10, 5) is looked up at (212, 12, 4), which is 144 + 144 + 16 = 304 from entries 1
  // and 2 alike, so index 1 has to win.
  const Bytes twice{10, 10, 10, 200, 0, 0, 200, 0, 0};
  struct Case {
    const char* what;
    Bytes map;
    Bytes pixels;
    Bytes indices;
  } cases[] = {
      {"127 in the cell of 124, 128 in that of 132", bw, {127, 127, 127, 128, 128, 128}, {0, 1}},
      {"(7,7,7) and (0,0,0) share a cell", bw, {7, 7, 7, 0, 0, 0, 8, 8, 8}, {0, 0, 0}},
      {"equal entries: the lower index", twice, {255, 0, 0, 210, 10, 5}, {1, 1}},
  };
  for (const auto& c : cases) {
    const int width = static_cast<int>(c.pixels.size()) / 3;
    auto map = make_map(3, c.map);
    TavRoot* link = TavReduceColor8xNTo8CCmap::create(raw_source(make_header(width, 1, 8, 3), {c.pixels}), map.get());
    ASSERT_NE(link, nullptr) << c.what;
    // The header must be read before reduce(), which ends the link.
    TavHeader h(link);
    EXPECT_EQ(h.samples_per_pixel, 1) << c.what;
    EXPECT_EQ(h.color_type, Type::s_rgb()) << c.what;
    EXPECT_TRUE(*h.colormap == *map) << c.what;
    const Lines out = reduce(link);
    ASSERT_EQ(out.size(), 1u) << c.what;
    EXPECT_EQ(out[0], c.indices) << c.what;
  }
}

TEST(ReduceColors, TableHoldsTheNearestEntryOfEveryCellCentre) {
  std::mt19937 rng(11);
  Bytes values = random_lines(rng, 1, 3 * 37)[0];
  auto map = make_map(3, values);
  const TavColormapIndexTable table(map, 5);
  // Five bits for each of three channels give 32 * 32 * 32 cells.
  ASSERT_EQ(table.table_size(), 32768);
  // The first channel takes the highest bits of the index: cell (1, 2, 3) is 1024 + 64 + 3 = 1091,
  // and its centre is (12, 20, 28).
  for (int c0 = 0; c0 < 32; ++c0)
    for (int c1 = 0; c1 < 32; ++c1)
      for (int c2 = 0; c2 < 32; ++c2)
        ASSERT_EQ(table.table()[(c0 << 10) | (c1 << 5) | c2], nearest(values, c0 * 8 + 4, c1 * 8 + 4, c2 * 8 + 4));
  // The copy keeps the table; the three factories agree on a random page.
  const TavColormapIndexTable copy(table);
  const Lines page = random_lines(rng, 4, 3 * 50);
  const TavHeader h = make_header(50, 4, 8, 3);
  const Lines by_pointer = reduce(TavReduceColor8x3To8CCmap::create(raw_source(h, page), map.get()));
  const Lines by_handle = reduce(TavReduceColor8x3To8CCmap::create(raw_source(h, page), map));
  const Lines by_table = reduce(TavReduceColor8x3To8CCmap::create(raw_source(h, page), copy));
  ASSERT_EQ(by_pointer.size(), page.size());
  for (std::size_t y = 0; y < page.size(); ++y)
    for (int x = 0; x < 50; ++x) {
      const std::uint8_t* p = &page[y][static_cast<std::size_t>(3 * x)];
      // The link is held to the entry nearest the cell centre, not the pixel, so an entry closer
      // to the exact pixel may rightly lose.
      EXPECT_EQ(by_pointer[y][static_cast<std::size_t>(x)], nearest(values, centre(p[0]), centre(p[1]), centre(p[2])));
    }
  EXPECT_EQ(by_handle, by_pointer);
  EXPECT_EQ(by_table, by_pointer);
}

TEST(ReduceColors, FourChannelsReduceInRGBAndKeepTheGivenColormap) {
  // CMYK: paper white, full black, pure cyan.
  const Bytes cmyk{0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0};
  auto map = make_map(4, cmyk);
  // Each pixel lies close to one entry: the first to paper white, the one with 240 in the fourth
  // channel to full black, the one with 240 in the first to cyan. That gives 0, 1, 2.
  const Bytes pixels{10, 5, 0, 0, 0, 0, 0, 240, 240, 10, 20, 0};
  TavRoot* link = TavReduceColor8xNTo8CCmap::create(
      raw_source(make_header(3, 1, 8, 4, kTavRaw, Type::s_cmyk()), {pixels}), map.get());
  ASSERT_NE(link, nullptr);
  TavHeader h(link);
  EXPECT_EQ(h.color_type, Type::s_cmyk());
  EXPECT_EQ(h.bits_per_sample, 8);
  EXPECT_EQ(h.samples_per_pixel, 1);
  ASSERT_FALSE(h.colormap.empty());
  // The header refers to another colormap object than the one passed in, yet one of equal content,
  // still with four channels.
  EXPECT_NE(h.colormap.get(), map.get());
  EXPECT_TRUE(*h.colormap == *map);
  const Lines out = reduce(link);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (Bytes{0, 1, 2}));
}

TEST(ReduceColors, Refusals) {
  tavtest::StatusScope scope(true);
  const char* entry = "TavReduceColor8xNTo8CCmap::create()";
  const char* three = "TavReduceColor8x3To8CCmap::create()";
  auto rgb_map = make_map(3, {0, 0, 0});
  auto cmyk_map = make_map(4, {0, 0, 0, 0});
  auto gray_map = make_map(1, {0, 255});
  // One entry more than the 256 that an 8-bit index can name.
  auto big_map = make_map(3, Bytes(3 * 257, 7));
  auto empty_map = make_map(3, {});
  struct Case {
    const char* what;
    TavHeader header;
    const TavColormap* map;
    int code;
  } cases[] = {
      {"3-channel image, 4-channel colormap", make_header(2, 1, 8, 3), cmyk_map.get(), -2},
      {"1-channel image, 3-channel colormap", make_header(2, 1, 8, 1), rgb_map.get(), -3},
      {"1-bit image", make_header(2, 1, 1, 3), rgb_map.get(), -3},
      {"1-channel colormap", make_header(2, 1, 8, 3), gray_map.get(), -2},
      {"no colormap", make_header(2, 1, 8, 3), nullptr, -2},
      {"more than 256 entries", make_header(2, 1, 8, 3), big_map.get(), -2},
      {"no entries", make_header(2, 1, 8, 3), empty_map.get(), -2},
  };
  for (const auto& c : cases) {
    // Reports left by an earlier case could otherwise satisfy has() for a later one with the same
    // code.
    scope.messager.reports.clear();
    MemorySource* in = raw_source(c.header, {Bytes(static_cast<std::size_t>(raw_line_bytes(c.header)))});
    EXPECT_EQ(TavReduceColor8xNTo8CCmap::create(in, c.map), nullptr) << c.what;
    EXPECT_TRUE(scope.messager.has(c.code, entry)) << c.what;
    EXPECT_TRUE(in->holders().empty()) << c.what;  // the caller's, whole
    // The refused call took no hold of the source, so the test has to end it.
    in->end();
  }
  // The three-channel factories: coded input -3, missing colormap -2.
  MemorySource* coded = raw_source(make_header(2, 1, 8, 3, kTavPackBits), {Bytes(6)});
  EXPECT_EQ(TavReduceColor8x3To8CCmap::create(coded, rgb_map.get()), nullptr);
  EXPECT_TRUE(scope.messager.has(-3, three));
  coded->end();
  MemorySource* plain = raw_source(make_header(2, 1, 8, 3), {Bytes(6)});
  EXPECT_EQ(TavReduceColor8x3To8CCmap::create(plain, TavCountedPtr<TavColormap>()), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, three));
  plain->end();
  EXPECT_EQ(TavReduceColor8x4To8CCmap::create(nullptr, cmyk_map.get()), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavReduceColor8x4To8CCmap::create()"));
  // The table and its finder.
  TavColormapIndexTable bad(rgb_map, 9);
  EXPECT_TRUE(scope.messager.has(-2, "TavColormapIndexTable::TavColormapIndexTable()"));
  TavColormapIndexTable::ColormapIndexFinder refused(gray_map);
  EXPECT_TRUE(scope.messager.has(-2, "TavColormapIndexFinder::TavColormapIndexFinder()"));
  TavColormapIndexTable::ColormapIndexFinder finder(rgb_map);
  // Two samples do not match the three channels of the map, so index() reports and gives 0.
  EXPECT_EQ(finder.index({1, 2}), 0);
  EXPECT_TRUE(scope.messager.has(-2, "TavColormapIndexTable::ColormapIndexFinder::index()"));
}
