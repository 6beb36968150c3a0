/*
 * Patches a sample CALS file in memory and checks what the reader accepts, decodes or reports.
 * private_header parses the header from the storage, and create decodes the payload with that
 * header, or reads the header itself when given null. A parsed header stays the test's own and is
 * released after create, even when create refuses. Reports are caught by a StatusScope set up
 * before the call under test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "formats_support.h"
#include "support/status_seam.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"
#include "tav/formats/cals/read_cals.h"

using formatstest::fixture;
using formatstest::LinkEnd;

namespace {

// Replaces record k (from 1) of a CALS header with text, blank-padded.
void set_record(std::vector<std::uint8_t>& file, int k, const std::string& text) {
  // Record k starts at byte 128 * (k - 1), so record 9 fills bytes 1024 to 1151. Blanking first
  // removes what a shorter text would leave behind; text must not exceed 128 characters, or it
  // spills into the next record.
  std::memset(&file.at(128 * static_cast<std::size_t>(k - 1)), ' ', 128);
  std::memcpy(&file.at(128 * static_cast<std::size_t>(k - 1)), text.data(), text.size());
}

}  // namespace

// ImageMagick's CALS file of the bi-level page: 2048-byte header + MMR.
TEST(CalsRead, ImageMagickFile) {
  const auto file = fixture("cals_1.cal");
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  TavCALSRasterHeader* h = TavReadCALSRaster::private_header(&s);
  ASSERT_NE(h, nullptr);
  // Parsing consumes exactly 16 records of 128 bytes and leaves the storage on the first payload
  // byte.
  EXPECT_EQ(s.tell(), 2048);
  EXPECT_EQ(h->width, 61);
  EXPECT_EQ(h->height, 23);
  EXPECT_EQ(h->density, 200);
  EXPECT_EQ(h->bit_order, 2);
  LinkEnd r{TavReadCALSRaster::create(&s, h, 3)};
  TavPrivateHeader::release(h);
  ASSERT_NE(r.link, nullptr);
  const TavHeader th(r.link);
  EXPECT_EQ(th.bits_per_sample, 1);
  EXPECT_EQ(th.encode_type, kTavRaw);
  EXPECT_EQ(th.color_type, TavColorType::default_gray_reverse());
  EXPECT_EQ(formatstest::rgb_of(r.link), formatstest::parse_pnm(fixture("src.pbm")));
}

TEST(CalsRead, Records) {
  struct Case {
    const char* what;
    int record;
    std::string text;
    int status;  // 1 accepted, 0 refused silently, else reported
  };
  // Code -201 belongs to the width and -202 to the height. Without the comma, 000061 still passes
  // as a width, so the refusal comes from the height.
  const Case cases[] = {
      {"capital name", 1, "SRCDOCID: NONE", 0},
      {"raster type 5", 7, "rtype: 5", -13},
      {"orientation 45,270", 8, "rorient: 045,270", -13},
      {"orientation 90,90", 8, "rorient: 090,090", 1},
      {"missing comma: the height reads as 0", 9, "rpelcnt: 000061", -202},
      {"zero height", 9, "rpelcnt: 61,0", -202},
      {"negative width", 9, "rpelcnt: -61,23", -201},
      {"huge width", 9, "rpelcnt: 99999999,23", -201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so that one changed record alone decides the outcome.
    auto file = fixture("cals_1.cal");
    set_record(file, c.record, c.text);
    tavtest::StatusScope scope(true);
    ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
    TavCALSRasterHeader* h = TavReadCALSRaster::private_header(&s);
    EXPECT_EQ(h != nullptr, c.status == tav::kOk);
    TavPrivateHeader::release(h);
    if (c.status == tav::kError) {
      EXPECT_TRUE(scope.messager.reports.empty());
    }
    if (c.status < 0) {
      ASSERT_NE(scope.messager.last(), nullptr);
      EXPECT_EQ(scope.messager.last()->code, c.status);
      EXPECT_EQ(scope.messager.last()->text, "TavReadCALSRaster");
    }
  }
}

// Only the header is parsed here, so 2550 by 3300 is accepted although the payload still holds the
// 61 by 23 page.
TEST(CalsRead, NumbersAndBitOrder) {
  auto file = fixture("cals_1.cal");
  set_record(file, 9, "rpelcnt: 2550,3300");
  set_record(file, 10, "rdensty: 300");
  // With both phrases in one record the up one decides, although down comes first.
  set_record(file, 11,
             "notes: This file is written by down bit ordering in a byte. This file is written by up bit ordering "
             "in a byte.");
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  TavCALSRasterHeader* h = TavReadCALSRaster::private_header(&s);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->width, 2550);
  EXPECT_EQ(h->height, 3300);
  EXPECT_EQ(h->density, 300);
  EXPECT_EQ(h->bit_order, 1);
  TavPrivateHeader::release(h);
}

// The up bit order reverses every byte: the same page reads back from a reversed payload.
TEST(CalsRead, ReversedPayload) {
  auto file = fixture("cals_1.cal");
  set_record(file, 11, "notes: This file is written by up bit ordering in a byte.");
  for (std::size_t i = 2048; i < file.size(); ++i) {
    std::uint8_t b = file[i], r = 0;
    // Bit k moves to bit 7 - k, so 0xD0 becomes 0x0B.
    for (int k = 0; k < 8; ++k) r = static_cast<std::uint8_t>(r | (((b >> k) & 1) << (7 - k)));
    file[i] = r;
  }
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  LinkEnd r{TavReadCALSRaster::create(&s, nullptr, 3)};
  EXPECT_EQ(formatstest::rgb_of(r.link), formatstest::parse_pnm(fixture("src.pbm")));
}

TEST(CalsRead, BadMode) {
  const auto file = fixture("cals_1.cal");
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  TavCALSRasterHeader* h = TavReadCALSRaster::private_header(&s);
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavReadCALSRasterAndConvertToRLE::create(&s, h, 2), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavReadCALSRasterAndConvertToRLE::create()"));
  TavPrivateHeader::release(h);
}

// A header cut short after the named records keeps the defaults: width 0 is refused.
TEST(CalsRead, ShortHeader) {
  auto file = fixture("cals_1.cal");
  // 1000 bytes hold seven whole records and 104 bytes of the eighth; the size stands in record 9,
  // from byte 1024, and is lost.
  file.resize(1000);
  tavtest::StatusScope scope(true);
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  EXPECT_EQ(TavReadCALSRaster::private_header(&s), nullptr);
  EXPECT_TRUE(scope.messager.has(-201, "TavReadCALSRaster"));
}
