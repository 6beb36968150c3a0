#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "tav/core/coding_option.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"
#include "tav/geometry/scale.h"
#include "tav/geometry/scale_mask_ref.h"
#include "tav/pixel/clip.h"
#include "tav/tiff/read_tiff.h"
#include "tav/tiff/read_tiff_mrc.h"
#include "tav/tiff/write_tiff.h"
#include "tiff/mrc_support.h"
#include "tiff/read_support.h"
#include "tiff/tiff_bytes.h"

using namespace mrctest;
using tifftest::TiffBytes;

namespace {

bool bit(const Lines& mask, int x, int y) { return (mask[y][x / 8] >> (7 - x % 8)) & 1; }

// The page the layers make: the foreground where the mask is set, else the background.
Lines composed(const Lines& mask, const Lines& bg, const Lines& fg, int w, int h) {
  Lines out;
  for (int y = 0; y < h; ++y) {
    Bytes line(static_cast<std::size_t>(w) * 3);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) line[3 * x + c] = (bit(mask, x, y) ? fg : bg)[y][3 * x + c];
    out.push_back(line);
  }
  return out;
}

Lines plane(int w, int h, std::uint8_t l, std::uint8_t a, std::uint8_t b) {
  Bytes line;
  for (int x = 0; x < w; ++x) line.insert(line.end(), {l, a, b});
  return Lines(static_cast<std::size_t>(h), line);
}

// Pastes lines (width cols) onto a plane at (x, y), cut to the plane.
void place(Lines& p, const Lines& strip, int x, int y) {
  for (std::size_t r = 0; r < strip.size(); ++r) {
    const int py = y + static_cast<int>(r);
    if (py < 0 || py >= static_cast<int>(p.size())) continue;
    const int cols = static_cast<int>(strip[r].size() / 3);
    for (int c = 0; c < cols; ++c) {
      const int px = x + c;
      if (px < 0 || 3 * px >= static_cast<int>(p[py].size())) continue;
      for (int k = 0; k < 3; ++k) p[py][3 * px + k] = strip[r][3 * c + k];
    }
  }
}

Lines read_link(TavRoot* link) {
  Lines lines = tavtest::read_lines(link, 1u << 20, 16);
  link->end();
  return lines;
}

// The lines of a strip scaled as the reader scales it.
Lines scaled(const Lines& strip, int w, int h, int cols, int rows, bool area) {
  TavRoot* link = writetest::lines_link(lab_header(w, h), strip);
  TavRoot* s = area ? TavScalePP::create(link, cols, rows) : TavScaleNN::create(link, cols, rows);
  return read_link(s);
}

// One layer strip of a hand-built file.
struct Layer {
  std::uint32_t layer = 1;  // 1 background, 3 foreground
  std::uint32_t width = 0, height = 0, resolution = 200;
  std::uint32_t x_num = 0, x_den = 1, y_num = 0, y_den = 1;
  Lines lines;
  std::vector<std::uint64_t> default_colour;
  bool empty = false;  // StripByteCounts 0
  int next = -1;       // index of the layer strip its next-IFD link names
  bool in_sub_ifds = true;
};

