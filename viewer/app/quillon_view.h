// The view: paints the rendered page 1:1 on a grey background, keeps the zoom box and status bar
// up to date, and turns commands, the zoom box and dropped files into document requests.
#pragma once

#include <string>

#include "viewer/core/view_rules.h"
#include "viewer/platform/ui/afxwin.h"

class CQuillonDoc;
class CMainFrame;

class CQuillonView : public CScrollView {
 public:
  CQuillonView();

  CQuillonDoc* GetDocument() const;
  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, long hint) override;
  void OnDraw(CDC* dc) override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnDropFiles(const std::string& path) override;
  BOOL OnCmdMsg(int id) override;
  BOOL OnUpdateCmdUI(CCmdUI& ui) override;

  void OnFilePrint();
  void OnViewZoom();
  void OnViewFitWindow();
  void OnViewGoToPage();
  void OnViewImageInfo();
  void OnFileExportTiffFx();
  void OnZoomComboSelEndOk();
  void OnZoomComboKillFocus();
  void OnEnterKey();

  // The export dialog's last choices.
  quillon::ExportChoices m_export;
  int m_nZoomCheck = 0;
  int m_nModeCheck = quillon::kSizeFit;
  BOOL m_bSizeMessageShown = FALSE;

 private:
  void ApplyZoom(int zoom, int mode);
  // The zoom box's and the zoom dialog's choices 0..3 (25, 50, 75, 100 %) and 4 (fit).
  void ApplyZoomChoice(int choice);
  void MovePage(int how);
  void ChangeZoomStep(int direction);
  void Rotate(int delta, int keep);
  // The message and retry steps of painting, run after the paint has finished.
  void AfterPaint();
  // The box shows the zoom drawn; what the view put there is remembered, so that only a text the
  // user typed since is taken as a zoom when the box loses the focus.
  void ShowZoom();
  bool ZoomTyped() const;
  CMainFrame* Frame() const;
  // The document while it shows a page, else null.
  CQuillonDoc* ShownDocument() const;
  // The zoom and mode the document has now become the ones the menus check.
  void CheckDocumentZoom(const CQuillonDoc& doc);
  void FitToWindow(CQuillonDoc& doc);
  quillon::ZoomChecks Checks() const { return {m_nZoomCheck, m_nModeCheck}; }

  std::string m_strZoomShown;
  bool m_bAfterPaintPending = false;
  bool m_bConnected = false;
};
