#include <gtest/gtest.h>

#include "formats_support.h"
#include "support/status_seam.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"
#include "tav/formats/sunras/read_sunras.h"

using formatstest::fixture;
using formatstest::LinkEnd;

namespace {

void put_be32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::vector<std::uint8_t> sun(std::uint32_t w, std::uint32_t h, std::uint32_t depth, std::uint32_t length,
                              std::uint32_t type, std::uint32_t map_type, std::uint32_t map_length,
                              const std::vector<std::uint8_t>& rest) {
  std::vector<std::uint8_t> b(32);
  const std::uint32_t words[8] = {0x59A66A95, w, h, depth, length, type, map_type, map_length};
  for (int i = 0; i < 8; ++i) put_be32(b, 4 * static_cast<std::size_t>(i), words[i]);
  for (std::uint8_t c : rest) b.push_back(c);
  return b;
}

std::vector<std::vector<std::uint8_t>> read_all(const std::vector<std::uint8_t>& file) {
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  LinkEnd r{TavReadSunras::create(&s, nullptr)};
  return formatstest::lines_of(r.link);
}

}  // namespace

// Every type and depth against rasttopnm's reading of the same file.
TEST(SunrasRead, FixturesMatchRasttopnm) {
  struct Case {
    const char* file;
    std::int32_t bits, samples;
    bool colormap;
    TavColorType* type;
  };
  const Case cases[] = {
      {"sun_1", 1, 1, false, TavColorType::default_gray_reverse()},
      {"sun_1_rle", 1, 1, false, TavColorType::default_gray_reverse()},
      {"sun_8", 8, 1, true, TavColorType::default_rgb()},
      {"sun_8_rle", 8, 1, true, TavColorType::default_rgb()},
      {"sun_8_gray", 8, 1, true, TavColorType::default_rgb()},
      {"sun_24", 8, 3, false, TavColorType::default_rgb()},
      {"sun_24_rle", 8, 3, false, TavColorType::default_rgb()},
      {"sun_24_rgb", 8, 3, false, TavColorType::default_rgb()},
      // Standard files whose length word is 0: the lines the header's size needs.
      {"sun_8_len0", 8, 1, true, TavColorType::default_rgb()},
      {"sun_24_len0", 8, 3, false, TavColorType::default_rgb()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto file = fixture(std::string(c.file) + ".ras");
    ASSERT_FALSE(file.empty());
    ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
    LinkEnd r{TavReadSunras::create(&s, nullptr)};
    ASSERT_NE(r.link, nullptr);
    const TavHeader h(r.link);
    EXPECT_EQ(h.bits_per_sample, c.bits);
    EXPECT_EQ(h.samples_per_pixel, c.samples);
    EXPECT_EQ(h.colormap.get() != nullptr, c.colormap);
    EXPECT_EQ(h.color_type, c.type);
    EXPECT_EQ(h.encode_type, kTavRaw);
    EXPECT_EQ(formatstest::rgb_of(r.link), formatstest::parse_pnm(fixture(std::string(c.file) + ".ras.ppm")));
  }
}

// 32-bit pixels keep their fourth byte; the colour bytes are rasttopnm's.
TEST(SunrasRead, ThirtyTwoBits) {
  const auto file = fixture("sun_32_rgb.ras");
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  LinkEnd r{TavReadSunras::create(&s, nullptr)};
  const TavHeader h(r.link);
  EXPECT_EQ(h.samples_per_pixel, 4);
  const auto want = formatstest::parse_pnm(fixture("sun_32_rgb.ras.ppm"));
  const auto lines = formatstest::lines_of(r.link);
  ASSERT_EQ(lines.size(), 7u);
  for (std::size_t y = 0; y < 7; ++y)
    for (std::size_t x = 0; x < 13; ++x)
      for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(lines[y][4 * x + 1 + c], want.rgb[(y * 13 + x) * 3 + c]);
}

// Small hand-made files: type 0 lengths, pad bytes, channel order, maps and byte encoding.
TEST(SunrasRead, HandMadeFiles) {
  using L = std::vector<std::vector<std::uint8_t>>;
  // Type 0, width 3, depth 8: lines of 3 bytes and a pad; the length is computed (4 x 2).
  EXPECT_EQ(read_all(sun(3, 2, 8, 0, 0, 0, 0, {1, 2, 3, 99, 4, 5, 6, 99})), (L{{1, 2, 3}, {4, 5, 6}}));
  // Width 17 at 1 bit: 3 bytes and a pad.
  EXPECT_EQ(read_all(sun(17, 2, 1, 8, 1, 0, 0, {0xF0, 0x0F, 0x80, 0, 1, 2, 0x80, 0})),
            (L{{0xF0, 0x0F, 0x80}, {1, 2, 0x80}}));
  // Type 1 depth 24 is B G R, type 3 R G B.
  EXPECT_EQ(read_all(sun(1, 1, 24, 4, 1, 0, 0, {1, 2, 3, 0})), (L{{3, 2, 1}}));
  EXPECT_EQ(read_all(sun(1, 1, 24, 4, 3, 0, 0, {1, 2, 3, 0})), (L{{1, 2, 3}}));
  // Byte encoding: 0x80 0x02 0x41 is three 0x41, 0x80 0x00 one 0x80; odd lines drop a byte.
  EXPECT_EQ(read_all(sun(3, 1, 8, 4, 2, 0, 0, {0x80, 0x02, 0x41, 0x00})), (L{{0x41, 0x41, 0x41}}));
  EXPECT_EQ(read_all(sun(2, 1, 8, 3, 2, 0, 0, {0x80, 0x00, 0x07})), (L{{0x80, 0x07}}));
  // A type 1 length longer than the lines: only height lines come out.
  EXPECT_EQ(read_all(sun(2, 1, 8, 40, 1, 0, 0, std::vector<std::uint8_t>(40, 9))), (L{{9, 9}}));
  // Map type 2 with map length 0 is accepted.
  EXPECT_EQ(read_all(sun(1, 1, 8, 2, 1, 2, 0, {5, 0})), (L{{5}}));
}

TEST(SunrasRead, MapInThreePlanes) {
  const auto file = sun(2, 1, 8, 2, 1, 1, 6, {10, 11, 20, 21, 30, 31, 1, 0});
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  LinkEnd r{TavReadSunras::create(&s, nullptr)};
  const TavHeader h(r.link);
  ASSERT_NE(h.colormap.get(), nullptr);
  ASSERT_EQ(h.colormap->entries(), 2);
  const std::vector<std::uint8_t> map(h.colormap->data(), h.colormap->data() + 6);
  EXPECT_EQ(map, (std::vector<std::uint8_t>{10, 20, 30, 11, 21, 31}));
}

TEST(SunrasRead, BadHeaders) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    int status;  // 0: refused silently
  };
  const Case cases[] = {
      {"not a Sun file", std::vector<std::uint8_t>(40, 0), 0},
      {"short header", std::vector<std::uint8_t>{0x59, 0xA6, 0x6A, 0x95, 0}, 0},
      {"zero width", sun(0, 1, 8, 0, 1, 0, 0, {}), -201},
      {"negative width", sun(0x80000000u, 1, 8, 0, 1, 0, 0, {}), -201},
      {"zero height", sun(1, 0, 8, 0, 1, 0, 0, {}), -202},
      {"huge height", sun(1, 0x7FFFFFFF, 8, 0, 1, 0, 0, {}), -202},
      {"depth 4", sun(1, 1, 4, 0, 1, 0, 0, {}), -303},
      {"map on 24 bits", sun(1, 1, 24, 0, 1, 1, 768, {}), -13},
      {"map without map type 1", sun(1, 1, 8, 0, 1, 2, 3, {}), -13},
      {"map not a multiple of 3", sun(1, 1, 8, 0, 1, 1, 4, {}), -13},
      {"map above 768 bytes", sun(1, 1, 8, 0, 1, 1, 0xFFFFFFFDu, {}), -13},
      {"type 5", sun(1, 1, 8, 0, 5, 0, 0, {}), -14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tavtest::StatusScope scope(true);
    ByteArrayInputStorage s(c.file.data(), static_cast<std::int32_t>(c.file.size()));
    EXPECT_EQ(TavReadSunras::private_header(&s), nullptr);
    if (c.status == tav::kError) {
      EXPECT_TRUE(scope.messager.reports.empty());
    } else {
      ASSERT_NE(scope.messager.last(), nullptr);
      EXPECT_EQ(scope.messager.last()->code, c.status);
      EXPECT_EQ(scope.messager.last()->text, "TavReadSunras::private_header()");
    }
  }
}

