// The decode tables against an independent MH coder: netpbm's pbmtog3 coded rows that use every
// run-length code of both colours (tests/fixtures/bilevel/make_mh_runs.sh).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "bilevel/bit_source.h"
#include "tav/bilevel/detail/ccitt_decode_tables.h"

namespace {

constexpr std::int32_t kWidth = 5300;

struct Row {
  std::int32_t white, black;
};

// The rows the script made, in its order.
std::vector<Row> fixture_rows() {
  std::vector<Row> rows;
  for (std::int32_t n = 1; n < 64; ++n) rows.push_back({n, n});
  for (std::int32_t k = 1; k <= 40; ++k) rows.push_back({64 * k + k % 64, 64 * k + k % 64});
  rows.push_back({0, 5});
  rows.push_back({5000, 10});
  rows.push_back({kWidth, 0});
  return rows;
}

// One run: codes of one colour summed while they are make-up codes.
std::int32_t read_run(TavHuffmanCodeReader& reader, tavtest::BitSource& bits) {
  std::int32_t sum = 0;
  for (;;) {
    const std::int32_t v = reader.get_value(bits);
    if (v < 0) return v;
    sum += v;
    if (v < 64) return sum;
  }
}

TEST(MHOracle, NetpbmRowsDecodeThroughTheTables) {
  std::ifstream in(TAV_FIXTURES "/bilevel/mh_runs.g3", std::ios::binary);
  ASSERT_TRUE(in) << "fixture missing";
  const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  tavtest::BitSource bits(data);
  TavHuffmanCodeReader white(TavDecodeCCITTBWTables::white_huffman_table(kTavCCITTFillValue), -1, -1);
  TavHuffmanCodeReader black(TavDecodeCCITTBWTables::black_huffman_table(kTavCCITTFillValue), -1, -1);
  std::vector<bool> used_white(2561), used_black(2561);

  for (const Row& row : fixture_rows()) {
    std::uint32_t eol = 0;
    ASSERT_EQ(bits.look(12, eol), 12);
    ASSERT_EQ(eol, 1u) << "no EOL before row " << row.white << "/" << row.black;
    bits.consume(12);
    std::vector<std::int32_t> want = {row.white};
    if (row.black) want.insert(want.end(), {row.black, kWidth - row.white - row.black});
    if (want.back() == 0) want.pop_back();
    std::vector<std::int32_t> got;
    for (std::int32_t col = 0; col < kWidth;) {
      TavHuffmanCodeReader& reader = got.size() % 2 ? black : white;
      const std::int32_t run = read_run(reader, bits);
      ASSERT_GE(run, 0) << "bad code in row " << row.white << "/" << row.black;
      got.push_back(run);
      col += run;
    }
    EXPECT_EQ(got, want);
    for (std::size_t i = 0; i < got.size(); ++i) {
      auto& used = i % 2 ? used_black : used_white;
      for (std::int32_t r = got[i]; r >= 2560; r -= 2560) used[2560] = true;
      if (got[i] % 2560 >= 64) used[static_cast<std::size_t>(got[i] % 2560 / 64 * 64)] = true;
      used[static_cast<std::size_t>(got[i] % 64)] = true;
    }
  }
  // Every terminating and make-up code but black 0 (no coder writes it) was exercised.
  for (std::int32_t v = 1; v <= 2560; v = v < 63 ? v + 1 : (v == 63 ? 64 : v + 64)) {
    EXPECT_TRUE(used_white[static_cast<std::size_t>(v)]) << "white " << v;
    EXPECT_TRUE(used_black[static_cast<std::size_t>(v)]) << "black " << v;
  }
  EXPECT_TRUE(used_white[0]);
  // The page ends with an RTC: six EOLs.
  for (int i = 0; i < 6; ++i) {
    std::uint32_t eol = 0;
    ASSERT_EQ(bits.look(12, eol), 12);
    EXPECT_EQ(eol, 1u);
    bits.consume(12);
  }
}

}  // namespace
