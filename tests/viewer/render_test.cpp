// The page render: bitmap sizes, the scaler each SCALE_BLK setting picks, orientation and
// rotation against plain pixel transforms, the two kinds of split, and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tiff_bytes.h"
#include "viewer/core/quillon_doc.h"
#include "viewer/core/tav_interface.h"

namespace {

using tavtest::TiffPage;

class LogSink : public CDebugLog::Sink {
 public:
  void Entry(const std::string& text) override { entries.push_back(text); }
  std::vector<std::string> entries;
};

// The bitmap as top-down rows of gray values (the blue byte, after checking the three agree).
std::vector<std::vector<int>> gray_rows(const CTavInterface& tav) {
  std::vector<std::vector<int>> rows(tav.GetDibHeight(), std::vector<int>(tav.GetDibWidth()));
  const std::uint8_t* dib = tav.GetDib();
  for (UINT y = 0; y < tav.GetDibHeight(); ++y) {
    const std::uint8_t* row = dib + static_cast<std::size_t>(tav.GetDibHeight() - 1 - y) * tav.GetStride();
    for (UINT x = 0; x < tav.GetDibWidth(); ++x) {
      EXPECT_EQ(row[3 * x], row[3 * x + 1]);
      EXPECT_EQ(row[3 * x], row[3 * x + 2]);
      rows[y][x] = row[3 * x];
    }
  }
  return rows;
}

struct Rendered {
  tavtest::TempDir dir;
  CTavInterface tav;
  std::string path;
  explicit Rendered(const std::vector<TiffPage>& pages) : path(dir.write("page.tif", tavtest::tiff_bytes(pages))) {}
};

TEST(Render, BitmapSizesByMode) {
  TiffPage a4 = tavtest::bilevel_page(4961, 7016, 600, [](int x, int y) { return (x / 64 + y / 64) % 2 == 0; });
  Rendered r({a4});
  ASSERT_TRUE(r.tav.OpenPage(r.path, 1));
  EXPECT_EQ(r.tav.GetXResolution(), 600u);
  ASSERT_TRUE(r.tav.RenderPage(r.path, 50, 2, 0, 1));
  EXPECT_EQ(r.tav.GetDibWidth(), 298u);
  EXPECT_EQ(r.tav.GetDibHeight(), 421u);
  EXPECT_EQ(r.tav.GetStride(), 896u);
  ASSERT_TRUE(r.tav.RenderPage(r.path, 50, 0, 0, 1));
  EXPECT_EQ(r.tav.GetDibWidth(), 2481u);
  EXPECT_EQ(r.tav.GetDibHeight(), 3508u);
  const BITMAPINFOHEADER h = r.tav.MakeBitmapInfo();
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 2481);
  EXPECT_EQ(h.biHeight, 3508);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biCompression, BI_RGB);
  EXPECT_EQ(h.biSizeImage, 0u);
  EXPECT_EQ(h.biXPelsPerMeter, 3780);
  EXPECT_EQ(h.biYPelsPerMeter, 3780);
  // A zoom whose size does not fit 32 bits fails before anything is built.
  EXPECT_FALSE(r.tav.RenderPage(r.path, 2000000000, 1, 0, 1));
  EXPECT_EQ(r.tav.GetDib(), nullptr);
  EXPECT_EQ(r.tav.GetDibWidth(), 0u);
}

