/*
 * Starts the viewer for the file named on the command line and hands an exit code back to the
 * process that started it. InitInstance calls GetIniPath before it registers the document template
 * or reads the window flag, since both use that path. The view sets g_nExitCode, and ExitInstance
 * returns it.
 */
#include "viewer/app/quillon_app.h"

#include <QGuiApplication>

#include "viewer/app/main_frame.h"
#include "viewer/app/quillon_view.h"
#include "viewer/core/quillon_doc.h"
#include "viewer/core/resource.h"
#include "viewer/core/settings.h"
#include "viewer/platform/kernel/profile.h"

int g_nExitCode = 0;
const char* g_pszIniPath = "";

CQuillonApp::CQuillonApp(int& argc, char** argv) : CWinApp(argc, argv) { g_pszIniPath = m_szIniPath.c_str(); }

bool CQuillonApp::GetIniPath(std::string& out) {
  const bool ok = quillon::GetIniPath(out) != FALSE;
  // The pointer refers to the string's own buffer, so it has to be taken again after each change
  // of the string.
  g_pszIniPath = out.c_str();
  return ok;
}

BOOL CQuillonApp::InitInstance() {
  // A file that cannot be opened is reported in a message box of its own.
  SetOpenFailureSink(
      [](const std::string& path, const CFileException&) { AfxMessageBox(quillon::kCannotOpenText + path); });
  LoadStdProfileSettings(4);
  GetIniPath(m_szIniPath);
  // Copied so that the document factory captures a plain number and not this object.
  const int arguments = m_argc;
  auto* doc_template = new CSingleDocTemplate(
      quillon::IDR_MAINFRAME, [arguments]() { return new CQuillonDoc(g_pszIniPath, arguments); },
      []() { return new CMainFrame(); }, []() { return new CQuillonView(); });
  doc_template->SetDocString(quillon::LoadString(quillon::IDR_MAINFRAME));
  QGuiApplication::setApplicationDisplayName(QString::fromStdString(doc_template->GetTitle()));
  AddDocTemplate(doc_template);

  CCommandLineInfo info;
  ParseCommandLine(info);
  // No file name, or a command that fails, ends the start with FALSE before the window state is
  // applied.
  if (info.m_strFileName.empty()) return FALSE;
  if (!ProcessShellCommand(info)) return FALSE;

  m_nCmdShow =
      GetPrivateProfileIntA(quillon::kWindowInfo, quillon::kWindowFlag, quillon::kDefaultWindowFlag, m_szIniPath);
  if (m_pMainWnd) {
    // 3 maximised; anything else (a hidden or minimised flag set by hand included) normal.
    if (m_nCmdShow == 3) {
      m_pMainWnd->showMaximized();
    } else {
      m_pMainWnd->showNormal();
    }
    m_pMainWnd->update();
  }
  return TRUE;
}

int CQuillonApp::ExitInstance() {
  CWinApp::ExitInstance();
  return g_nExitCode;
}

CDocument* CQuillonApp::OpenDocumentFile(const std::string& path) {
  const std::string copy = path;
  return CWinApp::OpenDocumentFile(copy);
}
