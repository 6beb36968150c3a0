// The codec table: the keys its lookups rely on, and every bi-level codec the writer codes read
// back bit for bit by the reader through the same rows.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "support/lines.h"
#include "support/status_seam.h"
#include "tav/core/memory_storage.h"
#include "tav/tiff/tiff6_header.h"
#include "tav/tiff/tiff_codecs.h"
#include "tav/tiff/tiff_codes.h"
#include "tav/tiff/write_tiff.h"
#include "tiff/read_support.h"
#include "tiff/write_support.h"

namespace {

using tav::tiff::t4::k2D;

std::uint32_t t4_of(const TavTIFFCodec& c) { return c.two_dimensional ? k2D : 0; }

}  // namespace

TEST(TIFFCodecs, RowsAreFoundByTheirKeysAndAgreePerEncodeType) {
  std::set<std::pair<std::uint32_t, bool>> keys;
  std::set<std::string> names;
  std::set<std::int32_t> written;
  for (const TavTIFFCodec& c : tav_tiff_codecs()) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(keys.insert({c.compression, c.two_dimensional}).second);
    EXPECT_TRUE(names.insert(c.name).second);
    // Only Compression 3 tells its coding by T4Options.
    EXPECT_TRUE(!c.two_dimensional || c.compression == tav::tiff::compression::kCCITTT4);
    EXPECT_EQ(tav_tiff_codec(c.compression, t4_of(c)), &c);
    EXPECT_NE(c.decode_piece, nullptr);
    EXPECT_TRUE(c.delivers == kTavRaw || c.delivers == kTavRLE);
    EXPECT_TRUE(!c.writes || c.encode_strip);
    if (c.written_for_coding) {
      EXPECT_TRUE(written.insert(c.encode_type).second);
    }
    // The readers find a piece's decoder by its encode type: rows sharing one must agree on it.
    const TavTIFFCodec* by_coding = tav_tiff_codec_of_coding(c.encode_type);
    ASSERT_NE(by_coding, nullptr);
    EXPECT_EQ(by_coding->encode_type, c.encode_type);
    EXPECT_EQ(by_coding->decode_piece, c.decode_piece);
    EXPECT_EQ(by_coding->decode_coded, c.decode_coded);
    EXPECT_EQ(by_coding->delivers, c.delivers);
    // A page moves between the rows of one Compression by its T4Options: they take the same links.
    const TavTIFFCodec* first = tav_tiff_codec(c.compression);
    EXPECT_EQ(first->accepts, c.accepts);
    EXPECT_EQ(first->refuses, c.refuses);
    EXPECT_EQ(first->coded_gray, c.coded_gray);
    EXPECT_TRUE(c.accepts_coding(kTavRaw));
    EXPECT_TRUE(!c.writes || c.accepts_coding(c.encode_type));
  }
  EXPECT_EQ(tav_tiff_codec(8), nullptr);
  EXPECT_EQ(tav_tiff_codec_of_coding(kTavRLE), nullptr);
}

TEST(TIFFCodecs, APagesCompressionGivesTheRowsEncodeTypeAndBack) {
  tavtest::StatusScope scope(true);
  for (const TavTIFFCodec& c : tav_tiff_codecs()) {
    SCOPED_TRACE(c.name);
    TavTIFF6Header page(0x4949);
    page.compression = c.compression;
    page.t4_options = t4_of(c);
    EXPECT_EQ(page.encode_type(), c.encode_type);
    TavTIFF6Header back(0x4949);
    ASSERT_TRUE(back.set_compression_from_coding(c.encode_type));
    const TavTIFFCodec* row = tav_tiff_codec(back.compression.code(), back.t4_options);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->encode_type, c.encode_type);
    EXPECT_TRUE(row->written_for_coding);
  }
  EXPECT_TRUE(scope.messager.reports.empty());
}

TEST(TIFFCodecs, EveryBilevelCodecTheWriterCodesReadsBackBitForBit) {
  const int w = 203, h = 37;
  const TavHeader source = writetest::bilevel_header(w, h, true);
  const writetest::Lines lines = writetest::bilevel_lines(w, h, 5);
  int tried = 0;
  for (const TavTIFFCodec& c : tav_tiff_codecs()) {
    if (!c.writes) continue;
    TavWriteTIFFOption option(200, 200, 0, 0, nullptr);
    option.compression = c.compression;
    option.t4_options = t4_of(c);
    if (!option.accepts(source)) continue;
    SCOPED_TRACE(c.name);
    ++tried;
    MemoryOutputStorage out(4096);
    TavRoot* writer = TavWriteTIFF::create(writetest::lines_link(source, lines), &out, &option);
    ASSERT_NE(writer, nullptr);
    EXPECT_GT(writetest::run_writer(writer), 0);
    const writetest::Bytes file = tavtest::contents(out);
    const auto pages = writetest::read_pages(file);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].compression, c.compression);
    TavHeader got;
    EXPECT_EQ(readtest::read_tiff(file, 0, &got), lines);
    EXPECT_EQ(got.width, w);
    EXPECT_EQ(got.height, h);
  }
  // CCITT RLE, T.4 MH and MR, T.6, JBIG T.85 and PackBits.
  EXPECT_EQ(tried, 6);
}
