// A byte file over a POSIX descriptor in place of the framework's CFile, and its exception.
//
// Mapping: Open answers FALSE (and fills the exception given) where the framework does; Read,
// Write, Seek and Close throw CFileException by value (the framework throws a pointer). Files are
// always binary; share flags are accepted and ignored. Only plain files open: a folder or a
// device is refused as the framework's file class refuses them on Windows. Positions and lengths
// are 64-bit. Descriptors are opened close-on-exec.
#pragma once

#include <string>

#include "viewer/platform/kernel/types.h"

class CFileException {
 public:
  enum {
    none = 0,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile,
  };

  CFileException() = default;
  CFileException(int cause, int os_error, std::string file_name)
      : m_cause(cause), m_lOsError(os_error), m_strFileName(std::move(file_name)) {}

  // The message, cut to max - 1 characters and a terminator; FALSE when there is no room.
  BOOL GetErrorMessage(char* out, UINT max) const;
  std::string ErrorMessage() const;

  int m_cause = none;
  int m_lOsError = 0;  // errno
  std::string m_strFileName;
};

class CFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareDenyNone = 0x0040,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeBinary = 0x8000,
  };
  enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

  CFile() = default;
  virtual ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Opens path (an open file is closed first). modeCreate makes the file (mode 0666 less the
  // umask) and empties it unless modeNoTruncate is given.
  BOOL Open(const std::string& path, UINT flags, CFileException* error = nullptr);
  // Up to count bytes; fewer only at the end of the file.
  UINT Read(void* buffer, UINT count);
  void Write(const void* buffer, UINT count);
  // The new position from the start.
  ULONGLONG Seek(LONGLONG offset, UINT from);
  ULONGLONG SeekToEnd() { return Seek(0, end); }
  void SeekToBegin() { Seek(0, begin); }
  ULONGLONG GetPosition() const;
  ULONGLONG GetLength() const;
  // Closes the file; a failing close throws. Abort closes and never throws.
  void Close();
  void Abort();

  bool IsOpen() const { return m_hFile >= 0; }
  const std::string& GetFilePath() const { return m_strFileName; }

 protected:
  [[noreturn]] void Fail(int cause, int os_error) const;

  int m_hFile = -1;
  std::string m_strFileName;
};
