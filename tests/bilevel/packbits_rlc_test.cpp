#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/simd_levels.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/bilevel/detail/packbits_pairs.h"
#include "tav/bilevel/packbits.h"
#include "tav/bilevel/rlc.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A reader of coded bytes in the given chunks, described as an image of width x height.
TavRead* coded(int encode, int width, int height, std::vector<Bytes> chunks, int bits = 8, int samples = 1) {
  TavHeader h = tavtest::raw_header(width, height, bits, samples);
  h.encode_type = encode;
  return tavtest::LinesReader::create(h, std::move(chunks));
}

Bytes packbits(const Bytes& line) {
  Bytes out(static_cast<std::size_t>(TavPackBits::output_bound(static_cast<std::int64_t>(line.size()))));
  out.resize(static_cast<std::size_t>(TavPackBits::encode_line(line.data(), static_cast<std::int32_t>(line.size()),
                                                               out.data(), static_cast<std::int32_t>(out.size()))));
  return out;
}

Bytes repeat(int n, std::uint8_t v) { return Bytes(static_cast<std::size_t>(n), v); }
Bytes distinct(int n) {
  Bytes b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 2 + 1);
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<std::int32_t> as_runs(const Bytes& b) {
  std::vector<std::int32_t> r(b.size() / 4);
  std::memcpy(r.data(), b.data(), r.size() * 4);
  return r;
}

}  // namespace

TEST(PackBits, LinesAreCodedAsTheCodingSays) {
  struct Case {
    Bytes line, code;
  } cases[] = {
      {{0x41, 0x42, 0x42}, {0x00, 0x41, 0xFF, 0x42}},
      {{0x41}, {0x00, 0x41}},
      {repeat(200, 7), cat({{0x81, 7}, {0xB9, 7}})},
      {distinct(130), cat({{0x7F}, distinct(128), {0x01}, {distinct(130)[128], distinct(130)[129]}})},
      {repeat(128, 9), {0x81, 9}},
      {repeat(129, 9), {0x81, 9, 0x00, 9}},
      {repeat(2, 5), {0xFF, 5}},
  };
  for (const auto& c : cases) EXPECT_EQ(packbits(c.line), c.code) << c.line.size();
  EXPECT_EQ(TavPackBits::output_bound(3), 5);
  EXPECT_EQ(TavPackBits::output_bound(1), 2);
}

// A buffer smaller than the bound of the line takes the byte-at-a-time coder; the whole-line
// coder (by the equal-neighbour bits of each SIMD build, and by word compares past 65536 bytes)
// must choose the same literals and runs (pairs, 128-byte limits, runs at the very end).
TEST(PackBits, WholeLineAndShortBufferCodersAgree) {
  std::mt19937 rng(11);
  std::vector<Bytes> lines;
  for (int n : {1, 2, 3, 5, 7, 8, 9, 17, 33, 63, 64, 65, 127, 128, 129, 130, 257, 1000, 14886, 65536, 65537, 70001}) {
    for (int alphabet : {2, 3, 256}) {
      Bytes line(static_cast<std::size_t>(n));
      for (std::size_t i = 0; i < line.size();) {
        const std::size_t run = rng() % 3 == 0 ? 1 + rng() % 300 : 1;
        const auto v = static_cast<std::uint8_t>(rng() % alphabet);
        for (std::size_t k = 0; k < run && i < line.size(); ++k, ++i) line[i] = v;
      }
      lines.push_back(line);
    }
  }
  // Paper with ink as a page's RGB line has it: white, black and red pixels in runs of any length.
  for (int n : {4962, 14886, 65536, 66000}) {
    Bytes line;
    while (static_cast<int>(line.size()) < n) {
      // white, black, red
      const int pixel = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % 2) : 0;
      const std::size_t run = pixel ? 1 + rng() % 20 : 1 + rng() % 700;
      const std::uint8_t r = pixel == 1 ? 0 : 255, gb = pixel ? 0 : 255;
      for (std::size_t k = 0; k < run; ++k) line.insert(line.end(), {r, gb, gb});
    }
    line.resize(static_cast<std::size_t>(n));
    lines.push_back(line);
  }
  // Equal runs of 126 to 385 bytes starting at every place in a word, between literals.
  for (int start = 0; start < 70; start += 3)
    for (int run : {126, 127, 128, 129, 255, 256, 257, 385})
      lines.push_back(cat({distinct(start), repeat(run, 0xFF), distinct(5), repeat(run, 0x00)}));
  // A lone byte and a pair, again and again: the line that codes to the whole bound.
  Bytes worst_line;
  for (int k = 0; k < 100; ++k) worst_line.insert(worst_line.end(), {1, 2, 2});
  worst_line.push_back(1);
  lines.push_back(worst_line);
  tavtest::for_each_simd_level(tav::detail::kSimdBaseline, [&](int level) {
    for (const Bytes& line : lines) {
      const auto n = static_cast<std::int32_t>(line.size());
      const Bytes whole = packbits(line);
      const auto bound = static_cast<std::int32_t>(TavPackBits::output_bound(n));
      Bytes narrow(static_cast<std::size_t>(bound - 1));
      narrow.resize(static_cast<std::size_t>(
          TavPackBits::encode_line(line.data(), n, narrow.data(), static_cast<std::int32_t>(narrow.size()))));
      // Only a line that needs every byte of the bound is cut short.
      if (static_cast<std::int32_t>(whole.size()) < bound) {
        ASSERT_EQ(narrow, whole) << n << " bytes, SIMD level " << level;
      } else {
        ASSERT_EQ(narrow, Bytes(whole.begin(), whole.end() - 1)) << n << " bytes, SIMD level " << level;
      }
    }
  });
  EXPECT_EQ(packbits(worst_line).size(), static_cast<std::size_t>(TavPackBits::output_bound(301)));
}

