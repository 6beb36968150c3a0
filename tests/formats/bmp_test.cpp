#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "formats_support.h"
#include "support/alloc_fail.h"
#include "support/counting_storage.h"
#include "support/resource_meter.h"
#include "support/status_seam.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"
#include "tav/formats/bmp/read_bmp.h"
#include "tav/formats/bmp/unpack_pixel16.h"
#include "tav/formats/bmp/win_rle.h"

using formatstest::fixture;
using formatstest::LinkEnd;

namespace {

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// A minimal 8-bit BMP of the given size and compression around code (2 palette entries).
std::vector<std::uint8_t> bmp8(std::int32_t w, std::int32_t h, std::uint32_t compression,
                               const std::vector<std::uint8_t>& code) {
  std::vector<std::uint8_t> b(14 + 40 + 8);
  b[0] = 'B', b[1] = 'M';
  put32(b, 10, 62);
  put32(b, 14, 40);
  put32(b, 18, static_cast<std::uint32_t>(w));
  put32(b, 22, static_cast<std::uint32_t>(h));
  b[26] = 1, b[28] = 8;
  put32(b, 30, compression);
  put32(b, 46, 2);
  b[58] = b[59] = b[60] = 255;
  for (std::uint8_t c : code) b.push_back(c);
  return b;
}

std::vector<std::vector<std::uint8_t>> read_all(const std::vector<std::uint8_t>& file, bool top_down = true) {
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  LinkEnd r{TavReadBMP::create(&s, nullptr, top_down)};
  return formatstest::lines_of(r.link);
}

}  // namespace

// Every fixture read top-down equals bmptopnm's (or ImageMagick's) reading of the same file.
TEST(BmpRead, FixturesMatchReference) {
  struct Case {
    const char* file;
    std::int32_t bits, samples;
    bool colormap;
    TavColorType* type;
  };
  const Case cases[] = {
      {"bmp_1", 1, 1, false, TavColorType::default_gray()},    {"bmp_1c", 8, 1, true, TavColorType::default_rgb()},
      {"bmp_4", 8, 1, true, TavColorType::default_rgb()},      {"bmp_8", 8, 1, true, TavColorType::default_rgb()},
      {"bmp_8_td", 8, 1, true, TavColorType::default_rgb()},   {"bmp_8_os2", 8, 1, true, TavColorType::default_rgb()},
      {"bmp_8_rle", 8, 1, true, TavColorType::default_rgb()},  {"bmp_4_rle", 8, 1, true, TavColorType::default_rgb()},
      {"bmp_16", 8, 3, false, TavColorType::default_rgb()},    {"bmp_24", 8, 3, false, TavColorType::default_rgb()},
      {"bmp_24_td", 8, 3, false, TavColorType::default_rgb()}, {"bmp_24_v5", 8, 3, false, TavColorType::default_rgb()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto file = fixture(std::string(c.file) + ".bmp");
    ASSERT_FALSE(file.empty());
    ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
    LinkEnd r{TavReadBMP::create(&s, nullptr, true)};
    ASSERT_NE(r.link, nullptr);
    const TavHeader h(r.link);
    EXPECT_EQ(h.bits_per_sample, c.bits);
    EXPECT_EQ(h.samples_per_pixel, c.samples);
    EXPECT_EQ(h.colormap.get() != nullptr, c.colormap);
    EXPECT_EQ(h.color_type, c.type);
    EXPECT_EQ(h.encode_type, kTavRaw);
    auto expected = formatstest::parse_pnm(fixture(std::string(c.file) + ".bmp.ppm"));
    if (std::string(c.file) == "bmp_16")  // bmptopnm scales 5 bits to 0..255; the reader shifts
      for (auto& v : expected.rgb) v = static_cast<std::uint8_t>(v & 0xF8);
    EXPECT_EQ(formatstest::rgb_of(r.link), expected);
  }
}

// The same files as bare DIBs, and bottom-up delivery without the top-down flag.
TEST(BmpRead, BareDibAndStoredOrder) {
  auto file = fixture("bmp_24.bmp");
  std::vector<std::uint8_t> dib(file.begin() + 14, file.end());
  ByteArrayInputStorage s(dib.data(), static_cast<std::int32_t>(dib.size()));
  LinkEnd r{TavReadDIB::create(&s, nullptr, true)};
  ASSERT_NE(r.link, nullptr);
  EXPECT_EQ(formatstest::rgb_of(r.link), formatstest::parse_pnm(fixture("bmp_24.bmp.ppm")));
  const auto up = read_all(file, false), down = read_all(file, true);
  ASSERT_EQ(up.size(), 7u);
  for (std::size_t y = 0; y < 7; ++y) EXPECT_EQ(up[y], down[6 - y]);
  // RLE is turned over by its decoder.
  const auto rle = fixture("bmp_8_rle.bmp");
  const auto rup = read_all(rle, false), rdown = read_all(rle, true);
  ASSERT_EQ(rup.size(), 7u);
  for (std::size_t y = 0; y < 7; ++y) EXPECT_EQ(rup[y], rdown[6 - y]);
}

TEST(BmpRead, ResolutionAndProbe) {
  auto file = fixture("bmp_16.bmp");  // 2835 pixels per metre
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  TavReadBMPHeader* h = TavReadBMP::private_header(&s);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->x_resolution(), 72);
  h->info.header.x_pixels_per_metre = 3780;
  EXPECT_EQ(h->x_resolution(), 96);
  EXPECT_EQ(h->header.bits_per_sample, 5);
  EXPECT_EQ(h->header.samples_per_pixel, 3);
  TavPrivateHeader::release(h);
  const std::uint8_t png[] = {0x89, 'P', 'N', 'G', 0, 0, 0, 0};
  ByteArrayInputStorage p(png, sizeof png);
  tavtest::StatusScope scope;
  EXPECT_EQ(TavReadBMP::private_header(&p), nullptr);
  EXPECT_TRUE(scope.messager.reports.empty());
}

