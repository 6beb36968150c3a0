// Storages that count the requests reaching them and the bytes those hand out, for tests of what a
// page costs in reads and that a decoder reads its data once, however many lines it gives.
#pragma once

#include <cstdint>

#include "tav/core/file_storage.h"
#include "tav/core/memory_storage.h"

namespace tavtest {

template <class Storage>
class Counting : public Storage {
 public:
  using Storage::Storage;
  std::int32_t get() override {
    ++requests;
    const std::int32_t v = Storage::get();
    if (v >= 0) ++bytes;
    return v;
  }
  std::int32_t read(void* dst, std::int32_t n) override {
    ++requests;
    const std::int32_t got = Storage::read(dst, n);
    if (got > 0) bytes += got;
    return got;
  }
  long requests = 0;
  std::int64_t bytes = 0;
};

using CountingFileStorage = Counting<FileInputStorage>;
using CountingByteStorage = Counting<ByteArrayInputStorage>;

}  // namespace tavtest
