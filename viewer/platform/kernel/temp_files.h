// The temporary folder, temporary file names and file deletion in place of the Windows calls.
//
// Mapping: GetTempPathA answers the first of TMPDIR, TMP, TEMP and TEMPDIR that is set and not
// empty, else "/tmp", always with a trailing "/" (the "\" of Windows paths is "/" here); whether
// the folder exists is not checked. GetTempFileNameA makes "<folder>/<prefix><8 hex digits>.tmp"
// (the first three characters of the prefix, as on Windows), created empty and exclusively
// (O_CREAT|O_EXCL, never through a symbolic link) with mode 0600, so no other user can have
// placed or can open the file; an empty folder means the current one. DeleteFileA unlinks the
// name (a link is removed, not what it points to).
#pragma once

#include <string>

#include "viewer/platform/kernel/types.h"

// The temporary folder with its trailing "/" in out; answers its length.
DWORD GetTempPathA(std::string& out);

// Creates a fresh empty file in folder and answers the nonzero number in its name, the full
// path in out; 0 when no file could be made. Only unique 0 (let the call choose) is supported:
// any other value answers 0.
UINT GetTempFileNameA(const std::string& folder, const char* prefix, UINT unique, std::string& out);

// Removes the file; FALSE when it cannot be removed.
BOOL DeleteFileA(const std::string& path);
