/*
 * Keeps the interface's texts, menu, shortcuts and tool bar as constant tables and looks texts up
 * by id. Command ids tie the tables together: one id finds a command's text, its menu item, its
 * key and its button. Every table is built on the first call of its function and lives until the
 * program ends, so the references handed out stay valid.
 */
#include "viewer/core/resource.h"

#include <map>

namespace quillon {

namespace {

// Each id may appear once: of two entries with the same id the map would keep one, without an
// error. Texts with %d are format strings, so a changed text must keep the number and order of its
// %d.
const std::map<int, std::string>& table() {
  static const std::map<int, std::string> t = {
      {IDR_MAINFRAME, "打印预览\n\nQuillo\n\n\nQuillon.Document\nQuillo Document"},
      {IDS_INDICATOR_SIZE, "图像尺寸: 100mm× 150000mm"},
      {IDS_INDICATOR_PAGE, "111/111"},
      {IDS_GOTO_CAPTION, "页/ %d页中(&P)"},
      {IDS_PAPER_TOO_LARGE, "由于[打印纸张尺寸]超出显示范围，\n因此，无法显示打印预览。"},
      {IDS_IMAGE_SIZE, "图像尺寸: %dmm× %dmm"},
      {IDS_ZOOM_RANGE, "请填入一个在1和%d之间的整数。"},
      {IDS_WHOLE_PAGE, "显示整个页面"},
      {IDS_CANNOT_SHOW, "无法显示输出预览。指定的图像超过可显示的最大尺寸。"},
      {ID_VIEW_FITWINDOW, "画面サイズに合わせる\n画面サイズに合わせる"},
      {ID_VIEW_ZOOM, "以选择的比例显示。\n显示比例"},
      {ID_VIEW_UNSCALE1, "アンスケール\nアンスケール1"},
      {ID_VIEW_UNSCALE2, "アンスケール\nアンスケール2"},
      {ID_VIEW_UNSCALE4, "アンスケール\nアンスケール4"},
      {ID_VIEW_NEXTPAGE, "显示下一页。\n下一页"},
      {ID_VIEW_PREVPAGE, "显示上一页。\n上一页"},
      {ID_VIEW_FIRSTPAGE, "显示第一页。\n第一页"},
      {ID_VIEW_LASTPAGE, "显示最后一页。\n最后一页"},
      {ID_VIEW_GOTOPAGE, "显示指定的页面。\n指定页码"},
      {ID_VIEW_ROTATE_RESET, "初期状態に戻す\n初期状態に戻す"},
      {ID_VIEW_ROTATE_RIGHT, "右90度回転(表示ページ）\n右90度回転(表示ページ）"},
      {ID_VIEW_ROTATE_LEFT, "左90度回転（表示ページ）\n左90度回転（表示ページ）"},
      {ID_VIEW_ROTATE_180, "180度回転（表示ページ）\n180度回転（表示ページ）"},
      // Commands the resources left without a text, named in the style of their neighbours: the
      // turns of every page, the attributes dialog by its caption and the export by its dialog's.
      {ID_VIEW_ROTATE_RIGHT_ALL, "右90度回転（全ページ）\n右90度回転（全ページ）"},
      {ID_VIEW_ROTATE_LEFT_ALL, "左90度回転（全ページ）\n左90度回転（全ページ）"},
      {ID_VIEW_ROTATE_180_ALL, "180度回転（全ページ）\n180度回転（全ページ）"},
      {ID_VIEW_IMAGEINFO, "画像属性情報\n画像属性情報"},
      {ID_FILE_EXPORT_TIFFFX, "TIFF-FX Profile-M 生成???????\nTIFF-FX Profile-M 生成???????"},
      {ID_VIEW_ZOOM25, "25%\n25%"},
      // The 50 % command's text; the resources gave it the 75 % command's.
      {ID_VIEW_ZOOM50, "50%\n50%"},
      {ID_VIEW_ZOOM75, "75%\n75%"},
      {ID_VIEW_ZOOM100, "100%\n100%"},
      {ID_VIEW_ZOOM150, "150%\n150%"},
      {ID_VIEW_ZOOM200, "200%\n200%"},
      {ID_VIEW_ZOOM400, "400%\n400%"},
      {ID_VIEW_ZOOMOUT, "缩小显示。\n缩小"},
      {ID_VIEW_WHOLEPAGE, "使整个页面显示。\n显示整个页面"},
      {ID_VIEW_ZOOMIN, "放大显示。\n放大"},
      {ID_ZOOM_COMBO, "以选择的比例显示。\n显示比例"},
      {ID_FILE_PRINT, "结束打印预览，开始打印。\n开始打印"},
      {ID_APP_EXIT, "结束打印预览。\n结束打印预览"},
      {ID_VIEW_TOOLBAR, "显示/隐藏工具栏。\n工具栏"},
  };
  return t;
}

}  // namespace

// An unknown id gets a shared empty string, so the returned reference is valid and the map does
// not grow.
const std::string& LoadString(int id) {
  static const std::string empty;
  const auto& t = table();
  const auto it = t.find(id);
  return it == t.end() ? empty : it->second;
}

// Without a line break find gives npos and the whole text is the prompt.
std::string CommandPrompt(int id) {
  const std::string& s = LoadString(id);
  return s.substr(0, s.find('\n'));
}

// The npos test is needed: npos + 1 wraps to 0, and a text without a line break would come back
// whole as its own tip.
std::string CommandTip(int id) {
  const std::string& s = LoadString(id);
  const std::size_t n = s.find('\n');
  return n == std::string::npos ? std::string() : s.substr(n + 1);
}

// A separator's text is null, so the id has to be tested before the text is used. The shortcut
// after the tab is a label; the key itself is bound in Accelerators, and the two must change
// together.
const std::vector<Menu>& MainMenu() {
  static const std::vector<Menu> menu = {
      {"显示(&V)",
       {{ID_VIEW_TOOLBAR, "工具栏(&L)"},
        {0, nullptr},
        {ID_VIEW_FIRSTPAGE, "第一页(&H)\tHome"},
        {ID_VIEW_PREVPAGE, "上一页(&B)\tPageUp"},
        {ID_VIEW_NEXTPAGE, "下一页(&F)\tPageDown"},
        {ID_VIEW_LASTPAGE, "最后一页(&E)\tEnd"},
        {ID_VIEW_GOTOPAGE, "指定页码(&J)...\tCtrl+J"},
        {0, nullptr},
        {ID_VIEW_ZOOM, "显示比例(&Z)...\tCtrl+M"},
        {0, nullptr},
        {ID_APP_EXIT, "结束打印预览(&X)"}}},
      {"打印(&P)", {{ID_FILE_PRINT, "开始打印\tCtrl+P"}}},
  };
  return menu;
}

const std::vector<Accelerator>& Accelerators() {
  static const std::vector<Accelerator> a = {
      {"Ctrl+M", ID_VIEW_ZOOM},    {"Ctrl+P", ID_FILE_PRINT},  {"Ctrl+J", ID_VIEW_GOTOPAGE},
      {"Home", ID_VIEW_FIRSTPAGE}, {"PgUp", ID_VIEW_PREVPAGE}, {"PgDown", ID_VIEW_NEXTPAGE},
      {"End", ID_VIEW_LASTPAGE},
  };
  return a;
}

// Image numbers run from 0 to 8 over the buttons and skip the separators, so an inserted picture
// shifts those after it.
const std::vector<ToolBarItem>& ToolBarItems() {
  static const std::vector<ToolBarItem> items = {
      {ID_FILE_PRINT, 0, 0},
      {0, -1, 5},
      {ID_ZOOM_COMBO, 1, 0},
      {ID_VIEW_ZOOMOUT, 2, 0},
      {ID_VIEW_WHOLEPAGE, 3, 0},
      {ID_VIEW_ZOOMIN, 4, 0},
      {0, -1, 5},
      {ID_VIEW_FIRSTPAGE, 5, 0},
      {ID_VIEW_PREVPAGE, 6, 0},
      {ID_VIEW_NEXTPAGE, 7, 0},
      {ID_VIEW_LASTPAGE, 8, 0},
  };
  return items;
}

// The first four items read as percentages; the last is words from the string table and must be
// told apart before parsing a number.
const std::vector<std::string>& ZoomComboItems() {
  static const std::vector<std::string> items = {"25%", "50%", "75%", "100%", LoadString(IDS_WHOLE_PAGE)};
  return items;
}

}  // namespace quillon
