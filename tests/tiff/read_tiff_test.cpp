// TavReadTIFF over pages written by libtiff's tiffcp from generated sources, and over small pages
// built in memory for the reader's own rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/jpeg_peer.h"
#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "support/tiff_bytes.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"
#include "tav/tiff/read_tiff.h"
#include "tiff/read_support.h"

namespace {

using readtest::Bytes;
using readtest::Lines;
using readtest::Source;
using tifftest::TiffBytes;

struct LibtiffCase {
  const char* name;
  std::uint32_t width, height, bits, samples, photometric;
  const char* options;  // tiffcp's
};

const LibtiffCase kLibtiffCases[] = {
    {"g4", 1700, 90, 1, 1, 0, "-c g4"},
    {"g4_lsb", 1700, 90, 1, 1, 0, "-c g4 -f lsb2msb"},
    {"g4_strips", 1001, 100, 1, 1, 0, "-c g4 -r 32"},
    {"g4_min_is_black", 640, 40, 1, 1, 1, "-c g4"},
    {"g3_1d", 1728, 70, 1, 1, 0, "-c g3"},
    {"g3_1d_lsb", 1728, 70, 1, 1, 0, "-c g3 -f lsb2msb"},
    {"g3_2d", 1728, 70, 1, 1, 0, "-c g3:2d"},
    {"g3_2d_strips_lsb", 999, 75, 1, 1, 0, "-c g3:2d -r 10 -f lsb2msb"},
    {"packbits_1bit", 1003, 60, 1, 1, 0, "-c packbits -r 7"},
    {"lzw_1bit", 500, 50, 1, 1, 1, "-c lzw"},
    {"none_1bit_lsb", 333, 20, 1, 1, 0, "-c none -f lsb2msb"},
    {"none_1bit_strips", 333, 50, 1, 1, 0, "-c none -r 16"},
    {"none_gray8_big_endian", 301, 30, 8, 1, 1, "-c none -B -r 4"},
    {"lzw_gray8", 640, 64, 8, 1, 1, "-c lzw"},
    {"lzw_gray8_predictor", 641, 64, 8, 1, 1, "-c lzw:2 -r 9"},
    {"packbits_gray8", 300, 40, 8, 1, 1, "-c packbits -r 13"},
    {"none_rgb", 200, 30, 8, 3, 2, "-c none -r 7"},
    {"lzw_rgb", 257, 40, 8, 3, 2, "-c lzw"},
    {"lzw_rgb_predictor", 257, 40, 8, 3, 2, "-c lzw:2 -r 6"},
    {"packbits_rgb", 120, 33, 8, 3, 2, "-c packbits"},
    {"lzw_rgba_predictor_big_endian", 99, 21, 8, 4, 2, "-c lzw:2 -B"},
    {"lzw_gray4", 203, 20, 4, 1, 1, "-c lzw -r 3"},
    {"lzw_gray16", 120, 20, 16, 1, 1, "-c lzw"},
    // 16-bit samples come in the host's byte order from files of either order.
    {"none_gray16_big_endian", 121, 9, 16, 1, 1, "-c none -B -r 4"},
    {"packbits_gray16_big_endian", 122, 9, 16, 1, 1, "-c packbits -B"},
    {"lzw_gray16_big_endian", 120, 20, 16, 1, 1, "-c lzw -B -r 7"},
    {"lzw_gray16_predictor", 119, 20, 16, 1, 1, "-c lzw:2"},
    {"lzw_gray16_predictor_big_endian", 119, 20, 16, 1, 1, "-c lzw:2 -B -r 6"},
    {"none_rgb16_big_endian", 41, 8, 16, 3, 2, "-c none -B"},
    {"packbits_rgb16", 43, 8, 16, 3, 2, "-c packbits"},
    {"lzw_rgb16_predictor_big_endian", 45, 11, 16, 3, 2, "-c lzw:2 -B -r 4"},
    {"lzw_rgba16_predictor_big_endian", 33, 10, 16, 4, 2, "-c lzw:2 -B"},
};

class LibtiffPages : public ::testing::TestWithParam<LibtiffCase> {};

TEST_P(LibtiffPages, ReadLineForLineEqualToTheSource) {
  if (!readtest::have_tool("tiffcp")) GTEST_SKIP() << "tiffcp (libtiff-tools) is not installed";
  const LibtiffCase& c = GetParam();
  const Source src = readtest::random_source(c.width, c.height, c.bits, c.samples, c.photometric, c.width + c.height);
  tavtest::TempDir dir;
  // Samples beyond the photometric's colours are named as extra samples (unassociated alpha).
  std::vector<TiffBytes::Field> extra;
  if (c.samples == 4 && c.photometric == 2) extra.push_back(TiffBytes(false).field(338, 3, {2}, 2));
  const std::string in = dir.write("in.tif", readtest::uncompressed_tiff(src, 0, false, extra));
  const std::string out = dir.file("out.tif");
  ASSERT_TRUE(readtest::run("tiffcp " + std::string(c.options) + " " + in + " " + out)) << c.options;
  TavHeader h;
  const Lines lines = readtest::read_tiff(tavtest::read_file(out), 0, &h);
  EXPECT_EQ(h.encode_type, kTavRaw);
  // The same bits mean other colours under the other photometric: the label is half the picture.
  if (c.samples == 1) {
    EXPECT_EQ(h.color_type, c.photometric == 0 ? TavColorType::default_gray_reverse() : TavColorType::default_gray());
  }
  EXPECT_EQ(h.width, static_cast<std::int32_t>(c.width));
  EXPECT_EQ(h.bits_per_sample, static_cast<std::int32_t>(c.bits));
  ASSERT_EQ(lines.size(), src.lines.size());
  const Lines got = readtest::packed(lines, src);
  for (std::size_t y = 0; y < got.size(); ++y) ASSERT_EQ(got[y], src.lines[y]) << "line " << y;
}

INSTANTIATE_TEST_SUITE_P(Tiffcp, LibtiffPages, ::testing::ValuesIn(kLibtiffCases),
                         [](const ::testing::TestParamInfo<LibtiffCase>& p) { return std::string(p.param.name); });

// MinIsBlack fax pages as tiffcp and pamtotiff code them read as tifftopnm decodes them, every
// page of a file of 100 such pages too.
TEST(ReadTIFF, MinIsBlackFaxPagesReadAsTifftopnmDecodesThem) {
  for (const char* name : {"min_is_black_g3", "min_is_black_g3_2d", "min_is_black_g3_fill", "min_is_black_g3_2d_fill",
                           "min_is_black_g4", "min_is_black_pamtotiff_g4", "min_is_black_100_pages_g4"}) {
    const std::string path = std::string(TAV_FIXTURES) + "/tiff/" + name + ".tif";
    const Bytes file = tavtest::read_file(path);
    const std::vector<Source> want = readtest::pbm_pages(tavtest::read_file(path + ".pbm"));
    ASSERT_FALSE(want.empty()) << name;
    std::uint32_t p = 1;
    for (; p <= want.size(); ++p) {
      const Source& page = want[p - 1];
      ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
      tavtest::StatusScope scope(true);
      TavReadTIFFHeader* h = TavReadTIFF::private_header(&s, p, 3);
      ASSERT_NE(h, nullptr) << name << " page " << p;
      TavRoot* link = TavReadTIFF::create(&s, h, 0);
      delete h;
      ASSERT_NE(link, nullptr) << name << " page " << p;
      TavHeader header;
      link->header(header);
      const Lines lines = tavtest::read_lines(link, page.height + 1, 16);
      link->end();
      EXPECT_EQ(header.color_type, TavColorType::default_gray()) << name << " page " << p;
      EXPECT_EQ(header.width, static_cast<std::int32_t>(page.width)) << name << " page " << p;
      EXPECT_EQ(readtest::packed(readtest::ink(lines, header), page), page.lines) << name << " page " << p;
      // pamtotiff's RowsPerStrip beyond the page is worth a warning; a relabelling is not.
      for (const auto& r : scope.messager.reports)
        EXPECT_TRUE(r.code > 0 && r.code != 204) << name << " page " << p << ": " << r.code << " " << r.text;
    }
    EXPECT_EQ(p - 1, std::string(name).find("100") != std::string::npos ? 100u : 1u) << name;
  }
}

// 16-bit gray and RGB pages of both byte orders, uncompressed, PackBits, LZW and LZW with the
// predictor, read as tifftopnm decodes them.
TEST(ReadTIFF, SixteenBitPagesOfBothByteOrdersReadAsTifftopnmDecodesThem) {
  for (const char* picture : {"gray16", "rgb16"})
    for (const char* coding : {"none", "packbits", "lzw", "lzw_2"})
      for (const char* order : {"le", "be"}) {
        const std::string name = std::string(picture) + "_" + coding + "_" + order + ".tif";
        const std::string path = std::string(TAV_FIXTURES) + "/tiff/" + name;
        const Source want = readtest::pnm16_page(tavtest::read_file(path + ".pnm"));
        ASSERT_EQ(want.lines.size(), want.height) << name;
        ASSERT_GT(want.height, 0u) << name;
        tavtest::StatusScope scope(true);
        TavHeader h;
        const Lines lines = readtest::read_tiff(tavtest::read_file(path), 0, &h);
        EXPECT_EQ(h.bits_per_sample, 16) << name;
        EXPECT_EQ(h.samples_per_pixel, static_cast<std::int32_t>(want.samples)) << name;
        EXPECT_EQ(readtest::packed(lines, want), want.lines) << name;
        for (const auto& r : scope.messager.reports) EXPECT_GT(r.code, 0) << name << ": " << r.text;
      }
}

// JPEG pages (Compression 7 with JPEGTables) read within +-2 of libtiff's own decoding of them.
TEST(ReadTIFF, JpegPagesMatchLibtiffsDecoding) {
  if (!readtest::have_tool("tiffcp")) GTEST_SKIP() << "tiffcp (libtiff-tools) is not installed";
  struct Case {
    const char* name;
    int samples, photometric;
    const char* options;
    TavColorType* color;  // of the page read
  };
  // Colour pages become YCbCr 2x2 streams (strips of a multiple of 16 rows, else tiffcp writes none),
  // or with "r" RGB streams that keep the page's Photometric 2.
  const Case cases[] = {{"gray", 1, 1, "-c jpeg:90", TavColorType::s_gray()},
                        {"gray_strips", 1, 1, "-c jpeg:75 -r 16", TavColorType::s_gray()},
                        {"rgb", 3, 2, "-c jpeg:90 -r 16", TavColorType::s_ycbcr()},
                        {"rgb_strips", 3, 2, "-c jpeg:75 -r 32", TavColorType::s_ycbcr()},
                        {"rgb_stream", 3, 2, "-c jpeg:r:90 -r 16", TavColorType::s_rgb()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::TiffPage p;
    p.width = 203;
    p.height = 77;
    p.bits = 8;
    p.samples = c.samples;
    p.photometric = c.photometric;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        for (int k = 0; k < c.samples; ++k) {
          // A continuous triangle wave: libtiff's smoothing up-sampler and ours differ only a little on it.
          const int t = (x * (k + 1) + y * 2) % 256;
          p.pixels.push_back(static_cast<std::uint8_t>(c.samples == 1 ? t : 64 + (t < 128 ? t : 255 - t)));
        }
    tavtest::TempDir dir;
    const std::string in = dir.write("in.tif", tavtest::tiff_bytes({p}));
    const std::string jpeg = dir.file("jpeg.tif"), ref = dir.file("ref.tif");
    ASSERT_TRUE(readtest::run("tiffcp " + std::string(c.options) + " " + in + " " + jpeg));
    ASSERT_TRUE(readtest::run("tiffcp -c none " + jpeg + " " + ref));
    const Bytes coded = tavtest::read_file(jpeg);
    ByteArrayInputStorage storage(coded.data(), static_cast<std::int32_t>(coded.size()));
    TavRoot* page = TavReadTIFF::create(&storage, nullptr, 0);
    ASSERT_NE(page, nullptr);
    TavHeader h;
    page->header(h);
    EXPECT_EQ(h.color_type, c.color);
    const Lines ours = tavtest::read_lines(page, 1u << 20, 16);
    page->end();
    const Lines theirs = readtest::read_tiff(tavtest::read_file(ref));
    ASSERT_EQ(ours.size(), static_cast<std::size_t>(p.height));
    ASSERT_EQ(theirs.size(), ours.size());
    EXPECT_EQ(h.samples_per_pixel, c.samples);
    // libtiff hands colour pages out as RGB: compare in YCbCr. Its up-sampler smooths the chroma
    // where ours repeats it (as djpeg -nosmooth does), so chroma gets a wider bound than luma.
    double worst[3] = {0, 0, 0};
    for (std::size_t y = 0; y < ours.size(); ++y) {
      ASSERT_EQ(ours[y].size(), theirs[y].size());
      for (std::size_t i = 0; i < ours[y].size(); i += static_cast<std::size_t>(c.samples)) {
        double want[3] = {static_cast<double>(theirs[y][i]), 0, 0};
        for (int k = 1; k < c.samples; ++k) want[k] = theirs[y][i + static_cast<std::size_t>(k)];
        if (c.color == TavColorType::s_ycbcr()) {
          const double r = theirs[y][i], g = theirs[y][i + 1], b = theirs[y][i + 2];
          want[0] = 0.299 * r + 0.587 * g + 0.114 * b;
          want[1] = -0.168736 * r - 0.331264 * g + 0.5 * b + 128;
          want[2] = 0.5 * r - 0.418688 * g - 0.081312 * b + 128;
        }
        for (int k = 0; k < c.samples; ++k)
          worst[k] = std::max(worst[k], std::abs(ours[y][i + static_cast<std::size_t>(k)] - want[k]));
      }
    }
    EXPECT_LE(worst[0], 2.0);
    EXPECT_LE(std::max(worst[1], worst[2]), 6.0);
  }
}

// Sizes beyond what a signed 32-bit description holds are refused, never described as negative.
TEST(ReadTIFF, SizesBeyond31BitsAreRefused) {
  struct Case {
    int width, height, code;
  };
  for (const Case& c : {Case{-256, 12, tav::kBadWidth}, Case{12, -2, tav::kBadHeight}}) {
    tavtest::TiffPage p;
    p.width = c.width;
    p.height = c.height;
    p.pixels.assign(16, 0);
    const Bytes file = tavtest::tiff_bytes({p});
    tavtest::StatusScope scope(true);
    ByteArrayInputStorage storage(file.data(), static_cast<std::int32_t>(file.size()));
    EXPECT_EQ(TavReadTIFF::private_header(&storage, 1u, 3), nullptr);
    EXPECT_TRUE(scope.messager.has(c.code, "TavReadTIFF::private_header()")) << c.width << "x" << c.height;
  }
}

// Pages no file can hold are refused when they are described, before any link sizes a buffer
// by them: samples of no bits, lines far beyond any page (64 bytes of data under a 2^31-1 pixel
// line); a wide but real line is described. The line that counts is the one handed out: 1-bit
// colour widened to bytes, an MRC page composed in 8-bit Lab over its 1-bit mask.
TEST(ReadTIFF, HeadersNoPageCanHaveAreRefusedAtDescription) {
  struct Case {
    std::uint32_t width, height;
    std::vector<std::uint64_t> bits;
    std::uint32_t samples, photometric;
    int code;  // 1: described
    bool mrc = false;
  };
  const Case cases[] = {
      {16, 4, {0}, 1, 1, tav::kMalformed},
      {3, 4, {8, 0, 8}, 3, 2, tav::kMalformed},
      {0x7FFFFFFF, 1, {8}, 1, 1, tav::kBadWidth},
      {0x7FFFFFFF, 1, {1}, 1, 0, tav::kBadWidth},
      {0x7FFFFFFF, 1, {16, 16, 16}, 3, 2, tav::kBadWidth},
      {1u << 22, 1, {16, 16, 16, 16}, 4, 2, tav::kBadWidth},
      {1u << 21, 1, {16, 16, 16, 16}, 4, 2, 1},
      {120000, 2, {8, 8, 8}, 3, 2, 1},
      {1u << 23, 1, {1, 1, 1}, 3, 2, tav::kBadWidth},
      {1u << 22, 1, {1, 1, 1}, 3, 2, 1},
      {69000000, 1, {1}, 1, 0, tav::kBadWidth, true},
      {1u << 22, 1, {1}, 1, 0, 1, true},
  };
  for (const Case& c : cases) {
    TiffBytes t(false);
    t.append(Bytes(64, 0x5A));
    std::vector<TiffBytes::Field> f = {
        t.field(256, 4, {c.width}, 4),   t.field(257, 4, {c.height}, 4),      t.field(258, 3, c.bits, 2),
        t.field(259, 3, {1}, 2),         t.field(262, 3, {c.photometric}, 2), t.field(273, 4, {8}, 4),
        t.field(277, 3, {c.samples}, 2), t.field(278, 4, {c.height}, 4),      t.field(279, 4, {64}, 4),
        t.field(282, 5, {200, 1}, 8),    t.field(283, 5, {200, 1}, 8)};
    if (c.samples == 4) f.push_back(t.field(338, 3, {2}, 2));
    if (c.mrc) {
      f.insert(f.begin(), t.field(254, 4, {0x10}, 4));
      f.push_back(t.field(34732, 3, {2, 1}, 2));
    }
    t.ifd(f);
    const Bytes file = t.bytes();
    ByteArrayInputStorage storage(file.data(), static_cast<std::int32_t>(file.size()));
    tavtest::StatusScope scope(true);
    TavReadTIFFHeader* h = TavReadTIFF::private_header(&storage, 1u, 3);
    const std::string what =
        std::to_string(c.width) + " x " + std::to_string(c.bits[0]) + " x " + std::to_string(c.samples);
    if (c.code == 1) {
      EXPECT_NE(h, nullptr) << what;
      for (const auto& r : scope.messager.reports) EXPECT_GT(r.code, 0) << what << ": " << r.text;
    } else {
      EXPECT_EQ(h, nullptr) << what;
      EXPECT_TRUE(scope.messager.has(c.code, "TavReadTIFF::private_header()")) << what;
      // Nor is a link made from the storage alone.
      storage.seek_from_begin(0);
      EXPECT_TRUE(readtest::read_tiff(file).empty()) << what;
    }
    delete h;
  }
}

// The CCITT decoders' run lists stay when asked for, and give the page's bits.
TEST(ReadTIFF, KeepRunsGivesRunListsOfTheSameBits) {
  if (!readtest::have_tool("tiffcp")) GTEST_SKIP() << "tiffcp (libtiff-tools) is not installed";
  const Source src = readtest::random_source(1234, 40, 1, 1, 0, 7);
  tavtest::TempDir dir;
  const std::string in = dir.write("in.tif", readtest::uncompressed_tiff(src));
  for (const char* c : {"g3", "g3:2d", "g4"}) {
    const std::string out = dir.file(std::string(c) + ".tif");
    ASSERT_TRUE(readtest::run("tiffcp -c " + std::string(c) + " -r 16 " + in + " " + out));
    TavHeader h;
    const Lines runs = readtest::read_tiff(tavtest::read_file(out), 1, &h);
    EXPECT_EQ(h.encode_type, kTavRLE) << c;
    ASSERT_EQ(runs.size(), src.lines.size()) << c;
    for (std::size_t y = 0; y < runs.size(); ++y)
      ASSERT_EQ(readtest::packed({tavtest::decode_row(runs[y], 1234)}, src)[0], src.lines[y]) << c << " line " << y;
  }
}

// ---- pages built in memory ----

Bytes with_fields(const Source& s, std::uint32_t rows, const std::vector<TiffBytes::Field>& extra) {
  return readtest::uncompressed_tiff(s, rows, false, extra);
}

TEST(ReadTIFF, OneBitColourIsWidenedTo0And255) {
  Source s{4, 2, 1, 3, 2, {{0b10101010, 0b01010000}, {0xFF, 0xF0}}};
  TavHeader h;
  const Lines lines = readtest::read_tiff(with_fields(s, 0, {}), 0, &h);
  EXPECT_EQ(h.bits_per_sample, 8);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Bytes(lines[0].begin(), lines[0].begin() + 12), (Bytes{255, 0, 255, 0, 255, 0, 255, 0, 0, 255, 0, 255}));
  EXPECT_EQ(Bytes(lines[1].begin(), lines[1].begin() + 12), Bytes(12, 255));
}

TEST(ReadTIFF, CIELabChromaMovesToTheOffsetForm) {
  Source s{3, 1, 8, 3, 8, {{0x00, 0x00, 0x7F, 0x7F, 0x80, 0xFF, 0x80, 0x01, 0x00}}};
  const Lines lines = readtest::read_tiff(with_fields(s, 0, {}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Bytes(lines[0].begin(), lines[0].begin() + 9),
            (Bytes{0x00, 0x80, 0xFF, 0x7F, 0x00, 0x7F, 0x80, 0x81, 0x80}));
}

TEST(ReadTIFF, CIELab16BitChromaMovesBySignBitOfTheWord) {
  TiffBytes probe(false);
  // Little-endian words: L 0x1234, a 0x0000, b 0x8001.
  Source s{1, 1, 16, 3, 8, {{0x34, 0x12, 0x00, 0x00, 0x01, 0x80}}};
  const Lines lines = readtest::read_tiff(with_fields(s, 0, {}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Bytes(lines[0].begin(), lines[0].begin() + 6), (Bytes{0x34, 0x12, 0x00, 0x80, 0x01, 0x00}));
}

TEST(ReadTIFF, SubSampledYCbCrGoesThroughTheUpsampler) {
  // 4 x 2 pixels in two 2x2 units: Y00 Y01 Y10 Y11 Cb Cr.
  Source s{4, 2, 8, 3, 6, {{10, 11, 20, 21, 100, 200, 30, 31, 40, 41, 110, 210}}};
  s.lines.resize(1);
  TiffBytes t(false);
  const auto sampling = t.field(530, 3, {2, 2}, 2);
  // The one strip holds both lines' units; the source holds them as one 12-byte "line".
  Source file_src = s;
  file_src.height = 2;
  file_src.lines = {{10, 11, 20, 21, 100, 200}, {30, 31, 40, 41, 110, 210}};
  const Lines lines = readtest::read_tiff(with_fields(file_src, 0, {sampling}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Bytes(lines[0].begin(), lines[0].begin() + 12),
            (Bytes{10, 100, 200, 11, 100, 200, 30, 110, 210, 31, 110, 210}));
  EXPECT_EQ(Bytes(lines[1].begin(), lines[1].begin() + 12),
            (Bytes{20, 100, 200, 21, 100, 200, 40, 110, 210, 41, 110, 210}));

  tavtest::StatusScope scope(true);
  const auto bad = t.field(530, 3, {1, 2}, 2);
  EXPECT_TRUE(readtest::read_tiff(with_fields(file_src, 0, {bad})).empty());
  EXPECT_TRUE(scope.messager.has(tav::kUnsupported, "TavReadAndDecodeTIFFCode::next_link()"));
}

// Sub-sampled YCbCr pages read as libtiff decodes them whatever byte coder holds their data units:
// uncompressed, PackBits and LZW, strips of one unit row or several, pages narrower or shorter
// than a unit, either byte order (fixtures/tiff-ycbcr: units coded by libtiff, tiff2rgba's RGB of
// each). The pages stay YCbCr here: converted as libtiff does under ReferenceBlackWhite 0 255 128
// 255 128 255. The samplings the upsampler has no form for are refused as unsupported.
TEST(ReadTIFF, SubSampledYCbCrOfEveryByteCoderReadsAsLibtiffDecodesIt) {
  struct Case {
    const char* file;
    bool read;
  };
  const Case cases[] = {{"ycc_pb_4x2.tif", true},      {"ycc_11_lzw.tif", true},     {"ycc_21_none.tif", true},
                        {"ycc_21_packbits.tif", true}, {"ycc_21_lzw.tif", true},     {"ycc_22_packbits.tif", true},
                        {"ycc_22_lzw.tif", true},      {"ycc_22_lzw_1x1.tif", true}, {"ycc_41_packbits.tif", true},
                        {"ycc_41_lzw_3x2.tif", true},  {"ycc_42_lzw.tif", false},    {"ycc_44_packbits.tif", false}};
  const std::string dir = std::string(TAV_FIXTURES) + "/tiff-ycbcr/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const jpegpeer::Pnm want = jpegpeer::parse_pnm(tavtest::read_file(dir + c.file + ".ppm"));
    ASSERT_EQ(want.channels, 3);
    tavtest::StatusScope scope(true);
    TavHeader h;
    const Lines lines = readtest::read_tiff(tavtest::read_file(dir + c.file), 0, &h);
    if (!c.read) {
      EXPECT_TRUE(lines.empty());
      EXPECT_TRUE(scope.messager.has(tav::kUnsupported, "TavReadAndDecodeTIFFCode::next_link()"));
      continue;
    }
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(want.height));
    EXPECT_EQ(h.width, want.width);
    EXPECT_TRUE(h.color_type && h.color_type->is_ycbcr());
    int worst = 0;
    for (std::size_t y = 0; y < lines.size(); ++y)
      for (std::size_t x = 0; x < static_cast<std::size_t>(want.width); ++x) {
        const double luma = lines[y][3 * x], cb = lines[y][3 * x + 1] - 128.0, cr = lines[y][3 * x + 2] - 128.0;
        const double rgb[3] = {luma + 1.402 * cr, luma - 0.344136 * cb - 0.714136 * cr, luma + 1.772 * cb};
        for (std::size_t k = 0; k < 3; ++k) {
          const double v = std::clamp(std::round(rgb[k]), 0.0, 255.0);
          worst = std::max(worst, static_cast<int>(std::abs(v - want.samples[(y * want.width + x) * 3 + k])));
        }
      }
    EXPECT_LE(worst, 1);
    // Nothing ran short: no early end, no failure.
    for (const auto& r : scope.messager.reports)
      EXPECT_TRUE(r.code > 0 && r.code != tav::kWarnShortData && r.code != tav::kWarnBadCode)
          << r.code << " " << r.text;
  }
}

TEST(ReadTIFF, StripRowsFromRowsPerStripAndStripRowCounts) {
  TiffBytes t(false);
  struct Case {
    std::uint32_t length, rows_per_strip;
    std::vector<std::uint64_t> offsets, row_counts;
    std::vector<std::uint32_t> heights;
  };
  const Case cases[] = {
      {100, 40, {8, 8, 8}, {}, {40, 40, 20}},
      {100, 0, {8}, {}, {100}},
      {100, 40, {8, 8, 8, 8, 8}, {}, {40, 40, 20, 0, 0}},  // more strips than rows: nothing wraps
      {10, 0, {8, 8}, {4, 3}, {4, 3}},
      {10, 0, {8, 8, 8}, {6, 6, 6}, {6, 4, 0}},  // counts beyond the image are cut
  };
  for (const Case& c : cases) {
    std::vector<TiffBytes::Field> f = {t.field(256, 4, {8}, 4), t.field(257, 4, {c.length}, 4),
                                       t.field(273, 4, c.offsets, 4),
                                       t.field(279, 4, std::vector<std::uint64_t>(c.offsets.size(), 1), 4)};
    if (c.rows_per_strip) f.push_back(t.field(278, 4, {c.rows_per_strip}, 4));
    if (!c.row_counts.empty()) f.push_back(t.field(559, 4, c.row_counts, 4));
    std::sort(f.begin(), f.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
    TiffBytes file(false);
    file.ifd(f);
    ByteArrayInputStorage s(file.bytes().data(), static_cast<std::int32_t>(file.bytes().size()));
    tavtest::StatusScope scope(true);
    TavReadTIFFHeader h(&s, std::int8_t{0});
    std::vector<std::uint32_t> heights;
    ASSERT_TRUE(h.tile_specs(heights));
    EXPECT_EQ(heights, c.heights) << c.length << "/" << c.rows_per_strip;
    if (c.rows_per_strip == 0 && c.row_counts.empty()) {
      EXPECT_EQ(h.rows_per_strip, c.length);
    }
  }
}

TEST(ReadTIFF, StripByteCountZeroReadsToTheEnd) {
  const Source s = readtest::random_source(64, 8, 8, 1, 1, 3);
  Bytes file = readtest::uncompressed_tiff(s);
  // Packbits literal runs of each line, as the last bytes of the file, with a byte count of 0.
  Bytes code;
  for (const Bytes& l : s.lines) {
    code.push_back(63);
    code.insert(code.end(), l.begin(), l.end());
  }
  TiffBytes t(false);
  const auto at = static_cast<std::uint64_t>(8);
  Bytes body = code;
  std::vector<TiffBytes::Field> f = {t.field(256, 4, {64}, 4),    t.field(257, 4, {8}, 4), t.field(258, 3, {8}, 2),
                                     t.field(259, 3, {32773}, 2), t.field(262, 3, {1}, 2), t.field(273, 4, {at}, 4),
                                     t.field(277, 3, {1}, 2),     t.field(278, 4, {8}, 4), t.field(279, 4, {0}, 4)};
  t.append(body);
  t.ifd(f);
  // The IFD now follows the code: the reader would read it as code after the lines, which it never needs.
  const Lines lines = readtest::read_tiff(t.bytes());
  ASSERT_EQ(lines.size(), 8u);
  for (std::size_t y = 0; y < 8; ++y) EXPECT_EQ(Bytes(lines[y].begin(), lines[y].begin() + 64), s.lines[y]);
}

TEST(ReadTIFF, HeaderStatusesAndRefusals) {
  const Source s = readtest::random_source(16, 4, 8, 1, 1, 1);
  const Bytes one_page = readtest::uncompressed_tiff(s);
  ByteArrayInputStorage storage(one_page.data(), static_cast<std::int32_t>(one_page.size()));
  {
    tavtest::StatusScope scope(true);
    EXPECT_EQ(TavReadTIFF::private_header(&storage, 2u, 3), nullptr);
    EXPECT_TRUE(scope.messager.reports.empty());
    TavReadTIFFHeader page2(&storage, 2, true, 3);
    EXPECT_EQ(page2.read_status, tav::kNoPage);
  }
  {
    const Bytes not_tiff{'P', '4', ' ', '1', ' ', '1', '\n', 0};
    ByteArrayInputStorage other(not_tiff.data(), 8);
    tavtest::StatusScope scope(true);
    EXPECT_EQ(TavReadTIFF::private_header(&other, 3), nullptr);
    EXPECT_TRUE(scope.messager.reports.empty());
    EXPECT_EQ(TavReadTIFF::create(&other, nullptr, 0), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kNotThisFormat, "TavReadTIFF::create()"));
  }
  {
    tavtest::StatusScope scope(true);
    EXPECT_EQ(TavReadTIFF::create(nullptr, nullptr, 0), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavReadTIFF::create()"));
    EXPECT_EQ(TavReadTIFF::create(&storage, nullptr), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavReadTIFF::create()"));
    EXPECT_EQ(TavReadTIFFOneIFD::create(&storage, nullptr), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavReadTIFFOneIFD::create()"));
  }
}

TEST(ReadTIFF, EnableFlagsRefuseSilently) {
  TiffBytes t(false);
  const Source s = readtest::random_source(16, 4, 1, 1, 0, 1);
  struct Case {
    int flag;
    std::uint32_t compression;
    std::vector<std::uint64_t> layer;
  };
  const Case cases[] = {{0, 1, {}}, {2, 9, {}}, {1, 10, {}}, {3, 1, {1, 1}}};
  auto* flags = const_cast<unsigned char*>(TavStatusCenterTestAccess::flags(TavStatusCenter::instance()));
  for (const Case& c : cases) {
    std::vector<TiffBytes::Field> f;
    if (!c.layer.empty()) f.push_back(t.field(34732, 3, c.layer, 2));
    Bytes file = readtest::uncompressed_tiff(s, 0, false, f);
    // Compression is the fourth entry of the page's IFD.
    ByteArrayInputStorage storage(file.data(), static_cast<std::int32_t>(file.size()));
    tavtest::StatusScope scope(true);
    flags[c.flag] = 0;
    TavReadTIFFHeader* h = TavReadTIFF::private_header(&storage, 0);
    flags[c.flag] = 1;
    if (c.compression == 1) {
      EXPECT_EQ(h, nullptr) << c.flag;
    }
    delete h;
    EXPECT_TRUE(scope.messager.reports.empty()) << c.flag;
  }
  flags[0] = 0;
  {
    const Bytes file = readtest::uncompressed_tiff(s);
    ByteArrayInputStorage storage(file.data(), static_cast<std::int32_t>(file.size()));
    tavtest::StatusScope scope(true);
    EXPECT_EQ(TavReadTIFF::create(&storage, nullptr, 0), nullptr);
    flags[0] = 1;
    EXPECT_TRUE(scope.messager.reports.empty());
  }
  flags[0] = 1;
}

// Coding that this library reads elsewhere or not yet: refused with a status, never read wrongly.
TEST(ReadTIFF, UnreadCodingsAreRefusedWithAStatus) {
  TiffBytes t(false);
  const Source s = readtest::random_source(16, 4, 8, 3, 2, 1);
  struct Case {
    std::vector<TiffBytes::Field> fields;
    int code;
    const char* text;
  };
  const Case cases[] = {
      // A mixed-raster-content primary whose mask is not bi-level.
      {{t.field(254, 4, {0x10}, 4), t.field(34732, 3, {2, 1}, 2)}, tav::kBadInput, "TavReadTIFFMRC::create()"},
      {{t.field(322, 4, {16}, 4), t.field(323, 4, {16}, 4)},
       tav::kUnsupported,
       "TavTIFF6Header::tile_specs() - tiling is not supported"},
      // Planes one after the other would be misread as interleaved pixels.
      {{t.field(284, 3, {2}, 2)}, tav::kUnsupported, "TavReadTIFFOneIFD::create()"},
  };
  for (const Case& c : cases) {
    Bytes file = readtest::uncompressed_tiff(s);
    // Replace or add the fields: rebuild with the case's fields overriding the source's.
    tifftest::TiffBytes rebuilt(false);
    std::vector<TiffBytes::Field> f = {rebuilt.field(256, 4, {16}, 4),      rebuilt.field(257, 4, {4}, 4),
                                       rebuilt.field(258, 3, {8, 8, 8}, 2), rebuilt.field(262, 3, {2}, 2),
                                       rebuilt.field(273, 4, {8}, 4),       rebuilt.field(277, 3, {3}, 2),
                                       rebuilt.field(278, 4, {4}, 4),       rebuilt.field(279, 4, {192}, 4)};
    bool has_compression = false;
    for (const auto& e : c.fields) has_compression = has_compression || e.tag == 259;
    if (!has_compression) f.push_back(rebuilt.field(259, 3, {1}, 2));
    for (const auto& e : c.fields) f.push_back(e);
    std::sort(f.begin(), f.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
    rebuilt.append(Bytes(192, 7));
    rebuilt.ifd(f);
    tavtest::StatusScope scope(true);
    const Lines lines = readtest::read_tiff(rebuilt.bytes());
    EXPECT_TRUE(lines.empty()) << c.text;
    EXPECT_TRUE(scope.messager.has(c.code, c.text)) << c.text;
  }
}

// Well-formed pages of features the reader does not read (tiffcp wrote them, tiffinfo accepts
// them) are refused as unsupported, never as damage, and deliver nothing.
TEST(ReadTIFF, PagesOfFeaturesNotReadAreRefusedAsUnsupported) {
  struct Case {
    const char* file;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"tiled_le.tif", tav::kUnsupported, "TavTIFF6IFDReader::validate_consistency() - tiled pages are not read."},
      {"deflate_le.tif", tav::kUnsupportedCoding, "TavReadTIFFOneIFD::create()"},
      {"planar_be.tif", tav::kUnsupported, "TavReadTIFFOneIFD::create()"},
  };
  for (const Case& c : cases) {
    tavtest::StatusScope scope(true);
    const Lines lines = readtest::read_tiff(tavtest::read_file(std::string(TAV_FIXTURES) + "/tiff/" + c.file));
    EXPECT_TRUE(lines.empty()) << c.file;
    const tavtest::Report* first = nullptr;
    for (const auto& r : scope.messager.reports) {
      EXPECT_NE(r.code, tav::kMalformed) << c.file << ": " << r.text;
      if (!first && r.code <= 0) first = &r;
    }
    ASSERT_NE(first, nullptr) << c.file;
    EXPECT_EQ(first->code, c.code) << c.file;
    EXPECT_EQ(first->text, c.text) << c.file;
  }
}

// Old-style LZW (codes least significant bit first, tests/fixtures/lzw/make_old_style.py),
// which libtiff reads with a warning: refused as the variant it is, under either observer, and
// no line is handed out.
TEST(ReadTIFF, OldStyleLZWIsRefusedAsAnUnsupportedVariant) {
  const Bytes file = tavtest::read_file(std::string(TAV_FIXTURES) + "/lzw/old_style.tif");
  ASSERT_GT(file.size(), 8u);
  const std::string text =
      "TavReadAndDecodeCodeTiles::next_link() - old-style LZW (codes least significant bit first) is "
      "not supported";
  {
    tavtest::StatusScope scope(true);
    EXPECT_TRUE(readtest::read_tiff(file).empty());
    EXPECT_TRUE(scope.messager.has(tav::kUnsupportedVariant, text));
    for (const auto& r : scope.messager.reports) EXPECT_NE(r.code, tav::kWarnBadCode) << r.text;
  }
  tavtest::StatusScope scope;
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  TavRead* link = tav_as_read(TavReadTIFF::create(&s, nullptr, 0));
  ASSERT_NE(link, nullptr);
  // The first strip's decoder is made when the reader is first asked.
  try {
    std::vector<std::uint8_t> line(static_cast<std::size_t>(link->line_size()));
    link->read(line.data());
    ADD_FAILURE() << "no refusal raised";
  } catch (const TavStatus& status) {
    EXPECT_EQ(status.code, tav::kUnsupportedVariant);
  }
  link->end();
  EXPECT_TRUE(scope.messager.has(tav::kUnsupportedVariant, text));
}

// The same mask without the MRC bit in NewSubfileType is an ordinary page.
TEST(ReadTIFF, MaskLayerWithoutTheMRCBitIsAnOrdinaryPage) {
  TiffBytes t(false);
  const Source s = readtest::random_source(40, 5, 1, 1, 0, 9);
  const Lines lines = readtest::read_tiff(readtest::uncompressed_tiff(s, 0, false, {t.field(34732, 3, {2, 1}, 2)}));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(readtest::packed(lines, s), s.lines);
}

TEST(ReadTIFF, JBIGT85Strip) {
  const Bytes jbg = tavtest::read_file(std::string(TAV_FIXTURES) + "/jbig/halftone1.p0.s16.jbg");
  const Bytes pbm = tavtest::read_file(std::string(TAV_FIXTURES) + "/jbig/halftone1.pbm");
  ASSERT_FALSE(jbg.empty());
  ASSERT_FALSE(pbm.empty());
  // P4 <w> <h>\n then the rows.
  std::size_t at = 2;
  std::uint32_t dims[2] = {0, 0};
  for (std::uint32_t& d : dims) {
    while (at < pbm.size() && (pbm[at] < '0' || pbm[at] > '9')) ++at;
    while (at < pbm.size() && pbm[at] >= '0' && pbm[at] <= '9') d = d * 10 + (pbm[at++] - '0');
  }
  ++at;
  const std::uint32_t w = dims[0], hgt = dims[1], row = (w + 7) / 8;
  TiffBytes t(false);
  t.append(jbg);
  t.ifd({t.field(256, 4, {w}, 4), t.field(257, 4, {hgt}, 4), t.field(258, 3, {1}, 2), t.field(259, 3, {9}, 2),
         t.field(262, 3, {0}, 2), t.field(273, 4, {8}, 4), t.field(277, 3, {1}, 2), t.field(278, 4, {hgt}, 4),
         t.field(279, 4, {jbg.size()}, 4)});
  const Lines lines = readtest::read_tiff(t.bytes());
  ASSERT_EQ(lines.size(), hgt);
  Source ref{w, hgt, 1, 1, 0, {}};
  for (std::uint32_t y = 0; y < hgt; ++y) {
    const Bytes expect(pbm.begin() + static_cast<std::ptrdiff_t>(at + y * row),
                       pbm.begin() + static_cast<std::ptrdiff_t>(at + (y + 1) * row));
    ASSERT_EQ(readtest::packed({lines[y]}, ref)[0], readtest::packed({expect}, ref)[0]) << y;
  }
}

// A strip coded with a header of unknown height and a NEWLEN (pbmtojbg85 -Y): read as the page
// jbgtopbm decodes; a page that wants more rows than the strip holds is reported short.
TEST(ReadTIFF, JBIGT85StripCutByNewlen) {
  const Bytes jbg = tavtest::read_file(std::string(TAV_FIXTURES) + "/jbig/text300.newlen85ff.jbg");
  const Bytes pbm = tavtest::read_file(std::string(TAV_FIXTURES) + "/jbig/text300.pbm");
  ASSERT_FALSE(jbg.empty());
  const std::uint32_t w = 300, row = (w + 7) / 8;
  const std::size_t at = pbm.size() - std::size_t{row} * 100;
  Source ref{w, 100, 1, 1, 0, {}};
  for (const std::uint32_t rows : {100u, 120u}) {
    TiffBytes t(false);
    t.append(jbg);
    t.ifd({t.field(256, 4, {w}, 4), t.field(257, 4, {rows}, 4), t.field(258, 3, {1}, 2), t.field(259, 3, {9}, 2),
           t.field(262, 3, {0}, 2), t.field(273, 4, {8}, 4), t.field(277, 3, {1}, 2), t.field(278, 4, {rows}, 4),
           t.field(279, 4, {jbg.size()}, 4)});
    tavtest::StatusScope scope(true);
    const Lines lines = readtest::read_tiff(t.bytes());
    ASSERT_EQ(lines.size(), 100u) << rows;
    for (std::uint32_t y = 0; y < 100; ++y) {
      const Bytes expect(pbm.begin() + static_cast<std::ptrdiff_t>(at + y * row),
                         pbm.begin() + static_cast<std::ptrdiff_t>(at + (y + 1) * row));
      ASSERT_EQ(readtest::packed({lines[y]}, ref)[0], readtest::packed({expect}, ref)[0]) << y;
    }
    // The file has no resolution (warnings); errors only for the short page.
    int errors = 0;
    for (const auto& r : scope.messager.reports) errors += r.code < 0;
    EXPECT_EQ(errors, rows == 100 ? 0 : 1) << rows;
    if (rows != 100) {
      EXPECT_TRUE(
          scope.messager.has(-3, "TavReadAndDecodeCodeTiles::next_link() -  header of tile or strip is invalid."));
    }
  }
}

}  // namespace

namespace {

// A strip whose chain cannot be made ends the page: the strips after it are not read.
TEST(ReadTIFF, AStripThatCannotBeReadEndsThePage) {
  for (const std::uint32_t compression : {1u, 32773u}) {
    TiffBytes t(false);
    Bytes strip;
    for (int y = 0; y < 2; ++y) {
      if (compression != 1) strip.push_back(7);
      for (int x = 0; x < 8; ++x) strip.push_back(static_cast<std::uint8_t>(10 * y + x));
    }
    t.append(strip);
    const auto n = static_cast<std::uint64_t>(strip.size());
    t.ifd({t.field(256, 4, {8}, 4), t.field(257, 4, {6}, 4), t.field(258, 3, {8}, 2), t.field(259, 3, {compression}, 2),
           t.field(262, 3, {1}, 2), t.field(273, 4, {8, 0x80000000u, 8}, 4), t.field(277, 3, {1}, 2),
           t.field(278, 4, {2}, 4), t.field(279, 4, {n, n, n}, 4), t.field(282, 5, {200, 1}, 8),
           t.field(283, 5, {200, 1}, 8)});
    tavtest::StatusScope scope(true);
    const Lines lines = readtest::read_tiff(t.bytes());
    EXPECT_EQ(lines.size(), 2u) << compression;
    EXPECT_TRUE(scope.messager.has(
        tav::kIOFailure, compression == 1 ? "TavReadRawTiles::next_link()" : "TavReadAndDecodeCodeTiles::next_link()"))
        << compression;
  }
}

}  // namespace
