/*
 * Joins the page window to the document and the frame's controls. OnCmdMsg turns the commands it
 * knows into document requests; OnUpdate brings the scroll range, zoom box and status panes in
 * line with the document, and OnDraw paints the bitmap. Message boxes and renders that painting
 * calls for wait for AfterPaint. Two pieces of state tie the methods together: m_strZoomShown
 * separates a typed zoom from one the view wrote, and m_nZoomCheck with m_nModeCheck gives
 * OnUpdateCmdUI the zoom to mark in the menus.
 */
#include "viewer/app/quillon_view.h"

#include <type_traits>

#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTimer>

#include "viewer/app/dialogs.h"
#include "viewer/app/main_frame.h"
#include "viewer/app/quillon_app.h"
#include "viewer/core/quillon_doc.h"
#include "viewer/core/resource.h"
#include "viewer/platform/kernel/termination.h"

using namespace quillon;

namespace {

// Focus leaving the zoom box is the box's kill-focus notification. The box itself holds the
// focus (its text field is only its proxy and gets the box's focus events without filters), so
// the filter sits on the box. Its own drop-down list and menus opening take the focus for a
// moment without ending the edit. The handler runs after the focus has moved, as a notification
// would, so that its message box is not opened inside the focus change.
class FocusOutFilter : public QObject {
 public:
  // The parent owns the filter and deletes it along with itself; view_ is only borrowed.
  FocusOutFilter(QObject* parent, CQuillonView* view) : QObject(parent), view_(view) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The view is the timer's context object, so a view destroyed before the timer fires gets no
    // call.
    if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
      QTimer::singleShot(0, view_, [view = view_]() { view->OnZoomComboKillFocus(); });
    return QObject::eventFilter(watched, event);
  }

 private:
  CQuillonView* view_;
};

// The export dialog's fields beside the remembered choices, one pair a field: copied into the
// dialog, or back from it.
void ExchangeExportChoices(CMakeTfxpmDlg& dlg, ExportChoices& c, bool to_dialog) {
  // Each value is cast to the type of its destination, so a field and its choice may differ in
  // type. decltype of a reference parameter is itself a reference, which the cast must not keep.
  const auto pair = [to_dialog](auto& field, auto& choice) {
    if (to_dialog) {
      field = static_cast<std::remove_reference_t<decltype(field)>>(choice);
    } else {
      choice = static_cast<std::remove_reference_t<decltype(choice)>>(field);
    }
  };
  pair(dlg.m_strOutput, c.output);
  pair(dlg.m_nFgReduction, c.fg_reduction);
  pair(dlg.m_nBgReduction, c.bg_reduction);
  pair(dlg.m_nDocType, c.document_type);
  pair(dlg.m_nMask, c.mask);
  pair(dlg.m_nFgCoding, c.fg_coding);
  pair(dlg.m_nBgCoding, c.bg_coding);
  pair(dlg.m_nFgSampling, c.fg_sampling);
  pair(dlg.m_nBgSampling, c.bg_sampling);
  pair(dlg.m_nFgQuality, c.fg_quality);
  pair(dlg.m_nBgQuality, c.bg_quality);
}

}  // namespace

// Strong focus lets a click on the page take the focus, which is what makes the zoom box lose it
// and apply a typed zoom.
CQuillonView::CQuillonView() { setFocusPolicy(Qt::StrongFocus); }

CQuillonDoc* CQuillonView::GetDocument() const { return dynamic_cast<CQuillonDoc*>(CView::GetDocument()); }

CQuillonDoc* CQuillonView::ShownDocument() const {
  CQuillonDoc* doc = GetDocument();
  return doc && doc->GetState() != CQuillonDoc::kNothing ? doc : nullptr;
}

void CQuillonView::CheckDocumentZoom(const CQuillonDoc& doc) {
  m_nZoomCheck = doc.GetZoom();
  m_nModeCheck = doc.GetMode();
}

void CQuillonView::FitToWindow(CQuillonDoc& doc) {
  // The page fitted needs no scroll bars, so the ones a larger zoom put up take no room from it.
  const CRect r = GetClientRectWithoutBars();
  doc.FitToWindow(r.left, r.top, r.right, r.bottom);
}

CMainFrame* CQuillonView::Frame() const { return dynamic_cast<CMainFrame*>(GetParentFrame()); }

