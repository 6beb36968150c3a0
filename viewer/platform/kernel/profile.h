// INI files in place of the Windows profile calls, on POSIX files.
//
// Mapping: the calls keep their Windows names and the semantics the viewer relies on; paths are
// std::string and never truncated. Sections and keys match case-insensitively (ASCII), and only the
// first matching section and the first matching key in it count. A value is the text after the
// first "=", blanks and tabs trimmed, one pair of surrounding quotes ('' or "") removed. Lines whose
// first non-blank character is ";" are comments; LF and CRLF both end a line.
//
// Safety: the settings file lives in a folder with a fixed name under the temporary folder, which
// on POSIX may be shared by all users. A file is read or written only when its folder is owned by
// the effective user and not writable by group or others, and neither the folder nor the file is
// a symbolic link; otherwise the file counts as absent (reads give the default, writes answer
// FALSE). Writes go to a fresh file in the same folder that is then renamed over the old one, so
// a failed write leaves the old file as it was. The folder is never created.
#pragma once

#include <string>

#include "viewer/platform/kernel/types.h"

// The value of key in section as a decimal number: an optional sign and the leading digits, held
// to the range of int; a value without digits is 0. A missing file, section or key, or an empty
// value, gives def. (Windows answers UINT; callers treat the value as signed, so it is int here.)
INT GetPrivateProfileIntA(const char* section, const char* key, INT def, const std::string& file);

// Copies the value of key in section (or def, "" when null, when there is none) into out, at most
// size - 1 characters and a terminator; answers the count copied.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* def, char* out, DWORD size,
                               const std::string& file);

// Sets key in section to value: the key's line is replaced where it stands, a new key follows the
// section's last key, a new section is appended at the end. Every other line is kept byte for
// byte; new lines take the file's own line ending (LF for a new file). A missing file is created
// (mode 0600); a missing folder is not. FALSE when nothing was written: null or unwritable names
// (a line break anywhere, "=" in the key, "]" in the section), an unsafe or missing folder, a
// file that cannot be read whole, or a failed write.
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const std::string& file);
