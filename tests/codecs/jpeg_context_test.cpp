/*
 * Checks the tables behind the JPEG codec: scan order, Huffman codes and their look-ups, quantiser
 * scaling, the range limiter and the dequantisation tables. Expected results are worked out by
 * hand, read from a fixture, or computed a second, slower way inside the test. Most tests hold a
 * context in a JpegContext, fill in the fields a step reads, run the step and inspect the arrays
 * it left. Order matters: Huffman tables are built before their lookahead, the component count is
 * set before scaling, and selectors and reductions are set before dequantisation tables are
 * prepared.
 */
#include "tav/codecs/jpeg/detail/jpeg_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Lets unique_ptr release a context through the codec's own function, also when a failed ASSERT
// leaves the test early.
struct JpegContextFree {
  void operator()(tavjpeg_context* c) const { tavjpeg_context_free(c); }
};
using JpegContext = std::unique_ptr<tavjpeg_context, JpegContextFree>;

// Writes the code from its highest bit down, so leading zeros survive: code 2 of length 3 gives
// "010". A length of 0 gives an empty string.
std::string bits(const tavjpeg_huffman_code& c) {
  std::string s;
  for (int i = c.length - 1; i >= 0; --i) s += (c.code >> i) & 1 ? '1' : '0';
  return s;
}

TEST(JpegTables, ZigzagFollowsTheDiagonals) {
  const std::int32_t* z = tavjpeg_zigzag();
  // Entries are row * 8 + column, so z[2] = 8 is the first sample of the second row.
  const std::vector<int> head = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5};
  for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(z[i], head[i]) << i;
  EXPECT_EQ(z[62], 62);
  EXPECT_EQ(z[63], 63);
  // Counts each position: the order must be a permutation of 0 to 63, with none missing or
  // repeated.
  std::vector<int> seen(64, 0);
  for (int i = 0; i < 64; ++i) ++seen[static_cast<std::size_t>(z[i])];
  for (int n : seen) EXPECT_EQ(n, 1);
}

// Codes of the standard tables as the code-generation procedure gives them.
TEST(JpegHuffman, StandardListsGiveTheCanonicalCodes) {
  struct Case {
    int which;
    int limit;
    int symbol;
    const char* code;
  };
  // Codes count upwards within a length and double when the length grows. In list 0, 00 is
  // followed by 010 to 110 for symbols 1 to 5, then (110 + 1) shifted left gives 1110 for symbol
  // 6.
  const Case cases[] = {
      {0, 16, 0, "00"},
      {0, 16, 1, "010"},
      {0, 16, 5, "110"},
      {0, 16, 6, "1110"},
      {0, 16, 11, "111111110"},
      {1, 16, 0, "00"},
      {1, 16, 3, "110"},
      {1, 16, 11, "11111111110"},
      {2, 256, 0x00, "1010"},
      {2, 256, 0x01, "00"},
      {2, 256, 0x04, "1011"},
      {2, 256, 0xF0, "11111111001"},
      {2, 256, 0xFA, "1111111111111110"},
      {3, 256, 0x00, "00"},
      {3, 256, 0x01, "01"},
      {3, 256, 0xF0, "1111111010"},
      {3, 256, 0xFA, "1111111111111110"},
  };
  for (const Case& c : cases) {
    tavjpeg_huffman_table t{};
    ASSERT_EQ(tavjpeg_huffman_build(&t, tavjpeg_standard_counts(c.which), tavjpeg_standard_values(c.which), c.limit),
              1);
    EXPECT_EQ(bits(t.codes[c.symbol]), c.code) << c.which << " " << c.symbol;
    EXPECT_EQ(t.symbol_space, c.limit);
    tavjpeg_huffman_free(&t);
  }
}

