/*
 * Writes TIFF files from lines held in memory and checks them by parsing the tags and strips
 * directly, by reading pages back through TavReadTIFF, and by running external tools where they
 * are installed. A page goes from a line link through a writer made by a factory into an output
 * storage; run_writer drives the writer to its end. In a file written through a page manager,
 * finish() follows the last page and comes before the storage is closed. When a factory refuses,
 * the link still belongs to the caller, who has to end it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "tav/core/file_storage.h"
#include "tav/core/status_codes.h"
#include "tav/tiff/read_tiff.h"
#include "tav/tiff/read_tiff_header.h"
#include "tav/tiff/write_tiff.h"
#include "tiff/write_support.h"

using namespace writetest;

namespace {

// mh and mr both give Compression 3, so the compression number alone does not identify a row;
// coding_type does.
struct Coding {
  const char* name;
  int coding_type;
  std::uint32_t compression;
  bool stores_black_as_set;  // the codes store set bits as black: a gray page is inverted
};

// The chain test picks PackBits as kCodings[1], so a reordering of these rows has to be matched
// there.
const Coding kCodings[] = {
    {"raw", 0, 1, false}, {"packbits", 10, 32773, false}, {"mh", 1, 3, true}, {"mr", 2, 3, true}, {"mmr", 3, 4, true},
};

// The stored bits of a page: a gray page coded by CCITT comes back inverted.
Lines stored(const Lines& source, int w, bool gray, const Coding& c) {
  // For example, a gray MMR page is expected inverted, while a gray PackBits page, or an MMR page
  // that is not gray, is expected exactly as given.
  return gray && c.stores_black_as_set ? inverted(source, w) : source;
}

// Writes pages (one multi-page file when pages > 1, else a single-page file) and answers the path.
std::string write_file(const tavtest::TempDir& dir, const std::string& name, const Coding& c, int w, int h, bool gray,
                       std::uint32_t rows, int pages, std::vector<Lines>& sources, std::uint32_t subfile_type = 0) {
  const std::string path = dir.file(name);
  FileOutputStorage out;
  EXPECT_TRUE(out.open(path));
  TavWriteTIFFOption option(300, 300, c.coding_type, rows, nullptr);
  option.new_subfile_type = subfile_type;
  // The page count is passed as 0, which leaves the file open-ended: the manager is not told how
  // many pages will follow.
  TavWriteTIFFMultiPageManager* manager = pages > 1 ? TavWriteTIFFMultiPageManager::create(&out, 0, 0x4949) : nullptr;
  for (int p = 0; p < pages; ++p) {
    // The seed differs for each page and coding, so swapped pages show up as a mismatch: with up
    // to three pages, mh uses 7 to 9 and mr 14 to 16.
    sources.push_back(bilevel_lines(w, h, static_cast<unsigned>(p + 7 * c.coding_type)));
    TavRead* link = lines_link(bilevel_header(w, h, !gray), sources.back());
    TavRoot* writer =
        manager ? tav_create_write_tiff_page(link, manager, &option) : tav_create_write_tiff(link, &out, &option);
    // ASSERT_NE would not compile here, because gtest's fatal assertions need a function returning
    // void. The failure is recorded and the if keeps a null writer from being run.
    EXPECT_NE(writer, nullptr);
    if (writer) {
      EXPECT_GT(run_writer(writer), 0);
    }
  }
  // This has to come before out.close(), since the manager was created on that storage.
  if (manager) manager->finish();
  out.close();
  return path;
}

}  // namespace

TEST(WriteTIFF, PagesReadBackThroughTheIFDReaderBitForBit) {
  tavtest::TempDir dir;
  for (const Coding& c : kCodings) {
    for (bool gray : {false, true}) {
      if (!c.stores_black_as_set && gray) continue;
      SCOPED_TRACE(std::string(c.name) + (gray ? " gray" : " gray-reverse"));
      std::vector<Lines> sources;
      const int w = 203, h = 37;
      const std::string path = write_file(dir, std::string(c.name) + ".tif", c, w, h, gray, 0, 1, sources);
      const Bytes file = file_bytes(path);
      const auto pages = read_pages(file);
      ASSERT_EQ(pages.size(), 1u);
      // The TIFF header takes 8 bytes, so the IFD comes directly after it.
      EXPECT_EQ(pages[0].offset, 8u);
      EXPECT_EQ(pages[0].compression, c.compression);
      EXPECT_EQ(pages[0].photometric, gray && !c.stores_black_as_set ? 1u : 0u);
      EXPECT_EQ(pages[0].value(254), 0u);
      ASSERT_EQ(pages[0].strip_offsets.size(), 1u);
      // The data follow the IFD directly, and the patched count reaches the end of the file.
      EXPECT_EQ(pages[0].strip_offsets[0] + pages[0].byte_counts[0], file.size());
      // Only uncompressed strips can be compared byte for byte here; the other codings are decoded
      // by libtiff in the next test. A row of 203 pixels takes (203 + 7) / 8 = 26 bytes.
      if (c.compression == 1) {
        EXPECT_EQ(raw_lines(file, pages[0], (w + 7) / 8), stored(sources[0], w, gray, c));
      }
    }
  }
}

TEST(WriteTIFF, LibtiffDecodesEveryCodingSingleAndMultiPage) {
  if (!have_tool("tiffcp") || !have_tool("tiffinfo")) GTEST_SKIP() << "libtiff-tools missing";
  tavtest::TempDir dir;
  // Zero rows per strip puts the whole page in one strip. With 45 lines, 16 rows give strips of
  // 16, 16 and 13 lines, and 10 rows give five strips with 5 lines in the last, so short final
  // strips are covered for single and multi-page files.
  struct Layout {
    std::uint32_t rows;
    int pages;
  } layouts[] = {{0, 1}, {16, 1}, {0, 3}, {10, 3}};
  for (const Coding& c : kCodings) {
    for (const Layout& l : layouts) {
      for (bool gray : {false, true}) {
        const std::string name =
            std::string(c.name) + "_" + std::to_string(l.rows) + "_" + std::to_string(l.pages) + (gray ? "g" : "r");
        SCOPED_TRACE(name);
        std::vector<Lines> sources;
        const int w = 301, h = 45;
        const std::string path = write_file(dir, name + ".tif", c, w, h, gray, l.rows, l.pages, sources);
        std::string err;
        // With -D tiffinfo also reads the image data, not just the tags. The error text is checked
        // besides the exit code, because libtiff can warn about a file and still succeed.
        EXPECT_EQ(run("tiffinfo -D " + path, dir.file("err.txt"), &err), 0);
        EXPECT_EQ(err, "");
        const std::string plain = dir.file(name + "_none.tif");
        // The tool decodes each page to Compression 1, so its bits can be compared directly.
        // 100000 rows per strip is far more than the 45 lines, which keeps each page in one strip.
        EXPECT_EQ(run("tiffcp -c none -r 100000 " + path + " " + plain, dir.file("err.txt"), &err), 0);
        EXPECT_EQ(err, "");
        const Bytes file = file_bytes(plain);
        const auto pages = read_pages(file);
        ASSERT_EQ(pages.size(), static_cast<std::size_t>(l.pages));
        for (int p = 0; p < l.pages; ++p) {
          EXPECT_EQ(pages[p].compression, 1u);
          EXPECT_EQ(raw_lines(file, pages[p], (w + 7) / 8), stored(sources[p], w, gray, c)) << "page " << p;
        }
        if (have_tool("identify")) {
          EXPECT_EQ(run("identify " + path, dir.file("err.txt"), &err, dir.file("id.txt")), 0);
          const Bytes listing = file_bytes(dir.file("id.txt"));
          // identify prints one line per image, so the number of newlines is the number of pages
          // it found.
          EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), l.pages);
        }
      }
    }
  }
}

TEST(WriteTIFF, MultiPageChainLinksEvenOffsetsAndCountsStrips) {
  tavtest::TempDir dir;
  std::vector<Lines> sources;
  // PackBits of a 9-pixel page makes odd strip sizes: the next IFD must still start even.
  const std::string path = write_file(dir, "chain.tif", kCodings[1], 9, 5, false, 2, 3, sources, 7);
  const Bytes file = file_bytes(path);
  const auto pages = read_pages(file);
  ASSERT_EQ(pages.size(), 3u);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].offset % 2, 0u);
    // Five lines at 2 rows per strip make strips of 2, 2 and 1 lines.
    EXPECT_EQ(pages[i].strip_offsets.size(), 3u);
    // The page was written with a subfile type of 7, that is 4 + 2 + 1, and only the 2 is left.
    EXPECT_EQ(pages[i].value(254), 2u) << "an open-ended file keeps only the page bit";
    // Strips lie one after another, right behind the IFD.
    for (std::size_t k = 1; k < 3; ++k)
      EXPECT_EQ(pages[i].strip_offsets[k], pages[i].strip_offsets[k - 1] + pages[i].byte_counts[k - 1]);
    if (i + 1 < pages.size()) {
      // The next IFD may start later than the end of the last strip, because an odd end needs a
      // padding byte to reach an even offset.
      EXPECT_GE(pages[i + 1].offset, pages[i].strip_offsets[2] + pages[i].byte_counts[2]);
    }
  }
  // A next offset of 0 ends the IFD chain.
  EXPECT_EQ(pages[2].next, 0u);
}

TEST(WriteTIFF, WriterChoiceAndRefusals) {
  tavtest::StatusScope scope(true);
  MemoryOutputStorage out(4096);
  const TavWriteTIFFOption packbits(200, 200, 10, 0, nullptr);
  const TavWriteTIFFOption mmr(200, 200, 3, 0, nullptr);
  const TavWriteTIFFOption raw(200, 200, 0, 0, nullptr);
  const TavHeader h = bilevel_header(16, 4, true);
  const Lines lines = bilevel_lines(16, 4, 1);
  TavHeader rle = h;
  rle.encode_type = kTavRLE;
  TavHeader coded = h;
  coded.encode_type = kTavMMR;
  // The code and text matter only in rows that are refused. The last row's text names
  // TavWriteTIFFCode, which shows that already coded links are passed on to a different factory
  // from raw ones.
  struct Case {
    const char* what;
    TavHeader header;
    const TavWriteTIFFOption* option;
    bool made;
    int code;
    const char* text;
  } cases[] = {
      {"raw link, PackBits", h, &packbits, true, 1, ""},
      {"raw link, no option", h, nullptr, true, 1, ""},
      {"raw link, raw option", h, &raw, true, 1, ""},
      {"run lists, PackBits", rle, &packbits, false, -3, "TavWriteTIFF::create() - link's encode type is invalid."},
      {"run lists, no option", rle, nullptr, false, -3, "TavWriteTIFF::create() - link's encode type is invalid."},
      {"coded link, no option", coded, nullptr, false, -2, "TavWriteTIFFCode::create()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, a report from an earlier row could satisfy the check for the current one.
    scope.messager.reports.clear();
    TavRead* link = lines_link(c.header, lines);
    TavRoot* w = TavWriteTIFF::create(link, &out, c.option);
    EXPECT_EQ(w != nullptr, c.made);
    if (w) {
      run_writer(w);
    } else {
      EXPECT_TRUE(scope.messager.has(c.code, c.text));
      link->end();  // a refusing factory leaves the link to its caller
    }
  }
  EXPECT_EQ(TavWriteTIFF::create(nullptr, &out, &raw), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavWriteTIFF::create()"));
  scope.messager.reports.clear();
  TavRead* link = lines_link(h, lines);
  // The storage is closed after the link is made, so everything but the output is valid and the
  // refusal is due to the closed storage.
  out.close();
  EXPECT_EQ(TavWriteTIFF::create(link, &out, &raw), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavWriteTIFF::create()"));
  link->end();
}

TEST(WriteTIFF, CodedLinesAreStoredUnchangedAndChainsAreFreed) {
  // Taken before the link and the writer exist, so an equal count after the run means that both
  // have been freed.
  const std::int64_t live = TavRoot::live_count();
  TavHeader h = bilevel_header(64, 3, true);
  h.encode_type = kTavMMR;
  const Lines code = {{1, 2, 3}, {4, 5}, {6}};
  // Coding 0 asks for raw storage, yet the page is expected with Compression 4: for a coded link
  // the link's encode type decides, not the option.
  const TavWriteTIFFOption option(200, 200, 0, 0, nullptr);
  std::vector<std::uint8_t> buffer(1024, 0xEE);
  ByteArrayOutputStorage out(buffer.data(), static_cast<std::int32_t>(buffer.size()));
  TavRoot* w = TavWriteTIFF::create(lines_link(h, code), &out, &option);
  ASSERT_NE(w, nullptr);
  // The view hands the coded bytes on in blocks of up to 1024.
  EXPECT_GE(run_writer(w), 1);
  EXPECT_EQ(TavRoot::live_count(), live);
  // The buffer is larger than the file, so only the first out.size() bytes are parsed; the rest
  // still holds the 0xEE fill.
  const Bytes file(buffer.begin(), buffer.begin() + out.size());
  const auto pages = read_pages(file);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].compression, 4u);
  ASSERT_EQ(pages[0].byte_counts.size(), 1u);
  // The three lines have 3, 2 and 1 bytes. They are stored end to end with nothing between them,
  // which makes 6.
  EXPECT_EQ(pages[0].byte_counts[0], 6u);
  const auto at = file.begin() + pages[0].strip_offsets[0];
  EXPECT_EQ(Bytes(at, at + 6), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(WriteTIFF, UnavailableCodersAreRefusedBeforeTheIFD) {
  tavtest::StatusScope scope(true);
  const TavHeader h = bilevel_header(16, 4, true);
  // LZW (Compression 5) has no encoder.
  for (int coding : {0}) {
    scope.messager.reports.clear();
    MemoryOutputStorage out(4096);
    TavWriteTIFFOption option(200, 200, coding, 0, nullptr);
    // The field is overwritten after a valid construction, so the refusal comes from the factory
    // and not from the option's own check of the coding type.
    option.compression = 5;
    TavRead* link = lines_link(h, bilevel_lines(16, 4, 2));
    EXPECT_EQ(TavWriteTIFF::create(link, &out, &option), nullptr) << coding;
    EXPECT_TRUE(scope.messager.has(-50, "TavEncodeAndWriteTIFF::create() - no coder for this compression.")) << coding;
    std::unique_ptr<InputStorage> in(out.to_input());
    // A size of 0 means that not even the TIFF header was written before the refusal.
    EXPECT_EQ(in->size(), 0);
    link->end();
  }
}

// Samples of 16 bits are stored in the file's byte order, whatever the coder: libtiff's and
// ImageMagick's decodings (PNM, big-endian samples) give the source's values for both orders,
// single pages and pages through a manager, and our reader gives back the source's lines.
TEST(WriteTIFF, SixteenBitSamplesAreStoredInTheFilesByteOrder) {
  if (!have_tool("tifftopnm")) GTEST_SKIP() << "netpbm missing";
  tavtest::TempDir dir;
  struct Case {
    const char* name;
    std::int32_t order;
    int coding_type;
    int samples;
    bool manager;
  } cases[] = {
      {"ii_raw_gray", 0x4949, 0, 1, false},       {"mm_raw_gray", 0x4D4D, 0, 1, false},
      {"ii_raw_rgb", 0x4949, 0, 3, false},        {"mm_raw_rgb", 0x4D4D, 0, 3, false},
      {"ii_packbits_gray", 0x4949, 10, 1, false}, {"mm_packbits_gray", 0x4D4D, 10, 1, false},
      {"ii_packbits_rgb", 0x4949, 10, 3, false},  {"mm_packbits_rgb", 0x4D4D, 10, 3, false},
      {"mm_raw_gray_pages", 0x4D4D, 0, 1, true},  {"mm_packbits_rgb_pages", 0x4D4D, 10, 3, true},
  };
  const int w = 13, h = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Values whose two bytes differ, with runs for PackBits; the lines hold them in the host's order.
    TavHeader header = tavtest::raw_header(w, h, 16, c.samples);
    header.color_type = c.samples == 1 ? TavColorType::s_gray() : TavColorType::s_rgb();
    Lines lines;
    Bytes big_endian;
    for (int y = 0; y < h; ++y) {
      Bytes line;
      for (int x = 0; x < w * c.samples; ++x) {
        // The mask keeps the value within 16 bits. For x = 4 and y = 0 it is 4 * 4099 + 5 = 16401,
        // or 0x4011, so big_endian receives 0x40 and then 0x11, while a little-endian host stores
        // 0x11 first in the line.
        const auto v = static_cast<std::uint16_t>(x < 4 ? 0x1234 : (x * 4099 + y * 771 + 5) & 0xFFFF);
        line.resize(line.size() + 2);
        std::memcpy(line.data() + line.size() - 2, &v, 2);
        // Shifting gives the high byte first on any host, unlike the memcpy above, which keeps the
        // host's order.
        big_endian.push_back(static_cast<std::uint8_t>(v >> 8));
        big_endian.push_back(static_cast<std::uint8_t>(v));
      }
      lines.push_back(line);
    }
    const std::string path = dir.file(std::string(c.name) + ".tif");
    {
      FileOutputStorage out;
      ASSERT_TRUE(out.open(path));
      // Seven lines at 3 rows per strip make strips of 3, 3 and 1 lines, so the byte order is
      // checked across strip boundaries too.
      TavWriteTIFFOption option(300, 300, c.coding_type, 3, nullptr);
      // A page written through a manager gets the order twice, here and in the manager's create().
      option.byte_order = c.order;
      TavWriteTIFFMultiPageManager* manager =
          c.manager ? TavWriteTIFFMultiPageManager::create(&out, 1, c.order) : nullptr;
      TavRead* link = lines_link(header, lines);
      TavRoot* writer =
          manager ? tav_create_write_tiff_page(link, manager, &option) : tav_create_write_tiff(link, &out, &option);
      ASSERT_NE(writer, nullptr);
      EXPECT_GT(run_writer(writer), 0);
      if (manager) manager->finish();
      out.close();
    }
    const Bytes file = file_bytes(path);
    ASSERT_GT(file.size(), 8u);
    // Both bytes of the order mark are equal (0x49 0x49 or 0x4D 0x4D), so the low byte of the
    // constant is enough to compare.
    EXPECT_EQ(file[0], static_cast<std::uint8_t>(c.order));
    std::string err;
    EXPECT_EQ(run("tifftopnm -byrow -quiet " + path, dir.file("err.txt"), &err, dir.file("lib.pnm")), 0);
    EXPECT_EQ(err, "");
    // The expected raster is the same for both file orders, so samples left in the wrong order
    // fail in one of the two cases.
    EXPECT_EQ(pnm_raster(file_bytes(dir.file("lib.pnm"))), big_endian);
    if (have_tool("convert")) {
      EXPECT_EQ(run("convert " + path + " -depth 16 pnm:" + dir.file("im.pnm"), dir.file("err.txt"), &err), 0);
      EXPECT_EQ(err, "");
      EXPECT_EQ(pnm_raster(file_bytes(dir.file("im.pnm"))), big_endian);
    }
    FileInputStorage in;
    ASSERT_TRUE(in.open(path));
    TavReadTIFFHeader* read_header = TavReadTIFF::private_header(&in, 1u, 3);
    ASSERT_NE(read_header, nullptr);
    TavRoot* page = TavReadTIFF::create(&in, read_header, 0);
    // The caller's reference is dropped before the assertion below, which returns from the test on
    // failure and would otherwise leak the header. The page is still read afterwards without it.
    read_header->release();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(tavtest::read_all(tav_as_read(page)), lines);
    page->end();
  }
}

// An ITU Lab page of colormap indices carries Indexed = 1 beside its ColorMap and Photometric
// 10, whatever the coder (libtiff's listing shows the tags); a Lab page of L*a*b* values has
// none. Our reader takes such a page as indices with the colormap.
TEST(WriteTIFF, LabPagesOfColormapIndicesAreMarkedIndexed) {
  tavtest::TempDir dir;
  auto* map = new TavColormapUInt8x3(256);
  const Bytes values = tavtest::noise(768, 5);
  std::copy(values.begin(), values.end(), map->data());
  // The counted pointer takes over the map, so the headers of all palette cases can share it and
  // nothing deletes it by hand.
  const TavCountedPtr<TavColormap> colormap(map);
  struct Case {
    const char* name;
    int coding_type;
    bool palette;
  } cases[] = {{"raw", 0, true}, {"packbits", 10, true}, {"t43", 7, true}, {"raw_lab", 0, false}};
  const int w = 19, h = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A palette page has one index per pixel, a Lab page three values. The noise below can be used
    // for either, because a map of 256 entries covers every 8-bit index.
    const int samples = c.palette ? 1 : 3;
    TavHeader header = tavtest::raw_header(w, h, 8, samples);
    header.color_type = TavColorType::itu_lab();
    if (c.palette) header.colormap = colormap;
    Lines lines;
    for (int y = 0; y < h; ++y) lines.push_back(tavtest::noise(static_cast<std::size_t>(w * samples), y + 1));
    const std::string path = dir.file(std::string(c.name) + ".tif");
    {
      FileOutputStorage out;
      ASSERT_TRUE(out.open(path));
      const TavWriteTIFFOption option(300, 300, c.coding_type, 0, nullptr);
      TavRoot* writer = tav_create_write_tiff(lines_link(header, lines), &out, &option);
      ASSERT_NE(writer, nullptr);
      EXPECT_GT(run_writer(writer), 0);
      out.close();
    }
    const auto pages = read_pages(file_bytes(path));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].photometric, 10u);
    // Tag 320 is ColorMap and tag 346 is Indexed; both are tied to the palette flag, while
    // Photometric stays 10 in all cases.
    EXPECT_EQ(pages[0].entry(320) != nullptr, c.palette);
    EXPECT_EQ(pages[0].value(346, 0), c.palette ? 1u : 0u);
    if (have_tool("tiffdump")) {
      std::string err;
      EXPECT_EQ(run("tiffdump " + path, dir.file("err.txt"), &err, dir.file("dump.txt")), 0);
      const Bytes d = file_bytes(dir.file("dump.txt"));
      const std::string dump(d.begin(), d.end());
      EXPECT_EQ(dump.find("346 (0x15a) SHORT (3) 1<1>") != std::string::npos, c.palette) << dump;
      // TIFF stores a colormap as three SHORT values for each entry, so 256 entries give a count
      // of 768.
      EXPECT_EQ(dump.find("Colormap (320) SHORT (3) 768<") != std::string::npos, c.palette) << dump;
    }
    FileInputStorage in;
    ASSERT_TRUE(in.open(path));
    TavReadTIFFHeader* read_header = TavReadTIFF::private_header(&in, 1u, 3);
    ASSERT_NE(read_header, nullptr);
    EXPECT_EQ(read_header->indexed, c.palette ? 1 : 0);
    TavRoot* page = TavReadTIFF::create(&in, read_header, 0);
    read_header->release();
    ASSERT_NE(page, nullptr);
    const TavHeader got(page);
    EXPECT_EQ(got.color_type, TavColorType::itu_lab());
    EXPECT_EQ(got.samples_per_pixel, samples);
    // This has to be a fatal check, because the palette branch below dereferences the colormap.
    ASSERT_EQ(static_cast<bool>(got.colormap), c.palette);
    if (c.palette) {
      ASSERT_EQ(got.colormap->entries(), 256);
      // The map was given as 8-bit values and stored as SHORT, so this also checks that the
      // conversion there and back loses nothing.
      EXPECT_EQ(Bytes(got.colormap->data(), got.colormap->data() + 768), values);
    }
    EXPECT_EQ(tavtest::read_all(tav_as_read(page)), lines);
    page->end();
  }
}
