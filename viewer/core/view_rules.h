// The view's decisions that need no window: which commands are enabled and checked, what a
// typed zoom means, and how the zoom dialog is preset. The toolkit layer only carries them out.
#pragma once

#include <string>

#include "viewer/core/view_modes.h"

class CQuillonDoc;

namespace quillon {

// The zoom and mode of the view's last zoom command: -1 after fitting, opening or a page change,
// -2 after the zoom dialog.
struct ZoomChecks {
  int zoom = 0;
  int mode = kSizeFit;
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

// The choices of the export dialog as the view remembers them between exports; the initial
// values are the dialog's defaults (indices of its radio groups).
struct ExportChoices {
  std::string output = "c:\\out.tif";
  int fg_reduction = 1, bg_reduction = 1;  // 0 none, 1 "1/2", 2 "1/3", 3 "1/4"
  int document_type = 2;                   // 0 colour text, 1 text and photo fast, 2 high quality
  int mask = 3;                            // 0 none, 1 MH, 2 MR, 3 MMR, 4 JBIG T.85
  int fg_coding = 1, bg_coding = 1;        // 0 none, 1 JPEG, 2 JBIG T.43
  int fg_sampling = 2, bg_sampling = 2;    // 0 444, 1 422, 2 420, 3 411
  int fg_quality = 50, bg_quality = 50;    // 1..100
};

// Every remembered choice brought into its range (else its default); an empty output name
// becomes the default one.
ExportChoices ExportChoicesInRange(const ExportChoices& remembered);

}  // namespace quillon