TEST(JpegHuffman, MinMaxAndFirstValuePerLength) {
  tavjpeg_huffman_table t{};
  ASSERT_EQ(tavjpeg_huffman_build(&t, tavjpeg_standard_counts(0), tavjpeg_standard_values(0), 16), 1);
  // Luminance DC: one code of length 2, five of length 3, then one per length up to 9.
  EXPECT_EQ(t.largest_code[0], -1);
  // The arrays are indexed by length - 1, so [1] is length 2. An empty length has -1 as its
  // largest code, which no real code can be below or equal to.
  EXPECT_EQ(t.smallest_code[1], 0);
  EXPECT_EQ(t.largest_code[1], 0);
  // One value precedes those of length 3, so they start at index 1. Their five codes run from 2 to
  // 6, and the next length starts at index 1 + 5 = 6.
  EXPECT_EQ(t.first_value[2], 1);
  EXPECT_EQ(t.smallest_code[2], 2);
  EXPECT_EQ(t.largest_code[2], 6);
  EXPECT_EQ(t.first_value[3], 6);
  EXPECT_EQ(t.largest_code[9], -1);
  tavjpeg_huffman_free(&t);
}

TEST(JpegHuffman, RefusesTablesThatDoNotFitTheirCodeSpace) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> counts;
    std::vector<std::uint8_t> values;
    int limit;
    int expected;
  };
  // The values 0 to 15 and then 0 again: each fits the DC symbol space, and 17 codes fit in 5
  // bits, so only the number of values can cause the refusal.
  std::vector<std::uint8_t> seventeen(17);
  for (int i = 0; i < 17; ++i) seventeen[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 16);
  // The all-ones code has to stay free: four codes of length 2 would use 11 and are refused. The
  // accepted case takes 0, 10, 110 and a 16-bit code starting 1110, which leaves it unused.
  const Case cases[] = {
      {"17 values in a DC table", {0, 0, 0, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, seventeen, 16, -2},
      {"three codes of length 1", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2}, 256, -2},
      {"all-ones code of length 2", {0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3}, 256, -2},
      {"a full length, then one more", {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {0, 1, 2, 3}, 256, 1},
      {"a DC value past the symbol space", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {16}, 16, -2},
      {"a single code", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {5}, 16, 1},
  };
  for (const Case& c : cases) {
    tavjpeg_huffman_table t{};
    EXPECT_EQ(tavjpeg_huffman_build(&t, c.counts.data(), c.values.data(), c.limit), c.expected) << c.what;
    // A refused table must not keep a code array; the free call below runs on it all the same.
    if (c.expected != 1) {
      EXPECT_EQ(t.codes, nullptr) << c.what;
    }
    tavjpeg_huffman_free(&t);
  }
}

// The lookahead resolves every code of up to 8 bits from any 8-bit window that starts with it,
// and sends longer codes to the bit-by-bit path.
TEST(JpegHuffman, LookaheadResolvesShortCodesAndFlagsLongOnes) {
  JpegContext ctx(tavjpeg_tables_new());
  ASSERT_EQ(tavjpeg_init_encoder_huffman(ctx.get()), 1);
  ASSERT_EQ(tavjpeg_build_lookahead(ctx.get(), 8), 1);
  for (int k = 0; k < 2; ++k) {
    const tavjpeg_huffman_table& t = k ? ctx->ac_tables[0] : ctx->dc_tables[0];
    const int space = t.symbol_space;
    for (int s = 0; s < space; ++s) {
      const tavjpeg_huffman_code c = t.codes[s];
      // A length of 0 marks a symbol the table does not list.
      if (c.length == 0) continue;
      if (c.length <= 8) {
        // The code sits at the top of the window and the bits below it are free. Code 110 of
        // length 3 covers the 32 windows from 192 to 223.
        const int first = c.code << (8 - c.length);
        for (int i = first; i < first + (1 << (8 - c.length)); ++i) {
          EXPECT_EQ(t.lookahead[i].length, c.length) << k << " " << s << " " << i;
          EXPECT_EQ(t.lookahead[i].symbol, s);
        }
      } else {
        // A longer code is looked up by its first 8 bits: 111111110 lands on window 255, whose
        // entry must carry a length above 8.
        EXPECT_GT(t.lookahead[c.code >> (c.length - 8)].length, 8) << s;
      }
    }
  }
}

