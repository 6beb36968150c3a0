#include "tav/core/file_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <new>

#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

constexpr std::int64_t kMaxPos = std::numeric_limits<std::int32_t>::max();

std::int64_t sys_seek(int fd, std::int64_t offset, int whence) {
  off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
  if (r < 0 || r > kMaxPos) return -1;
  return r;
}

ssize_t sys_read(int fd, void* dst, std::size_t n) {
  ssize_t r;
  do {
    r = ::read(fd, dst, n);
  } while (r < 0 && errno == EINTR);
  return r;
}

ssize_t sys_write(int fd, const void* src, std::size_t n) {
  ssize_t r;
  do {
    r = ::write(fd, src, n);
  } while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

PosixLowLevelIO::~PosixLowLevelIO() = default;

std::int32_t PosixLowLevelIO::read(void* dst, std::int32_t n) {
  if (n <= 0) return 0;
  auto* p = static_cast<std::uint8_t*>(dst);
  std::int32_t got = 0;
  while (got < n) {
    ssize_t r = sys_read(descriptor_, p + got, static_cast<std::size_t>(n - got));
    if (r == 0) break;
    if (r < 0) {
      tav_report(tav::kIOFailure, "PosixLowLevelIO::read()", this);
      break;
    }
    got += static_cast<std::int32_t>(r);
  }
  return got;
}

PosixLowLevelFile::~PosixLowLevelFile() { close_descriptor(); }

void PosixLowLevelFile::close_descriptor() {
  if (descriptor_ != -1) {
    ::close(descriptor_);  // no retry on EINTR: the descriptor is gone either way on Linux
    descriptor_ = -1;
  }
}

std::int64_t PosixStorage::posix_seek(std::int64_t offset, int whence) { return sys_seek(descriptor_, offset, whence); }

std::int32_t PosixStorage::posix_get() {
  std::uint8_t b;
  return sys_read(descriptor_, &b, 1) == 1 ? b : -1;
}

std::int32_t PosixStorage::posix_put(std::int32_t value) {
  auto b = static_cast<std::uint8_t>(value);
  return sys_write(descriptor_, &b, 1) == 1 ? b : -1;
}

std::int32_t PosixStorage::posix_write(const void* src, std::int32_t n) {
  if (n <= 0) return 0;
  const auto* p = static_cast<const std::uint8_t*>(src);
  std::int32_t done = 0;
  while (done < n) {
    ssize_t r = sys_write(descriptor_, p + done, static_cast<std::size_t>(n - done));
    if (r <= 0) break;
    done += static_cast<std::int32_t>(r);
  }
  return done;
}

std::int32_t PosixStorage::posix_tell() { return static_cast<std::int32_t>(posix_seek(0, SEEK_CUR)); }

// Readers ask the size once per strip: a regular file answers through one fstat instead of three
// seeks. Anything else (a pipe, a device) keeps the seek answer, -1 where it cannot seek.
std::int64_t PosixStorage::posix_end() {
  struct stat st;
  if (::fstat(descriptor_, &st) == 0 && S_ISREG(st.st_mode)) return st.st_size;
  std::int64_t c = posix_seek(0, SEEK_CUR);
  if (c < 0) return -1;
  std::int64_t e = posix_seek(0, SEEK_END);
  posix_seek(c, SEEK_SET);
  return e;
}

std::int32_t PosixStorage::posix_size() { return static_cast<std::int32_t>(posix_end()); }

// Strip readers move once per strip: a move inside the file costs a seek and an fstat, not the
// three seeks of asking position and length first. The target is clamped to 0 .. the length.
std::int32_t PosixStorage::posix_move(std::int32_t delta) {
  if (delta == 0) return 0;
  std::int64_t r = posix_seek(delta, SEEK_CUR);
  const std::int64_t c = r >= 0 ? r - delta : posix_seek(0, SEEK_CUR);
  if (c < 0) return 0;
  const std::int64_t s = posix_end();
  if (s < 0) {
    if (r >= 0) posix_seek(c, SEEK_SET);
    return 0;
  }
  const std::int64_t target = std::clamp<std::int64_t>(c + delta, 0, s);
  if (target != r && posix_seek(target, SEEK_SET) < 0) {
    posix_seek(c, SEEK_SET);
    return 0;
  }
  return static_cast<std::int32_t>(target - c);
}

bool PosixStorage::posix_to_begin() { return posix_seek(0, SEEK_SET) == 0; }

bool PosixStorage::posix_to_end() { return posix_seek(0, SEEK_END) >= 0; }

FileInputStorage::~FileInputStorage() = default;

bool FileInputStorage::open(const char* path) {
  close();
  path_ = path ? path : "";
  struct stat st;
  if (::stat(path_.c_str(), &st) != 0) return false;
  // A directory opens read-only on Linux; positions are 32-bit.
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxPos) return false;
  descriptor_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  return descriptor_ != -1;
}

