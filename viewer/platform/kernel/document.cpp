/*
 * Keeps the link between a document and its views, and gives the base steps for starting and
 * opening a document. AddView and RemoveView change the list and the view's back pointer together,
 * and each destructor undoes the link, so either side may be destroyed first. The document does
 * not own its views.
 */
#include "viewer/platform/kernel/document.h"

#include <algorithm>

namespace {
OpenFailureSink& open_failure_sink() {
  // Built on the first call, so a sink can be set even during static initialization.
  static OpenFailureSink sink;
  return sink;
}
}  // namespace

void SetOpenFailureSink(OpenFailureSink sink) { open_failure_sink() = std::move(sink); }

CView::~CView() {
  if (m_pDocument) m_pDocument->RemoveView(this);
}

CDocument::~CDocument() {
  for (CView* v : m_views) v->m_pDocument = nullptr;
}

BOOL CDocument::OnNewDocument() {
  DeleteContents();
  m_strPathName.clear();
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CDocument::OnOpenDocument(const std::string& path) {
  CFile file;
  CFileException error;
  if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary, &error)) {
    ReportSaveLoadException(path, error);
    return FALSE;
  }
  // The open was a test of readability; a failure has returned above, with the old contents
  // untouched.
  file.Abort();
  DeleteContents();
  SetModifiedFlag(FALSE);
  return TRUE;
}

void CDocument::ReportSaveLoadException(const std::string& path, const CFileException& error) {
  if (open_failure_sink()) open_failure_sink()(path, error);
}

void CDocument::SetPathName(const std::string& path, BOOL) { m_strPathName = path; }

void CDocument::AddView(CView* view) {
  if (!view || view->m_pDocument == this) return;
  // Leaving the old document first keeps a view in one list at a time.
  if (view->m_pDocument) view->m_pDocument->RemoveView(view);
  view->m_pDocument = this;
  m_views.push_back(view);
}

void CDocument::RemoveView(CView* view) {
  auto it = std::find(m_views.begin(), m_views.end(), view);
  if (it == m_views.end()) return;
  (*it)->m_pDocument = nullptr;
  m_views.erase(it);
}

void CDocument::UpdateAllViews(CView* sender, long hint) {
  // A view may leave the list while it updates; walk a copy.
  const std::vector<CView*> views = m_views;
  for (CView* v : views)
    if (v != sender && std::find(m_views.begin(), m_views.end(), v) != m_views.end()) v->OnUpdate(sender, hint);
}
