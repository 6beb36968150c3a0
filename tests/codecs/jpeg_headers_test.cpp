/*
 * Checks the parsing, probing and writing of JPEG headers on streams held in memory. Small
 * builders assemble marker segments into byte vectors; Parse runs the header reader over such
 * bytes, or over a fixture, as it is constructed and keeps the resulting context and status.
 * Written does the reverse, filling a context, running the header writer into a bounded buffer and
 * keeping the bytes with the offsets the writer recorded. The probe tests walk the linked records
 * for a picture and its thumbnail. The final test passes Written's bytes to Parse, so the two
 * directions check each other.
 */
#include "tav/codecs/jpeg/detail/jpeg_headers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jpeg_bytes.h"
#include "tav/codecs/jpeg/detail/jpeg_stream.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"

namespace {

using namespace jpegtest;

// Ties the context to a unique_ptr, so it is released even when a failed ASSERT leaves the test
// early.
struct HeadersContextFree {
  void operator()(tavjpeg_context* c) const { tavjpeg_context_free(c); }
};
using HeadersContext = std::unique_ptr<tavjpeg_context, HeadersContextFree>;

const Bytes kSoi = {0xFF, 0xD8};
const Bytes kEoi = {0xFF, 0xD9};

// The identifying byte has a zero upper half, meaning 8-bit entries. The values 1 to 64 follow in
// stream order, so none is zero and each position is distinct.
Bytes dqt(int id) {
  Bytes p = {static_cast<std::uint8_t>(id)};
  for (int i = 0; i < 64; ++i) p.push_back(static_cast<std::uint8_t>(i + 1));
  return segment(0xDB, p);
}

// Standard tables: DC 0 and AC 0 in one segment.
Bytes dht_standard() { return segment(0xC4, cat({standard_table(0x00, 0), standard_table(0x10, 2)})); }

// Height comes before width, both with the high byte first. The component count is derived from
// the triples of id, sampling factors and quantiser table, so an empty list yields a frame that
// declares none.
Bytes sof(int marker, int p, int y, int x, const Bytes& comps) {
  Bytes b = {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(y >> 8),
             static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x >> 8),
             static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(comps.size() / 3)};
  b.insert(b.end(), comps.begin(), comps.end());
  return segment(marker, b);
}

// Each pair is a component id and a byte with the DC table in its upper half and the AC table in
// its lower. {1, 0x01} therefore asks for DC table 0 and AC table 1. The last byte packs Ah and Al
// in the same manner.
Bytes sos(const Bytes& pairs, int ss, int se, int ahal) {
  Bytes b = {static_cast<std::uint8_t>(pairs.size() / 2)};
  b.insert(b.end(), pairs.begin(), pairs.end());
  b.push_back(static_cast<std::uint8_t>(ss));
  b.push_back(static_cast<std::uint8_t>(se));
  b.push_back(static_cast<std::uint8_t>(ahal));
  return segment(0xDA, b);
}

// A parse over bytes; the context keeps the fields.
struct Parse {
  // The data is copied first, since callers pass temporaries, and storage then points into the
  // copy. The stream and the strict flag must be in the context before the headers are read,
  // because reading happens here in the constructor.
  explicit Parse(const Bytes& data, bool strict = true)
      : bytes(data), storage(bytes.data(), static_cast<std::int32_t>(bytes.size())), stream(&storage) {
    ctx.reset(tavjpeg_tables_new());
    ctx->stream = &stream;
    ctx->strict = strict ? 1 : 0;
    // A starting value that the parser replaces with the index of the picture's last line, 15 for
    // a height of 16.
    ctx->last_line = 0xFFFF;
    status = tavjpeg_read_headers(ctx.get());
  }
  // The order of these members matters: storage refers to bytes and stream to storage, so each
  // must be initialised after the one it uses.
  Bytes bytes;
  ByteArrayInputStorage storage;
  tav::detail::JpegStorageInput stream;
  HeadersContext ctx;
  int status = tav::kError;
};