// 1-bit palettes: only the complementary grays drop the colormap.
TEST(BmpRead, OneBitPalettes) {
  struct Case {
    std::uint8_t e0[3], e1[3];
    TavColorType* type;
    bool colormap;
  };
  const Case cases[] = {
      {{0, 0, 0}, {255, 255, 255}, TavColorType::default_gray(), false},
      {{255, 255, 255}, {0, 0, 0}, TavColorType::default_gray_reverse(), false},
      {{0, 0, 0}, {0, 0, 255}, TavColorType::default_rgb(), true},  // black and red: keep the palette
      {{255, 255, 255}, {255, 255, 255}, TavColorType::default_rgb(), true},
      {{255, 0, 0}, {0, 255, 255}, TavColorType::default_rgb(), true},
  };
  auto base = fixture("bmp_1.bmp");
  for (const Case& c : cases) {
    auto file = base;
    std::memcpy(&file[54], c.e0, 3);
    std::memcpy(&file[58], c.e1, 3);
    ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
    LinkEnd r{TavReadBMP::create(&s, nullptr, true)};
    const TavHeader h(r.link);
    EXPECT_EQ(h.color_type, c.type);
    EXPECT_EQ(h.colormap.get() != nullptr, c.colormap);
    EXPECT_EQ(h.bits_per_sample, c.colormap ? 8 : 1);
  }
}

// Windows RLE8 and RLE4 code, line by line (palette of 2, padded to the depth).
TEST(BmpRead, WindowsRleCodes) {
  struct Case {
    std::int32_t w, h;
    std::uint32_t compression;
    std::vector<std::uint8_t> code;
    std::vector<std::vector<std::uint8_t>> lines;  // as delivered bottom-up
  };
  const Case cases[] = {
      {4, 1, 1, {3, 5, 0, 0}, {{5, 5, 5, 0}}},
      // Delta in the middle of line 0: line 1 continues at x + 2.
      {6, 2, 1, {2, 7, 0, 2, 2, 1, 1, 9, 0, 1}, {{7, 7, 0, 0, 0, 0}, {0, 0, 0, 0, 9, 0}}},
      // Delta two lines down: the line between is blank.
      {2, 3, 1, {0, 2, 1, 2, 1, 4, 0, 1}, {{0, 0}, {0, 0}, {0, 4}}},
      // Absolute mode of 3 with its pad, then end of bitmap: the rest is blank.
      {4, 2, 1, {0, 3, 1, 2, 3, 0, 0, 1}, {{1, 2, 3, 0}, {0, 0, 0, 0}}},
      // Runs past the width are dropped.
      {3, 1, 1, {9, 6, 0, 0}, {{6, 6, 6}}},
      // A line filled without its end code, followed by 07 07: the codes up to the end of line are dropped.
      {2, 2, 1, {2, 1, 7, 7, 1, 5, 0, 0, 2, 3, 0, 0}, {{1, 1}, {3, 3}}},
      // Data ending early: the rest is blank.
      {2, 2, 1, {1, 8}, {{8, 0}, {0, 0}}},
      // RLE4: a run alternates the nibbles from the high one; absolute 3 nibbles, 2 bytes, no pad.
      {5, 1, 2, {5, 0x12, 0, 0}, {{1, 2, 1, 2, 1}}},
      {4, 1, 2, {0, 3, 0xAB, 0xC0, 0, 0}, {{0xA, 0xB, 0xC, 0}}},
      // RLE4 absolute 5 nibbles take 3 bytes and a pad.
      {5, 1, 2, {0, 5, 0x12, 0x34, 0x50, 0, 0, 1}, {{1, 2, 3, 4, 5}}},
  };
  for (const Case& c : cases) {
    auto file = bmp8(c.w, c.h, c.compression, c.code);
    if (c.compression == 2) file[28] = 4;
    tavtest::StatusScope scope;
    EXPECT_EQ(read_all(file, false), c.lines);
    // Top-down, each row decoded from where its codes start: the same rows, turned over.
    EXPECT_EQ(read_all(file, true), std::vector<std::vector<std::uint8_t>>(c.lines.rbegin(), c.lines.rend()));
  }
}

