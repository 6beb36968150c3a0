/*
 * Works out command states, typed zooms, display texts and dialog presets from the document's
 * state and plain values. Nothing here changes the document: each function returns its answer for
 * the caller to act on. Page and zoom figures are asked of the document on each call, so a result
 * holds only until the document changes.
 */
#include "viewer/core/view_rules.h"

#include <cstdio>
#include <string>

#include "viewer/core/quillon_doc.h"
#include "viewer/core/resource.h"

namespace quillon {

namespace {

struct ZoomCommand {
  int id, zoom, mode;
};
constexpr ZoomCommand kZoomCommands[] = {
    {ID_VIEW_UNSCALE1, 100, 0}, {ID_VIEW_UNSCALE2, 200, 0}, {ID_VIEW_UNSCALE4, 400, 0}, {ID_VIEW_ZOOM25, 25, 1},
    {ID_VIEW_ZOOM50, 50, 1},    {ID_VIEW_ZOOM75, 75, 1},    {ID_VIEW_ZOOM100, 100, 1},  {ID_VIEW_ZOOM150, 150, 1},
    {ID_VIEW_ZOOM200, 200, 1},  {ID_VIEW_ZOOM400, 400, 1},
};

}  // namespace

CommandUI CommandState(int id, const CQuillonDoc& doc, const ZoomChecks& checks) {
  const bool shown = doc.GetState() != 0;
  const int pages = doc.GetPageCount();
  const int page = doc.GetPage();
  const int z = shown ? doc.DisplayZoom() : 0;
  // Zoom and mode must both match for a check mark: 200 in mode 0 and 200 in mode 1 are separate
  // commands.
  for (const ZoomCommand& c : kZoomCommands)
    if (c.id == id) return {shown, checks.zoom == c.zoom && checks.mode == c.mode};
  switch (id) {
    case IDOK:
    case ID_FILE_PRINT:
    case ID_VIEW_IMAGEINFO:
    case ID_FILE_EXPORT_TIFFFX: return {true, false};
    case ID_VIEW_ZOOM:
    case ID_VIEW_ROTATE_RESET:
    case ID_VIEW_ROTATE_RIGHT:
    case ID_VIEW_ROTATE_LEFT:
    case ID_VIEW_ROTATE_180: return {shown, false};
    case ID_VIEW_FITWINDOW: return {shown, checks.mode == kSizeFit};
    case ID_VIEW_ZOOMOUT: return {shown && z > 25, false};
    case ID_VIEW_WHOLEPAGE:
    case ID_VIEW_GOTOPAGE:
    case ID_ZOOM_COMBO: return {shown && z != 0, false};
    case ID_VIEW_ZOOMIN: return {shown && z > 0 && z < doc.MaxZoom(), false};
    // On page 1 of 3 the backward moves are disabled and the forward ones enabled; a single page
    // disables all four.
    case ID_VIEW_FIRSTPAGE:
    case ID_VIEW_PREVPAGE: return {pages > 1 && page > 1, false};
    case ID_VIEW_NEXTPAGE:
    case ID_VIEW_LASTPAGE: return {pages > 1 && page < pages, false};
    case ID_VIEW_ROTATE_RIGHT_ALL:
    case ID_VIEW_ROTATE_LEFT_ALL:
    case ID_VIEW_ROTATE_180_ALL: return {shown && pages > 1, false};
    default: return {false, false};
  }
}

ZoomEntry ParseZoomText(const std::string& typed, int shown_zoom, int max_zoom) {
  std::string text = typed;
  if (!text.empty() && text.back() == '%') text.pop_back();
  long long value = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 1000000000) value = 1000000000;  // far beyond any zoom; keeps the sum bounded
  }
  const int v = static_cast<int>(value);
  // Printing the number back and comparing rejects whatever the digit loop let through: empty
  // text, "050", "50x", or a number cut to the bound above. The whole-page label also lands here,
  // and is compared as typed, before any percent sign was removed.
  if (text != std::to_string(v)) {
    if (typed == LoadString(IDS_WHOLE_PAGE)) return {ZoomEntry::kShowCurrent, shown_zoom};
    return {ZoomEntry::kRangeMessage, shown_zoom};
  }
  // Tested before the range, so retyping the zoom on show is accepted even if it lies outside 1 to
  // max_zoom.
  if (v == shown_zoom) return {ZoomEntry::kShowCurrent, shown_zoom};
  if (v < 1 || v > max_zoom) return {ZoomEntry::kRangeMessage, shown_zoom};
  return {ZoomEntry::kSetZoom, v};
}

