#include "tav/bilevel/detail/ccitt_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bilevel/bit_source.h"
#include "support/status_seam.h"
#include "tav/bilevel/detail/ccitt_decode_tables.h"

namespace {

std::string bits_of(const TavHuffmanCode& c) {
  std::string s;
  for (int i = c.length - 1; i >= 0; --i) s += ((c.code >> i) & 1) ? '1' : '0';
  return s;
}

const TavHuffmanTable& white() { return *TavCCITTBWTables::mh_white_table(); }
const TavHuffmanTable& black() { return *TavCCITTBWTables::mh_black_table(); }
const TavHuffmanTable& modes() { return *TavCCITTBWTables::mr_mode_table(); }

TEST(CCITTTables, LayoutOfTheRunTables) {
  for (const TavHuffmanTable* t : {&white(), &black()}) {
    ASSERT_EQ(t->size(), 105);
    for (int r = 0; r < 64; ++r) EXPECT_EQ((*t)[r].value, r);
    for (int i = 0; i < 27; ++i) EXPECT_EQ((*t)[64 + i].value, 64 * (i + 1));
    for (int i = 0; i < 13; ++i) EXPECT_EQ((*t)[91 + i].value, 1792 + 64 * i);
    EXPECT_EQ((*t)[104].code, 1u);
    EXPECT_EQ((*t)[104].length, 12);
    EXPECT_EQ((*t)[104].value, -1000);
    EXPECT_EQ(t->index_size(), 2561u);
    EXPECT_EQ(t->value_index().size(), 2561u);
    EXPECT_EQ(t->position_of(2560), 103);
    EXPECT_EQ(t->position_of(1728), 90);
    EXPECT_EQ(t->position_of(100), 0);  // never added
    EXPECT_EQ(t->entry_count(), 0);
    EXPECT_TRUE(t->counts().empty());
    EXPECT_TRUE(t->values().empty());
    // The extended make-up codes are the same for both colours.
    for (int i = 91; i < 104; ++i) EXPECT_EQ(bits_of((*t)[i]), bits_of(white()[i]));
  }
  const TavHuffmanTable& m = modes();
  ASSERT_EQ(m.size(), 9);
  const int values[] = {-3, -2, -1, 0, 1, 2, 3, 4, 5};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i].value, values[i]);
  EXPECT_EQ(m[3].code, 1u);
  EXPECT_EQ(m[3].length, 1);
  EXPECT_EQ(m.index_size(), 6u);
  for (int v = 0; v <= 5; ++v) EXPECT_EQ(m.position_of(v), v + 3);
}

TEST(CCITTTables, KnownCodesOfTheStandard) {
  struct Row {
    const char* source;  // ITU-T T.4 table
    const TavHuffmanTable& (*table)();
    std::int32_t value;
    const char* bits;
  } rows[] = {
      {"Table 2, white terminating 0", white, 0, "00110101"},
      {"Table 2, white terminating 2", white, 2, "0111"},
      {"Table 2, white terminating 63", white, 63, "00110100"},
      {"Table 2, black terminating 0", black, 0, "0000110111"},
      {"Table 2, black terminating 2", black, 2, "11"},
      {"Table 2, black terminating 19", black, 19, "00001100111"},
      {"Table 2, black terminating 63", black, 63, "000001100111"},
      {"Table 3a, white make-up 64", white, 64, "11011"},
      {"Table 3a, white make-up 1664", white, 1664, "011000"},
      {"Table 3a, white make-up 1728", white, 1728, "010011011"},
      {"Table 3a, black make-up 64", black, 64, "0000001111"},
      {"Table 3a, black make-up 1728", black, 1728, "0000001100101"},
      {"Table 3b, extended make-up 1792 (white)", white, 1792, "00000001000"},
      {"Table 3b, extended make-up 1792 (black)", black, 1792, "00000001000"},
      {"Table 3b, extended make-up 2560", white, 2560, "000000011111"},
      {"Table 4, pass", modes, 5, "0001"},
      {"Table 4, horizontal", modes, 4, "001"},
      {"Table 4, V0", modes, 0, "1"},
      {"Table 4, VR1", modes, 1, "011"},
      {"Table 4, VR2", modes, 2, "000011"},
      {"Table 4, VR3", modes, 3, "0000011"},
  };
  for (const Row& r : rows) EXPECT_EQ(bits_of(r.table().code_of(r.value)), r.bits) << r.source;
  // The left vertical modes are not indexed; the encoder takes offset d from position d + 3.
  EXPECT_EQ(bits_of(modes()[2]), "010") << "Table 4, VL1";
  EXPECT_EQ(bits_of(modes()[1]), "000010") << "Table 4, VL2";
  EXPECT_EQ(bits_of(modes()[0]), "0000010") << "Table 4, VL3";
}

