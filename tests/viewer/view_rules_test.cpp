// The view's rules without a window: command enabling and checks, typed zoom texts, the zoom
// dialog's preset and the status-bar texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tiff_bytes.h"
#include "viewer/core/quillon_doc.h"
#include "viewer/core/resource.h"
#include "viewer/core/view_rules.h"

namespace {

using namespace quillon;

// A sparse pattern of ink; the tests here depend on the size and resolution, not on the picture.
tavtest::TiffPage page(int w, int h, int dpi) {
  return tavtest::bilevel_page(w, h, dpi, [](int x, int y) { return (x * y) % 11 == 0; });
}

TEST(ViewRules, TypedZoomTexts) {
  struct Case {
    const char* text;
    ZoomEntry::Kind kind;
    int value;
  };
  // The table below keeps only a pointer into this string, so it has to outlive the cases.
  const std::string whole = LoadString(IDS_WHOLE_PAGE);
  // Accepted are whole numbers from 1 to 200 without a leading zero, followed by at most one "%"
  // and no blank. The shown zoom, 78, and the whole-page text ask for no new zoom. The 14-digit
  // number must be refused, not wrapped into the range.
  const std::vector<Case> cases = {
      {"150", ZoomEntry::kSetZoom, 150},      {"150%", ZoomEntry::kSetZoom, 150},
      {"150 %", ZoomEntry::kRangeMessage, 0}, {"abc", ZoomEntry::kRangeMessage, 0},
      {"0", ZoomEntry::kRangeMessage, 0},     {"201", ZoomEntry::kRangeMessage, 0},
      {"0150", ZoomEntry::kRangeMessage, 0},  {whole.c_str(), ZoomEntry::kShowCurrent, 0},
      {"78", ZoomEntry::kShowCurrent, 0},     {"78%", ZoomEntry::kShowCurrent, 0},
      {"", ZoomEntry::kRangeMessage, 0},      {"200", ZoomEntry::kSetZoom, 200},
      {"1", ZoomEntry::kSetZoom, 1},          {"99999999999999", ZoomEntry::kRangeMessage, 0},
      {"150%%", ZoomEntry::kRangeMessage, 0},
  };
  for (const Case& c : cases) {
    // 78 plays the zoom now shown and 200 the largest one allowed.
    const ZoomEntry e = ParseZoomText(c.text, 78, 200);
    EXPECT_EQ(e.kind, c.kind) << c.text;
    if (c.kind == ZoomEntry::kSetZoom) {
      EXPECT_EQ(e.value, c.value) << c.text;
    }
  }
  EXPECT_EQ(FormatString(IDS_ZOOM_RANGE, 150), "请填入一个在1和150之间的整数。");
  EXPECT_EQ(FormatString(IDS_GOTO_CAPTION, 300), "页/ 300页中(&P)");
}

TEST(ViewRules, CommandEnableAndCheckTable) {
  tavtest::TempDir dir;
  CQuillonDoc doc(dir.file("none.ini"), 2);
  const std::string path =
      dir.write("three.tif", tavtest::tiff_bytes({page(720, 720, 72), page(720, 720, 72), page(720, 720, 72)}));
  struct Case {
    int id;
    bool enabled_empty;  // nothing opened
    bool enabled_first;  // page 1 of 3 at fit zoom
    bool enabled_last;   // page 3 of 3
  };
  // Printing, IDOK, image information and the export are enabled even with nothing opened.
  // ID_APP_EXIT stays disabled in all three states.
  const std::vector<Case> cases = {
      {ID_FILE_PRINT, true, true, true},
      {ID_VIEW_ZOOM, false, true, true},
      {ID_VIEW_FITWINDOW, false, true, true},
      {ID_VIEW_ZOOM150, false, true, true},
      {ID_VIEW_UNSCALE2, false, true, true},
      {ID_VIEW_ZOOMOUT, false, true, true},
      {ID_VIEW_WHOLEPAGE, false, true, true},
      {ID_VIEW_ZOOMIN, false, true, true},
      {ID_VIEW_FIRSTPAGE, false, false, true},
      {ID_VIEW_PREVPAGE, false, false, true},
      {ID_VIEW_NEXTPAGE, false, true, false},
      {ID_VIEW_LASTPAGE, false, true, false},
      {ID_VIEW_GOTOPAGE, false, true, true},
      {ID_ZOOM_COMBO, false, true, true},
      {IDOK, true, true, true},
      {ID_VIEW_IMAGEINFO, true, true, true},
      {ID_FILE_EXPORT_TIFFFX, true, true, true},
      {ID_VIEW_ROTATE_RIGHT, false, true, true},
      {ID_VIEW_ROTATE_RIGHT_ALL, false, true, true},
      {ID_APP_EXIT, false, false, false},
  };
  const ZoomChecks checks;
  // This pass has to run before the open below, as it needs the document still empty.
  for (const Case& c : cases) EXPECT_EQ(CommandState(c.id, doc, checks).enabled, c.enabled_empty) << c.id;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  for (const Case& c : cases) EXPECT_EQ(CommandState(c.id, doc, checks).enabled, c.enabled_first) << c.id;
  // The argument 2 lands on page 3, as PageText's "3/ 3" at the end shows, so next and last page
  // turn off while first and previous turn on.
  ASSERT_TRUE(doc.GoToPage(2, 0));
  for (const Case& c : cases) EXPECT_EQ(CommandState(c.id, doc, checks).enabled, c.enabled_last) << c.id;

  // Zoom limits: out needs more than 25, in less than the maximum.
  ASSERT_TRUE(doc.SetZoom(25, 1, 1));
  // The limits themselves are excluded: at exactly 25 zoom-out is off, and at exactly 200 zoom-in
  // is off.
  EXPECT_FALSE(CommandState(ID_VIEW_ZOOMOUT, doc, checks).enabled);
  ASSERT_TRUE(doc.SetZoom(200, 1, 1));
  EXPECT_FALSE(CommandState(ID_VIEW_ZOOMIN, doc, checks).enabled);
  EXPECT_TRUE(CommandState(ID_VIEW_ZOOMOUT, doc, checks).enabled);

  // Check marks follow the last zoom command.
  struct Check {
    ZoomChecks checks;
    int id;
    bool checked;
  };
  // Both numbers must match. 150 with 1 marks ID_VIEW_ZOOM150 but 150 with 0 does not, and 200
  // with 0 belongs to ID_VIEW_UNSCALE2.
  const std::vector<Check> marks = {
      {{150, 1}, ID_VIEW_ZOOM150, true},  {{150, 0}, ID_VIEW_ZOOM150, false},  {{200, 0}, ID_VIEW_UNSCALE2, true},
      {{-1, 2}, ID_VIEW_FITWINDOW, true}, {{-2, 1}, ID_VIEW_FITWINDOW, false}, {{25, 1}, ID_VIEW_ZOOM25, true},
      {{75, 1}, ID_VIEW_ZOOM75, true},    {{100, 0}, ID_VIEW_ZOOM100, false},
  };
  // The document stays at zoom 200 throughout, so the marks come from the checks passed in and not
  // from its zoom.
  for (const Check& m : marks) EXPECT_EQ(CommandState(m.id, doc, m.checks).checked, m.checked) << m.id;

  // One page: no page commands, no rotation of all pages.
  CQuillonDoc single(dir.file("none.ini"), 2);
  ASSERT_TRUE(single.OnOpenDocument(dir.write("one.tif", tavtest::tiff_bytes({page(720, 720, 72)}))));
  for (int id : {ID_VIEW_FIRSTPAGE, ID_VIEW_NEXTPAGE, ID_VIEW_ROTATE_LEFT_ALL})
    EXPECT_FALSE(CommandState(id, single, checks).enabled) << id;
  // 720 pixels at 72 dpi are 10 inches, that is 254 mm.
  EXPECT_EQ(SizeText(single), "图像尺寸: 254mm× 254mm");
  EXPECT_EQ(PageText(doc), "3/ 3");
}

TEST(ViewRules, ZoomDialogPreset) {
  tavtest::TempDir dir;
  CQuillonDoc doc(dir.file("none.ini"), 2);
  ASSERT_TRUE(doc.OnOpenDocument(dir.write("p.tif", tavtest::tiff_bytes({page(720, 720, 72)}))));
  // A newly opened document is fitted to the window, so the preset picks choice 4 before any zoom
  // is set.
  ZoomDialogState s = ZoomDialogPreset(doc);
  EXPECT_EQ(s.choice, 4);  // fitted
  EXPECT_EQ(s.maximum, 200);
  struct Case {
    int zoom, choice;
    unsigned value;
  };
  // The four fixed zooms map to choices 0 to 3 and any other zoom to 5, the typed value. 300 is
  // above the maximum of 200, so choice 5 comes with the value 0.
  for (const Case& c :
       std::vector<Case>{{150, 5, 150}, {25, 0, 25}, {50, 1, 50}, {75, 2, 75}, {100, 3, 100}, {300, 5, 0}}) {
    // SetZoom itself takes 300; the maximum of 200 bounds the dialog's value, not this call.
    ASSERT_TRUE(doc.SetZoom(c.zoom, 1, 1));
    s = ZoomDialogPreset(doc);
    EXPECT_EQ(s.choice, c.choice) << c.zoom;
    EXPECT_EQ(s.value, c.value) << c.zoom;
  }
}

}  // namespace