TEST(Render, ScaleBlkPicksItsScaler) {
  // One black pixel in an 8 x 8 page reduced to 2 x 2: what survives tells the scaler apart.
  TiffPage dot = tavtest::bilevel_page(8, 8, 72, [](int x, int y) { return x == 1 && y == 1; });
  struct Case {
    int blk;
    int zoom;
    int expect_min, expect_max;  // the value of the cell holding the dot
  };
  const std::vector<Case> cases = {
      {1, 25, 200, 254},  // projection: a light gray
      {2, 25, 0, 0},      // OR: the dot wins the cell
      {3, 25, 0, 0},      // darkest, then linear at the same size
      {0, 25, 1, 254},    // halves to 4 x 4 by darkest, then linear to 2 x 2: partly dark
      {0, 75, 0, 255},    // nearest neighbour keeps pixels as they fall
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blk * 1000 + c.zoom);
    Rendered r({dot});
    r.tav.m_nScaleBlk = c.blk;
    ASSERT_TRUE(r.tav.OpenPage(r.path, 1));
    ASSERT_TRUE(r.tav.RenderPage(r.path, c.zoom, 0, 0, 1));
    const auto rows = gray_rows(r.tav);
    ASSERT_FALSE(rows.empty());
    const int v = rows[0][0];
    EXPECT_GE(v, c.expect_min);
    EXPECT_LE(v, c.expect_max);
    if (c.zoom == 25) {
      EXPECT_EQ(rows[1][1], 255);
    } else {
      for (const auto& row : rows)
        for (int value : row) EXPECT_TRUE(value == 0 || value == 255) << value;
    }
  }
}

// The picture an orientation and a rotation give, by plain pixel transforms of the source.
std::vector<std::vector<int>> reference(const std::vector<std::vector<int>>& src, int orientation, int rotation) {
  auto mirror_x = [](std::vector<std::vector<int>> m) {
    for (auto& row : m) std::reverse(row.begin(), row.end());
    return m;
  };
  auto mirror_y = [](std::vector<std::vector<int>> m) {
    std::reverse(m.begin(), m.end());
    return m;
  };
  auto turn = [](const std::vector<std::vector<int>>& m) {  // 90 degrees clockwise
    const std::size_t h = m.size(), w = m[0].size();
    std::vector<std::vector<int>> t(w, std::vector<int>(h));
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) t[x][h - 1 - y] = m[y][x];
    return t;
  };
  std::vector<std::vector<int>> m = src;
  if (orientation == 2 || orientation == 5 || orientation == 7) m = mirror_x(m);
  if (orientation == 4) m = mirror_y(m);
  int angle = rotation;
  if (orientation == 3) angle += 180;
  if (orientation == 5 || orientation == 8) angle -= 90;
  if (orientation == 6 || orientation == 7) angle += 90;
  angle = ((angle % 360) + 360) % 360;
  for (int i = 0; i < angle / 90; ++i) m = turn(m);
  return m;
}

TEST(Render, OrientationsAndRotationsMatchPixelTransforms) {
  // An 8-bit gray page with a value per pixel, shown 1:1.
  TiffPage p;
  p.width = 5;
  p.height = 3;
  p.bits = 8;
  p.photometric = 1;
  p.x_dpi = p.y_dpi = 72;
  std::vector<std::vector<int>> src(3, std::vector<int>(5));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      src[y][x] = 10 + 40 * y + 7 * x;
      p.pixels.push_back(static_cast<std::uint8_t>(src[y][x]));
    }
  for (int orientation = 1; orientation <= 8; ++orientation) {
    p.orientation = orientation;
    Rendered r({p});
    ASSERT_TRUE(r.tav.OpenPage(r.path, 1));
    EXPECT_EQ(r.tav.GetOrientation(), orientation);
    for (int rotation : {0, 90, 180, 270, -90, 630, 360}) {
      SCOPED_TRACE(orientation * 1000 + rotation);
      ASSERT_TRUE(r.tav.RenderPage(r.path, 100, 0, rotation, 1));
      EXPECT_EQ(gray_rows(r.tav), reference(src, orientation, rotation));
    }
  }
}

