// The bit putter, the CCITT line coders and the MH, MR and MMR encoder links.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bilevel/ccitt_encoders_support.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/bilevel/ccitt_encoders.h"
#include "tav/bilevel/detail/encode_buffer.h"
#include "tav/bilevel/rle_link.h"
#include "tav/core/color_type.h"

namespace {

using namespace tavtest;
using Runs = std::vector<std::int32_t>;  // {first, last} pairs; the terminator is added

// A bit string ("0011 0101", blanks ignored) packed into bytes, the last one padded with 0.
Bytes bits(const std::string& s) {
  // n counts bits and not characters, so blanks do not disturb the byte boundaries: "0011 0101 1"
  // gives 0x35 0x80.
  Bytes b;
  int n = 0;
  for (char c : s) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) b.push_back(0);
    if (c == '1') b.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return b;
}

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

const std::string EOL = "000000000001";
// MR puts a tag bit behind the EOL: 1 when the next line is coded one-dimensionally, 0 when it is
// coded against the line above. These strings are built from EOL, which therefore has to be
// defined first.
const std::string EOL1 = EOL + "1";
const std::string EOL0 = EOL + "0";
const std::string W8 = "10011";

// Appends the {-1, -1} terminator and gives the list as the bytes a run-list source delivers. An
// empty list, a white line, is the terminator alone: 8 bytes.
Bytes run_bytes(Runs runs) {
  runs.insert(runs.end(), {-1, -1});
  Bytes b(runs.size() * 4);
  std::memcpy(b.data(), runs.data(), b.size());
  return b;
}

// A source with this header already delivers run lists, so lines from run_bytes reach the line
// coder as they are, bad ones included.
TavHeader rle_header(std::int32_t width, std::int32_t height) {
  TavHeader h = raw_header(width, height, 1, 1);
  h.encode_type = kTavRLE;
  h.color_type = TavColorType::s_gray_reverse();
  return h;
}

// A line coder over a list of run lists.
template <class Coder>
class ListCoder : public Coder {
 public:
  // The height passed to the coder is the number of lists, so the coder finishes the page when the
  // last one is coded.
  template <class Option>
  ListCoder(std::int32_t width, std::vector<Runs> lines, const Option& option)
      : Coder(width, static_cast<std::int32_t>(lines.size()), option) {
    for (const Runs& r : lines) lines_.push_back(run_bytes(r));
  }
  // Answers the size of the list in bytes, terminator included, or 0 when there are no more lines.
  // The caller's buffer must have room for the longest list.
  int read_source_line(std::int32_t* runs) override {
    if (next_ >= lines_.size()) return 0;
    const Bytes& l = lines_[next_++];
    std::memcpy(runs, l.data(), l.size());
    return static_cast<int>(l.size());
  }

 private:
  std::vector<Bytes> lines_;
  std::size_t next_ = 0;
};