// Truncated pixel data: -11 from the raw reader; no line beyond the data.
TEST(SunrasRead, TruncatedData) {
  auto file = fixture("sun_24.ras");
  file.erase(file.end() - 100, file.end());
  tavtest::StatusScope scope(true);
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  LinkEnd r{TavReadSunras::create(&s, nullptr)};
  EXPECT_LT(formatstest::lines_of(r.link).size(), 15u);
  EXPECT_TRUE(scope.messager.has(-11, "TavReadSunrasRaw::read()"));
}

// Pixel data that ends before the header's last line, in the file or in the length the header
// gives: the whole lines before it are delivered, then -11; never a part of a line, never a
// picture that looks complete.
TEST(SunrasRead, DataShortOfTheHeaderIsReported) {
  using L = std::vector<std::vector<std::uint8_t>>;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    L lines;  // delivered before the report
    int code = -11;
    const char* text = "TavReadSunrasRaw::read()";
  };
  const Case cases[] = {
      {"64 bytes under 100000 x 100000", sun(100000, 100000, 8, 64, 1, 0, 0, std::vector<std::uint8_t>(64, 3)), {}},
      {"length 0, no data", sun(3, 2, 8, 0, 1, 0, 0, {}), {}},
      {"length 0, one line of two", sun(3, 2, 8, 0, 1, 0, 0, {1, 2, 3, 0}), {{1, 2, 3}}},
      {"length short of the lines", sun(3, 3, 8, 6, 1, 0, 0, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}), {{1, 2, 3}}},
      {"a line and a half", sun(4, 2, 8, 8, 1, 0, 0, {1, 2, 3, 4, 5, 6}), {{1, 2, 3, 4}}},
      {"old file cut short", sun(2, 3, 24, 0, 0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}), {{3, 2, 1, 6, 5, 4}}},
      // The byte decoder finds the code ended.
      {"byte-encoded, length 0", sun(3, 2, 8, 0, 2, 0, 0, {}), {}, -3, "TavByteDecode::read()"},
      {"byte-encoded, one line of two",
       sun(3, 2, 8, 4, 2, 0, 0, {0x80, 0x02, 0x41, 0}),
       {{0x41, 0x41, 0x41}},
       -3,
       "TavByteDecode::read()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tavtest::StatusScope scope(true);
    ByteArrayInputStorage s(c.file.data(), static_cast<std::int32_t>(c.file.size()));
    LinkEnd r{TavReadSunras::create(&s, nullptr)};
    ASSERT_NE(r.link, nullptr);
    EXPECT_EQ(formatstest::lines_of(r.link), c.lines);
    ASSERT_NE(scope.messager.last(), nullptr);
    EXPECT_EQ(scope.messager.last()->code, c.code);
    EXPECT_EQ(scope.messager.last()->text, c.text);
  }
}

TEST(SunrasRead, SkipAndReset) {
  const auto file = fixture("sun_8.ras");
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  LinkEnd r{TavReadSunras::create(&s, nullptr)};
  const auto all = formatstest::lines_of(r.link);
  auto* read = tav_as_read(r.link);
  read->reset();
  EXPECT_EQ(read->skip(3), 3);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(read->line_size()));
  ASSERT_EQ(read->read(line.data()), 13);
  EXPECT_EQ(line, all[3]);
}
