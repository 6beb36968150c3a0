// The viewer as the user waits for it, in one process: from the start of the program (the Qt
// application, the settings, the spool job's conversion to its temporary TIFF, the first page's
// render) to that page painted in the window, on Qt's offscreen platform. Prints the wall and CPU
// time to the first paint, so that a script can set them beside a peer's whole process:
//   tav_view_first_page JOB [RESOLUTION [IMAGE]]   (RESOLUTION is written to the settings file
//                                                   first; IMAGE takes the painted view, as PNG,
//                                                   to compare one build's picture with another's)
#include <ctime>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "viewer/app/quillon_app.h"
#include "viewer/core/settings.h"
#include "viewer/platform/ui/afxwin.h"

#include <QImage>
#include <QPixmap>

namespace {

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s JOB [RESOLUTION]\n", argv[0]);
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The settings in a folder of the run's own, so that no earlier run's window or scale stays.
  const std::filesystem::path tmp = std::filesystem::temp_directory_path() / ("tav_view_" + std::to_string(getpid()));
  std::filesystem::create_directories(tmp / quillon::kIniFolder);
  setenv("TMPDIR", tmp.c_str(), 1);
  if (argc > 2)
    quillon::WriteProfileInt((tmp / quillon::kIniFolder / quillon::kIniName).string(), quillon::kScaleInfo,
                             quillon::kResolution, std::atoi(argv[2]));
  std::vector<std::string> args = {"quillon", argv[1]};
  std::vector<char*> av;
  for (std::string& a : args) av.push_back(a.data());
  av.push_back(nullptr);
  int ac = 2;
  int code = 1;
  {
    CQuillonApp app(ac, av.data());
    if (app.InitInstance() && app.m_pMainWnd && app.m_pMainWnd->GetActiveView()) {
      app.m_pMainWnd->GetActiveView()->viewport()->repaint();
      const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      std::printf("first page painted: %.1f ms wall, %.1f ms CPU\n", wall, cpu_ms());
      code = 0;
      if (argc > 3 && !app.m_pMainWnd->GetActiveView()->viewport()->grab().toImage().save(argv[3], "PNG")) code = 1;
    }
    app.ExitInstance();
  }
  std::filesystem::remove_all(tmp);
  return code;
}
