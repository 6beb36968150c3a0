// The document: opening, fit and step zoom, pages, rotation, the 72-dpi shortcut, the paper-size
// limit and the render-error flag, with a counting view in place of the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tiff_bytes.h"
#include "viewer/core/quillon_doc.h"

namespace {

using tavtest::TiffPage;

class CountingView : public CView {
 public:
  void OnUpdate(CView*, long) override { ++updates; }
  int updates = 0;
};

struct Fixture {
  tavtest::TempDir dir;
  CQuillonDoc doc;
  CountingView view;
  explicit Fixture(int argument_count = 2) : doc(dir.file("none.ini"), argument_count) { doc.AddView(&view); }
  ~Fixture() { doc.RemoveView(&view); }
  std::string write(const std::vector<TiffPage>& pages, const std::string& name = "job.tif") {
    return dir.write(name, tavtest::tiff_bytes(pages));
  }
};

TiffPage blank(int w, int h, int dpi) {
  return tavtest::bilevel_page(w, h, dpi, [](int x, int y) { return (x + y) % 7 == 0; });
}

// With a vertical resolution and an Orientation of its own.
TiffPage blank(int w, int h, int x_dpi, int y_dpi, int orientation) {
  TiffPage page = blank(w, h, x_dpi);
  page.y_dpi = y_dpi;
  page.orientation = orientation;
  return page;
}

TEST(Document, ConstructionValues) {
  Fixture f;
  EXPECT_EQ(f.doc.GetZoom(), 100);
  EXPECT_EQ(f.doc.GetMode(), 1);
  EXPECT_EQ(f.doc.GetState(), CQuillonDoc::kNothing);
  EXPECT_EQ(f.doc.GetFitSize().cx, 752);
  EXPECT_EQ(f.doc.GetFitSize().cy, 660);
  EXPECT_TRUE(f.doc.IsLimitSize());
  Fixture two_arguments(3);
  EXPECT_FALSE(two_arguments.doc.IsLimitSize());
}

TEST(Document, FitZoomAndMaxZoom) {
  Fixture f;
  CTavInterface& t = f.doc.GetTav();
  struct Case {
    UINT w, h, xr, yr;
    int cx, cy;
    int fit;
  };
  const std::vector<Case> cases = {
      {4961, 7016, 600, 600, 752, 660, 78},
      {4961, 7016, 600, 600, 0, 0, 1},  // an empty area: the smallest zoom, not a wrapped value
      {4961, 7016, 600, 600, 1, 1, 1},
      {10, 10, 72, 72, 2000, 2000, 200},  // a tiny page in a large area
      // Unequal resolutions fit the page's physical size: a fax page at 204 x 98 dpi (8.5 x 11.7
      // inches) into 752 x 660 is limited by its height, 65950 x 98 / (1145 x 72) = 78.4; at
      // 204 x 196 dpi by 65950 x 196 / (2290 x 72) = 78.4 as well; and the other way round.
      {1728, 1145, 204, 98, 752, 660, 78},
      {1728, 2290, 204, 196, 752, 660, 78},
      {1145, 1728, 98, 204, 752, 660,
       89},  // zx = 75150 x 98 / (1145 x 72) = 89.3, zy = 65950 x 204 / (1728 x 72) = 108.1
      {1000, 1000, 200, 100, 752, 660, 0},  // checked against the formula below
  };
  for (const Case& c : cases) {
    t.m_nWidth = c.w;
    t.m_nHeight = c.h;
    t.m_nXRes = c.xr;
    t.m_nYRes = c.yr;
    const int z = f.doc.FitZoom(c.cx, c.cy);
    if (c.fit) {
      EXPECT_EQ(z, c.fit) << c.w << "x" << c.h << " in " << c.cx << "x" << c.cy;
    } else {
      // h' = (1000 x 200 + 50) / 100 = 2000, both sides at 200 dpi: zx = 75150 x 200 / 72000,
      // zy = 65950 x 200 / 144000.
      EXPECT_EQ(z, static_cast<int>(65950.0 * 200 / 144000));
    }
  }
  t.m_nWidth = 4961;
  t.m_nHeight = 7016;
  t.m_nXRes = t.m_nYRes = 600;
  f.doc.FitZoom(752, 660);
  EXPECT_NEAR(f.doc.GetFitRatio(), 78.33, 0.01);

  struct Max {
    int w_mm, h_mm, zoom;
  };
  for (const Max& m : std::vector<Max>{{200, 300, 200},
                                       {10000, 10000, 200},
                                       {10001, 300, 150},
                                       {300, 15000, 150},
                                       {300, 15001, 100},
                                       {15001, 15001, 100}}) {
    t.m_nXRes = t.m_nYRes = 254;  // one pixel in a tenth of a millimetre
    t.m_nWidth = static_cast<UINT>(m.w_mm * 10);
    t.m_nHeight = static_cast<UINT>(m.h_mm * 10);
    EXPECT_EQ(f.doc.MaxZoom(), m.zoom) << m.w_mm << " x " << m.h_mm;
  }
  EXPECT_EQ(CQuillonDoc::SizeInMillimetres(4961, 600), 210);
  EXPECT_EQ(CQuillonDoc::SizeInMillimetres(7016, 600), 297);
}

TEST(Document, OpensATiffAtFitZoom) {
  Fixture f;
  const std::string path = f.write({blank(4961, 7016, 600)});
  ASSERT_TRUE(f.doc.OnOpenDocument(path));
  EXPECT_EQ(f.doc.GetPathName(), path);
  EXPECT_EQ(f.doc.GetState(), CQuillonDoc::kOpened);
  EXPECT_EQ(f.doc.GetZoom(), 78);
  EXPECT_EQ(f.doc.GetMode(), 2);
  EXPECT_EQ(f.doc.GetPage(), 1);
  EXPECT_EQ(f.view.updates, 1);
  EXPECT_EQ(g_nRenderError, 0);
}

TEST(Document, StepZoomLadder) {
  struct Step {
    int shown, direction, next;  // next 0: nothing happens
  };
  const std::vector<Step> steps = {
      {100, 1, 125}, {26, -1, 25}, {25, -1, 0},    {20, 1, 25},    {25, 1, 50},    {49, 1, 50},
      {50, -1, 25},  {51, -1, 50}, {199, 1, 200},  {200, 1, 0},    {200, -1, 175}, {201, -1, 200},
      {175, 1, 200}, {76, -1, 75}, {400, -1, 200}, {250, -1, 200},
  };
  Fixture f;
  // At 72 dpi the shown zoom is the zoom itself.
  const std::string path = f.write({blank(1000, 1000, 72)});
  ASSERT_TRUE(f.doc.OnOpenDocument(path));
  for (const Step& s : steps) {
    SCOPED_TRACE(s.shown * 10 + s.direction);
    ASSERT_TRUE(f.doc.SetZoom(s.shown, 1, 1));
    ASSERT_EQ(f.doc.DisplayZoom(), s.shown);
    const int updates = f.view.updates;
    ASSERT_TRUE(f.doc.StepZoom(s.direction, 0, 0, 0, 0));
    EXPECT_EQ(f.doc.GetZoom(), s.next ? s.next : s.shown);
    EXPECT_EQ(f.view.updates, updates + (s.next ? 1 : 0));
  }
}

// The shown zoom of a quarter-turned page is the zoom it was rendered at: the bitmap's width is
// the page's height then (also for unequal resolutions and for a file whose orientation turns
// it), so a turn keeps the zoom and the next step goes on from it.
TEST(Document, ShownZoomAfterQuarterTurns) {
  struct Case {
    const char* name;
    int w, h, xr, yr, orientation;
    int zoom, mode;  // the zoom before the turns (mode 2: fit on opening)
    int step_in;     // the zoom after one step in
  };
  const std::vector<Case> cases = {
      {"A4 at 600 dpi, fitted", 4961, 7016, 600, 600, 0, 78, 2, 100},
      {"A4 at 600 dpi, 150 %", 4961, 7016, 600, 600, 0, 150, 1, 175},
      {"fax at 204 x 98 dpi", 1728, 1145, 204, 98, 0, 60, 1, 75},
      {"turned by its orientation", 2000, 1000, 200, 100, 6, 50, 1, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ASSERT_TRUE(f.doc.OnOpenDocument(f.write({blank(c.w, c.h, c.xr, c.yr, c.orientation)})));
    if (c.mode != 2) {
      ASSERT_TRUE(f.doc.SetZoom(c.zoom, c.mode, 0));
    }
    ASSERT_EQ(f.doc.GetZoom(), c.zoom);
    EXPECT_EQ(f.doc.DisplayZoom(), c.zoom);
    for (int turn : {90, 90, 180, -90}) {
      ASSERT_TRUE(f.doc.RotatePage(turn, 0));
      EXPECT_EQ(f.doc.DisplayZoom(), c.zoom) << f.doc.GetRotation();
    }
    ASSERT_TRUE(f.doc.RotatePage(90, 0));
    ASSERT_TRUE(f.doc.StepZoom(1, 0, 0, 0, 0));
    EXPECT_EQ(f.doc.GetZoom(), c.step_in);
    EXPECT_EQ(f.doc.DisplayZoom(), c.step_in);
  }
}

// Fitting fits the page as it is drawn: after a quarter turn (the user's or the file's
// orientation) its sides swap, so the fitted bitmap lies inside the area either way.
TEST(Document, FitAfterAQuarterTurnFitsTheTurnedPage) {
  struct Case {
    const char* name;
    int w, h, xr, yr, orientation, turn;
    int fit;  // into 752 x 660
  };
  const std::vector<Case> cases = {
      // zx = 75150 x 600 / (7016 x 72) = 89.3, zy = 65950 x 600 / (4961 x 72) = 110.8
      {"A4 at 600 dpi, turned right", 4961, 7016, 600, 600, 0, 90, 89},
      {"A4 at 600 dpi, turned left", 4961, 7016, 600, 600, 0, -90, 89},
      {"A4 at 600 dpi, upside down", 4961, 7016, 600, 600, 0, 180, 78},
      {"A4 turned by its orientation", 4961, 7016, 600, 600, 6, 0, 89},
      {"A4 turned by its orientation and back", 4961, 7016, 600, 600, 6, -90, 78},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ASSERT_TRUE(f.doc.OnOpenDocument(f.write({blank(c.w, c.h, c.xr, c.yr, c.orientation)})));
    if (c.turn) {
      ASSERT_TRUE(f.doc.RotatePage(c.turn, 0));
    }
    f.doc.FitToWindow(0, 0, 752, 660);
    EXPECT_EQ(f.doc.GetZoom(), c.fit);
    EXPECT_LE(f.doc.GetTav().GetDibWidth(), 752u);
    EXPECT_LE(f.doc.GetTav().GetDibHeight(), 660u);
    ASSERT_TRUE(f.doc.StepZoom(0, 0, 0, 752, 660));
    EXPECT_EQ(f.doc.GetZoom(), c.fit);
  }
  // Opening shows a new file unturned, whatever the last one's rotation.
  Fixture f;
  ASSERT_TRUE(f.doc.OnOpenDocument(f.write({blank(4961, 7016, 600)})));
  ASSERT_TRUE(f.doc.RotatePage(90, 0));
  ASSERT_TRUE(f.doc.OnOpenDocument(f.write({blank(4961, 7016, 600)}, "second.tif")));
  EXPECT_EQ(f.doc.GetZoom(), 78);
}

// The painting rule's limit is the largest zoom a command can draw: 400 % of the size, or 400 %
// of the pixels where that shows more (above 72 dpi).
TEST(Document, LargestCommandZoomIsWhatTheBiggestCommandDraws) {
  for (int dpi : {50, 72, 96, 600}) {
    SCOPED_TRACE(dpi);
    Fixture f;
    ASSERT_TRUE(f.doc.OnOpenDocument(f.write({blank(30, 40, dpi)})));
    int largest = 0;
    for (int mode : {0, 1}) {
      ASSERT_TRUE(f.doc.SetZoom(400, mode, 1));
      largest = std::max(largest, f.doc.DisplayZoom());
    }
    EXPECT_GE(f.doc.LargestCommandZoom(), largest);
    // and hardly more: the shown zoom of a narrow bitmap rounds a little below the percentage
    EXPECT_LE(f.doc.LargestCommandZoom(), largest + largest / 100 + 1);
  }
}

TEST(Document, SeventyTwoDpiShortcutIgnoresModeAndForce) {
  Fixture f;
  ASSERT_TRUE(f.doc.OnOpenDocument(f.write({blank(300, 300, 72)})));
  ASSERT_TRUE(f.doc.SetZoom(100, 2, 1));
  const int updates = f.view.updates;
  ASSERT_TRUE(f.doc.SetZoom(100, 0, 0));
  EXPECT_EQ(f.doc.GetState(), CQuillonDoc::kZoomed);
  EXPECT_EQ(f.view.updates, updates);  // nothing rendered
  ASSERT_TRUE(f.doc.SetZoom(100, 0, 1));
  EXPECT_EQ(f.view.updates, updates);
}

TEST(Document, PagesAndRotation) {
  Fixture f;
  const std::string path = f.write({blank(400, 300, 100), blank(300, 400, 100), blank(200, 200, 100)});
  ASSERT_TRUE(f.doc.OnOpenDocument(path));
  ASSERT_EQ(f.doc.GetPageCount(), 3);
  struct Move {
    int how, number, page;
    bool renders;
  };
  const std::vector<Move> moves = {{-1, 0, 1, false}, {-2, 0, 1, false}, {1, 0, 2, true},
                                   {2, 0, 3, true},   {1, 0, 3, false},  {-1, 0, 2, true},
                                   {-2, 0, 1, true},  {0, 3, 3, true},   {7, 0, 3, false}};
  for (const Move& m : moves) {
    SCOPED_TRACE(m.how * 10 + m.number);
    const int updates = f.view.updates;
    EXPECT_TRUE(f.doc.GoToPage(m.how, m.number));
    EXPECT_EQ(f.doc.GetPage(), m.page);
    EXPECT_EQ(f.view.updates, updates + (m.renders ? 1 : 0));
  }
  // Four quarter turns come back to the unrotated picture; a page change resets the rotation.
  const std::vector<std::uint8_t> before(
      f.doc.GetTav().GetDib(), f.doc.GetTav().GetDib() + f.doc.GetTav().GetStride() * f.doc.GetTav().GetDibHeight());
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(f.doc.RotatePage(90, 0));
  EXPECT_EQ(f.doc.GetRotation(), 360);
  EXPECT_EQ(f.doc.GetState(), CQuillonDoc::kZoomed);
  const std::vector<std::uint8_t> after(
      f.doc.GetTav().GetDib(), f.doc.GetTav().GetDib() + f.doc.GetTav().GetStride() * f.doc.GetTav().GetDibHeight());
  EXPECT_EQ(before, after);
  ASSERT_TRUE(f.doc.RotatePage(90, 0));
  ASSERT_TRUE(f.doc.GoToPage(-1, 0));
  EXPECT_EQ(f.doc.GetRotation(), 0);
  ASSERT_TRUE(f.doc.RotatePage(-90, 1));
  ASSERT_TRUE(f.doc.GoToPage(1, 0));
  EXPECT_EQ(f.doc.GetRotation(), -90);  // kept
  ASSERT_TRUE(f.doc.RotatePage(1, 0));
  EXPECT_EQ(f.doc.GetRotation(), 0);
}

TEST(Document, PaperSizeLimit) {
  // 1300 mm long at 72 dpi.
  const TiffPage tall = blank(100, 3685, 72);
  for (int argc : {2, 3}) {
    SCOPED_TRACE(argc);
    Fixture f(argc);
    ASSERT_TRUE(f.doc.OnOpenDocument(f.write({tall})));
    EXPECT_EQ(f.doc.GetState(), argc == 2 ? CQuillonDoc::kNothing : CQuillonDoc::kOpened);
    EXPECT_EQ(f.doc.GetPage(), 1);
  }
}

TEST(Document, RenderErrorsAndFailedOpens) {
  Fixture f;
  TiffPage broken = blank(16, 16, 72);
  broken.compression = 7;  // its strip is no JPEG
  ASSERT_TRUE(f.doc.OnOpenDocument(f.write({broken}, "bad.tif")));
  EXPECT_EQ(f.doc.GetState(), CQuillonDoc::kNothing);
  EXPECT_EQ(g_nRenderError, 2);
  ASSERT_TRUE(f.doc.SetZoom(50, 1, 1));
  EXPECT_EQ(g_nRenderError, 2);
  g_nRenderError = 0;
  // Samples of a form the render cannot show are told apart.
  ASSERT_TRUE(f.doc.OnOpenDocument(std::string(TAV_FIXTURES) + "/viewer/float.tif"));
  EXPECT_EQ(f.doc.GetState(), CQuillonDoc::kNothing);
  EXPECT_EQ(g_nRenderError, 3);
  g_nRenderError = 0;

  const std::string good = f.write({blank(200, 200, 100)});
  ASSERT_TRUE(f.doc.OnOpenDocument(good));
  EXPECT_EQ(g_nRenderError, 0);
  // A file that is neither a TIFF nor a spool job fails to open and the shown file stays.
  EXPECT_FALSE(f.doc.OnOpenDocument(f.dir.write("notes.txt", {'h', 'e', 'l', 'l', 'o'})));
  EXPECT_EQ(f.doc.GetPathName(), good);
  EXPECT_EQ(f.doc.GetState(), CQuillonDoc::kOpened);
  EXPECT_FALSE(f.doc.OnOpenDocument(f.dir.file("missing.tif")));
}

TEST(Document, FailedPageChangeKeepsThePage) {
  Fixture f;
  TiffPage broken = blank(100, 100, 100);
  broken.compression = 32123;  // a compression nobody reads
  ASSERT_TRUE(f.doc.OnOpenDocument(f.write({blank(100, 100, 100), broken})));
  EXPECT_FALSE(f.doc.GoToPage(1, 0));
  EXPECT_EQ(f.doc.GetPage(), 1);
  EXPECT_NE(f.doc.GetTav().GetImageInfo(), nullptr);
}

TEST(Document, EmptyPathRequestsDoNothing) {
  Fixture f;
  EXPECT_TRUE(f.doc.SetZoom(50, 1, 1));
  EXPECT_TRUE(f.doc.GoToPage(1, 0));
  EXPECT_TRUE(f.doc.RotatePage(90, 0));
  EXPECT_TRUE(f.doc.StepZoom(1, 0, 0, 0, 0));
  EXPECT_EQ(f.view.updates, 0);
}

}  // namespace
