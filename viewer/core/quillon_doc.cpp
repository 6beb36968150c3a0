/*
 * Opens a document, has m_tav render its current page, and answers zoom, page and rotation
 * requests by rendering again. A path that is neither TIFF nor PDF is taken as a spool job and
 * first written to a temporary TIFF, which then serves as the document's path. Zoom, mode and
 * rotation are kept here, while page size, resolution and bitmap come from m_tav, so OpenPage has
 * to succeed before a fit is computed. m_nState and g_nRenderError hold the outcome for the views.
 */
#include "viewer/core/quillon_doc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "tav/core/buffer.h"
#include "tav/core/holder.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status.h"
#include "viewer/core/kvmmr_file.h"
#include "viewer/core/settings.h"
#include "viewer/platform/kernel/profile.h"
#include "viewer/platform/kernel/temp_files.h"
#include "viewer/platform/kernel/termination.h"

// Each request that renders resets this first. Opening and zooming then store the reason of a
// failure here, while GoToPage and RotatePage answer FALSE instead.
int g_nRenderError = quillon::kRenderFine;

CQuillonDoc::CQuillonDoc(const std::string& ini_path, int argument_count)
    : m_pszIniPath(ini_path), m_bLimitSize(argument_count <= 2) {
  m_sizeFit.cx =
      GetPrivateProfileIntA(quillon::kWindowInfo, quillon::kXSizeImage, quillon::kDefaultImageSize, ini_path) - 8;
  m_sizeFit.cy =
      GetPrivateProfileIntA(quillon::kWindowInfo, quillon::kYSizeImage, quillon::kDefaultImageSize, ini_path) - 100;
}

CQuillonDoc::~CQuillonDoc() { DeleteTempTiff(); }

void CQuillonDoc::DeleteTempTiff() {
  if (!m_bTempTiff) return;
  DeleteFileA(m_szTempTiff);
  m_szTempTiff.clear();
  m_bTempTiff = false;
}

BOOL CQuillonDoc::MakeTempFileName(const std::string& beside, const char* prefix, std::string& out) {
  const std::size_t slash = beside.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : beside.substr(0, slash + 1);
  return GetTempFileNameA(folder, prefix, 0, out) != 0;
}

