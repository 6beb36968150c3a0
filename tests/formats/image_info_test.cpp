// Format identification: which probe describes a file, the name tables, and the reader it makes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "tav/core/color_type.h"
#include "tav/core/link.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"
#include "tav/formats/image_info.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes fixture(const std::string& path) { return tavtest::read_file(std::string(TAV_FIXTURES "/") + path); }

struct Storage {
  explicit Storage(Bytes b) : bytes(std::move(b)), storage(bytes.data(), static_cast<std::int32_t>(bytes.size())) {}
  Bytes bytes;
  ByteArrayInputStorage storage;
};

TEST(ImageInfo, DescribesEachFormatItKnows) {
  struct Case {
    const char* file;
    std::int32_t format;
    const char* format_name;
    int width, height, x_dpi, y_dpi;
    const char* encoding;
    const char* color_space;
  };
  const std::vector<Case> cases = {
      {"jpeg/jfif_dpi.jpg", TavImageFormat::kJFIF, "JFIF", 24, 16, 300, 200, "JPEG", "default_ycbcr"},
      {"jpeg/base_gray.jpg", TavImageFormat::kJFIF, "JFIF", 24, 16, 0, 0, "JPEG", "default_gray"},
      {"jpeg/g3fax.jpg", TavImageFormat::kJPEGFax, "JPEG_FAX", 24, 16, 200, 200, "JPEG", "itu_lab"},
      {"jpeg/abbreviated.jpg", TavImageFormat::kJFIF, "JFIF", 0, 0, 0, 0, "", ""},  // no tables: refused
      {"gif/pam_87a.gif", TavImageFormat::kGIF, "GIF", 0, 0, 0, 0, "LZW", "Index Color"},
      {"gif/gb_two_black.gif", TavImageFormat::kGIF, "GIF", 0, 0, 0, 0, "LZW", "default_gray"},
      {"formats/bmp_24.bmp", TavImageFormat::kWindowsBitmap, "WindowsBitmap", 0, 0, -1, -1, "Raw", "default_rgb"},
      {"formats/bmp_8_rle.bmp", TavImageFormat::kWindowsBitmap, "WindowsBitmap", 0, 0, -1, -1, "WindowsRLE",
       "Index Color"},
      {"formats/png_rgb8.png", TavImageFormat::kPNG, "PNG", 0, 0, -1, -1, "FLATE", "default_rgb"},
      {"formats/sun_8_rle.ras", TavImageFormat::kSunRaster, "SunRaster", 0, 0, 0, 0, "ByteEncode", ""},
      {"formats/sun_24.ras", TavImageFormat::kSunRaster, "SunRaster", 0, 0, 0, 0, "Raw", ""},
      {"formats/cals_1.cal", TavImageFormat::kCALS, "CALSRasterType1", 0, 0, -1, -1, "MMR", ""},
      {"formats/edmics_mmr.edm", TavImageFormat::kEdmicsMMR, "EDMICS-MMR", 0, 0, -1, -1, "MMR", ""},
      {"formats/edmics_rlc.rlc", TavImageFormat::kEdmicsRLC, "EDMICS-RLC", 0, 0, -1, -1, "RLC", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    tavtest::StatusScope scope(true);
    Storage s(fixture(c.file));
    s.storage.seek_from_begin(3);
    std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&s.storage, 1));
    EXPECT_EQ(s.storage.tell(), 3);
    if (std::string(c.encoding).empty()) {
      EXPECT_FALSE(info);
      continue;
    }
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format().code(), c.format);
    EXPECT_EQ(info->format_name(), c.format_name);
    EXPECT_FALSE(info->format().is_tiff());
    if (c.width) {
      EXPECT_EQ(info->width, c.width);
      EXPECT_EQ(info->height, c.height);
    } else {
      EXPECT_GT(info->width, 0);
    }
    if (c.x_dpi >= 0) {
      EXPECT_EQ(info->x_resolution(), c.x_dpi);
      EXPECT_EQ(info->y_resolution(), c.y_dpi);
    }
    EXPECT_EQ(info->encoding_name(), c.encoding);
    if (*c.color_space) {
      EXPECT_EQ(info->color_space_name(), c.color_space);
    }
    EXPECT_EQ(info->page_count(), 1);
    EXPECT_EQ(info->storage(), &s.storage);
    EXPECT_NE(info->private_header(), nullptr);
  }
}

