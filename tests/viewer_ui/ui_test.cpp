// The viewer's windows in-process on Qt's offscreen platform: layout, texts, commands, the zoom
// box, messages, drops, painting, the window settings, printing and the dialogs by control id.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/tiff_bytes.h"
#include "tav/core/file_storage.h"
#include "tav/formats/image_info.h"
#include "viewer/app/dialogs.h"
#include "viewer/app/main_frame.h"
#include "viewer/app/quillon_app.h"
#include "viewer/app/quillon_view.h"
#include "viewer/core/quillon_doc.h"
#include "viewer/core/resource.h"
#include "viewer/core/settings.h"
#include "viewer/platform/kernel/profile.h"

extern "C" const char* __lsan_default_suppressions() {
  // What the toolkit's libraries keep for the life of the process.
  return "leak:libfontconfig\nleak:libQt6\nleak:libglib\nleak:libdbus\n";
}

namespace {

using namespace quillon;

void ensure_application() {
  static QApplication* app = nullptr;
  if (app) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "test_viewer_ui";
  static char* argv[] = {name, nullptr};
  app = new QApplication(argc, argv);
}

void settle(int ms = 30) {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    QTest::qWait(ms / 5 + 1);
  }
}

tavtest::TiffPage page(int w, int h, int dpi) {
  return tavtest::bilevel_page(w, h, dpi, [](int x, int y) { return (x / 16 + y / 16) % 2 == 0; });
}

// A page whose strip is no JPEG: the decoder refuses it, so it is never drawn.
tavtest::TiffPage broken_page() {
  tavtest::TiffPage p = page(16, 16, 72);
  p.compression = 7;
  return p;
}

const std::string kSample = std::string(TAV_FIXTURES) + "/../../samples/job.spl";

// One run of the application on a file, with the settings folder in a temporary folder.
class Session {
 public:
  explicit Session(const std::string& file = kSample, bool second_argument = false) {
    ensure_application();
    g_nExitCode = 0;
    g_nRenderError = 0;
    setenv("TMPDIR", dir.path().c_str(), 1);
    ::mkdir(dir.file("Ostrel").c_str(), 0700);
    path = file == kSample ? dir.write("job.spl", tavtest::read_file(kSample)) : file;
    args = {"quillon", path};
    if (second_argument) args.push_back("nolimit");
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    argc = static_cast<int>(args.size());
    previous_sink = SetMessageBoxSink([this](const std::string& text) { messages.push_back(text); });
    app = std::make_unique<CQuillonApp>(argc, argv.data());
    started = app->InitInstance();
    settle();
  }
  ~Session() {
    exit_code = app->ExitInstance();
    app.reset();
    SetMessageBoxSink(previous_sink);
    unsetenv("TMPDIR");
  }
  CMainFrame* frame() const { return dynamic_cast<CMainFrame*>(app->m_pMainWnd); }
  CQuillonView* view() const { return dynamic_cast<CQuillonView*>(frame()->GetActiveView()); }
  CQuillonDoc* doc() const { return view()->GetDocument(); }
  void command(int id) {
    frame()->SendCommand(id);
    settle();
  }
  // The window shown and active, as the user's keys and clicks need it.
  bool show_active() {
    frame()->show();
    frame()->activateWindow();
    return QTest::qWaitForWindowActive(frame());
  }
  std::string write(const std::string& name, const std::vector<tavtest::TiffPage>& pages) {
    return dir.write(name, tavtest::tiff_bytes(pages));
  }

  tavtest::TempDir dir;
  std::string path;
  std::vector<std::string> args;
  std::vector<char*> argv;
  int argc = 0;
  std::unique_ptr<CQuillonApp> app;
  bool started = false;
  int exit_code = -1;
  std::vector<std::string> messages;
  MessageBoxSink previous_sink;
};

TEST(ViewerUi, LayoutTextsMenusAndKeys) {
  Session s;
  ASSERT_TRUE(s.started);
  CMainFrame* f = s.frame();
  EXPECT_EQ(f->windowTitle().toStdString(), "打印预览");
  // Tool bar: 11 items, the zoom box in item 2.
  std::vector<std::string> items;
  for (QAction* a : f->GetToolBar()->actions()) items.push_back(a->isSeparator() ? "-" : a->objectName().toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{"57607", "-", "32826", "32823", "32824", "32825", "-", "32783", "32782",
                                             "32781", "32784"}));
  EXPECT_EQ(f->GetToolBar()->iconSize(), QSize(24, 24));
  EXPECT_EQ(f->GetToolBar()->widgetForAction(f->FindAction(ID_FILE_PRINT))->size(), QSize(31, 30));
  QComboBox* box = f->GetZoomBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->width(), 110);
  std::vector<std::string> zooms;
  for (int i = 0; i < box->count(); ++i) zooms.push_back(box->itemText(i).toStdString());
  EXPECT_EQ(zooms, (std::vector<std::string>{"25%", "50%", "75%", "100%", "显示整个页面"}));
  EXPECT_EQ(f->FindAction(ID_VIEW_ZOOMIN)->toolTip().toStdString(), "放大");
  EXPECT_EQ(f->FindAction(ID_VIEW_ZOOMIN)->statusTip().toStdString(), "放大显示。");
  // Status bar of the sample job's first page.
  EXPECT_EQ(f->GetPaneText(1), "图像尺寸: 210mm× 297mm");
  EXPECT_EQ(f->GetPaneText(2), "1/ 3");
  EXPECT_EQ(box->currentText().toStdString(), std::to_string(s.doc()->DisplayZoom()) + "%");
  // Menus and accelerators.
  const QList<QAction*> menus = f->menuBar()->actions();
  ASSERT_EQ(menus.size(), 2);
  EXPECT_EQ(menus[0]->text().toStdString(), "显示(&V)");
  EXPECT_EQ(menus[1]->text().toStdString(), "打印(&P)");
  EXPECT_EQ(menus[1]->menu()->actions()[0]->text().toStdString(), "开始打印");
  EXPECT_EQ(menus[0]->menu()->actions().size(), 11);
  struct Key {
    int id;
    const char* key;
  };
  for (const Key& k : std::vector<Key>{{ID_VIEW_ZOOM, "Ctrl+M"},
                                       {ID_FILE_PRINT, "Ctrl+P"},
                                       {ID_VIEW_GOTOPAGE, "Ctrl+J"},
                                       {ID_VIEW_FIRSTPAGE, "Home"},
                                       {ID_VIEW_PREVPAGE, "PgUp"},
                                       {ID_VIEW_NEXTPAGE, "PgDown"},
                                       {ID_VIEW_LASTPAGE, "End"}})
    EXPECT_EQ(f->FindAction(k.id)->shortcut(), QKeySequence(k.key)) << k.id;
}

