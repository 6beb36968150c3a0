// The TIFF-FX tags and the global-parameters IFD, read through the reader's own header.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/status_seam.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"
#include "tav/tiff/read_tiff_header.h"
#include "tiff/tiff_bytes.h"

namespace {

using tifftest::Bytes;
using tifftest::TiffBytes;
using Field = TiffBytes::Field;

const std::string kTypeText = "TavTIFFIFDReader::check_tag_type()";

TiffBytes le(false);

// The fields every page needs (one 8 x 2 gray strip at offset 8, 200 dpi).
std::vector<Field> page(std::vector<Field> more) {
  std::vector<Field> f = {le.field(256, 3, {8}, 2),  le.field(257, 3, {2}, 2),      le.field(258, 3, {8}, 2),
                          le.field(262, 3, {1}, 2),  le.field(273, 4, {8}, 4),      le.field(278, 3, {2}, 2),
                          le.field(279, 4, {16}, 4), le.field(282, 5, {200, 1}, 8), le.field(283, 5, {200, 1}, 8)};
  for (auto& m : more) f.push_back(m);
  std::stable_sort(f.begin(), f.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
  return f;
}

struct Read {
  TavReadTIFFHeader* h = nullptr;
  std::vector<tavtest::Report> reports;
  std::int32_t answer = 0;

  // The image IFD of fields; global (when not empty) is written first and named by tag 400.
  Read(std::vector<Field> fields, const std::vector<Field>& global = {}, bool global_tag = true) {
    TiffBytes t(false);
    t.append(Bytes(16, 0));
    std::uint32_t g = 0;
    if (!global.empty()) g = t.ifd(global);
    if (global_tag && g) fields.push_back(le.field(400, 4, {g}, 4));
    const std::uint32_t at = t.ifd(page(fields));
    t.set32(4, at);
    file = t.bytes();
    tavtest::StatusScope scope(true);
    storage = new ByteArrayInputStorage(file.data(), static_cast<std::int32_t>(file.size()));
    h = new TavReadTIFFHeader;
    answer = h->read(storage, 0x4949, at, false, 3);
    reports = scope.messager.reports;
  }
  ~Read() {
    delete h;
    delete storage;
  }
  bool has(int code, const std::string& text) const { return tavtest::has_report(reports, code, text); }
  Bytes file;
  ByteArrayInputStorage* storage = nullptr;
};

TEST(TIFFFXIFDReader, TagsAreStoredInTheirFields) {
  Read r({le.field(326, 3, {5}, 2), le.field(327, 3, {1}, 2), le.field(328, 4, {7}, 4), le.field(346, 3, {1}, 2),
          le.field(434, 3, {1, 2, 3}, 2), le.field(559, 4, {1, 1}, 4), le.field(34732, 3, {2, 1}, 2)});
  EXPECT_GT(r.answer, 0);
  EXPECT_EQ(r.h->bad_fax_lines, 5);
  EXPECT_EQ(r.h->clean_fax_data, 1);
  EXPECT_EQ(r.h->consecutive_bad_fax_lines, 7);
  EXPECT_EQ(r.h->indexed, 1);
  EXPECT_EQ(r.h->default_image_color, (std::vector<std::uint16_t>{1, 2, 3}));
  EXPECT_EQ(r.h->strip_row_counts, (std::vector<std::uint32_t>{1, 1}));
  EXPECT_EQ(r.h->image_layer, (std::vector<std::uint32_t>{2, 1}));  // SHORT is allowed
  EXPECT_FALSE(r.h->global_parameters());
  EXPECT_FALSE(r.has(13, kTypeText));
}

TEST(TIFFFXIFDReader, TypeChecksOfTheTIFFFXTags) {
  struct Case {
    Field field;
    int code;  // 1: no report
  };
  const Case cases[] = {
      {le.field(327, 4, {1}, 4), 13},              // C: LONG tolerated
      {le.field(327, 1, {1}, 1), -13},             // C: BYTE refused
      {le.field(326, 4, {5}, 4), 1},               // H: LONG allowed
      {le.field(400, 3, {0}, 2), 13},              // K: SHORT tolerated
      {le.field(559, 3, {2}, 2), 13},              // D: SHORT tolerated
      {le.field(34732, 5, {2, 1, 1, 1}, 8), -13},  // H: RATIONAL refused
  };
  for (const Case& c : cases) {
    Read r({c.field});
    if (c.code == 1) {
      EXPECT_FALSE(r.has(13, kTypeText) || r.has(-13, kTypeText)) << c.field.tag;
    } else {
      EXPECT_TRUE(r.has(c.code, kTypeText)) << c.field.tag;
    }
  }
}

TEST(TIFFFXIFDReader, DecodeReadsWholePairs) {
  const auto rationals = [](std::vector<std::uint64_t> v) { return le.field(433, 10, v, 8); };
  {
    Read r({rationals({0, 1, 100, 1, 4294967168u, 1, 127, 1, 4294967200u, 1})});  // count 5: two pairs
    ASSERT_EQ(r.h->decode.size(), 2u);
    EXPECT_EQ(r.h->decode[0].maximum.numerator, 100);
    EXPECT_EQ(r.h->decode[1].minimum.numerator, -128);
    EXPECT_EQ(r.h->decode[1].maximum.denominator, 1);
    EXPECT_FALSE(r.has(13, kTypeText));
  }
  {
    Read r({rationals({7, 1})});  // count 1: none
    EXPECT_GT(r.answer, 0);
    EXPECT_TRUE(r.h->decode.empty());
  }
  {
    Read r({le.field(433, 5, {0, 1, 100, 1}, 8)});  // RATIONAL: tolerated, read the same way
    EXPECT_TRUE(r.has(13, kTypeText));
    ASSERT_EQ(r.h->decode.size(), 1u);
    EXPECT_EQ(r.h->decode[0].maximum.numerator, 100);
  }
}

TEST(TIFFFXIFDReader, DecodeBeyondTheFileIsRefusedBeforeSizing) {
  TiffBytes t(false);
  const std::uint32_t at = t.ifd(page({Field{433, 10, 0xFFFFFFF0u, le.values({8}, 4)}}));
  const Bytes file = t.bytes();
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  tavtest::StatusScope scope(true);
  TavReadTIFFHeader h;
  h.read(&s, 0x4949, at, false, 3);
  EXPECT_TRUE(h.decode.empty());
  EXPECT_TRUE(scope.messager.has(tav::kIOFailure, "TavTIFFFXIFDReader::read_decode_values()"));
}

TEST(TIFFFXIFDReader, GlobalParametersIFD) {
  const std::vector<Field> good = {le.field(401, 4, {1}, 4), le.field(402, 1, {2}, 1), le.field(403, 4, {0x42}, 4),
                                   le.field(404, 1, {'1', '9', '9', '8'}, 1), le.field(405, 1, {3}, 1)};
  {
    Read r({}, good);
    ASSERT_TRUE(r.h->global_parameters());
    const TavTIFFGlobalParameters& g = *r.h->global_parameters();
    EXPECT_EQ(g.profile_type, 1);
    EXPECT_EQ(g.fax_profile, 2);
    EXPECT_EQ(g.coding_methods, 0x42u);
    EXPECT_EQ(g.version_year, (std::vector<std::uint8_t>{'1', '9', '9', '8'}));
    EXPECT_EQ(g.mode_number, 3);
  }
  {
    // An unknown tag in the global-parameters IFD drops the global parameters, silently.
    std::vector<Field> bad = good;
    bad.push_back(le.field(406, 3, {1}, 2));
    Read r({}, bad);
    EXPECT_GT(r.answer, 0);
    EXPECT_FALSE(r.h->global_parameters());
    EXPECT_TRUE(r.reports.empty());
  }
  {
    // Tag 401 after tag 400 in the image IFD goes into a default object, which the good IFD replaces.
    Read r({le.field(401, 4, {9}, 4)}, good);
    ASSERT_TRUE(r.h->global_parameters());
    EXPECT_EQ(r.h->global_parameters()->profile_type, 1);
  }
  {
    // GlobalParametersIFD 0: nothing is looked for; 401 before 400 is an unknown tag there.
    Read r({le.field(400, 4, {0}, 4)});
    EXPECT_FALSE(r.h->global_parameters());
    Read s({le.field(401, 4, {9}, 4)});
    EXPECT_EQ(s.answer, 0);
  }
}

// The image IFD alone, with 400 and 401 read before a global-parameters IFD that cannot be read.
TEST(TIFFFXIFDReader, UnreadableGlobalParametersIFDEmptiesTheHandle) {
  TiffBytes t(false);
  t.append(Bytes(16, 0));
  const std::uint32_t at = t.ifd(page({le.field(400, 4, {0x7FFFFFF0u}, 4), le.field(401, 4, {9}, 4)}));
  t.set32(4, at);
  const Bytes file = t.bytes();
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  tavtest::StatusScope scope(true);
  TavReadTIFFHeader h;
  EXPECT_GT(h.read(&s, 0x4949, at, false, 3), 0);
  EXPECT_FALSE(h.global_parameters());
  EXPECT_TRUE(scope.messager.reports.empty());
}

}  // namespace
