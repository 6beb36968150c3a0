// Steps the bridge's page and export calls share: library failures turned into FALSE with a log
// line, and a file opened for reading through a read-ahead buffer.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "tav/core/file_storage.h"
#include "tav/core/status.h"
#include "tav/core/storage_buffer.h"
#include "viewer/core/debug_log.h"
#include "viewer/platform/kernel/types.h"

namespace quillon::detail {

// Catches what the library raises and turns it into FALSE with the log text.
template <class F>
BOOL guarded(CDebugLog& log, F&& f) {
  try {
    return f();
  } catch (const TavStatus& s) {
    char text[64];
    std::snprintf(text, sizeof text, "TAV error! code:%d\n", static_cast<int>(s.code));
    log.Write(text);
  } catch (...) {
    log.Write("memory error!");
  }
  return FALSE;
}

// The buffer keeps the file's path: the PDF reader opens the file again by its name.
class NamedStorageBuffer : public InputStorageBuffer, public Namable {
 public:
  NamedStorageBuffer(FileInputStorage* file, std::int32_t size) : InputStorageBuffer(file, size), file_(file) {}
  std::string name() const override { return file_->name(); }

 private:
  FileInputStorage* file_;
};

// The file read through a buffer: the directory walks read it a few bytes at a time.
struct OpenFile {
  FileInputStorage file;
  std::unique_ptr<NamedStorageBuffer> buffered;
  InputStorage& storage() { return *buffered; }
  bool open(const std::string& path) {
    if (!file.open(path) || file.is_closed()) return false;
    buffered = std::make_unique<NamedStorageBuffer>(&file, 1 << 16);
    return true;
  }
};

}  // namespace quillon::detail
