/*
 * Locates the settings file and writes integers to it as text; the path is passed in to each
 * write, so no state is kept here.
 */
#include "viewer/core/settings.h"

#include <string>

#include "viewer/platform/kernel/profile.h"
#include "viewer/platform/kernel/temp_files.h"

namespace quillon {

BOOL GetIniPath(std::string& path) {
  std::string temp;
  if (GetTempPathA(temp) == 0) return FALSE;
  // Nothing is put between temp and the folder, so temp must end with a separator: "/tmp/" gives
  // "/tmp/Ostrel/Ostrel.ini".
  path = temp + kIniFolder + "/" + kIniName;
  return TRUE;
}

BOOL WriteProfileInt(const std::string& ini_path, const char* section, const char* key, int value) {
  return WritePrivateProfileStringA(section, key, std::to_string(value).c_str(), ini_path);
}

}  // namespace quillon
