/*
 * Checks how the JPEG header reader walks markers up to the start of scan, what it reports for
 * complete, abbreviated and damaged streams, and where it leaves the storage. Small segment
 * builders assemble streams by hand next to fixture files, and a wrapper keeps the bytes, storage
 * and reader of one parse together. The later tests take the parsed tables and turn them into
 * decoder options, checking that tables are shared by handle and that missing kinds come from a
 * default.
 */
#include "tav/codecs/jpeg/read_jpeg_header.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "jpeg_bytes.h"
#include "support/status_seam.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"

namespace {

using namespace jpegtest;

const Bytes kSoi = {0xFF, 0xD8};
const Bytes kEoi = {0xFF, 0xD9};

// The leading 0 selects 8-bit entries and table 0. The entries run from 1 to 64 in stream order,
// so none is zero.
Bytes dqt() {
  Bytes p = {0};
  for (int i = 0; i < 64; ++i) p.push_back(static_cast<std::uint8_t>(i + 1));
  return segment(0xDB, p);
}
// The first byte of each table gives its class and slot: 0x00 is DC table 0 and 0x10 is AC table
// 0.
Bytes dht() { return segment(0xC4, cat({standard_table(0x00, 0), standard_table(0x10, 2)})); }
Bytes dht_dc_only() { return segment(0xC4, standard_table(0x00, 0)); }
// Baseline frame: 8-bit precision, height 16, width 24, and one component with id 1, 1x1 sampling
// and quantisation table 0.
Bytes sof() { return segment(0xC0, {8, 0, 16, 0, 24, 1, 1, 0x11, 0}); }
// One component using DC and AC table 0, with the full coefficient range 0 to 63 that a baseline
// scan requires.
Bytes sos() { return segment(0xDA, {1, 1, 0x00, 0, 63, 0}); }

struct Read {
  Read(const Bytes& data, bool tables_required, std::int32_t start = 0)
      : bytes(data), storage(bytes.data(), static_cast<std::int32_t>(bytes.size())) {
    // The header is parsed on construction from the storage's current position, so the seek has to
    // come first.
    storage.seek_from_begin(start);
    header = std::make_unique<TavReadJPEGHeader>(&storage, tables_required);
  }
  // Member order matters: the storage is built over this copy's data, so the bytes must be
  // initialised before it. The header comes last and is therefore destroyed first, while the
  // storage it was given still exists.
  Bytes bytes;
  ByteArrayInputStorage storage;
  std::unique_ptr<TavReadJPEGHeader> header;
};

TEST(ReadJPEGHeader, StatusesAndWhereTheStorageStays) {
  const Bytes full = cat({kSoi, dqt(), sof(), dht(), sos(), {0x12, 0x34}});
  // Cut up below. Its first 30 bytes make a truncated table, and its 65-byte payload behind a
  // declared length of 60, where 67 would be right, makes a table that runs past its segment.
  const Bytes q = dqt();
  struct Case {
    const char* what;
    Bytes data;
    bool tables;
    int status;
    std::int32_t position;  // -1: back at the start
  };
  // A stream that reaches a scan header leaves the storage back at the start, so a decoder can
  // read it again from SOI. A stream of tables that ends with EOI is consumed instead: SOI and EOI
  // alone leave the position at 4. Data that does not begin as JPEG gives -12 and also leaves the
  // position advanced, while damage found later gives -13 and goes back.
  const Case cases[] = {
      {"baseline gray", fixture("base_gray.jpg"), true, 1, -1},
      {"baseline colour", fixture("base_color.jpg"), true, 1, -1},
      {"progressive", fixture("progressive.jpg"), true, 1, -1},
      {"restart intervals", fixture("restart.jpg"), true, 1, -1},
      {"optimised tables", fixture("optimize.jpg"), true, 1, -1},
      {"arithmetic: its DAC segment", fixture("arithmetic.jpg"), false, -13, -1},
      {"comments and JFIF", fixture("comments.jpg"), true, 1, -1},
      {"hand-made stream", full, true, 1, -1},
      {"without DHT, tables required", cat({kSoi, dqt(), sof(), sos()}), true, -13, -1},
      {"without DHT, tables from elsewhere", cat({kSoi, dqt(), sof(), sos()}), false, 1, -1},
      {"DC tables only, as progressive streams begin", cat({kSoi, dqt(), sof(), dht_dc_only(), sos()}), true, 1, -1},
      {"abbreviated, tables required", fixture("abbreviated.jpg"), true, -13, -1},
      {"abbreviated", fixture("abbreviated.jpg"), false, 1, -1},
      {"SOI EOI", cat({kSoi, kEoi}), true, 1, 4},
      {"SOI EOI without tables", cat({kSoi, kEoi}), false, 1, 4},
      {"tables only", fixture("tables_only.jpg"), true, 1,
       static_cast<std::int32_t>(fixture("tables_only.jpg").size())},
      {"EOI first, tables required", kEoi, true, -12, 2},
      {"EOI first", kEoi, false, 1, 2},
      {"fill bytes before SOI and every marker",
       cat({{0xFF}, kSoi, {0xFF, 0xFF}, dqt(), {0xFF}, sof(), {0xFF, 0xFF, 0xFF}, dht(), {0xFF}, sos(), {0x12, 0x34}}),
       true, 1, -1},
      {"fill bytes before SOI, then nothing", {0xFF, 0xFF, 0xD8}, true, -13, -1},
      {"not JPEG", {'G', 'I', 'F', '8'}, true, -12, 1},
      {"restart marker before SOS", cat({kSoi, dqt(), dht(), {0xFF, 0xD3}}), true, -13, -1},
      {"DNL before SOS", cat({kSoi, dqt(), dht(), segment(0xDC, {0, 16})}), true, -13, -1},
      {"JPGn marker", cat({kSoi, dqt(), {0xFF, 0xF3}, sof(), dht(), sos()}), true, 14, -1},
      {"truncated DQT", cat({kSoi, Bytes(q.begin(), q.begin() + 30)}), true, -13, -1},
      {"DQT past its length", cat({kSoi, {0xFF, 0xDB, 0, 60}, Bytes(q.begin() + 4, q.end()), sof(), dht(), sos()}),
       true, -13, -1},
      {"precision 16", cat({kSoi, dqt(), segment(0xC0, {16, 0, 16, 0, 24, 1, 1, 0x11, 0}), dht(), sos()}), true, -13,
       -1},
  };
  for (const Case& c : cases) {
    Read r(c.data, c.tables);
    EXPECT_EQ(r.header->status(), c.status) << c.what;
    // Each read starts at offset 0, so going back to the start means position 0.
    EXPECT_EQ(r.storage.tell(), c.position < 0 ? 0 : c.position) << c.what;
  }
}

TEST(ReadJPEGHeader, ReadMarkersCountsFromTheStartingPosition) {
  const Bytes stream = cat({kSoi, dqt(), sof(), dht(), sos()});
  const Bytes data = cat({{1, 2, 3}, stream, {0x55}});
  Read r(data, true, 3);
  EXPECT_EQ(r.header->status(), tav::kOk);
  EXPECT_EQ(r.storage.tell(), 3);
  ByteArrayInputStorage again(data.data(), static_cast<std::int32_t>(data.size()));
  again.seek_from_begin(3);
  // Made without a storage, so the explicit read_markers() call below is the only parse on this
  // object.
  TavReadJPEGHeader h2(nullptr, false);
  // The answer is the length from SOI to the end of the scan header. It leaves out the three bytes
  // before the stream and the 0x55 after it.
  EXPECT_EQ(h2.read_markers(&again, true), static_cast<std::int32_t>(stream.size()));
  EXPECT_EQ(again.tell(), 3);
}

TEST(ReadJPEGHeader, DescribesTheFrame) {
  struct Case {
    const char* file;
    int samples;
  };
  for (const Case& c : {Case{"base_gray.jpg", 1}, Case{"progressive.jpg", 3}}) {
    Read r(fixture(c.file), true);
    const TavHeader& h = r.header->tav_header();
    EXPECT_EQ(h.width, 24) << c.file;
    EXPECT_EQ(h.height, 16) << c.file;
    EXPECT_EQ(h.bits_per_sample, 8) << c.file;
    EXPECT_EQ(h.samples_per_pixel, c.samples) << c.file;
    EXPECT_EQ(h.sample_format, 0);
    EXPECT_EQ(h.encode_type, 4);
    EXPECT_TRUE(h.colormap.empty());
    // The colour type stays unset for the three-sample file as well; the reader gives the sample
    // count and leaves the colour space open.
    EXPECT_EQ(h.color_type, nullptr);
    EXPECT_EQ(r.header->x_dpi(), 0);
  }
  Read progressive(fixture("progressive.jpg"), true);
  // 0xFFC2 is the progressive frame marker and 0xFFE0, checked below, is APP0, so markers are
  // stored with their 0xFF prefix.
  EXPECT_EQ(progressive.header->frame.code, 0xFFC2u);
  EXPECT_GE(progressive.header->applications.markers.size(), 1u);
  EXPECT_EQ(progressive.header->applications.markers[0]->code, 0xFFE0u);
  Read restart(fixture("restart.jpg"), true);
  EXPECT_EQ(restart.header->restart.interval, 2);
  Read comments(fixture("comments.jpg"), true);
  EXPECT_EQ(comments.header->comment.payload, (Bytes{'s', 'e', 'c', 'o', 'n', 'd'}));
}

TEST(ReadJPEGHeader, OptionSharesTheStreamTables) {
  Read r(fixture("base_color.jpg"), true);
  TavCountedPtr<TavJPEGQTableArray>& q = r.header->quantization_tables();
  TavCountedPtr<TavHuffmanTableArray>& dc = r.header->dc_tables();
  TavCountedPtr<TavHuffmanTableArray>& ac = r.header->ac_tables();
  ASSERT_TRUE(q && dc && ac);
  // Taken before the option exists, so the counts below measure only the handles that the option
  // adds.
  const int before = (*q)[0].use_count();
  std::unique_ptr<TavJPEGOption> option(r.header->create_option(nullptr));
  ASSERT_TRUE(option);
  ASSERT_TRUE(option->tables);
  // Pointers are compared, not contents, because an equal copy of a table would not prove sharing.
  EXPECT_EQ(option->tables->quantization[0].get(), (*q)[0].get());
  EXPECT_EQ(option->tables->quantization[1].get(), (*q)[1].get());
  EXPECT_EQ(option->tables->dc[1].get(), (*dc)[1].get());
  EXPECT_EQ(option->tables->ac[0].get(), (*ac)[0].get());
  EXPECT_EQ((*q)[0].use_count(), before + 1);  // the option's set holds one more handle, the local set is gone
  EXPECT_EQ(option->flag, 0);
  EXPECT_EQ(option->color_type, nullptr);
  option.reset();
  // Deleting the option gives its handle back, and the reader's own tables stay usable.
  EXPECT_EQ((*q)[0].use_count(), before);
}

TEST(ReadJPEGHeader, OptionTakesMissingKindsFromTheDefault) {
  Read full(fixture("base_color.jpg"), true);
  std::unique_ptr<TavJPEGOption> defaults(full.header->create_option(nullptr));
  // Set by hand, since an option made without a default has no colour type and the hand-over could
  // not be seen.
  defaults->color_type = TavColorType::s_ycbcr();
  // A table-only stream with quantisation and DC tables only.
  Read partial(cat({kSoi, dqt(), dht_dc_only(), kEoi}), true);
  ASSERT_EQ(partial.header->status(), tav::kOk);
  // The choice is made per kind: quantisation and DC tables come from the stream even though the
  // default has its own, and only the AC tables are borrowed.
  std::unique_ptr<TavJPEGOption> option(partial.header->create_option(defaults.get()));
  ASSERT_TRUE(option && option->tables);
  EXPECT_EQ(option->tables->quantization[0].get(), (*partial.header->quantization_tables())[0].get());
  EXPECT_EQ(option->tables->dc[0].get(), (*partial.header->dc_tables())[0].get());
  EXPECT_EQ(option->tables->ac[0].get(), defaults->tables->ac[0].get());
  EXPECT_EQ(option->tables->ac[1].get(), defaults->tables->ac[1].get());
  EXPECT_EQ(option->color_type, TavColorType::s_ycbcr());
  // Without a default the missing kind is an array of empty entries.
  std::unique_ptr<TavJPEGOption> bare(partial.header->create_option(nullptr));
  ASSERT_TRUE(bare && bare->tables);
  // The array keeps its four slots even when no table was found, so code using it must test a slot
  // for being empty, not the array for being null.
  EXPECT_EQ(bare->tables->ac.size(), 4);
  EXPECT_TRUE(bare->tables->ac[0].empty());
  EXPECT_EQ(bare->color_type, nullptr);
}

}  // namespace