void CQuillonView::OnInitialUpdate() {
  setAcceptDrops(true);  // DragAcceptFiles
  // m_bConnected guards against a second initial update, which would otherwise connect the box
  // twice and run its handlers twice.
  if (!m_bConnected && g_FrameControls.zoom_box) {
    m_bConnected = true;
    QComboBox* box = g_FrameControls.zoom_box;
    // activated comes from a user's choice alone; a text the view writes does not raise it.
    QObject::connect(box, QOverload<int>::of(&QComboBox::activated), this, [this](int) { OnZoomComboSelEndOk(); });
    box->installEventFilter(new FocusOutFilter(box, this));
    if (QLineEdit* edit = box->lineEdit()) {
      // Enter applies a typed zoom indirectly: IDOK leads to OnEnterKey, which moves the focus to
      // the view, and the filter on the box then calls OnZoomComboKillFocus.
      QObject::connect(edit, &QLineEdit::returnPressed, this, [this]() {
        if (CFrameWnd* f = GetParentFrame()) f->SendCommand(IDOK);
      });
    }
  }
  CScrollView::OnInitialUpdate();
}

void CQuillonView::OnUpdate(CView* sender, long hint) {
  CScrollView::OnUpdate(sender, hint);
  CQuillonDoc* doc = GetDocument();
  if (!doc) return;
  if (doc->GetState() == CQuillonDoc::kNothing) {
    doc->SetFitSize(768, 768);
    SetScrollSizes(768, 768);
  } else {
    SetScrollSizes(static_cast<int>(doc->GetTav().GetDibWidth()), static_cast<int>(doc->GetTav().GetDibHeight()));
    // -1 is none of the percentages the zoom commands store, so a freshly opened document starts
    // with no percentage recorded as chosen.
    if (doc->GetState() == CQuillonDoc::kOpened) m_nZoomCheck = -1;
  }
  // Whatever the request, the box shows the zoom now drawn (an unfinished typed text goes).
  ShowZoom();
  if (CMainFrame* f = Frame()) {
    f->SetPaneText(1, SizeText(*doc));
    f->SetPaneText(2, PageText(*doc));
    f->UpdateCommandUI();
  }
}

BOOL CQuillonView::OnEraseBkgnd(CDC* dc) {
  dc->FillSolidRect(dc->GetClipBox(), RGB(192, 192, 192));
  return TRUE;
}

void CQuillonView::ShowZoom() {
  CQuillonDoc* doc = ShownDocument();
  if (!g_FrameControls.zoom_box || !doc) return;
  // Remembered even when the text already matches, so that ZoomTyped turns false either way.
  m_strZoomShown = ZoomText(doc->DisplayZoom());
  if (g_FrameControls.zoom_box->currentText().toStdString() != m_strZoomShown)
    g_FrameControls.zoom_box->setEditText(QString::fromStdString(m_strZoomShown));
}

// Compares texts, not zooms: the same percentage spelt differently counts as typed.
bool CQuillonView::ZoomTyped() const {
  return g_FrameControls.zoom_box && g_FrameControls.zoom_box->currentText().toStdString() != m_strZoomShown;
}

void CQuillonView::OnDraw(CDC* dc) {
  CQuillonDoc* doc = GetDocument();
  if (!doc) return;
  const CTavInterface& tav = doc->GetTav();
  if (tav.GetDib()) dc->StretchDIBits(0, 0, tav.MakeBitmapInfo(), tav.GetDib());
  // A text being typed stays while the page is painted again.
  if (doc->GetState() != CQuillonDoc::kNothing && !ZoomTyped()) ShowZoom();
  // Message boxes and renders may not run inside painting: they follow it.
  if (!m_bAfterPaintPending) {
    m_bAfterPaintPending = true;
    QTimer::singleShot(0, this, [this]() { AfterPaint(); });
  }
}

