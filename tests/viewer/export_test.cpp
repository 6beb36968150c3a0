// The TIFF-FX Profile M export: the dialog's choices mapped to the writer's options, the
// remembered choices brought into range, and the page loop's failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "support/test_links.h"
#include "support/tiff_bytes.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/coding_option.h"
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/tiff/write_tiff_mrc.h"
#include "viewer/core/quillon_doc.h"
#include "viewer/core/tav_interface.h"
#include "viewer/core/view_rules.h"

namespace {

using tavtest::TiffPage;

class LogSink : public CDebugLog::Sink {
 public:
  void Entry(const std::string& text) override { entries.push_back(text); }
  bool has(const std::string& text) const {
    for (const std::string& e : entries)
      if (e == text) return true;
    return false;
  }
  std::vector<std::string> entries;
};

TiffPage bilevel(int dpi) {
  return tavtest::bilevel_page(64, 40, dpi, [](int x, int y) { return (x / 8 + y / 8) % 2 == 0; });
}

TiffPage byte_page(int samples, int photometric, int bits = 8, int width = 16, int height = 8) {
  TiffPage p;
  p.width = width;
  p.height = height;
  p.bits = bits;
  p.samples = samples;
  p.photometric = photometric;
  p.x_dpi = p.y_dpi = 200;
  p.pixels.assign(static_cast<std::size_t>(tavtest::tiff_row_bytes(p)) * static_cast<std::size_t>(height), 0x5A);
  if (photometric == 3) {
    p.colormap.assign(3u << bits, 0);
    for (std::size_t i = 0; i < p.colormap.size() / 3; ++i) p.colormap[i] = 0xFFFF;  // red
  }
  return p;
}

}  // namespace

TEST(Export, ChoicesMapToTheWritersOptions) {
  EXPECT_EQ(CTavInterface::ExportLayerMode(0), 1);
  EXPECT_EQ(CTavInterface::ExportLayerMode(1), 2);
  EXPECT_EQ(CTavInterface::ExportLayerMode(2), 0);
  EXPECT_EQ(CTavInterface::ExportLayerMode(7), 0);
  const std::int32_t codes[] = {0x11101110, 0x12201110, 0x12201220, 0x14401110, 0x12201220, 0x12201220};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(CTavInterface::ExportSamplingCode(i == 5 ? -1 : i), codes[i]) << i;

  struct Mask {
    int choice;
    UINT dpi;
    int coding_type;  // -1: no option
    int k;            // MR only
  };
  const Mask masks[] = {{0, 200, -1, 0}, {1, 200, 1, 0}, {2, 96, 2, 2},  {2, 100, 2, 2},
                        {2, 200, 2, 4},  {3, 200, 3, 0}, {4, 200, 6, 0}, {5, 200, -1, 0}};
  for (const Mask& m : masks) {
    SCOPED_TRACE(m.choice * 1000 + static_cast<int>(m.dpi));
    const std::unique_ptr<TavCodingOption> o = CTavInterface::ExportMaskOption(m.choice, m.dpi);
    if (m.coding_type < 0) {
      EXPECT_EQ(o, nullptr);
      continue;
    }
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->coding_type(), m.coding_type);
    if (const auto* mr = dynamic_cast<const TavMROption*>(o.get())) {
      EXPECT_EQ(mr->k, m.k);
    }
  }
  // "JBIG(T.43)" and "なし" both leave the layer without a coder.
  EXPECT_EQ(CTavInterface::ExportLayerOption(0, 2, 50), nullptr);
  EXPECT_EQ(CTavInterface::ExportLayerOption(2, 2, 50), nullptr);
  const std::unique_ptr<TavCodingOption> jpeg = CTavInterface::ExportLayerOption(1, 1, 77);
  const auto* j = dynamic_cast<const TavEncodeJPEGOption*>(jpeg.get());
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->quality, 77);
  EXPECT_EQ(j->sampling, 0x12201110);
}