TEST(Render, LongPageIsScaledInStackedHalves) {
  // 20000 mm at 72 dpi: 56693 rows, white above the middle and black below.
  const int h = 56693;
  TiffPage p = tavtest::bilevel_page(200, h, 72, [&](int, int y) { return y >= h / 2; });
  Rendered r({p});
  r.tav.m_nScaleBlk = 1;
  ASSERT_TRUE(r.tav.OpenPage(r.path, 1));
  ASSERT_TRUE(r.tav.RenderPage(r.path, 10, 0, 0, 1));
  EXPECT_EQ(r.tav.GetDibWidth(), 20u);
  EXPECT_EQ(r.tav.GetDibHeight(), 5669u);
  const auto rows = gray_rows(r.tav);
  EXPECT_EQ(rows[0][0], 255);
  EXPECT_EQ(rows[5669 / 2 - 2][10], 255);
  EXPECT_EQ(rows[5669 / 2 + 1][10], 0);
  EXPECT_EQ(rows.back()[19], 0);
}

TEST(Render, WidePageIsJoinedFromHalves) {
  const int w = 56693;
  TiffPage p = tavtest::bilevel_page(w, 8, 72, [&](int x, int) { return x >= w / 2; });
  for (int blk : {1, 2}) {
    SCOPED_TRACE(blk);
    Rendered r({p});
    r.tav.m_nScaleBlk = blk;
    ASSERT_TRUE(r.tav.OpenPage(r.path, 1));
    ASSERT_TRUE(r.tav.RenderPage(r.path, 10, 0, 0, 1));
    EXPECT_EQ(r.tav.GetDibWidth(), 5669u);
    EXPECT_EQ(r.tav.GetDibHeight(), 1u);
    const auto rows = gray_rows(r.tav);
    EXPECT_EQ(rows[0][0], 255);
    EXPECT_EQ(rows[0][5669 / 2 - 2], 255);
    EXPECT_EQ(rows[0][5669 / 2 + 1], 0);
    EXPECT_EQ(rows[0][5668], 0);
  }
}

TEST(Render, PalettePageTakesItsColours) {
  TiffPage p;
  p.width = 2;
  p.height = 1;
  p.bits = 8;
  p.photometric = 3;
  p.pixels = {0, 1};
  p.colormap.assign(3 * 256, 0);
  p.colormap[0] = 0xFFFF;        // entry 0 red
  p.colormap[256 + 1] = 0xFFFF;  // entry 1 green
  Rendered r({p});
  ASSERT_TRUE(r.tav.OpenPage(r.path, 1));
  ASSERT_TRUE(r.tav.RenderPage(r.path, 100, 0, 0, 1));
  const std::uint8_t* row = r.tav.GetDib();
  const std::vector<int> bgr(row, row + 6);
  EXPECT_EQ(bgr, (std::vector<int>{0, 0, 255, 0, 255, 0}));
}

// MinIsBlack fax pages (libtiff's tools wrote them) show as tifftopnm decodes them, page by page.
TEST(Render, MinIsBlackFaxPagesShowAsTifftopnmDecodesThem) {
  for (const char* name : {"min_is_black_g3_2d_fill", "min_is_black_100_pages_g4"}) {
    const std::string path = std::string(TAV_FIXTURES) + "/tiff/" + name + ".tif";
    const std::vector<std::uint8_t> pbm = tavtest::read_file(path + ".pbm");
    std::size_t at = 0;
    int page = 1;
    for (; at < pbm.size(); ++page) {
      // The next P4 image of the stream: magic, width, height, one space, the rows.
      int width = 0, height = 0, field = 0;
      at += 2;
      while (field < 2) {
        const char c = static_cast<char>(pbm[at++]);
        if (c >= '0' && c <= '9') {
          int& v = field == 0 ? width : height;
          v = v * 10 + (c - '0');
          if (pbm[at] < '0' || pbm[at] > '9') ++field;
        }
      }
      ++at;
      CTavInterface tav;
      ASSERT_TRUE(tav.OpenPage(path, page)) << name << " page " << page;
      ASSERT_TRUE(tav.RenderPage(path, 100, 0, 0, page)) << name << " page " << page;
      ASSERT_EQ(tav.GetDibWidth(), static_cast<UINT>(width)) << name << " page " << page;
      ASSERT_EQ(tav.GetDibHeight(), static_cast<UINT>(height)) << name << " page " << page;
      const std::vector<std::vector<int>> rows = gray_rows(tav);
      const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
      int wrong = 0;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const bool black = (pbm[at + y * stride + x / 8] >> (7 - x % 8)) & 1;
          wrong += rows[y][x] != (black ? 0 : 255);
        }
      EXPECT_EQ(wrong, 0) << name << " page " << page;
      at += stride * height;
    }
    EXPECT_EQ(page - 1, std::string(name).find("100") != std::string::npos ? 100 : 1) << name;
  }
}