std::int32_t FileInputStorage::read(void* dst, std::int32_t n) {
  if (descriptor_ == -1) return 0;  // closed: no data, not a read error
  return PosixLowLevelIO::read(dst, n);
}

std::int32_t FileInputStorage::seek_from_begin(std::int32_t offset) {
  std::int32_t s = posix_size();
  if (offset > s) offset = s;
  std::int64_t r = posix_seek(offset, SEEK_SET);
  return r < 0 ? 0 : static_cast<std::int32_t>(r);
}

std::int32_t FileInputStorage::seek_from_end(std::int32_t offset) {
  std::int32_t s = posix_size();
  if (s < 0) return 0;
  std::int64_t target = std::max<std::int64_t>(std::int64_t{s} + offset, 0);
  std::int64_t r = posix_seek(target, SEEK_SET);
  return r < 0 ? 0 : static_cast<std::int32_t>(r - s);
}

FileOutputStorage::~FileOutputStorage() = default;

bool FileOutputStorage::open(const char* path) {
  close();
  path_ = path ? path : "";
  descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor_ != -1) position_ = 0;
  return descriptor_ != -1;
}

bool FileOutputStorage::open_private(const std::string& path) {
  close();
  path_ = path;
  // Without waiting: a name swapped for a pipe that no one reads would block the open for good.
  descriptor_ = ::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (descriptor_ == -1) return false;
  const int flags = ::fcntl(descriptor_, F_GETFL);
  if (flags == -1 || ::fcntl(descriptor_, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    close_descriptor();
    return false;
  }
  struct stat st;
  // An empty file is left as it is: truncating it anyway has some file systems (ext4) write all
  // that is written afterwards out to the disk as soon as the file is closed.
  if (::fstat(descriptor_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1 ||
      (st.st_size != 0 && ::ftruncate(descriptor_, 0) != 0)) {
    close_descriptor();
    return false;
  }
  position_ = 0;
  return true;
}

void FileOutputStorage::close() {
  position_ = -1;
  close_descriptor();
}

std::int32_t FileOutputStorage::put(std::int32_t value) {
  const std::int32_t r = posix_put(value);
  if (r >= 0 && position_ >= 0) ++position_;
  return r;
}

std::int32_t FileOutputStorage::write(const void* src, std::int32_t n) {
  const std::int32_t done = posix_write(src, n);
  if (position_ >= 0) position_ += done;
  return done;
}

std::int32_t FileOutputStorage::tell() {
  if (position_ < 0) {
    const std::int32_t t = posix_tell();
    if (t >= 0) position_ = t;
    return t;
  }
  return position_ > kMaxPos ? -1 : static_cast<std::int32_t>(position_);
}

bool FileOutputStorage::to_begin() {
  position_ = -1;
  return posix_to_begin();
}

bool FileOutputStorage::to_end() {
  position_ = -1;
  return posix_to_end();
}

std::int32_t FileOutputStorage::move(std::int32_t delta) {
  position_ = -1;
  return posix_move(delta);
}

std::int32_t FileOutputStorage::skip(std::int32_t n) {
  position_ = -1;
  if (n <= 0) return 0;
  std::int64_t t = posix_seek(0, SEEK_CUR);
  if (t < 0) return 0;
  std::int64_t s = posix_end();
  std::int64_t target = t + n;
  if (s < 0 || target > kMaxPos) return 0;
  if (target <= s) {
    // Inside the file: only the position moves, the bytes there stay.
    if (posix_seek(target, SEEK_SET) < 0) {
      posix_seek(t, SEEK_SET);
      return 0;
    }
    return n;
  }
  std::int64_t p = posix_seek(target - 1, SEEK_SET);
  if (p < 0) {
    posix_seek(t, SEEK_SET);
    return 0;
  }
  return static_cast<std::int32_t>(posix_put(0) == 0 ? p + 1 - t : p - t);
}

InputStorage* FileOutputStorage::to_input() {
  auto* in = new (std::nothrow) FileInputStorage;
  if (!in) return nullptr;
  in->open(path_);
  close();
  return in;
}
