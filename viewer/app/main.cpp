// The program's entry: the application's start-up, its event loop, and the exit code that tells
// the printer driver whether to print.
#include "viewer/app/quillon_app.h"

int main(int argc, char** argv) {
  CQuillonApp app(argc, argv);
  if (app.InitInstance()) app.Run();
  return app.ExitInstance();
}
