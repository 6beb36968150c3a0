// The TIFF-FX Profile M export: the dialog's choices mapped to the writer's options, the
// remembered choices brought into range, and the page loop's failures.
#include <gtest/gtest.h>

#include <filesystem>

#include <memory>
#include <string>
#include <vector>

#include "support/image_source.h"
#include "support/temp_dir.h"
#include "support/test_links.h"
#include "support/tiff_bytes.h"
#include "tav/color/transform_color_to.h"
#include "tav/formats/image_info.h"
#include "tav/geometry/scale.h"
#include "tav/mrc/make_mrc.h"
#include "tav/pixel/convert_bits.h"
#include "tav/core/coding_option.h"
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/tiff/write_tiff_mrc.h"
#include "tiff/mrc_support.h"
#include "tools/spooljob/page_art.h"
#include "tools/spooljob/spool_writer.h"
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

// A spool job of generated A4 pages at 400 dpi: black and red planes, the second page black only.
std::string generated_job(const tavtest::TempDir& dir, int pages) {
  spooljob::Bytes bytes;
  const auto plane = [](const spooljob::Bitmap& b) {
    spooljob::Plane p;
    p.width = static_cast<std::uint32_t>(b.width);
    p.height = static_cast<std::uint32_t>(b.height);
    p.code = spooljob::EncodeMMR(b);
    return p;
  };
  for (int i = 0; i < pages; ++i) {
    spooljob::Bitmap black, red;
    spooljob::DrawPage(400, i + 1, black, red);
    spooljob::Page page;
    page.layout = i == 1 ? spooljob::Layout::black_only : spooljob::Layout::black_red;
    page.first = plane(black);
    if (page.layout == spooljob::Layout::black_red) page.second = plane(red);
    EXPECT_TRUE(spooljob::AppendRecord(page, bytes));
  }
  return dir.write("job.spl", bytes);
}

// Page p of a file as ITU Lab lines, the way the export hands a bi-level or RGB page to the writer.
TavRoot* lab_page(FileInputStorage& storage, int p) {
  TavRoot* link = TavReadRaster::create(&storage, p);
  if (!link) return nullptr;
  const TavHeader h(link);
  if (h.bits_per_sample == 1 && h.samples_per_pixel == 1) link = TavConvertBits1To8::create(link, 0, 255);
  return link ? TavTransformColorTo::create(link, TavColorType::itu_lab()) : nullptr;
}

// The layers the default export writes of a page: the three-layer separation's mask, and its
// colour layers reduced by 2 as the writer reduces them.
struct DefaultLayers {
  int width = 0, height = 0;
  mrctest::Lines mask, background, foreground;
};

DefaultLayers default_layers(const std::string& path, int p) {
  DefaultLayers out;
  FileInputStorage storage;
  if (!storage.open(path)) return out;
  TavRoot* lab = lab_page(storage, p);
  if (!lab) return out;
  const TavHeader h(lab);
  out.width = h.width;
  out.height = h.height;
  const std::vector<TavRoot*> made = TavMakeMRC3Layers::create(lab, 0);
  if (made.size() != 3 || !made[0] || !made[1] || !made[2]) {
    for (TavRoot* l : made)
      if (l) l->end();
    return out;
  }
  // The writer takes the mask strip before the colour layers' strips.
  out.mask = tavtest::read_lines(made[0], SIZE_MAX, 16);
  const int w = (h.width + 1) / 2, ht = (h.height + 1) / 2;
  TavRoot* bg = TavScaleNN::create(made[1], w, ht);
  out.background = tavtest::read_lines(bg, SIZE_MAX, 16);
  TavRoot* fg = TavScaleNN::create(made[2], w, ht);
  out.foreground = tavtest::read_lines(fg, SIZE_MAX, 16);
  made[0]->end();
  bg->end();
  fg->end();
  return out;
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
  const Case cases[] = {
      {"bilevel", tavtest::bilevel_page(128, 128, 200, [](int x, int y) { return (x / 8 + y / 8) % 2 == 0; })},
      {"gray", byte_page(1, 1, 8, 128, 128)},
      {"rgb", byte_page(3, 2, 8, 128, 128)},
      {"cmyk", byte_page(4, 5, 8, 128, 128)},
      {"palette", byte_page(1, 3, 8, 128, 128)},
      {"gray4", byte_page(1, 1, 4, 128, 128)},
      {"palette4", byte_page(1, 3, 4, 128, 128)}};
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
    // No page was written: nothing is left that looks like an export.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.tif")));
    CDebugLog::SetSink(nullptr);
  }
  // A failed export to a device leaves the device alone.
  {
    const std::string source = dir.write("one.tif", tavtest::tiff_bytes({bilevel(200)}));
    CTavInterface tav;
    ASSERT_TRUE(tav.OpenPage(source, 1));
    EXPECT_FALSE(tav.ExportTiffFxProfileM(source, "/dev/null", 2, 3, 1, 1, 2, 1, 2, 2, 50, 50, 1));
    EXPECT_TRUE(std::filesystem::exists("/dev/null"));
  }
  CTavInterface tav;
  EXPECT_FALSE(
      tav.ExportTiffFxProfileM(dir.file("missing.tif"), dir.file("out2.tif"), 2, 3, 1, 1, 1, 1, 2, 2, 50, 50, 1));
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
    const TavMMROption mmr({.end_code = 1});
    TavWriteTIFFMRCOption option(0, 72, 72, 0, &mmr, nullptr, nullptr, 2, 2);
    auto* writer = dynamic_cast<TavWrite*>(TavEncodeAndWriteTIFFMRC::create(layers, manager, &option));
    ASSERT_NE(writer, nullptr);
    tavtest::run_writer(writer);
    writer->end();
    manager->finish();
    out.close();
  }
  CTavInterface tav;
  ASSERT_TRUE(tav.OpenPage(path, 1));
  EXPECT_EQ(tav.GetImageWidth(), 32u);
  ASSERT_TRUE(tav.RenderPage(path, 100, 0, 0, 1));
  ASSERT_EQ(tav.GetDibWidth(), 32u);
  const std::uint8_t* row = tav.GetDib();
  EXPECT_LT(row[0], 80);        // foreground, left
  EXPECT_GT(row[3 * 31], 180);  // background, right
  EXPECT_EQ(row[3 * 31], row[3 * 20]);
}

