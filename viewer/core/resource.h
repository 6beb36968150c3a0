// The viewer's resources as the program uses them: command and control ids, the string table, the
// menu and the accelerators. Texts are kept exactly as the resources hold them (UTF-8).
#pragma once

#include <string>
#include <vector>

namespace quillon {

// Commands.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int ID_FILE_PRINT = 57607;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_VIEW_TOOLBAR = 59392;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;
inline constexpr int ID_VIEW_FITWINDOW = 32774;
inline constexpr int ID_VIEW_ZOOM = 32776;
inline constexpr int ID_VIEW_UNSCALE1 = 32777;
inline constexpr int ID_VIEW_UNSCALE2 = 32778;
inline constexpr int ID_VIEW_UNSCALE4 = 32779;
inline constexpr int ID_VIEW_IMAGEINFO = 32780;
inline constexpr int ID_VIEW_NEXTPAGE = 32781;
inline constexpr int ID_VIEW_PREVPAGE = 32782;
inline constexpr int ID_VIEW_FIRSTPAGE = 32783;
inline constexpr int ID_VIEW_LASTPAGE = 32784;
inline constexpr int ID_FILE_EXPORT_TIFFFX = 32795;
inline constexpr int ID_VIEW_GOTOPAGE = 32796;
inline constexpr int ID_VIEW_ROTATE_RESET = 32798;
inline constexpr int ID_VIEW_ROTATE_RIGHT = 32799;
inline constexpr int ID_VIEW_ROTATE_LEFT = 32800;
inline constexpr int ID_VIEW_ROTATE_180 = 32801;
inline constexpr int ID_VIEW_ROTATE_RIGHT_ALL = 32802;
inline constexpr int ID_VIEW_ROTATE_LEFT_ALL = 32803;
inline constexpr int ID_VIEW_ROTATE_180_ALL = 32804;
inline constexpr int ID_VIEW_ZOOM25 = 32805;
inline constexpr int ID_VIEW_ZOOM50 = 32806;
inline constexpr int ID_VIEW_ZOOM100 = 32808;
inline constexpr int ID_VIEW_ZOOM150 = 32809;
inline constexpr int ID_VIEW_ZOOM200 = 32810;
inline constexpr int ID_VIEW_ZOOM400 = 32811;
inline constexpr int ID_VIEW_ZOOM75 = 32812;
inline constexpr int ID_VIEW_ZOOMOUT = 32823;
inline constexpr int ID_VIEW_WHOLEPAGE = 32824;
inline constexpr int ID_VIEW_ZOOMIN = 32825;
inline constexpr int ID_ZOOM_COMBO = 32826;

// Resources and strings.
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDB_TOOLBAR = 134;
inline constexpr int IDS_INDICATOR_SIZE = 59143;
inline constexpr int IDS_INDICATOR_PAGE = 59144;
inline constexpr int IDS_GOTO_CAPTION = 59145;
inline constexpr int IDS_PAPER_TOO_LARGE = 59146;
inline constexpr int IDS_IMAGE_SIZE = 59147;
inline constexpr int IDS_ZOOM_RANGE = 59149;
inline constexpr int IDS_WHOLE_PAGE = 59150;
inline constexpr int IDS_CANNOT_SHOW = 59151;

// Dialogs.
inline constexpr int IDD_VIEW_ZOOM = 130;
inline constexpr int IDD_IMAGE_INFO = 131;
inline constexpr int IDD_EXPORT = 132;
inline constexpr int IDD_GOTO_PAGE = 133;

// Messages of the viewer's own, which the resources do not hold, in the interface's language: a
// file that cannot be opened (its path follows), an export that failed, a page whose samples
// have a form the preview cannot show (floating-point or signed), and a page whose data the
// library cannot read.
inline constexpr const char* kCannotOpenText = "无法打开文件：\n";
inline constexpr const char* kExportFailedText = "TIFF-FX Profile-M文件生成失败。";
inline constexpr const char* kUnshownFormText = "无法显示输出预览。该图像的像素格式（浮点或有符号样本）无法显示。";
inline constexpr const char* kUnreadPageText = "无法显示输出预览。无法读取该页的图像数据。";

// The string of an id; empty when the table has none.
const std::string& LoadString(int id);
// The status-bar prompt (before "\n") and the tool tip (after it) of a command.
std::string CommandPrompt(int id);
std::string CommandTip(int id);

struct MenuItem {
  int id;            // 0: separator
  const char* text;  // "\t" separates the shortcut text
};
struct Menu {
  const char* title;
  std::vector<MenuItem> items;
};
// Menu 128.
const std::vector<Menu>& MainMenu();

struct Accelerator {
  const char* key;  // in the portable form "Ctrl+M", "Home", "PgUp"
  int id;
};
const std::vector<Accelerator>& Accelerators();

// Tool bar 128: the command of each item, 0 for a separator.
struct ToolBarItem {
  int id;
  int image;  // -1 for a separator
  int width;  // separators only
};
const std::vector<ToolBarItem>& ToolBarItems();

// The zoom box's items.
const std::vector<std::string>& ZoomComboItems();

}  // namespace quillon