// A value listed twice keeps one code-array entry; the lookahead must not index by it.
TEST(JpegHuffman, LookaheadOfAValueListedTwice) {
  JpegContext ctx(tavjpeg_tables_new());
  // One code of length 1 and one of length 2, both for value 5: 0 covers windows 0 to 127, 10
  // covers 128 to 191, and the rest start no code, so they have length 0.
  const std::uint8_t counts[16] = {1, 1};
  const std::uint8_t values[2] = {5, 5};
  ctx->dc_tables = static_cast<tavjpeg_huffman_table*>(std::calloc(1, sizeof(tavjpeg_huffman_table)));
  ctx->dc_count = 1;
  ASSERT_EQ(tavjpeg_huffman_build(&ctx->dc_tables[0], counts, values, 16), 1);
  ASSERT_EQ(tavjpeg_build_lookahead(ctx.get(), 8), 1);
  EXPECT_EQ(ctx->dc_tables[0].lookahead[0].length, 1);
  EXPECT_EQ(ctx->dc_tables[0].lookahead[127].length, 1);
  EXPECT_EQ(ctx->dc_tables[0].lookahead[128].length, 2);
  EXPECT_EQ(ctx->dc_tables[0].lookahead[255].length, 0);
}

// The combined look-up's entry of one pattern as the lookahead and the bit-by-bit search resolve
// it: its code (and its value where the additional bits fit the window), or 0 where they find no
// code within the window.
std::int32_t resolve_pattern(const tavjpeg_huffman_table& t, int n, std::uint32_t i) {
  constexpr int F = kTavJpegFastBits;
  // A lookahead wider than the combined window leaves every combined entry 0.
  if (n > F) return 0;
  const std::uint32_t look = i >> (F - n);
  const tavjpeg_lookahead_entry la = t.lookahead[look];
  int l = 0, symbol = -1;
  // Length 0 means no code starts with these bits, and a length above n sends the search on to the
  // longer codes.
  if (la.length > 0 && la.length <= n) {
    l = la.length;
    symbol = la.symbol;
  } else if (la.length > n) {
    // Goes on from the n bits already looked up, adding one bit of the pattern per step and
    // stopping at the first length whose largest code is not below the value so far.
    std::int32_t code = static_cast<std::int32_t>(look);
    for (int len = n + 1; len <= F; ++len) {
      code = code << 1 | static_cast<std::int32_t>(i >> (F - len) & 1);
      if (code <= t.largest_code[len - 1]) {
        const std::int32_t index = t.first_value[len - 1] + code - t.smallest_code[len - 1];
        // A value below the smallest code of its length, or past that length's values, is no code;
        // the symbol then stays -1 and the entry is 0.
        if (code >= t.smallest_code[len - 1] && index < t.first_value[len - 1] + t.counts[len - 1]) {
          l = len;
          symbol = t.values[index];
        }
        break;
      }
    }
  }
  if (symbol < 0) return 0;
  // A DC symbol is itself the number of additional bits. An AC symbol holds a zero run in its high
  // four bits and that number in its low four.
  const bool dc = t.symbol_space <= 16;
  const int run = dc ? 0 : symbol >> 4, size = dc ? symbol : symbol & 15;
  // Without additional bits, an AC symbol is either the long zero run (run 15) or the end of the
  // block.
  if (!dc && size == 0) return l | l << 5 | (run == 15 ? kTavJpegFastZeroRun : kTavJpegFastEndOfBlock) << 14;
  // Entry layout: bits 0 to 4 the bits consumed, 5 to 9 the code length, 10 to 13 the run, 14 to
  // 16 the kind, and from 17 the value. Here the additional bits do not fit the window, so only
  // the code is consumed and the size takes the value's place.
  if (l + size > F) return l | l << 5 | run << 10 | kTavJpegFastCode << 14 | size << 17;
  const std::int32_t bits = size == 0 ? 0 : static_cast<std::int32_t>(i >> (F - l - size) & ((1u << size) - 1));
  // Additional bits with a leading 0 stand for negative values: with size 3, 101 is 5, while 010
  // is 2 - 8 + 1 = -5. Size 0 is handled apart, as it would shift by -1.
  const std::int32_t value = size == 0 ? 0 : bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
  return (l + size) | l << 5 | run << 10 | kTavJpegFastValue << 14 |
         static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << 17);
}