// Loads the first record before creating the TIFF, so a file of another kind fails without any
// output opened. Later failures leave through fail, which closes both files; deleting a
// half-written TIFF is left to the caller.
BOOL CQuillonDoc::ConvertSpoolToTiff(const std::string& spool, const std::string& tiff) {
  CDebugLog& log = m_tav.m_log;
  log.Write("convert start!");
  log.Write(spool.c_str());
  CKVMMRFile file;
  if (!file.Open(spool) || !file.FirstPage()) {
    log.Write("not raster file.");
    return FALSE;
  }
  if (!m_tav.OpenMultiTiff(tiff)) {
    log.Write("init multi tiff.");
    file.Close();
    return FALSE;
  }
  if (!file.IsShortForm()) m_tav.UseRatio600();

  auto fail = [&](const char* text) {
    if (text) log.Write(text);
    m_tav.CloseMultiTiff();
    file.Close();
    return FALSE;
  };
  try {
    for (;;) {
      // An ending signal stops the job between pages; the page being written looks too (below).
      if (quillon::TerminationRequested()) return fail("terminated.");
      const int layout = file.GetLayout();
      const bool has_black = layout == CKVMMRFile::kBlackRed || layout == CKVMMRFile::kBlackOnly;
      const bool has_red = layout == CKVMMRFile::kBlackRed || layout == CKVMMRFile::kRedOnly;
      const CKVMMRFile::Plane bp = file.BlackPlane(), rp = file.RedPlane();
      // A plane without code bytes has no lines to give: it is no page, like one of no width.
      if ((has_black && bp.nSize <= 0) || (has_red && rp.nSize <= 0)) return fail("not raster file.");
      TavBuffer<std::uint8_t> black_code, red_code;
      if (has_black && !black_code.allocate(bp.nSize, "CQuillonDoc::ConvertSpoolToTiff()")) return fail(nullptr);
      if (has_red && !red_code.allocate(rp.nSize, "CQuillonDoc::ConvertSpoolToTiff()")) return fail(nullptr);
      if (!file.ReadPlanes(black_code.data(), red_code.data())) return fail("not raster file.");
      // The code stays in memory while the page is written: the planes are decoded as it is.
      ByteArrayInputStorage black_storage(black_code.data(), has_black ? bp.nSize : 0);
      ByteArrayInputStorage red_storage(red_code.data(), has_red ? rp.nSize : 0);
      TavRoot* page = nullptr;
      if (has_black && has_red) {
        page = m_tav.ConvertTwoPlanes(&black_storage, bp.nWidth, bp.nHeight, &red_storage, rp.nWidth, rp.nHeight);
        if (!page) return fail("not combine tiff.");
      } else {
        page = has_black ? m_tav.ConvertBlackPlane(&black_storage, bp.nWidth, bp.nHeight)
                         : m_tav.ConvertRedPlane(&red_storage, rp.nWidth, rp.nHeight);
        if (!page) return fail(has_black ? "not convert black plane." : "not convert red plane.");
      }
      if (!m_tav.AppendMultiTiff(page))
        return fail(quillon::TerminationRequested() ? "terminated." : "append multi tiff.");
      if (!file.NextPage()) {
        // A damaged record is a failed job, not its end.
        if (file.IsDamaged()) return fail("not raster file.");
        break;
      }
    }
  } catch (const TavStatus& s) {
    char text[64];
    std::snprintf(text, sizeof text, "TAV error. code:%d", static_cast<int>(s.code));
    return fail(text);
  } catch (...) {
    return fail("memory error.");
  }
  m_tav.CloseMultiTiff();
  file.Close();
  log.Write("convert end!");
  return TRUE;
}

// Reads the path and m_nPage from the document, so both must be set beforehand. It stores none of
// its arguments: SetZoom and RotatePage do that once this succeeds.
BOOL CQuillonDoc::Render(int zoom, int mode, int rotation) {
  return m_tav.RenderPage(GetPathName(), zoom, mode, rotation, m_nPage);
}

int CQuillonDoc::RenderFailure() const {
  if (m_tav.IsFormUnshown()) return quillon::kRenderFormUnshown;
  return m_tav.IsPageUnread() ? quillon::kRenderPageUnread : quillon::kRenderFailed;
}

// Answers FALSE until the page has opened; after that it answers TRUE even if nothing gets
// rendered, so a caller has to look at GetState, which is then kNothing.
BOOL CQuillonDoc::OnOpenDocument(const std::string& path) {
  if (!CDocument::OnOpenDocument(path)) return FALSE;
  m_tav.ReadScaleSettings(m_pszIniPath);
  m_tav.WriteScaleSettings(m_pszIniPath);

  // The previous job's temporary TIFF goes only once the new file has opened, so a failed open
  // leaves the shown file in place.
  std::string file = path;
  std::string temporary;
  if (!m_tav.IsTiffFile(path) && !m_tav.IsPdfFile(path)) {
    if (!MakeTempFileName(path, "MLT", temporary)) {
      m_log.Write("get temp path by multi.");
      return FALSE;
    }
    m_log.StepStart("convertRasterToTIFF");
    if (!ConvertSpoolToTiff(path, temporary)) {
      DeleteFileA(temporary);
      m_log.Write("convert tiff.");
      return FALSE;
    }
    m_log.StepEnd("convertRasterToTIFF", TRUE);
    file = temporary;
  }
  if (!m_tav.OpenPage(file, 1)) {
    if (!temporary.empty()) DeleteFileA(temporary);
    return FALSE;
  }
  // The old file goes before the new name is stored, because DeleteTempTiff deletes whatever
  // m_szTempTiff names and then clears it.
  DeleteTempTiff();
  if (!temporary.empty()) {
    m_szTempTiff = temporary;
    m_bTempTiff = true;
  }
  // For a spool job this is the temporary TIFF, not the path the user gave, so later renders and
  // page changes read converted pages.
  SetPathName(file, TRUE);

  // m_nRotation still holds the previous file's value here, so 0 is passed outright instead of
  // going through FitZoom.
  const int zoom = FitZoomTurned(m_sizeFit.cx, m_sizeFit.cy, 0);  // a new file is shown unturned
  int width_mm = 0, height_mm = 0;
  PageMillimetres(width_mm, height_mm);
  m_nPage = 1;
  if (m_bLimitSize && (width_mm > kLimitMillimetres || height_mm > kLimitMillimetres)) {
    m_nState = kNothing;
    return TRUE;
  }
  g_nRenderError = quillon::kRenderFine;
  if (Render(zoom, quillon::kSizeFit, 0)) {
    m_nState = kOpened;
    m_nZoom = zoom;
    m_nMode = quillon::kSizeFit;
    m_nRotation = 0;
    UpdateAllViews(nullptr);
  } else {
    m_nState = kNothing;
    g_nRenderError = RenderFailure();
  }
  return TRUE;
}

