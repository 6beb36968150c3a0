// The spool job conversion: planes decoded, scaled by the job's ratio, combined black over red,
// appended page by page; temporaries gone afterwards, whatever the outcome.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/core/link.h"
#include "tav/formats/image_info.h"
#include "tools/spooljob/spool_writer.h"
#include "viewer/core/quillon_doc.h"
#include "viewer/platform/kernel/temp_files.h"
#include "viewer/platform/kernel/termination.h"

namespace {

using spooljob::Bitmap;

spooljob::Plane plane_of(const Bitmap& b) {
  spooljob::Plane p;
  p.width = static_cast<std::uint32_t>(b.width);
  p.height = static_cast<std::uint32_t>(b.height);
  p.code = spooljob::EncodeMMR(b);
  p.chunks = spooljob::Cuts(p.code.size(), 1000);
  return p;
}

// Black ink in the left half's box, red ink in a box overlapping it.
void planes(int w, int h, Bitmap& black, Bitmap& red) {
  black = Bitmap(w, h);
  red = Bitmap(w, h);
  black.fill(w / 8, h / 8, w / 2, h / 2);
  red.fill(w / 4, h / 4, w / 2, h / 2);
}

struct Job {
  tavtest::TempDir dir;
  std::string spool;
  explicit Job(const std::vector<spooljob::Page>& pages, std::size_t cut_last = 0) {
    spooljob::Bytes bytes;
    for (const auto& p : pages) EXPECT_TRUE(spooljob::AppendRecord(p, bytes));
    bytes.resize(bytes.size() - cut_last);
    spool = dir.write("job.spl", bytes);
  }
  // Files in the folder other than the spool file and the output.
  std::vector<std::string> leftovers(const std::string& output) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      const std::string p = e.path().string();
      if (p != spool && p != output) names.push_back(e.path().filename().string());
    }
    return names;
  }
};

spooljob::Page two_planes(int w, int h, bool short_form = true) {
  Bitmap black, red;
  planes(w, h, black, red);
  spooljob::Page p;
  p.layout = spooljob::Layout::black_red;
  p.short_form = short_form;
  p.first = plane_of(black);
  p.second = plane_of(red);
  return p;
}

spooljob::Page one_plane(spooljob::Layout layout, int w, int h, bool short_form = true) {
  Bitmap black, red;
  planes(w, h, black, red);
  spooljob::Page p;
  p.layout = layout;
  p.short_form = short_form;
  p.first = plane_of(layout == spooljob::Layout::red_only ? red : black);
  return p;
}

struct Pixel {
  int r, g, b;
  bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b; }
};

// Page `page` of the output as RGB pixels through the render chain's colour steps.
struct PageImage {
  TavHeader header;
  std::vector<Pixel> pixels;
  std::int32_t x_dpi = 0;
  Pixel at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * header.width + x]; }
};

PageImage read_page(const std::string& path, int page) {
  FileInputStorage storage;
  EXPECT_TRUE(storage.open(path));
  PageImage out;
  std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&storage, page));
  if (!info) return out;
  out.header = *info;
  out.x_dpi = info->x_resolution();
  CTavInterface tav;
  tav.m_nScaleBlk = 0;
  if (!tav.OpenPage(path, page) || !tav.RenderPage(path, 100, 0, 0, page)) return out;
  for (UINT y = 0; y < tav.GetDibHeight(); ++y) {
    const std::uint8_t* row = tav.GetDib() + static_cast<std::size_t>(tav.GetDibHeight() - 1 - y) * tav.GetStride();
    for (UINT x = 0; x < tav.GetDibWidth(); ++x) out.pixels.push_back({row[3 * x + 2], row[3 * x + 1], row[3 * x]});
  }
  return out;
}

int page_count(const std::string& path) {
  FileInputStorage storage;
  if (!storage.open(path)) return 0;
  std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&storage, 1));
  return info ? info->page_count() : 0;
}

struct Converter {
  tavtest::TempDir ini;
  CQuillonDoc doc{ini.file("none.ini"), 2};
  Converter(int resolution, int method) {
    CTavInterface& t = doc.GetTav();
    t.m_nResolution = resolution;
    t.m_dRatio = 400.0 / resolution;
    t.m_nScale = method;
  }
  bool run(const Job& job, std::string& out) {
    if (!CQuillonDoc::MakeTempFileName(job.spool, "MLT", out)) return false;
    return doc.ConvertSpoolToTiff(job.spool, out);
  }
};