// A Profile M page: an uncompressed mask of one or more strips, the layer strips as IFDs.
Bytes mrc_file(int w, int h, std::uint32_t resolution, const Lines& mask, std::uint32_t mask_rows,
               const std::vector<Layer>& layers, const std::vector<std::uint64_t>& extra_sub_ifds = {}) {
  TiffBytes t(false);
  std::vector<std::uint64_t> mask_offsets, mask_counts;
  for (int y = 0; y < h; y += static_cast<int>(mask_rows)) {
    mask_offsets.push_back(t.bytes().size());
    const Bytes data = flatten(mask, static_cast<std::size_t>(y), mask_rows);
    t.append(data);
    mask_counts.push_back(data.size());
  }
  std::vector<std::uint64_t> data_at;
  for (const Layer& l : layers) {
    data_at.push_back(t.bytes().size());
    t.append(flatten(l.lines));
  }
  std::vector<std::uint32_t> ifd_at;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const Layer& l = layers[i];
    std::vector<TiffBytes::Field> f = {
        t.field(254, 4, {0}, 4),
        t.field(256, 4, {l.width}, 4),
        t.field(257, 4, {l.height}, 4),
        t.field(258, 3, {8, 8, 8}, 2),
        t.field(259, 3, {1}, 2),
        t.field(262, 3, {10}, 2),
        t.field(273, 4, {data_at[i]}, 4),
        t.field(277, 3, {3}, 2),
        t.field(278, 4, {l.height}, 4),
        t.field(279, 4, {l.empty ? 0u : std::uint64_t{l.width} * l.height * 3}, 4),
        t.field(286, 5, {l.x_num, l.x_den}, 8),
        t.field(287, 5, {l.y_num, l.y_den}, 8),
        t.field(296, 3, {2}, 2),
        t.field(34732, 4, {l.layer, i + 1}, 4),
    };
    if (l.resolution) {
      f.push_back(t.field(282, 5, {l.resolution, 1}, 8));
      f.push_back(t.field(283, 5, {l.resolution, 1}, 8));
    }
    if (!l.default_colour.empty()) f.push_back(t.field(434, 3, l.default_colour, 2));
    std::sort(f.begin(), f.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
    ifd_at.push_back(t.ifd(f));
  }
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (layers[i].next >= 0) t.link(i, ifd_at[static_cast<std::size_t>(layers[i].next)]);
  std::vector<std::uint64_t> sub;
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (layers[i].in_sub_ifds) sub.push_back(ifd_at[i]);
  sub.insert(sub.end(), extra_sub_ifds.begin(), extra_sub_ifds.end());
  std::vector<TiffBytes::Field> f = {
      t.field(254, 4, {18}, 4),
      t.field(256, 4, {static_cast<std::uint64_t>(w)}, 4),
      t.field(257, 4, {static_cast<std::uint64_t>(h)}, 4),
      t.field(258, 3, {1}, 2),
      t.field(259, 3, {1}, 2),
      t.field(262, 3, {0}, 2),
      t.field(273, 4, mask_offsets, 4),
      t.field(277, 3, {1}, 2),
      t.field(278, 4, {mask_rows}, 4),
      t.field(279, 4, mask_counts, 4),
      t.field(282, 5, {resolution, 1}, 8),
      t.field(283, 5, {resolution, 1}, 8),
      t.field(296, 3, {2}, 2),
      t.field(34732, 4, {2, 1}, 4),
  };
  if (!sub.empty()) f.push_back(t.field(330, 4, sub, 4));
  std::sort(f.begin(), f.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
  const std::uint32_t primary = t.ifd(f);
  // The primary is the file's first IFD although it is written last.
  Bytes out = t.bytes();
  for (int i = 0; i < 4; ++i) out[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(primary >> (8 * i));
  return out;
}

Lines read_mrc(const Bytes& file, TavHeader* header = nullptr) { return readtest::read_tiff(file, 0, header); }

}  // namespace

TEST(ReadTIFFMRC, APageWithoutLayersIsWhiteAndBlackByTheMask) {
  const int w = 37, h = 9;
  const Lines mask = writetest::bilevel_lines(w, h, 4);
  TavHeader got;
  const Lines lines = read_mrc(mrc_file(w, h, 200, mask, 4, {}), &got);
  EXPECT_EQ(got.color_type, TavColorType::itu_lab());
  EXPECT_EQ(got.samples_per_pixel, 3);
  EXPECT_EQ(got.bits_per_sample, 8);
  EXPECT_EQ(lines, composed(mask, plane(w, h, 255, 128, 96), plane(w, h, 0, 128, 96), w, h));
}

// Strips at half the primary's resolution: the background scaled by area averaging, the
// foreground by nearest neighbour; a foreground strip placed by its positions.
TEST(ReadTIFFMRC, LayerStripsAreScaledAndPlaced) {
  const int w = 40, h = 16;
  const Lines mask = writetest::bilevel_lines(w, h, 9);
  Layer bg;  // 15 x 6 at 75 dpi covers 40 x 16 at 200 dpi
  bg.width = 15;
  bg.height = 6;
  bg.resolution = 75;
  bg.lines = lab_lines(15, 6, 1);
  Layer fg;
  fg.layer = 3;
  fg.width = 7;
  fg.height = 5;
  fg.resolution = 100;
  fg.x_num = 3, fg.x_den = 100;  // 6 columns from the left
  fg.y_num = 1, fg.y_den = 50;   // 4 rows from the top
  fg.lines = lab_lines(7, 5, 2);
  const Lines lines = read_mrc(mrc_file(w, h, 200, mask, 5, {bg, fg}));
  Lines b = plane(w, h, 255, 128, 96), f = plane(w, h, 0, 128, 96);
  place(b, scaled(bg.lines, 15, 6, 40, 16, true), 0, 0);
  place(f, scaled(fg.lines, 7, 5, 14, 10, false), 6, 4);
  EXPECT_NE(scaled(bg.lines, 15, 6, 40, 16, true), scaled(bg.lines, 15, 6, 40, 16, false));
  EXPECT_EQ(lines, composed(mask, b, f, w, h));
}

TEST(ReadTIFFMRC, ChainedStripsDefaultColoursAndEmptyStripsAreComposed) {
  const int w = 16, h = 10;
  const Lines mask = writetest::bilevel_lines(w, h, 2);
  std::vector<Layer> layers(3);
  // Background: strip 0 in SubIFDs, strip 1 reached through its next-IFD link only.
  layers[0].width = w, layers[0].height = 4, layers[0].lines = lab_lines(w, 4, 1), layers[0].next = 1;
  layers[1].width = w, layers[1].height = 6, layers[1].lines = lab_lines(w, 6, 2), layers[1].y_num = 4,
  layers[1].y_den = 200, layers[1].in_sub_ifds = false;
  // Foreground: no data, a colour of its own over its rows 2..7.
  layers[2].layer = 3, layers[2].width = w, layers[2].height = 6, layers[2].y_num = 1, layers[2].y_den = 100;
  layers[2].empty = true, layers[2].default_colour = {40, 150, 90};
  const Lines lines = read_mrc(mrc_file(w, h, 200, mask, 3, layers));
  Lines b = plane(w, h, 255, 128, 96), f = plane(w, h, 0, 128, 96);
  place(b, layers[0].lines, 0, 0);
  place(b, layers[1].lines, 0, 4);
  place(f, plane(w, 6, 40, 150, 90), 0, 2);
  EXPECT_EQ(lines, composed(mask, b, f, w, h));
}

// A strip's next-IFD link back to itself ends the chain instead of reading without end.
TEST(ReadTIFFMRC, CyclicLayerChainsAreCut) {
  const int w = 8, h = 4;
  const Lines mask(h, Bytes(1, 0));
  std::vector<Layer> layers(2);
  layers[0].width = w, layers[0].height = 2, layers[0].lines = lab_lines(w, 2, 1), layers[0].next = 1;
  layers[1].width = w, layers[1].height = 2, layers[1].lines = lab_lines(w, 2, 2), layers[1].y_num = 2,
  layers[1].y_den = 200, layers[1].next = 0, layers[1].in_sub_ifds = false;
  const Lines lines = read_mrc(mrc_file(w, h, 200, mask, 4, layers));
  Lines b = plane(w, h, 255, 128, 96);
  place(b, layers[0].lines, 0, 0);
  place(b, layers[1].lines, 0, 2);
  EXPECT_EQ(lines, b);
}

TEST(ReadTIFFMRC, MalformedLayerStripsAreRefused) {
  const int w = 8, h = 4;
  const Lines mask(h, Bytes(1, 0xF0));
  Layer no_resolution;
  no_resolution.width = w, no_resolution.height = h, no_resolution.lines = lab_lines(w, h, 1);
  no_resolution.resolution = 0;
  Layer short_colour;
  short_colour.layer = 3, short_colour.width = w, short_colour.height = h, short_colour.lines = lab_lines(w, h, 1);
  short_colour.default_colour = {1, 2};
  struct Case {
    Layer layer;
    int code;
    const char* text;
  };
  const Case cases[] = {{no_resolution, -13, "TavReadTIFFMRCChild::create()"},
                        {short_colour, tav::kBadInput, "TavReadTIFFMRCChild::create()"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    tavtest::StatusScope scope(true);
    const Lines lines = read_mrc(mrc_file(w, h, 200, mask, 4, {c.layer}));
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(scope.messager.has(c.code, c.text));
  }
}

// A layer IFD of width or length 0, or a SubIFDs offset past the file, reports while the page's
// header is read; with an observer that returns, no reader is made after it, by either way in.
TEST(ReadTIFFMRC, ALayerThatFailedToReadLeavesNoReader) {
  const int w = 8, h = 4;
  const Lines mask(h, Bytes(1, 0xF0));
  Layer good;
  good.width = w, good.height = h, good.lines = lab_lines(w, h, 1);
  Layer no_width = good, no_length = good;
  no_width.width = 0;
  no_length.height = 0;
  struct Case {
    const char* name;
    Bytes file;
    int code;
  };
  const Case cases[] = {
      {"width 0", mrc_file(w, h, 200, mask, 4, {no_width}), tav::kBadWidth},
      {"length 0", mrc_file(w, h, 200, mask, 4, {no_length}), tav::kBadHeight},
      {"SubIFDs past the file", mrc_file(w, h, 200, mask, 4, {good}, {1u << 20}), tav::kIOFailure},
  };
  const std::int64_t base = TavRoot::live_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::StatusScope scope(true);
    ByteArrayInputStorage s(c.file.data(), static_cast<std::int32_t>(c.file.size()));
    EXPECT_EQ(TavReadTIFF::create(&s, nullptr, 0), nullptr);
    EXPECT_TRUE(std::any_of(scope.messager.reports.begin(), scope.messager.reports.end(),
                            [&](const tavtest::Report& r) { return r.code == c.code; }));
    EXPECT_EQ(TavReadTIFF::private_header(&s, 1, 3), nullptr);
    // A header read by hand carries the failure, and the MRC reader's factory refuses it.
    TavReadTIFFHeader read_by_hand(&s, 1, true, 3);
    const int status = read_by_hand.read_status;
    EXPECT_LE(status, 0);
    scope.messager.reports.clear();
    EXPECT_EQ(TavReadTIFFMRC::create(&s, &read_by_hand, 0), nullptr);
    EXPECT_TRUE(scope.messager.has(status, "TavReadTIFFMRC::create()"));
    EXPECT_EQ(TavReadTIFF::create(&s, &read_by_hand, 0), nullptr);
    EXPECT_TRUE(scope.messager.has(status, "TavReadTIFF::create()"));
    EXPECT_EQ(TavRoot::live_count(), base);
  }
  // The same page with its good layer reads.
  EXPECT_EQ(read_mrc(mrc_file(w, h, 200, mask, 4, {good})).size(), static_cast<std::size_t>(h));
}

// Files of the writer read back: three layers over three mask strips, a layer strip read in
// each band it overlaps; read twice after reset.
TEST(ReadTIFFMRC, WrittenPagesReadBackAndResetReproducesThem) {
  tavtest::TempDir dir;
  const int w = 48, h = 26;
  const PageLayers layers = make_layers(w, h, 6, 0);
  const TavMMROption mmr({.end_code = 1});
  TavWriteTIFFMRCOption option(0, 200, 200, 9, &mmr, nullptr, nullptr, 1, 1);
  const Bytes file = writetest::file_bytes(write_pages(dir, "w.tif", {layers}, option));
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  TavRoot* link = TavReadTIFF::create(&s, nullptr, 0);
  ASSERT_NE(link, nullptr);
  const Lines expected = composed(layers.mask, layers.background, layers.foreground, w, h);
  EXPECT_EQ(tavtest::read_lines(link, 1u << 20, 16), expected);
  tav_as_read(link)->reset();
  EXPECT_EQ(tavtest::read_lines(link, 1u << 20, 16), expected);
  link->end();
}

// JPEG layers at reduced resolution come back close to the page.
TEST(ReadTIFFMRC, ReducedJPEGLayersReadBackCloseToThePage) {
  tavtest::TempDir dir;
  const int w = 64, h = 40;
  const PageLayers layers = make_layers(w, h, 3, 0);
  const TavEncodeJPEGOption jpeg(90, 0x12201220);
  const TavMMROption mmr({.end_code = 1});
  TavWriteTIFFMRCOption option(0, 200, 200, 16, &mmr, &jpeg, &jpeg, 2, 2);
  tavtest::StatusScope scope;
  const Bytes file = writetest::file_bytes(write_pages(dir, "j.tif", {layers}, option));
  TavHeader got;
  const Lines lines = read_mrc(file, &got);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(h));
  const Lines expected = composed(layers.mask, layers.background, layers.foreground, w, h);
  double error = 0;
  for (int y = 0; y < h; ++y)
    for (std::size_t i = 0; i < expected[y].size(); ++i) error += std::abs(lines[y][i] - expected[y][i]);
  EXPECT_LT(error / (w * h * 3), 6.0);
}