// Random tables (complete and incomplete code spaces, values listed twice, codes longer than the
// window) at several lookahead widths: every pattern of the combined look-up as resolved one by one.
TEST(JpegHuffman, CombinedLookupEqualsThePatternByPatternResolution) {
  // A fixed seed makes each run test the same tables, so a reported round can be repeated.
  std::uint32_t seed = 9;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  int built = 0;
  for (int round = 0; round < 400; ++round) {
    const bool dc = round % 2 == 0;
    const int limit = dc ? 16 : 256;
    std::uint8_t counts[16] = {};
    std::uint8_t values[256];
    int total = 0;
    // Counts that fill the code space part way (or all but the reserved code), lengths from 1 up.
    std::int64_t room = 1;
    // room is the number of codes still free at this length. Taking at most room - 1 keeps one
    // free, so the next length never starts at 0: at length 1 there are 2 codes and at most 1 is
    // used. The cap of 40 spreads values over more lengths.
    for (int l = 0; l < 16 && total < limit; ++l) {
      room = room * 2;
      const std::int64_t most = std::min<std::int64_t>({room - 1, limit - total, 255});
      const int c =
          most > 0 ? static_cast<int>(next() >> 8) % static_cast<int>(std::min<std::int64_t>(most, 40) + 1) : 0;
      counts[l] = static_cast<std::uint8_t>(c);
      total += c;
      room -= c;
    }
    // In every fifth round all values copy the first one, which gives tables that list a single
    // value many times.
    for (int i = 0; i < total; ++i)
      values[i] = static_cast<std::uint8_t>(round % 5 == 1 && i > 0 ? values[i - 1] : (next() >> 16) % limit);
    JpegContext ctx(tavjpeg_tables_new());
    auto* t = static_cast<tavjpeg_huffman_table*>(std::calloc(1, sizeof(tavjpeg_huffman_table)));
    (dc ? ctx->dc_tables : ctx->ac_tables) = t;
    (dc ? ctx->dc_count : ctx->ac_count) = 1;
    if (tavjpeg_huffman_build(t, counts, values, limit) != 1) continue;
    // Even rounds are DC, so DC tables meet the first, third and fifth width and AC tables the
    // others. At the last width, past the window, every combined entry must be 0.
    const int widths[] = {1, 5, 8, 9, kTavJpegFastBits, kTavJpegFastBits + 1};
    const int n = widths[round % 6];
    ASSERT_EQ(tavjpeg_build_lookahead(ctx.get(), n), 1);
    ++built;
    for (std::uint32_t i = 0; i < (1u << kTavJpegFastBits); ++i)
      ASSERT_EQ(t->fast[i], resolve_pattern(*t, n, i)) << "round " << round << " pattern " << i;
  }
  // Refused tables skip their round, so this keeps the test from passing with hardly any table
  // compared.
  EXPECT_GT(built, 300);
}

// A value listed twice: each length's codes begin where they are counted out, not at the code the
// value's later listing took (which sent every code of that length to the wrong value).
TEST(JpegHuffman, CodesOfAValueListedTwiceKeepTheirLengthsFirstCode) {
  tavjpeg_huffman_table t{};
  const std::uint8_t counts[16] = {0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 1, 2};
  const std::uint8_t values[6] = {1, 2, 1, 3, 2, 4};  // 1 at lengths 2 and 3, 2 at lengths 3 and 12
  ASSERT_EQ(tavjpeg_huffman_build(&t, counts, values, 16), 1);
  // 00; 010 011; 10000000000 (length 11); 100000000010 100000000011 (length 12)
  struct Length {
    int length, smallest, largest, first_value;
  };
  // After 011 comes 100, and eight more bits make it 0x400 at length 11. The next length starts at
  // (0x400 + 1) * 2 = 0x802.
  const Length lengths[] = {{2, 0, 0, 0}, {3, 2, 3, 1}, {11, 0x400, 0x400, 3}, {12, 0x802, 0x803, 4}};
  for (const Length& e : lengths) {
    EXPECT_EQ(t.smallest_code[e.length - 1], e.smallest) << e.length;
    EXPECT_EQ(t.largest_code[e.length - 1], e.largest) << e.length;
    EXPECT_EQ(t.first_value[e.length - 1], e.first_value) << e.length;
  }
  tavjpeg_huffman_free(&t);
}

