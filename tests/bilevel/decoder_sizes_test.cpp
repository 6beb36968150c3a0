// Hostile header sizes at every decoder factory: one answer per kind of size, no line that cannot
// be made, and the boundary sizes that are still taken.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/bilevel/ccitt_decoders.h"
#include "tav/bilevel/packbits.h"
#include "tav/bilevel/rlc.h"
#include "tav/bilevel/rle_link.h"
#include "tav/core/status_codes.h"

namespace {

struct Decoder {
  const char* text;
  std::int32_t encode_type;
  std::int32_t bits, samples;
  TavRoot* (*make)(TavRoot*);
  bool run_lists;  // delivers (or takes) run lists, sized from the width alone
};

const Decoder kDecoders[] = {
    {"TavDecodeMH::create()", kTavMH, 1, 1, [](TavRoot* l) -> TavRoot* { return TavDecodeMH::create(l, nullptr); },
     true},
    {"TavDecodeMR::create()", kTavMR, 1, 1, [](TavRoot* l) -> TavRoot* { return TavDecodeMR::create(l, nullptr); },
     true},
    {"TavDecodeMMR::create()", kTavMMR, 1, 1, [](TavRoot* l) -> TavRoot* { return TavDecodeMMR::create(l, nullptr); },
     true},
    {"TavDecodeRLCToRLE::create", kTavRLC, 1, 1, TavDecodeRLCToRLE::create, true},
    {"TavDecodeRLE::create()", kTavRLE, 1, 1, TavDecodeRLE::create, true},
    // Raw lines of three 8-bit samples, so that the widest header has a line past 2^31 - 1 bytes.
    {"TavUnPackBits::create()", kTavPackBits, 8, 3, TavUnPackBits::create, false},
    {"TavByteDecode::create()", kTavByteEncode, 8, 3, TavByteDecode::create, false},
};

struct Size {
  std::int32_t width, height;
  int code;  // kOk when the factory makes the link
};

// The widest run list of 2^31 - 1 bytes at most has 268435454 runs and its terminator; the widest
// raw line of three bytes a pixel is 715827882 pixels.
const Size kRunListSizes[] = {
    {16, -1, tav::kBadArgument},  {16, INT_MIN, tav::kBadArgument}, {-1, 4, tav::kBadWidth},     {0, 4, tav::kBadWidth},
    {INT_MAX, 4, tav::kBadWidth}, {536870909, 4, tav::kBadWidth},   {-1, -1, tav::kBadArgument}, {16, 0, tav::kOk},
};
const Size kRawSizes[] = {
    {16, -1, tav::kBadArgument},  {16, INT_MIN, tav::kBadArgument}, {-1, 4, tav::kBadWidth},  {0, 4, tav::kBadWidth},
    {INT_MAX, 4, tav::kBadWidth}, {715827883, 4, tav::kBadWidth},   {715827882, 4, tav::kOk}, {16, 0, tav::kOk},
};

TEST(DecoderSizes, EveryFactoryAnswersHostileSizesAlike) {
  for (const Decoder& d : kDecoders) {
    const std::vector<Size> sizes = d.run_lists ? std::vector<Size>(std::begin(kRunListSizes), std::end(kRunListSizes))
                                                : std::vector<Size>(std::begin(kRawSizes), std::end(kRawSizes));
    for (const Size& s : sizes) {
      SCOPED_TRACE(std::string(d.text) + " width " + std::to_string(s.width) + " height " + std::to_string(s.height));
      tavtest::StatusScope scope(true);
      TavHeader h = tavtest::raw_header(s.width, s.height, d.bits, d.samples);
      h.encode_type = d.encode_type;
      // A small source line: nothing the decoder makes at creation is sized from the source.
      TavRoot* source = tavtest::make_source(h, {}, 64);
      TavRoot* link = d.make(source);
      if (s.code == tav::kOk) {
        ASSERT_NE(link, nullptr);
        EXPECT_TRUE(scope.messager.reports.empty());
        EXPECT_GT(tav_as_read(link)->line_size(), 0);
        link->end();
      } else {
        EXPECT_EQ(link, nullptr);
        ASSERT_EQ(scope.messager.reports.size(), 1u);
        EXPECT_EQ(scope.messager.reports[0].code, s.code);
        EXPECT_EQ(scope.messager.reports[0].text, d.text);
        source->end();  // a refusing factory gives its input back
      }
    }
  }
  EXPECT_EQ(TavRoot::live_count(), 0);
}

// A decoder over a page of height 0 gives no line, whatever its data.
TEST(DecoderSizes, HeightZeroGivesNoLine) {
  for (const Decoder& d : kDecoders) {
    if (d.encode_type == kTavRLE) continue;  // passes its source's lines on
    SCOPED_TRACE(d.text);
    TavHeader h = tavtest::raw_header(16, 0, d.bits, d.samples);
    h.encode_type = d.encode_type;
    TavRoot* link = d.make(tavtest::make_source(h, {std::vector<std::uint8_t>(64, 0x5A)}, 64));
    ASSERT_NE(link, nullptr);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(tav_as_read(link)->line_size()));
    EXPECT_EQ(tav_as_read(link)->read(line.data()), 0);
    link->end();
  }
}

}  // namespace