// Writes the seeds of fuzz_tiff_mrc_read into $TAV_MRC_SEED_DIR (fuzz/corpus/tiff_mrc_read/make.sh);
// without it nothing is done.
TEST(ReadTIFFMRC, SeedsOfTheFuzzTarget) {
  const char* out = std::getenv("TAV_MRC_SEED_DIR");
  if (!out) GTEST_SKIP() << "TAV_MRC_SEED_DIR not set";
  tavtest::TempDir dir;
  const auto save = [&](const std::string& name, const Bytes& bytes) {
    std::FILE* f = std::fopen((std::string(out) + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  const TavMMROption mmr({.end_code = 1});
  const TavMHOption mh({.end_code = 1, .eol = 1});
  const TavEncodeJBIGT85Option jbig(128, 0, 0);
  const TavEncodeJPEGOption jpeg(50, 0x12201220);
  TavWriteTIFFMRCOption raw(0, 200, 200, 8, &mh, nullptr, nullptr, 1, 1);
  save("raw_layers.tif", writetest::file_bytes(write_pages(dir, "a.tif", {make_layers(24, 20, 1, 0)}, raw)));
  TavWriteTIFFMRCOption reduced(0, 200, 200, 16, &mmr, &jpeg, &jpeg, 2, 4);
  save("jpeg_reduced_2pages.tif", writetest::file_bytes(write_pages(
                                      dir, "b.tif", {make_layers(32, 24, 2, 0), make_layers(32, 9, 3, 0)}, reduced)));
  TavWriteTIFFMRCOption fore(1, 300, 300, 0, &jbig, nullptr, nullptr, 1, 1);
  save("jbig_mask_fore.tif", writetest::file_bytes(write_pages(dir, "c.tif", {make_layers(40, 12, 4, 1)}, fore)));
  std::vector<Layer> layers(3);
  layers[0].width = 8, layers[0].height = 2, layers[0].lines = lab_lines(8, 2, 1), layers[0].next = 1;
  layers[1].width = 4, layers[1].height = 1, layers[1].resolution = 100, layers[1].lines = lab_lines(4, 1, 2);
  layers[1].y_num = 1, layers[1].y_den = 100, layers[1].next = 0, layers[1].in_sub_ifds = false;
  layers[2].layer = 3, layers[2].width = 8, layers[2].height = 4, layers[2].empty = true;
  layers[2].default_colour = {10, 20, 30};
  save("hand_chain.tif", mrc_file(8, 4, 200, Lines(4, Bytes(1, 0x3C)), 2, layers));
}

// A layer strip that claims more samples than any image holds is refused before anything is
// sized from it (found by fuzzing).
TEST(ReadTIFFMRC, LayerStripsWithImpossibleSampleCountsAreRefused) {
  const int w = 8, h = 2;
  Layer layer;
  layer.width = w, layer.height = h, layer.lines = lab_lines(w, h, 1);
  Bytes file = mrc_file(w, h, 200, Lines(h, Bytes(1, 0)), 2, {layer});
  // SamplesPerPixel of the layer IFD set to 60000.
  const Ifd child = read_ifd(file, read_ifd(file, file[4] | file[5] << 8 | file[6] << 16).sub_ifds.at(0));
  for (std::size_t i = 0; i < child.entries.size(); ++i) {
    if (child.entries[i].tag != 277) continue;
    const std::size_t value = child.offset + 2 + 12 * i + 8;
    file[value] = 0x60, file[value + 1] = 0xEA;
  }
  tavtest::StatusScope scope(true);
  EXPECT_TRUE(read_mrc(file).empty());
  EXPECT_TRUE(scope.messager.has(-13, "TavReadTIFFMRCChild::create()"));
}

// A primary whose one mask strip claims nearly 2^31 rows (tests/fixtures/tiff/mrc_tall_strip.tif,
// found by fuzzing: an MMR mask strip on a page 1761607692 lines long whose layers do not fit it).
// Moving the band past the strip must not wrap; the page is refused with a status.
TEST(ReadTIFFMRC, AStripOfNearlyTwoToTheThirtyOneRowsMovesTheBandWithoutWrapping) {
  const Bytes file = tavtest::read_file(std::string(TAV_FIXTURES) + "/tiff/mrc_tall_strip.tif");
  ASSERT_FALSE(file.empty());
  tavtest::StatusScope scope(true);
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  // Its chain of pages names an IFD past the file: the header reports it, and no reader is made.
  EXPECT_EQ(TavReadTIFF::create(&s, nullptr, 0), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kIOFailure, "TavReadTIFF::private_header()"));
  // The band is moved over the strip all the same once that failure is waived.
  TavReadTIFFHeader header(&s, 3);
  ASSERT_EQ(header.read_status, tav::kIOFailure);
  header.read_status = tav::kOk;
  TavRoot* link = TavReadTIFF::create(&s, &header, 0);
  ASSERT_NE(link, nullptr);
  TavHeader got;
  link->header(got);
  EXPECT_EQ(got.height, 1761607692);
  EXPECT_TRUE(tavtest::read_lines(link, 2, 16).empty());
  link->end();
  EXPECT_TRUE(scope.messager.has(-3, "TavSelectPlaneMask::create()"));
}

namespace {

// Sets a one-value LONG or SHORT field of an IFD in place (little-endian files).
void set_field(Bytes& file, const Ifd& ifd, std::uint16_t tag, std::uint32_t v) {
  for (std::size_t i = 0; i < ifd.entries.size(); ++i) {
    if (ifd.entries[i].tag != tag) continue;
    const std::size_t at = ifd.offset + 2 + 12 * i + 8;
    const int size = ifd.entries[i].type == 3 ? 2 : 4;
    for (int k = 0; k < size; ++k) file[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
    return;
  }
  ADD_FAILURE() << "no tag " << tag;
}

// The reports of reading a file's first page to its end through TavReadTIFF.
std::vector<tavtest::Report> read_reports(const Bytes& file) {
  tavtest::StatusScope scope(true);
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  TavRoot* link = TavReadTIFF::create(&s, nullptr, 0);
  if (link) {
    tavtest::read_lines(link, 1u << 20, 16);
    link->end();
  }
  return scope.messager.reports;
}

}  // namespace

// Layers whose width tags disagree with their data: the MRC reader says what the plain reader
// says of the same strip written as a page of its own. A mask tagged 17 wide over MMR codes of 16
// columns meets bad codes (4); a foreground tagged 33 wide over raw data for 32 comes short (3),
// over JPEG data for 32 it is refused (-3).
TEST(ReadTIFFMRC, LayersWhoseTagsDisagreeWithTheirDataAreReportedAsOnAPlainPage) {
  tavtest::TempDir dir;
  const TavMMROption mmr({.end_code = 1});
  const TavEncodeJPEGOption jpeg(90, 0x12201220);
  struct Case {
    const char* name;
    bool mask;  // else the foreground
    const TavCodingOption* coding;
    int plain_coding;
    int expected;
  } cases[] = {{"mask", true, nullptr, 3, 4},
               {"raw foreground", false, nullptr, 0, 3},
               {"jpeg foreground", false, &jpeg, 4, -3}};
  const auto codes = [](const std::vector<tavtest::Report>& reports) {
    std::vector<int> out;
    for (const auto& r : reports) out.push_back(r.code);
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = c.mask ? 16 : 32, h = 12;
    const PageLayers layers = make_layers(w, h, 2, c.mask ? 0 : 1);
    TavWriteTIFFMRCOption option(c.mask ? 0 : 1, 200, 200, 0, &mmr, nullptr, c.coding, 1, 1);
    Bytes file = writetest::file_bytes(write_pages(dir, "m.tif", {layers}, option));
    const Ifd primary = read_ifd(file, 8);
    ASSERT_EQ(primary.sub_ifds.size(), 1u + (c.mask ? 1u : 0u));
    set_field(file, c.mask ? primary : read_ifd(file, primary.sub_ifds.back()), 256, static_cast<std::uint32_t>(w + 1));
    const auto mrc = read_reports(file);
    // The same strip as a page of its own, its width tag made the same.
    const std::string path = dir.file("p.tif");
    {
      FileOutputStorage out;
      ASSERT_TRUE(out.open(path));
      const TavWriteTIFFOption plain(200, 200, c.plain_coding, 0, c.coding);
      TavRead* link = c.mask ? writetest::lines_link(writetest::bilevel_header(w, h, true), layers.mask)
                             : writetest::lines_link(lab_header(w, h), layers.foreground);
      TavRoot* writer = tav_create_write_tiff(link, &out, &plain);
      ASSERT_NE(writer, nullptr);
      writetest::run_writer(writer);
      out.close();
    }
    Bytes page = writetest::file_bytes(path);
    set_field(page, read_ifd(page, 8), 256, static_cast<std::uint32_t>(w + 1));
    const auto plain = read_reports(page);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain.front().code, c.expected);
    // The plain reader's reports come first, word for word; where the strip is refused (-3) while
    // the MRC reader's scaler over it is made, the scaler is refused in turn and says so.
    ASSERT_GE(mrc.size(), plain.size());
    const std::vector<int> got = codes(mrc);
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(plain.size())), codes(plain));
    for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(mrc[i].text, plain[i].text);
    for (std::size_t i = plain.size(); i < mrc.size(); ++i) {
      EXPECT_LE(plain.back().code, 0);
      EXPECT_LE(mrc[i].code, 0) << mrc[i].text;
    }
  }
}

