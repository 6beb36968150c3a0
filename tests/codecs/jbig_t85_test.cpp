#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "codecs/jbig_support.h"
#include "support/status_seam.h"
#include "tav/codecs/jbig/jbig_t85.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"

using jbigtest::Bilevel;
using jbigtest::Bytes;
using jbigtest::Params;

namespace {

std::unique_ptr<MemoryInputStorage> storage_of(const Bytes& bytes) {
  TavCountedPtr<MemoryBlockList> list(new MemoryBlockList(static_cast<std::int32_t>(bytes.size()), bytes.data()));
  return std::make_unique<MemoryInputStorage>(list);
}

// Every line the link gives until read answers 0.
std::vector<Bytes> read_all(TavRoot* link) {
  auto* r = tav_as_read(link);
  std::vector<Bytes> rows;
  Bytes line(static_cast<std::size_t>(r->line_size()));
  while (r->read(line.data()) == r->line_size()) rows.push_back(line);
  return rows;
}

}  // namespace

TEST(JBIGT85, ErrorMapAndOptionMask) {
  const int expected[21] = {0, -3, 0, -3, -11, -11, -3, -3, -3, -3, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, 0};
  for (int n = 0; n <= 20; ++n) EXPECT_EQ(tavjbig_map_error(n), expected[n]) << n;
  EXPECT_EQ(tavjbig_option_mask(0xFF), 0x68);
  EXPECT_EQ(tavjbig_option_mask(0x48), 0x48);
  EXPECT_EQ(tavjbig_option_mask(0x97), 0x00);
}

// T.85 streams of both reference encoders read back to their pages, again after reset.
TEST(JBIGT85, ReadsReferenceStreamsAndReplaysAfterReset) {
  struct Case {
    const char* stream;
    const char* page;
  } cases[] = {
      {"text300.t85.jbg", "text300.pbm"},
      {"halftone600.t85.jbg", "halftone600.pbm"},
      {"noise9.t85.jbg", "noise9.pbm"},
      {"text300.t85small.jbg", "text300.pbm"},
      {"halftone600.t85small.jbg", "halftone600.pbm"},
      {"text1728.p64.s16.jbg", "text1728.pbm"},
  };
  for (const auto& c : cases) {
    const Bilevel want = jbigtest::read_pbm(jbigtest::fixture(c.page));
    auto storage = storage_of(jbigtest::read_bytes(jbigtest::fixture(c.stream)));
    TavRoot* link = TavReadJBIGT85::create(storage.get());
    ASSERT_NE(link, nullptr) << c.stream;
    TavHeader h;
    link->header(h);
    EXPECT_EQ(h.width, static_cast<std::int32_t>(want.width));
    EXPECT_EQ(h.height, static_cast<std::int32_t>(want.height));
    EXPECT_EQ(h.bits_per_sample, 1);
    EXPECT_EQ(h.samples_per_pixel, 1);
    EXPECT_EQ(h.encode_type, 0);
    EXPECT_EQ(h.color_type, TavColorType::default_gray_reverse());
    EXPECT_EQ(tav_as_read(link)->line_size(), static_cast<int>((want.width + 7) / 8));
    EXPECT_EQ(read_all(link), want.rows) << c.stream;
    tav_as_read(link)->reset();
    EXPECT_EQ(read_all(link), want.rows) << c.stream << " after reset";
    link->end();
  }
}