// Answers TRUE on every path; a failed render shows up in g_nRenderError alone, with m_nZoom and
// m_nMode left as they were.
BOOL CQuillonDoc::SetZoom(int zoom, int mode, int force) {
  if (m_tav.GetXResolution() == 72 && m_tav.GetYResolution() == 72) {
    // At 72 dpi every mode gives the same size.
    if (zoom == m_nZoom) {
      m_nState = kZoomed;
      return TRUE;
    }
  } else if (force != quillon::kZoomAlways && zoom == m_nZoom && mode == m_nMode) {
    m_nState = kZoomed;
    return TRUE;
  }
  if (GetPathName().empty()) return TRUE;
  g_nRenderError = quillon::kRenderFine;
  if (Render(zoom, mode, m_nRotation)) {
    m_nState = kZoomed;
    m_nZoom = zoom;
    m_nMode = mode;
  } else {
    g_nRenderError = RenderFailure();
  }
  UpdateAllViews(nullptr);
  return TRUE;
}

void CQuillonDoc::FitToWindow(int left, int top, int right, int bottom) {
  m_sizeFit = {right - left, bottom - top};
  SetZoom(FitZoom(m_sizeFit), quillon::kSizeFit, quillon::kZoomIfChanged);
}

BOOL CQuillonDoc::StepZoom(int direction, int left, int top, int right, int bottom) {
  if (GetPathName().empty()) return TRUE;
  if (direction == 0) {
    m_sizeFit = {right - left, bottom - top};
    return SetZoom(FitZoom(m_sizeFit), quillon::kSizeFit, quillon::kZoomIfChanged);
  }
  // Steps start from the zoom measured on the bitmap, since m_nZoom holds the requested number,
  // which need not be what is shown.
  m_nZoom = DisplayZoom();
  const int z = m_nZoom;
  int next = 0;
  if (direction < 0) {
    // Subtracting 1 below sends an exact step down: 60 gives 59 / 25 * 25 = 50, and 50 gives 49 /
    // 25 * 25 = 25. At 25 or less there is no lower step.
    if (z <= 25) return TRUE;
    // 26..50 -> 25, ..., 176..200 -> 175; a zoom above the steps ("400%") comes down to the last.
    next = z > 200 ? 200 : ((z - 1) / 25) * 25;
  } else {
    if (z >= 200) return TRUE;
    next = z < 25 ? 25 : (z / 25 + 1) * 25;  // 25..49 -> 50, ..., 175..199 -> 200
  }
  return SetZoom(next, quillon::kSizeFixed, quillon::kZoomIfChanged);
}