TEST(JpegQuality, FactorAndScalingCases) {
  struct Case {
    std::int32_t word;
    int table;
    int position;
    std::uint32_t expected;
  };
  // Negative words are -quality; positive ones scale in eighths.
  const Case cases[] = {
      {-50, 0, 0, 16}, {-50, 1, 63, 99}, {-100, 0, 0, 1}, {-100, 1, 63, 1}, {0, 0, 53, 242},
      {0, 1, 63, 198}, {24, 0, 53, 255}, {-75, 0, 1, 6},  {-75, 0, 0, 8},   {-1, 0, 53, 240},
  };
  for (const Case& c : cases) {
    JpegContext ctx(tavjpeg_tables_new());
    // With three components both the luminance and chrominance tables are made; with one, a single
    // table is.
    ctx->component_count = 3;
    ASSERT_EQ(tavjpeg_scale_quant_tables(ctx.get(), c.word), 1);
    EXPECT_EQ(ctx->quant[c.table].values[c.position], c.expected) << c.word << " " << c.table << " " << c.position;
  }
  // Exactly one half would leave odd entries on a rounding tie; a factor above it tips 11 / 2 up
  // to the 6 expected above.
  EXPECT_GT(tavjpeg_quality_factor(-75), 0.5f);
}

// cjpeg -baseline -quality q writes the same tables for every q from 50 to 100.
TEST(JpegQuality, EqualsTheCommonEncoderFrom50To100) {
  std::ifstream in(std::string(TAV_FIXTURES) + "/jpeg/quant.txt");
  ASSERT_TRUE(in);
  const std::int32_t* zz = tavjpeg_zigzag();
  int lines = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream row(line);
    int q = 0;
    row >> q;
    JpegContext ctx(tavjpeg_tables_new());
    ctx->component_count = 3;
    ASSERT_EQ(tavjpeg_scale_quant_tables(ctx.get(), -q), 1);
    // Each row holds the quality, then two tables of 64 values in zig-zag order, while the context
    // keeps natural order; zz maps between them.
    for (int t = 0; t < 2; ++t)
      for (int j = 0; j < 64; ++j) {
        std::uint32_t v = 0;
        row >> v;
        ASSERT_EQ(ctx->quant[t].values[zz[j]], v) << "q " << q << " table " << t << " position " << j;
      }
    ++lines;
  }
  // One row for each quality from 50 to 100, so a cut-off fixture fails.
  EXPECT_EQ(lines, 51);
}

TEST(JpegQuality, ReciprocalsDivideWithRounding) {
  JpegContext ctx(tavjpeg_tables_new());
  ctx->component_count = 1;
  ASSERT_EQ(tavjpeg_scale_quant_tables(ctx.get(), -50), 1);
  ASSERT_EQ(ctx->quant_count, 1);
  const std::uint32_t* r = ctx->quant[0].reciprocal;
  for (int k : {0, 1, 63})
    for (std::uint32_t m : {0u, 5u, 8u, 100u, 511u}) {
      const std::uint32_t v = ctx->quant[0].values[k];
      // Each coefficient has 512 quotients of its own, starting at k * 512. With divisor 16,
      // magnitude 5 gives 13 / 16 = 0 and 8 gives 16 / 16 = 1: halves round up.
      EXPECT_EQ(r[k * 512 + static_cast<int>(m)], (m + v / 2) / v);
    }
}

TEST(JpegQuality, WorkingTablesSetAndReset) {
  std::vector<std::uint32_t> ones(64, 1);
  tavjpeg_working_tables w;
  EXPECT_EQ(w.luminance[0], 16u);
  EXPECT_EQ(w.chrominance[0], 17u);
  tavjpeg_set_quant_tables(&w, nullptr, nullptr);
  EXPECT_EQ(w.luminance[0], 16u);
  // A null pointer leaves its table as it is, so only luminance changes here.
  tavjpeg_set_quant_tables(&w, ones.data(), nullptr);
  EXPECT_EQ(w.luminance[0], 1u);
  EXPECT_EQ(w.chrominance[0], 17u);
  // The encoder scales its own tables: quality 50 keeps the values.
  JpegContext ctx(tavjpeg_tables_new());
  ASSERT_NE(ctx, nullptr);
  ctx->component_count = 3;
  ASSERT_EQ(tavjpeg_scale_quant_tables(ctx.get(), -50, false, &w), 1);
  EXPECT_EQ(ctx->quant[0].values[0], 1u);
  EXPECT_EQ(ctx->quant[1].values[0], 17u);
  tavjpeg_reset_quant_tables(&w);
  EXPECT_EQ(w.luminance[0], 16u);
}

