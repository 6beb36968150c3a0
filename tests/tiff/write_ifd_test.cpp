/*
 * Checks how a page's TIFF directory is laid out in bytes: entry order, values inline or out of
 * line, padding, reuse of a built entry list, and strip offsets and counts patched after the data.
 * The first test runs a complete page writer; the others drive a TavWriteTIFFHeader directly,
 * completed from options and a source description. Where a directory is written it follows the
 * 8-byte file header in a byte array, and is then compared with hand-built bytes or parsed again.
 * Strip data go between strip_start and strip_end, after write_ifd, since patching needs a
 * directory that is already stored.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/status_seam.h"
#include "tav/core/memory_storage.h"
#include "tav/tiff/write_tiff.h"
#include "tiff/tiff_bytes.h"
#include "tiff/write_support.h"

using namespace writetest;
using tifftest::TiffBytes;

namespace {

// A header completed from a link's description, as a page writer makes it.
TavWriteTIFFHeader page_header(const TavWriteTIFFOption& option, const TavHeader& h) {
  return TavWriteTIFFHeader(TavWriteTIFFOption(option, h), h, 0x4949);
}

// The IFD of a header written at position 8 of a fresh storage; answers the storage's bytes.
Bytes written_ifd(TavWriteTIFFHeader& header, std::uint32_t* written = nullptr) {
  // Filled with 0xEE so that a pad byte or value the writer forgets to store shows up as nonzero
  // instead of passing for a written 0.
  std::vector<std::uint8_t> buffer(4096, 0xEE);
  ByteArrayOutputStorage out(buffer.data(), static_cast<std::int32_t>(buffer.size()));
  // The file header takes 8 bytes and names offset 8 as the first directory, so write_ifd must
  // start exactly where this call leaves the position.
  TavWriteTIFFImageFileHeader(0x4949, 8).write(&out);
  const std::uint32_t n = header.write_ifd(&out);
  if (written) *written = n;
  // The end of the file is taken from the write position, so write_ifd has to leave the storage at
  // the end of what it wrote.
  return Bytes(buffer.begin(), buffer.begin() + out.tell());
}

TavHeader rgb_header(int w, int h) {
  TavHeader hd;
  hd.width = w;
  hd.height = h;
  hd.bits_per_sample = 8;
  hd.samples_per_pixel = 3;
  hd.color_type = TavColorType::default_rgb();
  return hd;
}

}  // namespace

TEST(WriteIFD, DefaultOneStripBilevelPageIsGolden) {
  std::vector<std::uint8_t> buffer(4096, 0xEE);
  ByteArrayOutputStorage out(buffer.data(), static_cast<std::int32_t>(buffer.size()));
  // A row of 100 one-bit pixels takes 13 bytes, so 25 rows give the 325 bytes expected in
  // StripByteCounts (279).
  const Lines lines = bilevel_lines(100, 25, 3);
  // The null option makes the writer choose its defaults; the expected entries below show them:
  // 200 by 200 dpi, no compression and one strip of all 25 rows.
  TavRoot* w = tav_create_write_tiff(lines_link(bilevel_header(100, 25, true), lines), &out, nullptr);
  ASSERT_NE(w, nullptr);
  run_writer(w);
  // 15 entries and two rationals: the data start at 8 + 202.
  TiffBytes t(false);
  t.ifd({t.field(254, 4, {0}, 4), t.field(256, 4, {100}, 4), t.field(257, 4, {25}, 4), t.field(258, 3, {1}, 2),
         t.field(259, 3, {1}, 2), t.field(262, 3, {0}, 2), t.field(266, 3, {1}, 2), t.field(273, 4, {210}, 4),
         t.field(274, 3, {1}, 2), t.field(277, 3, {1}, 2), t.field(278, 4, {25}, 4), t.field(279, 4, {325}, 4),
         t.field(282, 5, {200, 1}, 8), t.field(283, 5, {200, 1}, 8), t.field(296, 3, {2}, 2)});
  ASSERT_EQ(t.bytes().size(), 210u);
  const std::int32_t size = out.tell();
  ASSERT_EQ(size, 210 + 325);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 210), t.bytes());
  // Uncompressed rows are stored back to back with nothing between them, so joining the source
  // lines must give the strip exactly.
  Bytes data;
  for (const Bytes& l : lines) data.insert(data.end(), l.begin(), l.end());
  EXPECT_EQ(Bytes(buffer.begin() + 210, buffer.begin() + size), data);
}

TEST(WriteIFD, ThreeSampleIFDIs208BytesWithValuesInEntryOrder) {
  TavWriteTIFFHeader h = page_header(TavWriteTIFFOption(72, 96, 0, 0, nullptr), rgb_header(5, 4));
  // The size is 2 + 15 * 12 + 4 = 186 bytes of directory, plus 6 for three BitsPerSample shorts
  // and 16 for two rationals. It is known before anything is written, which lets the strip offset
  // be computed as 8 + 208 = 216.
  EXPECT_EQ(h.ifd_size(), 208u);
  std::uint32_t n = 0;
  const Bytes file = written_ifd(h, &n);
  EXPECT_EQ(n, 208u);
  TiffBytes t(false);
  // Out-of-line values follow the order of their entries, so the three shorts of 258 come before
  // the rationals of 282 and 283. The strip holds 5 * 3 * 4 = 60 bytes.
  t.ifd({t.field(254, 4, {0}, 4), t.field(256, 4, {5}, 4), t.field(257, 4, {4}, 4), t.field(258, 3, {8, 8, 8}, 2),
         t.field(259, 3, {1}, 2), t.field(262, 3, {2}, 2), t.field(266, 3, {1}, 2), t.field(273, 4, {216}, 4),
         t.field(274, 3, {1}, 2), t.field(277, 3, {3}, 2), t.field(278, 4, {4}, 4), t.field(279, 4, {60}, 4),
         t.field(282, 5, {72, 1}, 8), t.field(283, 5, {96, 1}, 8), t.field(296, 3, {2}, 2)});
  EXPECT_EQ(file, t.bytes());
}

TEST(WriteIFD, ConditionalEntriesInlineAndOutOfLineValuesAndPadding) {
  TavWriteTIFFOption o(200, 200, 1, 0, nullptr);
  o.image_description = "abcd";  // fits the value field
  o.make = "Makers!";            // 7 bytes out of line, then a pad byte
  o.software = "abc";
  o.rights_notice = "xy";
  o.threshholding = 2;
  o.clean_fax_data = 1;
  o.page_number = {1, 3};
  TavWriteTIFFHeader h = page_header(o, bilevel_header(16, 2, true));
  const Bytes file = written_ifd(h);
  const auto pages = read_pages(file);
  ASSERT_EQ(pages.size(), 1u);
  const Page& p = pages[0];
  std::vector<std::uint32_t> tags;
  for (const auto& e : p.entries) tags.push_back(e.tag);
  // TIFF wants entries in ascending tag order, so the optional ones must be merged among the fixed
  // ones and not appended after them.
  EXPECT_EQ(tags, (std::vector<std::uint32_t>{254, 256, 257, 258, 259, 262, 263, 266, 270, 271, 273,  274,
                                              277, 278, 279, 282, 283, 292, 296, 297, 305, 327, 33432}));
  const auto* desc = p.entry(270);
  EXPECT_EQ(desc->count, 4u);
  // The description is entry 8 counting from 0: skip the 2-byte entry count, eight 12-byte
  // entries, then the 8 bytes of tag, type and count to reach its value field. Four characters
  // fill that field, and the count includes no terminating NUL.
  EXPECT_EQ(std::memcmp(&file[p.offset + 2 + 12 * 8 + 8], "abcd", 4), 0);
  const auto* make = p.entry(271);
  EXPECT_EQ(make->count, 7u);
  EXPECT_EQ(std::memcmp(&file[make->value], "Makers!", 7), 0);
  // The seven characters end at an odd distance from their even start, so a zero byte follows. The
  // next out-of-line value, the XResolution rational, then begins at make->value + 8.
  EXPECT_EQ(file[make->value + 7], 0);
  EXPECT_EQ(p.entry(282)->value, make->value + 8);
  EXPECT_EQ(p.entry(305)->count, 3u);
  EXPECT_EQ(p.entry(33432)->count, 3u);
  EXPECT_EQ(p.entry(327)->type, 3u);
  EXPECT_EQ(p.entry(297)->count, 2u);
  // Two shorts share the 4-byte value field. Read as one little-endian long, page 1 lands in the
  // low half and total 3 in the high half.
  EXPECT_EQ(p.value(297), 1u | (3u << 16));
  EXPECT_EQ(file.size() % 2, 0u);
}

// The ink names go under InkNames (333), where libtiff looks for them, not TargetPrinter (337).
TEST(WriteIFD, InkNamesAreWrittenUnderTheirTag) {
  TavWriteTIFFOption o(200, 200, 1, 0, nullptr);
  TavWriteTIFFHeader h = page_header(o, bilevel_header(16, 2, true));
  // The explicit length of 10 keeps the NUL between the names (4 + 1 + 5); building the string
  // from the literal alone would stop at "Cyan". Ten bytes exceed the value field, so ink->value
  // is a file offset.
  h.ink_names = std::string("Cyan\0Black", 10);
  const Bytes file = written_ifd(h);
  const auto pages = read_pages(file);
  ASSERT_EQ(pages.size(), 1u);
  const auto* ink = pages[0].entry(333);
  ASSERT_NE(ink, nullptr);
  EXPECT_EQ(ink->type, 2u);
  EXPECT_EQ(ink->count, 10u);  // as every string of this writer: its characters
  EXPECT_EQ(std::memcmp(&file[ink->value], "Cyan\0Black", 10), 0);
  EXPECT_EQ(pages[0].entry(337), nullptr);
}

TEST(WriteIFD, FixedCountsRefuseShortAttributes) {
  tavtest::StatusScope scope(true);
  TavWriteTIFFOption o(200, 200, 0, 0, nullptr);
  // PageNumber needs two values, the page and the total. With one given, create_ifd must report
  // -13 and answer false rather than emit an entry of the wrong count.
  o.page_number = {1};
  TavWriteTIFFHeader h = page_header(o, bilevel_header(8, 2, true));
  EXPECT_FALSE(h.create_ifd());
  EXPECT_TRUE(scope.messager.has(-13, "TavWriteTIFFHeader::create_ifd()"));
}

TEST(WriteIFD, UnchangedAttributesReuseTheListAndChangesRebuildIt) {
  TavWriteTIFFHeader h = page_header(TavWriteTIFFOption(200, 200, 0, 0, nullptr), bilevel_header(8, 2, true));
  // The first write builds the entry list that the mark below is put on.
  written_ifd(h);
  // Mark the built list: a rebuild would lose the mark.
  const_cast<TavWriteTIFFIFDEntry&>(h.ifd().entries[0]).value = 77;
  EXPECT_EQ(read_pages(written_ifd(h))[0].value(254), 77u);
  // A change is judged by value, not by the act of assigning: storing the same 0 again must keep
  // the marked list, while the 1 stored below must rebuild it and drop the 77.
  h.new_subfile_type = 0;  // same value: no change
  EXPECT_EQ(read_pages(written_ifd(h))[0].value(254), 77u);
  h.new_subfile_type = 1;
  EXPECT_EQ(read_pages(written_ifd(h))[0].value(254), 1u);
}

TEST(WriteIFD, GlobalParametersIFDComesBetweenThePageIFDAndTheData) {
  TavWriteTIFFHeader h = page_header(TavWriteTIFFOption(200, 200, 0, 0, nullptr), bilevel_header(8, 2, true));
  auto* g = new TavWriteTIFFGlobalParameters();
  g->profile_type = 2;
  g->mode_number = 1;
  g->version_year = {'1', '9', '9', '8'};
  h.global_parameters_handle = TavCountedPtr<TavTIFFGlobalParameters>(g);
  // Setting the public field does not touch the snapshot, which still holds its initial value
  // until a directory is built; the difference is how a change can be noticed.
  EXPECT_EQ(g->snapshot.mode_number, -12345);
  const Bytes file = written_ifd(h);
  const auto pages = read_pages(file);
  ASSERT_EQ(pages.size(), 1u);
  const std::uint32_t gp = pages[0].value(400);
  // The page directory now has 16 entries, the usual 15 plus tag 400. The 8-byte header, 16 * 12
  // bytes of entries, 6 for count and next link, and 16 for two rationals put the second directory
  // at 222.
  EXPECT_EQ(gp, 8 + 12 * 16 + 6 + 16u);
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  DataInput in(&s, 1);
  s.seek_from_begin(static_cast<std::int32_t>(gp));
  TavReadTIFFImageFileDirectory d;
  ASSERT_EQ(d.read(in, true), 3u);
  EXPECT_EQ(d.entries[0].tag, 401u);
  EXPECT_EQ(d.entries[1].tag, 404u);
  EXPECT_EQ(d.entries[2].tag, 405u);
  EXPECT_EQ(d.entries[2].type, 1u);
  // Three entries take 12 * 3 + 6 = 42 bytes and the four version characters fit inline, so the
  // strip data start at 222 + 42 = 264. No strip was written, so the file ends there too.
  EXPECT_EQ(pages[0].strip_offsets[0], gp + 12 * 3 + 6u);
  EXPECT_EQ(file.size(), pages[0].strip_offsets[0]);
}

TEST(WriteIFD, SeveralStripsPatchOutOfLineSlotsAndJpegLengthIsPatched) {
  // PackBits in three strips: offsets and counts out of line, known offset 0 only.
  TavWriteTIFFHeader h = page_header(TavWriteTIFFOption(200, 200, 10, 2, nullptr), bilevel_header(8, 5, true));
  std::vector<std::uint8_t> buffer(1024, 0xEE);
  ByteArrayOutputStorage out(buffer.data(), static_cast<std::int32_t>(buffer.size()));
  TavWriteTIFFImageFileHeader(0x4949, 8).write(&out);
  h.write_ifd(&out);
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(h.strip_start(&out));
    // Strip k gets k + 1 bytes, so the three lengths differ and a count or offset patched into the
    // wrong slot is noticed.
    for (int i = 0; i <= k; ++i) out.put(k);
    ASSERT_TRUE(h.strip_end(&out));
  }
  const Bytes file(buffer.begin(), buffer.begin() + out.tell());
  const auto p = read_pages(file)[0];
  // Three longs need 12 bytes and cannot sit in the 4-byte value field, so the patches must go to
  // the array the entry points to and not to the entry itself.
  EXPECT_TRUE(p.entry(273)->has_offset());
  const std::uint32_t data = p.strip_offsets[0];
  EXPECT_EQ(p.strip_offsets, (std::vector<std::uint32_t>{data, data + 1, data + 3}));
  EXPECT_EQ(p.byte_counts, (std::vector<std::uint32_t>{1, 2, 3}));

  // Compression 6, one strip: the interchange format is the strip and its length is patched.
  TavHeader gray;
  gray.width = 8;
  gray.height = 8;
  gray.bits_per_sample = 8;
  gray.samples_per_pixel = 1;
  gray.color_type = TavColorType::default_gray();
  TavWriteTIFFOption jo(200, 200, 0, 0, nullptr);
  // Compression is set directly, apart from the coding type of 0, so the header alone is exercised
  // and ten arbitrary bytes can stand as the strip.
  jo.compression = 6;
  TavWriteTIFFHeader j(TavWriteTIFFOption(jo, gray), gray, 0x4949);
  ByteArrayOutputStorage out2(buffer.data(), static_cast<std::int32_t>(buffer.size()));
  TavWriteTIFFImageFileHeader(0x4949, 8).write(&out2);
  j.write_ifd(&out2);
  ASSERT_TRUE(j.strip_start(&out2));
  for (int i = 0; i < 10; ++i) out2.put(i);
  ASSERT_TRUE(j.strip_end(&out2));
  const auto q = read_pages(Bytes(buffer.begin(), buffer.begin() + out2.tell()))[0];
  // Tags 513 and 514 give the offset and length of the JPEG stream. They must agree with the
  // strip's own offset and count, as both describe the same ten bytes.
  EXPECT_EQ(q.value(513), q.strip_offsets[0]);
  EXPECT_EQ(q.value(514), 10u);
  EXPECT_EQ(q.byte_counts, (std::vector<std::uint32_t>{10}));
}
