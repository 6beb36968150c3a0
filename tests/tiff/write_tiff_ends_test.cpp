// TIFF pages written whole or refused, for every compression the writer codes: an empty image and
// parameters no page can have are refused before a byte is written, an input that ends before
// the page's last row and a storage that takes no more bytes fail the page, and JPEG pages keep
// their bytes in order whatever FillOrder was asked for.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/lines.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "support/temp_dir.h"
#include "tav/core/coding_option.h"
#include "tav/core/file_storage.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"
#include "tav/tiff/write_tiff.h"
#include "tav/tiff/write_tiff_mrc.h"
#include "tiff/write_support.h"

using namespace writetest;

namespace {

struct EndsCoding {
  const char* name;
  int coding_type;
  int bits;  // of the page's samples
  TavColorType* type;
};

const EndsCoding kEndsCodings[] = {
    {"raw", 0, 1, TavColorType::default_gray_reverse()}, {"packbits", 10, 1, TavColorType::default_gray_reverse()},
    {"mh", 1, 1, TavColorType::default_gray_reverse()},  {"mr", 2, 1, TavColorType::default_gray_reverse()},
    {"mmr", 3, 1, TavColorType::default_gray_reverse()}, {"jpeg", 4, 8, TavColorType::s_gray()},
    {"t85", 6, 1, TavColorType::default_gray_reverse()}, {"t43", 7, 8, TavColorType::s_gray()},
};

TavHeader header_of(const EndsCoding& c, int w, int h) {
  TavHeader hd = tavtest::raw_header(w, h, c.bits, 1);
  hd.color_type = c.type;
  return hd;
}

Lines lines_of(const EndsCoding& c, int w, int n) {
  if (c.bits == 1) return bilevel_lines(w, n, 5);
  Lines out;
  for (int y = 0; y < n; ++y) {
    Bytes l(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) l[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(40 + (x + 2 * y) % 180);
    out.push_back(l);
  }
  return out;
}

using tavtest::contents;

using tavtest::drive_writer;

}  // namespace

TEST(WriteTIFFEnds, AnEmptyImageIsRefusedBeforeAByteIsWritten) {
  for (const EndsCoding& c : kEndsCodings) {
    SCOPED_TRACE(c.name);
    tavtest::StatusScope scope(true);
    MemoryOutputStorage out(64);
    const TavWriteTIFFOption option(200, 200, c.coding_type, 0, nullptr);
    TavRead* link = lines_link(header_of(c, 40, 0), {});
    EXPECT_EQ(TavWriteTIFF::create(link, &out, &option), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kBadHeight, "TavWriteTIFF::create() - the image has no lines."));
    EXPECT_TRUE(contents(out).empty());
    link->end();
  }
}

// The source announces 40 rows and delivers 23: the page ends with -11, in one strip and in
// several, and libtiff agrees that the file does not hold the page it describes.
TEST(WriteTIFFEnds, AnInputEndingBeforeTheLastRowFailsThePage) {
  tavtest::TempDir dir;
  for (const EndsCoding& c : kEndsCodings) {
    for (std::uint32_t rows : {0u, 16u}) {
      SCOPED_TRACE(std::string(c.name) + " rows " + std::to_string(rows));
      tavtest::StatusScope scope(true);
      const std::string path = dir.file(std::string(c.name) + std::to_string(rows) + ".tif");
      FileOutputStorage out;
      ASSERT_TRUE(out.open(path));
      const TavWriteTIFFOption option(200, 200, c.coding_type, rows, nullptr);
      TavRoot* w = TavWriteTIFF::create(lines_link(header_of(c, 77, 40), lines_of(c, 77, 23)), &out, &option);
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(drive_writer(w), tav::kIOFailure);
      EXPECT_FALSE(scope.messager.reports.empty());
      out.close();
      if (!have_tool("tiffinfo")) continue;
      std::string err;
      const int rc = run("tiffinfo -D " + path, dir.file("err.txt"), &err);
      EXPECT_TRUE(rc != 0 || !err.empty()) << "libtiff took the cut page for a good one";
    }
  }
}