// The dialog's defaults on a generated three-page job: three Profile M pages that our reader
// composes from their layers, that libtiff's tools list without a warning, and whose layer strips
// libtiff (the MMR masks) and libjpeg (the JPEG colour layers) decode to the layers separated.
TEST(Export, TheDefaultsOnAGeneratedJobGiveProfileMPagesThePeersRead) {
  tavtest::TempDir dir;
  CQuillonDoc doc(dir.file("none.ini"), 2);
  ASSERT_TRUE(doc.OnOpenDocument(generated_job(dir, 3)));
  ASSERT_EQ(doc.GetPageCount(), 3);
  const quillon::ExportChoices c = quillon::ExportChoicesInRange({});
  const std::string out = dir.file("job.tif");
  ASSERT_TRUE(doc.ExportTiffFx(out, c.document_type, c.mask, c.fg_coding, c.bg_coding, c.fg_reduction, c.bg_reduction,
                               c.fg_sampling, c.bg_sampling, c.fg_quality, c.bg_quality));
  const mrctest::Bytes file = writetest::file_bytes(out);
  const std::string source = doc.GetPathName();

  std::vector<DefaultLayers> layers;
  std::uint32_t at = 8;
  for (int p = 1; p <= 3; ++p) {
    SCOPED_TRACE(p);
    layers.push_back(default_layers(source, p));
    const DefaultLayers& l = layers.back();
    ASSERT_GT(l.width, 0);
    ASSERT_EQ(l.mask.size(), static_cast<std::size_t>(l.height));
    // The primary is the MMR mask; SubIFDs name the background's and the foreground's strip.
    ASSERT_NE(at, 0u);
    const mrctest::Ifd primary = mrctest::read_ifd(file, at);
    EXPECT_EQ(primary.width, static_cast<std::uint32_t>(l.width));
    EXPECT_EQ(primary.length, static_cast<std::uint32_t>(l.height));
    EXPECT_EQ(primary.compression, 4u);
    EXPECT_EQ(primary.image_layer, (std::vector<std::uint32_t>{2, static_cast<std::uint32_t>(p)}));
    ASSERT_EQ(primary.sub_ifds.size(), 2u);
    const mrctest::Lines* expected[2] = {&l.background, &l.foreground};
    for (int k = 0; k < 2; ++k) {
      const std::vector<mrctest::Ifd> strips = mrctest::chain(file, primary.sub_ifds[static_cast<std::size_t>(k)]);
      ASSERT_EQ(strips.size(), 1u);
      EXPECT_EQ(strips[0].compression, 7u);
      EXPECT_EQ(strips[0].width, static_cast<std::uint32_t>((l.width + 1) / 2));
      if (!writetest::have_tool("djpeg")) continue;
      const double error = mrctest::djpeg_strip_error(dir, mrctest::strip(file, strips[0], 0), *expected[k], 0,
                                                      (l.width + 1) / 2, static_cast<int>(strips[0].length));
      EXPECT_GE(error, 0.0) << k;
      // Quality 50 and 4:2:0 cost a few levels on the page's text; a misread strip is off by tens.
      EXPECT_LT(error, 8.0) << k;
    }
    at = primary.next;
  }
  EXPECT_EQ(at, 0u);

  // Our reader composes each page back: the mask selects the foreground, else the background,
  // each layer scaled back by 2; JPEG and the scalings' edges cost a few levels.
  FileInputStorage exported;
  ASSERT_TRUE(exported.open(out));
  std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&exported, 1));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->page_count(), 3);
  for (int p = 1; p <= 3; ++p) {
    SCOPED_TRACE(p);
    const DefaultLayers& l = layers[static_cast<std::size_t>(p - 1)];
    exported.to_begin();
    TavRoot* back = TavReadRaster::create(&exported, p);
    ASSERT_NE(back, nullptr);
    const TavHeader h(back);
    ASSERT_NE(h.color_type, nullptr);
    EXPECT_TRUE(h.color_type->is_lab());
    EXPECT_EQ(h.samples_per_pixel, 3);
    const mrctest::Lines composed = tavtest::read_lines(back, SIZE_MAX, 16);
    back->end();
    ASSERT_EQ(composed.size(), static_cast<std::size_t>(l.height));
    double error = 0;
    std::uint64_t far = 0;
    for (std::size_t y = 0; y < composed.size(); ++y) {
      ASSERT_EQ(composed[y].size(), static_cast<std::size_t>(l.width) * 3);
      for (std::size_t x = 0; x < static_cast<std::size_t>(l.width); ++x) {
        const bool fore = (l.mask[y][x / 8] >> (7 - x % 8)) & 1;
        const mrctest::Bytes& layer = (fore ? l.foreground : l.background)[y / 2];
        for (std::size_t s = 0; s < 3; ++s) {
          const int d = std::abs(composed[y][3 * x + s] - layer[3 * (x / 2) + s]);
          error += d;
          if (d > 64) ++far;
        }
      }
    }
    const double samples = static_cast<double>(l.width) * l.height * 3;
    EXPECT_LT(error / samples, 1.5);
    EXPECT_LT(static_cast<double>(far) / samples, 0.0005) << far;
  }

  if (writetest::have_tool("tiffinfo") && writetest::have_tool("tiffdump") && writetest::have_tool("tiffcp")) {
    std::string err;
    EXPECT_EQ(writetest::run("tiffinfo -D " + out, dir.file("info.err"), &err, dir.file("info.out")), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(writetest::run("tiffdump " + out, dir.file("dump.err"), &err, dir.file("dump.out")), 0);
    EXPECT_EQ(err, "");
    const mrctest::Bytes dump = writetest::file_bytes(dir.file("dump.out"));
    const std::string text(dump.begin(), dump.end());
    EXPECT_NE(text.find("SubIFD (330)"), std::string::npos);
    EXPECT_NE(text.find("34732"), std::string::npos);
    // libtiff decodes the three MMR masks to the separation's masks.
    const std::string plain = dir.file("plain.tif");
    ASSERT_EQ(writetest::run("tiffcp -c none -r 100000 " + out + " " + plain, dir.file("cp.err"), &err), 0) << err;
    EXPECT_EQ(err, "");
    const mrctest::Bytes plain_file = writetest::file_bytes(plain);
    const std::vector<writetest::Page> masks = writetest::read_pages(plain_file);
    ASSERT_EQ(masks.size(), 3u);
    for (std::size_t p = 0; p < 3; ++p)
      EXPECT_TRUE(writetest::raw_lines(plain_file, masks[p], (layers[p].width + 7) / 8) == layers[p].mask) << p;
  }
}