const Pixel kWhite{255, 255, 255}, kBlack{0, 0, 0}, kRed{255, 0, 0};

TEST(Convert, TwoPlanePagesCombineBlackOverRed) {
  // 400 x 400 at 400 dpi, RESOLUTION 100: ratio 4, pages of 100 x 100.
  Job job({two_planes(400, 400), one_plane(spooljob::Layout::black_only, 400, 400),
           one_plane(spooljob::Layout::red_only, 400, 400)});
  for (int method : {CTavInterface::kMethodRLEOr, CTavInterface::kMethodResolution}) {
    SCOPED_TRACE(method);
    Converter c(100, method);
    std::string out;
    ASSERT_TRUE(c.run(job, out));
    EXPECT_EQ(page_count(out), 3);
    EXPECT_TRUE(job.leftovers(out).empty());
    const PageImage combined = read_page(out, 1);
    ASSERT_EQ(combined.header.width, 100);
    ASSERT_EQ(combined.header.height, 100);
    EXPECT_EQ(combined.x_dpi, 100);
    EXPECT_EQ(combined.header.samples_per_pixel, 3);
    EXPECT_EQ(combined.at(5, 5), kWhite);    // paper
    EXPECT_EQ(combined.at(20, 20), kBlack);  // black only
    EXPECT_EQ(combined.at(40, 40), kBlack);  // both inks: black wins
    EXPECT_EQ(combined.at(70, 70), kRed);    // red only
    const PageImage black = read_page(out, 2);
    EXPECT_EQ(black.header.bits_per_sample, method == CTavInterface::kMethodRLEOr ? 1 : 8);
    EXPECT_EQ(black.header.samples_per_pixel, 1);
    EXPECT_EQ(black.at(20, 20), kBlack);
    EXPECT_EQ(black.at(70, 70), kWhite);
    const PageImage red = read_page(out, 3);
    // 8-bit indices into white-to-red (the file's colormap has all 256 entries).
    EXPECT_EQ(red.header.bits_per_sample, 8);
    ASSERT_TRUE(red.header.colormap);
    EXPECT_EQ(red.header.colormap->entries(), 256);
    EXPECT_EQ(red.at(70, 70), kRed);
    EXPECT_EQ(red.at(20, 20), kWhite);
    if (std::system("command -v tiffinfo > /dev/null") == 0) {
      EXPECT_EQ(std::system(("tiffinfo -D " + out + " > /dev/null 2>&1").c_str()), 0);
    }
    std::filesystem::remove(out);
  }
}

// At the spool resolution (ratio 1) every pixel of a two-plane page is the planes' own: black
// where the black plane has ink, else red where the red one has, else paper. Widths that end in a
// part byte, scattered ink (single pixels, whole bytes of ink) and long stretches of paper; lines
// repeated, as a letter's strokes repeat them, and lines that differ from the one before in one
// plane's pixel only.
TEST(Convert, TwoPlanePagesArePaintedPixelForPixel) {
  struct Case {
    int width;
    int repeat;  // each line's content this many times in a row
  };
  for (const Case& k : {Case{13, 1}, Case{77, 1}, Case{203, 1}, Case{77, 3}, Case{203, 4}}) {
    const int width = k.width;
    SCOPED_TRACE(testing::Message() << width << " wide, lines repeated " << k.repeat);
    const int height = 24;
    Bitmap black(width, height), red(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int row = y / k.repeat;
        const unsigned v = static_cast<unsigned>(x * 7 + row * 13 + x * row) % 23;
        if (row % 6 == 5) continue;  // a line of paper
        if (v == 0 || (row % 6 == 1 && x >= 8 && x < 16) || (x > width - 4 && row % 2 == 0)) black.set(x, y);
        if (v == 3 || v == 0 || (row % 6 == 3 && x >= 24 && x < 48)) red.set(x, y);
        // The last of a repeated group differs in one pixel of one plane.
        if (k.repeat > 1 && y % k.repeat == k.repeat - 1 && x == (row * 5) % width) {
          if (row % 2)
            red.set(x, y);
          else
            black.set(x, y);
        }
      }
    spooljob::Page p;
    p.layout = spooljob::Layout::black_red;
    p.first = plane_of(black);
    p.second = plane_of(red);
    Job job({p});
    for (int method : {CTavInterface::kMethodRLEOr, CTavInterface::kMethodResolution}) {
      SCOPED_TRACE(method);
      Converter c(400, method);
      std::string out;
      ASSERT_TRUE(c.run(job, out));
      const PageImage page = read_page(out, 1);
      ASSERT_EQ(page.header.width, width);
      ASSERT_EQ(page.header.height, height);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const Pixel want = black.get(x, y) ? kBlack : red.get(x, y) ? kRed : kWhite;
          ASSERT_EQ(page.at(x, y), want) << x << "," << y;
        }
      std::filesystem::remove(out);
    }
  }
}