TEST(CCITTTables, EachTableIsAPrefixCode) {
  // A mistyped code shows as a prefix clash or as a hole: apart from the bits that begin
  // with eight zeros and are not an EOL, each run table fills the whole code space.
  for (const TavHuffmanTable* t : {&white(), &black(), &modes()}) {
    double kraft = 0;
    for (const auto& a : t->codes()) {
      kraft += 1.0 / double(1u << a.length);
      for (const auto& b : t->codes())
        if (&a != &b && a.length <= b.length) {
          EXPECT_NE(a.code, b.code >> (b.length - a.length)) << bits_of(a) << " begins " << bits_of(b);
        }
    }
    if (t != &modes()) {
      EXPECT_DOUBLE_EQ(kraft, 1.0 - 15.0 / 4096);
    }
  }
}

TEST(CCITTTables, GettersShareOneTable) {
  TavCountedPtr<TavHuffmanTable> a = TavCCITTBWTables::mh_white_table();
  const std::int32_t count = a.use_count();
  TavCountedPtr<TavHuffmanTable> b = TavCCITTBWTables::mh_white_table();
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(b.use_count(), count + 1);
  EXPECT_NE(TavCCITTBWTables::mh_black_table().get(), a.get());
  EXPECT_EQ(TavCCITTBWTables::mr_mode_table().get(), TavCCITTBWTables::mr_mode_table().get());
  const auto d = TavDecodeCCITTBWTables::white_huffman_table(kTavCCITTFillValue);
  EXPECT_EQ(d.get(), TavDecodeCCITTBWTables::white_huffman_table(kTavCCITTFillValue).get());
  // The decode table shares the code table's list.
  EXPECT_EQ(&d->codes(), &a->codes());
}

TEST(HuffmanTable, AddIndexesTheLastEntryOfAValue) {
  TavHuffmanTable t;
  ASSERT_TRUE(t.valid());
  EXPECT_TRUE(t.add(7, 0b10, 2));
  EXPECT_TRUE(t.add(-4, 0b110, 3));
  EXPECT_TRUE(t.add(7, 0b111, 3));
  EXPECT_EQ(t.size(), 3);
  EXPECT_EQ(t.index_size(), 8u);
  EXPECT_EQ(t.position_of(7), 2);
  EXPECT_EQ(t.position_of(3), 0);
  EXPECT_EQ(t.position_of(-4), 0);
  EXPECT_EQ(t.position_of(9), 0);
  EXPECT_EQ(t.entry_count(), 0);
  // Copies share the list.
  TavHuffmanTable copy(t);
  EXPECT_EQ(&copy.codes(), &t.codes());
}

// ITU-T T.81 Table K.3 (luminance DC differences), from the BITS and HUFFVAL of Annex K.
TEST(HuffmanTable, DhtFormGivesTheCanonicalCodes) {
  const std::vector<std::uint8_t> counts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<std::vector<std::uint8_t>> values = {
      {}, {0}, {1, 2, 3, 4, 5}, {6}, {7}, {8}, {9}, {10}, {11}, {}, {}, {}, {}, {}, {}, {}};
  TavHuffmanTable t(counts, values);
  ASSERT_EQ(t.size(), 12);
  EXPECT_EQ(t.entry_count(), 12);
  const char* k3[] = {"00",   "010",   "011",    "100",     "101",      "110",
                      "1110", "11110", "111110", "1111110", "11111110", "111111110"};
  for (int v = 0; v < 12; ++v) EXPECT_EQ(bits_of(t.code_of(v)), k3[v]) << "category " << v;
  EXPECT_EQ(t.counts(), counts);
  EXPECT_EQ(t.values(), values);

  // A count larger than its value list takes only the values there are.
  TavHuffmanTable short_list({0, 3}, {{}, {4}});
  EXPECT_EQ(short_list.size(), 1);
  EXPECT_EQ(bits_of(short_list[0]), "00");
}