// A storage that takes the file header and the IFD and then no more: every compression reports
// the failed data writes as the page's status, also where the strip fits a writer's buffer.
TEST(WriteTIFFEnds, AStorageThatStopsTakingBytesFailsThePage) {
  for (const EndsCoding& c : kEndsCodings) {
    SCOPED_TRACE(c.name);
    const TavWriteTIFFOption option(200, 200, c.coding_type, 0, nullptr);
    Bytes whole;
    {
      MemoryOutputStorage out(4096);
      TavRoot* w = TavWriteTIFF::create(lines_link(header_of(c, 64, 20), lines_of(c, 64, 20)), &out, &option);
      ASSERT_NE(w, nullptr);
      ASSERT_EQ(drive_writer(w), 1);
      whole = contents(out);
    }
    const auto pages = read_pages(whole);
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].strip_offsets.size(), 1u);
    const std::uint32_t data = pages[0].strip_offsets[0];
    ASSERT_LT(data + 4, whole.size());
    tavtest::StatusScope scope(true);
    Bytes room(data + 4, 0);
    ByteArrayOutputStorage cut(room.data(), static_cast<std::int32_t>(room.size()));
    TavRoot* w = TavWriteTIFF::create(lines_link(header_of(c, 64, 20), lines_of(c, 64, 20)), &cut, &option);
    ASSERT_NE(w, nullptr);
    EXPECT_LE(drive_writer(w), 0);
    EXPECT_FALSE(scope.messager.reports.empty());
  }
  // A device that takes nothing: refused while the file header is written.
  FileOutputStorage full;
  if (!full.open("/dev/full")) return;
  for (const EndsCoding& c : kEndsCodings) {
    SCOPED_TRACE(c.name);
    tavtest::StatusScope scope(true);
    const TavWriteTIFFOption option(200, 200, c.coding_type, 0, nullptr);
    TavRead* link = lines_link(header_of(c, 64, 20), lines_of(c, 64, 20));
    TavRoot* w = TavWriteTIFF::create(link, &full, &option);
    if (w) {
      EXPECT_LE(drive_writer(w), 0);
    } else {
      EXPECT_TRUE(scope.messager.has(tav::kIOFailure, "TavWriteTIFF::write_header() - can't write IFH"));
      link->end();  // a refusing factory leaves the link to its caller
    }
  }
}

// FillOrder is a property of bi-level codes: a JPEG page asked for FillOrder 2 is stored as the
// stream it is, which libtiff and ImageMagick decode without a word.
TEST(WriteTIFFEnds, JpegPagesKeepTheirByteOrder) {
  tavtest::TempDir dir;
  const EndsCoding& jpeg = kEndsCodings[5];
  ASSERT_EQ(jpeg.coding_type, 4);
  for (std::uint32_t rows : {0u, 16u}) {
    SCOPED_TRACE(rows);
    TavWriteTIFFOption option(200, 200, 4, rows, nullptr);
    option.fill_order = 2;
    const std::string path = dir.file("fill" + std::to_string(rows) + ".tif");
    FileOutputStorage out;
    ASSERT_TRUE(out.open(path));
    const Lines src = lines_of(jpeg, 64, 40);
    TavRoot* w = TavWriteTIFF::create(lines_link(header_of(jpeg, 64, 40), src), &out, &option);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(drive_writer(w), 1);
    out.close();
    const Bytes file = file_bytes(path);
    const auto pages = read_pages(file);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].value(266, 1), 1u);
    for (std::uint32_t o : pages[0].strip_offsets) {
      ASSERT_LT(o + 1, file.size());
      EXPECT_EQ(file[o], 0xFF);
      EXPECT_EQ(file[o + 1], 0xD8);
    }
    if (!have_tool("tiffinfo") || !have_tool("tiffcp")) continue;
    std::string err;
    EXPECT_EQ(run("tiffinfo -D " + path, dir.file("err.txt"), &err), 0);
    EXPECT_EQ(err, "");
    const std::string plain = dir.file("plain.tif");
    EXPECT_EQ(run("tiffcp -c none " + path + " " + plain, dir.file("err.txt"), &err), 0);
    EXPECT_EQ(err, "");
    const Bytes decoded = file_bytes(plain);
    const auto back = read_pages(decoded);
    ASSERT_EQ(back.size(), 1u);
    const Lines lib = raw_lines(decoded, back[0], 64);
    ASSERT_EQ(lib.size(), src.size());
    int worst = 0;
    for (std::size_t y = 0; y < src.size(); ++y)
      for (std::size_t x = 0; x < 64; ++x) worst = std::max(worst, std::abs(lib[y][x] - src[y][x]));
    EXPECT_LE(worst, 8);
    if (have_tool("identify")) {
      EXPECT_EQ(run("identify " + path, dir.file("err.txt"), &err, dir.file("id.txt")), 0);
      EXPECT_EQ(err, "");
    }
  }
}