TEST(Convert, RatioComesFromTheFirstPageForTheWholeJob) {
  struct Case {
    bool short_form;
    int width, height, resolution;
    int out_width, out_height;
  };
  const std::vector<Case> cases = {
      {true, 4961, 7016, 100, 1240, 1754},  // 400 dpi: ratio 4, truncated
      {false, 600, 300, 100, 100, 50},      // 600 dpi: ratio 6
      {false, 600, 300, 96, 96, 48},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.width);
    // The second page's form does not change the ratio.
    Job job({one_plane(spooljob::Layout::black_only, k.width, k.height, k.short_form),
             one_plane(spooljob::Layout::black_only, k.width, k.height, !k.short_form)});
    Converter c(k.resolution, CTavInterface::kMethodRLEOr);
    std::string out;
    ASSERT_TRUE(c.run(job, out));
    for (int page : {1, 2}) {
      FileInputStorage storage;
      ASSERT_TRUE(storage.open(out));
      std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&storage, page));
      ASSERT_TRUE(info);
      EXPECT_EQ(info->width, k.out_width);
      EXPECT_EQ(info->height, k.out_height);
      EXPECT_EQ(info->x_resolution(), k.resolution);
    }
  }
}

// Planes of a few pixels that scale to no line or column at the display resolution keep one: the
// job converts with every page, each at least 1 x 1.
TEST(Convert, PlanesOfAFewPixelsKeepOneLineAndColumn) {
  struct Case {
    spooljob::Layout layout;
    int w, h;
    int out_w, out_h;  // at RESOLUTION 96 (ratio 400 / 96)
  };
  const std::vector<Case> cases = {
      {spooljob::Layout::black_red, 3, 3, 1, 1},
      {spooljob::Layout::black_only, 1, 1, 1, 1},
      {spooljob::Layout::red_only, 40, 2, 9, 1},
  };
  for (int method : {CTavInterface::kMethodRLEOr, CTavInterface::kMethodResolution}) {
    SCOPED_TRACE(method);
    std::vector<spooljob::Page> pages;
    for (const Case& k : cases)
      pages.push_back(k.layout == spooljob::Layout::black_red ? two_planes(k.w, k.h) : one_plane(k.layout, k.w, k.h));
    pages.push_back(two_planes(400, 400));
    Job job(pages);
    Converter c(96, method);
    std::string out;
    ASSERT_TRUE(c.run(job, out));
    EXPECT_EQ(page_count(out), 4);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(i);
      FileInputStorage storage;
      ASSERT_TRUE(storage.open(out));
      std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&storage, static_cast<int>(i) + 1));
      ASSERT_TRUE(info);
      EXPECT_EQ(info->width, cases[i].out_w);
      EXPECT_EQ(info->height, cases[i].out_h);
    }
    EXPECT_TRUE(job.leftovers(out).empty());
    std::filesystem::remove(out);
  }
}

// An ending request (an ending signal's) stops the conversion as a failure: the open of the job
// fails and removes the temporary TIFF; nothing is left beside the job.
TEST(Convert, AnEndingRequestStopsTheConversionAndRemovesItsFile) {
  Job job({two_planes(400, 400), two_planes(400, 400)});
  quillon::RequestTermination();
  Converter c(100, CTavInterface::kMethodRLEOr);
  std::string out;
  EXPECT_FALSE(c.run(job, out));
  EXPECT_EQ(page_count(out), 0);
  EXPECT_TRUE(job.leftovers(out).empty());
  std::filesystem::remove(out);
  tavtest::TempDir ini;
  CQuillonDoc doc(ini.file("none.ini"), 2);
  EXPECT_FALSE(doc.OnOpenDocument(job.spool));
  EXPECT_TRUE(job.leftovers("").empty());
  quillon::ClearTerminationRequest();
  EXPECT_TRUE(doc.OnOpenDocument(job.spool));
}

