// The LZW decoder called directly: hand-packed code streams for the format's corner cases, and
// streams from a plain reference encoder for whole images in every code order and width rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "codecs/lzw_model.h"
#include "tav/codecs/lzw/detail/lzw_decode.h"
#include "tav/core/memory_storage.h"

namespace {

using lzwtest::Bytes;
using lzwtest::Code;

// A node over its own copy of the bytes.
class Decoder {
 public:
  Decoder(Bytes data, std::int32_t width, std::int32_t height, std::int32_t variant, std::int32_t size = 8,
          std::int32_t first = 0, std::int32_t count = 0x7FFFFFFF, std::int32_t row_bytes = 0, std::int32_t lsb = 0,
          std::int32_t depth_bits = 8)
      : data_(std::move(data)), storage_(data_.data(), static_cast<std::int32_t>(data_.size())) {
    // The storage is built on data_'s bytes, so data_ must be declared before storage_ and outlive
    // the stream. The size also comes from data_, since the parameter has been moved from by then.
    stream_ = tavCreateStreamByLorvenaInputStorage(&storage_);
    TessalyImageInfo info{width, height, depth_bits << 16 | 0x48, 0, nullptr};
    // A row_bytes of 0 is replaced by width here, so this helper cannot hand a 0 to the factory;
    // FactoryRefusals calls the factory directly for that.
    node_ = tavlzw_decoder_new(stream_, first, count, &info, row_bytes ? row_bytes : width, size, variant, lsb);
  }
  // The node was created over the stream, so it goes first and the stream is closed after it.
  ~Decoder() {
    if (node_) node_->free(node_);
    stream_->close(stream_);
  }
  TessalyNode* node() const { return node_; }
  std::int32_t line(std::uint8_t* buffer) const { return node_->line(node_, buffer); }
  // Lines until the first failure; the statuses seen in status.
  std::vector<Bytes> lines(int n, int bytes, std::vector<std::int32_t>* status = nullptr) const {
    std::vector<Bytes> out;
    // The loop makes all n calls even after one fails. So status gets n entries, while the result
    // holds just the lines that returned 1.
    for (int i = 0; i < n; ++i) {
      // Prefilling with 0xEE makes bytes the decoder leaves unwritten show up as a mismatch,
      // unless 0xEE is the expected value there.
      Bytes b(static_cast<std::size_t>(bytes), 0xEE);
      const std::int32_t s = line(b.data());
      if (status) status->push_back(s);
      if (s == 1) out.push_back(b);
    }
    return out;
  }