TEST(Render, FailuresLeaveNoBitmapAndAreLogged) {
  LogSink sink;
  CDebugLog::SetSink(&sink);
  // A page whose strip is no JPEG: the decoder refuses it while the render reads.
  TiffPage broken = tavtest::bilevel_page(16, 16, 72, [](int x, int) { return x % 3 == 0; });
  broken.compression = 7;
  Rendered r({tavtest::bilevel_page(16, 16, 72, [](int, int) { return false; })});
  r.tav.m_log.Enable();
  ASSERT_TRUE(r.tav.OpenPage(r.path, 1));
  ASSERT_TRUE(r.tav.RenderPage(r.path, 100, 0, 0, 1));
  ASSERT_NE(r.tav.GetDib(), nullptr);
  const std::string bad = r.dir.write("broken.tif", tavtest::tiff_bytes({broken}));
  ASSERT_TRUE(r.tav.OpenPage(bad, 1));
  EXPECT_FALSE(r.tav.RenderPage(bad, 100, 0, 0, 1));
  EXPECT_EQ(r.tav.GetDib(), nullptr);
  EXPECT_EQ(r.tav.GetDibWidth(), 0u);
  ASSERT_FALSE(sink.entries.empty());
  EXPECT_NE(sink.entries.back().find("TAV error! code:"), std::string::npos);
  EXPECT_FALSE(r.tav.RenderPage(r.dir.file("missing.tif"), 100, 0, 0, 1));
  EXPECT_FALSE(r.tav.OpenPage(r.dir.file("missing.tif"), 1));
  EXPECT_TRUE(r.tav.IsTiffFile(r.path));
  EXPECT_FALSE(r.tav.IsTiffFile(r.dir.write("text.txt", {'h', 'i'})));
  EXPECT_FALSE(r.tav.IsTiffFile(r.dir.write("empty", {})));
  CDebugLog::SetSink(nullptr);
}

}  // namespace