// The bits the whole-line coder scans: set exactly where a byte equals the next one, the rest of
// the last word clear (over words that held other bits), on every SIMD build.
TEST(PackBits, EqualNeighbourBitsMarkEveryEqualPair) {
  std::mt19937 rng(5);
  tavtest::for_each_simd_level(tav::detail::kSimdBaseline, [&](int level) {
    for (int n : {0, 1, 2, 31, 32, 33, 63, 64, 65, 66, 127, 129, 200, 1000, 4097}) {
      Bytes line(static_cast<std::size_t>(n));
      for (auto& b : line) b = static_cast<std::uint8_t>(rng() % 3);
      std::vector<std::uint64_t> bits(static_cast<std::size_t>((n + 63) / 64) + 1, ~std::uint64_t{0});
      tav::detail::packbits_equal_pairs(line.data(), n, bits.data());
      for (int k = 0; k < (n + 63) / 64 * 64; ++k) {
        const bool set = (bits[static_cast<std::size_t>(k / 64)] >> (k % 64)) & 1;
        const bool equal = k + 1 < n && line[static_cast<std::size_t>(k)] == line[static_cast<std::size_t>(k + 1)];
        ASSERT_EQ(set, equal) << "bit " << k << " of " << n << ", SIMD level " << level;
      }
      EXPECT_EQ(bits.back(), ~std::uint64_t{0}) << "past the line's words";
    }
  });
}

