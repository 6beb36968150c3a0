// The writer's Profile M files as libtiff and libjpeg see them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tav/core/coding_option.h"
#include "tiff/mrc_support.h"

using namespace mrctest;

namespace {

// One sample file held three ways: the path goes to the command-line tools, the bytes are searched
// for directories and strips, and the layers are what decoded output is compared with.
struct Written {
  std::string path;
  Bytes file;
  std::vector<PageLayers> pages;
};

// Writes pages of 64 x 40 and 64 x 21 with 16 rows to a foreground strip. Neither height is a
// multiple of 16, so both pages end in a part strip. The MMR and JPEG options are passed by
// address and stay in scope until write_pages returns.
Written write_sample(const tavtest::TempDir& dir) {
  Written w;
  w.pages = {make_layers(64, 40, 1, 0), make_layers(64, 21, 2, 0)};
  const TavEncodeJPEGOption jpeg(90, 0x12201220);
  const TavMMROption mmr({.end_code = 1});
  TavWriteTIFFMRCOption option(0, 200, 200, 16, &mmr, nullptr, &jpeg, 2, 1);
  w.path = write_pages(dir, "sample.tif", w.pages, option);
  w.file = writetest::file_bytes(w.path);
  return w;
}

}  // namespace

TEST(TIFFMRCTools, TiffinfoAndTiffdumpReadEveryPageWithoutWarnings) {
  if (!writetest::have_tool("tiffinfo") || !writetest::have_tool("tiffdump")) GTEST_SKIP() << "libtiff-tools missing";
  tavtest::TempDir dir;
  const Written w = write_sample(dir);
  std::string err;
  EXPECT_EQ(writetest::run("tiffinfo -D " + w.path, dir.file("info.err"), &err, dir.file("info.out")), 0);
  EXPECT_EQ(err, "");
  const Bytes info = writetest::file_bytes(dir.file("info.out"));
  const std::string info_text(info.begin(), info.end());
  // 21 is the height of the second page, so a match shows that tiffinfo followed the link past the
  // first directory.
  EXPECT_NE(info_text.find("Image Width: 64 Image Length: 21"), std::string::npos) << info_text;
  EXPECT_EQ(writetest::run("tiffdump " + w.path, dir.file("dump.err"), &err, dir.file("dump.out")), 0);
  EXPECT_EQ(err, "");
  const Bytes dump = writetest::file_bytes(dir.file("dump.out"));
  const std::string text(dump.begin(), dump.end());
  EXPECT_NE(text.find("SubIFD (330)"), std::string::npos) << text;
  EXPECT_NE(text.find("34732"), std::string::npos) << text;
}

// libtiff decodes the MMR masks of both pages to the masks written.
TEST(TIFFMRCTools, TiffcpDecodesTheMasks) {
  if (!writetest::have_tool("tiffcp")) GTEST_SKIP() << "libtiff-tools missing";
  tavtest::TempDir dir;
  const Written w = write_sample(dir);
  std::string err;
  // No compression makes tiffcp decode the masks, and 100000 rows per strip, far above either page
  // height, puts a whole page in one strip.
  ASSERT_EQ(
      writetest::run("tiffcp -c none -r 100000 " + w.path + " " + dir.file("plain.tif"), dir.file("cp.err"), &err), 0)
      << err;
  EXPECT_EQ(err, "");
  const std::vector<Page> pages = writetest::read_pages(writetest::file_bytes(dir.file("plain.tif")));
  ASSERT_EQ(pages.size(), 2u);
  // A mask line is 64 pixels of 1 bit, hence the 8 bytes given to raw_lines.
  for (std::size_t p = 0; p < 2; ++p) {
    EXPECT_EQ(writetest::raw_lines(writetest::file_bytes(dir.file("plain.tif")), pages[p], 8), w.pages[p].mask);
  }
}

// Every JPEG foreground strip, cut out of the file, decodes with djpeg to the layer written.
TEST(TIFFMRCTools, DjpegDecodesTheForegroundStrips) {
  if (!writetest::have_tool("djpeg")) GTEST_SKIP() << "libjpeg-turbo-progs missing";
  tavtest::TempDir dir;
  const Written w = write_sample(dir);
  // The walk starts directly behind the 8-byte TIFF header and counts on the first page's
  // directory being there.
  std::uint32_t at = 8;
  for (std::size_t p = 0; p < w.pages.size(); ++p) {
    const Ifd primary = read_ifd(w.file, at);
    ASSERT_EQ(primary.sub_ifds.size(), 2u);
    // The second SubIFD heads the foreground chain, which has one directory per 16 rows: (40 + 15)
    // / 16 = 3 for the first page and (21 + 15) / 16 = 2 for the second.
    const std::vector<Ifd> fg = chain(w.file, primary.sub_ifds[1]);
    ASSERT_EQ(fg.size(), (w.pages[p].height + 15u) / 16);
    for (std::size_t k = 0; k < fg.size(); ++k) {
      SCOPED_TRACE(p * 10 + k);
      EXPECT_EQ(fg[k].compression, 7u);
      // The comparison starts at row 16 * k of the full layer and takes its height from the
      // directory, so a shorter last strip needs no special case.
      const double error = djpeg_strip_error(dir, strip(w.file, fg[k], 0), w.pages[p].foreground, 16 * k, 64,
                                             static_cast<int>(fg[k].length));
      // A negative result would slip under the upper limit below, so it has to be ruled out
      // separately.
      EXPECT_GE(error, 0.0);
      // 4:2:0 and the chroma low-pass cost a few levels; a misread strip is off by tens.
      EXPECT_LT(error, 8.0);
    }
    // Layers hang off SubIFDs, so the next link of the primary directory leads to the following
    // page.
    at = primary.next;
  }
}
