/*
 * Checks reading of TIFF headers, directory entries, entry values, page chains and SubIFD trees,
 * in both byte orders. A test builds a small file with TiffBytes or loads a fixture, puts the
 * bytes behind a ByteArrayInputStorage and wraps that in a DataInput whose second argument is 1
 * for II and 0 for MM. Storage and DataInput share one read position, so a directory read needs a
 * seek to the IFD first, while the value readers find their own place from the entry. Expected
 * failures are checked twice, through the result and through the reports gathered by a
 * StatusScope. The last part compares whole fixtures, entry by entry, with tiffdump listings
 * stored beside them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/status_seam.h"
#include "support/tiff_probe.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"
#include "tav/tiff/read_ifd.h"
#include "tiff/tiff_bytes.h"

using tavtest::ProbeTIFFHeader;
using tifftest::Bytes;
using tifftest::TiffBytes;

namespace {

constexpr std::uint16_t kLE = 0x4949;
constexpr std::uint16_t kBE = 0x4D4D;

// A file that cannot be opened gives empty Bytes and no error here, so a test that depends on the
// content has to check for that itself.
Bytes fixture(const std::string& name) {
  std::ifstream f(std::string(TAV_FIXTURES) + "/tiff/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// A file whose one IFD holds the fields; answers the entries as read.
std::vector<TavReadTIFFIFDEntry> entries_of(const Bytes& file, bool big) {
  // The storage lives only for this call. The entries are returned by value, and a caller that
  // wants values stored at an offset opens its own storage over the same bytes.
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  DataInput in(&s, big ? 0 : 1);
  // The file header takes eight bytes, so the first IFD that TiffBytes appends starts at offset 8.
  // The header's own offset field is not consulted here.
  s.seek_from_begin(8);
  TavReadTIFFImageFileDirectory d;
  d.read(in, true);
  return d.entries;
}

// The IFD chain of a file as the probe reads it, one header per page.
std::vector<ProbeTIFFHeader*> pages(ProbeTIFFHeader& first) {
  // The pointers are borrowed from the chain that hangs on the first header, so they must not
  // outlive it.
  std::vector<ProbeTIFFHeader*> out;
  for (ProbeTIFFHeader* p = &first; p; p = p->next()) out.push_back(p);
  return out;
}

// A page with ImageLength `length`, and optional further fields.
TiffBytes::Field length_field(const TiffBytes& t, std::uint32_t length) { return t.field(257, 4, {length}, 4); }

}  // namespace

TEST(TIFFFileHeader, ProbeAcceptsOnlyTheTwoByteOrderMarks) {
  struct Case {
    Bytes bytes;
    bool accepted;
    // The last three fields count only for accepted headers. In the MM case with 43, the offset
    // bytes 00 00 01 02 give 0x0102 = 258, which a reader with the wrong byte order would miss.
    std::uint16_t order, version;
    std::uint32_t first;
  } cases[] = {
      {{'I', 'I', 42, 0, 8, 0, 0, 0}, true, kLE, 42, 8},
      {{'M', 'M', 0, 43, 0, 0, 1, 2}, true, kBE, 43, 258},  // the version is not checked
      {{'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xF0}, true, kBE, 42, 0xFFFFFFF0},
      {{'I', 'M', 42, 0, 8, 0, 0, 0}, false, 0, 0, 0},
      {{'M', 'I', 0, 42, 0, 0, 0, 8}, false, 0, 0, 0},
      {{'I', 'I', 42, 0, 8, 0, 0}, false, 0, 0, 0},  // seven bytes
      {{'I'}, false, 0, 0, 0},
      {{}, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ByteArrayInputStorage s(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
    TavTIFFImageFileHeader record;
    EXPECT_EQ(TavReadTIFFHeaderBase::read_image_file_header(&s, record), c.accepted) << c.bytes.size();
    // For a refused header the content of the record is left open, so nothing more is compared.
    if (!c.accepted) continue;
    EXPECT_EQ(record.byte_order, c.order);
    EXPECT_EQ(record.version, c.version);
    EXPECT_EQ(record.first_ifd_offset, c.first);
  }
  // A default record describes a little-endian file whose first IFD directly follows the
  // eight-byte header.
  const TavTIFFImageFileHeader fresh;
  EXPECT_EQ(fresh.byte_order, kLE);
  EXPECT_EQ(fresh.version, 42);
  EXPECT_EQ(fresh.first_ifd_offset, 8u);
}

TEST(TIFFIFDEntry, TypeSizes) {
  // The index is the type number: type 3 has 2 bytes, type 5 has 8. Types 0, 14 and 15 are not
  // known and give 0, which the callers treat as a size that never needs an offset.
  const std::uint32_t sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0};
  for (std::uint32_t t = 0; t < 16; ++t) EXPECT_EQ(tav_tiff_type_size(t), sizes[t]) << t;
  EXPECT_EQ(tav_tiff_type_size(0xFFFF), 0u);
}

TEST(TIFFIFDEntry, ValueFieldLayoutByType) {
  // The four field bytes 01 02 03 04 in the file; what the entry holds in each byte order.
  struct Case {
    std::uint16_t type;
    std::uint32_t count;
    // For the one-byte types these stay 0 and are not compared. For two 16-bit values in MM order,
    // 01 02 is read as 0x0102 and 03 04 as 0x0304; with the first in the low half that makes
    // 0x03040102, not the 0x01020304 of a single 32-bit read.
    std::uint32_t le, be;
    // True when count x size exceeds four bytes. The product needs more than 32 bits: 0x80000000
    // values of two bytes make 2^32, which would wrap to 0 and pass for a value held in the field.
    bool offset;
  } cases[] = {
      {1, 3, 0, 0, false},  // bytes as in the file (checked through field_byte)
      {2, 4, 0, 0, false},
      {6, 1, 0, 0, false},
      {7, 4, 0, 0, false},
      {3, 2, 0x04030201, 0x03040102, false},  // two 16-bit values, the first in the low half
      {8, 1, 0x04030201, 0x03040102, false},
      {4, 1, 0x04030201, 0x01020304, false},
      {9, 1, 0x04030201, 0x01020304, false},
      {11, 1, 0x04030201, 0x01020304, false},
      {13, 1, 0x04030201, 0x01020304, false},
      {99, 1000, 0x04030201, 0x01020304, false},  // unknown types have size 0
      {5, 0, 0x04030201, 0x01020304, false},
      {1, 5, 0x04030201, 0x01020304, true},  // more than four bytes: the offset
      {3, 3, 0x04030201, 0x01020304, true},
      {4, 2, 0x04030201, 0x01020304, true},
      {5, 1, 0x04030201, 0x01020304, true},
      {12, 1, 0x04030201, 0x01020304, true},
      {3, 0x80000000, 0x04030201, 0x01020304, true},  // count x size beyond 32 bits
  };
  for (bool big : {false, true}) {
    for (const auto& c : cases) {
      TiffBytes t(big);
      t.ifd({{0x1234, c.type, c.count, {1, 2, 3, 4}}});
      const auto e = entries_of(t.bytes(), big);
      ASSERT_EQ(e.size(), 1u);
      EXPECT_EQ(e[0].tag, 0x1234u);
      EXPECT_EQ(e[0].type, c.type);
      EXPECT_EQ(e[0].count, c.count);
      EXPECT_EQ(e[0].has_offset(), c.offset) << c.type << "x" << c.count;
      // One-byte values have no byte order, so they are checked one at a time in file order
      // instead of through the combined number. With more than four of them the field is an offset
      // again and goes to the other branch.
      if (tav_tiff_type_size(c.type) == 1 && !c.offset) {
        for (int i = 0; i < 4; ++i) EXPECT_EQ(e[0].field_byte(i), i + 1) << c.type;
      } else {
        EXPECT_EQ(e[0].value, big ? c.be : c.le) << c.type << "x" << c.count << (big ? " MM" : " II");
      }
    }
  }
  // An entry that was never read has type 4 and zeros elsewhere.
  const TavReadTIFFIFDEntry fresh;
  EXPECT_EQ(fresh.type, 4u);
  EXPECT_EQ(fresh.tag + fresh.count + fresh.value, 0u);
}

// With a count of 0 or 1 the type decides how much of the field is used and whether the sign is
// extended: FE FF 09 09 is 0xFFFE as type 3 and 0xFFFFFFFE as type 8, and the two trailing bytes
// are ignored. With a higher count the field comes back whole, whether it holds a short list or an
// offset.
TEST(TIFFIFDEntry, SingleValue) {
  struct Case {
    std::uint16_t type;
    std::uint32_t count;
    Bytes field;  // little-endian file bytes
    std::uint32_t value;
  } cases[] = {
      {1, 1, {0xFE, 2, 3, 4}, 0xFE},      {2, 1, {'A', 0, 0, 0}, 'A'},
      {7, 1, {0x80, 1, 1, 1}, 0x80},      {6, 1, {0xFE, 0, 0, 0}, 0xFFFFFFFE},
      {3, 1, {0xFE, 0xFF, 9, 9}, 0xFFFE}, {8, 1, {0xFE, 0xFF, 9, 9}, 0xFFFFFFFE},
      {4, 1, {1, 2, 3, 4}, 0x04030201},   {9, 1, {0xFE, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFE},
      {3, 2, {1, 0, 2, 0}, 0x00020001},                             // a list: the whole field
      {1, 4, {1, 2, 3, 4}, 0x04030201},   {4, 2, {8, 0, 0, 0}, 8},  // an offset
      {99, 1, {1, 2, 3, 4}, 0x04030201},  {3, 0, {7, 0, 9, 0}, 7},
  };
  for (const auto& c : cases) {
    TiffBytes t(false);
    t.ifd({{256, c.type, c.count, c.field}});
    const auto e = entries_of(t.bytes(), false);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].single_value(), c.value) << c.type << "x" << c.count;
  }
}

// Narrower destinations keep the low bits and wider ones extend by the sign of the source type. So
// 0x12345 becomes 0x45 as a byte and 0x2345 as a short, while the byte 0xFE becomes 0xFFFE as a
// short from type 6 but stays 0xFE from type 1.
TEST(TIFFValueReaders, EverySourceTypeIntoEveryDestination) {
  struct Source {
    std::uint16_t type;
    int size;
    std::vector<std::uint64_t> values;  // raw file values
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> shorts;
    std::vector<std::uint32_t> longs;
  } sources[] = {
      {1, 1, {0x01, 0xFE}, {1, 0xFE}, {1, 0xFE}, {1, 0xFE}},
      {2, 1, {0x01, 0xFE}, {1, 0xFE}, {1, 0xFE}, {1, 0xFE}},
      {7, 1, {0x01, 0xFE}, {1, 0xFE}, {1, 0xFE}, {1, 0xFE}},
      {6, 1, {0x01, 0xFE}, {1, 0xFE}, {1, 0xFFFE}, {1, 0xFFFFFFFE}},
      {3, 2, {0x0102, 0xFFFE}, {2, 0xFE}, {0x0102, 0xFFFE}, {0x0102, 0xFFFE}},
      {8, 2, {0x0102, 0xFFFE}, {2, 0xFE}, {0x0102, 0xFFFE}, {0x0102, 0xFFFFFFFE}},
      {4, 4, {0x12345, 0xFFFFFFFE}, {0x45, 0xFE}, {0x2345, 0xFFFE}, {0x12345, 0xFFFFFFFE}},
      {13, 4, {0x12345, 0xFFFFFFFE}, {0x45, 0xFE}, {0x2345, 0xFFFE}, {0x12345, 0xFFFFFFFE}},
      {9, 4, {0x12345, 0xFFFFFFFE}, {0x45, 0xFE}, {0x2345, 0xFFFE}, {0x12345, 0xFFFFFFFE}},
  };
  for (bool big : {false, true}) {
    for (const auto& src : sources) {
      // One pair inside the value field where it fits, three pairs at an offset.
      for (int repeat : {1, 3}) {
        // A pair of one-byte or two-byte values takes at most four bytes and stays in the field; a
        // pair of four-byte values takes eight and already needs an offset. Three pairs take at
        // least six bytes, so they are stored at an offset for each type.
        std::vector<std::uint64_t> raw;
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint16_t> shorts;
        std::vector<std::uint32_t> longs;
        for (int r = 0; r < repeat; ++r) {
          raw.insert(raw.end(), src.values.begin(), src.values.end());
          bytes.insert(bytes.end(), src.bytes.begin(), src.bytes.end());
          shorts.insert(shorts.end(), src.shorts.begin(), src.shorts.end());
          longs.insert(longs.end(), src.longs.begin(), src.longs.end());
        }
        TiffBytes t(big);
        t.ifd({t.field(300, src.type, raw, src.size)});
        ByteArrayInputStorage s(t.bytes().data(), static_cast<std::int32_t>(t.bytes().size()));
        DataInput in(&s, big ? 0 : 1);
        s.seek_from_begin(8);
        TavReadTIFFImageFileDirectory d;
        ASSERT_EQ(d.read(in, true), 1u);
        const TavReadTIFFIFDEntry& e = d.entries[0];
        const std::string at = std::to_string(src.type) + " x" + std::to_string(raw.size()) + (big ? " MM" : " II");
        std::vector<std::uint8_t> b;
        std::vector<std::uint16_t> sh;
        // Starts with an old element so that a reader that appends instead of replacing would fail
        // the comparison below.
        std::vector<std::uint32_t> l{99};
        std::string str;
        // Four readers run on the same entry with no seek between them, so each has to find the
        // values itself and not rely on where the previous one stopped.
        EXPECT_TRUE(tav_read_tiff_ifd_entry_values(e, in, b));
        EXPECT_TRUE(tav_read_tiff_ifd_entry_values(e, in, sh));
        EXPECT_TRUE(tav_read_tiff_ifd_entry_values(e, in, l));
        EXPECT_TRUE(tav_read_tiff_ifd_entry_values(e, in, str));
        EXPECT_EQ(b, bytes) << at;
        EXPECT_EQ(sh, shorts) << at;
        EXPECT_EQ(l, longs) << at;
        // The string has the same narrowed bytes as the byte vector. The last one is 0xFE in each
        // source, so the removal of a trailing NUL does not come into play.
        EXPECT_EQ(str, std::string(bytes.begin(), bytes.end())) << at;
      }
    }
  }
}

// One NUL at the end is taken as the terminator and dropped; NULs before it belong to the text,
// since one entry may hold several strings. A B 0 0 therefore gives three characters, and a lone
// NUL gives the empty string.
TEST(TIFFValueReaders, StringsLoseOneTrailingNul) {
  struct Case {
    Bytes value;
    std::string text;
  } cases[] = {
      {{'N', 'a', 'm', 'e', 0}, "Name"},
      {{'A', 0, 'B', 0}, std::string("A\0B", 3)},
      {{'A', 'B', 0, 0}, std::string("AB\0", 3)},
      {{'A', 'B', 'C'}, "ABC"},
      {{0}, ""},
      {{'I', 'n', 'k', 0, 'C', 'y', 'a', 'n', 0}, std::string("Ink\0Cyan", 8)},
  };
  for (bool big : {false, true}) {
    for (const auto& c : cases) {
      TiffBytes t(big);
      // The five-byte and nine-byte values are stored at an offset and the others inside the
      // field, so both ways of reading a string are covered.
      t.ifd({{270, 2, static_cast<std::uint32_t>(c.value.size()), c.value}});
      ByteArrayInputStorage s(t.bytes().data(), static_cast<std::int32_t>(t.bytes().size()));
      DataInput in(&s, big ? 0 : 1);
      const auto e = entries_of(t.bytes(), big);
      std::string got = "old";
      ASSERT_TRUE(tav_read_tiff_ifd_entry_values(e[0], in, got));
      EXPECT_EQ(got, c.text) << c.value.size();
    }
  }
}

// Types 5, 10, 11 and 12 have a size but no integer reading; 0, 14 and 999 have no known size.
// Both groups must return false, leave the destination as it was and report one warning for each
// call.
TEST(TIFFValueReaders, TypesWithoutAnIntegerFormAreRefusedWithAWarning) {
  tavtest::StatusScope scope(true);
  for (std::uint16_t type : {5, 10, 11, 12, 0, 14, 999}) {
    TiffBytes t(false);
    // Two 32-bit words are enough for one eight-byte value, so the refusal comes from the type and
    // not from missing data.
    t.ifd({{282, type, 1, t.values({1, 1}, 4)}});
    ByteArrayInputStorage s(t.bytes().data(), static_cast<std::int32_t>(t.bytes().size()));
    DataInput in(&s, 1);
    const auto e = entries_of(t.bytes(), false);
    std::vector<std::uint16_t> shorts{7, 7};
    std::vector<std::uint8_t> bytes{7};
    std::vector<std::uint32_t> longs{7};
    std::string str = "kept";
    // The scope outlives the loop, so the reports of the previous type are dropped to make the
    // count of four below exact.
    scope.messager.reports.clear();
    EXPECT_FALSE(tav_read_tiff_ifd_entry_values(e[0], in, shorts));
    EXPECT_FALSE(tav_read_tiff_ifd_entry_values(e[0], in, bytes));
    EXPECT_FALSE(tav_read_tiff_ifd_entry_values(e[0], in, longs));
    EXPECT_FALSE(tav_read_tiff_ifd_entry_values(e[0], in, str));
    EXPECT_EQ(shorts, (std::vector<std::uint16_t>{7, 7})) << type;
    EXPECT_EQ(bytes, std::vector<std::uint8_t>{7});
    EXPECT_EQ(longs, std::vector<std::uint32_t>{7});
    EXPECT_EQ(str, "kept");
    ASSERT_EQ(scope.messager.reports.size(), 4u);
    for (const auto& r : scope.messager.reports) {
      EXPECT_EQ(r.code, tav::kWarnValueType);
      EXPECT_EQ(r.text, "tav_read_tiff_ifd_entry_values() - unsupported TIFF Tag Type");
    }
    // Warnings reach the messager but must not notify the observer.
    EXPECT_EQ(scope.observer.notified, 0) << "a warning";
  }
}

TEST(TIFFValueReaders, ValuesBeyondTheFileAreRefusedBeforeAnythingIsSized) {
  tavtest::StatusScope scope(true);
  // The counts and offsets a hostile file may hold; the file itself is tiny.
  struct Case {
    std::uint16_t type;
    // The pairs aim at different overflows. 0x40000000 values of four bytes make 2^32, which is 0
    // in 32 bits; offset 0xFFFFFFFC plus 5 wraps to 1; 0x7FFFFFFF plus 8 passes the signed range;
    // 0xFFFFFFFF is -1 as a signed position. The last pair overflows nothing: 8 + 400 is simply
    // past the end of the file.
    std::uint32_t count, offset;
  } cases[] = {
      {2, 0xFFFFFFF0, 8}, {4, 0x40000000, 8}, {3, 0x80000000, 8}, {1, 5, 0xFFFFFFFC},
      {4, 2, 0x7FFFFFFF}, {3, 3, 0xFFFFFFFF}, {4, 100, 8},
  };
  for (const auto& c : cases) {
    TiffBytes t(false);
    // The four bytes are written as the offset itself, so that TiffBytes does not place real
    // values and choose a valid offset.
    t.ifd({{273, c.type, c.count, t.values({c.offset}, 4)}});
    ByteArrayInputStorage s(t.bytes().data(), static_cast<std::int32_t>(t.bytes().size()));
    DataInput in(&s, 1);
    const auto e = entries_of(t.bytes(), false);
    // The old contents must survive. They show that the range is checked before the destination is
    // resized, which matters when the count asks for gigabytes.
    std::vector<std::uint32_t> longs{5};
    std::string str = "kept";
    scope.messager.reports.clear();
    EXPECT_FALSE(e[0].values_within(s));
    EXPECT_FALSE(tav_read_tiff_ifd_entry_values(e[0], in, longs));
    EXPECT_FALSE(tav_read_tiff_ifd_entry_values(e[0], in, str));
    EXPECT_EQ(longs, std::vector<std::uint32_t>{5});
    EXPECT_EQ(str, "kept");
    EXPECT_TRUE(
        scope.messager.has(tav::kIOFailure, "tav_read_tiff_ifd_entry_values() - values beyond the end of the file"));
  }
  // The last byte of the file is still inside.
  TiffBytes t(false);
  // This first file serves only to measure the size: 8 for the header, 2 + 12 + 4 for an IFD of
  // one entry and 5 appended bytes make 31. The second file has the same shape, so its values
  // start at 31 - 5 = 26 and end exactly at the end of the file.
  t.ifd({{273, 1, 0, {}}});
  t.append({1, 2, 3, 4, 5});
  const auto size = static_cast<std::uint32_t>(t.bytes().size());
  TiffBytes u(false);
  u.ifd({{273, 1, 5, u.values({size - 5}, 4)}});
  u.append({1, 2, 3, 4, 5});
  ByteArrayInputStorage s(u.bytes().data(), static_cast<std::int32_t>(u.bytes().size()));
  DataInput in(&s, 1);
  std::vector<std::uint8_t> got;
  ASSERT_TRUE(tav_read_tiff_ifd_entry_values(entries_of(u.bytes(), false)[0], in, got));
  EXPECT_EQ(got, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
}

TEST(TIFFIFDEntry, Rationals) {
  for (bool big : {false, true}) {
    TiffBytes t(big);
    // Six numbers of four bytes form three pairs, so the entry has a count of 3. The last two
    // entries are written by hand: 0x10000000 x 8 = 0x80000000 bytes exceeds the signed range, and
    // offset 0xFFFFFFF8 plus 8 wraps to 0 in 32 bits.
    t.ifd({t.field(282, 5, {300, 1, 1, 3, 0xFFFFFFFF, 7}, 8),
           t.field(283, 5, {72, 2}, 8),
           {284, 5, 0x10000000, t.values({8}, 4)},
           {285, 5, 1, t.values({0xFFFFFFF8}, 4)}});
    ByteArrayInputStorage s(t.bytes().data(), static_cast<std::int32_t>(t.bytes().size()));
    DataInput in(&s, big ? 0 : 1);
    const auto e = entries_of(t.bytes(), big);
    std::vector<TavRational> list;
    ASSERT_TRUE(e[0].read_values(in, list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].numerator, 300u);
    EXPECT_EQ(list[1].denominator, 3u);
    EXPECT_EQ(list[2].numerator, 0xFFFFFFFFu);
    EXPECT_EQ(list[2].denominator, 7u);
    TavRational one;
    ASSERT_TRUE(e[1].read_rational(in, one));
    EXPECT_EQ(one.numerator, 72u);
    EXPECT_EQ(one.denominator, 2u);

    tavtest::StatusScope scope(true);
    // One old element makes it visible if the list were resized to the claimed count before the
    // range check.
    list.assign(1, TavRational(9, 9));
    EXPECT_FALSE(e[2].read_values(in, list));
    EXPECT_EQ(list.size(), 1u) << "not sized";
    EXPECT_TRUE(
        scope.messager.has(tav::kIOFailure, "TavReadTIFFIFDEntry::read_values() - values beyond the end of the file"));
    EXPECT_FALSE(e[3].read_rational(in, one));
  }
}

// A directory is read whole or not at all: a count above 1024 is not cut down to 1024 but gives no
// entries. Zero entries is treated as the same failure, with the same report.
TEST(TIFFImageFileDirectory, EntryCountsOfZeroOrAbove1024ReadAsNone) {
  struct Case {
    std::uint32_t count;
    std::uint32_t read;
  } cases[] = {{1, 1}, {1024, 1024}, {1025, 0}, {0, 0}, {0xFFFF, 0}};
  for (bool report : {true, false}) {
    for (const auto& c : cases) {
      TiffBytes t(true);
      t.put16(c.count);
      // For 1025 all entries and the next offset are really present, so the refusal can come only
      // from the limit and not from a short file. The cap of 1100 keeps the 0xFFFF case small.
      t.append(Bytes(std::size_t{12} * std::min<std::uint32_t>(c.count, 1100) + 4, 0));
      ByteArrayInputStorage s(t.bytes().data(), static_cast<std::int32_t>(t.bytes().size()));
      DataInput in(&s, 0);
      s.seek_from_begin(8);
      tavtest::StatusScope scope(true);
      TavReadTIFFImageFileDirectory d;
      // The directory is filled beforehand to show that a failed read clears both the entries and
      // the next offset. An old offset of 77 left in place would send a chain walk on to a wrong
      // position.
      d.entries.resize(3);
      d.next_ifd_offset = 77;
      EXPECT_EQ(d.read(in, report), c.read) << c.count;
      EXPECT_EQ(d.entries.size(), c.read);
      const bool reported =
          scope.messager.has(tav::kIOFailure, "TavReadTIFFImageFileDirectory::read() - can't get # of IFD");
      // The report flag changes only the messages; the result and the clearing are the same with
      // and without it.
      EXPECT_EQ(reported, report && c.read == 0) << c.count;
      if (c.read == 0) {
        EXPECT_EQ(d.next_ifd_offset, 0u);
      }
    }
  }
}

TEST(TIFFImageFileDirectory, ShortReadsAreReportedWithTheirTexts) {
  TiffBytes t(false);
  // The directory claims two entries, but after the first 12 bytes only five remain. The read
  // still returns 2, so a caller cannot tell a truncated directory from the count alone.
  t.put16(2);
  t.append(Bytes(12 + 5, 0));  // one entry, part of the second, no next offset
  ByteArrayInputStorage s(t.bytes().data(), static_cast<std::int32_t>(t.bytes().size()));
  DataInput in(&s, 1);
  for (bool report : {true, false}) {
    // Both rounds use the same storage, and the first one leaves the position at the end of the
    // data.
    s.seek_from_begin(8);
    tavtest::StatusScope scope(true);
    TavReadTIFFImageFileDirectory d;
    EXPECT_EQ(d.read(in, report), 2u) << "every entry is read";
    EXPECT_EQ(scope.messager.has(tav::kIOFailure, "TavReadTIFFIFDEntry::read()"), report);
    EXPECT_EQ(scope.messager.has(tav::kIOFailure, "TavReadTIFFImageFileDirectory::read() - can't get Next IFD Offset."),
              report);
    // One report is for the second entry and one for the missing next offset; the complete first
    // entry adds none.
    EXPECT_EQ(scope.messager.reports.size(), report ? 2u : 0u);
  }
}

TEST(TIFFHeaderBase, PagesCountFromOneAndMissingPagesGiveMinus206) {
  for (bool big : {false, true}) {
    TiffBytes t(big);
    t.ifd({t.field(256, 3, {11}, 2), length_field(t, 1)});
    const std::uint32_t second = t.ifd({t.field(256, 3, {22}, 2), length_field(t, 2)});
    // The offset of the second page is known only after it has been appended, so the first page is
    // linked to it afterwards.
    t.link(0, second);
    ByteArrayInputStorage s(t.bytes().data(), static_cast<std::int32_t>(t.bytes().size()));
    // Pages 0 and 1 both mean the first page. Page 0xFFFFFFFF has to end where the chain ends,
    // with the same status as page 3.
    struct Case {
      std::uint32_t page;
      std::int32_t status;
      std::uint32_t width;
    } cases[] = {{0, 1, 11}, {1, 1, 11}, {2, 1, 22}, {3, -206, 0}, {0xFFFFFFFF, -206, 0}};
    for (const auto& c : cases) {
      ProbeTIFFHeader h;
      s.seek_from_begin(5);  // the file starts at 0 whatever the position
      const std::int32_t bytes = h.read_page(&s, c.page, true, 3);
      EXPECT_EQ(h.attrs.read_status, c.status) << c.page;
      EXPECT_EQ(h.attrs.image_width, c.width) << c.page;
      EXPECT_EQ(bytes > 0, c.status > 0);
      // When the page is missing the attributes keep their defaults, so even a big-endian file
      // leaves the II mark 0x4949 here.
      EXPECT_EQ(h.attrs.byte_order, c.status > 0 ? (big ? kBE : kLE) : 0x4949);
    }
    ProbeTIFFHeader chain;
    chain.read_chain(&s, 3);
    const auto p = pages(chain);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1]->attrs.image_length, 2u);
    EXPECT_EQ(p[1]->attrs.byte_order, big ? kBE : kLE);
  }
  // A wrong mark, a header cut short and an empty input all mean another format. This is an
  // expected answer while formats are being tried, so it has its own status and no message.
  for (const Bytes& not_tiff : {Bytes{'I', 'M', 42, 0, 8, 0, 0, 0}, Bytes{'I', 'I', 42}, Bytes{}}) {
    ByteArrayInputStorage s(not_tiff.data(), static_cast<std::int32_t>(not_tiff.size()));
    tavtest::StatusScope scope(true);
    ProbeTIFFHeader h;
    EXPECT_EQ(h.read_page(&s, 1, true, 3), 0);
    EXPECT_EQ(h.attrs.read_status, tav::kNotThisFormat);
    EXPECT_TRUE(scope.messager.reports.empty()) << "no report";
  }
}

TEST(TIFFHeaderBase, AnOffsetOfZeroEndsTheChainAndPageOneMayNotBeAtZero) {
  TiffBytes t(false);
  t.ifd({length_field(t, 1)});
  // Bytes 4 to 7 of the file hold the offset of the first IFD. The IFD itself stays intact at
  // offset 8, so the missing page is due to the zero alone.
  t.set32(4, 0);
  ByteArrayInputStorage s(t.bytes().data(), static_cast<std::int32_t>(t.bytes().size()));
  ProbeTIFFHeader h;
  h.read_page(&s, 1, false, 3);
  EXPECT_EQ(h.attrs.read_status, tav::kNoPage);
}

TEST(TIFFHeaderBase, IFDOffsetsBeyondTheFileReadNoEntries) {
  // 0xFFFFFFF0 would be negative as a 32-bit position: it must not land on the file header.
  for (std::uint32_t offset : {0x7FFFFFF0u, 0xFFFFFFF0u, 0x80000000u}) {
    TiffBytes t(true);
    t.ifd({length_field(t, 1)});
    t.set32(4, offset);
    ByteArrayInputStorage s(t.bytes().data(), static_cast<std::int32_t>(t.bytes().size()));
    tavtest::StatusScope scope(true);
    ProbeTIFFHeader h;
    EXPECT_EQ(h.read_page(&s, 1, true, 3), 0) << offset;
    EXPECT_TRUE(h.directory().entries.empty());
    EXPECT_TRUE(scope.messager.has(tav::kIOFailure, "TavReadTIFFImageFileDirectory::read() - can't get # of IFD"));
  }
  // A next offset beyond the file ends the chain after the report.
  tavtest::StatusScope scope(true);
  const Bytes file = fixture("next_beyond.tif");
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  ProbeTIFFHeader h;
  h.read_chain(&s, 3);
  const auto p = pages(h);
  // The chain keeps a header for the page it could not read, with an empty directory. A failed
  // directory read leaves the next offset at 0, so the chain goes no further.
  ASSERT_EQ(p.size(), 2u);
  EXPECT_TRUE(p[1]->directory().entries.empty());
  EXPECT_TRUE(scope.messager.has(tav::kIOFailure, "TavReadTIFFImageFileDirectory::read() - can't get # of IFD"));
  // The page walk meets the same offset and the page is not there.
  ProbeTIFFHeader second;
  second.read_page(&s, 3, true, 3);
  EXPECT_EQ(second.attrs.read_status, tav::kNoPage);
}

TEST(TIFFHeaderBase, ChainsAndTreesThatLeadBackStopAtTheFirstRepeat) {
  {
    // Pages 1 -> 2 -> 3 -> 1.
    const Bytes file = fixture("cycle_chain.tif");
    ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
    ProbeTIFFHeader h;
    h.read_chain(&s, 3);
    const auto p = pages(h);
    ASSERT_EQ(p.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(p[i]->attrs.image_length, i + 1);
    for (std::uint32_t page = 1; page <= 3; ++page) {
      ProbeTIFFHeader one;
      one.read_page(&s, page, true, 3);
      EXPECT_EQ(one.attrs.image_length, page);
    }
    // A fourth step would lead back to page 1. The walk has to report that there is no such page
    // instead of returning the first one again.
    ProbeTIFFHeader fourth;
    fourth.read_page(&s, 4, true, 3);
    EXPECT_EQ(fourth.attrs.read_status, tav::kNoPage);
  }
  {
    // IFD 1 lists {2, 1}, IFD 2 lists {1, 2, 3}, IFD 3 lists {2}: each IFD is read once.
    const Bytes file = fixture("cycle_subifd.tif");
    ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
    ProbeTIFFHeader h;
    h.read_chain(&s, 3);
    // The attribute keeps both offsets as listed, while the children leave out the IFDs already
    // met. IFD 1 therefore gets only IFD 2 as a child, IFD 2 only IFD 3, and IFD 3 none. Code that
    // pairs the two lists by index would go wrong here.
    EXPECT_EQ(h.attrs.sub_ifds.size(), 2u);
    ASSERT_EQ(h.children().size(), 1u);
    ProbeTIFFHeader* c = h.child(0);
    EXPECT_EQ(c->attrs.image_length, 2u);
    ASSERT_EQ(c->children().size(), 1u);
    EXPECT_EQ(c->child(0)->attrs.image_length, 3u);
    EXPECT_TRUE(c->child(0)->children().empty());
    EXPECT_EQ(h.next(), nullptr);
  }
  {
    // Twenty levels of SubIFDs: followed to a fixed depth.
    const Bytes file = fixture("deep_subifd.tif");
    ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
    ProbeTIFFHeader h;
    h.read_page(&s, 1, true, 3);
    int depth = 0;
    // The root has ImageLength 1 and each level adds one, so the child reached at depth 1 has 2.
    // The count of steps must equal the limit exactly: fewer would lose valid levels, more would
    // mean the limit is not kept.
    for (ProbeTIFFHeader* at = &h; !at->children().empty(); at = at->child(0)) {
      ++depth;
      EXPECT_EQ(at->child(0)->attrs.image_length, static_cast<std::uint32_t>(depth + 1));
    }
    EXPECT_EQ(depth, TavReadTIFFHeaderBase::kMaxSubIFDDepth);
  }
}

TEST(TIFFHeaderBase, AnUnknownTagStopsTheChildrenButNotTheRead) {
  for (bool unknown : {false, true}) {
    TiffBytes t(false);
    const std::uint32_t root = t.ifd(
        {length_field(t, 1), t.field(330, 4, {0}, 4), t.field(unknown ? tavtest::kUnknownTag : 40000, 3, {1}, 2)});
    const std::uint32_t child = t.ifd({length_field(t, 2)});
    TiffBytes fixed = t;
    // The SubIFDs entry is the second one in the IFD: 2 bytes of entry count, 12 for the first
    // entry, then 8 for tag, type and count lead to its value field. It was written as 0 because
    // the child did not exist yet.
    fixed.set32(root + 2 + 12 + 8, child);  // the SubIFDs value
    ByteArrayInputStorage s(fixed.bytes().data(), static_cast<std::int32_t>(fixed.bytes().size()));
    ProbeTIFFHeader h;
    // Reads at a known IFD offset with the byte order given, without going through the file
    // header.
    const std::int32_t bytes = h.read(&s, kLE, root, true, 3);
    EXPECT_EQ(h.directory().entries.size(), 3u) << "read completely";
    EXPECT_EQ(h.attrs.sub_ifds, std::vector<std::uint32_t>{child});
    // The result 0 does not mean that nothing was read: the entries and the SubIFD offsets are
    // filled in either way, and only the descent into the children is left out.
    EXPECT_EQ(h.children().size(), unknown ? 0u : 1u);
    EXPECT_EQ(bytes == 0, unknown);
  }
}

TEST(TIFFHeaderBase, CountsAndOffsetsBeyondTheFileAreRefusedEntryByEntry) {
  const Bytes file = fixture("huge_count.tif");
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  tavtest::StatusScope scope(true);
  // With this argument the probe tries to read the values of each entry and records the outcome,
  // in the order of the directory. The size check below guards the use of one index for both
  // lists.
  ProbeTIFFHeader h(true);
  h.read_page(&s, 1, true, 3);
  const auto& values = h.probe().values;
  ASSERT_EQ(values.size(), h.directory().entries.size());
  int refused = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const TavReadTIFFIFDEntry& e = h.directory().entries[i];
    if (e.values_within(s)) continue;
    ++refused;
    // Here -1 stands for a refused read, so an entry with no values cannot be mistaken for one
    // that failed. Entries whose values lie inside the file are skipped above, and the refusals do
    // not stop the read.
    EXPECT_EQ(values[i].longs, -1) << e.tag;
    EXPECT_EQ(values[i].chars, -1) << e.tag;
  }
  EXPECT_EQ(refused, 3);
  EXPECT_TRUE(
      scope.messager.has(tav::kIOFailure, "tav_read_tiff_ifd_entry_values() - values beyond the end of the file"));
  EXPECT_TRUE(
      scope.messager.has(tav::kIOFailure, "TavReadTIFFIFDEntry::read_values() - values beyond the end of the file"));
}

namespace {

// One entry of a tiffdump listing.
struct DumpEntry {
  std::uint32_t tag, type, count;
  std::string values;  // as printed between < and >
};
// One directory of a listing: where it starts, the offset of the following one (0 at the end) and
// its entries in file order.
struct DumpIFD {
  std::uint32_t offset, next;
  std::vector<DumpEntry> entries;
};

// Turns a stored tiffdump listing into directories. A directory line starts a new element, and the
// entry lines after it are added to the last one. Lines of another form are skipped, and a missing
// file gives an empty list.
std::vector<DumpIFD> parse_dump(const std::string& name) {
  std::ifstream f(std::string(TAV_FIXTURES) + "/tiff/" + name);
  std::vector<DumpIFD> out;
  std::string line;
  while (std::getline(f, line)) {
    unsigned offset = 0, next = 0;
    // The fields with a star are read but neither stored nor counted, so 2 means that both offsets
    // were found. The skipped word is the hexadecimal form of the offset.
    if (std::sscanf(line.c_str(), "Directory %*u: offset %u %*s next %u", &offset, &next) == 2) {
      out.push_back({offset, next, {}});
      continue;
    }
    // "Name (tag) TYPE (type) count<values>"; tags without a name print as "tag (0xhex)".
    const std::size_t open = line.find('<');
    // An entry needs a directory to belong to. The search for < comes before line.back(), which
    // must not be called on an empty line.
    if (out.empty() || open == std::string::npos || line.back() != '>') continue;
    std::istringstream head(line.substr(0, open));
    // The extra parentheses around the first iterator keep this a variable; without them it would
    // be parsed as the declaration of a function.
    std::vector<std::string> words((std::istream_iterator<std::string>(head)), std::istream_iterator<std::string>());
    if (words.size() < 4) continue;
    const std::size_t n = words.size();
    const auto inner = [](const std::string& w) { return w.substr(1, w.size() - 2); };
    // Words are counted from the end, where the layout is fixed. "ImageWidth (256) SHORT (3) 1"
    // has (256) fourth from the end, and its parentheses are stripped. "40000 (0x9c40) SHORT (3)
    // 1" has the hexadecimal form there, so the decimal tag is the word before it.
    const std::string tag = words[n - 4].rfind("(0x", 0) == 0 ? words[n - 5] : inner(words[n - 4]);
    out.back().entries.push_back(
        {static_cast<std::uint32_t>(std::stoul(tag)), static_cast<std::uint32_t>(std::stoul(inner(words[n - 2]))),
         static_cast<std::uint32_t>(std::stoul(words[n - 1])), line.substr(open + 1, line.size() - open - 2)});
  }
  return out;
}

// Compares the values of one entry with tiffdump's text (which may stop early with " ...").
void expect_values(const TavReadTIFFIFDEntry& e, const DumpEntry& d, DataInput& in, const std::string& at) {
  std::string printed = d.values;
  // A listing cut short can only be compared as a prefix, so the mark is removed and remembered.
  const bool cut = printed.size() >= 4 && printed.compare(printed.size() - 4, 4, " ...") == 0;
  if (cut) printed.resize(printed.size() - 4);
  if (e.type == kTavTIFFAscii) {
    std::string s;
    ASSERT_TRUE(tav_read_tiff_ifd_entry_values(e, in, s)) << at;
    std::string shown;
    for (std::size_t i = 0; i < printed.size(); ++i) {
      // The listing shows a NUL as a backslash and a zero. Both characters are turned back into
      // one NUL before the comparison.
      if (printed[i] == '\\' && i + 1 < printed.size() && printed[i + 1] == '0') {
        shown.push_back('\0');
        ++i;
      } else {
        shown.push_back(printed[i]);
      }
    }
    // The reader drops one trailing NUL, so the expected text loses it too. In a cut listing the
    // last NUL shown may lie in the middle of the value and has to stay.
    if (!cut && !shown.empty() && shown.back() == '\0') shown.pop_back();
    if (cut)
      EXPECT_EQ(s.substr(0, shown.size()), shown) << at;
    else
      EXPECT_EQ(s, shown) << at;
    return;
  }
  std::istringstream words(printed);
  std::vector<std::string> shown((std::istream_iterator<std::string>(words)), std::istream_iterator<std::string>());
  if (e.type == kTavTIFFRational || e.type == kTavTIFFSRational) {
    std::vector<TavRational> r;
    ASSERT_TRUE(e.read_values(in, r)) << at;
    ASSERT_GE(r.size(), shown.size()) << at;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (r[i].denominator == 0) continue;  // printed as tiffdump chooses
      // Numerator and denominator are held as unsigned numbers for both types. For the signed type
      // they are cast back first, or -1/2 would become a large positive value.
      const double v = e.type == kTavTIFFRational
                           ? double(r[i].numerator) / r[i].denominator
                           : double(std::int32_t(r[i].numerator)) / std::int32_t(r[i].denominator);
      // The listing holds rounded decimal text. The tolerance is relative above 1 and absolute
      // below it: 300 may differ by 0.003, while 0.5 may differ by 0.00001.
      EXPECT_NEAR(v, std::stod(shown[i]), 1e-5 * std::max(1.0, std::fabs(v))) << at;
    }
    return;
  }
  std::vector<std::uint32_t> l;
  ASSERT_TRUE(tav_read_tiff_ifd_entry_values(e, in, l)) << at;
  ASSERT_EQ(l.size(), e.count) << at;
  ASSERT_GE(l.size(), shown.size()) << at;
  // Types 6, 8 and 9 arrive sign-extended in 32 bits, so 0xFFFFFFFE has to become -2 to match the
  // text; the other types stay unsigned. Base 0 lets the listing use decimal or 0x numbers.
  for (std::size_t i = 0; i < shown.size(); ++i)
    EXPECT_EQ(
        static_cast<std::int64_t>(e.type == 6 || e.type == 8 || e.type == 9 ? std::int64_t(std::int32_t(l[i])) : l[i]),
        std::stoll(shown[i], nullptr, 0))
        << at << " value " << i;
}

}  // namespace

TEST(TIFFFixtures, EveryPageAndEntryReadsAsTiffdumpListsIt) {
  const char* files[] = {"gray8_le",      "gray8_be",      "rgb_strips_be", "rgb_lzw_predictor_le",
                         "bilevel_g4_le", "bilevel_g3_be", "multipage_le",  "multipage_be",
                         "tagged_le",     "tagged_be",     "subifd_le",     "subifd_be",
                         "odd_values_le", "odd_values_be"};
  for (const char* name : files) {
    const Bytes file = fixture(std::string(name) + ".tif");
    const auto dump = parse_dump(std::string(name) + ".dump");
    // A missing fixture shows up as an empty file or listing. The test has to stop here, because
    // the first byte is used below to choose the byte order.
    ASSERT_FALSE(file.empty()) << name;
    ASSERT_FALSE(dump.empty()) << name;
    ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
    ProbeTIFFHeader h;
    ASSERT_GT(h.read_chain(&s, 3), 0) << name;
    const auto p = pages(h);
    ASSERT_EQ(p.size(), dump.size()) << name;
    // Created after the chain has been read, because it moves the same storage position that the
    // headers use.
    DataInput in(&s, file[0] == 'M' ? 0 : 1);
    for (std::size_t k = 0; k < p.size(); ++k) {
      const auto& entries = p[k]->directory().entries;
      // Entries are compared by index, so the directory has to keep them in file order; the equal
      // sizes make the index valid on both sides.
      ASSERT_EQ(entries.size(), dump[k].entries.size()) << name << " page " << k + 1;
      EXPECT_EQ(p[k]->directory().next_ifd_offset, dump[k].next) << name;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string at =
            std::string(name) + " page " + std::to_string(k + 1) + " tag " + std::to_string(entries[i].tag);
        EXPECT_EQ(entries[i].tag, dump[k].entries[i].tag) << at;
        EXPECT_EQ(entries[i].type, dump[k].entries[i].type) << at;
        EXPECT_EQ(entries[i].count, dump[k].entries[i].count) << at;
        expect_values(entries[i], dump[k].entries[i], in, at);
      }
    }
  }
}

TEST(TIFFFixtures, SubIFDTreesAreReadInBothByteOrders) {
  for (const char* name : {"subifd_le.tif", "subifd_be.tif"}) {
    const Bytes file = fixture(name);
    ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
    ProbeTIFFHeader h;
    h.read_chain(&s, 3);
    ASSERT_EQ(h.children().size(), 2u) << name;
    EXPECT_EQ(h.child(0)->attrs.image_length, 4u);
    EXPECT_EQ(h.child(0)->attrs.image_width, 8u);
    ASSERT_EQ(h.child(1)->children().size(), 1u);
    EXPECT_EQ(h.child(1)->child(0)->attrs.image_length, 2u);
    ASSERT_NE(h.next(), nullptr);
    EXPECT_EQ(h.next()->attrs.image_length, 8u);
    EXPECT_TRUE(h.next()->children().empty());
    // Without children only the page itself is read.
    ProbeTIFFHeader alone;
    alone.read_page(&s, 1, false, 3);
    EXPECT_TRUE(alone.children().empty());
    // The offsets are still collected when children are not wanted, so a caller can see that
    // SubIFDs exist and read them later.
    EXPECT_EQ(alone.attrs.sub_ifds.size(), 2u);
  }
}

// The check for repeats must not treat an IFD read as a child as already used for the chain. If
// both shared one record, page 2 would vanish from the chain once page 1 had listed it.
TEST(TIFFHeaderBase, APageThatIsAlsoAChildStaysAPage) {
  // Page 1 lists page 2 among its SubIFDs: the chain and the page walk still agree on two pages.
  TiffBytes t(false);
  const std::uint32_t first = t.ifd({length_field(t, 1), t.field(330, 4, {0}, 4)});
  const std::uint32_t second = t.ifd({length_field(t, 2)});
  t.link(0, second);
  // The same position as for any second entry: 2 for the entry count, 12 for the ImageLength entry
  // and 8 to reach the value field.
  t.set32(first + 2 + 12 + 8, second);
  ByteArrayInputStorage s(t.bytes().data(), static_cast<std::int32_t>(t.bytes().size()));
  ProbeTIFFHeader h;
  h.read_chain(&s, 3);
  ASSERT_EQ(h.children().size(), 1u);
  EXPECT_EQ(h.child(0)->attrs.image_length, 2u);
  const auto p = pages(h);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[1]->attrs.image_length, 2u);
  // The page walk has to give the same numbering as the chain: page 2 is found although it is also
  // a child, and the child does not add a third page.
  ProbeTIFFHeader two, three;
  two.read_page(&s, 2, true, 3);
  EXPECT_EQ(two.attrs.image_length, 2u);
  three.read_page(&s, 3, true, 3);
  EXPECT_EQ(three.attrs.read_status, tav::kNoPage);
}
