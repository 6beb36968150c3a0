// Chroma upsampling: the unit layouts of each form, units reaching past the width, line pairs,
// missing data, and the factory's choices and refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/codecs/upsample_chroma.h"
#include "tav/core/color_type.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using tavtest::LinesReader;

// A YCbCr header that the upsamplers accept at the default 8 bits; the refusal cases pass 16 or
// change one field afterwards.
TavHeader ycc(std::int32_t w, std::int32_t h, std::int32_t bits = 8) {
  TavHeader hd;
  hd.width = w;
  hd.height = h;
  hd.bits_per_sample = bits;
  hd.samples_per_pixel = 3;
  hd.color_type = TavColorType::s_ycbcr();
  return hd;
}

// The unit bytes cut into source lines of the header's size (the last one short).
LinesReader* source(const TavHeader& h, const Bytes& units) {
  // The cut falls every width * 3 bytes without regard to units, so a unit may straddle two source
  // lines. At width 3, 16 bytes become lines of 9 and 7, and the unit {5, 6, 90, 95} starts on the
  // last byte of the first. Empty data gives no lines at all.
  std::vector<Bytes> lines;
  const std::size_t n = static_cast<std::size_t>(h.width) * 3;
  for (std::size_t i = 0; i < units.size(); i += n)
    lines.emplace_back(units.begin() + static_cast<std::ptrdiff_t>(i),
                       units.begin() + static_cast<std::ptrdiff_t>(std::min(units.size(), i + n)));
  return LinesReader::create(h, lines);
}