// NEWLEN cuts a 200-line header to the 100 lines coded: the link ends there, with no stale lines.
TEST(JBIGT85, EndsWhereNewlenEndsTheImage) {
  const Bilevel want = jbigtest::read_pbm(jbigtest::fixture("text300.pbm"));
  for (const char* name : {"text300.newlen.jbg", "text300.newlen16.jbg"}) {
    auto storage = storage_of(jbigtest::read_bytes(jbigtest::fixture(name)));
    tavtest::StatusScope scope;
    TavRoot* link = TavReadJBIGT85::create(storage.get());
    ASSERT_NE(link, nullptr);
    TavHeader h;
    link->header(h);
    EXPECT_EQ(h.height, 200);
    EXPECT_EQ(read_all(link), want.rows) << name;
    EXPECT_TRUE(scope.messager.reports.empty()) << name;
    link->end();
  }
  {  // a header of 0xFFFFFFFF lines says 0x7FFFFFFF
    Bytes s = jbigtest::encode({jbigtest::random_image(16, 3, 1, 30)}, Params{});
    s[8] = s[9] = s[10] = s[11] = 0xFF;
    auto storage = storage_of(s);
    TavReadJBIGT85Header header(storage.get());
    EXPECT_EQ(header.status, 1);
    EXPECT_EQ(header.height, 0x7FFFFFFF);
    EXPECT_EQ(header.header.height, 0x7FFFFFFF);
  }
}

TEST(JBIGT85, RefusesWhatIsNotAStreamOfThisKind) {
  Bytes two_planes = jbigtest::encode({jbigtest::random_image(16, 3, 1, 30)}, Params{});
  two_planes[2] = 2;
  const Bytes cases[] = {two_planes, Bytes(two_planes.begin(), two_planes.begin() + 12), Bytes(40, 0x41)};
  for (const auto& bytes : cases) {
    auto storage = storage_of(bytes);
    storage->seek_from_begin(0);
    tavtest::StatusScope scope(true);
    EXPECT_EQ(TavReadJBIGT85::create(storage.get()), nullptr);
    ASSERT_EQ(scope.messager.reports.size(), 1u);  // not an allocation failure, and not reported twice
    EXPECT_TRUE(scope.messager.has(-12, "TavReadJBIGT85::create()"));
    EXPECT_EQ(storage->tell(), 0);
  }
  {
    tavtest::StatusScope scope(true);
    EXPECT_EQ(TavReadJBIGT85::create(nullptr), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, "TavReadJBIGT85::create()"));
    EXPECT_EQ(TavReadJBIGT85::private_header(nullptr), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, "TavReadJBIGT85::private_header()"));
  }
}

// A cut stream is reported once, so that a truncated image never passes for a whole one.
TEST(JBIGT85, ReportsADecodingFailureOnce) {
  const Bilevel img = jbigtest::random_image(64, 40, 3, 30);
  const Bytes s = jbigtest::encode({img}, Params{8, 0});
  auto storage = storage_of(Bytes(s.begin(), s.begin() + static_cast<long>(s.size() / 2)));
  tavtest::StatusScope scope(true);
  TavRoot* link = TavReadJBIGT85::create(storage.get());
  ASSERT_NE(link, nullptr);
  const auto rows = read_all(link);
  EXPECT_LT(rows.size(), img.rows.size());
  Bytes line(8);
  EXPECT_EQ(tav_as_read(link)->read(line.data()), 0);
  ASSERT_EQ(scope.messager.reports.size(), 1u);
  EXPECT_TRUE(scope.messager.has(-11, "TavReadJBIGT85::read()"));
  link->end();
}

TEST(JBIGT85, CreatorAndHeaderServeOneLink) {
  const Bilevel img = jbigtest::random_image(20, 5, 4, 40);
  auto storage = storage_of(jbigtest::encode({img}, Params{}));
  TavReadJBIGT85Header* header = TavReadJBIGT85::private_header(storage.get());
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->width, 20);
  EXPECT_EQ(header->height, 5);
  const TavReadJBIGT85Creator creator(header);
  TavRoot* link = creator.create(storage.get());
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(header->node(), nullptr);
  EXPECT_EQ(read_all(link), img.rows);
  {
    tavtest::StatusScope scope(true);
    EXPECT_EQ(creator.create(storage.get()), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, "TavReadJBIGT85::create()"));
  }
  link->end();
  delete header;
}