 private:
  Bytes data_;
  ByteArrayInputStorage storage_;
  LorvenaStream* stream_ = nullptr;
  TessalyNode* node_ = nullptr;
};

// Codes are packed least significant bit first, then cut into sub-blocks, the form the GIF variant
// reads.
Bytes gif(std::vector<Code> codes) { return lzwtest::sub_blocks(lzwtest::pack(codes, true)); }

// The generator's output is reduced with a plain modulo, not a library distribution, so a seed
// gives the same bytes with every standard library. Results lie in 0 to values - 1.
Bytes random_bytes(std::size_t n, unsigned seed, int values = 256) {
  std::mt19937 g(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(g() % static_cast<unsigned>(values));
  return out;
}

TEST(TavLZWDecoder, HandPackedStreams) {
  struct Case {
    const char* what;
    std::int32_t size;
    std::vector<Code> codes;
    Bytes expected;
  };
  // In the first case 65 then 66 creates entry 258 = {65, 66}, which the next code replays. In the
  // second, 258 arrives before it exists and so means the previous string plus its own first byte,
  // {65, 65}. In the last, entries 6 and 7 fill the 3-bit range, so the clear code 4 is written
  // with 4 bits; after it the width is 3 again and 6 is once more the next entry.
  const Case cases[] = {
      {"entries made from earlier codes", 8, {{256, 9}, {65, 9}, {66, 9}, {258, 9}, {257, 9}}, {65, 66, 65, 66}},
      {"a code equal to the next entry", 8, {{256, 9}, {65, 9}, {258, 9}, {257, 9}}, {65, 65, 65}},
      {"minimum size 1: clear 2, end 3, first entry 4, width 3",
       1,
       {{2, 3}, {1, 3}, {0, 3}, {4, 3}, {5, 3}, {3, 3}},
       {1, 0, 1, 0, 0, 1}},
      {"a clear code in the middle restarts the table",
       2,
       {{4, 3}, {1, 3}, {1, 3}, {6, 3}, {4, 4}, {2, 3}, {6, 3}, {5, 3}},
       {1, 1, 1, 1, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto n = static_cast<std::int32_t>(c.expected.size());
    // The image is one line as wide as the expected output, so a single line call checks the whole
    // stream.
    Decoder d(gif(c.codes), n, 1, kTavLZWVariantGIF, c.size);
    ASSERT_EQ(d.node()->status, 1);
    Bytes line(c.expected.size());
    EXPECT_EQ(d.line(line.data()), 1);
    EXPECT_EQ(line, c.expected);
  }
}

// After clear, n literal codes at 9 bits, then one at 10 bits: the width must grow exactly where
// the variant says (512 entries for GIF, 511 for TIFF), in either bit order.
TEST(TavLZWDecoder, CodeWidthGrowsAtTheVariantsLimit) {
  struct Case {
    std::int32_t variant;
    bool lsb;
    // The first literal after a clear makes no entry, so n literals leave 257 + n as the next
    // entry: 512 for n = 255, 511 for n = 254.
    int nine_bit_codes;
  };
  const Case cases[] = {
      {kTavLZWVariantGIF, true, 255}, {kTavLZWVariantTIFF, false, 254}, {kTavLZWVariantTIFF, true, 254}};
  for (const Case& c : cases) {
    // A shift of -1 or 1 moves the encoder's change to 10 bits one code early or late. A decoder
    // that still gave the right bytes would not be tied to the exact limit.
    for (int shift = -1; shift <= 1; ++shift) {
      SCOPED_TRACE(testing::Message() << "variant " << c.variant << " lsb " << c.lsb << " shift " << shift);
      std::vector<Code> codes{{256, 9}};
      Bytes expected;
      for (int i = 0; i < c.nine_bit_codes + shift; ++i) {
        // The modulo keeps literals below the clear code 256 and the end code 257.
        codes.push_back({i % 200, 9});
        expected.push_back(static_cast<std::uint8_t>(i % 200));
      }
      // The next entry itself (the last literal twice), the entry for codes 0 then 1, the end.
      const int literals = c.nine_bit_codes + shift;
      const auto last = static_cast<std::uint8_t>((literals - 1) % 200);
      // With 255 literals the entries run from 258 to 511, so this code is 512, the one about to
      // be made. It decodes to the last literal twice.
      codes.push_back({258 + literals - 1, 10});
      codes.push_back({258, 10});
      codes.push_back({257, 10});
      expected.insert(expected.end(), {last, last, 0, 1});
      Bytes data = lzwtest::pack(codes, c.lsb);
      if (c.variant == kTavLZWVariantGIF) data = lzwtest::sub_blocks(data);
      const auto n = static_cast<std::int32_t>(expected.size());
      Decoder d(data, n, 1, c.variant, 8, 0, 1, 0, c.lsb ? 1 : 0);
      Bytes line(expected.size());
      const std::int32_t s = d.line(line.data());
      if (shift == 0) {
        EXPECT_EQ(s, 1);
        EXPECT_EQ(line, expected);
      } else {
        // Misread bits may either fail the line or decode to other bytes, so both outcomes count.
        EXPECT_TRUE(s != 1 || line != expected);
      }
    }
  }
}

TEST(TavLZWDecoder, WholeImagesFromTheReferenceEncoder) {
  struct Case {
    const char* what;
    std::int32_t variant;
    // GIF cases pass 0 although their codes are packed least significant bit first; the flag
    // matters for the TIFF variant, where it selects the old style.
    std::int32_t lsb_flag;
    lzwtest::EncodeOptions options;
    Bytes data;
    std::int32_t width;
  };
  const Bytes noise = random_bytes(40000, 1);
  const Bytes runs = [] {
    Bytes b;
    for (int i = 0; i < 30000; ++i) b.push_back(static_cast<std::uint8_t>((i / 700) % 3));
    return b;
  }();
  const Bytes large = [] {
    Bytes b = random_bytes(4100 * 1100, 4, 3);
    // Runs of 4000 sevens, a value the random part never has, put long strings among short ones.
    // The bound keeps the last run inside the buffer.
    for (std::size_t i = 0; i + 4000 <= b.size(); i += 9000)
      std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(i), 4000, 7);
    return b;
  }();
  // Short strings that end in a long one at the strip's end, and strings of every length.
  const Bytes long_tail = [&] {
    Bytes b(noise.begin(), noise.begin() + 20000);
    b.insert(b.end(), 3000, 9);
    return b;
  }();
  const Bytes mixed = [] {
    Bytes b = random_bytes(60000, 5, 256);
    std::mt19937 g(6);
    // Runs are 0 to 39 bytes long and start at least 64 bytes before the end, so none writes past
    // it. Each repeats the byte already at i.
    for (std::size_t i = 0; i + 64 < b.size(); i += 1 + g() % 300)
      std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(i), g() % 40, b[i]);
    return b;
  }();
  // Values must stay below the clear code: 2-bit data uses 0 to 3 with clear code 4, and 4-bit
  // data 0 to 15 with 16. In the cases without a clear code, 40000 noise bytes far outrun the
  // table, so decoding must go on with the entries it has.
  const Case cases[] = {
      {"GIF", kTavLZWVariantGIF, 0, {8, true, false, true, true}, noise, 200},
      {"TIFF, a long string at the strip's end", kTavLZWVariantTIFF, 0, {8, false, true, true, true}, long_tail, 230},
      {"TIFF, strings of every length", kTavLZWVariantTIFF, 0, {8, false, true, true, true}, mixed, 300},
      {"old-style TIFF, strings of every length", kTavLZWVariantTIFF, 1, {8, true, true, true, true}, mixed, 300},
      {"GIF, strings of every length", kTavLZWVariantGIF, 0, {8, true, false, true, true}, mixed, 300},
      {"TIFF of 2-bit values: codes from 3 bits",
       kTavLZWVariantTIFF,
       0,
       {2, false, true, true, true},
       random_bytes(9000, 2, 4),
       90},
      {"old-style TIFF of 4-bit values",
       kTavLZWVariantTIFF,
       1,
       {4, true, true, true, true},
       random_bytes(9000, 7, 16),
       90},
      {"TIFF", kTavLZWVariantTIFF, 0, {8, false, true, true, true}, noise, 200},
      {"old-style TIFF, least significant bit first", kTavLZWVariantTIFF, 1, {8, true, true, true, true}, noise, 200},
      {"long runs: strings across line ends", kTavLZWVariantTIFF, 0, {8, false, true, true, true}, runs, 97},
      {"GIF with a full table and no clear code", kTavLZWVariantGIF, 0, {8, true, false, false, true}, noise, 200},
      {"TIFF with a full table and no clear code", kTavLZWVariantTIFF, 0, {8, false, true, false, true}, noise, 200},
      {"GIF of 2-bit values", kTavLZWVariantGIF, 0, {2, true, false, true, true}, random_bytes(9000, 2, 4), 90},
      {"no end code", kTavLZWVariantTIFF, 0, {8, false, true, true, false}, runs, 100},
      {"two values: strings copied from close behind",
       kTavLZWVariantTIFF,
       0,
       {8, false, true, true, true},
       random_bytes(30000, 3, 2),
       150},
      // Above the size a strip is decoded whole at: line by line.
      {"a strip too large to decode whole", kTavLZWVariantTIFF, 0, {8, false, true, true, true}, large, 4100},
      {"short strings in a strip too large to decode whole",
       kTavLZWVariantTIFF,
       0,
       {8, false, true, true, true},
       random_bytes(4100 * 1100, 8),
       4100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes coded = lzwtest::encode(c.data, c.options);
    if (c.variant == kTavLZWVariantGIF) coded = lzwtest::sub_blocks(coded);
    // Division rounds down: 30000 bytes at width 97 give 309 lines, and the last 27 bytes are
    // never asked for.
    const auto height = static_cast<std::int32_t>(c.data.size()) / c.width;
    Decoder d(coded, c.width, height, c.variant, c.options.min_code_size, 0, 0x7FFFFFFF, 0, c.lsb_flag);
    ASSERT_EQ(d.node()->status, 1);
    std::vector<std::int32_t> status;
    const auto rows = d.lines(height, c.width, &status);
    // This must stop the test before the loop below indexes a row that was not delivered.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y)
      ASSERT_EQ(rows[static_cast<std::size_t>(y)],
                Bytes(c.data.begin() + y * c.width, c.data.begin() + (y + 1) * c.width))
          << "row " << y;
  }
}

// First lines are skipped at creation, the tail of a string that crosses into the first delivered
// line included; info reports the lines left after cutting the count to the image.
TEST(TavLZWDecoder, FirstLinesAreSkippedAtCreation) {
  Bytes data;
  for (int i = 0; i < 4 * 7; ++i) data.push_back(static_cast<std::uint8_t>(i < 12 ? 5 : i % 3));
  const Bytes coded = lzwtest::encode(data, {8, false, true, true, true});
  for (std::int32_t first = 0; first < 5; ++first) {
    SCOPED_TRACE(first);
    Decoder d(coded, 7, 4, kTavLZWVariantTIFF, 8, first, 10);
    ASSERT_EQ(d.node()->status, 1);
    const std::int32_t from = first < 4 ? first : 3;
    TessalyImageInfo info;
    EXPECT_EQ(d.node()->info(d.node(), &info), 1);
    EXPECT_EQ(info.height, 4 - from);
    EXPECT_EQ(info.width, 7);
    Bytes line(7);
    ASSERT_EQ(d.line(line.data()), 1);
    EXPECT_EQ(line, Bytes(data.begin() + from * 7, data.begin() + from * 7 + 7));
  }
}

TEST(TavLZWDecoder, BadDataFailsTheLineAndEveryLaterOne) {
  struct Case {
    const char* what;
    Bytes data;
    std::int32_t variant;
    std::int32_t good_lines;
  };
  const Bytes image = random_bytes(600, 3);
  const Bytes tiff = lzwtest::encode(image, {8, false, true, true, true});
  const Bytes gif_codes = lzwtest::encode(image, {8, true, false, true, true});
  Bytes gif_cut = lzwtest::sub_blocks(gif_codes);
  gif_cut.resize(gif_cut.size() / 2);
  // The undefined code 300 comes when 259 is the next entry. Code 259 straight after a clear has
  // no previous string to build on. In the cut streams good_lines is a lower bound, not an exact
  // count.
  const Case cases[] = {
      {"a code above the next entry", gif({{256, 9}, {1, 9}, {2, 9}, {300, 9}}), kTavLZWVariantGIF, 0},
      {"an undefined first code", gif({{256, 9}, {259, 9}}), kTavLZWVariantGIF, 0},
      {"the end code before the image ends", gif({{256, 9}, {1, 9}, {257, 9}}), kTavLZWVariantGIF, 0},
      {"TIFF data cut short", Bytes(tiff.begin(), tiff.begin() + static_cast<std::ptrdiff_t>(tiff.size() / 2)),
       kTavLZWVariantTIFF, 1},
      {"GIF data ending inside a sub-block", gif_cut, kTavLZWVariantGIF, 1},
      {"no data at all", {}, kTavLZWVariantGIF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoder d(c.data, 100, 6, c.variant);
    // Creation succeeds even with no data; the error appears at the first line call.
    ASSERT_EQ(d.node()->status, 1);
    std::vector<std::int32_t> status;
    const auto rows = d.lines(6, 100, &status);
    ASSERT_GE(rows.size(), static_cast<std::size_t>(c.good_lines));
    ASSERT_LT(rows.size(), 6u);
    // With k good rows, -3 from index k onwards also proves that the first k calls were the good
    // ones, so no line succeeds after a failure.
    for (std::size_t i = rows.size(); i < status.size(); ++i) EXPECT_EQ(status[i], -3) << "line " << i;
  }
}

TEST(TavLZWDecoder, RowsWiderThanTheLineAreCutToIt) {
  const Bytes data = random_bytes(5 * 6, 4);
  const Bytes coded = lzwtest::encode(data, {8, false, true, true, true});
  // Lines of 4 bytes, rows of 6: two bytes of every row are dropped.
  Decoder d(coded, 4, 5, kTavLZWVariantTIFF, 8, 1, 4, 6);
  for (int y = 1; y < 5; ++y) {
    // Four spare bytes after the line reveal a write beyond its width.
    Bytes line(8, 0xEE);
    ASSERT_EQ(d.line(line.data()), 1);
    // Rows start 6 bytes apart in the decoded data, not 4, and the skipped first line is a full
    // 6-byte row too.
    EXPECT_EQ(Bytes(line.begin(), line.begin() + 4), Bytes(data.begin() + y * 6, data.begin() + y * 6 + 4));
    EXPECT_EQ(Bytes(line.begin() + 4, line.end()), Bytes(4, 0xEE));
  }
}

TEST(TavLZWDecoder, FactoryRefusals) {
  struct Case {
    const char* what;
    std::int32_t first, count, height, row_bytes, size;
    std::int32_t status;
  };
  // Size 12 would make the clear code 1 << 12 = 4096, while size 11 gives 2048 and leaves room for
  // the end code and entries. A first line of 9 in a 4-line image is cut, not refused.
  const Case cases[] = {
      {"first line below 0", -1, 1, 4, 4, 8, -2},
      {"count 0", 0, 0, 4, 4, 8, -2},
      {"height 0", 0, 1, 0, 4, 8, -2},
      {"row bytes 0", 0, 1, 4, 0, 8, -2},
      {"size 0", 0, 1, 4, 4, 0, -2},
      {"size 12 puts the clear code past the table", 0, 1, 4, 4, 12, -2},
      {"size 11 still fits", 0, 1, 4, 4, 11, 1},
      {"first line past the image", 9, 1, 4, 4, 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes none;
    ByteArrayInputStorage storage(none.data(), 0);
    LorvenaStream* s = tavCreateStreamByLorvenaInputStorage(&storage);
    TessalyImageInfo info{4, c.height, 8 << 16, 0, nullptr};
    TessalyNode* n = tavlzw_decoder_new(s, c.first, c.count, &info, c.row_bytes, c.size, kTavLZWVariantTIFF, 0);
    // A refusal still returns a node that carries the status, so it has to be freed like a working
    // one.
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->status, c.status);
    n->free(n);
    s->close(s);
  }
}

}  // namespace
