// Path splitting and joining in place of the run-time library's _splitpath and _makepath.
//
// Mapping: POSIX paths have no drive, so the drive part is always empty and "/" is the only
// separator (a "\" is an ordinary character of a POSIX file name). The folder keeps its trailing
// "/"; the extension keeps its leading "."; a name that starts with "." and has no other dot has
// no extension. Nothing is truncated.
#pragma once

#include <string>

// Any of the out parts may be null.
void SplitPath(const std::string& path, std::string* drive, std::string* dir, std::string* fname, std::string* ext);

// drive + dir (with a "/" added when it has none at its end) + fname + ext (with a "." added when
// it has none at its start).
std::string MakePath(const std::string& drive, const std::string& dir, const std::string& fname,
                     const std::string& ext);