TEST(JpegReadHeaders, FilesOfTheCommonEncoder) {
  struct Case {
    const char* file;
    int status;
    int components;
    unsigned frame;
    std::uint32_t depth;
    int x_dpi, y_dpi;
    unsigned restart;
  };
  // Resolutions are expected in dots per inch whatever unit the file uses; 300 is about 118 dots
  // per centimetre. Status 1 belongs to three rows, and 100 to the others. jfif0_g3fax.jpg gives
  // 100 although it ends with 200 x 200, so the status alone doesn't tell whether a resolution was
  // found.
  const Case cases[] = {
      {"base_gray.jpg", 100, 1, 0xC0, 8u << 16 | 72, 0, 0, 0},
      {"base_color.jpg", 100, 3, 0xC0, 24u << 16 | 40, 0, 0, 0},
      {"color444.jpg", 100, 3, 0xC0, 24u << 16 | 40, 0, 0, 0},
      {"progressive.jpg", 100, 3, 0xC2, 24u << 16 | 40, 0, 0, 0},
      {"progressive_gray.jpg", 100, 1, 0xC2, 8u << 16 | 72, 0, 0, 0},
      {"restart.jpg", 100, 3, 0xC0, 24u << 16 | 40, 0, 0, 2},
      {"optimize.jpg", 100, 3, 0xC0, 24u << 16 | 40, 0, 0, 0},
      {"jfif_dpi.jpg", 1, 3, 0xC0, 24u << 16 | 40, 300, 200, 0},
      {"jfif_dpcm.jpg", 1, 3, 0xC0, 24u << 16 | 40, 300, 300, 0},
      {"g3fax.jpg", 1, 3, 0xC0, 24u << 16 | 39, 200, 200, 0},
      {"jfif0_g3fax.jpg", 100, 3, 0xC0, 24u << 16 | 39, 200, 200, 0},
      {"comments.jpg", 100, 1, 0xC0, 8u << 16 | 72, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Parse p(fixture(c.file));
    EXPECT_EQ(p.status, c.status) << c.file;
    // All the fixtures share one size, 24 x 16, so the table doesn't list it; the last line is 15
    // for the same reason.
    EXPECT_EQ(p.ctx->width, 24) << c.file;
    EXPECT_EQ(p.ctx->height, 16) << c.file;
    EXPECT_EQ(p.ctx->frame_components, c.components) << c.file;
    EXPECT_EQ(p.ctx->frame_type, c.frame) << c.file;
    EXPECT_EQ(p.ctx->depth_code, c.depth) << c.file;
    EXPECT_EQ(p.ctx->x_resolution, c.x_dpi) << c.file;
    EXPECT_EQ(p.ctx->y_resolution, c.y_dpi) << c.file;
    EXPECT_EQ(p.ctx->restart_interval, c.restart) << c.file;
    EXPECT_EQ(p.ctx->last_line, 15) << c.file;
  }
}

TEST(JpegReadHeaders, TablesSamplingAndComments) {
  Parse color(fixture("base_color.jpg"));
  EXPECT_EQ(color.ctx->divisors[0], 1);
  // Index 1 is the horizontal divisor of the second component and index 5 the vertical divisor of
  // the third; both are 2 when chroma is halved in both directions.
  EXPECT_EQ(color.ctx->divisors[1], 2);
  EXPECT_EQ(color.ctx->divisors[5], 2);
  EXPECT_EQ(color.ctx->quant_count, 2);
  // Quality 75 scales the default tables by 50 percent with rounding: (16 * 50 + 50) / 100 = 8,
  // and (11 * 50 + 50) / 100 = 6 for the next entry.
  EXPECT_EQ(color.ctx->quant[0].values[0], 8u);  // quality 75
  EXPECT_EQ(color.ctx->quant[0].values[1], 6u);
  ASSERT_EQ(color.ctx->dc_count, 2);
  ASSERT_EQ(color.ctx->ac_count, 2);
  EXPECT_EQ(color.ctx->tables_changed, 1);
  // Without -optimize the tables are the standard ones.
  for (int which = 0; which < 4; ++which) {
    // Numbers 0 and 1 are the DC tables, 2 and 3 the AC tables, matching the numbering of the
    // standard tables. Values are compared just up to the standard count, since the entries after
    // it carry no code.
    const tavjpeg_huffman_table& t = which < 2 ? color.ctx->dc_tables[which] : color.ctx->ac_tables[which - 2];
    EXPECT_EQ(std::memcmp(t.counts, tavjpeg_standard_counts(which), 16), 0) << which;
    EXPECT_EQ(std::memcmp(t.values, tavjpeg_standard_values(which),
                          static_cast<std::size_t>(tavjpeg_standard_value_count(which))),
              0)
        << which;
  }
  EXPECT_EQ(color.ctx->in_scan[2], 1);
  EXPECT_EQ(color.ctx->ac_index[1], 1);

  Parse com(fixture("comments.jpg"));
  ASSERT_NE(com.ctx->comment, nullptr);
  // The expected text has its two parts joined by CR LF in one terminated string.
  EXPECT_STREQ(com.ctx->comment, "first\r\nsecond");
}

TEST(JpegReadHeaders, RefusalsAndMends) {
  const Bytes gray = {1, 0x11, 0};
  const Bytes scan1 = sos({1, 0x00}, 0, 63, 0);
  // Wraps a frame and a scan in otherwise valid tables, so that the status comes from the part
  // under test and not from something undefined before it.
  auto stream = [&](const Bytes& frame, const Bytes& scan) { return cat({kSoi, dqt(0), dht_standard(), frame, scan}); };
  // Three codes of length 1, where one bit allows two. The three values are present, so the
  // segment's length is consistent and the code space is the sole fault.
  Bytes overfull = {0x00, 3};
  overfull.resize(17);
  overfull.insert(overfull.end(), {0, 1, 2});
  Bytes crossing = {0x00, 0, 1};
  crossing.resize(17);
  crossing.push_back(0);
  Bytes crossing_segment = segment(0xC4, crossing);
  // Byte 3 of a segment is the low byte of its length. The payload has 18 bytes, so the length
  // falls from 20 to 19 and excludes the one value that the counts promise.
  crossing_segment[3] = static_cast<std::uint8_t>(crossing_segment[3] - 1);  // the value lies past the end
  Bytes dqt_left = dqt(0);
  dqt_left.push_back(0);
  // The length grows with the added byte, from 67 to 68, so the segment itself is well formed but
  // leaves one byte after a complete table.
  dqt_left[3] = static_cast<std::uint8_t>(dqt_left[3] + 1);
  Bytes dht_class2(17, 0);
  dht_class2[0] = 0x20;
  Bytes dqt16(129, 1);
  // The upper half of this byte selects 16-bit entries: 64 * 2 + 1 = 129 bytes, a complete table
  // that is refused for its precision.
  dqt16[0] = 0x10;
  struct Case {
    const char* what;
    Bytes data;
    int status;
  };
  // Damaged fields give -3, and data that ends too early gives -11. Frames or markers the reader
  // doesn't take give -14, among them factors 3 and 2, whose ratio is no whole divisor. Positive
  // results are accepted streams: a stream may end before any scan, and a JFIF segment without
  // units turns that 1 into 100.
  const Case cases[] = {
      {"empty", {}, -12},
      {"EOI first", kEoi, -12},
      {"arithmetic frame", fixture("arithmetic.jpg"), -14},
      {"SOF1", stream(sof(0xC1, 8, 16, 16, gray), scan1), -14},
      {"precision 12", stream(sof(0xC0, 12, 16, 16, gray), scan1), -3},
      {"five components", stream(sof(0xC0, 8, 16, 16, Bytes(15, 0x11)), scan1), -14},
      {"no component", stream(sof(0xC0, 8, 16, 16, {}), scan1), -3},
      {"sampling factor 0", stream(sof(0xC0, 8, 16, 16, {1, 0x01, 0}), scan1), -3},
      {"sampling factor 5", stream(sof(0xC0, 8, 16, 16, {1, 0x51, 0}), scan1), -3},
      {"factors 3 and 2", stream(sof(0xC0, 8, 16, 16, {1, 0x31, 0, 2, 0x21, 0}), sos({1, 0, 2, 0}, 0, 63, 0)), -14},
      {"over-full DHT", cat({kSoi, segment(0xC4, overfull)}), -3},
      {"DHT table past its segment", cat({kSoi, crossing_segment, kEoi}), -3},
      {"DHT class 2", cat({kSoi, segment(0xC4, dht_class2)}), -3},
      {"DQT with bytes left", cat({kSoi, dqt_left, kEoi}), -3},
      {"DQT 16-bit", cat({kSoi, segment(0xDB, dqt16)}), -3},
      {"DRI length 5", cat({kSoi, segment(0xDD, {0, 1, 0})}), -3},
      {"scan of fewer components, sequential", stream(sof(0xC0, 8, 16, 16, {1, 0x11, 0, 2, 0x11, 0}), scan1), -3},
      {"scan selector of no component", stream(sof(0xC0, 8, 16, 16, gray), sos({7, 0}, 0, 63, 0)), -3},
      {"scan with an undefined AC table", stream(sof(0xC0, 8, 16, 16, gray), sos({1, 0x01}, 0, 63, 0)), -3},
      {"progressive Se past 63", stream(sof(0xC2, 8, 16, 16, gray), sos({1, 0}, 1, 64, 0)), -3},
      {"progressive DC scan with Se 5", stream(sof(0xC2, 8, 16, 16, gray), sos({1, 0}, 0, 5, 0)), -3},
      {"progressive AC scan of two", stream(sof(0xC2, 8, 16, 16, {1, 0x11, 0, 2, 0x11, 0}), sos({1, 0, 2, 0}, 1, 5, 0)),
       -3},
      {"Al 14", stream(sof(0xC0, 8, 16, 16, gray), sos({1, 0}, 0, 63, 0x0E)), -3},
      {"restart marker before SOS", cat({kSoi, {0xFF, 0xD0}}), -14},
      {"JFXX code 0x12", cat({kSoi, segment(0xE0, {'J', 'F', 'X', 'X', 0, 0x12})}), -12},
      {"JFIF units 3", cat({kSoi, segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, 3, 0, 1, 0, 1, 0, 0})}), -3},
      {"JFIF cut short", cat({kSoi, segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, 1, 0})}), -3},
      {"length 0xFFFF", cat({kSoi, {0xFF, 0xFE, 0xFF, 0xFF}}), -11},
      {"ends inside a segment", cat({kSoi, {0xFF, 0xFE, 0x00, 0x10, 'a'}}), -11},
      {"EOI before SOS", cat({kSoi, dqt(0), kEoi}), 1},
      {"EOI after a JFIF without units",
       cat({kSoi, segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0}), kEoi}), 100},
  };
  for (const Case& c : cases) {
    Parse p(c.data);
    EXPECT_EQ(p.status, c.status) << c.what;
  }
  // Fill bytes before a marker are skipped by the codec's marker reader.
  Parse fill({0xFF, 0xFF, 0xD8, 0xFF, 0xD9});
  EXPECT_EQ(fill.status, tav::kOk);
}

