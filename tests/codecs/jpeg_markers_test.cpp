/*
 * Feeds hand-built byte sequences to the readers of JPEG marker segments and checks what they
 * accept, what they store and where they leave the input. A sequence normally starts at the
 * segment's length word, because the marker code has already been consumed; readers that serve
 * several codes get it as an argument. The array readers gather tables over repeated reads and
 * hand them out by destination when asked. The last test covers the set that bundles such tables
 * and shares them by reference count.
 */
#include "tav/codecs/jpeg/detail/jpeg_markers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpeg_bytes.h"
#include "support/status_seam.h"
#include "tav/bilevel/huffman_table.h"
#include "tav/codecs/jpeg/detail/jpeg_context.h"
#include "tav/core/memory_storage.h"

namespace {

using namespace jpegtest;

// An input over bytes, big-endian as the readers use it.
struct Input {
  // Each member refers to the one before it: the storage points into the vector's data and the
  // reader at the storage. The declaration order below therefore matters, and a member-wise copy
  // would still refer to the source object's bytes.
  explicit Input(Bytes b)
      : bytes(std::move(b)), storage(bytes.data(), static_cast<std::int32_t>(bytes.size())), in(&storage, 0) {}
  Bytes bytes;
  ByteArrayInputStorage storage;
  DataInput in;
};

// One 8-bit table of 65 bytes: the Pq/Tq byte, then 64 values rising from first in zig-zag order.
// Since the values are consecutive, a value read back tells which position it came from: with
// first 2, position 2 holds 4.
Bytes qtable(int pq_tq, int first = 1) {
  Bytes b = {static_cast<std::uint8_t>(pq_tq)};
  for (int i = 0; i < 64; ++i) b.push_back(static_cast<std::uint8_t>(first + i));
  return b;
}

Bytes htable(int tc_th, int which) { return standard_table(tc_th, which); }

TEST(JpegMarkerReader, CodesAndStatuses) {
  struct Case {
    Bytes bytes;
    std::uint16_t code;
    int status;
  };
  // Status 1 comes with a code. The code is 0 on failure, with -11 when the input ends before a
  // marker is complete and -13 when the bytes are no marker. 0xFFBF is refused while 0xFFC0
  // passes.
  const Case cases[] = {
      {{0xFF, 0xD8}, 0xFFD8, 1},
      {{0xFF, 0xFE}, 0xFFFE, 1},
      {{0xFF, 0xC0}, 0xFFC0, 1},
      {{}, 0, -11},
      {{0x12, 0xD8}, 0, -13},
      {{0xFF}, 0, -11},
      {{0xFF, 0x00}, 0, -13},
      {{0xFF, 0xBF}, 0, -13},
      // Fill bytes in front of a marker are passed over, however many; they never end in a code.
      {{0xFF, 0xFF, 0xD8}, 0xFFD8, 1},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xC4}, 0xFFC4, 1},
      {{0xFF, 0xFF}, 0, -11},
      {{0xFF, 0xFF, 0x00}, 0, -13},
  };
  for (const Case& c : cases) {
    Input i(c.bytes);
    TavReadJPEGMarker reader;
    EXPECT_EQ(reader.next_marker(i.in), c.code);
    EXPECT_EQ(reader.status, c.status);
  }
}

