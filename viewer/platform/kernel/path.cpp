/*
 * Cuts a path into folder, name and extension and joins such parts again, as text alone, without
 * looking at the disk.
 */
#include "viewer/platform/kernel/path.h"

void SplitPath(const std::string& path, std::string* drive, std::string* dir, std::string* fname, std::string* ext) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  const std::string name = path.substr(name_at);
  std::size_t dot = name.rfind('.');
  // A dot position at the name's end makes the extension empty: ".rc" stays whole, while
  // "/a/x.tar.gz" gives "/a/", "x.tar" and ".gz".
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  if (drive) drive->clear();
  if (dir) *dir = path.substr(0, name_at);
  if (fname) *fname = name.substr(0, dot);
  if (ext) *ext = name.substr(dot);
}

std::string MakePath(const std::string& drive, const std::string& dir, const std::string& fname,
                     const std::string& ext) {
  std::string out = drive + dir;
  if (!dir.empty() && dir.back() != '/') out += '/';
  out += fname;
  if (!ext.empty() && ext.front() != '.') out += '.';
  return out + ext;
}