void CQuillonView::AfterPaint() {
  // Cleared first, so that a paint caused by the boxes or renders below can queue the next run.
  m_bAfterPaintPending = false;
  CQuillonDoc* doc = GetDocument();
  if (!doc) return;
  if (g_nRenderError == quillon::kRenderFormUnshown || g_nRenderError == quillon::kRenderPageUnread) {
    // Another render would fail alike: the message says why, once.
    const char* text = g_nRenderError == quillon::kRenderFormUnshown ? kUnshownFormText : kUnreadPageText;
    // Reset before the box opens: repainting under the box can run AfterPaint again, which would
    // find the error still set and open a second box.
    g_nRenderError = quillon::kRenderFine;
    AfxMessageBox(text);
  }
  if (g_nRenderError == quillon::kRenderFailed) {
    AfxMessageBox(LoadString(IDS_CANNOT_SHOW));
    {
      CWaitCursor wait;
      doc->SetZoom(doc->GetZoom(), quillon::kSizeFixed, quillon::kZoomAlways);
    }
    // Whatever error the retry left is dropped, so a retry that failed is not reported again by
    // the next paint.
    g_nRenderError = quillon::kRenderFine;
  }
  if (!doc->IsLimitSize()) return;
  const CTavInterface& t = doc->GetTav();
  int w = 0, h = 0;
  doc->PageMillimetres(w, h);
  if (w > CQuillonDoc::kLimitMillimetres || h > CQuillonDoc::kLimitMillimetres) {
    if (!m_bSizeMessageShown) {
      // Set before the box opens, since a paint under it may come back here.
      m_bSizeMessageShown = TRUE;
      AfxMessageBox(LoadString(IDS_PAPER_TOO_LARGE));
    }
    return;
  }
  // Only a shown bitmap is corrected, so a page that never renders cannot loop. A zoom that a
  // command offers ("400%", "アンスケール4") is kept.
  const int z = doc->DisplayZoom();
  if (t.GetDib() && (z < 1 || z > doc->LargestCommandZoom()))
    doc->SetZoom(100, quillon::kSizeFixed, quillon::kZoomIfChanged);
}

void CQuillonView::OnDropFiles(const std::string& path) {
  if (CWinApp* app = AfxGetApp()) app->OpenDocumentFile(path);
}

// The pair is what was asked for, not read back from the document. 200 with kSizePixels and 200
// with kSizeFixed are different commands, so the mode has to be kept with the number.
void CQuillonView::ApplyZoom(int zoom, int mode) {
  CWaitCursor wait;
  m_nZoomCheck = zoom;
  m_nModeCheck = mode;
  if (CQuillonDoc* doc = ShownDocument()) doc->SetZoom(zoom, mode, 0);
}

void CQuillonView::MovePage(int how) {
  CWaitCursor wait;
  CQuillonDoc* doc = GetDocument();
  if (!doc) return;
  // Also when the page shown could not be drawn: the page commands are enabled by the page
  // count, and the other pages may well show.
  if (!doc->GetPathName().empty()) doc->GoToPage(how, 0);
  CheckDocumentZoom(*doc);
}

// direction is -1 for zooming out, 1 for zooming in and 0 for the whole page. Without a page the
// client area is not measured and the document gets a default rectangle.
void CQuillonView::ChangeZoomStep(int direction) {
  CWaitCursor wait;
  CQuillonDoc* doc = GetDocument();
  if (!doc) return;
  const CRect r = doc->GetState() != CQuillonDoc::kNothing ? GetClientRectWithoutBars() : CRect{};
  doc->StepZoom(direction, r.left, r.top, r.right, r.bottom);
  CheckDocumentZoom(*doc);
}

// delta is a turn of 90, -90 or 180 degrees, except that the reset command passes 1. keep is 1
// from the _ALL commands and 0 from the others.
void CQuillonView::Rotate(int delta, int keep) {
  CWaitCursor wait;
  if (CQuillonDoc* doc = ShownDocument()) doc->RotatePage(delta, keep);
}

// Nothing is printed here: the exit code 1 tells the starting process that printing was chosen,
// and the frame is asked to close.
void CQuillonView::OnFilePrint() {
  g_nExitCode = 1;
  if (CFrameWnd* f = GetParentFrame()) f->PostClose();
}

void CQuillonView::OnViewFitWindow() {
  CQuillonDoc* doc = ShownDocument();
  if (!doc) return;
  CWaitCursor wait;
  FitToWindow(*doc);
  m_nZoomCheck = -1;
  m_nModeCheck = quillon::kSizeFit;
}

void CQuillonView::OnViewZoom() {
  CQuillonDoc* doc = ShownDocument();
  if (!doc) return;
  const ZoomDialogState preset = ZoomDialogPreset(*doc);
  CViewDialog dlg(preset.maximum, this);
  dlg.m_nValue = preset.value;
  dlg.m_nChoice = preset.choice;
  if (dlg.DoModal() == IDOK) {
    CWaitCursor wait;
    // Choices 0 to 4 go the way of the zoom box; with another choice the typed number counts. 150
    // is set as it stands, while 0 or 250 leaves the zoom alone.
    if (dlg.m_nChoice >= 0 && dlg.m_nChoice <= 4) {
      ApplyZoomChoice(dlg.m_nChoice);
    } else if (dlg.m_nValue != 0 && dlg.m_nValue <= 200) {
      doc->SetZoom(static_cast<int>(dlg.m_nValue), quillon::kSizeFixed, quillon::kZoomIfChanged);
    }
  }
  m_nZoomCheck = -2;
  m_nModeCheck = quillon::kSizeFixed;
}