TEST(JpegFrameHeaderReader, FieldsAndLimits) {
  // The length 17 is 8 fixed bytes, itself included, plus 3 for each of 3 components: id, sampling
  // factors, quantisation destination.
  Input ok(Bytes{0, 17, 8, 0x01, 0x02, 0x03, 0x04, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
  TavReadJPEGMarkerFrameHeader f;
  ASSERT_TRUE(f.read(ok.in, 0xFFC2));
  EXPECT_EQ(f.code, 0xFFC2u);
  EXPECT_EQ(f.length, 17);
  EXPECT_EQ(f.lines, 0x0102);
  EXPECT_EQ(f.samples_per_line, 0x0304);
  ASSERT_EQ(f.components.size(), 3u);
  EXPECT_EQ(f.components[0].sampling, 0x22);
  EXPECT_EQ(f.components[2].id, 3);
  EXPECT_EQ(f.components[2].quant, 1);

  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
  };
  const Case cases[] = {
      {"precision 12", {0, 11, 12, 0, 1, 0, 1, 1, 1, 0x11, 0}, true},
      {"precision 16", {0, 11, 16, 0, 1, 0, 1, 1, 1, 0x11, 0}, false},
      {"no component", {0, 8, 8, 0, 1, 0, 1, 0}, false},
      {"five components", {0, 23, 8, 0, 1, 0, 1, 5, 1, 0x11, 0}, false},
      {"cut in a component", {0, 11, 8, 0, 1, 0, 1, 1, 1, 0x11}, false},
      {"cut in the fields", {0, 11, 8, 0}, false},
  };
  for (const Case& c : cases) {
    Input i(c.bytes);
    TavReadJPEGMarkerFrameHeader h;
    EXPECT_EQ(h.read(i.in, 0xFFC0), c.ok) << c.what;
  }
}

TEST(JpegScanHeaderReader, Limits) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
  };
  // Lengths are 6 + 2 per component. Ah is the high half of the last byte, so 0xD0 is 13 and still
  // passes. Al is let through even at 15; a progressive decode is where an Al of 14 gets refused.
  // A scan of no components also passes, so a caller can meet an empty list.
  const Case cases[] = {
      {"full band, Ah 13", {0, 8, 1, 1, 0x00, 0, 63, 0xD0}, true},
      {"Ah 14", {0, 8, 1, 1, 0x00, 0, 63, 0xE0}, false},
      {"Al is not tested", {0, 8, 1, 1, 0x00, 0, 63, 0x0F}, true},
      {"no component", {0, 6, 0, 0, 63, 0}, true},
      {"five components", {0, 16, 5, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 0, 63, 0}, false},
      {"Td 4", {0, 8, 1, 1, 0x40, 0, 63, 0}, false},
      {"Ta 4", {0, 8, 1, 1, 0x04, 0, 63, 0}, false},
      {"Se before Ss", {0, 8, 1, 1, 0x00, 5, 4, 0}, false},
      {"Se 64", {0, 8, 1, 1, 0x00, 0, 64, 0}, false},
      {"cut", {0, 8, 1, 1, 0x00, 0}, false},
  };
  for (const Case& c : cases) {
    Input i(c.bytes);
    TavReadJPEGMarkerScanHeader s;
    EXPECT_EQ(s.read(i.in), c.ok) << c.what;
  }
  // Two components make the length 10. The last byte stays packed in ahal: 0x21 is Ah 2 and Al 1.
  Input i(Bytes{0, 10, 2, 1, 0x00, 2, 0x11, 1, 5, 0x21});
  TavReadJPEGMarkerScanHeader s;
  ASSERT_TRUE(s.read(i.in));
  ASSERT_EQ(s.components.size(), 2u);
  EXPECT_EQ(s.components[1].selector, 2);
  EXPECT_EQ(s.components[1].tables, 0x11);
  EXPECT_EQ(s.ss, 1);
  EXPECT_EQ(s.se, 5);
  EXPECT_EQ(s.ahal, 0x21);
}

TEST(JpegQuantizationReader, SegmentsAndTheirLengths) {
  Bytes two_tables = cat({qtable(0), qtable(1)});
  // Pq 1 means two bytes per value, so the table takes 1 + 64 * 2 = 129 bytes. The first value is
  // 0x0100.
  Bytes sixteen = {0x10, 0x01, 0x00};
  sixteen.resize(129, 0);
  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
    std::size_t tables;
  };
  // An 8-bit table alone needs a length of 2 + 65 = 67. At 66 the table is one byte too long for
  // its segment, although the input holds enough bytes; at 70 three bytes remain after it, too few
  // for another table.
  const Case cases[] = {
      {"no table", with_length({}), true, 0},
      {"two tables", with_length(two_tables), true, 2},
      {"a 16-bit table", with_length(sixteen), true, 1},
      {"Pq 2", with_length(qtable(0x20)), false, 0},
      // Lengths that do not match their tables: refused, never read past the segment.
      {"table past the end", cat({Bytes{0, 66}, qtable(0), qtable(1)}), false, 0},
      {"bytes left over", cat({Bytes{0, 70}, qtable(0), Bytes{0, 0, 0, 0xFF}}), false, 0},
      {"length 1", Bytes{0, 1}, false, 0},
      {"cut", Bytes{0, 67, 0, 1, 2}, false, 0},
  };
  for (const Case& c : cases) {
    Input i(c.bytes);
    TavReadJPEGMarkerQuantizationTable q;
    EXPECT_EQ(q.read(i.in), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(q.tables.size(), c.tables) << c.what;
      // An accepted segment must be consumed exactly, or the search for the next marker would
      // start in the wrong place.
      EXPECT_EQ(i.storage.tell(), static_cast<std::int32_t>(c.bytes.size())) << c.what;
    }
  }
  // A table that would cross the end leaves the input where the table began.
  Input i(cat({Bytes{0, 66}, qtable(0)}));
  TavReadJPEGMarkerQuantizationTable q;
  EXPECT_FALSE(q.read(i.in));
  // Position 2 is just past the length word: 66 - 2 leaves 64 bytes, one fewer than the table
  // needs.
  EXPECT_EQ(i.storage.tell(), 2);
}

