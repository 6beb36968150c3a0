// A page clipped into pieces and joined again by alignment equals the page.
#include <gtest/gtest.h>

#include "support/image_source.h"
#include "tav/geometry/align.h"
#include "tav/pixel/clip.h"

using aligntest::Bytes;
using aligntest::header;
using aligntest::Page;
using aligntest::Source;

namespace {

enum Form { kBits1, kRGB8, kRuns };

struct Image {
  TavHeader h;
  Page raster;  // packed rows, pad bits 0
  Page lines;   // what the source delivers: the rows, or their run lists
};

Image make_image(Form f, std::int32_t w, std::int32_t h, std::uint32_t seed) {
  Image im;
  const std::int32_t samples = f == kRGB8 ? 3 : 1;
  const std::int32_t bits = f == kRGB8 ? 8 : 1;
  im.h = header(w, h, bits, samples, f == kRuns ? kTavRLE : kTavRaw);
  // Rounds up to whole bytes: 37 one-bit pixels take (37 + 7) / 8 = 5 bytes, 37 RGB pixels take
  // 111.
  const std::size_t bytes = static_cast<std::size_t>((std::int64_t{w} * samples * bits + 7) / 8);
  im.raster = aligntest::noise_page(bytes, static_cast<std::size_t>(h), seed);
  for (auto& row : im.raster) {
    // The noise also fills the pad bits, which must be 0 because pages are compared byte by byte.
    // For w = 37 the last byte holds 5 pixels, and 0xFF00 >> 5 leaves 0xF8 in the low byte. A
    // width divisible by 8 has to skip this, since the mask would then clear eight real pixels.
    if (bits == 1 && w % 8) row.back() = static_cast<std::uint8_t>(row.back() & (0xFF00u >> (w % 8)));
    im.lines.push_back(f == kRuns ? aligntest::encode_row(row, w) : row);
  }
  return im;
}

// Every call makes a new source with its own copy of the lines and its own position, so clips
// built from separate calls do not disturb each other.
Source* source(const Image& im) { return Source::make(im.h, im.lines); }

Page expected(const Image& im) { return im.lines; }

const char* name(Form f) { return f == kBits1 ? "1-bit" : f == kRGB8 ? "8-bit RGB" : "run lists"; }

}  // namespace

TEST(AlignClip, LeftAndRightHalvesJoinToThePage) {
  const std::int32_t w = 37;
  for (Form f : {kBits1, kRGB8, kRuns}) {
    // Splits 8 and 16 fall on byte boundaries of a 1-bit row and the others inside a byte; 1 and
    // 36 leave a half that is a single pixel wide.
    for (std::int32_t split : {1, 8, 13, 16, 18, 19, 36}) {
      SCOPED_TRACE(testing::Message() << name(f) << " split at " << split);
      const Image im = make_image(f, w, 9, static_cast<std::uint32_t>(split));
      TavRoot* left = TavClipWidth::create(source(im), 0, static_cast<unsigned>(split));
      TavRoot* right = TavClipWidth::create(source(im), static_cast<unsigned>(split), static_cast<unsigned>(w - split));
      ASSERT_NE(left, nullptr);
      ASSERT_NE(right, nullptr);
      TavRoot* joined = TavAlignX::create({left, right});
      ASSERT_NE(joined, nullptr);
      const TavHeader h(joined);
      EXPECT_EQ(h.width, w);
      EXPECT_EQ(h.encode_type, im.h.encode_type);
      const Page first = aligntest::read_all(joined);
      EXPECT_EQ(first, expected(im));
      // The page was read to its end, so a second reading matches it only if reset takes both
      // halves back to their start.
      tav_as_read(joined)->reset();
      EXPECT_EQ(aligntest::read_all(joined), first);
      // The join owns its inputs once create has succeeded, so left and right are not ended on
      // their own.
      joined->end();
    }
  }
}

TEST(AlignClip, TopAndBottomHalvesStackToThePage) {
  const std::int32_t h = 11;
  for (Form f : {kBits1, kRGB8, kRuns}) {
    for (std::int32_t split : {1, 5, 6, 10}) {
      SCOPED_TRACE(testing::Message() << name(f) << " split at " << split);
      const Image im = make_image(f, 29, h, static_cast<std::uint32_t>(split) + 100);
      TavRoot* top = TavClipHeight::create(source(im), 0, static_cast<unsigned>(split));
      TavRoot* bottom =
          TavClipHeight::create(source(im), static_cast<unsigned>(split), static_cast<unsigned>(h - split));
      TavRoot* joined = TavAlignY::create({top, bottom});
      ASSERT_NE(joined, nullptr);
      EXPECT_EQ(TavHeader(joined).height, h);
      const Page first = aligntest::read_all(joined);
      EXPECT_EQ(first, expected(im));
      tav_as_read(joined)->reset();
      EXPECT_EQ(aligntest::read_all(joined), first);
      joined->end();
    }
  }
}

TEST(AlignClip, HalvesOverOneSharedSourceStackOnceInOrder) {
  // Both clips start at line 0 of one source and skip lazily from wherever it stands, so the
  // bottom half continues where the top half stopped: this holds only while the top half reads
  // every one of its lines before the bottom half starts.
  for (Form f : {kBits1, kRuns}) {
    SCOPED_TRACE(name(f));
    const Image im = make_image(f, 29, 11, 7);
    Source* src = source(im);
    TavRoot* top = TavClipHeight::create(src, 0, 5);
    TavRoot* bottom = TavClipHeight::create(src, 0, 6);
    TavRoot* joined = TavAlignY::create({top, bottom});
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(aligntest::read_all(joined), expected(im));
    // Reset puts the shared source back at line 0 and both clips back to their start.
    tav_as_read(joined)->reset();
    EXPECT_EQ(aligntest::read_all(joined), expected(im));
    joined->end();
  }
}

TEST(AlignClip, FourQuartersJoinToThePage) {
  const std::int32_t w = 45, h = 13;
  for (Form f : {kBits1, kRGB8, kRuns}) {
    SCOPED_TRACE(name(f));
    const Image im = make_image(f, w, h, 21);
    // Column 19 lies inside a byte (19 = 2 * 8 + 3), so the right quarters start 3 bits into one.
    // The quarters are 19 and 26 wide, 6 and 7 high.
    const unsigned cx = 19, cy = 6;
    auto quarter = [&](unsigned x, unsigned y, unsigned qw, unsigned qh) {
      return TavClip::create(source(im), x, y, qw, qh);
    };
    TavRoot* upper = TavAlignX::create({quarter(0, 0, cx, cy), quarter(cx, 0, w - cx, cy)});
    TavRoot* lower = TavAlignX::create({quarter(0, cy, cx, h - cy), quarter(cx, cy, w - cx, h - cy)});
    TavRoot* page = TavAlignY::create({upper, lower});
    // Covers the steps above as well: create returns null when a link in its list is null, so a
    // failed quarter or row shows up here.
    ASSERT_NE(page, nullptr);
    const TavHeader hd(page);
    EXPECT_EQ(hd.width, w);
    EXPECT_EQ(hd.height, h);
    EXPECT_EQ(aligntest::read_all(page), expected(im));
    page->end();
  }
}