namespace {

// The page read through the reader with mask-guided scaling.
Lines read_guided(const Bytes& file) {
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  TavReadTIFFHeader* h = TavReadTIFF::private_header(&s, 1u, 3);
  EXPECT_NE(h, nullptr);
  if (!h) return {};
  TavRoot* link = TavReadTIFFMRC::create(&s, h, 1);
  h->release();
  EXPECT_NE(link, nullptr);
  return link ? read_link(link) : Lines{};
}

Lines rows_of(const Lines& lines, std::size_t from, std::size_t count) {
  return Lines(lines.begin() + static_cast<std::ptrdiff_t>(from),
               lines.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// A layer's lines enlarged under a mask: the bits of mask lines from on, columns x .. x + w - 1.
Lines guided(const Lines& layer, int lw, int lh, const Lines& mask, int mw, int x, int from, int w, int h,
             bool background) {
  TavRoot* m = TavClip::create(
      writetest::lines_link(writetest::bilevel_header(mw, static_cast<int>(mask.size()), true), mask),
      static_cast<unsigned>(x), static_cast<unsigned>(from), static_cast<unsigned>(w), static_cast<unsigned>(h));
  return read_link(TavScaleMaskRef::create(writetest::lines_link(lab_header(lw, lh), layer), m, background ? 1 : 0));
}

}  // namespace

// With the mask-guided flag, strips smaller than the grid are enlarged under the band's mask: a
// background by cubic convolution over the samples under clear bits, a foreground linearly over
// those under set bits, each with the mask of the rows and columns it covers. One mask strip, and
// mask strips of 4 rows over which a strip at half the resolution is cut at its source rows.
TEST(ReadTIFFMRC, MaskGuidedScalingEnlargesEachStripUnderItsBandsMask) {
  const int w = 40, h = 16;
  const Lines mask = writetest::bilevel_lines(w, h, 5);
  Layer bg;  // 20 x 8 at 100 dpi covers the page at 200 dpi
  bg.width = 20, bg.height = 8, bg.resolution = 100;
  bg.lines = lab_lines(20, 8, 3);
  Layer fg;  // 10 x 4 at 100 dpi: 20 x 8 from column 6, row 4
  fg.layer = 3;
  fg.width = 10, fg.height = 4, fg.resolution = 100;
  fg.x_num = 3, fg.x_den = 100;
  fg.y_num = 1, fg.y_den = 50;
  fg.lines = lab_lines(10, 4, 4);
  for (const std::uint32_t band_rows : {16u, 4u}) {
    SCOPED_TRACE(band_rows);
    Lines b = plane(w, h, 255, 128, 96), f = plane(w, h, 0, 128, 96);
    for (int top = 0; top < h; top += static_cast<int>(band_rows)) {
      const int n = static_cast<int>(band_rows);
      // Source rows top / 2 .. (top + n) / 2 - 1 of the background make the band's rows.
      place(b, guided(rows_of(bg.lines, top / 2, n / 2), 20, n / 2, mask, w, 0, top, w, n, true), 0, top);
      const int f0 = std::max(top, 4), f1 = std::min(top + n, 12);
      if (f0 < f1)
        place(f,
              guided(rows_of(fg.lines, (f0 - 4) / 2, (f1 - f0) / 2), 10, (f1 - f0) / 2, mask, w, 6, f0, 20, f1 - f0,
                     false),
              6, f0);
    }
    const Lines lines = read_guided(mrc_file(w, h, 200, mask, band_rows, {bg, fg}));
    EXPECT_EQ(lines, composed(mask, b, f, w, h));
    // Plain scaling gives another page.
    EXPECT_NE(read_mrc(mrc_file(w, h, 200, mask, band_rows, {bg, fg})), lines);
  }
}

// Layers that agree with the mask, each its colour wherever the mask selects it and another
// colour where the other layer shows (as separators leave the parts nobody sees), the mask's
// edges on the layers' grid: guided scaling gives the composed page at full resolution, as plain
// scaling does.
TEST(ReadTIFFMRC, MaskGuidedScalingKeepsWhatTheMaskHidesFromBleeding) {
  const int w = 48, h = 24;
  // Set bits over two blocks aligned to the layers' grid (columns 8..23 rows 4..11, 32..39 rows 12..19).
  const auto set = [](int x, int y) {
    return (x >= 8 && x < 24 && y >= 4 && y < 12) || (x >= 32 && x < 40 && y >= 12 && y < 20);
  };
  Lines mask(static_cast<std::size_t>(h), Bytes(w / 8, 0));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (set(x, y)) mask[y][x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  const auto layer = [&](std::uint32_t kind, std::uint8_t seen_l, std::uint8_t hidden_l) {
    Layer l;
    l.layer = kind;
    l.width = w / 2, l.height = h / 2, l.resolution = 100;
    for (int y = 0; y < h / 2; ++y) {
      Bytes line;
      for (int x = 0; x < w / 2; ++x) {
        const bool seen = set(2 * x, 2 * y) == (kind == 3);
        line.insert(line.end(), {seen ? seen_l : hidden_l, static_cast<std::uint8_t>(seen ? 140 : 40), 96});
      }
      l.lines.push_back(line);
    }
    return l;
  };
  const Layer bg = layer(1, 230, 10), fg = layer(3, 30, 250);
  for (const std::uint32_t band_rows : {24u, 8u}) {
    SCOPED_TRACE(band_rows);
    const Bytes file = mrc_file(w, h, 200, mask, band_rows, {bg, fg});
    const Lines expected = composed(mask, plane(w, h, 230, 140, 96), plane(w, h, 30, 140, 96), w, h);
    // Plain scaling of the page agrees, and so does the guided form: the colours the mask
    // hides stay hidden, although the cubic window reaches two source pixels past every edge.
    EXPECT_EQ(read_mrc(file), expected);
    EXPECT_EQ(read_guided(file), expected);
  }
}

// Layers that do not fit the mask's page are refused (-13), by both ways in; a strip narrower
// than the page is composed over the layer's default colour, and one that overhangs by the
// rounding of one of its own pixels is taken.
TEST(ReadTIFFMRC, LayerStripsThatDoNotFitThePageAreRefused) {
  struct Case {
    const char* name;
    int page_width;
    int fg_width;
    std::uint32_t fg_resolution;
    std::uint32_t fg_x;  // in 1/200 inch
    bool fits;
  } cases[] = {
      {"a mask 17 wide over 64-wide layers", 17, 64, 200, 0, false},
      {"a foreground 33 wide placed at column 40 of 64", 64, 33, 200, 40, false},
      {"a foreground 20 wide at 100 dpi placed at column 50 of 64", 64, 20, 100, 50, false},
      {"a foreground 33 wide on a 64-wide page", 64, 33, 200, 0, true},
      {"a foreground 33 wide at 100 dpi on a 64-wide page", 64, 33, 100, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = c.page_width, h = 8;
    const Lines mask(h, Bytes(static_cast<std::size_t>((w + 7) / 8), 0x55));
    Layer bg;
    bg.width = c.fits ? static_cast<std::uint32_t>(w) : 64, bg.height = h, bg.lines = lab_lines(bg.width, h, 1);
    Layer fg;
    fg.layer = 3, fg.width = c.fg_width, fg.resolution = c.fg_resolution, fg.height = h * c.fg_resolution / 200;
    fg.x_num = c.fg_x, fg.x_den = 200;
    fg.lines = lab_lines(fg.width, fg.height, 2);
    const Bytes file = mrc_file(w, h, 200, mask, 4, {bg, fg});
    for (const bool guided : {false, true}) {
      tavtest::StatusScope scope(true);
      const Lines lines = guided ? read_guided(file) : read_mrc(file);
      if (!c.fits) {
        EXPECT_TRUE(lines.empty()) << guided;
        EXPECT_TRUE(scope.messager.has(tav::kMalformed, "TavReadTIFFMRCChild::create()")) << guided;
        continue;
      }
      ASSERT_EQ(lines.size(), static_cast<std::size_t>(h)) << guided;
      EXPECT_TRUE(scope.messager.reports.empty()) << guided;
      if (c.fg_resolution != 200) continue;
      Lines f = plane(w, h, 0, 128, 96);
      place(f, fg.lines, 0, 0);
      EXPECT_EQ(lines, composed(mask, bg.lines, f, w, h)) << guided;
    }
  }
}