// A bottom-up RLE8 image of 20000 x 20000 in 400 bytes: three pixels on the bottom row, deltas up
// to the top row, two pixels there, end of bitmap. Read top-down it is turned over from the code,
// not through the 400 MB image: the rows come out in order, the blank ones as index 0, within
// 64 MiB, and the code is read once, whichever way the rows are asked for.
TEST(BmpRead, ABottomUpRleImageIsTurnedOverWithoutTheImageHeld) {
  const std::int32_t side = 20000;
  std::vector<std::uint8_t> code = {3, 5, 0, 0};
  for (std::int32_t row = 1; row < side - 1;) {
    const std::int32_t dy = std::min(255, side - 1 - row);
    code.insert(code.end(), {0, 2, 0, static_cast<std::uint8_t>(dy)});
    row += dy;
  }
  code.insert(code.end(), {2, 7, 0, 1});
  const auto file = bmp8(side, side, 1, code);
  ASSERT_LT(file.size(), 500u);
  for (const bool top_down : {true, false}) {
    SCOPED_TRACE(top_down);
    tavtest::StatusScope scope;
    tavtest::AllocationMeter meter;
    tavtest::ResourceMeter held;
    tavtest::CountingByteStorage s(file.data(), static_cast<std::int32_t>(file.size()));
    LinkEnd r{TavReadBMP::create(&s, nullptr, top_down)};
    ASSERT_NE(r.link, nullptr);
    auto* read = tav_as_read(r.link);
    ASSERT_EQ(read->line_size(), side);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(side));
    std::vector<std::uint8_t> top, bottom;
    std::int32_t lines = 0, blank = 0;
    for (int n; (n = read->read(line.data())) > 0; ++lines) {
      ASSERT_EQ(n, side);
      if (lines == 0)
        top = line;
      else if (lines == side - 1)
        bottom = line;
      else
        blank += std::all_of(line.begin(), line.end(), [](std::uint8_t v) { return v == 0; });
    }
    EXPECT_EQ(lines, side);
    EXPECT_EQ(blank, side - 2);
    std::vector<std::uint8_t> sevens(static_cast<std::size_t>(side), 0), fives(static_cast<std::size_t>(side), 0);
    sevens[0] = sevens[1] = 7;
    fives[0] = fives[1] = fives[2] = 5;
    EXPECT_EQ(top, top_down ? sevens : fives);
    EXPECT_EQ(bottom, top_down ? fives : sevens);
    EXPECT_TRUE(scope.messager.reports.empty());
    EXPECT_LT(meter.total(), std::int64_t{64} << 20);
    EXPECT_LT(held.address_space_growth(), std::int64_t{64} << 20);
    EXPECT_GT(s.bytes, 0);
    EXPECT_LE(s.bytes, static_cast<std::int64_t>(file.size()));
  }
}

TEST(BmpRead, MissingEndOfLineWarns) {
  tavtest::StatusScope scope;
  const auto file = bmp8(2, 2, 1, {2, 1, 7, 7, 0, 0, 2, 3, 0, 1});
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  LinkEnd r{TavReadBMP::create(&s, nullptr, false)};
  formatstest::lines_of(r.link);
  EXPECT_TRUE(scope.messager.has(4, "TavDecodeWinRLE8::read()"));
  auto* d = dynamic_cast<TavDecodeWinRLE*>(r.link);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->status(), tav::kWarnLineWithoutEnd);
}

