/*
 * Picks the temporary folder from the environment, and makes and deletes files by path. A new name
 * is claimed by creating the file, so it is already taken when the caller receives it.
 */
#include "viewer/platform/kernel/temp_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

DWORD GetTempPathA(std::string& out) {
  out = "/tmp";
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      out = v;
      break;
    }
  }
  if (out.back() != '/') out += '/';
  return static_cast<DWORD>(out.size());
}

UINT GetTempFileNameA(const std::string& folder, const char* prefix, UINT unique, std::string& out) {
  if (unique != 0 || !prefix) return 0;
  std::string base = folder.empty() ? "./" : folder;
  if (base.back() != '/') base += '/';
  std::string head(prefix);
  head = head.substr(0, 3);
  if (head.find('/') != std::string::npos) return 0;
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const UINT number = static_cast<UINT>(rd());
    // Zero is the failure answer, so it cannot serve as a file's number; drawing it uses up one
    // attempt.
    if (number == 0) continue;
    char digits[16];
    // Prefix "abcd" with number 0x1F gives "abc0000001F.tmp".
    std::snprintf(digits, sizeof digits, "%08X", number);
    const std::string path = base + head + digits + ".tmp";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      out = path;
      return number;
    }
    // Another number helps only when the name is taken; a missing folder, for one, fails at once.
    if (errno != EEXIST) return 0;
  }
  return 0;
}

BOOL DeleteFileA(const std::string& path) { return ::unlink(path.c_str()) == 0 ? TRUE : FALSE; }