TEST(ViewerUi, PageCommandsEnableAtTheEnds) {
  Session s;
  ASSERT_TRUE(s.started);
  CMainFrame* f = s.frame();
  EXPECT_FALSE(f->FindAction(ID_VIEW_PREVPAGE)->isEnabled());
  EXPECT_TRUE(f->FindAction(ID_VIEW_NEXTPAGE)->isEnabled());
  s.command(ID_VIEW_LASTPAGE);
  EXPECT_EQ(s.doc()->GetPage(), 3);
  EXPECT_EQ(f->GetPaneText(2), "3/ 3");
  EXPECT_FALSE(f->FindAction(ID_VIEW_NEXTPAGE)->isEnabled());
  EXPECT_TRUE(f->FindAction(ID_VIEW_FIRSTPAGE)->isEnabled());
  s.command(ID_VIEW_ZOOM150);
  EXPECT_EQ(s.doc()->GetZoom(), 150);
  EXPECT_TRUE(f->FindAction(ID_VIEW_ZOOM150)->isChecked());
  s.command(ID_VIEW_ROTATE_RIGHT);
  EXPECT_EQ(s.doc()->GetRotation(), 90);
}

TEST(ViewerUi, ZoomBoxTyping) {
  Session s;
  ASSERT_TRUE(s.started);
  QComboBox* box = s.frame()->GetZoomBox();
  struct Case {
    const char* text;
    int zoom;  // 0: unchanged
    bool message;
  };
  const std::vector<Case> cases = {{"150", 150, false}, {"120%", 120, false}, {"150 %", 0, true},
                                   {"abc", 0, true},    {"0", 0, true},       {"201", 0, true},
                                   {"0150", 0, true},   {"400", 0, true},     {"显示整个页面", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int before = s.doc()->GetZoom();
    s.messages.clear();
    box->setEditText(QString::fromUtf8(c.text));
    s.view()->OnZoomComboKillFocus();
    settle();
    EXPECT_EQ(s.doc()->GetZoom(), c.zoom ? c.zoom : before);
    ASSERT_EQ(s.messages.size(), c.message ? 1u : 0u);
    if (c.message) {
      EXPECT_EQ(s.messages[0], "请填入一个在1和200之间的整数。");
    }
    EXPECT_EQ(box->currentText().toStdString(), std::to_string(s.doc()->DisplayZoom()) + "%");
  }
  // Choosing an item renders at its zoom.
  box->setCurrentIndex(1);
  s.view()->OnZoomComboSelEndOk();
  EXPECT_EQ(s.doc()->GetZoom(), 50);
  EXPECT_EQ(box->currentText().toStdString(), "50%");
}

// The zoom box as a user drives it: a click into its text, the text typed, then Enter, Tab or a
// click on the page. Typed values zoom (also ones the list does not hold, and ones a list item
// begins with), refused ones show the range message; the box then shows the shown zoom.
TEST(ViewerUi, ZoomBoxTypedWithTheKeys) {
  Session s;
  ASSERT_TRUE(s.started);
  ASSERT_TRUE(s.show_active());
  QComboBox* box = s.frame()->GetZoomBox();
  enum End { kEnter, kTab, kClickPage };
  struct Case {
    const char* text;
    End end;
    int zoom;  // 0: unchanged
    bool message;
  };
  const std::vector<Case> cases = {
      {"150", kEnter, 150, false}, {"120%", kTab, 120, false},     {"10", kEnter, 10, false},
      {"201", kEnter, 0, true},    {"abc", kTab, 0, true},         {"75", kClickPage, 75, false},
      {"50%", kEnter, 50, false},  {"150 %", kClickPage, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int before = s.doc()->GetZoom();
    s.messages.clear();
    QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(box->hasFocus());
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, QString::fromUtf8(c.text));
    if (c.end == kEnter) QTest::keyClick(box, Qt::Key_Return);
    if (c.end == kTab) QTest::keyClick(box, Qt::Key_Tab);
    if (c.end == kClickPage) QTest::mouseClick(s.view()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_FALSE(box->hasFocus());
    EXPECT_EQ(s.doc()->GetZoom(), c.zoom ? c.zoom : before);
    ASSERT_EQ(s.messages.size(), c.message ? 1u : 0u);
    if (c.message) {
      EXPECT_EQ(s.messages[0], "请填入一个在1和200之间的整数。");
    }
    EXPECT_EQ(box->currentText().toStdString(), std::to_string(s.doc()->DisplayZoom()) + "%");
  }
}

// The zoom box always shows the zoom drawn. A zoom picked from its list, then the zoom-in button:
// the box follows; a click on the page then changes nothing (it applied the stale text before).
TEST(ViewerUi, ZoomBoxFollowsTheZoomDrawnAndAClickOnThePageKeepsIt) {
  Session s;
  ASSERT_TRUE(s.started);
  ASSERT_TRUE(s.show_active());
  QComboBox* box = s.frame()->GetZoomBox();
  QWidget* zoom_in = s.frame()->GetToolBar()->widgetForAction(s.frame()->FindAction(ID_VIEW_ZOOMIN));
  ASSERT_NE(zoom_in, nullptr);
  const auto shown = [&]() { return std::to_string(s.doc()->DisplayZoom()) + "%"; };
  for (int item : {0, 4}) {  // "25%", then "显示整个页面"
    SCOPED_TRACE(item);
    QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
    settle();
    // Picked from the list as a user does: the list opened, the item clicked.
    box->showPopup();
    settle();
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(list->isVisible());
    const QRect r = list->visualRect(box->model()->index(item, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    settle();
    const int picked = s.doc()->DisplayZoom();
    if (item == 0) {
      EXPECT_EQ(picked, 25);
    }
    EXPECT_EQ(box->currentText().toStdString(), shown());
    QTest::mouseClick(zoom_in, Qt::LeftButton);
    settle();
    const int drawn = s.doc()->DisplayZoom();
    EXPECT_GT(drawn, picked);
    EXPECT_EQ(box->currentText().toStdString(), shown());
    QTest::mouseClick(s.view()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_EQ(s.doc()->DisplayZoom(), drawn);
    EXPECT_EQ(box->currentText().toStdString(), shown());
    EXPECT_TRUE(s.messages.empty());
  }
}

// "400%", "アンスケール2" and "アンスケール4" draw what they say and painting keeps it: on a
// 72-dpi page and on a 96-dpi page, where 400 % of the pixels shows as 533 %.
TEST(ViewerUi, LargeFixedZoomsDrawWhatTheySay) {
  for (int dpi : {72, 96}) {
    SCOPED_TRACE(dpi);
    tavtest::TempDir files;
    Session s(files.write("page.tif", tavtest::tiff_bytes({page(60, 90, dpi)})));
    ASSERT_TRUE(s.started);
    s.frame()->show();
    settle();
    struct Case {
      int id;
      int width;  // of the bitmap
    };
    for (const Case& c : {Case{ID_VIEW_ZOOM400, (60 * 400 * 72 + dpi * 50) / (dpi * 100)}, Case{ID_VIEW_UNSCALE2, 120},
                          Case{ID_VIEW_UNSCALE4, 240}}) {
      SCOPED_TRACE(c.id);
      s.command(ID_VIEW_ZOOM100);
      s.command(c.id);
      s.view()->viewport()->repaint();
      settle();
      EXPECT_EQ(s.doc()->GetTav().GetDibWidth(), static_cast<UINT>(c.width));
      EXPECT_TRUE(s.frame()->FindAction(c.id)->isChecked());
      EXPECT_EQ(s.frame()->GetZoomBox()->currentText().toStdString(), std::to_string(s.doc()->DisplayZoom()) + "%");
    }
    EXPECT_TRUE(s.messages.empty());
  }
}

// Fit to window and whole page fit the page as it is drawn after a quarter turn: the turned page
// lies inside the view and fills it in one direction.
TEST(ViewerUi, FitAndWholePageFitTheTurnedPage) {
  Session s;
  ASSERT_TRUE(s.started);
  s.frame()->show();
  settle();
  struct Case {
    int turn;
    int fit;
  };
  for (const Case& c : {Case{ID_VIEW_ROTATE_RIGHT, ID_VIEW_FITWINDOW}, Case{ID_VIEW_ROTATE_LEFT, ID_VIEW_WHOLEPAGE},
                        Case{ID_VIEW_ROTATE_180, ID_VIEW_WHOLEPAGE}, Case{ID_VIEW_ROTATE_RESET, ID_VIEW_FITWINDOW}}) {
    SCOPED_TRACE(c.turn);
    s.command(ID_VIEW_WHOLEPAGE);
    s.command(c.turn);
    s.command(c.fit);
    const CRect view = s.view()->GetClientRect();
    const double w = s.doc()->GetTav().GetDibWidth(), h = s.doc()->GetTav().GetDibHeight();
    EXPECT_LE(w, view.Width());
    EXPECT_LE(h, view.Height());
    EXPECT_GT(std::max(w / view.Width(), h / view.Height()), 0.97)
        << w << "x" << h << " in " << view.Width() << "x" << view.Height();
  }
}

// The tool bar's zoom-out steps down from a zoom above the steps: from "400%" and from
// "アンスケール4" (533 % of a 96-dpi page) to 200 %, and on from there.
TEST(ViewerUi, ZoomOutStepsDownFromAboveTheSteps) {
  tavtest::TempDir files;
  Session s(files.write("page.tif", tavtest::tiff_bytes({page(480, 600, 96)})));
  ASSERT_TRUE(s.started);
  s.frame()->show();
  settle();
  for (int id : {ID_VIEW_ZOOM400, ID_VIEW_UNSCALE4}) {
    SCOPED_TRACE(id);
    s.command(id);
    ASSERT_GT(s.doc()->DisplayZoom(), 200);
    EXPECT_TRUE(s.frame()->FindAction(ID_VIEW_ZOOMOUT)->isEnabled());
    s.command(ID_VIEW_ZOOMOUT);
    EXPECT_EQ(s.doc()->DisplayZoom(), 200);
    EXPECT_EQ(s.frame()->GetZoomBox()->currentText().toStdString(), "200%");
    s.command(ID_VIEW_ZOOMOUT);
    EXPECT_EQ(s.doc()->DisplayZoom(), 175);
  }
  EXPECT_TRUE(s.messages.empty());
}

// The bitmap lies inside `area` and fills it in one direction.
void expect_fitted(const CQuillonDoc& doc, int cx, int cy) {
  const double w = doc.GetTav().GetDibWidth(), h = doc.GetTav().GetDibHeight();
  EXPECT_LE(w, cx);
  EXPECT_LE(h, cy);
  EXPECT_GT(std::max(w / cx, h / cy), 0.97) << w << "x" << h << " in " << cx << "x" << cy;
}

// A fit taken while a larger zoom shows scroll bars fits the whole client area, as one taken
// without them does; so does a fit after a quarter turn that follows.
TEST(ViewerUi, FitAfterALargeZoomIgnoresItsScrollBars) {
  Session s;
  ASSERT_TRUE(s.started);
  s.frame()->show();
  settle();
  for (int fit : {ID_VIEW_FITWINDOW, ID_VIEW_WHOLEPAGE}) {
    for (int turn : {0, ID_VIEW_ROTATE_RIGHT}) {
      SCOPED_TRACE(std::to_string(fit) + " after " + std::to_string(turn));
      s.command(ID_VIEW_ROTATE_RESET);
      if (turn) s.command(turn);
      s.command(fit);
      const int zoom = s.doc()->GetZoom();
      const UINT width = s.doc()->GetTav().GetDibWidth(), height = s.doc()->GetTav().GetDibHeight();
      s.command(ID_VIEW_UNSCALE4);
      ASSERT_LT(s.view()->GetClientRect().Width(), s.view()->GetClientRectWithoutBars().Width());
      s.command(fit);
      EXPECT_EQ(s.doc()->GetZoom(), zoom);
      EXPECT_EQ(s.doc()->GetTav().GetDibWidth(), width);
      EXPECT_EQ(s.doc()->GetTav().GetDibHeight(), height);
      const CRect area = s.view()->GetClientRect();
      EXPECT_EQ(area.Width(), s.view()->GetClientRectWithoutBars().Width());
      expect_fitted(*s.doc(), area.Width(), area.Height());
    }
  }
}

// Faxes of unequal resolution open fitted to their physical size, and so does each page of a
// file that mixes them, on a page change and by fitting.
TEST(ViewerUi, UnequalResolutionFaxesOpenFitted) {
  const auto fax = [](int h, int y_dpi) {
    tavtest::TiffPage p = page(1728, h, 204);
    p.y_dpi = y_dpi;
    return p;
  };
  struct Case {
    const char* name;
    std::vector<tavtest::TiffPage> pages;
  };
  const std::vector<Case> cases = {
      {"204 x 98", {fax(1145, 98)}},
      {"204 x 196", {fax(2290, 196)}},
      {"mixed", {fax(1145, 98), fax(2290, 196), page(1728, 2339, 200)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::TempDir files;
    Session s(files.write("fax.tif", tavtest::tiff_bytes(c.pages)));
    ASSERT_TRUE(s.started);
    s.frame()->show();
    settle();
    const CSize opened = s.doc()->GetFitSize();
    for (std::size_t p = 1; p <= c.pages.size(); ++p) {
      SCOPED_TRACE(p);
      ASSERT_EQ(s.doc()->GetPage(), static_cast<int>(p));
      if (p == 1) {
        expect_fitted(*s.doc(), opened.cx, opened.cy);
      } else {
        expect_fitted(*s.doc(), s.doc()->GetFitSize().cx, s.doc()->GetFitSize().cy);
      }
      s.command(ID_VIEW_FITWINDOW);
      const CRect area = s.view()->GetClientRect();
      expect_fitted(*s.doc(), area.Width(), area.Height());
      s.command(ID_VIEW_NEXTPAGE);
    }
    EXPECT_TRUE(s.messages.empty());
  }
}

// Pages of a pixel: drawn at their least size with no message, and Page Down goes on through the
// job; a page that cannot be drawn at all does not stop the pages after it either.
TEST(ViewerUi, TinyAndUndrawablePagesKeepTheNavigation) {
  const tavtest::TiffPage broken = broken_page();
  struct Case {
    const char* name;
    std::vector<tavtest::TiffPage> pages;
    std::size_t messages;
  };
  const std::vector<Case> cases = {
      {"1x1 at 400 dpi", {page(1, 1, 400), page(100, 100, 96), page(1, 1, 400)}, 0},
      {"3x2 at 96 dpi", {page(3, 2, 96), page(1, 1, 96), page(100, 100, 96)}, 0},
      {"undrawable first", {broken, page(100, 100, 96), page(1, 1, 400)}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::TempDir files;
    Session s(files.write("tiny.tif", tavtest::tiff_bytes(c.pages)));
    ASSERT_TRUE(s.started);
    ASSERT_TRUE(s.show_active());
    settle(60);
    for (int p = 1; p <= 3; ++p) {
      SCOPED_TRACE(p);
      EXPECT_EQ(s.doc()->GetPage(), p);
      EXPECT_EQ(s.frame()->GetPaneText(2), std::to_string(p) + "/ 3");
      if (p > 1 || c.messages == 0) {
        EXPECT_GE(s.doc()->GetTav().GetDibWidth(), 1u);
        EXPECT_NE(s.doc()->GetState(), 0);
      }
      QTest::keyClick(s.view(), Qt::Key_PageDown);
      settle();
    }
    EXPECT_EQ(s.doc()->GetPage(), 3);
    EXPECT_EQ(s.messages.size(), c.messages);
  }
}

TEST(ViewerUi, RenderFailureIsShownOnceAndRetried) {
  const tavtest::TiffPage broken = broken_page();
  tavtest::TempDir files;
  Session s(files.write("bad.tif", tavtest::tiff_bytes({broken})));
  ASSERT_TRUE(s.started);
  s.frame()->show();
  settle(100);
  ASSERT_GE(s.messages.size(), 1u);
  EXPECT_EQ(s.messages[0], "无法显示输出预览。指定的图像超过可显示的最大尺寸。");
  EXPECT_EQ(g_nRenderError, 0);
  // A page that never renders does not keep asking.
  const std::size_t count = s.messages.size();
  for (int i = 0; i < 5; ++i) {
    s.view()->viewport()->repaint();
    settle();
  }
  EXPECT_LE(s.messages.size(), count + 1);
}

TEST(ViewerUi, PaperTooLargeMessageOnceWithTheLimit) {
  tavtest::TempDir files;
  const std::string tall = files.write("tall.tif", tavtest::tiff_bytes({page(100, 3685, 72)}));
  {
    Session s(tall);
    ASSERT_TRUE(s.started);
    s.frame()->show();
    for (int i = 0; i < 3; ++i) {
      s.view()->viewport()->repaint();
      settle();
    }
    EXPECT_EQ(s.doc()->GetState(), 0);
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_EQ(s.messages[0], "由于[打印纸张尺寸]超出显示范围，\n因此，无法显示打印预览。");
  }
  Session lifted(tall, true);
  ASSERT_TRUE(lifted.started);
  EXPECT_NE(lifted.doc()->GetState(), 0);
  EXPECT_TRUE(lifted.messages.empty());
}

TEST(ViewerUi, GreyBackgroundAndPage) {
  tavtest::TempDir files;
  Session s(files.write("small.tif", tavtest::tiff_bytes({page(100, 100, 72)})));
  ASSERT_TRUE(s.started);
  s.frame()->resize(800, 700);
  s.frame()->show();
  settle(50);
  const QImage shot = s.view()->viewport()->grab().toImage();
  const UINT dib_w = s.doc()->GetTav().GetDibWidth();
  ASSERT_LT(static_cast<int>(dib_w) + 10, shot.width());
  EXPECT_EQ(QColor(shot.pixel(shot.width() - 5, 5)), QColor(192, 192, 192));
  EXPECT_EQ(QColor(shot.pixel(1, 1)), QColor(0, 0, 0));  // the page's first square is ink
}

// An image-only PDF named on the command line opens through format identification: its pages
// are counted and its first page is drawn.
TEST(ViewerUi, OpensAnImageOnlyPdfNamedOnTheCommandLine) {
  tavtest::TempDir files;
  const std::string pdf =
      files.write("three.pdf", tavtest::read_file(std::string(TAV_FIXTURES) + "/pdfpage/three_pages.pdf"));
  Session s(pdf);
  ASSERT_TRUE(s.started);
  EXPECT_EQ(s.doc()->GetPathName(), pdf);
  EXPECT_EQ(s.frame()->GetPaneText(2), "1/ 3");
  s.frame()->resize(800, 700);
  s.frame()->show();
  settle(50);
  EXPECT_GT(s.doc()->GetTav().GetDibWidth(), 0u);
  EXPECT_EQ(g_nRenderError, 0);
  EXPECT_TRUE(s.messages.empty());
}

TEST(ViewerUi, OpensAnImageOnlyPdfDroppedOnIt) {
  Session s;
  ASSERT_TRUE(s.started);
  const std::string pdf =
      s.dir.write("dropped.pdf", tavtest::read_file(std::string(TAV_FIXTURES) + "/pdfpage/three_pages.pdf"));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(pdf))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(s.view()->viewport(), &enter);
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(s.view()->viewport(), &drop);
  settle();
  EXPECT_EQ(s.doc()->GetPathName(), pdf);
  EXPECT_EQ(s.frame()->GetPaneText(2), "1/ 3");
  EXPECT_GT(s.doc()->GetTav().GetDibWidth(), 0u);
}

TEST(ViewerUi, DroppedFileReplacesTheJob) {
  Session s;
  ASSERT_TRUE(s.started);
  const std::string temporary = s.doc()->GetTempTiff();
  ASSERT_TRUE(std::filesystem::exists(temporary));
  const std::string tiff = s.write("dropped.tif", {page(200, 300, 100)});
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(tiff))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(s.view()->viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(s.view()->viewport(), &drop);
  settle();
  EXPECT_EQ(s.doc()->GetPathName(), tiff);
  EXPECT_FALSE(std::filesystem::exists(temporary));
  EXPECT_EQ(s.frame()->GetPaneText(2), "1/ 1");
}

TEST(ViewerUi, CloseStoresTheWindowAndPrintAnswersOne) {
  std::string ini, temporary;
  {
    Session s;
    ASSERT_TRUE(s.started);
    ini = s.dir.file("Ostrel/Ostrel.ini");
    temporary = s.doc()->GetTempTiff();
    s.frame()->setGeometry(100, 120, 640, 500);
    s.frame()->showMaximized();
    settle();
    s.frame()->close();
    settle();
    EXPECT_EQ(GetPrivateProfileIntA(kWindowInfo, kWindowFlag, -1, ini), 3);
    EXPECT_EQ(GetPrivateProfileIntA(kWindowInfo, kXSizeWindow, -1, ini), 640);
    EXPECT_EQ(GetPrivateProfileIntA(kWindowInfo, kYPoint, -1, ini), 120);
    EXPECT_GT(GetPrivateProfileIntA(kWindowInfo, kXSizeImage, -1, ini), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(temporary));
  int printed = -1;
  {
    Session s;
    ASSERT_TRUE(s.started);
    temporary = s.doc()->GetTempTiff();
    s.command(ID_FILE_PRINT);
    settle(50);
    EXPECT_FALSE(s.frame()->isVisible());
    printed = s.app->ExitInstance();
  }
  EXPECT_EQ(printed, 1);
  EXPECT_FALSE(std::filesystem::exists(temporary));
}

TEST(ViewerUi, StartUpWithoutFileOrWithAMissingOne) {
  ensure_application();
  g_nExitCode = 0;
  tavtest::TempDir dir;
  std::vector<std::string> messages;
  MessageBoxSink old = SetMessageBoxSink([&](const std::string& t) { messages.push_back(t); });
  {
    int argc = 1;
    char name[] = "quillon";
    char* argv[] = {name, nullptr};
    CQuillonApp app(argc, argv);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(app.ExitInstance(), 0);
  }
  {
    std::string missing = dir.file("missing.spl");
    int argc = 2;
    char name[] = "quillon";
    char* argv[] = {name, missing.data(), nullptr};
    CQuillonApp app(argc, argv);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitInstance(), 0);
  }
  EXPECT_EQ(messages.size(), 1u);
  SetMessageBoxSink(old);
}

TEST(ViewerUi, ZoomDialogByControlId) {
  ensure_application();
  std::vector<std::string> messages;
  MessageBoxSink old = SetMessageBoxSink([&](const std::string& t) { messages.push_back(t); });
  auto checked = [](CDialog& d, int id) { return qobject_cast<QAbstractButton*>(d.GetDlgItem(id))->isChecked(); };
  {
    CViewDialog fit(200, nullptr);
    fit.m_nChoice = 4;
    fit.OnInitDialog();
    EXPECT_TRUE(checked(fit, 1073));
    EXPECT_EQ(fit.windowTitle().toStdString(), "设定显示比例");
    EXPECT_EQ(qobject_cast<QAbstractButton*>(fit.GetDlgItem(1073))->text().toStdString(), "显示整个页面(&0)");
  }
  CViewDialog d(200, nullptr);
  d.m_nChoice = 5;
  d.m_nValue = 150;
  d.OnInitDialog();
  EXPECT_TRUE(checked(d, 1074));
  EXPECT_EQ(d.GetDlgItemText(1000), "150");
  qobject_cast<QAbstractButton*>(d.GetDlgItem(1069))->setChecked(true);
  QFocusEvent in(QEvent::FocusIn);
  QApplication::sendEvent(d.GetDlgItem(1000), &in);
  EXPECT_TRUE(checked(d, 1074));  // focus on the value checks "specify"
  d.SetDlgItemText(1000, "201");
  d.OnOK();
  EXPECT_NE(d.result(), QDialog::Accepted);
  EXPECT_EQ(messages.size(), 1u);
  d.SetDlgItemText(1000, "200");
  d.OnOK();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.m_nValue, 200u);
  SetMessageBoxSink(old);
}

TEST(ViewerUi, GoToPageDialogRefusesOutOfRange) {
  ensure_application();
  std::vector<std::string> messages;
  MessageBoxSink old = SetMessageBoxSink([&](const std::string& t) { messages.push_back(t); });
  CMakeBmpDlg d(nullptr);
  d.m_strCaption = FormatString(IDS_GOTO_CAPTION, 3);
  d.m_nPages = 3;
  d.m_nPage = 1;
  d.OnInitDialog();
  EXPECT_EQ(d.GetDlgItemText(1081), "页/ 3页中(&P)");
  EXPECT_FALSE(d.GetDlgItem(1031)->isVisible());
  for (const char* bad : {"0", "4", "x"}) {
    d.SetDlgItemText(1080, bad);
    d.OnOK();
    EXPECT_NE(d.result(), QDialog::Accepted) << bad;
  }
  EXPECT_EQ(messages.size(), 3u);
  d.SetDlgItemText(1080, "2");
  d.OnOK();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.m_nPage, 2u);
  SetMessageBoxSink(old);

  // Through the command: the dialog comes up, takes 3 and the document moves there.
  Session s;
  ASSERT_TRUE(s.started);
  QTimer::singleShot(50, [&]() {
    auto* dlg = dynamic_cast<CMakeBmpDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    dlg->SetDlgItemText(1080, "3");
    dlg->OnOK();
  });
  s.command(ID_VIEW_GOTOPAGE);
  EXPECT_EQ(s.doc()->GetPage(), 3);
}

TEST(ViewerUi, ImageAttributesDialog) {
  tavtest::TempDir files;
  tavtest::TiffPage p = page(300, 200, 0);  // no resolution in the file
  p.software = "spool converter";
  Session s(files.write("nodpi.tif", tavtest::tiff_bytes({p})));
  ASSERT_TRUE(s.started);
  CInfoDialog d(s.view());
  d.m_strInfo = s.doc()->GetTav().GetInfoText();
  d.OnInitDialog();
  EXPECT_EQ(d.windowTitle().toStdString(), "画像属性情報");
  EXPECT_EQ(d.GetDlgItemText(1004), s.doc()->GetPathName());
  EXPECT_EQ(d.GetDlgItemText(1006), "TIFF");
  EXPECT_EQ(d.GetDlgItemText(1016), "Raw");
  EXPECT_EQ(d.GetDlgItemText(1014), "1");
  EXPECT_EQ(d.GetDlgItemText(1015), "1");
  EXPECT_EQ(d.GetDlgItemText(1017), "0");
  EXPECT_EQ(d.GetDlgItemText(1018), "0");
  EXPECT_EQ(d.GetDlgItemText(1022), "300");
  EXPECT_EQ(d.GetDlgItemText(1029), "1");
  EXPECT_EQ(d.GetDlgItemText(1067), "spool converter");
  EXPECT_EQ(d.GetDlgItemText(1003), "画像ファイル名：");
}

}  // namespace

TEST(ViewerUi, ExportDialogByControlIdAndFromTheMenu) {
  ensure_application();
  std::vector<std::string> messages;
  MessageBoxSink old = SetMessageBoxSink([&](const std::string& t) { messages.push_back(t); });
  auto checked = [](CDialog& d, int id) { return qobject_cast<QAbstractButton*>(d.GetDlgItem(id))->isChecked(); };
  {
    CMakeTfxpmDlg d(nullptr);
    const ExportChoices c = ExportChoicesInRange({});
    d.m_strOutput = c.output;
    d.m_nFgReduction = c.fg_reduction, d.m_nBgReduction = c.bg_reduction, d.m_nDocType = c.document_type;
    d.m_nMask = c.mask, d.m_nFgCoding = c.fg_coding, d.m_nBgCoding = c.bg_coding;
    d.m_nFgSampling = c.fg_sampling, d.m_nBgSampling = c.bg_sampling;
    d.m_nFgQuality = static_cast<unsigned>(c.fg_quality), d.m_nBgQuality = static_cast<unsigned>(c.bg_quality);
    d.OnInitDialog();
    EXPECT_EQ(d.windowTitle().toStdString(), "TIFF-FX Profile-M 生成???????");
    EXPECT_EQ(d.objectName().toStdString(), "132");
    for (int id : {1033, 1037, 1042, 1046, 1052, 1055, 1059, 1063}) EXPECT_TRUE(checked(d, id)) << id;
    for (int id : {1032, 1036, 1040, 1043, 1051, 1054, 1057, 1061}) EXPECT_FALSE(checked(d, id)) << id;
    EXPECT_EQ(qobject_cast<QAbstractButton*>(d.GetDlgItem(1047))->text().toStdString(), "JBIG(T.85)");
    EXPECT_EQ(qobject_cast<QAbstractButton*>(d.GetDlgItem(1060))->text().toStdString(), "411（横1/4）");
    EXPECT_EQ(d.GetDlgItemText(1031), "c:\\out.tif");
    EXPECT_EQ(d.GetDlgItemText(1065), "50");
    EXPECT_EQ(d.GetDlgItemText(1066), "50");
    EXPECT_EQ(qobject_cast<QAbstractButton*>(d.GetDlgItem(2))->text().toStdString(), "?????");
    for (const char* bad : {"0", "101"}) {
      d.SetDlgItemText(1066, bad);
      d.OnOK();
      EXPECT_NE(d.result(), QDialog::Accepted) << bad;
    }
    EXPECT_EQ(messages.size(), 2u);
    d.SetDlgItemText(1066, "80");
    qobject_cast<QAbstractButton*>(d.GetDlgItem(1035))->setChecked(true);
    d.OnOK();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.m_nBgQuality, 80u);
    EXPECT_EQ(d.m_nFgReduction, 3);
  }
  SetMessageBoxSink(old);

  // From the view's menu on the sample job: the choices are remembered and the export runs.
  Session s;
  ASSERT_TRUE(s.started);
  const std::string out = s.dir.file("exported.tif");
  QTimer::singleShot(50, [&]() {
    auto* dlg = dynamic_cast<CMakeTfxpmDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    dlg->SetDlgItemText(1031, out);
    qobject_cast<QAbstractButton*>(dlg->GetDlgItem(1040))->setChecked(true);
    dlg->OnOK();
  });
  QAction* action = s.frame()->FindAction(ID_FILE_EXPORT_TIFFFX);
  ASSERT_NE(action, nullptr);
  // The view's context menu offers it, last.
  EXPECT_EQ(s.view()->contextMenuPolicy(), Qt::ActionsContextMenu);
  ASSERT_FALSE(s.view()->actions().isEmpty());
  EXPECT_EQ(s.view()->actions().back(), action);
  EXPECT_EQ(action->text().toStdString(), "TIFF-FX Profile-M 生成???????");
  action->trigger();
  settle();
  EXPECT_EQ(s.view()->m_export.output, out);
  EXPECT_EQ(s.view()->m_export.document_type, 0);
  EXPECT_EQ(s.view()->m_export.mask, 3);
  EXPECT_EQ(s.doc()->m_nExportPages, 3) << s.doc()->GetPathName() << " " << s.doc()->GetPageCount();
  // The file holds the job's three pages.
  FileInputStorage exported;
  ASSERT_TRUE(exported.open(out));
  std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&exported, 1));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->page_count(), 3);
}

