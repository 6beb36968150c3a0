// The viewer's only document: opening a file (a spool job becomes a temporary multi-page TIFF
// first), and the zoom, page and rotation requests of the view, each rendering the page again.
#pragma once

#include <string>

#include "viewer/core/debug_log.h"
#include "viewer/core/tav_interface.h"
#include "viewer/core/view_modes.h"
#include "viewer/platform/kernel/document.h"
#include "viewer/platform/kernel/types.h"

// A RenderError other than kRenderFine while a render asked for by opening or zooming failed and
// the view has not reacted; else kRenderFine.
extern int g_nRenderError;

struct CSize {
  int cx = 0;
  int cy = 0;
};

class CQuillonDoc : public CDocument {
 public:
  // States: nothing rendered, rendered by opening or a page change, rendered by zoom or rotation.
  enum State : int { kNothing = 0, kOpened = 1, kZoomed = 2 };
  static constexpr int kLimitMillimetres = 1230;

  // ini_path: the settings file; argument_count: the process's, a second argument lifts the
  // paper-size limit.
  CQuillonDoc(const std::string& ini_path, int argument_count);
  ~CQuillonDoc() override;

  BOOL IsModified() override { return m_bModified; }
  void SetModifiedFlag(BOOL modified = TRUE) override { m_bModified = modified; }
  BOOL OnOpenDocument(const std::string& path) override;

  BOOL SetZoom(int zoom, int mode, int force);
  void FitToWindow(int left, int top, int right, int bottom);
  // direction -1 out, 0 whole page, 1 in.
  BOOL StepZoom(int direction, int left, int top, int right, int bottom);
  // how -2 first, -1 previous, 1 next, 2 last, 0 the page `number`.
  BOOL GoToPage(int how, int number);
  // delta 90, -90 or 180 turns further; 1 resets the rotation.
  BOOL RotatePage(int delta, int keep);

  // The zoom that fits the page into cx x cy as it is shown: turned by a quarter (the file's
  // orientation and the user's rotation together), its sides swap.
  int FitZoom(int cx, int cy) { return FitZoomTurned(cx, cy, m_nRotation); }
  int FitZoom(const CSize& size) { return FitZoom(size.cx, size.cy); }
  static int SizeInMillimetres(int pixels, int dpi);
  // The open page's width and height in millimetres.
  void PageMillimetres(int& width, int& height) const;
  int DisplayZoom() const;
  int MaxZoom() const;
  // The largest shown zoom a command can set on the open page: 400 % of its size ("400%") or of
  // its pixels ("アンスケール4"), whichever shows more. Painting puts a zoom above it back to 100.
  int LargestCommandZoom() const;

  // Every page of the open file (a spool job's temporary TIFF) as one TIFF-FX Profile M file:
  // TRUE without doing anything when no file is open, FALSE for an empty output name.
  BOOL ExportTiffFx(const std::string& output, int document_type, int mask, int fg_coding, int bg_coding,
                    int fg_reduction, int bg_reduction, int fg_sampling, int bg_sampling, int fg_quality,
                    int bg_quality);

  // A temporary name with the prefix in the folder of `beside`; FALSE when none can be made.
  static BOOL MakeTempFileName(const std::string& beside, const char* prefix, std::string& out);
  // The spool job at `spool` as a multi-page TIFF at `tiff`.
  BOOL ConvertSpoolToTiff(const std::string& spool, const std::string& tiff);

  int GetState() const { return m_nState; }
  int GetPage() const { return m_nPage; }
  int GetPageCount() const { return m_tav.GetPageCount(); }
  int GetZoom() const { return m_nZoom; }
  int GetMode() const { return m_nMode; }
  int GetRotation() const { return m_nRotation; }
  BOOL IsLimitSize() const { return m_bLimitSize; }
  double GetFitRatio() const { return m_dFitRatio; }
  CTavInterface& GetTav() { return m_tav; }
  const CTavInterface& GetTav() const { return m_tav; }
  const CSize& GetFitSize() const { return m_sizeFit; }
  void SetFitSize(int cx, int cy) { m_sizeFit = {cx, cy}; }
  const std::string& GetTempTiff() const { return m_szTempTiff; }
  BOOL HasTempTiff() const { return m_bTempTiff; }

 private:
  BOOL Render(int zoom, int mode, int rotation);
  // g_nRenderError's value for the render that just failed.
  int RenderFailure() const;
  int FitZoomTurned(int cx, int cy, int rotation);
  void DeleteTempTiff();

  BOOL m_bModified = FALSE;
  std::string m_pszIniPath;
  int m_nPage = 1;
  int m_nState = kNothing;
  int m_nZoom = 100;
  int m_nMode = quillon::kSizeFixed;
  CSize m_sizeFit;
  int m_nRotation = 0;
  bool m_bKeepRotation = false;
  CTavInterface m_tav;
  bool m_bLimitSize = true;
  double m_dFitRatio = 0;
  bool m_bTempTiff = false;
  std::string m_szTempTiff;
  CDebugLog m_log;

 public:
  int m_nExportPages = 0;
};