// Parameters no page can have, seen with an observer that returns: create answers null and the
// storage stays empty.
TEST(WriteTIFFEnds, CreateRefusesWhatNoPageCanHoldAndWritesNothing) {
  const TavEncodeJBIGT85Option jbig(0, 0, 0);
  const TavHeader good = bilevel_header(64, 8, true);
  TavHeader no_width = good;
  no_width.width = 0;
  no_width.height = 16;
  TavHeader no_samples = good;
  no_samples.samples_per_pixel = 0;
  TavHeader huge = tavtest::raw_header(100000, 100000, 8, 1);
  huge.color_type = TavColorType::s_gray();
  struct Case {
    const char* what;
    int coding_type;
    const TavCodingOption* coding;
    TavHeader header;
    std::uint32_t rows;
  } cases[] = {
      {"coding 99", 99, nullptr, good, 0},         {"coding -1", -1, nullptr, good, 0},
      {"coding 5", 5, nullptr, good, 0},           {"an option of another kind", 4, &jbig, good, 0},
      {"0 x 16", 0, nullptr, no_width, 0},         {"0 samples", 0, nullptr, no_samples, 0},
      {"10 GB uncompressed", 0, nullptr, huge, 0}, {"10 GB in strips", 0, nullptr, huge, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tavtest::StatusScope scope(true);
    MemoryOutputStorage out(64);
    const TavWriteTIFFOption option(200, 200, c.coding_type, c.rows, c.coding);
    TavRead* link = lines_link(c.header, {});
    EXPECT_EQ(TavWriteTIFF::create(link, &out, &option), nullptr);
    EXPECT_FALSE(scope.messager.reports.empty());
    EXPECT_TRUE(contents(out).empty());
    link->end();
  }
  // The MRC writer's reductions.
  for (std::uint32_t reduction : {0u, 3u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(reduction);
    tavtest::StatusScope scope(true);
    MemoryOutputStorage out(64);
    TavWriteTIFFMRCOption option(0, 200, 200, 0, nullptr, nullptr, nullptr, reduction, 1);
    TavHeader rgb = tavtest::raw_header(32, 16, 8, 3);
    rgb.color_type = TavColorType::s_rgb();
    TavRead* link = lines_link(rgb, Lines(16, Bytes(96, 200)));
    EXPECT_EQ(TavWriteTIFFMRC::create(link, &out, &option), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavWriteTIFFMRCOption::TavWriteTIFFMRCOption()"));
    EXPECT_TRUE(contents(out).empty());
    link->end();
    // The same reduction set on an option made from attributes.
    scope.messager.reports.clear();
    TavWriteTIFFMRCOption set(TavWriteTIFFMRCOption(0, 200, 200, 0, nullptr, nullptr, nullptr, 1, 1));
    set.foreground_reduction = reduction;
    MemoryOutputStorage second(64);
    link = lines_link(rgb, Lines(16, Bytes(96, 200)));
    EXPECT_EQ(TavWriteTIFFMRC::create(link, &second, &set), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavEncodeAndWriteTIFFMRC::create()"));
    EXPECT_TRUE(contents(second).empty());
    link->end();
  }
}