// The view's context menu: every item is named by its command's text and does what it says; the
// zoom items zoom to the percentage they show (on a 72-dpi page pixels and percentages agree),
// 400 % included: painting keeps a zoom a command offers.
TEST(ViewerUi, ContextMenuItemsAreNamedAndDoWhatTheySay) {
  tavtest::TempDir files;
  Session s(files.write("two.tif", tavtest::tiff_bytes({page(200, 300, 72), page(200, 300, 72)})));
  ASSERT_TRUE(s.started);
  s.frame()->show();
  settle();
  struct Item {
    int id;
    const char* text;
    int zoom;  // after the item and its painting (0: not a zoom item)
  };
  const std::vector<Item> items = {
      {ID_VIEW_FITWINDOW, "画面サイズに合わせる", 0},
      {ID_VIEW_ZOOM25, "25%", 25},
      {ID_VIEW_ZOOM50, "50%", 50},
      {ID_VIEW_ZOOM75, "75%", 75},
      {ID_VIEW_ZOOM100, "100%", 100},
      {ID_VIEW_ZOOM150, "150%", 150},
      {ID_VIEW_ZOOM200, "200%", 200},
      {ID_VIEW_ZOOM400, "400%", 400},
      {ID_VIEW_UNSCALE1, "アンスケール1", 100},
      {ID_VIEW_UNSCALE2, "アンスケール2", 200},
      {ID_VIEW_UNSCALE4, "アンスケール4", 400},
      {ID_VIEW_ROTATE_RESET, "初期状態に戻す", 0},
      {ID_VIEW_ROTATE_RIGHT, "右90度回転(表示ページ）", 0},
      {ID_VIEW_ROTATE_LEFT, "左90度回転（表示ページ）", 0},
      {ID_VIEW_ROTATE_180, "180度回転（表示ページ）", 0},
      {ID_VIEW_ROTATE_RIGHT_ALL, "右90度回転（全ページ）", 0},
      {ID_VIEW_ROTATE_LEFT_ALL, "左90度回転（全ページ）", 0},
      {ID_VIEW_ROTATE_180_ALL, "180度回転（全ページ）", 0},
      {ID_VIEW_IMAGEINFO, "画像属性情報", 0},
      {ID_FILE_EXPORT_TIFFFX, "TIFF-FX Profile-M 生成???????", 0},
  };
  const QList<QAction*> menu = s.view()->actions();
  ASSERT_EQ(menu.size(), static_cast<int>(items.size()));
  for (int i = 0; i < menu.size(); ++i) {
    const Item& item = items[static_cast<std::size_t>(i)];
    SCOPED_TRACE(item.id);
    EXPECT_EQ(menu[i]->objectName().toStdString(), std::to_string(item.id));
    EXPECT_EQ(menu[i]->text().toStdString(), item.text);
    if (!item.zoom) continue;
    menu[i]->trigger();
    settle();
    EXPECT_EQ(s.doc()->GetZoom(), item.zoom);
    EXPECT_EQ(s.doc()->DisplayZoom(), item.zoom);
    EXPECT_TRUE(menu[i]->isChecked());
  }
  // The turns of every page stay across a page change.
  s.frame()->FindAction(ID_VIEW_ROTATE_RIGHT_ALL)->trigger();
  s.command(ID_VIEW_NEXTPAGE);
  EXPECT_EQ(s.doc()->GetRotation(), 90);
}