// Sets m_nPage first, since Render reads it, and puts it back if OpenPage refuses the page.
// Stepping past the first or last page answers TRUE and changes nothing.
BOOL CQuillonDoc::GoToPage(int how, int number) {
  if (GetPathName().empty()) return TRUE;
  const int pages = m_tav.GetPageCount();
  if (pages == 1) return TRUE;
  const int previous = m_nPage;
  switch (how) {
    case quillon::kNextPage:
      if (m_nPage >= pages) return TRUE;
      ++m_nPage;
      break;
    case quillon::kPreviousPage:
      if (m_nPage <= 1) return TRUE;
      --m_nPage;
      break;
    case quillon::kLastPage:
      if (m_nPage == pages) return TRUE;
      m_nPage = pages;
      break;
    case quillon::kFirstPage:
      if (m_nPage == 1) return TRUE;
      m_nPage = 1;
      break;
    case quillon::kPageNumber: m_nPage = number; break;
    default: return TRUE;
  }
  if (!m_tav.OpenPage(GetPathName(), m_nPage)) {
    m_nPage = previous;  // the shown page is still the previous one
    return FALSE;
  }
  // The rotation first: the fit is that of the page as it will be shown.
  if (!m_bKeepRotation) m_nRotation = 0;
  if (m_nMode == quillon::kSizeFit) m_nZoom = FitZoom(m_sizeFit);
  g_nRenderError = quillon::kRenderFine;
  if (!Render(m_nZoom, m_nMode, m_nRotation)) return FALSE;
  m_nState = kOpened;
  UpdateAllViews(nullptr);
  return TRUE;
}

// Stores keep even when the turn changes nothing; GoToPage reads it to decide whether the next
// page starts unturned.
BOOL CQuillonDoc::RotatePage(int delta, int keep) {
  if (GetPathName().empty()) return TRUE;
  m_bKeepRotation = keep != 0;
  // 1 is the reset code, not an angle. Turns add up without being reduced: 270 and 90 give 360,
  // and -90 from 0 stays -90.
  const int next = delta == 1 ? 0 : m_nRotation + delta;
  if (next == m_nRotation) {
    m_nState = kZoomed;
    return TRUE;
  }
  g_nRenderError = quillon::kRenderFine;
  if (!Render(m_nZoom, m_nMode, next)) return FALSE;
  m_nState = kZoomed;
  m_nRotation = next;
  UpdateAllViews(nullptr);
  return TRUE;
}

// A zoom of 100 shows the page at 72 pixels to the inch. For 4960 x 7016 pixels at 600 dpi in an
// 800 x 1000 area, the width allows 79950 * 600 / (4960 * 72) = 134.3 and the height 99950 * 600 /
// (7016 * 72) = 118.7, so the answer is 118.
int CQuillonDoc::FitZoomTurned(int cx, int cy, int rotation) {
  std::uint32_t w = m_tav.GetImageWidth(), h = m_tav.GetImageHeight();
  std::uint32_t xr = m_tav.GetXResolution(), yr = m_tav.GetYResolution();
  if (CTavInterface::TurnOf(m_tav.GetOrientation(), rotation) % 180 != 0) {
    std::swap(w, h);
    std::swap(xr, yr);
  }
  // Counts the coarser side at the finer resolution, rounding the added half down: 1100 rows at
  // 200 x 100 dpi become (1100 * 200 + 50) / 100 = 2200.
  if (xr > yr) h = (h * xr + yr / 2) / yr;
  if (xr < yr) w = (w * yr + xr / 2) / xr;
  if (w == 0 || h == 0) return 1;
  // Both sides are now counted at the higher resolution; measuring one of them at the lower one
  // again would count the difference twice and fit an unequal-resolution fax far too small.
  const std::uint32_t r = std::max(xr, yr);
  // An empty or tiny area must give the smallest zoom, not a wrapped unsigned value.
  const std::int64_t ax = static_cast<std::int64_t>(cx) * 100 - 50;
  const std::int64_t ay = static_cast<std::int64_t>(cy) * 100 - 50;
  const double zx = ax <= 0 ? 0.0 : static_cast<double>(static_cast<std::uint32_t>(ax) * r) / (w * 72u);
  const double zy = ay <= 0 ? 0.0 : static_cast<double>(static_cast<std::uint32_t>(ay) * r) / (h * 72u);
  m_dFitRatio = std::min(zx, zy);
  // Truncated because rounding 118.7 up would make the page larger than the area. m_dFitRatio
  // keeps the fraction and is not limited to 1 to 200.
  const double truncated = std::trunc(m_dFitRatio);
  if (truncated < 1) return 1;
  if (truncated > 200) return 200;
  return static_cast<int>(truncated);
}

