// TIFF pages coded as JPEG, JBIG T.85 and JBIG T.43: libtiff's view of the files, and the strips
// read back through our own JBIG readers where libtiff has no decoder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "tav/codecs/jbig/jbig_t43.h"
#include "tav/core/file_storage.h"
#include "tav/tiff/read_tiff.h"
#include "tav/tiff/read_tiff_header.h"
#include "tav/codecs/jbig/jbig_t85.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/coding_option.h"
#include "tav/core/file_storage.h"
#include "tav/core/memory_storage.h"
#include "tav/tiff/write_tiff.h"
#include "tiff/write_support.h"

using namespace writetest;

namespace {

// The tests build pages in memory, write them as TIFF and check the strips with command line tools
// or the library's own readers. A Source carries one page's header and packed lines, which smooth,
// packed or bilevel_lines supply. write_pages passes them to the writer and closes the file, and
// read_pages then locates the strips in it. Where pixels are checked against the source, those
// same lines are the expected result, within a tolerance for JPEG and byte for byte for JBIG.
// Checks that need an external tool are skipped when it is not installed.
struct Source {
  TavHeader header;
  Lines lines;
};

// Smooth colour or grey content (JPEG keeps it within a few levels), 8 bits per sample.
Source smooth(TavColorType* type, int samples, int w, int h, int seed) {
  Source s{tavtest::raw_header(w, h, 8, samples), {}};
  s.header.color_type = type;
  for (int y = 0; y < h; ++y) {
    Bytes line(static_cast<std::size_t>(w * samples));
    // The value is a triangle wave: a sum of 0 gives 64 + 128 = 192, 128 gives 64 and 255 gives
    // 191, so the wrap back to 0 moves by one level and makes no hard edge. Staying within 64 to
    // 192 also leaves JPEG errors room before they clip at 0 or 255.
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < samples; ++c)
        line[static_cast<std::size_t>(x * samples + c)] =
            static_cast<std::uint8_t>(64 + std::abs((x * (c + 1) + y * (3 - c) + seed * 17) % 256 - 128));
    s.lines.push_back(line);
  }
  return s;
}

// Packed pixels of any form, noise in the lower half.
Source packed(TavColorType* type, int samples, int bits, int w, int h, int seed) {
  Source s{tavtest::raw_header(w, h, bits, samples), {}};
  s.header.color_type = type;
  // Rounds a line up to whole bytes: 70 pixels of 3 one-bit samples are 210 bits, which take 27
  // bytes.
  const std::size_t n = (static_cast<std::size_t>(w) * samples * bits + 7) / 8;
  // Noise is drawn for the whole page although the upper half ignores it, so that y * n + i
  // indexes it directly. With h = 33, rows 0 to 15 are the ramp and rows 16 to 32 are noise.
  const Bytes noise = tavtest::noise(n * static_cast<std::size_t>(h), static_cast<std::uint32_t>(seed));
  for (int y = 0; y < h; ++y) {
    Bytes line(n);
    // Masking with 0xF8 gives the upper rows runs of up to eight equal bytes, shifted by one byte
    // from row to row, so a coder meets both regular and incompressible data in one page.
    for (std::size_t i = 0; i < n; ++i)
      line[i] = y < h / 2 ? static_cast<std::uint8_t>((i + static_cast<std::size_t>(y)) & 0xF8)
                          : noise[static_cast<std::size_t>(y) * n + i];
    const std::size_t used = static_cast<std::size_t>(w) * samples * bits;
    // Clears the padding bits, since lines are later compared as whole bytes and noise there would
    // count as a difference. For 210 bits, 210 % 8 = 2, so the mask is 0xC0 and the low six bits
    // become 0.
    if (used % 8) line.back() &= static_cast<std::uint8_t>(0xFF << (8 - used % 8));
    s.lines.push_back(line);
  }
  return s;
}