// Pages of every sample form the readers hand out open and show with no message (16-bit, 2-bit,
// 32-bit, with alpha, a 1-bit palette, old-style JPEG with no RowsPerStrip); a page of
// floating-point samples and a page the library cannot read (a T.4 page without EOLs) each show
// the message that says so, once, and not the size message.
TEST(ViewerUi, EveryFormIsShownAndAFormThatCannotBeSaysSo) {
  const std::string dir = std::string(TAV_FIXTURES) + "/viewer/";
  struct Case {
    const char* name;
    const char* message;  // none: shown
  };
  const std::vector<Case> cases = {{"rgb16.tif", nullptr},          {"gray16.tif", nullptr},
                                   {"gray2.tif", nullptr},          {"rgb32.tif", nullptr},
                                   {"graya.tif", nullptr},          {"rgba16.tif", nullptr},
                                   {"palette1.tif", nullptr},       {"ojpeg.tif", nullptr},
                                   {"float.tif", kUnshownFormText}, {"g3noeol.tif", kUnreadPageText}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(dir + c.name);
    ASSERT_TRUE(s.started);
    s.frame()->show();
    settle(100);
    if (!c.message) {
      EXPECT_NE(s.doc()->GetState(), CQuillonDoc::kNothing);
      EXPECT_GT(s.doc()->GetTav().GetDibWidth(), 0u);
      EXPECT_TRUE(s.messages.empty());
    } else {
      EXPECT_EQ(s.doc()->GetTav().GetDib(), nullptr);
      ASSERT_EQ(s.messages.size(), 1u);
      EXPECT_EQ(s.messages[0], c.message);
    }
  }
}