TEST(Convert, DamagedLaterPageFailsWithTheEarlierPagesClosed) {
  Job job({two_planes(400, 400), two_planes(400, 400)}, 7);
  Converter c(100, CTavInterface::kMethodRLEOr);
  std::string out;
  EXPECT_FALSE(c.run(job, out));
  EXPECT_EQ(page_count(out), 1);
  EXPECT_TRUE(job.leftovers(out).empty());
  if (std::system("command -v tiffinfo > /dev/null") == 0) {
    EXPECT_EQ(std::system(("tiffinfo -D " + out + " > /dev/null 2>&1").c_str()), 0);
  }
  Job not_a_job({});
  std::string out2;
  EXPECT_FALSE(c.run(not_a_job, out2));
}

// A plane that gives no lines is no page: a plane of no width, and one whose chunks hold no code
// bytes at all (empty chunks, a byte count of 0), fail the conversion after the good first page,
// and the open of such a job fails (the viewer ends with 0: nothing shown, nothing to print).
TEST(Convert, PlanesWithoutLinesAreRefused) {
  const auto no_code = [](spooljob::Page p, bool second) {
    spooljob::Plane& plane = second ? p.second : p.first;
    plane.code.clear();
    plane.chunks = {0, 0};
    return p;
  };
  auto no_width = one_plane(spooljob::Layout::black_only, 400, 400);
  no_width.first.width = 0;
  struct Case {
    const char* name;
    spooljob::Page page;
  };
  const std::vector<Case> cases = {
      {"black plane of no width", no_width},
      {"black-only, two empty chunks", no_code(one_plane(spooljob::Layout::black_only, 400, 400), false)},
      {"red-only, two empty chunks", no_code(one_plane(spooljob::Layout::red_only, 400, 400), false)},
      {"two planes, red without code", no_code(two_planes(400, 400), true)},
      {"two planes, black without code", no_code(two_planes(400, 400), false)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Job job({two_planes(400, 400), k.page});
    Converter c(100, CTavInterface::kMethodRLEOr);
    std::string out;
    EXPECT_FALSE(c.run(job, out));
    EXPECT_EQ(page_count(out), 1);  // the good page before it, closed
    EXPECT_TRUE(job.leftovers(out).empty());
    std::filesystem::remove(out);
    Job alone({k.page});
    tavtest::TempDir ini;
    CQuillonDoc doc(ini.file("none.ini"), 2);
    EXPECT_FALSE(doc.OnOpenDocument(alone.spool));
    EXPECT_EQ(doc.GetState(), CQuillonDoc::kNothing);
    EXPECT_TRUE(alone.leftovers("").empty());
  }
}

TEST(Convert, OpeningASpoolFileShowsItsTemporaryTiff) {
  Job job({two_planes(800, 800), one_plane(spooljob::Layout::black_only, 800, 800)});
  std::string temporary;
  {
    CQuillonDoc doc(job.dir.file("none.ini"), 2);
    ASSERT_TRUE(doc.OnOpenDocument(job.spool));
    EXPECT_TRUE(doc.HasTempTiff());
    temporary = doc.GetTempTiff();
    EXPECT_EQ(doc.GetPathName(), temporary);
    EXPECT_EQ(doc.GetPageCount(), 2);
    EXPECT_EQ(doc.GetState(), CQuillonDoc::kOpened);
    EXPECT_EQ(std::filesystem::status(temporary).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Opening the job again makes a new temporary and only then drops the old one.
    ASSERT_TRUE(doc.OnOpenDocument(job.spool));
    EXPECT_NE(doc.GetTempTiff(), temporary);
    EXPECT_FALSE(std::filesystem::exists(temporary));
    temporary = doc.GetTempTiff();
    EXPECT_TRUE(std::filesystem::exists(temporary));
  }
  EXPECT_FALSE(std::filesystem::exists(temporary));
}

}  // namespace