TEST(DecodeTables, EveryCodeDecodesToItsValue) {
  struct Case {
    TavCountedPtr<TavDecodeHuffmanTable> table;
    int width;
  } cases[] = {
      {TavDecodeCCITTBWTables::white_huffman_table(kTavCCITTFillValue), 12},
      {TavDecodeCCITTBWTables::black_huffman_table(kTavCCITTFillValue), 13},
      {TavDecodeCCITTBWTables::mode_huffman_table(kTavCCITTFillValue), 7},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.table);
    ASSERT_NE(c.table->lut(), nullptr);
    EXPECT_EQ(c.table->lut()->width(), c.width);
    EXPECT_EQ(c.table->lut()->size(), 1 << c.width);
    EXPECT_TRUE(c.table->min_max().ranges.empty());
    TavHuffmanCodeReader reader(c.table, -1, -2);
    for (const TavHuffmanCode& e : c.table->codes()) {
      // The code followed by the other bits a stream might hold next.
      for (const char* after : {"", "0000000000000", "1111111111111", "1010101010101"}) {
        tavtest::BitSource bits(bits_of(e) + after);
        EXPECT_EQ(reader.get_value(bits), e.value) << bits_of(e) << after;
        EXPECT_EQ(reader.length, e.length);
        EXPECT_EQ(bits.position(), static_cast<std::size_t>(e.length));
      }
    }
  }
}

TEST(DecodeTables, LookupSlots) {
  const TavDecodeHuffmanLUT& w = *TavDecodeCCITTBWTables::white_huffman_table(kTavCCITTFillValue)->lut();
  EXPECT_EQ(w[1].length, 12u);
  EXPECT_EQ(w[1].value, -1000);
  EXPECT_EQ(w[0].length, 0u);
  EXPECT_EQ(w[0].value, -9999);
  for (int s = 0x700; s <= 0x7FF; ++s) {
    EXPECT_EQ(w[s].length, 4u);
    EXPECT_EQ(w[s].value, 2);
  }
  const TavDecodeHuffmanLUT& b = *TavDecodeCCITTBWTables::black_huffman_table(kTavCCITTFillValue)->lut();
  for (int s : {2, 3}) {
    EXPECT_EQ(b[s].length, 12u);
    EXPECT_EQ(b[s].value, -1000);
  }
  for (int s : {0, 1}) {
    EXPECT_EQ(b[s].length, 0u);
    EXPECT_EQ(b[s].value, -9999);
  }
  const TavDecodeHuffmanLUT& m = *TavDecodeCCITTBWTables::mode_huffman_table(kTavCCITTFillValue)->lut();
  for (int s = 64; s < 128; ++s) {
    EXPECT_EQ(m[s].length, 1u);
    EXPECT_EQ(m[s].value, 0);
  }
  EXPECT_EQ(m[0].length, 0u);
  EXPECT_EQ(m[0].value, -9999);
  // Only bit patterns no code begins with stay empty: 0000000 and the extension prefix 0000001
  // in the mode table, eight zeros other than the EOL in the run tables.
  int empty = 0;
  for (int s = 0; s < m.size(); ++s) empty += m[s].length == 0;
  EXPECT_EQ(empty, 2);
  empty = 0;
  for (int s = 0; s < w.size(); ++s) empty += w[s].length == 0;
  EXPECT_EQ(empty, 15);
}

TEST(DecodeTables, TablesMadeAtCompileTimeEqualTheBuiltOnes) {
  // The process-wide tables are made at compile time from the code lists; building them from
  // the code tables must give every slot and short code the same.
  struct Case {
    TavCountedPtr<TavDecodeHuffmanTable> table;
    const TavHuffmanTable& codes;
    int width;
  } cases[] = {
      {TavDecodeCCITTBWTables::white_huffman_table(kTavCCITTFillValue), white(), 12},
      {TavDecodeCCITTBWTables::black_huffman_table(kTavCCITTFillValue), black(), 13},
      {TavDecodeCCITTBWTables::mode_huffman_table(kTavCCITTFillValue), modes(), 7},
  };
  for (const Case& c : cases) {
    const TavDecodeHuffmanLUT& made = *c.table->lut();
    const TavDecodeHuffmanLUT built(c.width, c.codes, kTavCCITTFillValue);
    ASSERT_TRUE(built.valid());
    ASSERT_EQ(made.size(), built.size());
    ASSERT_EQ(made.short_width(), built.short_width());
    int differ = 0;
    for (int s = 0; s < built.size(); ++s)
      differ += made[s].length != built[s].length || made[s].value != built[s].value;
    for (int s = 0; s < 1 << built.short_width(); ++s) differ += made.short_slots()[s] != built.short_slots()[s];
    EXPECT_EQ(differ, 0) << "width " << c.width;
  }
}

