/*
 * Treats a colormap as a small image, so that ordinary links can read, convert and store it.
 * Entries become the width and channels the samples of a single line; TavReadColormap makes that
 * line from a header's colormap, and TavWriteColormap turns a line back into a colormap in a
 * handle passed by reference. The tests run the writer to its end before they look at the handle.
 * They then check equality, whether the handle's object is reused, and which inputs are refused.
 */
#include <gtest/gtest.h>

#include "color/color_support.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/color/colormap_image.h"
#include "tav/color/reverse_channel.h"
#include "tav/core/write_data.h"

using colortest::Bytes;
using colortest::header;
using colortest::Page;

namespace {

// The page is 7 by 3 with one sample, which none of the colormaps used here resembles, so a reader
// that took its size from the page would be noticed. The counted pointer owns the new colormap,
// and copies of the header share it.
TavHeader mapped(std::int32_t bits, std::int32_t channels, std::int32_t entries, std::uint32_t seed) {
  TavHeader h = header(7, 3, bits, 1, TavColorType::s_rgb());
  h.colormap = TavCountedPtr<TavColormap>(new TavColormap(bits, channels, entries));
  const Bytes values = tavtest::noise(static_cast<std::size_t>(h.colormap->byte_size()), seed);
  std::copy(values.begin(), values.end(), h.colormap->data());
  return h;
}

// Runs a writer to its end.
void run(TavRoot* writer) {
  // The writer is ended only after it has run, and ending it is all the cleanup the chain needs.
  tavtest::run_writer(writer);
  writer->end();
}

}  // namespace

// 16 entries of three 8-bit channels give a line of 48 bytes, equal to the colormap's own bytes.
// The result has no colormap itself: its samples are colours, not indices.
TEST(ColormapImage, AColormapReadsAsOneLine) {
  const TavHeader h = mapped(8, 3, 16, 1);
  TavRoot* link = TavReadColormap::create(h);
  ASSERT_NE(link, nullptr);
  const TavHeader image(link);
  EXPECT_EQ(image.width, 16);
  EXPECT_EQ(image.height, 1);
  EXPECT_EQ(image.bits_per_sample, 8);
  EXPECT_EQ(image.samples_per_pixel, 3);
  EXPECT_EQ(image.sample_format, 0);
  EXPECT_EQ(image.encode_type, kTavRaw);
  EXPECT_TRUE(image.colormap.empty());
  EXPECT_EQ(image.color_type, TavColorType::s_rgb());
  const Page lines = colortest::read_and_end(link);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], Bytes(h.colormap->data(), h.colormap->data() + 48));
}

// Some shapes do not fill whole bytes: 5 entries of three 4-bit channels are 60 bits, and 2
// entries of one 1-bit channel are 2 bits. The entry count doubles as the noise seed.
TEST(ColormapImage, ColormapsGoThroughALinkAndBackEqual) {
  struct Case {
    std::int32_t bits, channels, entries;
  } cases[] = {{8, 3, 16}, {8, 1, 256}, {16, 3, 5}, {4, 3, 5}, {1, 1, 2}, {8, 4, 3}};
  for (const auto& c : cases) {
    const TavHeader h = mapped(c.bits, c.channels, c.entries, static_cast<std::uint32_t>(c.entries));
    TavCountedPtr<TavColormap> out;
    run(TavWriteColormap::create(TavReadColormap::create(h), out));
    ASSERT_TRUE(out) << c.bits << "x" << c.channels;
    EXPECT_EQ(out->bits(), c.bits);
    EXPECT_EQ(out->channels(), c.channels);
    EXPECT_EQ(out->entries(), c.entries);
    EXPECT_TRUE(*out == *h.colormap) << c.bits << "x" << c.channels;
  }
}

TEST(ColormapImage, AConvertedColormapLandsInTheGivenOneWhenItFits) {
  const TavHeader h = mapped(8, 3, 4, 9);
  TavColormap* target = new TavColormap(8, 3, 4);
  TavCountedPtr<TavColormap> handle(target);
  // The second reference keeps the first colormap alive after the handle lets it go, so its
  // address cannot be reused and the pointer comparison below stays meaningful.
  TavCountedPtr<TavColormap> keep = handle;
  // Shape 8 bits, 3 channels, 4 entries matches the colormap already in the handle, so the values
  // are written into that object. Reversal puts source channel 2 - ch into channel ch.
  run(TavWriteColormap::create(TavReverseChannel::create(TavReadColormap::create(h)), handle));
  EXPECT_EQ(handle.get(), target);
  for (int e = 0; e < 4; ++e)
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(target->data()[e * 3 + ch], h.colormap->data()[e * 3 + 2 - ch]);
  // Another shape is replaced; the old colormap is let go by this handle only.
  const TavHeader g = mapped(8, 1, 6, 2);
  run(TavWriteColormap::create(TavReadColormap::create(g), handle));
  EXPECT_NE(handle.get(), target);
  EXPECT_EQ(handle->entries(), 6);
  EXPECT_EQ(keep.use_count(), 1);
}

TEST(ColormapImage, Refusals) {
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavReadColormap::create(header(4, 1, 8, 3)), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavReadColormap::create()"));
  TavCountedPtr<TavColormap> handle;
  EXPECT_EQ(TavWriteColormap::create(nullptr, handle), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavWriteColormap::create()"));
  struct Case {
    TavHeader h;
  } cases[] = {{header(4, 2, 8, 3)}, {mapped(8, 3, 4, 1)}};
  // With height 1 the colormap is the only thing left to refuse; the first row has no colormap and
  // fails on its height of 2.
  cases[1].h.height = 1;
  for (auto& c : cases) {
    scope.messager.reports.clear();
    auto* src = tavtest::make_source(c.h, {});
    EXPECT_EQ(TavWriteColormap::create(src, handle), nullptr);
    EXPECT_TRUE(scope.messager.has(-3, "TavWriteColormap::create()"));
    EXPECT_FALSE(handle);
    src->end();
  }
}
