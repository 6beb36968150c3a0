// The viewer application: start-up from the driver's command line and the exit code it answers.
#pragma once

#include <string>

#include "viewer/platform/ui/afxwin.h"

// 1 once the user chose to print; the process exit code.
extern int g_nExitCode;
// The settings file's path, set when the application is made.
extern const char* g_pszIniPath;

class CQuillonApp : public CWinApp {
 public:
  CQuillonApp(int& argc, char** argv);

  BOOL InitInstance() override;
  int ExitInstance() override;
  CDocument* OpenDocumentFile(const std::string& path) override;

  // The temporary folder, "Ostrel/", "Ostrel.ini"; false when the folder is not known.
  bool GetIniPath(std::string& out);

 private:
  std::string m_szIniPath;
};