TEST(JpegQuantizationArray, LaterDestinationsWinAndTqAbove3IsReported) {
  tavtest::StatusScope scope(true);
  TavReadJPEGMarkerQuantizationTableArray array;
  EXPECT_TRUE(array.tables().empty());  // no segment read yet
  Bytes sixteen = {0x12, 0x01, 0x00};
  sixteen.resize(129, 0);
  // Destination 0 is defined in both segments, starting at 1 and then at 2. Tq 5 has no slot among
  // the four, yet the read still succeeds and the table is dropped with a report. The 16-bit table
  // goes to destination 2.
  Input i(cat({with_length(cat({qtable(0, 1), qtable(5, 3)})), with_length(cat({qtable(0, 2), sixteen}))}));
  ASSERT_TRUE(array.read(i.in));
  ASSERT_TRUE(array.read(i.in));
  // The earlier call, made before any segment was read, returned null without fixing the result,
  // so the tables can still be built here.
  TavCountedPtr<TavJPEGQTableArray>& t = array.tables();
  ASSERT_TRUE(t);
  ASSERT_EQ(t->size(), 4);
  ASSERT_TRUE((*t)[0]);
  EXPECT_EQ((*t)[0]->data()[0], 2u);  // the second definition of destination 0
  EXPECT_EQ((*t)[0]->data()[1], 3u);  // zig-zag position 1 is natural 1
  EXPECT_EQ((*t)[0]->data()[8], 4u);  // zig-zag position 2 is natural 8
  EXPECT_TRUE((*t)[1].empty());
  ASSERT_TRUE((*t)[2]);
  EXPECT_EQ((*t)[2]->data()[0], 256u);
  EXPECT_TRUE((*t)[3].empty());
  EXPECT_TRUE(scope.messager.has(-4, "TavReadJPEGMarkerQuantizationTableArray::tables()"));
  // Built once: a later segment does not change it.
  Input more(with_length(qtable(1)));
  ASSERT_TRUE(array.read(more.in));
  EXPECT_TRUE(array.tables()->operator[](1).empty());

  // A segment without tables still counts as read: the result is an array of four empty slots, not
  // the null pointer returned before any read.
  TavReadJPEGMarkerQuantizationTableArray none;
  Input empty(with_length({}));
  ASSERT_TRUE(none.read(empty.in));
  ASSERT_TRUE(none.tables());
  for (int k = 0; k < 4; ++k) EXPECT_TRUE((*none.tables())[k].empty());
}

TEST(JpegHuffmanReader, SegmentsDestinationsAndCodes) {
  tavtest::StatusScope scope(true);
  TavReadJPEGMarkerHuffmanTableArray array;
  EXPECT_TRUE(array.dc_tables().empty());
  // The high half of the first byte picks the class, 0 for DC and 1 for AC, and the low half the
  // destination: DC 0, AC 1 and DC 5, which has no slot.
  Input i(with_length(cat({htable(0x00, 0), htable(0x11, 3), htable(0x05, 1)})));
  ASSERT_TRUE(array.read(i.in));
  ASSERT_TRUE(array.dc_tables());
  ASSERT_TRUE(array.ac_tables());
  const TavHuffmanTableArray& dc = *array.dc_tables();
  const TavHuffmanTableArray& ac = *array.ac_tables();
  ASSERT_TRUE(dc[0]);
  EXPECT_TRUE(dc[1].empty());
  ASSERT_TRUE(ac[1]);
  EXPECT_TRUE(ac[0].empty());
  EXPECT_TRUE(scope.messager.reports.empty());  // destination 5 is skipped silently
  // Canonical codes: chrominance AC end-of-block is 00, ZRL 1111111010.
  EXPECT_EQ(ac[1]->code_of(0x00).code, 0u);
  EXPECT_EQ(ac[1]->code_of(0x00).length, 2);
  EXPECT_EQ(ac[1]->code_of(0xF0).code, 0x3FAu);
  EXPECT_EQ(ac[1]->code_of(0xF0).length, 10);

  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
  };
  // Only the length is lowered by one; the bytes all stay. The refusal thus comes from the
  // segment's end, not from the input running out.
  Bytes past = with_length(htable(0x00, 0));
  past[1] = static_cast<std::uint8_t>(past[1] - 1);
  const Case cases[] = {
      {"no table", with_length({}), true},
      {"values past the end", past, false},
      {"bytes left over", cat({Bytes{0, 33}, htable(0x00, 0), Bytes{0}}), false},
      {"length 0", Bytes{0, 0}, false},
  };
  for (const Case& c : cases) {
    Input in(c.bytes);
    TavReadJPEGMarkerHuffmanTableArray a;
    EXPECT_EQ(a.read(in.in), c.ok) << c.what;
  }
}