// Every line's bytes, with the counts each encode_line answered.
template <class Coder>
Bytes code_all(Coder& c, std::vector<int>* counts = nullptr) {
  // The coder must have been through init() before. One buffer of the largest coded line serves
  // all lines, and an answer of 0 does not end the loop, since the bits of a short line may all be
  // waiting for the next one.
  Bytes out, buffer(c.largest_coded_line());
  while (!c.all_lines_done()) {
    const int n = c.encode_line(buffer.data());
    if (counts) counts->push_back(n);
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Output buffer and bit putter

TEST(CCITTEncodeBuffer, PutCharStopsAtTheCapacity) {
  // The buffer is told of two bytes out of four. The 0xEE behind them shows whether the refused
  // third byte was written anyway.
  std::uint8_t mem[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  TavEncodeBuffer b(mem, 2);
  EXPECT_EQ(b.put_char(1), 1);
  EXPECT_EQ(b.put_char(2), 1);
  EXPECT_EQ(b.put_char(3), -1);
  EXPECT_EQ(b.count(), 2);
  EXPECT_EQ(mem[2], 0xEE);
}

// Random codes against a string of bits: the bytes written are the whole bytes of the string
// except that a full last byte still waits; the rest is pending, in the high bits.
TEST(CCITTEncodeBuffer, BitPutterWritesCodesFirstBitFirst) {
  std::mt19937 rnd(5);
  for (int trial = 0; trial < 200; ++trial) {
    // At most 8 carried bits and 11 codes of 25 bits come together, 283 bits or 36 bytes, so no
    // put_bits in this test fails for lack of room.
    Bytes mem(64);
    // Some runs start from a carried byte.
    const int carried = trial % 9;
    // The mask keeps the high bits that count as carried: for 3 carried bits 0xFF00 >> 3 is
    // 0x1FE0, whose low byte is 0xE0.
    const std::uint8_t carried_byte = static_cast<std::uint8_t>(carried ? (rnd() & (0xFF00 >> carried)) : 0);
    TavBitsPuttableEncodeBuffer out(mem.data(), 64, carried_byte, carried);
    std::string want;
    for (int k = 7; k >= 8 - carried; --k) want += (carried_byte >> k) & 1 ? '1' : '0';
    const int codes = static_cast<int>(rnd() % 12);
    for (int i = 0; i < codes; ++i) {
      const int n = static_cast<int>(rnd() % 26);
      // A length of 0 needs its own branch, because shifting a 32-bit value by 32 is undefined.
      const std::uint32_t code = n ? static_cast<std::uint32_t>(rnd()) >> (32 - n) : 0;
      ASSERT_TRUE(out.put_bits(code, n));
      for (int k = n - 1; k >= 0; --k) want += (code >> k) & 1 ? '1' : '0';
    }
    const int total = static_cast<int>(want.size());
    // 13 bits leave 5 pending behind one written byte. 16 bits leave 8 pending, also behind one
    // byte, because a full byte is held back until more bits follow.
    const int pending = total == 0 ? 0 : (total % 8 == 0 ? 8 : total % 8);
    ASSERT_EQ(out.pending_bits(), pending) << trial;
    ASSERT_EQ(out.count(), (total - pending) / 8) << trial;
    Bytes got(mem.begin(), mem.begin() + out.count());
    // The pending bits sit at the high end with zeros below, so they can be appended as the padded
    // last byte that bits() makes.
    if (pending) got.push_back(out.pending());
    ASSERT_EQ(got, bits(want)) << trial;
  }
}

TEST(CCITTEncodeBuffer, FullPendingByteWaitsForTheNextCode) {
  std::uint8_t mem[4] = {};
  TavBitsPuttableEncodeBuffer out(mem, 4);
  ASSERT_TRUE(out.put_bits(0xA5, 8));
  EXPECT_EQ(out.count(), 0);
  EXPECT_EQ(out.pending_bits(), 8);
  // The ninth bit pushes 0xA5 out and waits in its place; flush then pads it with zeros to 0x80.
  ASSERT_TRUE(out.put_bits(1, 1));
  EXPECT_EQ(out.count(), 1);
  EXPECT_EQ(mem[0], 0xA5);
  EXPECT_EQ(out.pending_bits(), 1);
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(out.count(), 2);
  EXPECT_EQ(mem[1], 0x80);
  EXPECT_TRUE(out.flush());  // nothing pending: nothing written
  EXPECT_EQ(out.count(), 2);
}

TEST(CCITTEncodeBuffer, BitPutterFailsWhenAByteDoesNotFit) {
  std::uint8_t mem[3] = {0, 0, 0xEE};
  TavBitsPuttableEncodeBuffer out(mem, 2);
  EXPECT_TRUE(out.put_bits(0xFFFF, 16));  // the second byte waits
  // These 9 bits make 25 in all, which needs three bytes written and has room for two. With 8 bits
  // the third byte would just have waited.
  EXPECT_FALSE(out.put_bits(0xFF, 9));
  EXPECT_EQ(mem[2], 0xEE);
  // One carried bit and no capacity: flush has a byte to write and nowhere to put it.
  TavBitsPuttableEncodeBuffer none(mem, 0, 0x80, 1);
  EXPECT_FALSE(none.flush());
}

// ---------------------------------------------------------------------------------------------
// Line coders

TEST(CCITTLineCoders, MMRTwoWhiteLinesOfWidth8) {
  ListCoder<TavEncodeMMRLine> c(8, {{}, {}}, TavMMROption({.end_code = 1}));
  ASSERT_TRUE(c.init());
  std::vector<int> counts;
  const Bytes stream = code_all(c, &counts);
  EXPECT_EQ(counts, (std::vector<int>{0, 4}));  // line 1 is a single V0 bit
  // Two V0 bits and the 24 bits of the EOFB make 26, so the page takes four bytes, the last with 6
  // zero bits of padding.
  EXPECT_EQ(stream, (Bytes{0b11000000, 0b00000100, 0b00000000, 0b01000000}));
  // After the last line further calls write nothing; the EOFB is not given twice.
  EXPECT_EQ(c.encode_line(Bytes(64).data()), 0);
}

// Small pages coded by hand: the layouts of the options.
TEST(CCITTLineCoders, LayoutsOfTheOptions) {
  // Codes for a white run of 4, a black run of 4 and a white run of 0. A line that starts black
  // needs the last one in front, because one-dimensional coding begins with white.
  const std::string W4 = "1011", B4 = "011", W0 = "00110101";
  struct Case {
    const char* what;
    CoderOption coder;
    std::vector<Runs> lines;  // width 8
    // In the fill cases the zeros bring the end of each EOL to a byte boundary. For MH 4 + 12 is
    // 16 bits, then W8 with 5, fill with 7 and an EOL with 12 make 24. For MR the tag counts too:
    // 3 + 13 is 16, and 5 + 6 + 13 is 24.
    std::string want;
  } cases[] = {
      {"MH default", {Coder::mh, nullptr, ""}, {{}, {}}, EOL + W8 + EOL + W8 + repeat(EOL, 6)},
      {"MH EOL, fill: the first line starts with 4 zeros",
       mh(0, 1, 1),
       {{}, {}},
       "0000" + EOL + W8 + "0000000" + EOL + W8},
      {"MH fill, RTC right after the last line", mh(1, 1, 1), {{}}, "0000" + EOL + W8 + repeat(EOL, 6)},
      {"MH without EOL, lines on byte boundaries", mh(0, 0, 1), {{}, {}}, W8 + "000" + W8},
      {"MH without EOL or fill, bits carried", mh(0, 0, 0), {{}, {}}, W8 + W8},
      {"MH line starting black", mh(0, 0, 0), {{{0, 3}}}, W0 + B4 + W4},
      {"MH line ending black", mh(0, 0, 0), {{{4, 7}}}, W4 + B4},
      {"MR K 2, four lines",
       mr(1, 0, 2),
       {{}, {}, {}, {}},
       EOL1 + W8 + EOL0 + "1" + EOL1 + W8 + EOL0 + "1" + repeat(EOL1, 6)},
      {"MR K 1: every line one-dimensional", mr(0, 0, 1), {{}, {}, {}}, EOL1 + W8 + EOL1 + W8 + EOL1 + W8},
      {"MR K 0: only the first line one-dimensional", mr(0, 0, 0), {{}, {}, {}}, EOL1 + W8 + EOL0 + "1" + EOL0 + "1"},
      {"MR K -3 as K 0", mr(0, 0, -3), {{}, {}, {}}, EOL1 + W8 + EOL0 + "1" + EOL0 + "1"},
      {"MR fill: EOL and tag end on a byte boundary", mr(0, 1, 2), {{}, {}}, "000" + EOL1 + W8 + "000000" + EOL0 + "1"},
      {"MMR without EOFB", mmr(0), {{}, {}}, "11"},
      {"MMR black line under white", mmr(0), {{}, {{0, 7}}}, std::string("1001") + W0 + "000101"},  // V0, then H W0 B8
  };
  for (const Case& c : cases) {
    // The run lists are drawn as pixels first, so these cases also pass through the run-list
    // encoder that the links put in front of packed lines.
    const Page page = make_page(8, static_cast<std::int32_t>(c.lines.size()), [&](std::int32_t x, std::int32_t y) {
      // Steps over {first, last} pairs with both ends included: {0, 3} blackens columns 0 to 3.
      for (std::size_t i = 0; i < c.lines[y].size(); i += 2)
        if (x >= c.lines[y][i] && x <= c.lines[y][i + 1]) return true;
      return false;
    });
    EXPECT_EQ(encode(page, c.coder).stream, bits(c.want)) << c.what;
  }
}

TEST(CCITTLineCoders, LongRunsRepeatTheLongestMakeUpCode) {
  // 5000 white: 2560, 2432, W8. 5000 black from column 0: W0, 2560, 2432, B8.
  ListCoder<TavEncodeMHLine> c(5000, {{}, {{0, 4999}}}, TavMHOption({.byte_align = 1}));
  ASSERT_TRUE(c.init());
  // The first line has 12 + 12 + 5 = 29 bits, so byte alignment puts three zeros before the
  // second. That line starts black and opens with the white run of 0.
  EXPECT_EQ(code_all(c), bits("000000011111 000000011101 10011"
                              "000"
                              "00110101 000000011111 000000011101 000101"));
}

TEST(CCITTLineCoders, SkippedLinesCountUpToTheHeight) {
  ListCoder<TavEncodeMHLine> c(8, std::vector<Runs>(10), TavMHOption({.eol = 1}));
  ASSERT_TRUE(c.init());
  Bytes buffer(c.largest_coded_line());
  for (int i = 0; i < 8; ++i) c.encode_line(buffer.data());
  EXPECT_EQ(c.line_count(), 8u);
  // Two lines are left of ten, so skipping five may move the count by two and no further.
  c.skip_lines(5);
  EXPECT_EQ(c.line_count(), 10u);
  EXPECT_EQ(c.encode_line(buffer.data()), 0);
  // The page still gets its last bits.
  EXPECT_FALSE(c.end_written());
  // Eight lines of EOL and W8 are 8 * 17 = 136 bits, exactly 17 bytes. The last of them is full
  // but still held back in the bit putter, and this is the byte that end_data writes.
  EXPECT_EQ(c.end_data(buffer.data()), 1);
  EXPECT_TRUE(c.end_written());
}

// ---------------------------------------------------------------------------------------------
// Encoder links

TEST(CCITTEncoderLinks, CreateRefusesWhatItCannotCode) {
  struct Case {
    const char* what;
    TavHeader header;
    int code;
  };
  // These headers depart from what the encoders accept, most of them in a single field: colour
  // type, bits, samples, or the coding of the input. A width of 0 has an error code of its own.
  TavHeader gray = raw_header(16, 2, 1, 1);
  gray.color_type = TavColorType::s_gray();
  TavHeader eight = raw_header(16, 2, 8, 1);
  eight.color_type = TavColorType::s_gray_reverse();
  TavHeader two = raw_header(16, 2, 1, 2);
  two.color_type = TavColorType::s_gray_reverse();
  TavHeader coded = rle_header(16, 2);
  coded.encode_type = kTavMMR;
  TavHeader no_type = raw_header(16, 2, 1, 1);
  TavHeader narrow = rle_header(0, 2);
  const Case cases[] = {{"gray", gray, -3},       {"8 bits", eight, -3},           {"2 samples", two, -3},
                        {"MMR input", coded, -3}, {"no colour type", no_type, -3}, {"width 0", narrow, -201}};
  const std::pair<Coder, const char*> coders[] = {{Coder::mh, "TavEncodeMH::create()"},
                                                  {Coder::mr, "TavEncodeMR::create()"},
                                                  {Coder::mmr, "TavEncodeMMR::create()"}};
  for (const auto& entry : coders) {
    const Coder coder = entry.first;
    const char* text = entry.second;
    // Under this scope errors are collected and not raised, so create can return null and the loop
    // can go on.
    StatusScope scope(true);
    // No option is passed, so a refusal can come from the source alone.
    auto make = [&](TavRoot* src) -> TavRoot* {
      switch (coder) {
        case Coder::mh: return TavEncodeMH::create(src);
        case Coder::mr: return TavEncodeMR::create(src);
        default: return TavEncodeMMR::create(src);
      }
    };
    EXPECT_EQ(make(nullptr), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, text));
    for (const Case& c : cases) {
      // has() looks through all collected reports, and a report left from the case before would
      // hide one that is missing now.
      scope.messager.reports.clear();
      TavRoot* src = LinesReader::create(c.header, std::vector<Bytes>(2, Bytes(4)));
      EXPECT_EQ(make(src), nullptr) << c.what;
      EXPECT_TRUE(scope.messager.has(c.code, text)) << text << " " << c.what;
      EXPECT_EQ(src->lock_state(), 3);  // abandoned, still the caller's
      src->end();
    }
  }
  // The default observer raises the error.
  TavRoot* src = LinesReader::create(gray, std::vector<Bytes>(2, Bytes(2)));
  // The scope above has ended, so the same refusal now leaves create as an exception. The source
  // stays with the caller in this case too.
  try {
    TavEncodeMMR::create(src);
    ADD_FAILURE() << "no status raised";
  } catch (const TavStatus& s) {
    EXPECT_EQ(s.code, -3);
  }
  src->end();
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(CCITTEncoderLinks, PackedLinesGetARunListEncoderInFront) {
  const Page page = make_page(1728, 8, [](std::int32_t, std::int32_t) { return false; });
  TavRoot* src = LinesReader::create(page_header(page), page.rows);
  TavRoot* enc = TavEncodeMMR::create(src);
  ASSERT_NE(enc, nullptr);
  const TavHeader h(enc);
  EXPECT_EQ(h.encode_type, kTavMMR);
  EXPECT_EQ(h.width, 1728);
  EXPECT_EQ(h.height, 8);
  EXPECT_EQ(h.sample_format, 0);
  EXPECT_EQ(h.color_type, TavColorType::s_gray_reverse());
  // The packed source is not the direct upstream of the encoder: create has put a TavEncodeRLE
  // between them.
  EXPECT_NE(dynamic_cast<TavEncodeRLE*>(enc->first_upstream()), nullptr);
  // Eight V0 codes and the EOFB in the first read, then the end.
  TavRead* r = tav_as_read(enc);
  Bytes buffer(static_cast<std::size_t>(r->line_size()));
  // A white line takes one bit here and fills no byte of its own. A read cannot answer 0 for it,
  // because 0 means the end, so it goes on to further lines: 8 bits of V0 and 24 of EOFB make four
  // bytes.
  EXPECT_EQ(r->read(buffer.data()), 4);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{0xFF, 0x00, 0x10, 0x01}));
  EXPECT_EQ(r->read(buffer.data()), 0);
  enc->end();
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(CCITTEncoderLinks, LineSizes) {
  struct Case {
    Coder coder;
    std::int32_t width;
    // The wide sizes come to 5 bits a pixel plus 10 bytes for MH, 1728 * 5 / 8 + 10 = 1090, and to
    // 7 bits a pixel plus 10 bytes for the other two, 1728 * 7 / 8 + 10 = 1522.
    int size;
  } cases[] = {
      {Coder::mh, 1728, 1090},
      {Coder::mr, 1728, 1522},
      {Coder::mmr, 1728, 1522},
      {Coder::mh, 4960, 3110},
      {Coder::mmr, 4960, 4350},
      // Narrow pages: room for the worst line with its EOL, fill and RTC.
      {Coder::mh, 1, 15},
      {Coder::mr, 1, 17},
      {Coder::mmr, 8, 23},
  };
  for (const Case& c : cases) {
    TavRoot* src = LinesReader::create(rle_header(c.width, 1), {run_bytes({})});
    TavRoot* enc = c.coder == Coder::mh   ? TavEncodeMH::create(src)
                   : c.coder == Coder::mr ? TavEncodeMR::create(src)
                                          : TavEncodeMMR::create(src);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(tav_as_read(enc)->line_size(), c.size) << c.width;
    enc->end();
  }
}

TEST(CCITTEncoderLinks, SkipLeavesLinesOutAndStillEndsThePage) {
  const Page page = make_page(8, 3, [](std::int32_t, std::int32_t) { return false; });
  TavRoot* enc = TavEncodeMH::create(LinesReader::create(page_header(page), page.rows));
  ASSERT_NE(enc, nullptr);
  TavRead* r = tav_as_read(enc);
  Bytes buffer(static_cast<std::size_t>(r->line_size())), stream;
  // The first line is EOL and W8, 17 bits: two bytes come out and one bit stays pending across the
  // skip.
  int n = r->read(buffer.data());
  stream.insert(stream.end(), buffer.begin(), buffer.begin() + n);
  EXPECT_EQ(r->skip(3), 2);  // the source had two lines left
  // The skipped lines count as done, so the next read finds the page complete and writes its end.
  EXPECT_EQ(dynamic_cast<TavEncodeRLEToCCITTBW*>(enc)->line_count(), 3u);
  while ((n = r->read(buffer.data())) > 0) stream.insert(stream.end(), buffer.begin(), buffer.begin() + n);
  // The skipped lines leave no trace, not even an EOL. The pending bit and the RTC follow the
  // first line directly, 17 + 72 = 89 bits in all.
  EXPECT_EQ(stream, bits(EOL + W8 + repeat(EOL, 6)));
  enc->end();
}

TEST(CCITTEncoderLinks, ResetStartsTheStreamAgain) {
  const Page page = random_page(300, 30, 3, 0.3, 0.2);
  for (const CoderOption& c : {mh(1, 1, 0), mr(1, 0, 4), mmr(1)}) {
    // The stream of a fresh encoder is the measure for the one that is reset.
    const Bytes want = encode(page, c).stream;
    TavRoot* src = LinesReader::create(page_header(page), page.rows);
    TavRoot* enc = c.coder == Coder::mh   ? TavEncodeMH::create(src, static_cast<TavMHOption*>(c.option.get()))
                   : c.coder == Coder::mr ? TavEncodeMR::create(src, static_cast<TavMROption*>(c.option.get()))
                                          : TavEncodeMMR::create(src, static_cast<TavMMROption*>(c.option.get()));
    ASSERT_NE(enc, nullptr);
    TavRead* r = tav_as_read(enc);
    Bytes buffer(static_cast<std::size_t>(r->line_size()));
    for (int i = 0; i < 5; ++i) r->read(buffer.data());  // pending bits and a reference line are left behind
    // A carried bit that survived this would shift the whole stream, and an old reference line
    // would change the first codes of the two-dimensional coders.
    r->reset();
    Bytes again;
    for (int n; (n = r->read(buffer.data())) > 0;) again.insert(again.end(), buffer.begin(), buffer.begin() + n);
    EXPECT_EQ(again, want);
    enc->end();
  }
}

TEST(CCITTEncoderLinks, RunListSourcesAndTheCopiedOption) {
  const Page page = random_page(77, 12, 9, 0.4, 0.3);
  TavMROption option({.k = 3});
  const Bytes want = encode(page, {Coder::mr, std::make_shared<TavMROption>(option), ""}).stream;
  // The source is a run list here, while want came from packed lines; the stream must not depend
  // on which of the two the encoder was given.
  TavRoot* enc = TavEncodeMR::create(TavEncodeRLE::create(LinesReader::create(page_header(page), page.rows)), &option);
  ASSERT_NE(enc, nullptr);
  // Changed before the first read, so a link that still looked at the caller's option would code
  // every line one-dimensionally and add an RTC.
  option.k = 1;  // the link has its own copy
  option.end_code = 1;
  EXPECT_EQ(dynamic_cast<TavEncodeMRLine*>(enc)->option().k, 3);
  Bytes got, buffer(static_cast<std::size_t>(tav_as_read(enc)->line_size()));
  for (int n; (n = tav_as_read(enc)->read(buffer.data())) > 0;)
    got.insert(got.end(), buffer.begin(), buffer.begin() + n);
  EXPECT_EQ(got, want);
  // The same comparison through the helper, with an option built from its arguments.
  EXPECT_EQ(encode(page, mr(0, 0, 3), true).stream, want);
  enc->end();
}

// ---------------------------------------------------------------------------------------------
// Bad sources

TavRoot* make_encoder(Coder coder, TavRoot* src) {
  // No option is passed, so the bad-source tests run with each coder's default.
  switch (coder) {
    case Coder::mh: return TavEncodeMH::create(src);
    case Coder::mr: return TavEncodeMR::create(src);
    default: return TavEncodeMMR::create(src);
  }
}

// The name under which each line coder reports its errors; the test looks for it together with the
// code.
const char* line_text(Coder coder) {
  switch (coder) {
    case Coder::mh: return "TavEncodeMHLine::encode_line()";
    case Coder::mr: return "TavEncodeMRLine::encode_line()";
    default: return "TavEncodeMMRLine::encode_line()";
  }
}

// A source that ends before the height, or gives runs out of order or past the width, is an
// error: the stream ends there, nothing is coded from the last good line.
TEST(CCITTEncoderLinks, BadSourceLinesEndTheStreamWithAnError) {
  struct Case {
    const char* what;
    std::vector<Bytes> lines;  // width 16, height 4
    // -11 stands for a source that ends before the height, -4 for a list that cannot be coded.
    // Both ends of a pair belong to the run, so {2, 8} and {8, 9} overlap in column 8, and a last
    // column of 16 is outside a width of 16.
    int code;
  } cases[] = {
      {"source ends early", {run_bytes({{2, 5}}), run_bytes({})}, -11},
      {"runs out of order", {run_bytes({}), run_bytes({{8, 9, 2, 3}})}, -4},
      {"overlapping runs", {run_bytes({{2, 8, 8, 9}})}, -4},
      {"run past the width", {run_bytes({{12, 16}})}, -4},
      {"negative column", {run_bytes({{-3, 2}})}, -4},
      {"last before first", {run_bytes({{5, 4}})}, -4},
      {"less than a pair", {Bytes(4, 0)}, -4},
  };
  for (Coder coder : {Coder::mh, Coder::mr, Coder::mmr}) {
    for (const Case& c : cases) {
      {
        // The inner block ends this scope before the second half, which needs the default
        // observer.
        StatusScope scope(true);
        TavRoot* enc = make_encoder(coder, LinesReader::create(rle_header(16, 4), c.lines));
        ASSERT_NE(enc, nullptr);
        const auto lines = read_all(tav_as_read(enc));
        EXPECT_TRUE(scope.messager.has(c.code, line_text(coder))) << c.what;
        // The error ends the stream for good: a later read answers 0 and does not try the source
        // again.
        EXPECT_EQ(tav_as_read(enc)->read(Bytes(64).data()), 0) << c.what;
        // Holds although fewer than four lines were coded, so loops that wait for the end of the
        // page finish after an error as well.
        EXPECT_TRUE(dynamic_cast<TavEncodeRLEToCCITTBW*>(enc)->all_lines_done());
        enc->end();
      }
      // With the default observer the error is raised from read.
      TavRoot* enc = make_encoder(coder, LinesReader::create(rle_header(16, 4), c.lines));
      try {
        read_all(tav_as_read(enc));
        ADD_FAILURE() << c.what << ": no status raised";
      } catch (const TavStatus& s) {
        EXPECT_EQ(s.code, c.code) << c.what;
      }
      // An exception out of read leaves the chain with the caller, who still has to end it; the
      // live count at the end depends on this.
      enc->end();
    }
  }
  EXPECT_EQ(TavRoot::live_count(), 0);
}

// Runs that touch are one run; a list that fills the line without terminator ends there.
TEST(CCITTEncoderLinks, TouchingRunsAreCodedAsOne) {
  // One pair and no {-1, -1} behind it: the size of the line is what ends this list.
  Bytes unterminated(8);
  const std::int32_t pair[2] = {3, 6};
  std::memcpy(unterminated.data(), pair, 8);
  // Runs touch when one starts in the column after the last one ended: 0 to 3, 4 to 7 and 8 to 8
  // become 0 to 8. Sharing a column is an overlap instead, which is an error.
  const std::vector<Bytes> given = {run_bytes({0, 3, 4, 7, 8, 8, 11, 12}), run_bytes({0, 0, 1, 1, 2, 2, 5, 9}),
                                    unterminated};
  const std::vector<Bytes> same = {run_bytes({0, 8, 11, 12}), run_bytes({0, 2, 5, 9}), run_bytes({3, 6})};
  for (Coder coder : {Coder::mh, Coder::mr, Coder::mmr}) {
    TavRoot* a = make_encoder(coder, LinesReader::create(rle_header(16, 3), given));
    TavRoot* b = make_encoder(coder, LinesReader::create(rle_header(16, 3), same));
    // read_all keeps the reads apart, so the sizes of the reads have to agree as well as the
    // bytes.
    EXPECT_EQ(read_all(tav_as_read(a)), read_all(tav_as_read(b)));
    a->end();
    b->end();
  }
}

// ---------------------------------------------------------------------------------------------
// The size of a coded line

// Every pair of lines of the narrow widths, as the last two lines of a page with the longest
// framing (fill, EOL, RTC or EOFB) and every carried bit count before them: no code is cut.
// A line that does not fit would be reported (and raised).
TEST(CCITTLineCoders, EveryLineFitsTheLargestCodedLine) {
  // A width of w has 2^w different lines, so width 8 alone gives 256 * 256 = 65536 pairs.
  for (std::int32_t w = 1; w <= 8; ++w) {
    std::vector<Runs> lines;
    // Bit x of m is column x, so counting m through gives each possible line once.
    for (std::uint32_t m = 0; m < (1u << w); ++m) {
      Runs r;
      for (std::int32_t x = 0; x < w; ++x) {
        if (!(m >> x & 1)) continue;
        // A black pixel next to the last run extends it, and any other opens a new pair: columns
        // 0, 1 and 3 give {0, 1, 3, 3}.
        if (!r.empty() && r.back() == x - 1)
          r.back() = x;
        else
          r.insert(r.end(), {x, x});
      }
      lines.push_back(r);
    }
    for (const Runs& a : lines) {
      for (const Runs& b : lines) {
        // A first line of one to three pixels leaves different carried bits.
        ListCoder<TavEncodeMHLine> h(w, {a, b}, TavMHOption({.end_code = 1, .eol = 1, .byte_align = 1}));
        ListCoder<TavEncodeMRLine> r(w, {a, a, b}, TavMROption({.end_code = 1, .byte_align = 1}));
        ListCoder<TavEncodeMMRLine> t(w, {a, b}, TavMMROption({.end_code = 1}));
        ASSERT_TRUE(h.init() && r.init() && t.init());
        code_all(h);
        code_all(r);
        code_all(t);
      }
    }
  }
}

// The two-dimensional coder's bound itself: at most 6.5 bits a pixel plus 22, over every pair
// of lines up to width 9 and periodic patterns up to period 8 on a wide line.
TEST(CCITTLineCoders, TwoDimensionalLinesStayWithinTheirBound) {
  // Lines of width w that repeat a pattern of the given period. With the period equal to the width
  // these are all the lines there are.
  auto lists = [](std::int32_t w, std::int32_t period) {
    std::vector<Runs> out;
    for (std::uint32_t m = 0; m < (1u << period); ++m) {
      Runs r;
      for (std::int32_t x = 0; x < w; ++x) {
        if (!(m >> (x % period) & 1)) continue;
        if (!r.empty() && r.back() == x - 1)
          r.back() = x;
        else
          r.insert(r.end(), {x, x});
      }
      // These lists go straight to the line coder and not through run_bytes, so the terminator has
      // to be added here.
      r.insert(r.end(), {-1, -1});
      out.push_back(r);
    }
    return out;
  };
  auto check = [](std::int32_t w, const std::vector<Runs>& ls) {
    TavEncodeCCITT2DLine coder(w);
    // Eight bits a pixel and 64 bytes more are well above the bound, so a line that breaks it is
    // measured in full and not cut off by the buffer.
    Bytes mem(static_cast<std::size_t>(w) + 64);
    std::int64_t worst = 0;
    for (const Runs& line : ls)
      for (const Runs& ref : ls) {
        // A new buffer for each pair starts without carried bits, so the count below is that of
        // one line alone.
        TavBitsPuttableEncodeBuffer out(mem.data(), static_cast<std::int32_t>(mem.size()));
        TavCPList reference(const_cast<std::int32_t*>(ref.data()), w);
        ASSERT_EQ(coder.encode_2d_line(out, TavRLELine(const_cast<std::int32_t*>(line.data()), 0), reference), 1);
        // The exact number of bits: whole bytes written plus those still waiting, which may be a
        // full 8.
        worst = std::max<std::int64_t>(worst, out.count() * 8 + out.pending_bits());
      }
    // (13 * w + 1) / 2 is 6.5 bits a pixel rounded up: width 9 gives 59 + 22 = 81 bits, width 240
    // gives 1560 + 22 = 1582.
    EXPECT_LE(worst, (13 * w + 1) / 2 + 22) << "width " << w;
  };
  for (std::int32_t w = 1; w <= 9; ++w) check(w, lists(w, w));
  // All pairs of lines of width 240 would be far too many, so repeated patterns stand in for them;
  // period 8 still gives 65536 pairs.
  for (std::int32_t p = 2; p <= 8; ++p) check(240, lists(240, p));
}

}  // namespace
