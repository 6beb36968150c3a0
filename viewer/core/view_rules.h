// The view's decisions that need no window: which commands are enabled and checked, what a
// typed zoom means, and how the zoom dialog is preset. The toolkit layer only carries them out.
#pragma once

#include <string>

class CQuillonDoc;

namespace quillon {

// The zoom and mode of the view's last zoom command: -1 after fitting, opening or a page change,
// -2 after the zoom dialog.
struct ZoomChecks {
  int zoom = 0;
  int mode = 2;
};

struct CommandUI {
  bool enabled = false;
  bool checked = false;
};

// The enable and check rule of a view command; commands the view does not handle are disabled.
CommandUI CommandState(int id, const CQuillonDoc& doc, const ZoomChecks& checks);

// What a text typed into the zoom box asks for.
struct ZoomEntry {
  enum Kind { kShowCurrent, kRangeMessage, kSetZoom } kind = kShowCurrent;
  int value = 0;
};
ZoomEntry ParseZoomText(const std::string& text, int shown_zoom, int max_zoom);

// "%d%%".
std::string ZoomText(int zoom);
// The status bar's size and page panes.
std::string SizeText(const CQuillonDoc& doc);
std::string PageText(const CQuillonDoc& doc);
// A string of the table formatted with one number.
std::string FormatString(int id, int value);

// The zoom dialog's preset: choice 0..3 for 25/50/75/100, 4 fit, 5 a value of its own.
struct ZoomDialogState {
  int choice = 4;
  unsigned value = 100;
  int maximum = 200;
};
ZoomDialogState ZoomDialogPreset(const CQuillonDoc& doc);

}  // namespace quillon