TEST(PackBits, RoundTripsThroughTheLinksWithRunsAcrossChunks) {
  std::mt19937 rng(3);
  std::vector<Bytes> lengths_cases;
  for (int n : {1, 2, 3, 127, 128, 129, 255, 1000, 100000}) {
    Bytes mixed(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < mixed.size();) {
      std::size_t run = 1 + rng() % 140;
      std::uint8_t v = static_cast<std::uint8_t>(rng());
      bool same = rng() & 1;
      for (std::size_t k = 0; k < run && i < mixed.size(); ++k, ++i)
        mixed[i] = same ? v : static_cast<std::uint8_t>(rng());
    }
    lengths_cases.push_back(mixed);
  }
  for (const Bytes& line : lengths_cases) {
    const int width = static_cast<int>(line.size());
    std::vector<Bytes> page{line, Bytes(line.rbegin(), line.rend()), repeat(width, 0x55)};
    TavRoot* enc = TavPackBits::create(tavtest::LinesReader::create(tavtest::raw_header(width, 3), page));
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(TavHeader(enc).encode_type, kTavPackBits);
    Bytes stream;
    for (const auto& l : tavtest::read_all(tav_as_read(enc))) stream.insert(stream.end(), l.begin(), l.end());
    enc->end();
    // Deliver the stream in chunks of 7 bytes, so codes and runs cross chunk boundaries.
    std::vector<Bytes> chunks;
    for (std::size_t i = 0; i < stream.size(); i += 7)
      chunks.emplace_back(stream.begin() + static_cast<long>(i),
                          stream.begin() + static_cast<long>(std::min(stream.size(), i + 7)));
    TavRead* src = coded(kTavPackBits, width, 3, chunks);
    TavRoot* dec = TavUnPackBits::create(src);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(tavtest::read_all(tav_as_read(dec)), page) << width;
    tav_as_read(dec)->reset();
    EXPECT_EQ(tavtest::read_all(tav_as_read(dec)), page);
    dec->end();
  }
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(UnPackBits, DecodesCountBytesAndRunsThatCrossLines) {
  struct Case {
    int width, height;
    Bytes stream;
    std::vector<Bytes> lines;
  } cases[] = {
      {3, 1, {0x80, 0xFE, 0x41}, {{0x41, 0x41, 0x41}}},
      {3, 1, {0x02, 0x41, 0x42, 0x43}, {{0x41, 0x42, 0x43}}},
      {2, 3, {0xFB, 0x09}, {{9, 9}, {9, 9}, {9, 9}}},  // one run of 6 across three lines
      {2, 2, {0x03, 1, 2, 3, 4}, {{1, 2}, {3, 4}}},    // one literal across two lines
  };
  for (const auto& c : cases) {
    TavRoot* dec = TavUnPackBits::create(coded(kTavPackBits, c.width, c.height, {c.stream}));
    EXPECT_EQ(tavtest::read_all(tav_as_read(dec)), c.lines);
    dec->end();
  }
}

TEST(UnPackBits, DataEndingEarlyWarnsOnThatLineAndEveryLaterOneWithoutStaleBytes) {
  tavtest::StatusScope scope(true);
  // A literal of 4 with two bytes present, then nothing: line 0 good, line 1 short, line 2 empty.
  TavRoot* dec = TavUnPackBits::create(coded(kTavPackBits, 3, 3, {{0x01, 7, 8, 0x03, 1, 2}}));
  auto lines = tavtest::read_all(tav_as_read(dec));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (Bytes{7, 8, 1}));
  EXPECT_EQ(lines[1], (Bytes{2, 0xFF, 0xFF}));
  EXPECT_EQ(lines[2], (Bytes{0xFF, 0xFF, 0xFF}));
  int warnings = 0;
  for (const auto& r : scope.messager.reports) warnings += r.code == 4 && r.text == "TavUnPackBits::read()";
  EXPECT_EQ(warnings, 2);
  dec->end();
}

// Skipped lines are parsed as read ones are, without being stored: runs and literals across lines,
// each line's place in the code, and damaged lines warned about alike.
TEST(UnPackBits, SkippedLinesLeaveTheCodeWhereReadingThemWould) {
  struct Case {
    int width, height;
    Bytes stream;
    int skip;
    std::vector<Bytes> rest;
    int warnings;
  } cases[] = {
      {2, 3, {0xFB, 0x09}, 1, {{9, 9}, {9, 9}}, 0},                              // a run across the skipped line
      {2, 3, {0x05, 1, 2, 3, 4, 5, 6}, 2, {{5, 6}}, 0},                          // a literal across two
      {3, 3, {0xFE, 4, 0x00, 5, 0x01, 6, 7, 0x80, 0xFE, 8}, 2, {{8, 8, 8}}, 0},  // whole and partial codes
      {3, 3, {0x01, 7, 8, 0x03, 1, 2}, 1, {{2, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}}, 2},
      {3, 3, {0x01, 7, 8, 0x03, 1, 2}, 2, {{0xFF, 0xFF, 0xFF}}, 2},
      {3, 2, {0x02, 1, 2, 3}, 5, {}, 1},  // past the end: the lines there are, then none
  };
  for (const auto& c : cases) {
    tavtest::StatusScope scope(true);
    TavRoot* dec = TavUnPackBits::create(coded(kTavPackBits, c.width, c.height, {c.stream}));
    TavRead* r = tav_as_read(dec);
    ASSERT_TRUE(r->initiate_once());
    EXPECT_EQ(r->skip(c.skip), std::min(c.skip, c.height));
    EXPECT_EQ(tavtest::read_all(r), c.rest) << c.skip;
    int warnings = 0;
    for (const auto& rep : scope.messager.reports) warnings += rep.code == 4 && rep.text == "TavUnPackBits::read()";
    EXPECT_EQ(warnings, c.warnings) << c.skip;
    dec->end();
  }
}