// Writes the pages, through a manager when there are several (or when asked), and answers the path.
std::string write_pages(const tavtest::TempDir& dir, const std::string& name, const TavWriteTIFFOption& option,
                        const std::vector<Source>& pages, bool manager_form = false) {
  const std::string path = dir.file(name);
  FileOutputStorage out;
  EXPECT_TRUE(out.open(path));
  // The manager is given the page count up front, so it has to match the number of pages the loop
  // below writes. Without a manager, a single page goes straight to the storage.
  TavWriteTIFFMultiPageManager* manager =
      pages.size() > 1 || manager_form
          ? TavWriteTIFFMultiPageManager::create(&out, static_cast<std::int32_t>(pages.size()), 0x4949)
          : nullptr;
  // Pages are written strictly in turn: a writer is created, run and ended before the next one is
  // created on the same storage.
  for (const Source& s : pages) {
    TavRead* link = lines_link(s.header, s.lines);
    TavRoot* writer =
        manager ? tav_create_write_tiff_page(link, manager, &option) : tav_create_write_tiff(link, &out, &option);
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns a string. The null check below therefore has to stand on its own.
    EXPECT_NE(writer, nullptr);
    // run_writer also calls end(), so the writer must not be touched after this line.
    if (writer) run_writer(writer);
  }
  // finish() comes after the last page and before the storage is closed, while the manager can
  // still write to it.
  if (manager) manager->finish();
  out.close();
  return path;
}

// Answers what the command wrote to standard error, so comparing the result with an empty string
// asserts that it gave no warning. rc receives the value of std::system, which the tests compare
// with 0. err.txt and out.txt are overwritten by the next call, so their contents must be used
// before then.
std::string quiet(const tavtest::TempDir& dir, const std::string& command, int* rc = nullptr) {
  std::string err;
  const int r = run(command, dir.file("err.txt"), &err, dir.file("out.txt"));
  if (rc) *rc = r;
  return err;
}

// An index missing from either the offsets or the byte counts throws through at(). A strip that
// reaches past the end of the file gives an empty result instead of a read out of bounds.
Bytes strip_bytes(const Bytes& file, const Page& p, std::size_t i) {
  const std::size_t o = p.strip_offsets.at(i), n = p.byte_counts.at(i);
  if (o + n > file.size()) return {};
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(o), file.begin() + static_cast<std::ptrdiff_t>(o + n));
}

// Every strip of a page decoded by one of our stream readers, the lines in order.
template <class Reader>
Lines decode_strips(const Bytes& file, const Page& p, TavHeader* described = nullptr) {
  Lines out;
  for (std::size_t i = 0; i < p.strip_offsets.size(); ++i) {
    // strip and in are declared in the loop body ahead of the reader, so both are still there when
    // link->end() runs at the bottom.
    const Bytes strip = strip_bytes(file, p, i);
    ByteArrayInputStorage in(strip.data(), static_cast<std::int32_t>(strip.size()));
    TavRoot* link = Reader::create(&in);
    EXPECT_NE(link, nullptr) << "strip " << i;
    // The lines gathered so far are returned, and the caller's comparison then fails on the
    // missing rows as well.
    if (!link) return out;
    // Filled again for each strip, so after the loop it describes the last one.
    if (described) link->header(*described);
    const Lines lines = tavtest::read_all(tav_as_read(link));
    out.insert(out.end(), lines.begin(), lines.end());
    link->end();
  }
  return out;
}

// Answers the largest difference between two bytes at the same place. Bytes differ by at most 255,
// so 1000 stands for a different shape and exceeds the tolerances used here; a missing row or a
// wrong line length cannot pass as a small error.
int max_difference(const Lines& a, const Lines& b) {
  if (a.size() != b.size()) return 1000;
  int worst = 0;
  for (std::size_t y = 0; y < a.size(); ++y) {
    if (a[y].size() != b[y].size()) return 1000;
    for (std::size_t i = 0; i < a[y].size(); ++i) worst = std::max(worst, std::abs(a[y][i] - b[y][i]));
  }
  return worst;
}

}  // namespace