namespace {

// The render at fit zoom against ImageMagick's resize of the same file to the same size: the
// scalers differ (darkest-then-linear or area projection against a windowed filter), so only the
// mean difference is bounded.
TEST(Render, FitZoomIsCloseToImageMagicksResize) {
  if (std::system("command -v convert > /dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  // Text-like strokes on an A4 page at 600 dpi.
  TiffPage a4 = tavtest::bilevel_page(4961, 7016, 600, [](int x, int y) {
    return y % 100 < 60 && y > 400 && y < 6600 && x > 500 && x < 4400 && (x / 7) % 4 == 0;
  });
  Rendered r({a4});
  // As a G4 page when libtiff's tools are there.
  const std::string g4 = r.dir.file("g4.tif");
  if (std::system(("tiffcp -c g4 " + r.path + " " + g4 + " 2>/dev/null").c_str()) == 0) r.path = g4;
  ASSERT_TRUE(r.tav.OpenPage(r.path, 1));
  struct Case {
    int blk;
    double bound;
  };
  // The sample job's first page, converted as the viewer converts it (96 dpi), is the third case.
  CQuillonDoc job(r.dir.file("none.ini"), 2);
  const std::string spool =
      r.dir.write("job.spl", tavtest::read_file(std::string(TAV_FIXTURES) + "/../../samples/job.spl"));
  ASSERT_TRUE(job.OnOpenDocument(spool));
  const std::string converted = job.GetPathName();
  for (const Case& c : {Case{0, 40.0}, Case{1, 12.0}, Case{2, 40.0}}) {
    SCOPED_TRACE(c.blk);
    if (c.blk == 2) {
      r.path = converted;
      ASSERT_TRUE(r.tav.OpenPage(r.path, 1));
    }
    r.tav.m_nScaleBlk = c.blk == 2 ? 0 : c.blk;
    ASSERT_TRUE(r.tav.RenderPage(r.path, c.blk == 2 ? job.GetZoom() : 78, 2, 0, 1));
    const std::string bmp = r.dir.file("peer.bmp");
    const std::string size = std::to_string(r.tav.GetDibWidth()) + "x" + std::to_string(r.tav.GetDibHeight()) + "!";
    ASSERT_EQ(
        std::system(
            ("convert " + r.path + "[0] -resize " + size + " -type TrueColor bmp3:" + bmp + " 2>/dev/null").c_str()),
        0);
    // ImageMagick's bitmap read back through the render chain at 100 % in pixel mode.
    CTavInterface peer;
    ASSERT_TRUE(peer.OpenPage(bmp, 1));
    ASSERT_TRUE(peer.RenderPage(bmp, 100, 0, 0, 1));
    ASSERT_EQ(peer.GetDibWidth(), r.tav.GetDibWidth());
    ASSERT_EQ(peer.GetDibHeight(), r.tav.GetDibHeight());
    // Every colour byte of the two bitmaps (same size, same stride).
    double sum = 0;
    const std::size_t row = static_cast<std::size_t>(r.tav.GetDibWidth()) * 3;
    for (UINT y = 0; y < r.tav.GetDibHeight(); ++y)
      for (std::size_t i = 0; i < row; ++i)
        sum += std::abs(r.tav.GetDib()[y * r.tav.GetStride() + i] - peer.GetDib()[y * peer.GetStride() + i]);
    const double mean = sum / (static_cast<double>(row) * r.tav.GetDibHeight());
    EXPECT_LE(mean, c.bound);
    std::cout << (c.blk == 2 ? "sample job, SCALE_BLK 0"
                  : c.blk    ? "G4 A4, SCALE_BLK 1"
                             : "G4 A4, SCALE_BLK 0")
              << ": mean absolute difference " << mean << "\n";
  }
}

}  // namespace

namespace {

// The bitmap as top-down RGB bytes.
std::vector<std::uint8_t> rgb_rows(const CTavInterface& tav) {
  std::vector<std::uint8_t> out;
  for (UINT y = 0; y < tav.GetDibHeight(); ++y) {
    const std::uint8_t* row = tav.GetDib() + static_cast<std::size_t>(tav.GetDibHeight() - 1 - y) * tav.GetStride();
    for (UINT x = 0; x < tav.GetDibWidth(); ++x) out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
  }
  return out;
}

// Every sample form the readers hand out is shown, pixel for pixel as ImageMagick decodes it
// (within one level: 16-bit samples are narrowed by rounding, ImageMagick's PPM may truncate):
// 16-bit gray and RGB, 2-bit gray, 32-bit samples, gray and RGB with alpha (left off), a 1-bit
// palette; pages of other readers (PNG) with their own forms; and an old-style JPEG page with no
// RowsPerStrip, as djpeg decodes its stream (within three levels: another IDCT's rounding).
TEST(Render, EveryFormTheReadersHandOutIsShown) {
  const std::string dir = std::string(TAV_FIXTURES) + "/";
  struct Case {
    std::string name;
    int worst = 1;
  };
  const std::vector<Case> cases = {{"viewer/rgb16.tif"},   {"viewer/gray16.tif"},   {"viewer/gray2.tif"},
                                   {"viewer/rgb32.tif"},   {"viewer/graya.tif"},    {"viewer/rgba.tif"},
                                   {"viewer/rgba16.tif"},  {"viewer/palette1.tif"}, {"formats/png_g2.png"},
                                   {"formats/png_p2.png"}, {"formats/png_g16.png"}, {"formats/png_rgb16.png"},
                                   {"formats/png_p1.png"}, {"viewer/ojpeg.tif", 3}};
  for (const Case& c : cases) {
    const std::string& name = c.name;
    SCOPED_TRACE(name);
    const std::string path = dir + name;
    // The oracle beside the page: its name with ".ppm" or ".pnm" added, or its ".tif" replaced.
    std::string oracle = path.substr(0, path.rfind('.')) + ".ppm";
    for (const char* added : {".ppm", ".pnm"})
      if (std::filesystem::exists(path + added)) oracle = path + added;
    const std::vector<std::uint8_t> bytes = tavtest::read_file(oracle);
    const std::string ppm(bytes.begin(), bytes.end());
    int w = 0, h = 0, max = 0, used = 0;
    ASSERT_EQ(std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used), 3);
    ASSERT_EQ(max, 255);
    const std::vector<std::uint8_t> want(bytes.begin() + used + 1, bytes.end());
    ASSERT_EQ(want.size(), static_cast<std::size_t>(w) * h * 3);
    CTavInterface tav;
    ASSERT_TRUE(tav.OpenPage(path, 1));
    ASSERT_TRUE(tav.RenderPage(path, 100, 0, 0, 1));
    EXPECT_FALSE(tav.IsFormUnshown());
    ASSERT_EQ(tav.GetDibWidth(), static_cast<UINT>(w));
    ASSERT_EQ(tav.GetDibHeight(), static_cast<UINT>(h));
    const std::vector<std::uint8_t> got = rgb_rows(tav);
    int worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int{got[i]} - int{want[i]}));
    EXPECT_LE(worst, c.worst);
  }
}