// SIGTERM, SIGHUP and SIGINT end the program the way closing the window does: the settings are
// written, the temporary TIFF is removed and the exit code is 0, also with a dialog open.
TEST(ViewerUi, EndingSignalsCloseTheWindowAndRemoveTheTemporaryTiff) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    std::string temporary, ini;
    int code = -1;
    {
      Session s;
      ASSERT_TRUE(s.started);
      s.frame()->show();
      settle();
      temporary = s.doc()->GetTempTiff();
      ini = s.dir.file("Ostrel/Ostrel.ini");
      ASSERT_TRUE(std::filesystem::exists(temporary));
      if (sig == SIGHUP) {
        // The go-to-page dialog is open when the signal comes.
        QTimer::singleShot(50, []() { ::kill(::getpid(), SIGHUP); });
        s.command(ID_VIEW_GOTOPAGE);
      } else {
        ::kill(::getpid(), sig);
      }
      settle(100);
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
      EXPECT_FALSE(s.frame()->isVisible());
      code = s.app->ExitInstance();
      EXPECT_FALSE(std::filesystem::exists(temporary));
      EXPECT_GT(GetPrivateProfileIntA(kWindowInfo, kXSizeImage, -1, ini), 0);
    }
    EXPECT_EQ(code, 0);
  }
}