// JPEG pages in one and in several strips and pages: libtiff takes them without a word, its
// decoding agrees with djpeg's on the strips and stays near the source.
TEST(WriteTIFFCodecs, JpegPagesAreReadByLibtiff) {
  // Both tools are needed for the main checks, so the whole test is skipped without them. djpeg
  // and identify are looked up further down and drop just their own part.
  if (!have_tool("tiffcp") || !have_tool("tiffinfo")) GTEST_SKIP() << "libtiff-tools missing";
  tavtest::TempDir dir;
  const TavEncodeJPEGOption q90_420(90, 0x12201220);
  struct Case {
    const char* name;
    TavColorType* type;
    int samples;
    const TavEncodeJPEGOption* coding;
    std::uint32_t rows;
    int pages;
    std::uint32_t photometric;
  } cases[] = {
      {"gray", TavColorType::s_gray(), 1, nullptr, 0, 1, 1},
      {"gray-strips", TavColorType::s_gray(), 1, nullptr, 16, 3, 1},
      {"rgb", TavColorType::s_rgb(), 3, nullptr, 0, 1, 2},
      {"rgb-strips", TavColorType::s_rgb(), 3, &q90_420, 24, 2, 2},
      {"ycbcr-420", TavColorType::s_ycbcr(), 3, &q90_420, 0, 1, 6},
      {"ycbcr-444", TavColorType::s_ycbcr(), 3, nullptr, 32, 2, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = 77, h = 50;
    // The 4 is the writer's own number for JPEG, not the value of the Compression tag, which is
    // checked as 7 below. Rows of 0 ask for the page in one strip.
    const TavWriteTIFFOption option(300, 300, 4, c.rows, c.coding);
    std::vector<Source> sources;
    // The page number is the seed and shifts the wave by 17. Neighbouring pages thus differ by 17
    // levels on the slopes, more than the 12 allowed below, which makes swapped grey or RGB pages
    // show.
    for (int p = 0; p < c.pages; ++p) sources.push_back(smooth(c.type, c.samples, w, h, p));
    const std::string path = write_pages(dir, std::string(c.name) + ".tif", option, sources);
    const Bytes file = file_bytes(path);
    const auto pages = read_pages(file);
    ASSERT_EQ(pages.size(), static_cast<std::size_t>(c.pages));
    EXPECT_EQ(pages[0].compression, 7u);
    EXPECT_EQ(pages[0].photometric, c.photometric);
    int rc = 0;
    // With -D tiffinfo also decompresses the image data, so a damaged strip is reported and not
    // just a bad tag.
    EXPECT_EQ(quiet(dir, "tiffinfo -D " + path, &rc), "");
    EXPECT_EQ(rc, 0);
    const std::string plain = dir.file(std::string(c.name) + "_none.tif");
    // 100000 rows per strip is far above the page height of 50, so the uncompressed copy holds
    // each page in one strip.
    EXPECT_EQ(quiet(dir, "tiffcp -c none -r 100000 " + path + " " + plain, &rc), "");
    EXPECT_EQ(rc, 0);
    const Bytes none = file_bytes(plain);
    const auto decoded = read_pages(none);
    ASSERT_EQ(decoded.size(), static_cast<std::size_t>(c.pages));
    for (int p = 0; p < c.pages; ++p) {
      const Lines lib = raw_lines(none, decoded[p], w * c.samples);
      // tiffcp delivers YCbCr pages as RGB, so their lines cannot be held against the YCbCr
      // source. They are checked through djpeg alone.
      if (c.photometric != 6) {
        EXPECT_LE(max_difference(lib, sources[p].lines), 12) << "page " << p;
      }
      if (!have_tool("djpeg")) continue;
      // djpeg on each strip: the same pixels within 2 levels (YCbCr both ways to RGB; RGB strips
      // are marked as such and not converted).
      Lines ours;
      // Rows of successive strips are joined to rebuild the page: 50 rows in strips of 16 come as
      // 16, 16, 16 and 2. max_difference also compares the row counts, so a last strip padded to
      // 16 rows would fail.
      for (std::size_t s = 0; s < pages[p].strip_offsets.size(); ++s) {
        // The strip is handed over exactly as stored, so it has to be a complete JPEG stream that
        // decodes without help from the TIFF tags.
        const std::string jpg = dir.write("strip.jpg", strip_bytes(file, pages[p], s));
        ASSERT_EQ(quiet(dir, "djpeg -dct int -outfile " + dir.file("strip.pnm") + " " + jpg, &rc), "");
        const Bytes raster = pnm_raster(file_bytes(dir.file("strip.pnm")));
        for (std::size_t at = 0; at + static_cast<std::size_t>(w * c.samples) <= raster.size();
             at += static_cast<std::size_t>(w * c.samples))
          ours.emplace_back(raster.begin() + static_cast<std::ptrdiff_t>(at),
                            raster.begin() + static_cast<std::ptrdiff_t>(at) + w * c.samples);
      }
      EXPECT_LE(max_difference(lib, ours), 2) << "page " << p;
    }
    if (have_tool("identify")) {
      EXPECT_EQ(run("identify " + path, dir.file("err.txt"), nullptr, dir.file("id.txt")), 0);
      const Bytes listing = file_bytes(dir.file("id.txt"));
      // identify prints one line per page, so the newlines count the pages.
      EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), c.pages);
    }
  }
}