int CQuillonDoc::SizeInMillimetres(int pixels, int dpi) {
  if (dpi == 0) return 0;
  // Works in tenths of a millimetre, then rounds: 4960 pixels at 600 dpi give 2099 tenths, and
  // (2099 + 5) / 10 = 210 mm.
  return static_cast<int>((static_cast<std::int64_t>(pixels) * 254 / dpi + 5) / 10);
}

void CQuillonDoc::PageMillimetres(int& width, int& height) const {
  width = SizeInMillimetres(static_cast<int>(m_tav.GetImageWidth()), static_cast<int>(m_tav.GetXResolution()));
  height = SizeInMillimetres(static_cast<int>(m_tav.GetImageHeight()), static_cast<int>(m_tav.GetYResolution()));
}

int CQuillonDoc::DisplayZoom() const {
  // A quarter-turned bitmap is as wide as the page is high: its width is compared with the
  // page's height at the vertical resolution.
  const bool turned = m_tav.IsQuarterTurned();
  const double w = turned ? m_tav.GetImageHeight() : m_tav.GetImageWidth();
  if (w == 0) return 0;
  const double xr = turned ? m_tav.GetYResolution() : m_tav.GetXResolution();
  const double dib = m_tav.GetDibWidth();
  // The inverse of the fit: half a pixel comes off the bitmap width, and the result is rounded. A
  // 4960-pixel page at 600 dpi shown 595 pixels wide gives 594.5 * 600 * 100 / (4960 * 72) = 99.9,
  // hence 100.
  return static_cast<int>(((dib * xr * 50 - xr * 25) * 10 / (w * 36) + 5) * 0.1);
}

int CQuillonDoc::LargestCommandZoom() const {
  // As DisplayZoom measures: across the bitmap, at the resolution of the side it shows there.
  const std::int64_t xr = m_tav.IsQuarterTurned() ? m_tav.GetYResolution() : m_tav.GetXResolution();
  // Four bitmap pixels for one page pixel, expressed as a zoom and rounded up so the limit does
  // not fall below it: 600 dpi gives 240071 / 72 = 3334. Under 72 dpi the 400 % command is larger,
  // hence the lower clamp.
  const std::int64_t of_pixels = (400 * xr + 71) / 72;
  return static_cast<int>(std::clamp<std::int64_t>(of_pixels, 400, INT32_MAX));
}

// Depends on the larger side: up to 10000 mm allows 200, 12000 mm gives 150, and anything over
// 15000 mm gives 100.
int CQuillonDoc::MaxZoom() const {
  int w = 0, h = 0;
  PageMillimetres(w, h);
  if (w <= 10000 && h <= 10000) return 200;
  if (w > 15000 || h > 15000) return 100;
  return 150;
}

BOOL CQuillonDoc::ExportTiffFx(const std::string& output, int document_type, int mask, int fg_coding, int bg_coding,
                               int fg_reduction, int bg_reduction, int fg_sampling, int bg_sampling, int fg_quality,
                               int bg_quality) {
  if (GetPathName().empty()) return TRUE;
  if (output.empty()) return FALSE;
  // Set before the export runs, and kept whatever its result.
  m_nExportPages = m_tav.GetPageCount();
  return m_tav.ExportTiffFxProfileM(GetPathName(), output, document_type, mask, fg_coding, bg_coding, fg_reduction,
                                    bg_reduction, fg_sampling, bg_sampling, fg_quality, bg_quality, m_nExportPages);
}