// A form no link turns into bytes (floating-point samples) fails the render as such, with no
// bitmap; a render of a shown page clears the flag.
TEST(Render, FloatingPointSamplesAreAFormNotShown) {
  const std::string path = std::string(TAV_FIXTURES) + "/viewer/float.tif";
  CTavInterface tav;
  ASSERT_TRUE(tav.OpenPage(path, 1));
  EXPECT_FALSE(tav.RenderPage(path, 100, 0, 0, 1));
  EXPECT_TRUE(tav.IsFormUnshown());
  EXPECT_EQ(tav.GetDib(), nullptr);
  const std::string shown = std::string(TAV_FIXTURES) + "/viewer/gray16.tif";
  ASSERT_TRUE(tav.OpenPage(shown, 1));
  EXPECT_TRUE(tav.RenderPage(shown, 100, 0, 0, 1));
  EXPECT_FALSE(tav.IsFormUnshown());
}

// A page the library cannot read (a T.4 page whose rows have no EOLs, where libtiff stops too)
// fails the render as such, with no bitmap; a bitmap too large to make is not such a page; a
// render of a shown page clears the flag.
TEST(Render, APageTheLibraryCannotReadFailsAsSuch) {
  const std::string dir = std::string(TAV_FIXTURES) + "/viewer/";
  CTavInterface tav;
  const std::string unread = dir + "g3noeol.tif";
  ASSERT_TRUE(tav.OpenPage(unread, 1));
  EXPECT_FALSE(tav.RenderPage(unread, 100, 0, 0, 1));
  EXPECT_TRUE(tav.IsPageUnread());
  EXPECT_FALSE(tav.IsFormUnshown());
  EXPECT_EQ(tav.GetDib(), nullptr);
  const std::string shown = dir + "ojpeg.tif";
  ASSERT_TRUE(tav.OpenPage(shown, 1));
  EXPECT_FALSE(tav.RenderPage(shown, 1000000000, 0, 0, 1));
  EXPECT_FALSE(tav.IsPageUnread());
  EXPECT_EQ(tav.GetDib(), nullptr);
  EXPECT_TRUE(tav.RenderPage(shown, 100, 0, 0, 1));
  EXPECT_FALSE(tav.IsPageUnread());
}

}  // namespace