// A YCbCr page's YCbCrSubSampling tag is what its JPEG data hold.
TEST(WriteTIFFCodecs, JpegSamplingFollowsTheTags) {
  const TavEncodeJPEGOption q(75, 0x12201110);
  struct Case {
    TavColorType* type;
    const TavEncodeJPEGOption* coding;
    std::uint32_t photometric;
    std::vector<std::uint8_t> factors;  // H and V of the three components in SOF0
  } cases[] = {
      {TavColorType::s_ycbcr(), &q, 6, {0x21, 0x11, 0x11}},
      {TavColorType::s_ycbcr(), nullptr, 6, {0x11, 0x11, 0x11}},
      {TavColorType::s_rgb(), &q, 2, {0x11, 0x11, 0x11}},
  };
  for (const auto& c : cases) {
    MemoryOutputStorage out(4096);
    const TavWriteTIFFOption option(200, 200, 4, 0, c.coding);
    const Source s = smooth(c.type, 3, 32, 16, 1);
    TavRoot* w = TavWriteTIFF::create(lines_link(s.header, s.lines), &out, &option);
    ASSERT_NE(w, nullptr);
    run_writer(w);
    // to_input() returns a raw pointer that the test takes over and frees through the unique_ptr.
    std::unique_ptr<InputStorage> in(out.to_input());
    Bytes file(static_cast<std::size_t>(in->size()));
    in->read(file.data(), static_cast<std::int32_t>(file.size()));
    const auto pages = read_pages(file);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].photometric, c.photometric);
    const Bytes strip = strip_bytes(file, pages[0], 0);
    std::vector<std::uint8_t> factors;
    // Looks for the SOF0 marker FF C0. Two length bytes, the precision, two bytes each of height
    // and width and the component count follow, so the first component's id is at i + 10 and its
    // sampling byte at i + 11. Entries are three bytes long, which puts the others at i + 14 and i
    // + 17, within the bound of i + 18. If no marker is found, factors stays empty and the
    // comparison fails.
    for (std::size_t i = 0; i + 18 < strip.size(); ++i)
      if (strip[i] == 0xFF && strip[i + 1] == 0xC0) {
        for (int k = 0; k < 3; ++k) factors.push_back(strip[i + 11 + 3 * k]);
        break;
      }
    EXPECT_EQ(factors, c.factors) << c.photometric;
  }
}