TEST(DecodeTables, ReaderAtTheEndOfTheData) {
  const auto modes_table = TavDecodeCCITTBWTables::mode_huffman_table(kTavCCITTFillValue);
  TavHuffmanCodeReader reader(modes_table, -9998, -9999);
  struct Row {
    const char* bits;
    std::int32_t value;
    std::size_t consumed;
  } rows[] = {
      {"001", 4, 3},        // horizontal fits in the three bits left
      {"000", -9999, 0},    // no code begins so: the fill value, nothing consumed
      {"", -9998, 0},       // nothing left: end of data
      {"00001", -9999, 0},  // VL2 and VR2 need one more bit: bad code
      {"1", 0, 1},
  };
  for (const Row& r : rows) {
    tavtest::BitSource bits{std::string(r.bits)};
    EXPECT_EQ(reader.get_value(bits), r.value) << r.bits;
    EXPECT_EQ(bits.position(), r.consumed) << r.bits;
  }
  // The code bits of the last look stay readable after a failure.
  tavtest::BitSource zeros{std::string("0000000")};
  EXPECT_EQ(reader.get_value(zeros), -9999);
  EXPECT_EQ(reader.code, 0u);
  EXPECT_EQ(reader.length, 0);
}

TEST(DecodeTables, SlowPathForCodesLongerThanTheLookup) {
  // T.81 Table K.3 with a 4-bit lookup: codes of 5 to 9 bits are read bit by bit.
  TavHuffmanTable dht({0, 1, 5, 1, 1, 1, 1, 1, 1}, {{}, {0}, {1, 2, 3, 4, 5}, {6}, {7}, {8}, {9}, {10}, {11}});
  TavCountedPtr<TavDecodeHuffmanTable> table(new TavDecodeHuffmanTable(dht, 4, -77));
  ASSERT_EQ(table->min_max().ranges.size(), 9u);
  EXPECT_EQ(table->min_max().ranges[0].max, -1);  // no codes of length 1
  EXPECT_EQ(table->min_max().ranges[2].min, 0b010);
  EXPECT_EQ(table->min_max().ranges[2].max, 0b110);
  TavHuffmanCodeReader reader(table, -1, -2);
  for (int v = 0; v < 12; ++v) {
    tavtest::BitSource bits(bits_of(dht.code_of(v)) + "0");
    EXPECT_EQ(reader.get_value(bits), v);
    EXPECT_EQ(bits.position(), static_cast<std::size_t>(dht.code_of(v).length));
  }
  tavtest::BitSource cut{std::string("11111")};  // a long code cut short by the end
  EXPECT_EQ(reader.get_value(cut), -1);
  tavtest::BitSource none{std::string("1111111111")};  // past the longest code
  EXPECT_EQ(reader.get_value(none), -2);
}

TEST(DecodeTables, CreateLutRefusesBadWidthsAndKeepsTheOldTable) {
  tavtest::StatusScope scope(true);
  TavDecodeHuffmanTable t(*TavCCITTBWTables::mr_mode_table(), 7, kTavCCITTFillValue);
  const TavDecodeHuffmanLUT* before = t.lut();
  ASSERT_NE(before, nullptr);
  for (int n : {0, 17, -3}) {
    EXPECT_FALSE(t.create_lut(n, kTavCCITTFillValue));
    EXPECT_EQ(t.lut(), before);
  }
  EXPECT_TRUE(scope.messager.has(-2, "TavDecodeHuffmanTable::create_lut()"));
  EXPECT_TRUE(t.create_lut(16, kTavCCITTFillValue));
  EXPECT_EQ(t.lut()->size(), 65536);
  EXPECT_EQ((*t.lut())[0x8000].value, 0);
}

TEST(DecodeTables, ReaderWithoutATableFindsNoCode) {
  TavCountedPtr<TavDecodeHuffmanTable> empty;
  TavHuffmanCodeReader reader(empty, -1, -2);
  tavtest::BitSource bits{std::string("0101")};
  EXPECT_EQ(reader.get_value(bits), -2);
  EXPECT_EQ(bits.position(), 0u);
}

}  // namespace
