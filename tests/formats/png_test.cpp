/*
 * Checks the PNG reader by decoding the same bytes twice, once through TavReadPNG and once through
 * libpng directly, and comparing the lines; files without alpha are also compared with netpbm
 * pictures. A test wraps the file bytes in an input storage, probes them with private_header or
 * builds a reader with create, and collects the lines from the resulting link. Reading uses the
 * reader up, so a second pass needs a reset first. Further tests cut files short or assemble them
 * with chunk, and look at the reported status codes and the memory used.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>

#include "formats_support.h"
#include "support/alloc_fail.h"
#include "support/libpng_reader_transforms.h"
#include "support/status_seam.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"
#include "tav/formats/png/read_png.h"

using formatstest::fixture;
using formatstest::LinkEnd;

namespace {

// A read position over bytes owned by someone else; the vector must outlive the libpng read that
// uses it.
struct Memory {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at = 0;
};

// libpng expects exactly n bytes or an error, never a short count. png_error doesn't return: it
// jumps to the setjmp in libpng_rows, so the copy below can't run past the end of the vector.
extern "C" void oracle_read(png_structp png, png_bytep out, png_size_t n) {
  auto* m = static_cast<Memory*>(png_get_io_ptr(png));
  if (m->at + n > m->bytes->size()) png_error(png, "short");
  std::memcpy(out, m->bytes->data() + m->at, n);
  m->at += n;
}

// libpng's own read with the transformations the reader promises (packing, expansion, strip_16,
// background from bKGD or white, 2.2 display gamma), row after row.
std::vector<std::vector<std::uint8_t>> libpng_rows(const std::vector<std::uint8_t>& file) {
  std::vector<std::vector<std::uint8_t>> rows;
  Memory m{&file};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Errors from libpng and from oracle_read land here. Both pointers are set before setjmp and not
  // changed until the final destroy, so they can still be freed. An empty list means that the read
  // failed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
  }
  png_set_read_fn(png, &m, oracle_read);
  png_read_info(png, info);
  const int passes = libpng_reader_transforms(png, info);
  // The row size is asked for after the transformations because they change it: a 16-bit RGB pixel
  // shrinks from 6 bytes to 3.
  const std::size_t bytes = png_get_rowbytes(png, info);
  const std::uint32_t h = png_get_image_height(png, info);
  rows.assign(h, std::vector<std::uint8_t>(bytes));
  // An interlaced image needs several passes over the same row buffers, as each pass fills in only
  // some of the pixels; the rows are complete after the last one.
  for (int p = 0; p < passes; ++p)
    for (auto& r : rows) png_read_row(png, r.data(), nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return rows;
}

// Builds one PNG chunk: length, type, data and checksum, with numbers in big-endian order. For 13
// data bytes the length field is 00 00 00 0D and the whole chunk takes 25 bytes.
std::vector<std::uint8_t> chunk(const char* type, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> c(4 + 4);
  const std::uint32_t n = static_cast<std::uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) c[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  std::memcpy(&c[4], type, 4);
  for (std::uint8_t b : data) c.push_back(b);
  // The checksum covers type and data but not the length, hence the start at byte 4.
  const uLong crc = crc32(0, c.data() + 4, static_cast<uInt>(c.size() - 4));
  for (int i = 0; i < 4; ++i) c.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * i)));
  return c;
}

}  // namespace

TEST(PngRead, EveryColourTypeAndDepth) {
  struct Case {
    const char* file;
    // These are the values the reader delivers, not those in the file: 2-bit and 4-bit grey become
    // 8 bits, and 16-bit samples are cut to 8.
    std::int32_t bits, samples;
    bool colormap;
    TavColorType* type;
    bool reference;  // a netpbm reference (no alpha to compose)
  };
  const Case cases[] = {
      {"png_g1", 1, 1, false, TavColorType::default_gray(), true},
      {"png_g2", 8, 1, false, TavColorType::default_gray(), true},
      {"png_g4", 8, 1, false, TavColorType::default_gray(), true},
      {"png_g8", 8, 1, false, TavColorType::default_gray(), true},
      {"png_g16", 8, 1, false, TavColorType::default_gray(), true},
      {"png_ga8", 8, 1, false, TavColorType::default_gray(), false},
      {"png_p1", 8, 1, true, TavColorType::default_rgb(), true},
      {"png_p2", 8, 3, false, TavColorType::default_rgb(), true},
      {"png_p4", 8, 3, false, TavColorType::default_rgb(), true},
      {"png_p8", 8, 1, true, TavColorType::default_rgb(), true},
      {"png_rgb8", 8, 3, false, TavColorType::default_rgb(), true},
      {"png_rgb16", 8, 3, false, TavColorType::default_rgb(), true},
      {"png_rgba8", 8, 3, false, TavColorType::default_rgb(), false},
      {"png_rgba16", 8, 3, false, TavColorType::default_rgb(), false},
      {"png_rgba8_bkgd", 8, 3, false, TavColorType::default_rgb(), false},
      {"png_rgba8_nobkgd", 8, 1, true, TavColorType::default_rgb(), false},  // palette with tRNS
      {"png_rgb8_interlaced", 8, 3, false, TavColorType::default_rgb(), true},
      {"png_p4_interlaced", 8, 3, false, TavColorType::default_rgb(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto file = fixture(std::string(c.file) + ".png");
    ASSERT_FALSE(file.empty());
    ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
    LinkEnd r{TavReadPNG::create(&s, nullptr)};
    ASSERT_NE(r.link, nullptr);
    const TavHeader h(r.link);
    EXPECT_EQ(h.bits_per_sample, c.bits);
    EXPECT_EQ(h.samples_per_pixel, c.samples);
    EXPECT_EQ(h.colormap.get() != nullptr, c.colormap);
    EXPECT_EQ(h.color_type, c.type);
    EXPECT_EQ(h.encode_type, kTavRaw);
    const auto lines = formatstest::lines_of(r.link);
    EXPECT_EQ(lines, libpng_rows(file));
    if (!c.reference) continue;
    // lines_of has read the image to its end, so the reader must be rewound before the same lines
    // are turned into RGB.
    tav_as_read(r.link)->reset();
    const auto got = formatstest::rgb_of(r.link);
    const auto want = formatstest::parse_pnm(fixture(std::string(c.file) + ".png.ppm"));
    ASSERT_EQ(got.rgb.size(), want.rgb.size());
    // One step of difference is allowed only for files with 16 in their name. A sample of 0x12FF
    // is truncated to 0x12 but rounded to 0x13.
    for (std::size_t i = 0; i < got.rgb.size(); ++i)  // 16-bit samples: truncated here, rounded by netpbm
      ASSERT_NEAR(got.rgb[i], want.rgb[i], std::string(c.file).find("16") != std::string::npos ? 1 : 0) << i;
  }
}

// Alpha is composed over the file's bKGD colour: column 0 is fully transparent.
TEST(PngRead, BackgroundComposition) {
  const auto file = fixture("png_rgba8_bkgd.png");
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  LinkEnd r{TavReadPNG::create(&s, nullptr)};
  const auto lines = formatstest::lines_of(r.link);
  // Without this check an empty image would pass, since the loop below would compare nothing.
  ASSERT_EQ(lines.size(), 7u);
  for (const auto& line : lines)
    EXPECT_EQ(std::vector<std::uint8_t>(line.begin(), line.begin() + 3), (std::vector<std::uint8_t>{0x10, 0x80, 0xF0}));
}

TEST(PngRead, ResolutionAndProbe) {
  const auto file = fixture("png_rgb8_phys.png");
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  TavReadPNGHeader* h = TavReadPNG::private_header(&s);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->x_resolution(), 300);
  EXPECT_EQ(h->y_resolution(), 300);
  // The probe describes the data as stored, still compressed, while a reader from create reports
  // kTavRaw because it hands out decoded lines.
  EXPECT_EQ(h->tav_header().encode_type, kTavFlate);
  TavPrivateHeader::release(h);

  // Opened before the cut and foreign files are probed, to show that private_header turns them
  // down without a report.
  tavtest::StatusScope scope;
  // The cuts fall inside the 8-byte signature (1, 3), right after it (8), inside IHDR (20), and
  // beyond IHDR, which ends at byte 33 (40). Even a complete IHDR isn't enough when the chunks
  // after it break off.
  for (std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{20}, std::size_t{40}}) {
    std::vector<std::uint8_t> part(file.begin(), file.begin() + static_cast<long>(cut));
    ByteArrayInputStorage p(part.data(), static_cast<std::int32_t>(part.size()));
    EXPECT_EQ(TavReadPNG::private_header(&p), nullptr) << cut;
  }
  const auto bmp = fixture("bmp_24.bmp");
  ByteArrayInputStorage b(bmp.data(), static_cast<std::int32_t>(bmp.size()));
  EXPECT_EQ(TavReadPNG::private_header(&b), nullptr);
  EXPECT_TRUE(scope.messager.reports.empty());
}

// A cut in the image data: warning 4 and the image ends there; no undecoded line is handed out.
TEST(PngRead, RowErrorEndsTheImage) {
  for (const char* name : {"png_rgb8.png", "png_rgb8_interlaced.png"}) {
    SCOPED_TRACE(name);
    auto file = fixture(name);
    // The closing IEND chunk takes 12 of these 60 bytes; the other 48 come off what stands before
    // it.
    file.erase(file.end() - 60, file.end());
    tavtest::StatusScope scope;
    ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
    LinkEnd r{TavReadPNG::create(&s, nullptr)};
    ASSERT_NE(r.link, nullptr);
    const auto lines = formatstest::lines_of(r.link);
    EXPECT_LT(lines.size(), 7u);
    ASSERT_NE(scope.messager.last(), nullptr);
    EXPECT_EQ(scope.messager.last()->code, 4);
    // The expected rows come from the uncut file, because libpng_rows gives an empty list for a
    // file that fails.
    const auto good = libpng_rows(fixture(name));
    for (std::size_t y = 0; y < lines.size(); ++y) EXPECT_EQ(lines[y], good[y]);
  }
}

// The first collection runs the reader to its end, so equal lines prove that reset goes back to
// the start. The interlaced file is included because its rows are built up over several passes.
TEST(PngRead, ResetReadsAgain) {
  for (const char* name : {"png_p8.png", "png_rgb8_interlaced.png"}) {
    const auto file = fixture(name);
    ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
    LinkEnd r{TavReadPNG::create(&s, nullptr)};
    const auto first = formatstest::lines_of(r.link);
    tav_as_read(r.link)->reset();
    EXPECT_EQ(formatstest::lines_of(r.link), first);
  }
}

// An IHDR of 2^30 x 2^30 is refused before anything is allocated for it.
// A header past the reader's 2^20 pixels a side is refused for that side, reported once; no
// reader is made for it.
TEST(PngRead, HugeHeaderRefused) {
  struct Case {
    std::uint32_t width, height;
    int code;
  };
  // The first case breaks the limit on both sides, yet only the width is reported. The other two
  // exceed 2^20 by a single pixel, on one side each.
  const Case cases[] = {{0x40000000, 0x40000000, tav::kBadWidth},
                        {(1u << 20) + 1, 16, tav::kBadWidth},
                        {16, (1u << 20) + 1, tav::kBadHeight}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> fields;
    for (std::uint32_t v : {c.width, c.height})
      for (int i = 0; i < 4; ++i) fields.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
    // Completes the 13 bytes of IHDR: depth 8, colour type 2 (RGB), standard compression and
    // filter, and interlacing on.
    fields.insert(fields.end(), {8, 2, 0, 0, 1});
    const auto ihdr = chunk("IHDR", fields);
    for (std::uint8_t b : ihdr) file.push_back(b);
    const auto iend = chunk("IEND", {});
    for (std::uint8_t b : iend) file.push_back(b);
    tavtest::StatusScope scope(true);
    ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
    EXPECT_EQ(TavReadPNG::private_header(&s), nullptr);
    ASSERT_EQ(scope.messager.reports.size(), 1u);
    EXPECT_TRUE(scope.messager.has(c.code, "TavReadPNG"));
    // The probe has already consumed bytes from the storage, so create needs it back at the
    // signature.
    s.to_begin();
    EXPECT_EQ(TavReadPNG::create(&s, nullptr), nullptr);
    EXPECT_TRUE(scope.messager.has(c.code, "TavReadPNG"));
  }
}

// An interlaced IHDR of 32768 x 32768 grey (1 GiB) over a few bytes of image data: the file cannot
// hold the image, so it reads as a cut one does (warning 4, no line) without the image allocated.
TEST(PngRead, AnInterlacedImageLargerThanItsFileCanHoldIsNotAllocated) {
  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto add = [&](const std::vector<std::uint8_t>& c) { file.insert(file.end(), c.begin(), c.end()); };
  add(chunk("IHDR", {0, 0, 0x80, 0, 0, 0, 0x80, 0, 8, 0, 0, 0, 1}));
  // The 4096 zeros are one byte short of a single row: the first interlace pass takes every eighth
  // pixel, 4096 of 32768, and puts a filter byte in front, which makes 4097. No row can therefore
  // be decoded.
  std::vector<std::uint8_t> zeros(4096, 0), packed(8192);
  uLongf n = static_cast<uLongf>(packed.size());
  ASSERT_EQ(compress(packed.data(), &n, zeros.data(), static_cast<uLong>(zeros.size())), Z_OK);
  // compress takes the room available in n and leaves the size used there; without the cut, IDAT
  // would carry unused bytes after the compressed data.
  packed.resize(n);
  add(chunk("IDAT", packed));
  add(chunk("IEND", {}));
  tavtest::StatusScope scope;
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  // Started after the test file is built, so its vectors don't count towards the total.
  tavtest::AllocationMeter meter;
  LinkEnd r{TavReadPNG::create(&s, nullptr)};
  ASSERT_NE(r.link, nullptr);
  EXPECT_TRUE(formatstest::lines_of(r.link).empty());
  ASSERT_NE(scope.messager.last(), nullptr);
  EXPECT_EQ(scope.messager.last()->code, 4);
  // The bound of 64 MiB is a sixteenth of the full image, so allocating the image would exceed it.
  EXPECT_LT(meter.total(), std::int64_t{64} << 20);
}