// T.85 pages: libtiff lists them without a word; every strip is a T.85 stream of its rows.
TEST(WriteTIFFCodecs, JbigT85PagesHoldOneStreamPerStrip) {
  tavtest::TempDir dir;
  const TavEncodeJBIGT85Option tpb(8, 0, 0x48);
  struct Case {
    const char* name;
    const TavEncodeJBIGT85Option* coding;
    std::uint32_t rows;
    int pages;
  } cases[] = {{"one", nullptr, 0, 1}, {"strips", &tpb, 16, 1}, {"pages", nullptr, 0, 3}, {"both", &tpb, 20, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = 203, h = 45;
    const TavWriteTIFFOption option(300, 300, 6, c.rows, c.coding);
    std::vector<Source> sources;
    // Seeds 3, 4 and 5 give the pages different runs, so pages stored in the wrong order are
    // noticed.
    for (int p = 0; p < c.pages; ++p)
      sources.push_back({bilevel_header(w, h, true), bilevel_lines(w, h, static_cast<unsigned>(p + 3))});
    const std::string path = write_pages(dir, std::string(c.name) + ".tif", option, sources);
    const Bytes file = file_bytes(path);
    const auto pages = read_pages(file);
    ASSERT_EQ(pages.size(), static_cast<std::size_t>(c.pages));
    if (have_tool("tiffinfo")) {
      int rc = 0;
      EXPECT_EQ(quiet(dir, "tiffinfo " + path, &rc), "");
      EXPECT_EQ(rc, 0);
    }
    for (int p = 0; p < c.pages; ++p) {
      EXPECT_EQ(pages[p].compression, 9u);
      // The header is built with gray_reverse, where a set bit is black; TIFF calls this
      // WhiteIsZero, Photometric 0.
      EXPECT_EQ(pages[p].photometric, 0u);
      // Rounds up so that a short last strip is counted: 45 rows at 20 give 64 / 20 = 3 strips, of
      // 20, 20 and 5 rows.
      const std::size_t strips = c.rows ? (h + c.rows - 1) / c.rows : 1;
      ASSERT_EQ(pages[p].strip_offsets.size(), strips);
      EXPECT_EQ(decode_strips<TavReadJBIGT85>(file, pages[p]), sources[p].lines) << "page " << p;
    }
    // jbigkit reads the first strip as the same rows.
    if (have_tool("jbgtopbm")) {
      const std::string jbg = dir.write("strip.jbg", strip_bytes(file, pages[0], 0));
      int rc = 0;
      quiet(dir, "jbgtopbm " + jbg + " " + dir.file("strip.pbm"), &rc);
      ASSERT_EQ(rc, 0);
      // A P4 raster pads its rows to whole bytes and stores black as 1, like the source lines, so
      // the two compare without conversion.
      const Bytes raster = pnm_raster(file_bytes(dir.file("strip.pbm")));
      const std::size_t n = (w + 7) / 8;
      // Just the first strip was extracted, so its rows are expected and not the page's. At 16
      // rows the raster is 26 * 16 = 416 bytes.
      const std::size_t rows = c.rows ? c.rows : h;
      ASSERT_EQ(raster.size(), n * rows);
      for (std::size_t y = 0; y < rows; ++y)
        EXPECT_EQ(Bytes(raster.begin() + static_cast<std::ptrdiff_t>(y * n),
                        raster.begin() + static_cast<std::ptrdiff_t>((y + 1) * n)),
                  sources[0].lines[y]);
    }
  }
}

// T.43 pages of every form: Photometric by colour type, one stream per strip that reads back to
// the page's lines; grey through a manager goes as L*.
TEST(WriteTIFFCodecs, JbigT43PagesHoldOneStreamPerStrip) {
  tavtest::TempDir dir;
  Source palette = packed(TavColorType::itu_lab(), 1, 8, 40, 30, 4);
  {
    // An 8-bit index can reach 256 entries of three bytes, hence the 768 bytes of noise.
    auto* map = new TavColormapUInt8x3(256);
    const Bytes values = tavtest::noise(768, 9);
    std::copy(values.begin(), values.end(), map->data());
    palette.header.colormap = TavCountedPtr<TavColormap>(map);
  }
  const TavEncodeJBIGT43Option plane_order(0, 0, 300, 0x01);
  struct Case {
    const char* name;
    Source source;
    const TavEncodeJBIGT43Option* coding;
    std::uint32_t rows;
    int pages;
    std::uint32_t photometric;
  } cases[] = {
      {"lab", packed(TavColorType::itu_lab(), 3, 8, 57, 33, 1), nullptr, 0, 1, 10},
      {"lab-strips", packed(TavColorType::itu_lab(), 3, 8, 57, 33, 2), &plane_order, 10, 2, 10},
      {"palette", palette, nullptr, 0, 1, 10},
      {"rgb", packed(TavColorType::s_rgb(), 3, 1, 70, 21, 3), nullptr, 8, 1, 2},
      {"cmyk", packed(TavColorType::s_cmyk(), 4, 1, 33, 12, 5), nullptr, 0, 2, 5},
      {"gray", packed(TavColorType::s_gray(), 1, 8, 64, 20, 6), nullptr, 0, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TavWriteTIFFOption option(300, 300, 7, c.rows, c.coding);
    // The pages of a case are copies of one source. The grey case has to stay at a single page:
    // with two, write_pages would go through a manager, which converts grey to L*, and the
    // expected Photometric 1 would no longer hold.
    const std::vector<Source> sources(static_cast<std::size_t>(c.pages), c.source);
    const std::string path = write_pages(dir, std::string(c.name) + ".tif", option, sources);
    const Bytes file = file_bytes(path);
    const auto pages = read_pages(file);
    ASSERT_EQ(pages.size(), static_cast<std::size_t>(c.pages));
    if (have_tool("tiffinfo")) {
      int rc = 0;
      EXPECT_EQ(quiet(dir, "tiffinfo " + path, &rc), "");
      EXPECT_EQ(rc, 0);
    }
    for (int p = 0; p < c.pages; ++p) {
      EXPECT_EQ(pages[p].compression, 10u);
      EXPECT_EQ(pages[p].photometric, c.photometric);
      TavHeader described;
      EXPECT_EQ(decode_strips<TavReadJBIGT43>(file, pages[p], &described), c.source.lines) << "page " << p;
      EXPECT_EQ(described.samples_per_pixel, c.source.header.samples_per_pixel);
      // The TIFF reader decodes the same page through its strip chain (1-bit colour it widens).
      if (c.source.header.bits_per_sample != 8) continue;
      FileInputStorage in;
      ASSERT_TRUE(in.open(path));
      // Pages are numbered from 1 here, while p counts from 0.
      TavReadTIFFHeader* header = TavReadTIFF::private_header(&in, static_cast<std::uint32_t>(p + 1), 3);
      ASSERT_NE(header, nullptr);
      TavRoot* page = TavReadTIFF::create(&in, header, 0);
      // Given back before the null check, because a failing ASSERT leaves the test at once and
      // would skip the release.
      header->release();
      ASSERT_NE(page, nullptr);
      // For the palette page the lines are the stored indices, not colours looked up in the map.
      EXPECT_EQ(tavtest::read_all(tav_as_read(page)), c.source.lines) << "page " << p;
      page->end();
    }
  }
  // Grey through a manager is converted to L* first: Photometric 10, the strip holds L* values.
  const Source gray = packed(TavColorType::s_gray(), 1, 8, 64, 20, 6);
  // The final true forces the manager for a single page. Apart from the file name, that is what
  // sets this file apart from the grey case above.
  const std::string path = write_pages(dir, "lstar.tif", TavWriteTIFFOption(300, 300, 7, 0, nullptr), {gray}, true);
  const Bytes file = file_bytes(path);
  const auto pages = read_pages(file);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].photometric, 10u);
  // The expected lines come from running the same grey page through the library's colour transform
  // directly.
  TavRoot* lstar = TavTransformColorTo::create(lines_link(gray.header, gray.lines), TavColorType::default_lstar());
  ASSERT_NE(lstar, nullptr);
  const Lines want = tavtest::read_all(tav_as_read(lstar));
  lstar->end();
  // Makes sure that the conversion changes the values; otherwise the last comparison would also
  // pass for a page stored as plain grey.
  EXPECT_NE(want, gray.lines);
  EXPECT_EQ(decode_strips<TavReadJBIGT43>(file, pages[0]), want);
}