TEST(Export, RememberedChoicesAreBroughtIntoRange) {
  const quillon::ExportChoices defaults = quillon::ExportChoicesInRange({});
  EXPECT_EQ(defaults.output, "c:\\out.tif");
  EXPECT_EQ(defaults.fg_reduction, 1);
  EXPECT_EQ(defaults.document_type, 2);
  EXPECT_EQ(defaults.mask, 3);
  EXPECT_EQ(defaults.bg_coding, 1);
  EXPECT_EQ(defaults.fg_sampling, 2);
  EXPECT_EQ(defaults.bg_quality, 50);
  quillon::ExportChoices bad;
  bad.output = "";
  bad.fg_reduction = 4, bad.bg_reduction = -1, bad.document_type = 3, bad.mask = 5, bad.fg_coding = 3;
  bad.bg_coding = -1, bad.fg_sampling = 4, bad.bg_sampling = -1, bad.fg_quality = 0, bad.bg_quality = 101;
  const quillon::ExportChoices fixed = quillon::ExportChoicesInRange(bad);
  EXPECT_EQ(fixed.output, "c:\\out.tif");
  EXPECT_EQ(fixed.fg_reduction, 1);
  EXPECT_EQ(fixed.bg_reduction, 1);
  EXPECT_EQ(fixed.document_type, 2);
  EXPECT_EQ(fixed.mask, 3);
  EXPECT_EQ(fixed.fg_coding, 1);
  EXPECT_EQ(fixed.bg_coding, 1);
  EXPECT_EQ(fixed.fg_sampling, 2);
  EXPECT_EQ(fixed.bg_sampling, 2);
  EXPECT_EQ(fixed.fg_quality, 50);
  EXPECT_EQ(fixed.bg_quality, 50);
  quillon::ExportChoices kept;
  kept.output = "a.tif", kept.fg_reduction = 0, kept.bg_reduction = 3, kept.document_type = 0, kept.mask = 4;
  kept.fg_coding = 2, kept.bg_coding = 0, kept.fg_sampling = 3, kept.bg_sampling = 0, kept.fg_quality = 1;
  kept.bg_quality = 100;
  const quillon::ExportChoices same = quillon::ExportChoicesInRange(kept);
  EXPECT_EQ(same.output, "a.tif");
  EXPECT_EQ(same.bg_reduction, 3);
  EXPECT_EQ(same.mask, 4);
  EXPECT_EQ(same.fg_quality, 1);
  EXPECT_EQ(same.bg_quality, 100);
}

TEST(Export, NoFileAndEmptyOutputName) {
  CQuillonDoc doc("", 1);
  EXPECT_TRUE(doc.ExportTiffFx("x.tif", 2, 3, 1, 1, 1, 1, 2, 2, 50, 50));
  tavtest::TempDir dir;
  const std::string path = dir.write("p.tif", tavtest::tiff_bytes({bilevel(200)}));
  ASSERT_TRUE(doc.OnOpenDocument(path));
  EXPECT_FALSE(doc.ExportTiffFx("", 2, 3, 1, 1, 1, 1, 2, 2, 50, 50));
}

