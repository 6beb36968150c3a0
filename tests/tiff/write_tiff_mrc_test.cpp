/*
 * Writes pages split into a mask and colour layers, then reads the files back and compares their
 * structure and pixels with the source layers. A page becomes a primary IFD holding the mask
 * strips, with SubIFD chains for the background and foreground that carry one child IFD per strip.
 * Writers are created from ready-made layers or from a single colour link that is separated on the
 * way, and are run to the end before the multi-page manager is finished. The refusal tests also
 * compare the count of live objects before and after, which fixes who has to end the links: a
 * refused create leaves them with the caller.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "tav/core/coding_option.h"
#include "tav/core/file_storage.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"
#include "tav/mrc/make_mrc.h"
#include "tav/tiff/write_tiff_mrc.h"
#include "tiff/mrc_support.h"

using namespace mrctest;

namespace {

// Bit i moves to bit 7 - i. For example 0x13 has bits 0, 1 and 4 set, which become 0x80, 0x40 and
// 0x08, giving 0xC8.
std::uint8_t reversed(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r |= static_cast<std::uint8_t>(0x80 >> i);
  return r;
}

}  // namespace

// Layer mode 0 with three mask strips: the primary IFD, then per strip the background and the
// foreground child IFD, the mask strip and the two layer strips, in that order.
TEST(WriteTIFFMRC, ThreeLayersAreWrittenStripByStripInterleaved) {
  tavtest::TempDir dir;
  const int w = 64, h = 30;
  const PageLayers layers = make_layers(w, h, 3, 0);
  // Thirty lines at 12 per strip give strips of 12, 12 and 6 lines. Both reduction factors are 1,
  // so the colour layers keep the width, height and resolution of the mask.
  TavWriteTIFFMRCOption option(0, 200, 200, 12, nullptr, nullptr, nullptr, 1, 1);
  const Bytes file = writetest::file_bytes(write_pages(dir, "three.tif", {layers}, option));
  // The first IFD follows the 8-byte TIFF header directly.
  const Ifd primary = read_ifd(file, 8);
  // Tag 254 is a bit field: 18 is 16 plus 2, where 2 marks a page of a multi-page document. The
  // child IFDs checked later do not carry the 2.
  EXPECT_EQ(primary.value(254), 18u);
  EXPECT_EQ(primary.image_layer, (std::vector<std::uint32_t>{2, 1}));
  EXPECT_EQ(primary.compression, 1u);
  EXPECT_EQ(primary.strip_offsets.size(), 3u);
  EXPECT_EQ(primary.next, 0u);
  ASSERT_EQ(primary.sub_ifds.size(), 2u);
  const std::vector<Ifd> bg = chain(file, primary.sub_ifds[0]);
  const std::vector<Ifd> fg = chain(file, primary.sub_ifds[1]);
  ASSERT_EQ(bg.size(), 3u);
  ASSERT_EQ(fg.size(), 3u);
  // The child IFDs of strip 0 follow the primary IFD directly.
  EXPECT_LT(primary.offset, bg[0].offset);
  EXPECT_LT(bg[0].offset, fg[0].offset);
  EXPECT_LT(fg[0].offset, primary.strip_offsets[0]);
  const std::uint32_t rows[3] = {12, 12, 6};
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    // IFDs of strip k, then mask strip k, background strip k and foreground strip k.
    EXPECT_LT(bg[k].offset, fg[k].offset);
    EXPECT_LT(fg[k].offset, primary.strip_offsets[k]);
    EXPECT_LT(primary.strip_offsets[k], bg[k].strip_offsets[0]);
    EXPECT_LT(bg[k].strip_offsets[0], fg[k].strip_offsets[0]);
    if (k + 1 < 3) {
      EXPECT_LT(fg[k].strip_offsets[0], bg[k + 1].offset);
    }
    // TIFF requires an IFD to begin on an even offset, so a strip of odd length must be followed
    // by padding before the next strip's IFDs.
    EXPECT_EQ(bg[k].offset % 2, 0u);
    EXPECT_EQ(fg[k].offset % 2, 0u);
    // The first value names the layer (1 background, 2 mask, 3 foreground). For a child the second
    // value is the strip number, counted from 1.
    EXPECT_EQ(bg[k].image_layer, (std::vector<std::uint32_t>{1, static_cast<std::uint32_t>(k + 1)}));
    EXPECT_EQ(fg[k].image_layer, (std::vector<std::uint32_t>{3, static_cast<std::uint32_t>(k + 1)}));
    // A layer of several strips is written with NewSubfileType 0.
    EXPECT_EQ(bg[k].value(254), 0u);
    EXPECT_EQ(bg[k].length, rows[k]);
    EXPECT_EQ(bg[k].photometric, 10u);
    EXPECT_NEAR(bg[k].rational(file, 287), 12.0 * k / 200.0, 1e-8);
    EXPECT_DOUBLE_EQ(fg[k].rational(file, 286), 0.0);
    EXPECT_DOUBLE_EQ(bg[k].rational(file, 282), 200.0);
    EXPECT_EQ(strip(file, primary, k), flatten(layers.mask, 12 * k, rows[k]));
    EXPECT_EQ(strip(file, bg[k], 0), flatten(layers.background, 12 * k, rows[k]));
    EXPECT_EQ(strip(file, fg[k], 0), flatten(layers.foreground, 12 * k, rows[k]));
  }
  EXPECT_EQ(bg[2].next, 0u);
  EXPECT_EQ(fg[2].next, 0u);
}

// A Lab page of ten 16-line block rows: two inks of strokes, a tinted box and a grainy patch.
Lines separation_page(int w, int h) {
  Lines out;
  unsigned seed = 7;
  for (int y = 0; y < h; ++y) {
    Bytes line(static_cast<std::size_t>(w) * 3);
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &line[static_cast<std::size_t>(x) * 3];
      p[0] = 255, p[1] = 128, p[2] = 96;
      const bool box = x >= 10 && x < 60 && y >= 70 && y < 120;
      const bool patch = x >= 64 && x < 92 && y >= 100 && y < 150;
      if (box) p[0] = 230, p[1] = 140;
      if (patch) {
        // The grain comes from a fixed seed and wrapping unsigned arithmetic, so the page is the
        // same on every run. The lightness falls between 90 and 149, well below the paper's 255.
        seed = seed * 1103515245u + 12345u;
        p[0] = static_cast<std::uint8_t>(90 + (seed >> 16) % 60), p[1] = static_cast<std::uint8_t>(120 + y % 16);
      }
      // Strokes are horizontal dashes two lines thick and vertical bars two pixels wide. The patch
      // is left free of them, so its grain is the only detail there.
      const bool stroke = !patch && ((y % 13 < 2 && x % 23 < 15) || (x % 11 < 2 && y % 29 < 20));
      if (stroke) {
        if (box)
          p[0] = 70, p[1] = 180, p[2] = 150;
        else
          p[0] = 40, p[1] = 140, p[2] = 60;
      }
    }
    out.push_back(line);
  }
  return out;
}

// The layers the writer takes strip by strip, a few lines of each held, are the layers the
// makers give when each is read whole, one after another: the mask in the primary's strips, the
// colour layers in the strips of their children, on strips that cut block rows apart.
TEST(WriteTIFFMRC, LayersWrittenInStripsAreTheLayersTheMakersGiveWhole) {
  tavtest::TempDir dir;
  const int w = 96, h = 160;
  const Lines page = separation_page(w, h);
  // Each call builds a new link over the same page lines. The makers and the writer each read
  // their link to the end, so one link could not serve both sides of the comparison.
  const auto source = [&] { return writetest::lines_link(lab_header(w, h), page); };
  // With 24 lines per strip the 160 lines give seven strips, the last of 16 lines, and the cuts at
  // 24, 72 and 120 fall inside 16-line block rows. With 0 the whole page is a single strip.
  for (const std::uint32_t rows : {24u, 0u}) {
    for (int mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " rows " << rows);
      // The maker has to match the layer mode given to the writer below: mode 0 makes mask,
      // background and foreground, while modes 1 and 2 make the mask and one colour layer. The
      // mask comes first in each case, which the index arithmetic further down relies on.
      std::vector<TavRoot*> made = mode == 0   ? TavMakeMRC3Layers::create(source(), rows)
                                   : mode == 1 ? TavMakeMRC2LayersFore::create(source())
                                               : TavMakeMRC2LayersBack::create(source());
      ASSERT_EQ(made.size(), mode == 0 ? 3u : 2u);
      std::vector<Bytes> whole;
      for (TavRoot* layer : made) {
        ASSERT_NE(layer, nullptr);
        // The line size differs between layers, since the mask has one bit per pixel and the
        // colour layers have several bytes, so the buffer is sized anew for each.
        Bytes line(static_cast<std::size_t>(tav_as_read(layer)->line_size())), all;
        for (int y = 0; y < h; ++y) {
          ASSERT_GT(tav_as_read(layer)->read(line.data()), 0);
          all.insert(all.end(), line.begin(), line.end());
        }
        whole.push_back(all);
        // A layer is ended only after its own last line, while later ones are still unread. They
        // share one source, so the makers must keep what the remaining layers need.
        layer->end();
      }
      // The strokes are marked, the paper is not.
      EXPECT_NE(std::count(whole[0].begin(), whole[0].end(), 0), 0);
      EXPECT_NE(std::count(whole[0].begin(), whole[0].end(), 0), static_cast<std::ptrdiff_t>(whole[0].size()));
      const std::string path = dir.file("strips" + std::to_string(mode) + "_" + std::to_string(rows) + ".tif");
      {
        // The storage lives in its own block so that it is gone before the file is read back by
        // path.
        FileOutputStorage out;
        ASSERT_TRUE(out.open(path));
        TavWriteTIFFMultiPageManager* manager = TavWriteTIFFMultiPageManager::create(&out, 0, 0x4949);
        TavWriteTIFFMRCOption option(mode, 200, 200, rows, nullptr, nullptr, nullptr, 1, 1);
        TavRoot* writer = TavEncodeAndWriteTIFFMRC::create(source(), manager, &option);
        ASSERT_NE(writer, nullptr);
        writetest::run_writer(writer);
        manager->finish();
      }
      const Bytes file = writetest::file_bytes(path);
      const Ifd primary = read_ifd(file, 8);
      // The division rounds up: (160 + 23) / 24 is 7. Without the test for 0 rows it would divide
      // by zero.
      const std::size_t strips = rows ? (h + rows - 1) / rows : 1;
      ASSERT_EQ(primary.strip_offsets.size(), strips);
      Bytes mask;
      for (std::size_t k = 0; k < strips; ++k) {
        const Bytes s = strip(file, primary, k);
        mask.insert(mask.end(), s.begin(), s.end());
      }
      EXPECT_EQ(mask, whole[0]);
      ASSERT_EQ(primary.sub_ifds.size(), made.size() - 1);
      for (std::size_t i = 1; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        Bytes layer;
        // Layer 0 is the mask and sits in the primary IFD, so layer i is found under SubIFD i - 1.
        // Following the chain from there gives its strips from top to bottom, and joining them
        // must give the whole layer.
        const std::vector<Ifd> children = chain(file, primary.sub_ifds[i - 1]);
        ASSERT_EQ(children.size(), strips);
        for (const Ifd& c : children) {
          const Bytes s = strip(file, c, 0);
          layer.insert(layer.end(), s.begin(), s.end());
        }
        EXPECT_EQ(layer, whole[i]);
      }
    }
  }
}

TEST(WriteTIFFMRC, LayerModesWriteTheirLayersOnly) {
  struct Case {
    int mode;
    std::vector<std::uint32_t> layers;  // ImageLayer values of the SubIFDs, in order
  };
  // Mode 1 keeps only the foreground (3) and mode 2 only the background (1). In mode 0 the
  // background comes first.
  const Case cases[] = {{0, {1, 3}}, {1, {3}}, {2, {1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    tavtest::TempDir dir;
    TavWriteTIFFMRCOption option(c.mode, 200, 200, 0, nullptr, nullptr, nullptr, 1, 1);
    const Bytes file = writetest::file_bytes(write_pages(dir, "m.tif", {make_layers(40, 9, 1, c.mode)}, option));
    const Ifd primary = read_ifd(file, 8);
    ASSERT_EQ(primary.sub_ifds.size(), c.layers.size());
    for (std::size_t i = 0; i < c.layers.size(); ++i) {
      const Ifd child = read_ifd(file, primary.sub_ifds[i]);
      EXPECT_EQ(child.image_layer, (std::vector<std::uint32_t>{c.layers[i], 1}));
      // A layer of one strip keeps NewSubfileType 16.
      EXPECT_EQ(child.value(254), 16u);
      EXPECT_EQ(child.next, 0u);
    }
  }
}

TEST(WriteTIFFMRC, LayersGivenAgainstTheModeAreRefused) {
  tavtest::StatusScope scope(true);
  MemoryOutputStorage out(4096);
  TavWriteTIFFMRCOption option(1, 200, 200, 0, nullptr, nullptr, nullptr, 1, 1);
  const std::int64_t live = TavRoot::live_count();
  // The layers are built for mode 0 and so include a background, while the option asks for mode 1.
  // Because create() returns null, the links still belong to the test, which must end them for the
  // live count to return to its start.
  const TavMRCPageLayers links = layer_links(make_layers(16, 4, 1, 0));
  EXPECT_EQ(TavEncodeAndWriteTIFFMRC::create(links, &out, &option), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavEncodeAndWriteTIFFMRC::create()"));
  end_layers(links);
  EXPECT_EQ(TavRoot::live_count(), live);
}

TEST(WriteTIFFMRC, ReducedLayersHalveTheirStripsAndWarnForOddHeights) {
  tavtest::TempDir dir;
  tavtest::StatusScope scope;
  // The last two arguments reduce the background by 2 and the foreground by 4. A strip of 7 lines
  // becomes 3.5, rounded to 4, and 1.75, rounded to 2. Two background strips then hold 8 lines
  // where half of the 14-line page would be 7, and that difference is what the warning reports.
  TavWriteTIFFMRCOption option(0, 300, 300, 7, nullptr, nullptr, nullptr, 2, 4);
  const Bytes file = writetest::file_bytes(write_pages(dir, "r.tif", {make_layers(64, 14, 2, 0)}, option));
  EXPECT_TRUE(scope.messager.has(202,
                                 "TavWriteTIFFMRC::create_children_vector() in writetiffmrc.cpp - "
                                 "child's height will not be the same as original."));
  const Ifd primary = read_ifd(file, 8);
  const std::vector<Ifd> bg = chain(file, primary.sub_ifds[0]);
  const std::vector<Ifd> fg = chain(file, primary.sub_ifds[1]);
  ASSERT_EQ(bg.size(), 2u);
  ASSERT_EQ(fg.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(bg[k].width, 32u);
    EXPECT_EQ(bg[k].length, 4u);  // 7 / 2 rounded
    EXPECT_EQ(fg[k].width, 16u);
    EXPECT_EQ(fg[k].length, 2u);
    // Resolution falls with the pixel count, 300 / 2 and 300 / 4, so the layer still covers the
    // same area of the page.
    EXPECT_DOUBLE_EQ(bg[k].rational(file, 282), 150.0);
    EXPECT_DOUBLE_EQ(fg[k].rational(file, 283), 75.0);
    // The position is worked out from the unreduced strip height and resolution. Using the rounded
    // 4 lines at 150 would place strip 1 at 0.0267 instead of 7 / 300 = 0.0233.
    EXPECT_NEAR(bg[k].rational(file, 287), 7.0 * k / 300.0, 1e-9);
    EXPECT_EQ(strip(file, bg[k], 0).size(), 32u * 4 * 3);
  }
}

TEST(WriteTIFFMRC, TheSecondPageOfAManagerIsImageTwo) {
  tavtest::TempDir dir;
  TavWriteTIFFMRCOption option(0, 200, 200, 0, nullptr, nullptr, nullptr, 1, 1);
  const Bytes file =
      writetest::file_bytes(write_pages(dir, "two.tif", {make_layers(24, 5, 1, 0), make_layers(24, 6, 2, 0)}, option));
  const Ifd first = read_ifd(file, 8);
  ASSERT_NE(first.next, 0u);
  const Ifd second = read_ifd(file, first.next);
  // In the primary IFD the second ImageLayer value counts pages, so it is 2 here. In a child it
  // counts strips within the page and starts at 1 again, as the last check shows.
  EXPECT_EQ(second.image_layer, (std::vector<std::uint32_t>{2, 2}));
  EXPECT_EQ(second.length, 6u);
  EXPECT_EQ(second.next, 0u);
  ASSERT_EQ(second.sub_ifds.size(), 2u);
  EXPECT_EQ(read_ifd(file, second.sub_ifds[1]).image_layer, (std::vector<std::uint32_t>{3, 1}));
}

TEST(WriteTIFFMRC, MaskCodingsGiveTheirCompression) {
  // The table below stores the addresses of these options, so they have to outlive the loop.
  const TavMHOption mh({.end_code = 1, .eol = 1});
  const TavMROption mr({.end_code = 1, .k = 4});
  const TavMMROption mmr({.end_code = 1});
  const TavEncodeJBIGT85Option jbig(128, 0, 0);
  struct Case {
    const char* name;
    const TavCodingOption* mask;
    std::uint32_t compression;
    std::uint32_t t4;  // T4Options, or 0xDEADBEEF when absent
    std::uint32_t t6;
  };
  const Case cases[] = {
      {"none", nullptr, 1, 0xDEADBEEF, 0xDEADBEEF},
      {"mh", &mh, 3, 0, 0xDEADBEEF},
      {"mr", &mr, 3, 1, 0xDEADBEEF},
      {"mmr", &mmr, 4, 0xDEADBEEF, 0},
      {"jbig", &jbig, 9, 0xDEADBEEF, 0xDEADBEEF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::TempDir dir;
    TavWriteTIFFMRCOption option(1, 200, 200, 0, c.mask, nullptr, nullptr, 1, 1);
    const Bytes file = writetest::file_bytes(write_pages(dir, "c.tif", {make_layers(50, 20, 4, 1)}, option));
    const Ifd primary = read_ifd(file, 8);
    EXPECT_EQ(primary.compression, c.compression);
    // Tag 292 is T4Options and tag 293 is T6Options. MH and MR share compression 3 and are told
    // apart only by bit 0 of T4Options, while each options tag must be absent under the other
    // compressions.
    EXPECT_EQ(primary.value(292), c.t4);
    EXPECT_EQ(primary.value(293), c.t6);
    EXPECT_EQ(primary.photometric, 0u);
    EXPECT_GT(primary.byte_counts.at(0), 0u);
  }
}

// A JPEG mask cannot describe a 1-bit page and is refused at once; a PackBits mask passes the
// attribute checks and fails when its first strip starts.
TEST(WriteTIFFMRC, MaskCodingsWithoutAMaskCoderFail) {
  {
    tavtest::StatusScope scope(true);
    const TavEncodeJPEGOption jpeg(50, 0x11101110);
    MemoryOutputStorage out(4096);
    TavWriteTIFFMRCOption option(1, 200, 200, 0, &jpeg, nullptr, nullptr, 1, 1);
    // The count is taken before the links are made. After the refusal the test still owns them,
    // and ending them must bring the count back to this value.
    const std::int64_t live = TavRoot::live_count();
    const TavMRCPageLayers links = layer_links(make_layers(16, 4, 1, 1));
    EXPECT_EQ(TavEncodeAndWriteTIFFMRC::create(links, &out, &option), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kBadInput, "TavWriteTIFFHeader::tav_header()"));
    end_layers(links);
    EXPECT_EQ(TavRoot::live_count(), live);
  }
  {
    tavtest::StatusScope scope(true);
    MemoryOutputStorage out(4096);
    TavWriteTIFFMRCOption option(1, 200, 200, 0, nullptr, nullptr, nullptr, 1, 1);
    // The compression is set on the option directly because no mask coding option is given.
    // Creation therefore succeeds, and the missing coder is noticed only when the first strip
    // needs one, so the run returns 0.
    option.compression = 32773;
    TavRoot* writer = TavEncodeAndWriteTIFFMRC::create(layer_links(make_layers(16, 4, 1, 1)), &out, &option);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writetest::run_writer(writer), 0);
    EXPECT_TRUE(scope.messager.has(0, "TavEncodeAndWriteTIFFMRC::create_encoder() - invalid compression is specified"));
  }
}

TEST(WriteTIFFMRC, UnequalResolutionsAreRefused) {
  tavtest::StatusScope scope(true);
  MemoryOutputStorage out(4096);
  // The horizontal and vertical resolutions differ, 200 against 100. The check comes before the
  // layers are taken over, so they remain the test's to end.
  TavWriteTIFFMRCOption option(1, 200, 100, 0, nullptr, nullptr, nullptr, 1, 1);
  const std::int64_t live = TavRoot::live_count();
  const TavMRCPageLayers links = layer_links(make_layers(16, 4, 1, 1));
  EXPECT_EQ(TavEncodeAndWriteTIFFMRC::create(links, &out, &option), nullptr);
  EXPECT_TRUE(
      scope.messager.has(tav::kBadArgument, "TavEncodeAndWriteTIFFMRC::create() - X resolution != Y resolution."));
  end_layers(links);
  EXPECT_EQ(TavRoot::live_count(), live);
}

TEST(WriteTIFFMRC, OnlyEightBitThreeSampleLinksAreSeparated) {
  struct Case {
    int bits, samples;
    int code;
    const char* text;
  };
  // An RGB page passes the checks and is separated (code 1: a writer comes back).
  const Case cases[] = {{1, 1, tav::kBadInput, "TavWriteTIFFMRC::create()."},
                        {8, 4, tav::kBadInput, "TavWriteTIFFMRC::create()."},
                        {8, 3, 1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    tavtest::StatusScope scope(true);
    MemoryOutputStorage out(4096);
    TavWriteTIFFMultiPageManager* manager = TavWriteTIFFMultiPageManager::create(&out, 0, 0x4949);
    // The separation's line finder scales the page down twelvefold: the page it separates is larger.
    const bool separated = c.code == 1;
    TavHeader h = separated ? lab_header(64, 32) : lab_header(8, 2);
    h.bits_per_sample = c.bits;
    h.samples_per_pixel = c.samples;
    h.color_type = c.samples == 1   ? TavColorType::default_gray_reverse()
                   : c.samples == 4 ? TavColorType::default_cmyk()
                                    : TavColorType::default_rgb();
    // The manager already exists at this point and is finished only after the comparison, so it
    // does not disturb the count.
    const std::int64_t live = TavRoot::live_count();
    TavWriteTIFFMRCOption option(0, 200, 200, 0, nullptr, nullptr, nullptr, 1, 1);
    TavRead* link = separated ? writetest::lines_link(h, Lines(32, Bytes(64 * 3, 0)))
                              : writetest::lines_link(h, Lines(2, Bytes(32, 0)));
    TavRoot* writer = tav_create_write_tiff_mrc(link, manager, &option);
    if (separated) {
      ASSERT_NE(writer, nullptr);
      EXPECT_TRUE(scope.messager.reports.empty());
      // Ending the writer must also end the source link it took over, since nothing else here
      // does. On refusal the link is ended by the test instead.
      writer->end();
    } else {
      EXPECT_EQ(writer, nullptr);
      EXPECT_TRUE(scope.messager.has(c.code, c.text));
      link->end();
    }
    EXPECT_EQ(TavRoot::live_count(), live);
    manager->finish();
  }
}

TEST(WriteTIFFMRC, FillOrderTwoReversesTheBitsOfAnUncompressedMask) {
  tavtest::TempDir dir;
  TavWriteTIFFMRCOption option(1, 200, 200, 0, nullptr, nullptr, nullptr, 1, 1);
  option.fill_order = 2;
  const PageLayers layers = make_layers(21, 6, 5, 1);
  const Bytes file = writetest::file_bytes(write_pages(dir, "f.tif", {layers}, option));
  const Ifd primary = read_ifd(file, 8);
  EXPECT_EQ(primary.value(266), 2u);
  Bytes expected = flatten(layers.mask);
  // FillOrder 2 puts the first pixel in the lowest bit, so every byte is mirrored while the order
  // of the bytes stays the same. Padding bits at the end of a 21-pixel line are mirrored along
  // with the rest.
  for (auto& b : expected) b = reversed(b);
  EXPECT_EQ(strip(file, primary, 0), expected);
}

// A page whose writer stops half-way is cut off the chain at the link remembered before it
// started: the file keeps the complete pages before it.
TEST(WriteTIFFMRC, AHalfWrittenPageIsCutOffTheChain) {
  tavtest::TempDir dir;
  const std::string path = dir.file("cut.tif");
  FileOutputStorage out;
  ASSERT_TRUE(out.open(path));
  TavWriteTIFFMultiPageManager* manager = TavWriteTIFFMultiPageManager::create(&out, 0, 0x4949);
  TavWriteTIFFMRCOption option(0, 200, 200, 4, nullptr, nullptr, nullptr, 1, 1);
  // Before any page is written the open link is at byte 4, where the TIFF header keeps the offset
  // of the first IFD.
  EXPECT_EQ(manager->link_field(), 4u);
  writetest::run_writer(TavEncodeAndWriteTIFFMRC::create(layer_links(make_layers(16, 8, 1, 0)), manager, &option));
  // The link has to be remembered after the first page is complete and before the second writes
  // anything. It then denotes the place in page one that will point to page two.
  const std::uint32_t field = manager->link_field();
  TavRoot* second = TavEncodeAndWriteTIFFMRC::create(layer_links(make_layers(16, 8, 2, 0)), manager, &option);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(dynamic_cast<TavWrite*>(second)->write(), 0);  // its IFDs and part of a strip are written
  second->end();
  // The unfinished writer is ended first, then the chain is cut, and only then is the manager
  // finished. Bytes already written for the second page may stay in the file, but no IFD leads to
  // them, so a reader finds one page of 8 lines.
  EXPECT_TRUE(manager->cut_at(field));
  manager->finish();
  out.close();
  const std::vector<Page> pages = writetest::read_pages(writetest::file_bytes(path));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].length, 8u);
}