TEST(JpegRangeLimit, LevelShiftAndClamp) {
  ASSERT_EQ(tavjpeg_global_init(), 1);
  const std::uint8_t* r = tavjpeg_range_limit();
  ASSERT_NE(r, nullptr);
  // The pointer lies inside its table, so negative indexes are valid. Samples are shifted by 128
  // and clamped: -128 gives 0 and 127 gives 255. The upper clamp holds up to 639; from 640 the
  // table reads 0.
  const std::pair<int, int> cases[] = {{-129, 0}, {-128, 0}, {0, 128}, {127, 255}, {639, 255}, {640, 0}, {-640, 0}};
  for (auto [x, y] : cases) EXPECT_EQ(r[x], y) << x;
  EXPECT_EQ(tavjpeg_global_init(), 1);  // a second call keeps the table
  EXPECT_EQ(tavjpeg_range_limit(), r);
}

TEST(JpegTables, AanScaleExtentsAndMasks) {
  const std::int32_t* aan = tavjpeg_aan_scale();
  // The written-out table against its definition.
  auto s = [](int k) { return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * std::acos(-1.0) / 16.0); };
  // The scale carries 14 fraction bits: s(7) is about 0.2759, so the last entry is 16384 * 0.0761,
  // or 1247.
  for (int u = 0; u < 8; ++u)
    for (int w = 0; w < 8; ++w) EXPECT_EQ(aan[u * 8 + w], std::lround(16384.0 * s(u) * s(w))) << u << " " << w;
  EXPECT_EQ(aan[63], 1247);
  // The first three zig-zag positions: (0,0), (0,1), (1,0).
  const std::uint8_t* col3 = tavjpeg_column_extent(3);
  // Column 0 has coefficients in two rows, column 1 in one and column 2 in none.
  EXPECT_EQ(col3[0], 2);
  EXPECT_EQ(col3[1], 1);
  EXPECT_EQ(col3[2], 0);
  EXPECT_EQ(tavjpeg_row_extent(64)[7], 8);
  EXPECT_EQ(tavjpeg_row_extent(0)[0], 0);
  EXPECT_EQ(tavjpeg_bit_masks()[16], 0xFFFFu);
  // Entry k has its low 8 - k bits set, enough ones to fill a byte that already holds k bits.
  EXPECT_EQ(tavjpeg_fill_bytes()[1], 127);
  EXPECT_EQ(tavjpeg_fill_bytes()[7], 1);
}

TEST(JpegDequant, PerComponentTablesAndUndefinedSelectors) {
  JpegContext ctx(tavjpeg_tables_new());
  ctx->quant = static_cast<tavjpeg_quant_entry*>(std::calloc(2, sizeof(tavjpeg_quant_entry)));
  ctx->quant_count = 2;
  for (int k = 0; k < 64; ++k) ctx->quant[0].values[k] = ctx->quant[1].values[k] = 2;
  ctx->frame_components = 2;
  ctx->quant_index[0] = 0;
  ctx->quant_index[1] = 0;
  ctx->reduction[0] = 1;
  ctx->reduction[1] = 2;  // the same table, another transform
  ASSERT_EQ(tavjpeg_prepare_dequant_tables(ctx.get()), 1);
  // Reduction 1 folds in the transform's scale, 16384 for DC, and drops 4 bits with rounding,
  // giving 2048. Reduction 2 keeps the plain step of 2, so the two components need separate
  // results from one table.
  EXPECT_EQ(ctx->dequant[0].values[0], (2u * 16384 + 8) >> 4);
  EXPECT_EQ(ctx->dequant[1].values[0], 2u);
  for (int tq : {4, 200}) {
    ctx->quant_index[1] = tq;
    EXPECT_EQ(tavjpeg_prepare_dequant_tables(ctx.get()), -3) << tq;
  }
  ctx->quant_index[1] = 1;
  // An all-zero table counts as undefined even though its selector is in range.
  for (int k = 0; k < 64; ++k) ctx->quant[1].values[k] = 0;  // never defined
  EXPECT_EQ(tavjpeg_prepare_dequant_tables(ctx.get()), -3);
}

}  // namespace
