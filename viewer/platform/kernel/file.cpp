/*
 * Wraps one POSIX descriptor, with m_hFile at -1 while no file is open. Open reports failure
 * through its return value, while the other operations check the descriptor and throw through
 * Fail, which adds the stored file name. Errors from the system are sorted into causes by cause_of
 * on opening; later calls name their cause directly. Reads and writes start at the descriptor's
 * own position, which Seek moves.
 */
#include "viewer/platform/kernel/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

int cause_of(int err) {
  switch (err) {
    case ENOENT: return CFileException::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return CFileException::badPath;
    case EMFILE:
    case ENFILE: return CFileException::tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return CFileException::accessDenied;
    case ENOSPC:
    case EDQUOT: return CFileException::diskFull;
    case EIO: return CFileException::hardIO;
    // An errno outside these groups still reaches the caller, since Open stores the raw number
    // beside the cause.
    default: return CFileException::genericException;
  }
}

const char* cause_text(int cause) {
  switch (cause) {
    case CFileException::none: return "no error";
    case CFileException::fileNotFound: return "the file was not found";
    case CFileException::badPath: return "the path is not valid";
    case CFileException::tooManyOpenFiles: return "too many open files";
    case CFileException::accessDenied: return "access to the file was denied";
    case CFileException::invalidFile: return "not a plain file";
    case CFileException::badSeek: return "the file position cannot be set";
    case CFileException::hardIO: return "a read or write failed";
    case CFileException::diskFull: return "the disk is full";
    case CFileException::endOfFile: return "the end of the file was reached";
    default: return "the file operation failed";
  }
}

}  // namespace

std::string CFileException::ErrorMessage() const {
  std::string m = cause_text(m_cause);
  // With ENOENT and the name "a.txt" the result is "the file was not found (No such file or
  // directory): a.txt"; a zero errno or an empty name drops its part.
  if (m_lOsError) m += std::string(" (") + std::strerror(m_lOsError) + ")";
  if (!m_strFileName.empty()) m += ": " + m_strFileName;
  return m;
}

BOOL CFileException::GetErrorMessage(char* out, UINT max) const {
  if (!out || max == 0) return FALSE;
  const std::string m = ErrorMessage();
  // One place is held back for the terminator: max 4 copies three characters, max 1 gives an empty
  // string.
  const std::size_t n = std::min<std::size_t>(m.size(), max - 1);
  std::memcpy(out, m.data(), n);
  out[n] = '\0';
  return TRUE;
}

// Close may throw, and an exception leaving a destructor ends the program, so Abort is used here.
CFile::~CFile() { Abort(); }

void CFile::Fail(int cause, int os_error) const { throw CFileException(cause, os_error, m_strFileName); }

BOOL CFile::Open(const std::string& path, UINT flags, CFileException* error) {
  Abort();
  int oflags = O_CLOEXEC | O_NONBLOCK;
  // The low two bits hold the access mode; modeRead is 0 and so lands in the default branch.
  switch (flags & 3) {
    case modeWrite: oflags |= O_WRONLY; break;
    case modeReadWrite: oflags |= O_RDWR; break;
    default: oflags |= O_RDONLY; break;
  }
  if (flags & modeCreate) oflags |= O_CREAT | ((flags & modeNoTruncate) ? 0 : O_TRUNC);
  auto refuse = [&](int cause, int err) {
    if (error) *error = CFileException(cause, err, path);
    return FALSE;
  };
  // O_NONBLOCK keeps a FIFO from hanging the open; only plain files are kept.
  const int fd = ::open(path.c_str(), oflags, 0666);
  if (fd < 0) return refuse(cause_of(errno), errno);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse(CFileException::invalidFile, 0);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Stored once the descriptor has passed the checks, so a refused open leaves the object closed.
  m_hFile = fd;
  m_strFileName = path;
  return TRUE;
}

UINT CFile::Read(void* buffer, UINT count) {
  if (m_hFile < 0) Fail(CFileException::invalidFile, EBADF);
  auto* p = static_cast<unsigned char*>(buffer);
  UINT got = 0;
  // One read may bring less than asked: for count 10, a read of 6 is followed by a request for the
  // remaining 4.
  while (got < count) {
    const ssize_t n = ::read(m_hFile, p + got, count - got);
    // A signal interrupted the call before any byte moved, so the same request is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(CFileException::hardIO, errno);
    // The end of the file is no error; the caller sees it as a count below the one asked for.
    if (n == 0) break;
    got += static_cast<UINT>(n);
  }
  return got;
}

void CFile::Write(const void* buffer, UINT count) {
  if (m_hFile < 0) Fail(CFileException::invalidFile, EBADF);
  const auto* p = static_cast<const unsigned char*>(buffer);
  UINT done = 0;
  while (done < count) {
    const ssize_t n = ::write(m_hFile, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero return sets no errno, so 0 is passed and the message carries no system text. Bytes
    // written by earlier rounds stay in the file when this throws.
    if (n <= 0) Fail(n < 0 && errno == ENOSPC ? CFileException::diskFull : CFileException::hardIO, n < 0 ? errno : 0);
    done += static_cast<UINT>(n);
  }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
  if (m_hFile < 0) Fail(CFileException::invalidFile, EBADF);
  // A value other than current or end counts from the start.
  const int whence = from == current ? SEEK_CUR : from == end ? SEEK_END : SEEK_SET;
  const off_t at = ::lseek(m_hFile, static_cast<off_t>(offset), whence);
  if (at < 0) Fail(CFileException::badSeek, errno);
  return static_cast<ULONGLONG>(at);
}

ULONGLONG CFile::GetPosition() const {
  if (m_hFile < 0) Fail(CFileException::invalidFile, EBADF);
  // Moving by 0 from the current position reports it without changing it.
  const off_t at = ::lseek(m_hFile, 0, SEEK_CUR);
  if (at < 0) Fail(CFileException::badSeek, errno);
  return static_cast<ULONGLONG>(at);
}

ULONGLONG CFile::GetLength() const {
  if (m_hFile < 0) Fail(CFileException::invalidFile, EBADF);
  struct stat st;
  // Asking for the file's status, not seeking to the end, leaves the position alone.
  if (::fstat(m_hFile, &st) != 0) Fail(CFileException::hardIO, errno);
  return static_cast<ULONGLONG>(st.st_size);
}

void CFile::Close() {
  if (m_hFile < 0) return;
  const int fd = m_hFile;
  // Cleared before the close, so that after a throw the destructor does not close the same number
  // again, which might by then belong to another file.
  m_hFile = -1;
  if (::close(fd) != 0) Fail(CFileException::hardIO, errno);
}

void CFile::Abort() {
  if (m_hFile >= 0) ::close(m_hFile);
  m_hFile = -1;
}
