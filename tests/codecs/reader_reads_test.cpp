// What a page costs in reads of a bare file: every reader over a path or a storage of its caller
// reads through a buffer of its own, not a request per byte or per block of the stream.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/counting_storage.h"
#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "tav/codecs/gif/read_gif.h"
#include "tav/codecs/jbig/jbig_t85.h"
#include "tav/codecs/jpeg/read_jpeg.h"
#include "tav/core/memory_storage.h"
#include "tav/core/storage_buffer.h"
#include "tav/formats/bmp/read_bmp.h"
#include "tav/formats/image_info.h"
#include "tav/formats/sunras/read_sunras.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string reader_fixture(const std::string& name) { return std::string(TAV_FIXTURES) + "/" + name; }

// Every line of the link and the bytes they hold.
long lines_into(TavRoot* link, Bytes& pixels) {
  auto* r = tav_as_read(link);
  Bytes line(static_cast<std::size_t>(r->line_size()));
  long n = 0;
  for (int got; (got = r->read(line.data())) > 0; ++n) pixels.insert(pixels.end(), line.begin(), line.begin() + got);
  return n;
}

struct Case {
  const char* file;
  std::function<TavRoot*(InputStorage*)> make;
  long lines;
  long most_requests;  // the file's blocks of 64 KiB, its header reads and a rewind or two
};

std::vector<Case> cases() {
  const auto t85 = [](InputStorage* s) -> TavRoot* { return TavReadJBIGT85::create(s); };
  const auto gif = [](InputStorage* s) -> TavRoot* { return TavReadGIF23::create(s); };
  const auto raster = [](InputStorage* s) { return TavReadRaster::create(s, 1); };
  const auto bmp = [](InputStorage* s) { return TavReadBMP::create(s, nullptr, true); };
  const auto sunras = [](InputStorage* s) { return TavReadSunras::create(s, nullptr); };
  const auto jpeg = [](InputStorage* s) -> TavRoot* { return TavReadJPEG23::create(s, 0, nullptr); };
  return {
      {"jbig/halftone600.t85small.jbg", t85, 300, 4},  // 4745 bytes: one request each before
      {"jbig/text300.newlen85ff.jbg", t85, 100, 6},    // the height scan reads it twice
      {"jbig/text4960.p8.s16.jbg", t85, 40, 4},
      {"gif/im_photo.gif", gif, 0, 8},  // before: two requests per 255-byte block
      // The format probes read through the reader's read-ahead (before: about 60 small requests
      // whatever the size, the IFD a request per field).
      {"gif/im_photo.gif", raster, 0, 4},
      {"jpeg/base_gray.jpg", raster, 0, 4},
      {"tiff/min_is_black_100_pages_g4.tif", raster, 0, 4},
      {"formats/bmp_8.bmp", raster, 7, 4},
      {"formats/sun_24.ras", raster, 0, 4},
      // Bottom-up rows: before, a request per row (and per line of the pixel array read back).
      {"formats/bmp_8.bmp", bmp, 7, 4},
      {"formats/bmp_24.bmp", bmp, 0, 4},
      {"formats/sun_24.ras", sunras, 0, 4},  // before: a request per row and per pad byte
      {"jpeg/base_color.jpg", jpeg, 0, 4},   // the headers, parsed a byte at a time, through the read-ahead
  };
}

TEST(ReaderReads, APageCostsAFewReadsOfABareFile) {
  for (const Case& c : cases()) {
    tavtest::CountingFileStorage file;
    ASSERT_TRUE(file.open(reader_fixture(c.file))) << c.file;
    tavtest::StatusScope scope;
    TavRoot* link = c.make(&file);
    ASSERT_NE(link, nullptr) << c.file;
    Bytes pixels;
    const long lines = lines_into(link, pixels);
    const long first = file.requests;
    {  // from the first line again, through the buffer kept or a new one over the same file
      tav_as_read(link)->reset();
      Bytes replay;
      EXPECT_EQ(lines_into(link, replay), lines) << c.file << " after reset";
      EXPECT_EQ(replay, pixels) << c.file << " after reset";
      EXPECT_LE(file.requests - first, c.most_requests) << c.file;
    }
    link->end();
    if (c.lines) {
      EXPECT_EQ(lines, c.lines) << c.file;
    }
    EXPECT_GT(lines, 0) << c.file;
    EXPECT_LE(first, c.most_requests) << c.file;
    // The same pixels as through a storage that needs no buffer.
    const Bytes bytes = tavtest::read_file(reader_fixture(c.file));
    ByteArrayInputStorage memory(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    TavRoot* again = c.make(&memory);
    ASSERT_NE(again, nullptr) << c.file;
    Bytes want;
    EXPECT_EQ(lines_into(again, want), lines) << c.file;
    again->end();
    EXPECT_EQ(pixels, want) << c.file;
  }
}

// The description of a page asks its probes through a read-ahead: a few requests of a bare file
// (before: about 60, whatever the format), the same description as over memory, the storage left
// where it was.
TEST(ReaderReads, AFileIsDescribedInAFewReads) {
  for (const char* name : {"gif/im_photo.gif", "jpeg/base_gray.jpg", "tiff/min_is_black_100_pages_g4.tif",
                           "formats/bmp_8.bmp", "formats/sun_24.ras", "formats/png_rgb8.png"}) {
    tavtest::CountingFileStorage file;
    ASSERT_TRUE(file.open(reader_fixture(name))) << name;
    tavtest::StatusScope scope;
    std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&file, 1));
    ASSERT_NE(info, nullptr) << name;
    EXPECT_LE(file.requests, 8) << name;
    EXPECT_EQ(file.tell(), 0) << name;
    const Bytes bytes = tavtest::read_file(reader_fixture(name));
    ByteArrayInputStorage memory(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    std::unique_ptr<TavImageInfo> want(TavImageInfo::create(&memory, 1));
    ASSERT_NE(want, nullptr) << name;
    EXPECT_EQ(info->format().code(), want->format().code()) << name;
    EXPECT_EQ(info->width, want->width) << name;
    EXPECT_EQ(info->height, want->height) << name;
    EXPECT_EQ(info->samples_per_pixel, want->samples_per_pixel) << name;
    EXPECT_EQ(info->encode_type, want->encode_type) << name;
  }
}

// A storage that buffers by itself or holds its bytes gets no second buffer; a bare one gets one,
// and dropping it leaves the storage where the reader stood.
TEST(ReaderReads, ReadAheadOnlyOverABareStorage) {
  const Bytes bytes = tavtest::read_file(reader_fixture("jbig/halftone600.t85small.jbg"));
  ByteArrayInputStorage memory(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  tavtest::CountingFileStorage file;
  ASSERT_TRUE(file.open(reader_fixture("jbig/halftone600.t85small.jbg")));
  InputStorageBuffer buffered(&file, 1024);
  {
    ReadAheadInput a;
    ASSERT_TRUE(a.attach(&memory));
    EXPECT_FALSE(a.buffered());
    EXPECT_EQ(a.input(), &memory);
    ASSERT_TRUE(a.attach(&buffered));
    EXPECT_FALSE(a.buffered());
  }
  ReadAheadInput a;
  ASSERT_TRUE(a.attach(&file));
  ASSERT_TRUE(a.buffered());
  std::uint8_t head[20];
  EXPECT_EQ(a.input()->read(head, 20), 20);
  EXPECT_EQ(a.input()->get(), bytes[20]);
  EXPECT_EQ(file.requests, 1);
  a.drop();
  EXPECT_EQ(file.tell(), 21);
}

}  // namespace