// SIGTERM while the export writes its first page: the export stops inside that page, removes
// what it wrote and tells nothing; the window then closes as for any ending signal.
TEST(ViewerUi, EndingSignalDuringTheExportStopsItAndRemovesItsOutput) {
  std::string temporary, out;
  {
    Session s;
    ASSERT_TRUE(s.started);
    s.frame()->show();
    settle();
    temporary = s.doc()->GetTempTiff();
    out = s.dir.file("exported.tif");
    // The export holds the event loop; the signal comes from beside it, once the page is begun.
    std::atomic<bool> sent{false};
    std::thread signaller([&]() {
      for (int i = 0; i < 60000 && !sent; ++i) {
        std::error_code e;
        if (std::filesystem::file_size(out, e) > 0 && !e) {
          ::kill(::getpid(), SIGTERM);
          sent = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    QTimer::singleShot(50, [&]() {
      auto* dlg = dynamic_cast<CMakeTfxpmDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(dlg, nullptr);
      dlg->SetDlgItemText(1031, out);
      dlg->OnOK();
    });
    s.command(ID_FILE_EXPORT_TIFFFX);
    sent = true;
    signaller.join();
    EXPECT_EQ(s.doc()->m_nExportPages, 3);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_TRUE(s.messages.empty());
    settle(100);
    EXPECT_FALSE(s.frame()->isVisible());
    EXPECT_EQ(s.app->ExitInstance(), 0);
    EXPECT_FALSE(std::filesystem::exists(temporary));
  }
}

// A failed export (foreground reduction "1/3") tells the user and leaves no file.
TEST(ViewerUi, FailedExportIsToldAndLeavesNoFile) {
  Session s;
  ASSERT_TRUE(s.started);
  const std::string out = s.dir.file("failed.tif");
  QTimer::singleShot(50, [&]() {
    auto* dlg = dynamic_cast<CMakeTfxpmDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    dlg->SetDlgItemText(1031, out);
    qobject_cast<QAbstractButton*>(dlg->GetDlgItem(1034))->setChecked(true);  // FG "1/3"
    dlg->OnOK();
  });
  s.command(ID_FILE_EXPORT_TIFFFX);
  ASSERT_EQ(s.messages.size(), 1u);
  EXPECT_EQ(s.messages[0], kExportFailedText);
  EXPECT_FALSE(std::filesystem::exists(out));
}

// The mnemonics of the go-to-page caption and the zoom dialog's label are mnemonics: shown
// underlined, not as "(&P)", and Alt+P goes to the edit they name. The framework's own messages
// are in the interface's language.
TEST(ViewerUi, DialogMnemonicsAndMessagesInTheInterfacesLanguage) {
  ensure_application();
  std::vector<std::string> messages;
  MessageBoxSink old = SetMessageBoxSink([&](const std::string& t) { messages.push_back(t); });
  {
    CMakeBmpDlg d(nullptr);
    d.m_strCaption = FormatString(IDS_GOTO_CAPTION, 3);
    d.m_nPages = 3;
    d.OnInitDialog();
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    auto* caption = qobject_cast<QLabel*>(d.GetDlgItem(1081));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->buddy(), d.GetDlgItem(1080));
    d.GetDlgItem(1)->setFocus();
    QTest::keyClick(&d, Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(d.GetDlgItem(1080)->hasFocus());
    d.SetDlgItemText(1080, "4");
    d.OnOK();
    d.SetDlgItemText(1080, "x");
    d.OnOK();
    EXPECT_EQ(messages, (std::vector<std::string>{"请填入一个在1和3之间的整数。", "请填入一个整数。"}));
  }
  {
    CViewDialog d(200, nullptr);
    d.OnInitDialog();
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    auto* label = qobject_cast<QLabel*>(d.GetDlgItem(1001));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->buddy(), d.GetDlgItem(1000));
    d.GetDlgItem(1)->setFocus();
    QTest::keyClick(&d, Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(d.GetDlgItem(1000)->hasFocus());
  }
  SetMessageBoxSink(old);
  // A file that cannot be opened.
  Session s("/nonexistent/job.spl");
  EXPECT_FALSE(s.started);
  ASSERT_EQ(s.messages.size(), 1u);
  EXPECT_EQ(s.messages[0], std::string(kCannotOpenText) + "/nonexistent/job.spl");
}
