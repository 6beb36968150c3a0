// A plain document base in place of the framework's CDocument, with the views it tells of changes.
//
// Mapping: the document keeps its path name, a modified flag and its views; UpdateAllViews calls
// each view's OnUpdate but the sender's. The base OnOpenDocument checks that the file opens for
// reading; when it does not, ReportSaveLoadException hands the failure to the process-wide open
// failure sink (the application shows it; nothing is shown while no sink is set) and the open
// fails. There is no archive: the base reads nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "viewer/platform/kernel/file.h"
#include "viewer/platform/kernel/types.h"

class CDocument;

class CView {
 public:
  virtual ~CView();
  CDocument* GetDocument() const { return m_pDocument; }
  // Called by CDocument::UpdateAllViews.
  virtual void OnUpdate(CView* sender, long hint) {}

 private:
  friend class CDocument;
  CDocument* m_pDocument = nullptr;
};

// Receives the path and the failure of a document that could not be opened.
using OpenFailureSink = std::function<void(const std::string& path, const CFileException& error)>;
void SetOpenFailureSink(OpenFailureSink sink);

class CDocument {
 public:
  CDocument() = default;
  virtual ~CDocument();
  CDocument(const CDocument&) = delete;
  CDocument& operator=(const CDocument&) = delete;

  virtual BOOL OnNewDocument();
  virtual BOOL OnOpenDocument(const std::string& path);
  virtual void DeleteContents() {}
  virtual BOOL IsModified() { return m_bModified; }
  virtual void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }
  virtual void ReportSaveLoadException(const std::string& path, const CFileException& error);

  // add_to_recent is kept for the callers' sake: the recent-file list is never shown.
  void SetPathName(const std::string& path, BOOL add_to_recent = TRUE);
  const std::string& GetPathName() const { return m_strPathName; }

  void AddView(CView* view);
  void RemoveView(CView* view);
  const std::vector<CView*>& GetViews() const { return m_views; }
  void UpdateAllViews(CView* sender, long hint = 0);

 private:
  std::string m_strPathName;
  BOOL m_bModified = FALSE;
  std::vector<CView*> m_views;
};