TEST(ImageInfo, RefusesQuietlyWhatNoProbeTakes) {
  tavtest::StatusScope scope(true);
  Storage text(Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  EXPECT_EQ(TavImageInfo::create(&text.storage, 1), nullptr);
  Storage gif(fixture("gif/pam_87a.gif"));
  EXPECT_EQ(TavImageInfo::create(&gif.storage, 2), nullptr);  // single-image formats have no page 2
  EXPECT_TRUE(scope.messager.reports.empty());

  EXPECT_EQ(TavImageInfo::create(nullptr, 1), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavImageInfo::create()"));
  EXPECT_EQ(TavImageInfo::create(&gif.storage, 0), nullptr);
}

TEST(ImageInfo, NameTables) {
  const std::vector<std::pair<int, const char*>> formats = {
      {0, "TIFF"},        {2, "JPEG_FAX"}, {5, "CALSRasterType1"}, {8, "EDMICS-MMR"},
      {13, "EDMICS-RLC"}, {14, "QMV"},     {15, "Unknown"},        {-1, "Unknown"}};
  for (const auto& [code, name] : formats) EXPECT_STREQ(TavImageFormat(code).name(), name) << code;
  EXPECT_TRUE(TavImageFormat(0).is_tiff());
  const std::vector<std::pair<int, const char*>> encodings = {
      {0, "Raw"},      {3, "MMR"},   {7, "JBIGColor"}, {11, "LZW"},     {12, "LZW"},    {13, "FLATE"},
      {16, "Unknown"}, {17, "VEMO"}, {22, "MRC"},      {23, "Unknown"}, {-5, "Unknown"}};
  for (const auto& [code, name] : encodings) EXPECT_STREQ(tav_image_encoding_name(code), name) << code;
}

TEST(ReadRaster, MakesTheReaderOfTheFormat) {
  tavtest::StatusScope scope(true);
  Storage gif(fixture("gif/pam_87a.gif"));
  TavRoot* link = TavReadRaster::create(&gif.storage, 1);
  ASSERT_NE(link, nullptr);
  TavRead* reader = tav_as_read(link);
  ASSERT_NE(reader, nullptr);
  TavHeader h;
  reader->header(h);
  EXPECT_GT(h.width, 0);
  ASSERT_TRUE(reader->initiate());
  std::vector<std::uint8_t> line(static_cast<std::size_t>(reader->line_size()));
  for (int y = 0; y < h.height; ++y) ASSERT_EQ(reader->read(line.data()), reader->line_size()) << y;
  reader->end();

  // Every reader the identification knows reads its whole image.
  for (const char* file :
       {"formats/bmp_8_rle.bmp", "formats/png_p4_interlaced.png", "formats/sun_24_rle.ras", "formats/cals_1.cal",
        "formats/edmics_mmr.edm", "formats/edmics_rlc.rlc", "gif/im_interlaced.gif"}) {
    SCOPED_TRACE(file);
    Storage st(fixture(file));
    TavRoot* r = TavReadRaster::create(&st.storage, 1);
    ASSERT_NE(r, nullptr);
    TavRead* lines = tav_as_read(r);
    TavHeader rh;
    r->header(rh);
    ASSERT_TRUE(lines->initiate_once());
    std::vector<std::uint8_t> row(static_cast<std::size_t>(lines->line_size()));
    int n = 0;
    while (n < rh.height && lines->read(row.data()) > 0) ++n;
    EXPECT_EQ(n, rh.height);
    r->end();
  }

  Storage text(Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  EXPECT_EQ(TavReadRaster::create(&text.storage, 1), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kNotThisFormat, "TavReadRaster::create()"));
  EXPECT_EQ(TavReadRaster::create(nullptr, 1), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavReadRaster::create()"));
}

// Every reading of a file's lines: each line as its read answered, until a read answers 0.
Bytes all_lines(TavRoot* link) {
  Bytes out;
  TavRead* r = tav_as_read(link);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(r->line_size()));
  for (int n; (n = r->read(line.data())) > 0;) out.insert(out.end(), line.begin(), line.begin() + n);
  return out;
}

// An LZW TIFF cut at every byte, with an observer that returns: a reader made after an error was
// reported (an IFD entry cut short reads on) would hand out lines the file does not hold. Every
// cut gives null after its error, or a reader made without one whose lines are the whole file's
// unless their reading reported.
TEST(ReadRaster, AFileCutShortGivesNoReaderAfterAnError) {
  const Bytes whole = fixture("tiff/rgb_lzw_predictor_le.tif");
  Bytes expected;
  {
    Storage s(whole);
    TavRoot* link = TavReadRaster::create(&s.storage, 1);
    ASSERT_NE(link, nullptr);
    expected = all_lines(link);
    link->end();
  }
  const std::int64_t base = TavRoot::live_count();
  int refused_in_ifd = 0;
  for (std::size_t cut = 8; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    tavtest::StatusScope scope(true);
    Storage s(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    TavRoot* link = TavReadRaster::create(&s.storage, 1);
    bool error = false;
    for (const tavtest::Report& r : scope.messager.reports) error = error || r.code <= 0;
    if (scope.messager.has(tav::kIOFailure, "TavReadTIFFIFDEntry::read()")) ++refused_in_ifd;
    if (error) {
      EXPECT_EQ(link, nullptr);
      if (link) link->end();
      EXPECT_EQ(TavRoot::live_count(), base);
      continue;
    }
    if (!link) continue;
    const Bytes got = all_lines(link);
    link->end();
    // Lines that read without any report, not even a warning, are the whole file's.
    if (scope.messager.reports.empty()) {
      EXPECT_EQ(got, expected);
    }
    EXPECT_EQ(TavRoot::live_count(), base);
  }
  // The cuts through the IFD are among them.
  EXPECT_GT(refused_in_ifd, 50);
}

// A GIF the decoder refuses is refused with the decoder's code by both entry points, under either
// observer: no colour table at all, or a minimum code size outside 2..8; the same file with a
// table and size 2 reads.
TEST(ReadRaster, AGIFTheDecoderRefusesSaysWhy) {
  // 2 x 2, then the image descriptor and LZW data of clear, 0, 0, 0 (3 bits), 0, end (4 bits).
  const auto gif = [](bool table, std::uint8_t code_size) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, static_cast<std::uint8_t>(table ? 0x80 : 0), 0, 0};
    // (insert trips a false bounds warning of GCC 12)
    if (table)
      for (std::uint8_t v : {0, 0, 0, 255, 255, 255}) b.push_back(v);
    for (int v : {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0}) b.push_back(static_cast<std::uint8_t>(v));
    for (std::uint8_t v :
         {code_size, std::uint8_t{3}, std::uint8_t{0x04}, std::uint8_t{0x00}, std::uint8_t{0x05}, std::uint8_t{0}})
      b.push_back(v);
    b.push_back(';');
    return b;
  };
  {
    tavtest::StatusScope scope(true);
    Storage s(gif(true, 2));
    TavRoot* link = TavReadRaster::create(&s.storage, 1);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(all_lines(link), Bytes(4, 0));
    link->end();
    EXPECT_TRUE(scope.messager.reports.empty());
  }
  for (const Bytes& file : {gif(false, 2), gif(true, 1), gif(true, 9)}) {
    SCOPED_TRACE(static_cast<int>(file[10]) * 100 + file.end()[-7]);
    {
      tavtest::StatusScope scope(true);
      Storage s(file);
      EXPECT_EQ(std::unique_ptr<TavImageInfo>(TavImageInfo::create(&s.storage, 1)), nullptr);
      EXPECT_TRUE(scope.messager.has(tav::kBadInput, "TavReadGIF23::private_header()"));
      s.storage.to_begin();
      EXPECT_EQ(TavReadRaster::create(&s.storage, 1), nullptr);
      EXPECT_FALSE(scope.messager.has(tav::kNotThisFormat, "TavReadRaster::create()"));
    }
    tavtest::StatusScope scope;
    Storage s(file);
    try {
      TavRoot* link = TavReadRaster::create(&s.storage, 1);
      if (link) link->end();
      ADD_FAILURE() << "no refusal raised";
    } catch (const TavStatus& status) {
      EXPECT_EQ(status.code, tav::kBadInput);
    }
  }
}

// A TIFF whose page 2 stores a tag in a type TIFF 6.0 does not allow (make_bad_second_page.py):
// both entry points describe and read pages 1 and 3, counting the file's three pages, and refuse
// page 2 with -13, under either observer; libtiff reads each page as 32 bytes of its value.
TEST(ImageInfo, AMultiPageTIFFWithABadPageDescribesTheOthers) {
  const Bytes file = fixture("tiff/bad_second_page.tif");
  for (std::int32_t page : {1, 3}) {
    SCOPED_TRACE(page);
    tavtest::StatusScope scope;
    Storage s(file);
    std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&s.storage, page));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->width, 8);
    EXPECT_EQ(info->height, 4);
    EXPECT_EQ(info->page_count(), 3);
    s.storage.to_begin();
    TavRoot* link = TavReadRaster::create(&s.storage, page);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(all_lines(link), Bytes(32, static_cast<std::uint8_t>(page == 1 ? 30 : 90)));
    link->end();
    for (const tavtest::Report& r : scope.messager.reports) EXPECT_GT(r.code, 0) << r.text;
  }
  {
    tavtest::StatusScope scope(true);
    Storage s(file);
    EXPECT_EQ(std::unique_ptr<TavImageInfo>(TavImageInfo::create(&s.storage, 2)), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kMalformed, "TavTIFFIFDReader::check_tag_type()"));
    s.storage.to_begin();
    EXPECT_EQ(TavReadRaster::create(&s.storage, 2), nullptr);
  }
  tavtest::StatusScope scope;
  Storage s(file);
  try {
    std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&s.storage, 2));
    ADD_FAILURE() << "no refusal raised";
  } catch (const TavStatus& status) {
    EXPECT_EQ(status.code, tav::kMalformed);
  }
}

}  // namespace
