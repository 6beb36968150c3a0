// Storages over operating-system files, on POSIX descriptors.
//
// Positions are 32-bit: a file of 2 GiB or more is refused by open, and an offset that no longer
// fits answers as a failed seek.
#pragma once

#include <cstdint>
#include <string>

#include "tav/core/storage.h"

// A descriptor and the block read. Does not close the descriptor.
class PosixLowLevelIO {
 public:
  explicit PosixLowLevelIO(std::int32_t descriptor = -1) : descriptor_(descriptor) {}
  virtual ~PosixLowLevelIO();
  PosixLowLevelIO(const PosixLowLevelIO&) = delete;
  PosixLowLevelIO& operator=(const PosixLowLevelIO&) = delete;

  std::int32_t descriptor() const { return descriptor_; }

  // Reads until n bytes arrived, the end of the file or an error; an error is reported as -11
  // with this object as source. Answers the bytes that arrived.
  std::int32_t read(void* dst, std::int32_t n);

 protected:
  std::int32_t descriptor_;
};

// A descriptor that is closed when the object goes.
class PosixLowLevelFile : public PosixLowLevelIO {
 public:
  explicit PosixLowLevelFile(std::int32_t descriptor = -1) : PosixLowLevelIO(descriptor) {}
  ~PosixLowLevelFile() override;

 protected:
  void close_descriptor();
};

// The descriptor operations both file storages share.
class PosixStorage : public PosixLowLevelFile {
 protected:
  bool posix_is_closed() const { return descriptor_ == -1; }
  std::int32_t posix_get();
  std::int32_t posix_put(std::int32_t value);
  std::int32_t posix_write(const void* src, std::int32_t n);
  std::int32_t posix_tell();
  std::int32_t posix_size();
  // The file's length; -1 when it cannot be known.
  std::int64_t posix_end();
  std::int32_t posix_move(std::int32_t delta);
  bool posix_to_begin();
  bool posix_to_end();
  // Absolute seek; answers the new offset, or -1 when it failed or does not fit 32 bits.
  std::int64_t posix_seek(std::int64_t offset, int whence);
};

class FileInputStorage : public InputStorage, public Namable, public PosixStorage {
 public:
  FileInputStorage() = default;
  ~FileInputStorage() override;

  // Opens a regular file read-only; the path is remembered even when this fails.
  bool open(const char* path);
  bool open(const std::string& path) { return open(path.c_str()); }
  std::string name() const override { return path_; }

  bool is_closed() const override { return posix_is_closed(); }
  void close() override { close_descriptor(); }
  std::int32_t get() override { return posix_get(); }
  std::int32_t read(void* dst, std::int32_t n) override;
  std::int32_t tell() override { return posix_tell(); }
  std::int32_t move(std::int32_t delta) override { return posix_move(delta); }
  std::int32_t size() override { return posix_size(); }
  bool to_begin() override { return posix_to_begin(); }
  bool to_end() override { return posix_to_end(); }
  // A negative offset fails: answers 0 and stays.
  std::int32_t seek_from_begin(std::int32_t offset) override;
  // A positive offset lands past the end.
  std::int32_t seek_from_end(std::int32_t offset) override;

 private:
  std::string path_;
};

class FileOutputStorage : public OutputStorage, public Namable, public PosixStorage {
 public:
  FileOutputStorage() = default;
  ~FileOutputStorage() override;

  // Creates or truncates the file for writing (mode 0644); the path is remembered.
  bool open(const char* path);
  bool open(const std::string& path) { return open(path.c_str()); }
  // Opens a file this process made for itself (a temporary) and empties it. Refused: a symbolic
  // link, anything but a regular file, a file of another owner or one with other hard links, so a
  // name swapped in a shared folder never redirects the writes.
  bool open_private(const std::string& path);
  std::string name() const override { return path_; }

  bool is_closed() const override { return posix_is_closed(); }
  void close() override;
  std::int32_t put(std::int32_t value) override;
  std::int32_t write(const void* src, std::int32_t n) override;
  // Zeros only where the range passes the end of the file; data already written stay.
  std::int32_t skip(std::int32_t n) override;
  // Writers ask after every line: the position is kept here, the descriptor is asked only after
  // the position was moved.
  std::int32_t tell() override;
  std::int32_t size() override { return posix_size(); }
  bool to_begin() override;
  bool to_end() override;
  std::int32_t move(std::int32_t delta) override;
  // Reopens the file for reading and closes this storage. The reopen is not checked: the
  // result is then closed and finds no data. Null only when it could not be allocated.
  InputStorage* to_input() override;

 private:
  std::string path_;
  std::int64_t position_ = -1;  // -1: not known, ask the descriptor
};