// Every kind of page reaches the layer separation with a link the writer takes: the palette page
// through its colours (a palette link would be refused with -3), and is written as a page.
TEST(Export, EveryPageKindReachesTheSeparation) {
  struct Case {
    const char* name;
    TiffPage page;
  };
  // Pages large enough for the separation's twelvefold line finder after the export's reductions.
  const Case cases[] = {{"bilevel", tavtest::bilevel_page(128, 128, 200, [](int x, int y) { return (x / 8 + y / 8) % 2 == 0; })},
                        {"gray", byte_page(1, 1, 8, 128, 128)},     {"rgb", byte_page(3, 2, 8, 128, 128)},
                        {"cmyk", byte_page(4, 5, 8, 128, 128)},     {"palette", byte_page(1, 3, 8, 128, 128)},
                        {"gray4", byte_page(1, 1, 4, 128, 128)},    {"palette4", byte_page(1, 3, 4, 128, 128)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::TempDir dir;
    const std::string source = dir.write("s.tif", tavtest::tiff_bytes({c.page, c.page, c.page}));
    CTavInterface tav;
    LogSink sink;
    CDebugLog::SetSink(&sink);
    tav.m_log.Enable();
    ASSERT_TRUE(tav.OpenPage(source, 1));
    const std::string out = dir.file("out.tif");
    EXPECT_TRUE(tav.ExportTiffFxProfileM(source, out, 2, 3, 1, 1, 1, 1, 2, 2, 50, 50, 3))
        << (sink.entries.empty() ? "" : sink.entries[0]);
    EXPECT_FALSE(tavtest::read_file(out).empty());
    CDebugLog::SetSink(nullptr);
  }
}

// A refused reduction and a page of unequal resolutions end the export cleanly.
TEST(Export, RefusedChoicesAndPagesFailCleanly) {
  tavtest::TempDir dir;
  TiffPage uneven = bilevel(200);
  uneven.y_dpi = 100;
  struct Case {
    const char* name;
    TiffPage page;
    int fg_reduction;
  };
  const Case cases[] = {{"1/3", bilevel(200), 2}, {"x != y", uneven, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir.write("s.tif", tavtest::tiff_bytes({c.page}));
    CTavInterface tav;
    LogSink sink;
    CDebugLog::SetSink(&sink);
    tav.m_log.Enable();
    ASSERT_TRUE(tav.OpenPage(source, 1));
    EXPECT_FALSE(tav.ExportTiffFxProfileM(source, dir.file("out.tif"), 2, 3, 1, 1, c.fg_reduction, 1, 2, 2, 50, 50, 1));
    EXPECT_TRUE(sink.has("TAV error! code:-2\n")) << (sink.entries.empty() ? "none" : sink.entries[0]);
    CDebugLog::SetSink(nullptr);
  }
  CTavInterface tav;
  EXPECT_FALSE(tav.ExportTiffFxProfileM(dir.file("missing.tif"), dir.file("out2.tif"), 2, 3, 1, 1, 1, 1, 2, 2, 50,
                                        50, 1));
  EXPECT_FALSE(tav.ExportTiffFxProfileM(dir.write("s.tif", tavtest::tiff_bytes({bilevel(200)})),
                                        dir.file("no/such/folder.tif"), 2, 3, 1, 1, 1, 1, 2, 2, 50, 50, 1));
}

// A Profile M file is shown like any page: the viewer reads it through the MRC reader.
TEST(Export, AProfileMFileIsRenderedThroughTheMRCReader) {
  tavtest::TempDir dir;
  const std::string path = dir.file("mrc.tif");
  {
    FileOutputStorage out;
    ASSERT_TRUE(out.open(path));
    TavWriteTIFFMultiPageManager* manager = TavWriteTIFFMultiPageManager::create(&out, 0, 0x4949);
    TavHeader mask_h;
    mask_h.width = 32, mask_h.height = 16, mask_h.bits_per_sample = 1, mask_h.samples_per_pixel = 1;
    mask_h.color_type = TavColorType::default_gray_reverse();
    TavHeader lab_h = mask_h;
    lab_h.bits_per_sample = 8, lab_h.samples_per_pixel = 3, lab_h.color_type = TavColorType::itu_lab();
    // The left half selects the foreground (dark), the right half the background (light).
    TavMRCPageLayers layers;
    layers.mask = tavtest::LinesReader::create(mask_h, std::vector<std::vector<std::uint8_t>>(16, {0xFF, 0xFF, 0, 0}));
    const std::vector<std::uint8_t> light = [] {
      std::vector<std::uint8_t> l;
      for (int x = 0; x < 32; ++x) l.insert(l.end(), {230, 128, 96});
      return l;
    }();
    const std::vector<std::uint8_t> dark = [] {
      std::vector<std::uint8_t> l;
      for (int x = 0; x < 32; ++x) l.insert(l.end(), {20, 128, 96});
      return l;
    }();
    layers.background = tavtest::LinesReader::create(lab_h, std::vector<std::vector<std::uint8_t>>(16, light));
    layers.foreground = tavtest::LinesReader::create(lab_h, std::vector<std::vector<std::uint8_t>>(16, dark));
    const TavMMROption mmr(1, 0);
    TavWriteTIFFMRCOption option(0, 72, 72, 0, &mmr, nullptr, nullptr, 2, 2);
    auto* writer = dynamic_cast<TavWrite*>(TavEncodeAndWriteTIFFMRC::create(layers, manager, &option));
    ASSERT_NE(writer, nullptr);
    while (writer->write() != 0) {
    }
    writer->end();
    manager->finish();
    out.close();
  }
  CTavInterface tav;
  ASSERT_TRUE(tav.OpenPage(path, 1));
  EXPECT_EQ(tav.GetImageWidth(), 32u);
  {
    // Showing a Lab page needs the ITU Lab to sRGB conversion.
    tavtest::StatusScope scope(true);
    TavHeader h;
    h.width = 1, h.height = 1, h.bits_per_sample = 8, h.samples_per_pixel = 3, h.color_type = TavColorType::itu_lab();
    TavRoot* probe = tavtest::LinesReader::create(h, std::vector<std::vector<std::uint8_t>>{{0, 128, 96}});
    TavRoot* rgb = TavTransformColorTo::create(probe, TavColorType::s_rgb());
    (rgb ? rgb : probe)->end();
    if (!rgb) GTEST_SKIP() << "ITU Lab to sRGB is not in the library yet";
  }
  ASSERT_TRUE(tav.RenderPage(path, 100, 0, 0, 1));
  ASSERT_EQ(tav.GetDibWidth(), 32u);
  const std::uint8_t* row = tav.GetDib();
  EXPECT_LT(row[0], 80);             // foreground, left
  EXPECT_GT(row[3 * 31], 180);       // background, right
  EXPECT_EQ(row[3 * 31], row[3 * 20]);
}