// A unit holds its luma samples first, then one Cb and one Cr that they share: two luma for 4:2:2,
// four in a row for 4:1:1, and two rows of two for 4:2:0. So {10, 20, 128, 130} becomes 10, 128,
// 130 and 20, 128, 130. At an odd width the extra luma is dropped and the next line or pair starts
// on a new unit: in 4:2:0 at width 3, the samples 6 and 8 never appear.
TEST(TavUpsampleChroma, UnitsBecomeFullLines) {
  struct Case {
    const char* what;
    std::uint32_t code;
    std::int32_t width;
    Bytes units;
    std::vector<Bytes> lines;
  };
  const Case cases[] = {
      {"4:2:2",
       0x12201110,
       4,
       {10, 20, 128, 130, 11, 21, 100, 90},
       {{10, 128, 130, 20, 128, 130, 11, 100, 90, 21, 100, 90}}},
      {"4:2:2, a unit past the width is read whole",
       0x12201110,
       3,
       {1, 2, 50, 60, 3, 4, 70, 80, 5, 6, 90, 95, 7, 8, 11, 12},
       {{1, 50, 60, 2, 50, 60, 3, 70, 80}, {5, 90, 95, 6, 90, 95, 7, 11, 12}}},
      {"4:1:1", 0x14401110, 4, {1, 2, 3, 4, 40, 50}, {{1, 40, 50, 2, 40, 50, 3, 40, 50, 4, 40, 50}}},
      {"4:1:1 over two units",
       0x14401110,
       6,
       {1, 2, 3, 4, 40, 50, 5, 6, 7, 8, 60, 70},
       {{1, 40, 50, 2, 40, 50, 3, 40, 50, 4, 40, 50, 5, 60, 70, 6, 60, 70}}},
      {"4:2:0: a pair of lines from each row of units",
       0x12201220,
       2,
       {1, 2, 3, 4, 40, 50, 5, 6, 7, 8, 60, 70},
       {{1, 40, 50, 2, 40, 50}, {3, 40, 50, 4, 40, 50}, {5, 60, 70, 6, 60, 70}, {7, 60, 70, 8, 60, 70}}},
      {"4:2:0, width 3",
       0x12201220,
       3,
       {1, 2, 3, 4, 40, 50, 5, 6, 7, 8, 60, 70},
       {{1, 40, 50, 2, 40, 50, 5, 60, 70}, {3, 40, 50, 4, 40, 50, 7, 60, 70}}},
      {"no data reads as 255", 0x12201110, 3, {}, {Bytes(9, 255), Bytes(9, 255)}},
      {"data ending inside a unit", 0x12201110, 2, {9, 8, 7}, {{9, 7, 255, 8, 7, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The expected lines set the image height, so the source may hold fewer bytes than the header
    // promises, as the two missing-data cases need.
    const auto height = static_cast<std::int32_t>(c.lines.size());
    TavRoot* link = TavUpsampleChroma::create(source(ycc(c.width, height), c.units), c.code);
    ASSERT_NE(link, nullptr);
    auto* r = tav_as_read(link);
    TavHeader h(link);
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, height);
    ASSERT_EQ(r->line_size(), 3 * c.width);
    // The second pass checks that reset() also takes the source back to its first byte, including
    // after the data ran out.
    for (int pass = 0; pass < 2; ++pass) {
      for (std::int32_t y = 0; y < height; ++y) {
        // No expected line contains 0xEE, so a byte that read() leaves unwritten shows up as a
        // difference, even where 255 is expected for missing data.
        Bytes line(static_cast<std::size_t>(r->line_size()), 0xEE);
        EXPECT_EQ(r->read(line.data()), 3 * c.width);
        EXPECT_EQ(line, c.lines[static_cast<std::size_t>(y)]) << "line " << y << " pass " << pass;
      }
      r->reset();
    }
    link->end();
  }
}

TEST(TavUpsampleChroma, FactoryChoicesAndRefusals) {
  tavtest::StatusScope scope(true);
  LinesReader* plain = LinesReader::create(ycc(4, 2));
  // This code means one chroma pair per pixel, so there is nothing to upsample and the input
  // itself is returned. It is therefore ended once, not as two links.
  EXPECT_EQ(TavUpsampleChroma::create(plain, 0x11101110), plain);
  plain->end();

  struct Case {
    const char* what;
    TavHeader header;
    std::uint32_t code;
    int status;
    const char* text;
  };
  TavHeader gray = ycc(4, 2);
  gray.samples_per_pixel = 1;
  TavHeader coded = ycc(4, 2);
  coded.encode_type = 4;
  const Case cases[] = {
      {"16-bit samples", ycc(4, 2, 16), 0x12201110, -3, "TavUpsampleChroma::create()"},
      {"one sample", gray, 0x12201220, -3, "TavUpsampleChroma::create()"},
      {"coded lines", coded, 0x14401110, -3, "TavUpsampleChroma::create()"},
      {"an unknown code", ycc(4, 2), 0x12101110, -2, "TavUpsampleChroma::create()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Three cases in a row expect the same status and text, so a report left from the previous
    // case would hide a missing one.
    scope.messager.reports.clear();
    // Counted before the input is made, so the final comparison finds both a link left behind by
    // the refused call and one it wrongly ended.
    const std::int64_t live = TavRoot::live_count();
    LinesReader* in = LinesReader::create(c.header);
    EXPECT_EQ(TavUpsampleChroma::create(in, c.code), nullptr);
    EXPECT_TRUE(scope.messager.has(c.status, c.text));
    in->end();  // a refused input stays the caller's
    EXPECT_EQ(TavRoot::live_count(), live);
  }
  struct Form {
    TavRoot* (*create)(TavRoot*);
    const char* text;
  };
  // Each form is also called directly, since its own checks must hold without the choosing factory
  // in front. A null link gives -2 and a header it cannot handle gives -3, so the two reports stay
  // distinct without clearing between them.
  for (const Form f : {Form{TavUpsampleChroma411::create, "TavUpsampleChroma411::create()"},
                       Form{TavUpsampleChroma420::create, "TavUpsampleChroma420::create()"},
                       Form{TavUpsampleChroma422::create, "TavUpsampleChroma422::create()"}}) {
    SCOPED_TRACE(f.text);
    scope.messager.reports.clear();
    EXPECT_EQ(f.create(nullptr), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, f.text));
    LinesReader* in = LinesReader::create(ycc(4, 2, 16));
    EXPECT_EQ(f.create(in), nullptr);
    EXPECT_TRUE(scope.messager.has(-3, f.text));
    in->end();
  }
  // The reports still held come from the last form and carry its name, so they cannot satisfy this
  // check.
  EXPECT_EQ(TavUpsampleChroma::create(nullptr, 0x12201110), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavUpsampleChroma::create()"));
}

}  // namespace