// A page that fails ends the export with the pages before it complete and readable.
TEST(Export, AFailedPageLeavesTheCompletePagesBefore) {
  tavtest::TempDir dir;
  TiffPage good = byte_page(3, 2, 8, 128, 128);
  TiffPage uneven = good;
  uneven.y_dpi = 100;
  struct Case {
    const char* name;
    TiffPage second;
    bool strip_past_end;
  };
  const Case cases[] = {{"x != y", uneven, false}, {"strip past the end", good, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mrctest::Bytes bytes = tavtest::tiff_bytes({good, c.second, good});
    if (c.strip_past_end) {
      // The second page's StripOffsets (one value, in its entry) point far past the file.
      const std::vector<writetest::Page> in = writetest::read_pages(bytes);
      ASSERT_EQ(in.size(), 3u);
      std::size_t i = 0;
      while (i < in[1].entries.size() && in[1].entries[i].tag != 273) ++i;
      ASSERT_LT(i, in[1].entries.size());
      const std::size_t at = in[1].offset + 2 + 12 * i + 8;
      bytes[at] = 0, bytes[at + 1] = 0, bytes[at + 2] = 0, bytes[at + 3] = 0x10;
    }
    const std::string source = dir.write("s.tif", bytes);
    CTavInterface tav;
    ASSERT_TRUE(tav.OpenPage(source, 1));
    const std::string out = dir.file("out.tif");
    EXPECT_FALSE(tav.ExportTiffFxProfileM(source, out, 2, 3, 1, 1, 1, 1, 2, 2, 50, 50, 3));
    const mrctest::Bytes file = writetest::file_bytes(out);
    const std::vector<writetest::Page> pages = writetest::read_pages(file);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].next, 0u);
    FileInputStorage back;
    ASSERT_TRUE(back.open(out));
    TavRoot* page = TavReadRaster::create(&back, 1);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(tavtest::read_lines(page, SIZE_MAX, 16).size(), 128u);
    page->end();
    if (writetest::have_tool("tiffinfo")) {
      std::string err;
      EXPECT_EQ(writetest::run("tiffinfo -D " + out, dir.file("info.err"), &err), 0);
      EXPECT_EQ(err, "");
    }
  }
}