TEST(JpegHuffmanTableData, CopyKeepsTheLists) {
  Input i(htable(0x10, 2));
  TavReadJPEGMarkerHuffmanTable read;
  // A single table has no length word, and read returns the bytes it used: the class and
  // destination byte, 16 counts and 162 values.
  ASSERT_EQ(read.read(i.in), 17 + 162);
  TavJPEGMarkerHuffmanTable::HuffmanTableData copy;
  copy = read;
  EXPECT_EQ(copy.tc_th, 0x10);
  EXPECT_EQ(copy.counts, read.counts);
  EXPECT_EQ(copy.values, read.values);
  // Values are grouped by code length, index 0 for one bit, so index 1 holds the two symbols with
  // 2-bit codes.
  EXPECT_EQ(copy.values[1].size(), 2u);
}

TEST(JpegAppAndCommentReaders, PayloadsInStreamOrder) {
  TavReadJPEGMarkerApplicationArray apps;
  // Three segments back to back: an empty payload, four bytes, and a length too small to cover its
  // own two bytes. The failed read adds no marker.
  Input i(cat({Bytes{0, 2}, with_length({'E', 'x', 'i', 'f'}), Bytes{0, 1}}));
  ASSERT_TRUE(apps.read(i.in, 0xFFE2));
  ASSERT_TRUE(apps.read(i.in, 0xFFE1));
  EXPECT_FALSE(apps.read(i.in, 0xFFE3));  // a length below 2
  ASSERT_EQ(apps.markers.size(), 2u);
  EXPECT_EQ(apps.markers[0]->code, 0xFFE2u);
  EXPECT_TRUE(apps.markers[0]->payload.empty());
  EXPECT_EQ(apps.markers[1]->payload, (Bytes{'E', 'x', 'i', 'f'}));

  TavReadJPEGMarkerComment com;
  // Unlike the application array, the comment reader keeps one payload, and the second read
  // replaces the first.
  Input c(cat({with_length({'a'}), with_length({'b', 'c'})}));
  ASSERT_TRUE(com.read(c.in));
  ASSERT_TRUE(com.read(c.in));
  EXPECT_EQ(com.code, 0xFFFEu);
  EXPECT_EQ(com.payload, (Bytes{'b', 'c'}));
  // Length 5 promises three payload bytes, but one is there.
  Input cut(Bytes{0, 5, 'a'});
  EXPECT_FALSE(com.read(cut.in));
}

TEST(JpegRestartReader, ReadsBothWords) {
  Input i(Bytes{0, 4, 0x01, 0x02});
  TavReadJPEGMarkerRestartInterval r;
  ASSERT_TRUE(r.read(i.in));
  EXPECT_EQ(r.interval, 0x0102);
  Input cut(Bytes{0, 4, 0x01});
  EXPECT_FALSE(r.read(cut.in));
}

TEST(JpegTableSet, CopiesShareTheirTables) {
  TavJPEGQTableArray q(4);
  TavHuffmanTableArray dc(4), ac(4);
  q[0] = TavCountedPtr<TavJPEGQTable>(new TavJPEGQTable);
  dc[1] = TavCountedPtr<TavHuffmanTable>(new TavHuffmanTable);
  ac[2] = TavCountedPtr<TavHuffmanTable>(new TavHuffmanTable);
  {
    // The inner scope ends the set and its copy before the counts are checked again.
    TavJPEGTableSet set(q, dc, ac);
    EXPECT_EQ(set.quantization[0].get(), q[0].get());
    EXPECT_EQ(set.dc[1].get(), dc[1].get());
    EXPECT_EQ(set.ac[2].get(), ac[2].get());
    TavJPEGTableSet copy(set);
    // The three owners are the local array, the set and its copy; duplicated tables would leave
    // the count at 1.
    EXPECT_EQ(q[0].use_count(), 3);
    EXPECT_EQ(ac[2].use_count(), 3);
  }
  EXPECT_EQ(q[0].use_count(), 1);
  EXPECT_EQ(dc[1].use_count(), 1);
}

}  // namespace