void CQuillonView::OnViewGoToPage() {
  CQuillonDoc* doc = GetDocument();
  if (!doc) return;
  CMakeBmpDlg dlg(this);
  dlg.m_strCaption = FormatString(IDS_GOTO_CAPTION, doc->GetPageCount());
  dlg.m_nPage = static_cast<unsigned>(doc->GetPage());
  dlg.m_nPages = static_cast<unsigned>(doc->GetPageCount());
  if (dlg.DoModal() != IDOK) return;
  CWaitCursor wait;
  // Pages count from 1: in a document of 5 pages, 1 to 5 go on, while 0 and 6 return with the page
  // unchanged.
  if (dlg.m_nPage == 0 || dlg.m_nPage > static_cast<unsigned>(doc->GetPageCount())) return;
  doc->GoToPage(quillon::kPageNumber, static_cast<int>(dlg.m_nPage));
  CheckDocumentZoom(*doc);
}

void CQuillonView::OnViewImageInfo() {
  CQuillonDoc* doc = ShownDocument();
  if (!doc) return;
  CInfoDialog dlg(this);
  dlg.m_strInfo = doc->GetTav().GetInfoText();
  dlg.DoModal();
}

void CQuillonView::OnFileExportTiffFx() {
  CQuillonDoc* doc = GetDocument();
  if (!doc) return;
  // The dialog works on a corrected copy; m_export changes only after OK, so Cancel keeps the
  // earlier choices.
  ExportChoices c = ExportChoicesInRange(m_export);
  CMakeTfxpmDlg dlg(this);
  ExchangeExportChoices(dlg, c, true);
  if (dlg.DoModal() != IDOK) return;
  ExchangeExportChoices(dlg, m_export, false);
  BOOL exported = FALSE;
  {
    CWaitCursor wait;
    exported = doc->ExportTiffFx(m_export.output, m_export.document_type, m_export.mask, m_export.fg_coding,
                                 m_export.bg_coding, m_export.fg_reduction, m_export.bg_reduction, m_export.fg_sampling,
                                 m_export.bg_sampling, m_export.fg_quality, m_export.bg_quality);
  }
  // A failed export is told; it kept only whole pages (none: no file). One an ending signal
  // stopped is not: the program is ending.
  if (!exported && !quillon::TerminationRequested()) AfxMessageBox(kExportFailedText);
}

// choice indexes kZooms, so 2 gives 75; 4 fits the page. Another value, such as the -1 of a box
// with no current entry, does nothing.
void CQuillonView::ApplyZoomChoice(int choice) {
  CQuillonDoc* doc = GetDocument();
  static const int kZooms[4] = {25, 50, 75, 100};
  if (!doc) return;
  if (choice >= 0 && choice <= 3) {
    doc->SetZoom(kZooms[choice], quillon::kSizeFixed, quillon::kZoomIfChanged);
  } else if (choice == 4) {
    FitToWindow(*doc);
  }
}

void CQuillonView::OnZoomComboSelEndOk() {
  CQuillonDoc* doc = GetDocument();
  QComboBox* box = g_FrameControls.zoom_box;
  if (!doc || !box) return;
  {
    CWaitCursor wait;
    ApplyZoomChoice(box->currentIndex());
  }
  // The box now holds the text of the entry picked. ShowZoom replaces it with the zoom drawn,
  // which matters for the fit entry, whose result depends on the window.
  ShowZoom();
}

void CQuillonView::OnZoomComboKillFocus() {
  CQuillonDoc* doc = GetDocument();
  QComboBox* box = g_FrameControls.zoom_box;
  if (!doc || !box || doc->GetState() == CQuillonDoc::kNothing) return;
  // Only a zoom the user typed is applied; the box showing the zoom drawn changes nothing.
  if (!ZoomTyped()) {
    ShowZoom();
    return;
  }
  const ZoomEntry e = ParseZoomText(box->currentText().toStdString(), doc->DisplayZoom(), doc->MaxZoom());
  // An entry out of range is only reported; no zoom is set, and the last ShowZoom puts the old
  // text back.
  if (e.kind == ZoomEntry::kRangeMessage) AfxMessageBox(FormatString(IDS_ZOOM_RANGE, doc->MaxZoom()));
  if (e.kind == ZoomEntry::kSetZoom) {
    CWaitCursor wait;
    doc->SetZoom(e.value, quillon::kSizeFixed, quillon::kZoomIfChanged);
  }
  // Needed even when nothing was set: a rejected text left in the box would still count as typed,
  // and OnDraw would leave it there.
  ShowZoom();
}

