// A file storage that counts the requests reaching the file, for tests of what a page costs in reads.
#pragma once

#include <cstdint>

#include "tav/core/file_storage.h"

namespace tavtest {

class CountingFileStorage : public FileInputStorage {
 public:
  std::int32_t get() override {
    ++requests;
    return FileInputStorage::get();
  }
  std::int32_t read(void* dst, std::int32_t n) override {
    ++requests;
    return FileInputStorage::read(dst, n);
  }
  long requests = 0;
};

}  // namespace tavtest