TEST(JpegReadHeaders, HeightFromTheLineCountSegment) {
  // The frame declares a height of 0, so the real one has to be looked up beyond the scan data
  // before the scan can be used.
  const Bytes body = cat({kSoi, dqt(0), dht_standard(), sof(0xC0, 8, 0, 16, {1, 0x11, 0}), sos({1, 0x00}, 0, 63, 0)});
  // The search must step over FF 00, which is a data byte and not a marker, to reach the
  // line-count segment that holds 40.
  Bytes data = cat({body, {0x12, 0x34, 0xFF, 0x00}, segment(0xDC, {0, 40}), kEoi});
  Parse p(data);
  EXPECT_EQ(p.status, tav::kWarnJpegNoResolution);
  EXPECT_EQ(p.ctx->height, 40);
  EXPECT_EQ(p.ctx->last_line, 39);
  // The parser went back to the frame's end and then read the scan header.
  EXPECT_EQ(p.storage.tell(), static_cast<std::int32_t>(body.size()));
  // With no line-count segment before the end marker the height stays unknown, and the stream is
  // refused.
  Parse missing(cat({body, {0x12, 0x34}, kEoi}));
  EXPECT_EQ(missing.status, tav::kBadInput);
}

// The same bytes, which define no quantiser or Huffman table, are accepted or refused by the
// strict flag alone. Non-strict reading leaves room for tables that come from elsewhere.
TEST(JpegReadHeaders, NonStrictScanNeedsNoTables) {
  const Bytes data = cat({kSoi, sof(0xC0, 8, 16, 16, {1, 0x11, 0}), sos({1, 0x00}, 0, 63, 0)});
  EXPECT_EQ(Parse(data, false).status, 100);
  EXPECT_EQ(Parse(data, true).status, -3);
}