void CQuillonView::OnEnterKey() { setFocus(); }

BOOL CQuillonView::OnCmdMsg(int id) {
  switch (id) {
    case ID_FILE_PRINT: OnFilePrint(); return TRUE;
    case ID_VIEW_ZOOM: OnViewZoom(); return TRUE;
    case ID_VIEW_FITWINDOW: OnViewFitWindow(); return TRUE;
    case ID_VIEW_UNSCALE1: ApplyZoom(100, quillon::kSizePixels); return TRUE;
    case ID_VIEW_UNSCALE2: ApplyZoom(200, quillon::kSizePixels); return TRUE;
    case ID_VIEW_UNSCALE4: ApplyZoom(400, quillon::kSizePixels); return TRUE;
    case ID_VIEW_ZOOM25: ApplyZoom(25, quillon::kSizeFixed); return TRUE;
    case ID_VIEW_ZOOM50: ApplyZoom(50, quillon::kSizeFixed); return TRUE;
    case ID_VIEW_ZOOM75: ApplyZoom(75, quillon::kSizeFixed); return TRUE;
    case ID_VIEW_ZOOM100: ApplyZoom(100, quillon::kSizeFixed); return TRUE;
    case ID_VIEW_ZOOM150: ApplyZoom(150, quillon::kSizeFixed); return TRUE;
    case ID_VIEW_ZOOM200: ApplyZoom(200, quillon::kSizeFixed); return TRUE;
    case ID_VIEW_ZOOM400: ApplyZoom(400, quillon::kSizeFixed); return TRUE;
    case ID_VIEW_ZOOMOUT: ChangeZoomStep(-1); return TRUE;
    case ID_VIEW_WHOLEPAGE: ChangeZoomStep(0); return TRUE;
    case ID_VIEW_ZOOMIN: ChangeZoomStep(1); return TRUE;
    case ID_VIEW_FIRSTPAGE: MovePage(quillon::kFirstPage); return TRUE;
    case ID_VIEW_PREVPAGE: MovePage(quillon::kPreviousPage); return TRUE;
    case ID_VIEW_NEXTPAGE: MovePage(quillon::kNextPage); return TRUE;
    case ID_VIEW_LASTPAGE: MovePage(quillon::kLastPage); return TRUE;
    case ID_VIEW_GOTOPAGE: OnViewGoToPage(); return TRUE;
    case IDOK: OnEnterKey(); return TRUE;
    case ID_VIEW_IMAGEINFO: OnViewImageInfo(); return TRUE;
    case ID_FILE_EXPORT_TIFFFX: OnFileExportTiffFx(); return TRUE;
    case ID_VIEW_ROTATE_RESET: Rotate(1, 0); return TRUE;
    case ID_VIEW_ROTATE_RIGHT: Rotate(90, 0); return TRUE;
    case ID_VIEW_ROTATE_LEFT: Rotate(-90, 0); return TRUE;
    case ID_VIEW_ROTATE_180: Rotate(180, 0); return TRUE;
    case ID_VIEW_ROTATE_RIGHT_ALL: Rotate(90, 1); return TRUE;
    case ID_VIEW_ROTATE_LEFT_ALL: Rotate(-90, 1); return TRUE;
    case ID_VIEW_ROTATE_180_ALL: Rotate(180, 1); return TRUE;
    default: return FALSE;
  }
}

BOOL CQuillonView::OnUpdateCmdUI(CCmdUI& ui) {
  CQuillonDoc* doc = GetDocument();
  if (!doc) return FALSE;
  // These two belong to other handlers; FALSE passes them on.
  if (ui.m_nID == ID_APP_EXIT || ui.m_nID == ID_VIEW_TOOLBAR) return FALSE;
  const CommandUI state = CommandState(ui.m_nID, *doc, Checks());
  ui.Enable(state.enabled);
  // The range tests rely on the numbering in the resource header: an identifier placed between the
  // two ends becomes checkable too.
  const bool checkable = ui.m_nID == ID_VIEW_FITWINDOW ||
                         (ui.m_nID >= ID_VIEW_UNSCALE1 && ui.m_nID <= ID_VIEW_UNSCALE4) ||
                         (ui.m_nID >= ID_VIEW_ZOOM25 && ui.m_nID <= ID_VIEW_ZOOM75);
  if (checkable) ui.SetCheck(state.checked ? 1 : 0);
  if (ui.m_nID == ID_ZOOM_COMBO && g_FrameControls.zoom_box) g_FrameControls.zoom_box->setEnabled(state.enabled);
  return TRUE;
}