TEST(ByteCodecs, RefusedInputs) {
  tavtest::StatusScope scope(true);
  struct Case {
    TavRoot* (*create)(TavRoot*);
    int wrong_encode, code;
    const char* text;
  } cases[] = {
      {TavPackBits::create, kTavMMR, -2, "TavPackBits::create()"},
      {TavUnPackBits::create, kTavRaw, -3, "TavUnPackBits::create()"},
      {TavDecodeRLCToRLE::create, kTavRaw, -3, "TavDecodeRLCToRLE::create"},
      {TavByteDecode::create, kTavRaw, -3, "TavByteDecode::create()"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.create(nullptr), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, c.text)) << c.text;
    TavRead* wrong = coded(c.wrong_encode, 8, 1, {}, 1);
    EXPECT_EQ(c.create(wrong), nullptr);
    EXPECT_TRUE(scope.messager.has(c.code, c.text)) << c.text;
    wrong->end();
  }
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(RLC, LinesBecomeRunLists) {
  struct Case {
    int width;
    Bytes stream;
    std::vector<std::vector<std::int32_t>> lines;
  } cases[] = {
      {16, {0, 2, 0, 3, 0, 5, 0, 10, 0, 12}, {{3, 4, 10, 11, -1, -1}}},
      {16, {0, 0}, {{-1, -1}}},
      {16, {0, 1, 0, 0, 0, 16, 0, 0}, {{0, 15, -1, -1}, {-1, -1}}},
  };
  for (const auto& c : cases) {
    const int height = static_cast<int>(c.lines.size());
    TavRoot* dec = TavDecodeRLCToRLE::create(coded(kTavRLC, c.width, height, {c.stream}, 1));
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(TavHeader(dec).encode_type, kTavRLE);
    EXPECT_EQ(tav_as_read(dec)->line_size(), (c.width + 1) / 2 * 8 + 8);
    auto lines = tavtest::read_all(tav_as_read(dec));
    ASSERT_EQ(lines.size(), c.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(as_runs(lines[i]), c.lines[i]);
    dec->end();
  }
}

TEST(RLC, DamagedOrEndingDataWarnsAndEndsTheLine) {
  tavtest::StatusScope scope(true);
  struct Case {
    Bytes stream;
    std::vector<std::int32_t> first_line;
  } cases[] = {
      {{0, 2, 0, 3, 0, 5, 0, 10}, {3, 4, -1, -1}},       // ends inside the second run
      {{0, 200, 0, 0, 0, 1}, {-1, -1}},                  // more runs than a line can hold
      {{0, 2, 0, 0, 0, 4, 0, 3, 0, 6}, {0, 3, -1, -1}},  // runs out of order
      {{0, 1, 0, 3, 0, 17}, {-1, -1}},                   // past the width
      {{0, 1, 0, 3, 0, 3}, {-1, -1}},                    // empty run
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    TavRoot* dec = TavDecodeRLCToRLE::create(coded(kTavRLC, 16, 2, {c.stream}, 1));
    auto lines = tavtest::read_all(tav_as_read(dec));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(as_runs(lines[0]), c.first_line);
    EXPECT_EQ(as_runs(lines[1]), (std::vector<std::int32_t>{-1, -1}));
    EXPECT_EQ(scope.messager.reports.size(), 2u);
    EXPECT_TRUE(scope.messager.has(4, "TavDecodeRLCToRLE::read()"));
    dec->end();
  }
}

TEST(ByteDecode, EscapesRunsAndThePadOfOddRows) {
  struct Case {
    int width, height;
    Bytes stream;
    std::vector<Bytes> rows;
  } cases[] = {
      {4, 1, {0x41, 0x80, 0x00, 0x80, 0x01, 0x42}, {{0x41, 0x80, 0x42, 0x42}}},
      // Row size 3: the repeat fills row 1, its fourth copy is the pad, the fifth starts row 2.
      {3, 2, {0x80, 0x04, 0x41, 0x01, 0x02, 0x00}, {{0x41, 0x41, 0x41}, {0x41, 0x01, 0x02}}},
      // The pad is a whole code when no run is open: here a repeat whose copies start the next row.
      {1, 2, {0x05, 0x80, 0x01, 0x09, 0x00}, {{0x05}, {0x09}}},
  };
  for (const auto& c : cases) {
    TavRoot* dec = TavByteDecode::create(coded(kTavByteEncode, c.width, c.height, {c.stream}));
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(tavtest::read_all(tav_as_read(dec)), c.rows);
    dec->end();
  }
}

TEST(ByteDecode, DataEndingEarlyIsAnError) {
  TavRoot* dec = TavByteDecode::create(coded(kTavByteEncode, 4, 1, {{0x41, 0x80}}));
  std::uint8_t row[4];
  EXPECT_THROW(tav_as_read(dec)->read(row), TavStatus);
  dec->end();
  tavtest::StatusScope scope(true);
  dec = TavByteDecode::create(coded(kTavByteEncode, 4, 1, {{0x41, 0x42}}));
  EXPECT_EQ(tav_as_read(dec)->read(row), 2);
  EXPECT_TRUE(scope.messager.has(-3, "TavByteDecode::read()"));
  dec->end();
  EXPECT_EQ(TavRoot::live_count(), 0);
}