TEST(BmpRead, UnpackPixel16) {
  std::vector<std::uint8_t> file = bmp8(1, 1, 0, {0xFF, 0x7F, 0, 0});
  file[28] = 16;
  EXPECT_EQ(read_all(file), (std::vector<std::vector<std::uint8_t>>{{248, 248, 248}}));
  file[54 + 8] = 0x1F, file[55 + 8] = 0x00;  // blue only
  EXPECT_EQ(read_all(file), (std::vector<std::vector<std::uint8_t>>{{0, 0, 248}}));
}

// Hostile and unsupported headers give statuses, never reads outside the data.
TEST(BmpRead, BadHeaders) {
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    int bytes;
    int status;
  };
  const Case cases[] = {
      {"32 bits", 28, 32, 2, -303},
      {"planes 2", 26, 2, 2, -14},
      {"bit fields", 30, 3, 4, -14},
      {"RLE top-down", 30, 1, 4, -13},  // with the height made negative below
      {"RLE4 on 8 bits", 30, 2, 4, -13},
      {"zero width", 18, 0, 4, -201},
      {"negative width", 18, 0xFFFFFFF0u, 4, -201},
      {"huge width", 18, 0x40000000u, 4, -201},
      {"zero height", 22, 0, 4, -202},
      {"most negative height", 22, 0x80000000u, 4, -202},
      {"info header past the end", 14, 0x7FFFFFF0u, 4, -11},
      {"pixel data offset past 2 GB", 10, 0xFFFFFFF0u, 4, -13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto file = fixture("bmp_8.bmp");
    for (int i = 0; i < c.bytes; ++i) file.at(c.at + i) = static_cast<std::uint8_t>(c.value >> (8 * i));
    if (std::string(c.what) == "RLE top-down") put32(file, 22, static_cast<std::uint32_t>(-7));
    tavtest::StatusScope scope(true);
    ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
    EXPECT_EQ(TavReadBMP::private_header(&s), nullptr);
    ASSERT_NE(scope.messager.last(), nullptr);
    EXPECT_EQ(scope.messager.last()->code, c.status);
    EXPECT_EQ(scope.messager.last()->text, "TavReadBMP");
  }
}

// Colours used above the depth are capped; a short palette is padded with black.
TEST(BmpRead, PaletteCounts) {
  auto file = fixture("bmp_4.bmp");
  put32(file, 46, 0xFFFFFFFFu);
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  TavReadBMPHeader* h = TavReadBMP::private_header(&s);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->info.header.colors_used, 16u);
  EXPECT_EQ(h->header.colormap->entries(), 16);
  TavPrivateHeader::release(h);
  file = bmp8(2, 1, 0, {1, 0xFF, 0, 0});  // index 255 with 2 entries given
  const auto lines = read_all(file);
  ByteArrayInputStorage s2(file.data(), static_cast<std::int32_t>(file.size()));
  LinkEnd r{TavReadBMP::create(&s2, nullptr, true)};
  const TavHeader hh(r.link);
  ASSERT_EQ(hh.colormap->entries(), 256);
  EXPECT_EQ(hh.colormap->data()[3 * 255], 0);
  EXPECT_EQ(hh.colormap->data()[3], 255);
}

// Truncated pixel data and truncated RLE code deliver whole lines (zeros), not overruns.
TEST(BmpRead, TruncatedData) {
  for (const char* name : {"bmp_24.bmp", "bmp_8_rle.bmp", "bmp_4_rle.bmp"}) {
    auto file = fixture(name);
    for (std::size_t cut : {std::size_t{70}, file.size() - 9}) {
      if (cut >= file.size()) continue;
      std::vector<std::uint8_t> part(file.begin(), file.begin() + static_cast<long>(cut));
      tavtest::StatusScope scope(true);
      ByteArrayInputStorage s(part.data(), static_cast<std::int32_t>(part.size()));
      TavRoot* r = TavReadBMP::create(&s, nullptr, true);
      if (!r) continue;  // the palette itself was cut
      const TavHeader h(r);
      EXPECT_LE(formatstest::lines_of(r).size(), static_cast<std::size_t>(h.height));
      r->end();
    }
  }
}