// Applied to the head record; the tests reach the thumbnail through next as a plain pointer and
// don't free it separately.
struct ProbeFree {
  void operator()(tavjpeg_probe_record* r) const { tavjpeg_probe_free(r); }
};

TEST(JpegProbe, ImagesAndThumbnails) {
  struct Case {
    const char* file;
    int thumb_w, thumb_h;
    std::uint32_t thumb_depth;
    int thumb_coding;
    int thumb_x_dpi;
  };
  // A thumbnail's resolution follows its width, so that it covers the same area as the picture.
  // The three rows come to 4 per column: 2 gives 8, 8 gives 32 and 3 gives 12, as 96 dpi over the
  // picture's 24 columns would.
  const Case cases[] = {
      {"base_color.jpg", 0, 0, 0, 0, 0},
      {"jfif_thumb.jpg", 2, 1, 24u << 16 | 8, 0, 8},
      {"jfxx_jpeg.jpg", 8, 8, 24u << 16 | 40, 32, 32},
      {"jfxx_rgb.jpg", 3, 2, 24u << 16 | 8, 0, 12},
  };
  for (const Case& c : cases) {
    Bytes data = fixture(c.file);
    ByteArrayInputStorage storage(data.data(), static_cast<std::int32_t>(data.size()));
    storage.skip(0);
    tav::detail::JpegStorageInput stream(&storage);
    std::unique_ptr<tavjpeg_probe_record, ProbeFree> list(tavjpeg_probe_new(&stream));
    ASSERT_NE(list, nullptr);
    // Probing has to leave the storage where it found it, so a caller can go on to read the
    // picture from the same position.
    EXPECT_EQ(storage.tell(), 0) << c.file;
    EXPECT_GT(list->status, 0) << c.file;
    EXPECT_EQ(list->kind, 1);
    EXPECT_EQ(list->width, 24);
    EXPECT_EQ(list->depth_code, 24u << 16 | 40) << c.file;
    EXPECT_EQ(list->coding, 32);
    // A zero width in the table stands for a file without a thumbnail, whose list must end after
    // the picture itself.
    if (!c.thumb_w) {
      EXPECT_EQ(list->next, nullptr) << c.file;
      continue;
    }
    ASSERT_NE(list->next, nullptr) << c.file;
    const tavjpeg_probe_record* t = list->next;
    EXPECT_EQ(t->kind, 2);
    EXPECT_EQ(t->width, c.thumb_w) << c.file;
    EXPECT_EQ(t->height, c.thumb_h) << c.file;
    EXPECT_EQ(t->depth_code, c.thumb_depth) << c.file;
    EXPECT_EQ(t->coding, c.thumb_coding) << c.file;
    EXPECT_EQ(t->x_resolution, c.thumb_x_dpi) << c.file;
  }
  // A gray stream without a kind maps 0xFFFF to gray; a thumbnail before any frame has no resolution.
  const Bytes no_frame =
      cat({kSoi, segment(0xE0, {'J', 'F', 'X', 'X', 0, 0x13, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), kEoi});
  // The segment holds a 2 x 2 thumbnail of three bytes per pixel, 12 in all. With no frame there
  // is no picture width to scale by, which is why both resolutions stay 0.
  ByteArrayInputStorage storage(no_frame.data(), static_cast<std::int32_t>(no_frame.size()));
  tav::detail::JpegStorageInput stream(&storage);
  std::unique_ptr<tavjpeg_probe_record, ProbeFree> list(tavjpeg_probe_new(&stream));
  ASSERT_NE(list->next, nullptr);
  EXPECT_EQ(list->next->x_resolution, 0);
  EXPECT_EQ(list->next->y_resolution, 0);
}

// ---- writing ----

struct Written {
  // A capacity below the buffer's 4096 bytes makes the writer run out of room at a chosen point.
  // The tables must be built before the headers are written, since the writer copies them into the
  // stream.
  Written(int components, int app_mode, std::uint32_t declared, std::int32_t capacity = 4096) : buffer(4096) {
    ctx.reset(tavjpeg_tables_new());
    ctx->component_count = static_cast<std::int16_t>(components);
    ctx->app_kind = app_mode;
    ctx->declared_depth_code = declared;
    ctx->width = 0x0123;
    ctx->height = 0x0045;
    ctx->x_resolution = 300;
    ctx->y_resolution = 200;
    // With three components the first gets factors 2 x 2 and the others 1 x 1; a single component
    // gets 1 x 1.
    for (int i = 0; i < 3; ++i) ctx->h[i] = ctx->v[i] = i == 0 && components == 3 ? 2 : 1;
    // The writer stores table positions through these pointers, which lead into this object.
    // Entries it doesn't use keep their initial 0.
    for (int i = 0; i < 9; ++i) ctx->table_offsets[i] = &offsets[i];
    // Quality 50 leaves the default tables unscaled, which lets the expected bytes be taken
    // straight from them.
    EXPECT_EQ(tavjpeg_scale_quant_tables(ctx.get(), -50), 1);
    EXPECT_EQ(tavjpeg_init_encoder_huffman(ctx.get()), 1);
    ByteArrayOutputStorage out(buffer.data(), capacity);
    tav::detail::JpegStorageOutput stream(&out);
    ctx->stream = &stream;
    status = tavjpeg_write_headers(ctx.get());
    // The stream and its storage are locals of this constructor while the context lives on, so the
    // pointer is cleared before it would dangle.
    ctx->stream = nullptr;
    // Cuts the buffer to the bytes written, so that comparing it with an expected vector checks
    // the length as well.
    buffer.resize(static_cast<std::size_t>(out.tell()));
  }
  Bytes buffer;
  HeadersContext ctx;
  std::uint32_t offsets[9] = {};
  int status = tav::kError;
};

Bytes tables_in_zigzag(const std::uint32_t* natural) {
  Bytes b;
  // Tables are kept in natural order but written in zigzag order: stream position 2 takes natural
  // entry 8, the first of the second row.
  for (int j = 0; j < 64; ++j) b.push_back(static_cast<std::uint8_t>(natural[tavjpeg_zigzag()[j]]));
  return b;
}

// Takes the table number first and the class and id byte second, the reverse of standard_table.
Bytes huffman(int which, int class_index) { return standard_table(class_index, which); }

TEST(JpegWriteHeaders, ThreeComponentsByteExact) {
  Written w(3, 0, 24u << 16 | 40);
  ASSERT_EQ(w.status, tav::kOk);
  // Version 1.2, unit 1 for dots per inch, then 0x012C = 300 and 0x00C8 = 200, and a thumbnail of
  // 0 x 0.
  const Bytes jfif = {'J', 'F', 'I', 'F', 0, 1, 2, 1, 0x01, 0x2C, 0x00, 0xC8, 0, 0};
  Bytes q = {0};
  Bytes lum = tables_in_zigzag(tavjpeg_default_luminance());
  q.insert(q.end(), lum.begin(), lum.end());
  q.push_back(1);
  Bytes chr = tables_in_zigzag(tavjpeg_default_chrominance());
  q.insert(q.end(), chr.begin(), chr.end());
  // The Huffman tables go out in pairs, DC 0 with AC 0 and then DC 1 with AC 1, all in one
  // segment. Both quantiser tables likewise share a segment, and the component ids start at 0.
  const Bytes expected = cat(
      {kSoi, segment(0xE0, jfif),
       segment(0xC4, cat({huffman(0, 0x00), huffman(2, 0x10), huffman(1, 0x01), huffman(3, 0x11)})), segment(0xDB, q),
       segment(0xDD, {0, 0}), segment(0xC0, {8, 0x00, 0x45, 0x01, 0x23, 3, 0, 0x22, 0, 1, 0x11, 1, 2, 0x11, 1}),
       segment(0xDA, {3, 0, 0x00, 1, 0x11, 2, 0x11, 0, 63, 0})});
  EXPECT_EQ(w.buffer, expected);
  // Quantisation offsets point at the identifying byte, Huffman offsets at the 16 counts.
  const struct {
    int word;
    int byte;
    int next;
  } offsets[] = {{0, 0x00, 16}, {1, 0x01, 17}, {2, 0x01, 17}, {3, 0, 1}, {4, 0, 3},
                 {5, 0, 3},     {6, 0, 2},     {7, 0, 2},     {8, 0, 2}};
  for (const auto& o : offsets) {
    const std::uint32_t at = w.offsets[o.word];
    ASSERT_LT(at + 1, w.buffer.size()) << o.word;
    EXPECT_EQ(w.buffer[at], o.byte) << "word " << o.word + 10;
    EXPECT_EQ(w.buffer[at + 1], o.next) << "word " << o.word + 10;
  }
  // The byte before the counts is the class and id byte, 0x00 for DC 0 and 0x11 for AC 1, which
  // shows that the offset is exact and not merely near a similar pair.
  EXPECT_EQ(w.buffer[w.offsets[3] - 1], 0x00);
  EXPECT_EQ(w.buffer[w.offsets[7] - 1], 0x11);
  // This position must lead to the two height bytes in the frame header, 0x0045, since it is where
  // a line count can be written later.
  EXPECT_EQ(w.buffer[w.ctx->line_count_position], 0x00);
  EXPECT_EQ(w.buffer[w.ctx->line_count_position + 1], 0x45);
}

TEST(JpegWriteHeaders, OneComponentByteExact) {
  Written w(1, 4, 8u << 16 | 72);
  ASSERT_EQ(w.status, tav::kOk);
  Bytes q = {0};
  Bytes lum = tables_in_zigzag(tavjpeg_default_luminance());
  q.insert(q.end(), lum.begin(), lum.end());
  // This application segment carries a single resolution, 0x012C = 300, taken from the horizontal
  // value; the vertical 200 doesn't appear.
  const Bytes expected =
      cat({kSoi, segment(0xE1, {'G', '3', 'F', 'A', 'X', 0, 0x07, 0xCA, 0x01, 0x2C}),
           segment(0xC4, cat({huffman(0, 0x00), huffman(2, 0x10)})), segment(0xDB, q), segment(0xDD, {0, 0}),
           segment(0xC0, {8, 0x00, 0x45, 0x01, 0x23, 1, 0, 0x11, 0}), segment(0xDA, {1, 0, 0x00, 0, 63, 0})});
  EXPECT_EQ(w.buffer, expected);
  EXPECT_EQ(w.offsets[1], 0u);  // only words 10, 13 and 16 for one component
  EXPECT_EQ(w.offsets[4], 0u);
  EXPECT_NE(w.offsets[6], 0u);
}

TEST(JpegWriteHeaders, AppSegmentByModeAndColour) {
  struct Case {
    int mode;
    std::uint32_t declared;
    int app;  // 0 none
  };
  // Mode 1 asks for APP0 and mode 4 for APP1, while 8 and 2 give neither. Mode 0 chooses by
  // colour: low halves 39 and 71 give APP1 and 72 gives none.
  const Case cases[] = {{1, 8u << 16 | 71, 0xE0},  {4, 24u << 16 | 40, 0xE1}, {8, 24u << 16 | 40, 0},
                        {0, 24u << 16 | 39, 0xE1}, {0, 8u << 16 | 71, 0xE1},  {0, 8u << 16 | 72, 0},
                        {2, 24u << 16 | 8, 0}};
  for (const Case& c : cases) {
    Written w(1, c.mode, c.declared);
    ASSERT_EQ(w.status, tav::kOk);
    // Byte 3 is the code of the first marker after the two-byte start marker. Without an
    // application segment the Huffman tables come first, hence 0xC4.
    EXPECT_EQ(w.buffer[3], c.app ? c.app : 0xC4) << c.mode << " " << (c.declared & 0xFFFF);
  }
}

TEST(JpegWriteHeaders, FailedWriteGivesStreamFailure) {
  // The full headers take 613 bytes, so all these capacities are too small. 0 and 1 fail in the
  // start marker, 30 and 300 within the Huffman tables, and 600 in the scan header that begins at
  // 599, so a failure in the very last segment must be reported too.
  for (std::int32_t capacity : {0, 1, 30, 300, 600}) {
    Written w(3, 1, 24u << 16 | 40, capacity);
    EXPECT_EQ(w.status, tav::kIOFailure) << capacity;
  }
}

// The parser reads the writer's headers back.
TEST(JpegWriteHeaders, ParserReadsThemBack) {
  Written w(3, 1, 24u << 16 | 40);
  Parse p(w.buffer);
  EXPECT_EQ(p.status, tav::kOk);
  EXPECT_EQ(p.ctx->width, 0x123);
  EXPECT_EQ(p.ctx->height, 0x45);
  EXPECT_EQ(p.ctx->x_resolution, 300);
  EXPECT_EQ(p.ctx->y_resolution, 200);
  // The writer was given factors 2 and 1; the reader turns them into a divisor, 2 / 1 = 2.
  EXPECT_EQ(p.ctx->divisors[1], 2);
  EXPECT_EQ(p.ctx->depth_code, 24u << 16 | 40);
  // The second table comes back unscaled, as it was written at quality 50, and starts with the
  // chrominance default of 17.
  EXPECT_EQ(p.ctx->quant[1].values[0], 17u);
}

}  // namespace
