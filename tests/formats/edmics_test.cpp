/*
 * Runs the EDMICS readers, MMR and RLC, over fixture files held in memory storage.
 * private_header() parses the header and leaves the storage at the start of the coded data;
 * create() then takes the same storage and header and returns a link, whose pixels are compared
 * with the source page. The refusal tests edit copies of the fixtures and look at what the status
 * scope collected. A file of another kind gives null and no report, while a damaged one gives null
 * and a report under the reader's name.
 */
#include <gtest/gtest.h>

#include "formats_support.h"
#include "support/status_seam.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"
#include "tav/formats/edmics/read_edmics.h"

using formatstest::fixture;
using formatstest::LinkEnd;

// Both RLC layouts and the MMR file (libtiff's T.6 payload, bit-reversed) give the source page.
TEST(EdmicsRead, FilesGiveTheSourcePage) {
  const auto page = formatstest::parse_pnm(fixture("src.pbm"));
  struct Case {
    const char* file;
    bool mmr;
    // code_at is the storage position expected after the header is read; create() is called
    // without moving the storage, so decoding goes on from there.
    std::int32_t code_at, resolution;
  };
  const Case cases[] = {{"edmics_sane.rlc", false, 524, 200},
                        {"edmics_rlc.rlc", false, 24 + 16, 240},
                        {"edmics_mmr.edm", true, 740, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto file = fixture(c.file);
    ASSERT_FALSE(file.empty());
    ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
    TavRoot* link = nullptr;
    if (c.mmr) {
      TavReadEdmicsMMRHeader* h = TavReadEdmicsMMR::private_header(&s);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(h->resolution(), c.resolution);
      EXPECT_EQ(s.tell(), c.code_at);
      link = TavReadEdmicsMMR::create(&s, h);
      // The header is released before the link is read, so the link must not depend on the
      // caller's reference to it.
      TavPrivateHeader::release(h);
    } else {
      TavEdmicsRLCHeader* h = TavReadEdmicsRLC::private_header(&s);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(h->resolution, c.resolution);
      EXPECT_EQ(s.tell(), c.code_at);
      link = TavReadEdmicsRLC::create(&s, h);
      TavPrivateHeader::release(h);
    }
    LinkEnd r{link};
    ASSERT_NE(link, nullptr);
    const TavHeader th(link);
    EXPECT_EQ(th.color_type, TavColorType::default_gray_reverse());
    EXPECT_EQ(th.encode_type, kTavRaw);
    EXPECT_EQ(formatstest::rgb_of(link), page);
  }
}

TEST(EdmicsRead, MmrDescriptors) {
  auto file = fixture("edmics_mmr.edm");
  {  // tag 0 with word 1 is accepted
    auto f = file;
    f[0] = f[1] = 0, f[3] = 1;
    ByteArrayInputStorage s(f.data(), static_cast<std::int32_t>(f.size()));
    TavReadEdmicsMMRHeader* h = TavReadEdmicsMMR::private_header(&s);
    EXPECT_NE(h, nullptr);
    TavPrivateHeader::release(h);
  }
  {  // B = 0, C = 79: 201 dpi
    auto f = file;
    // Both fields take two bytes, high byte first, so 0x00 0x4F is 79.
    f[608 + 6] = f[608 + 7] = 0, f[608 + 8] = 0, f[608 + 9] = 79;
    ByteArrayInputStorage s(f.data(), static_cast<std::int32_t>(f.size()));
    TavReadEdmicsMMRHeader* h = TavReadEdmicsMMR::private_header(&s);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->resolution(), 201);
    TavPrivateHeader::release(h);
  }
  struct Case {
    const char* what;
    // Zero means "leave alone" in both cut and at, so a case can neither empty the file nor set
    // byte 0.
    std::size_t cut;  // file length, or 0 to keep it
    std::size_t at;   // byte to set, or 0
    std::uint8_t value;
    int status;  // 0: silent refusal
  };
  // The edited height is the four bytes from 608 + 124 and the width the four after it, high byte
  // first; 0x80 in the height's first byte therefore sets its sign bit.
  const Case cases[] = {
      {"3 bytes", 3, 0, 0, 0},
      {"an unknown tag", 0, 1, 0x12, 0},
      {"cut in the second descriptor", 300, 0, 0, -11},
      {"cut in the file descriptor", 50, 0, 0, -11},
      {"zero width", 0, 608 + 131, 0, -201},
      {"negative height", 0, 608 + 124, 0x80, -202},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = file;
    if (c.cut) f.resize(c.cut);
    if (c.at) f[c.at] = c.value;
    // A case sets a single byte, here the width's last one, so the other three are cleared
    // separately.
    if (std::string(c.what) == "zero width") f[608 + 128] = f[608 + 129] = f[608 + 130] = 0;
    // With true a report is collected and the reader returns, which lets the null result be
    // checked.
    tavtest::StatusScope scope(true);
    ByteArrayInputStorage s(f.data(), static_cast<std::int32_t>(f.size()));
    EXPECT_EQ(TavReadEdmicsMMR::private_header(&s), nullptr);
    // The table's 0 is compared as tav::kError; such a case must leave no report at all.
    if (c.status == tav::kError) {
      EXPECT_TRUE(scope.messager.reports.empty());
    } else {
      EXPECT_TRUE(scope.messager.has(c.status, "TavReadEdmicsMMR"));
    }
  }
  // The 50-byte cut once more: the nested descriptor reader reports -11 under its own name,
  // besides the report under TavReadEdmicsMMR checked above.
  tavtest::StatusScope scope(true);
  auto f = file;
  f.resize(50);
  ByteArrayInputStorage s(f.data(), static_cast<std::int32_t>(f.size()));
  TavReadEdmicsMMR::private_header(&s);
  EXPECT_TRUE(scope.messager.has(-11, "TavReadEdmicsMMRFileDesc::read()"));
}

TEST(EdmicsRead, RlcHeaders) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    int status;
  };
  auto sane = fixture("edmics_sane.rlc");
  auto rlc = fixture("edmics_rlc.rlc");
  std::vector<std::uint8_t> cut(sane.begin(), sane.begin() + 100);  // inside the 262 reserved bytes
  auto zero = sane;
  // The width is held in bytes 6 and 7, so both are cleared.
  zero[6] = zero[7] = 0;
  auto entries = rlc;
  entries[16] = entries[17] = 0xFF;  // n far beyond the file
  const Case cases[] = {
      {"not RLC", std::vector<std::uint8_t>{'R', 'L', 'D', 0, 1, 2}, 0},
      {"too short for a magic", std::vector<std::uint8_t>{'S', 'a'}, 0},
      {"cut in the reserved bytes", cut, -11},
      {"zero width", zero, -201},
      {"entries beyond the file", entries, -11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new scope per case keeps the reports of one file from satisfying or spoiling the check of
    // the next.
    tavtest::StatusScope scope(true);
    ByteArrayInputStorage s(c.file.data(), static_cast<std::int32_t>(c.file.size()));
    EXPECT_EQ(TavReadEdmicsRLC::private_header(&s), nullptr);
    if (c.status == tav::kError) {
      EXPECT_TRUE(scope.messager.reports.empty());
    } else {
      EXPECT_TRUE(scope.messager.has(c.status, "TavReadEdmicsRLC"));
    }
  }
}
