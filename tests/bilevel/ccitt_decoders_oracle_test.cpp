// Code streams made by libtiff and Ghostscript from generated bitmaps
// (tests/fixtures/ccitt/make_fixtures.sh) decode to those bitmaps bit for bit, through
// TavReadCode -> decoder -> TavDecodeRLE, with no report.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bilevel/ccitt_decoders_support.h"
#include "support/status_seam.h"
#include "tav/bilevel/rle_link.h"

namespace {

using namespace ccittdec;

// Joins its arguments as text (string + string trips a false warning of GCC 12).
template <class... A>
std::string cat(const A&... a) {
  std::ostringstream s;
  (s << ... << a);
  return s.str();
}

std::vector<std::uint8_t> load(const std::string& name) {
  std::ifstream in(cat(TAV_FIXTURES "/ccitt/", name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Bitmap {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint8_t> rows;  // packed, (width + 7) / 8 bytes a row
};

Bitmap load_pbm(const std::string& name) {
  const std::vector<std::uint8_t> d = load(name);
  Bitmap b;
  std::string head(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(d.size(), 32)));
  int at = 0;
  if (std::sscanf(head.c_str(), "P4 %d %d%n", &b.width, &b.height, &at) != 2) return b;
  b.rows.assign(d.begin() + static_cast<std::ptrdiff_t>(at + 1), d.end());
  return b;
}

struct Variant {
  const char* suffix;
  std::int32_t encode_type;
  int reverse;
};

const TavMHOption kC2(0, 0, 0, 0, 1);      // TIFF Compression 2
const TavMHOption kG3(0, 0, 1, 0, 0);      // EOL before every line, no RTC at the end
const TavMHOption kG3Fill(0, 0, 1, 0, 1);  // the same with fill before each EOL
const TavMROption kMRK2(0, 0, 0, 0, 2);
const TavMROption kMRK4(0, 0, 0, 0, 4);

const TavCCITTBWOption* option_for(const std::string& suffix) {
  if (suffix == "c2") return &kC2;
  if (suffix == "g31" || suffix == "g31r") return &kG3;
  if (suffix == "g31f") return &kG3Fill;
  if (suffix == "g32k2") return &kMRK2;
  if (suffix.rfind("g32k4", 0) == 0) return &kMRK4;
  return nullptr;  // MMR: the defaults
}

constexpr Variant kVariants[] = {
    {"g4", kTavMMR, 0},   {"g4r", kTavMMR, 1},   {"mmr", kTavMMR, 0},   {"c2", kTavMH, 0},
    {"g31", kTavMH, 0},   {"g31f", kTavMH, 0},   {"g31r", kTavMH, 1},   {"g32k2", kTavMR, 0},
    {"g32k4", kTavMR, 0}, {"g32k4f", kTavMR, 0}, {"g32k4r", kTavMR, 1},
};
constexpr std::int32_t kWidths[] = {1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 1728, 2592};

// Decodes to raster rows through TavDecodeRLE.
std::vector<std::uint8_t> decode_rows(const std::vector<std::uint8_t>& stream, const Bitmap& ref, const Variant& v,
                                      std::uint32_t piece) {
  Chain chain(stream, ref.width, ref.height, v.encode_type, option_for(v.suffix), v.reverse, piece);
  if (!chain.decoder) return {};
  TavRead* rows = tav_as_read(TavDecodeRLE::create(chain.decoder));
  if (!rows) return {};
  chain.decoder = rows;  // the chain now ends from the row link
  std::vector<std::uint8_t> out, line(static_cast<std::size_t>(rows->line_size()));
  while (int n = rows->read(line.data())) out.insert(out.end(), line.begin(), line.begin() + n);
  return out;
}

TEST(CcittdecOracle, IndependentStreamsDecodeToTheirBitmaps) {
  for (std::int32_t w : kWidths) {
    const std::string base = cat("w", w);
    const Bitmap ref = load_pbm(cat(base, ".pbm"));
    ASSERT_EQ(ref.width, w) << base << ".pbm missing or unreadable";
    ASSERT_EQ(ref.rows.size(), static_cast<std::size_t>((w + 7) / 8 * ref.height));
    for (const Variant& v : kVariants) {
      const std::vector<std::uint8_t> stream = load(cat(base, ".", v.suffix));
      ASSERT_FALSE(stream.empty()) << base << "." << v.suffix;
      tavtest::StatusScope scope(true);
      EXPECT_EQ(decode_rows(stream, ref, v, 8192), ref.rows) << base << "." << v.suffix;
      EXPECT_TRUE(scope.messager.reports.empty())
          << base << "." << v.suffix << ": " << scope.messager.reports.front().text;
    }
  }
}

// Pieces of a few bytes split codes and EOLs across reads of the source.
TEST(CcittdecOracle, SmallPiecesGiveTheSameBitmaps) {
  for (std::int32_t w : {33, 1728}) {
    const std::string base = cat("w", w);
    const Bitmap ref = load_pbm(cat(base, ".pbm"));
    for (const Variant& v : kVariants) {
      tavtest::StatusScope scope(true);
      EXPECT_EQ(decode_rows(load(cat(base, ".", v.suffix)), ref, v, 3), ref.rows) << base << "." << v.suffix;
      EXPECT_TRUE(scope.messager.reports.empty()) << base << "." << v.suffix;
    }
  }
}

// The MMR page followed by its EOFB and declared taller: white lines after one warning 202.
TEST(CcittdecOracle, TallerPageAfterEofbGivesWhiteLines) {
  const Bitmap ref = load_pbm("w1728.pbm");
  Chain chain(load("w1728.g4"), ref.width, ref.height + 2, kTavMMR, nullptr);
  ASSERT_NE(chain.decoder, nullptr);
  tavtest::StatusScope scope;
  for (std::int32_t i = 0; i < ref.height; ++i) chain.line();
  EXPECT_TRUE(scope.messager.reports.empty());
  EXPECT_EQ(chain.line().size(), 8u);
  EXPECT_EQ(chain.line().size(), 8u);
  EXPECT_TRUE(chain.line().empty());
  ASSERT_EQ(scope.messager.reports.size(), 1u);
  EXPECT_EQ(scope.messager.reports[0].code, 202);
  EXPECT_EQ(scope.messager.reports[0].text,
            cat("TavDecodeMMR::read() - unexpected RTC or EOB around 1th pixel in ", ref.height + 1, "th line."));
}

// A page coded by hand with an empty run (make_empty_run.py) decodes as libtiff decodes it: the
// empty run stays in the reference of the next line.
TEST(CcittdecOracle, AnEmptyRunDecodesAsLibtiffDecodesIt) {
  const Bitmap ref = load_pbm("empty_run.pbm");
  ASSERT_EQ(ref.width, 16);
  const std::vector<std::uint8_t> tiff = load("empty_run.tif");
  ASSERT_GT(tiff.size(), 8u);
  // The strip lies between the file header and the IFD.
  const std::size_t ifd = tiff[4] | std::size_t{tiff[5]} << 8;
  ASSERT_LT(ifd, tiff.size());
  const std::vector<std::uint8_t> strip(tiff.begin() + 8, tiff.begin() + static_cast<std::ptrdiff_t>(ifd));
  tavtest::StatusScope scope(true);
  EXPECT_EQ(decode_rows(strip, ref, {"mmr", kTavMMR, 0}, 8192), ref.rows);
  EXPECT_TRUE(scope.messager.reports.empty());
}

}  // namespace
