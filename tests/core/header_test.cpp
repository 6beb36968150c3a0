/*
 * Checks the names of the encode types, the packed storage of a colormap and the header that
 * describes an image. A header reaches its colormap through a counted pointer, so copying a header
 * shares the map, and the tests follow that count. A failed colormap allocation goes through the
 * status center: under the returning observer the map is left without data, under the default one
 * its constructor throws.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/alloc_fail.h"
#include "support/status_seam.h"
#include "tav/core/color_type.h"
#include "tav/core/header.h"
#include "tav/core/status_codes.h"

// The index in names is the code. Codes 11 and 12 share the name LZW, and code 16 is itself called
// Unknown, the same text that codes outside 0..22 get.
TEST(EncodeType, NamesOfEveryCodeAndOutOfRange) {
  const std::vector<const char*> names = {"Raw",     "MH",        "MR",         "MMR",        "JPEG",     "JPEG2000",
                                          "JBIG",    "JBIGColor", "JBIG2",      "ByteEncode", "PackBits", "LZW",
                                          "LZW",     "FLATE",     "WindowsRLE", "RLE",        "Unknown",  "VEMO",
                                          "ASCII85", "ASCIIHex",  "Base64",     "RLC",        "MRC"};
  ASSERT_EQ(names.size(), 23u);
  for (std::int32_t t = 0; t < 23; ++t) EXPECT_STREQ(tav_encode_type_name(t), names[t]) << t;
  for (std::int32_t t : {-1, 23, 100, INT32_MIN, INT32_MAX}) EXPECT_STREQ(tav_encode_type_name(t), "Unknown") << t;
  EXPECT_STREQ(tav_encode_type_name(kTavLZW2), "LZW");
  EXPECT_STREQ(tav_encode_type_name(kTavRLEValued), "Unknown");
}

TEST(Colormap, ByteSizeRoundsBitsUpToWholeBytes) {
  struct Case {
    std::int32_t bits, channels, entries;
    std::int64_t bytes;
  };
  // Bytes are bits * channels * entries / 8 rounded up: 4 * 3 * 5 = 60 bits take 8 bytes, 1 * 1 *
  // 9 = 9 bits take 2. With no entries the size is 0, yet data() must still not be null.
  const Case cases[] = {
      {1, 1, 9, 2},   {2, 1, 3, 1}, {8, 3, 256, 768}, {4, 1, 16, 8},
      {16, 3, 2, 12}, {1, 3, 0, 0}, {1, 1, 1, 1},     {4, 3, 5, 8},
  };
  for (const Case& c : cases) {
    TavColormap map(c.bits, c.channels, c.entries);
    EXPECT_EQ(map.byte_size(), c.bytes) << c.bits << "x" << c.channels << "x" << c.entries;
    ASSERT_NE(map.data(), nullptr);
    EXPECT_EQ(map.bits(), c.bits);
    EXPECT_EQ(map.channels(), c.channels);
    EXPECT_EQ(map.entries(), c.entries);
  }
}

TEST(Colormap, EqualityComparesOnlyTheUsedBits) {
  struct Case {
    const char* what;
    std::int32_t bits_a, bits_b, channels, entries;
    std::vector<std::uint8_t> a, b;
    bool equal;
  };
  // Used bits fill each byte from the top. Three 2-bit entries use 6 bits, so 0xD8 and 0xDB, which
  // differ in bits 0 and 1, are equal, while 0xDC differs from 0xD8 in bit 2, the lowest used one.
  const Case cases[] = {
      {"6 bits, low two bits differ", 2, 2, 1, 3, {0xD8}, {0xDB}, true},
      {"6 bits, bit 2 differs", 2, 2, 1, 3, {0xD8}, {0xDC}, false},
      {"9 bits, low 7 bits of the last byte differ", 1, 1, 1, 9, {0x5A, 0x80}, {0x5A, 0xFF}, true},
      {"9 bits, top bit of the last byte differs", 1, 1, 1, 9, {0x5A, 0x80}, {0x5A, 0x00}, false},
      {"9 bits, a whole byte differs", 1, 1, 1, 9, {0x5A, 0x80}, {0x5B, 0x80}, false},
      {"whole bytes, last differs", 8, 8, 3, 2, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 7}, false},
      {"whole bytes, equal", 8, 8, 3, 2, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, true},
      {"no entries", 8, 8, 3, 0, {}, {}, true},
      {"different bits", 2, 4, 1, 2, {0xF0}, {0xF0}, false},
  };
  for (const Case& c : cases) {
    TavColormap a(c.bits_a, c.channels, c.entries, c.a.data());
    TavColormap b(c.bits_b, c.channels, c.entries, c.b.data());
    EXPECT_EQ(a == b, c.equal) << c.what;
    EXPECT_EQ(b == a, c.equal) << c.what;
    EXPECT_TRUE(a == a) << c.what;
  }
  TavColormap three(8, 3, 1), one(8, 1, 3);  // same bit count, other shape
  three.data()[0] = three.data()[1] = three.data()[2] = 0;
  one.data()[0] = one.data()[1] = one.data()[2] = 0;
  EXPECT_FALSE(three == one);
}

TEST(Colormap, UInt8EntriesInChannelOrder) {
  TavColormapUInt8x3 map(2);
  EXPECT_EQ(map.bits(), 8);
  EXPECT_EQ(map.channels(), 3);
  EXPECT_EQ(map.byte_size(), 6);
  map.set(0, 0, 10);
  map.set(0, 1, 20);
  map.set(0, 2, 30);
  map.set(1, 0, 0x1FF);  // low 8 bits only
  map.set(1, 1, -1);
  map.set(1, 2, 0);
  const std::uint8_t expected[] = {10, 20, 30, 0xFF, 0xFF, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(map.data()[i], expected[i]) << i;
  EXPECT_EQ(map.get(1, 0), 0xFF);
  map.set(2, 0, 7);  // past the last entry: ignored
  // Channel 3 of entry 0 would land on byte 0 * 3 + 3, the first byte of entry 1, so the channel
  // needs its own range check.
  map.set(0, 3, 7);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(map.data()[i], expected[i]) << i;
}

TEST(Colormap, FailedAllocationReportsAndLeavesNoData) {
  tavtest::StatusScope scope(true);
  {
    // The injected failure is confined to this block, so the missing data of the negative map
    // further down comes from its size.
    tavtest::NothrowFailure fail;
    TavColormapUInt8x3 map(4);
    EXPECT_TRUE(fail.failed());
    EXPECT_EQ(map.data(), nullptr);
  }
  EXPECT_TRUE(scope.messager.has(-1, "TavColormap::init()"));
  // Both failures report the same code and text; without clearing, the first report would satisfy
  // the second check.
  scope.messager.reports.clear();
  TavColormap negative(8, 1, -1);  // an impossible size is never allocated
  EXPECT_EQ(negative.data(), nullptr);
  EXPECT_EQ(negative.byte_size(), 0);
  EXPECT_TRUE(scope.messager.has(-1, "TavColormap::init()"));
}

TEST(Colormap, FailedAllocationThrowsWithTheDefaultObserver) {
  tavtest::NothrowFailure fail;
  try {
    TavColormap map(8, 3, 16);
    FAIL() << "no throw";
  } catch (const TavStatus& s) {
    EXPECT_EQ(s.code, -1);
  }
  // The status center is shared by the tests of the process, so the error raised here is taken
  // back to kOk.
  TavStatusCenter::instance()->set_status(tav::kOk);
}

TEST(Header, DefaultIsEmpty) {
  TavHeader h;
  EXPECT_EQ(h.width, 0);
  EXPECT_EQ(h.height, 0);
  EXPECT_EQ(h.bits_per_sample, 0);
  EXPECT_EQ(h.samples_per_pixel, 0);
  EXPECT_EQ(h.sample_format, 0);
  EXPECT_EQ(h.encode_type, 0);
  EXPECT_TRUE(h.colormap.empty());
  EXPECT_EQ(h.color_type, nullptr);
}

TEST(Header, CopiesShareTheColormapAndSelfAssignmentKeepsTheCount) {
  TavHeader h;
  h.width = 100;
  h.height = 50;
  h.bits_per_sample = 8;
  h.samples_per_pixel = 1;
  h.sample_format = 0;
  h.encode_type = kTavPackBits;
  h.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8x3(256));
  h.color_type = TavColorType::s_rgb();
  EXPECT_EQ(h.colormap.use_count(), 1);

  TavHeader& alias = h;
  // h is the only owner here. An assignment that released the old map before taking the new one
  // would free the map it is about to share.
  h = alias;
  EXPECT_EQ(h.colormap.use_count(), 1);
  EXPECT_EQ(h.width, 100);

  TavHeader copy(h);
  EXPECT_EQ(copy.colormap.get(), h.colormap.get());
  EXPECT_EQ(h.colormap.use_count(), 2);
  EXPECT_EQ(copy.width, 100);
  EXPECT_EQ(copy.height, 50);
  EXPECT_EQ(copy.bits_per_sample, 8);
  EXPECT_EQ(copy.samples_per_pixel, 1);
  EXPECT_EQ(copy.encode_type, kTavPackBits);
  EXPECT_EQ(copy.color_type, TavColorType::s_rgb());

  TavHeader other;
  other.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8(1, 2));
  other = h;  // drops its own colormap, shares h's
  EXPECT_EQ(other.colormap.get(), h.colormap.get());
  EXPECT_EQ(h.colormap.use_count(), 3);
}

TEST(Header, RawLineBytes) {
  struct Case {
    std::int32_t width, samples, bits;
    std::int64_t bytes;
  };
  // width * samples * bits / 8 rounded up: 5 * 1 * 4 = 20 bits take 3 bytes. The INT32_MAX row
  // needs more than 32 bits, hence the 64-bit result, and a negative width comes back as a
  // negative count.
  const Case cases[] = {
      {10, 1, 1, 2},
      {8, 1, 1, 1},
      {3, 3, 8, 9},
      {5, 1, 4, 3},
      {2, 3, 16, 12},
      {0, 1, 8, 0},
      {INT32_MAX, 4, 32, std::int64_t{INT32_MAX} * 16},
      {-1, 1, 8, -1},
  };
  for (const Case& c : cases) {
    TavHeader h;
    h.width = c.width;
    h.samples_per_pixel = c.samples;
    h.bits_per_sample = c.bits;
    EXPECT_EQ(h.raw_line_bytes(), c.bytes) << c.width << "x" << c.samples << "x" << c.bits;
  }
}