std::string ZoomText(int zoom) { return std::to_string(zoom) + "%"; }

// Replaces the first "%d" only and copies the rest unchanged, so a "%%" in the string stays
// doubled.
std::string FormatString(int id, int value) {
  const std::string& f = LoadString(id);
  const std::size_t at = f.find("%d");
  if (at == std::string::npos) return f;
  return f.substr(0, at) + std::to_string(value) + f.substr(at + 2);
}

std::string SizeText(const CQuillonDoc& doc) {
  int w = 0, h = 0;
  doc.PageMillimetres(w, h);
  char text[128];
  // The table's string is the format itself, so it must take two ints, width first; text beyond
  // 127 characters is cut.
  std::snprintf(text, sizeof text, LoadString(IDS_IMAGE_SIZE).c_str(), w, h);
  return text;
}

std::string PageText(const CQuillonDoc& doc) {
  char text[64];
  std::snprintf(text, sizeof text, "%d/ %d", doc.GetPage(), doc.GetPageCount());
  return text;
}

ZoomDialogState ZoomDialogPreset(const CQuillonDoc& doc) {
  ZoomDialogState s;
  s.maximum = doc.MaxZoom();
  const int z = doc.DisplayZoom();
  // A zoom of 150 is preset as 150 with choice 5, but 300 leaves the value at 0. The limit here is
  // a fixed 200, whatever the maximum is.
  s.value = (z == 0 || z > 200) ? 0u : static_cast<unsigned>(z);
  if (doc.GetMode() == kSizeFit) {
    s.choice = 4;
  } else {
    switch (z) {
      case 25: s.choice = 0; break;
      case 50: s.choice = 1; break;
      case 75: s.choice = 2; break;
      case 100: s.choice = 3; break;
      default: s.choice = 5; break;
    }
  }
  return s;
}

// An out-of-range number falls back to its default, not to the nearest limit: a quality of 0
// becomes 50, not 1. The result starts from defaults, so a field added to ExportChoices must be
// copied here too, or the remembered choice is lost.
ExportChoices ExportChoicesInRange(const ExportChoices& r) {
  const ExportChoices d;
  const auto in = [](int v, int low, int high, int fallback) { return v >= low && v <= high ? v : fallback; };
  ExportChoices c;
  c.output = r.output.empty() ? d.output : r.output;
  c.fg_reduction = in(r.fg_reduction, 0, 3, d.fg_reduction);
  c.bg_reduction = in(r.bg_reduction, 0, 3, d.bg_reduction);
  c.document_type = in(r.document_type, 0, 2, d.document_type);
  c.mask = in(r.mask, 0, 4, d.mask);
  c.fg_coding = in(r.fg_coding, 0, 2, d.fg_coding);
  c.bg_coding = in(r.bg_coding, 0, 2, d.bg_coding);
  c.fg_sampling = in(r.fg_sampling, 0, 3, d.fg_sampling);
  c.bg_sampling = in(r.bg_sampling, 0, 3, d.bg_sampling);
  c.fg_quality = in(r.fg_quality, 1, 100, d.fg_quality);
  c.bg_quality = in(r.bg_quality, 1, 100, d.bg_quality);
  return c;
}

}  // namespace quillon
