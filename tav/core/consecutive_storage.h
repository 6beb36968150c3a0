// Several input storages read one after another as one, and the storage with no data.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/storage.h"

class EmptyInputStorage : public InputStorage {
 public:
  bool is_closed() const override { return false; }
  std::int32_t get() override { return -1; }
  std::int32_t read(void*, std::int32_t) override { return 0; }
  std::int32_t tell() override { return 0; }
  std::int32_t move(std::int32_t) override { return 0; }
  std::int32_t size() override { return 0; }
  bool to_begin() override { return true; }
  bool to_end() override { return true; }
  std::int32_t seek_from_begin(std::int32_t) override { return 0; }
  std::int32_t seek_from_end(std::int32_t) override { return 0; }
};

// The parts are the caller's and must outlive this storage. They are used as they stand:
// reading starts at the first part's current position. Entering a part going forward rewinds
// it, going backward puts it at its end.
class ConsecutiveInputStorage : public InputStorage {
 public:
  explicit ConsecutiveInputStorage(const std::vector<InputStorage*>& parts);
  ConsecutiveInputStorage(const ConsecutiveInputStorage&) = delete;
  ConsecutiveInputStorage& operator=(const ConsecutiveInputStorage&) = delete;

  // Once closed, every operation answers end of data.
  bool is_closed() const override { return current_ >= parts_.size(); }
  void close() override { current_ = parts_.size(); }
  std::int32_t get() override;
  std::int32_t read(void* dst, std::int32_t n) override;
  std::int32_t tell() override;
  std::int32_t move(std::int32_t delta) override;
  std::int32_t size() override;
  bool to_begin() override;
  bool to_end() override;

 private:
  bool at_sentinel() const { return current_ + 1 == parts_.size(); }
  void enter_next();
  void enter_previous();

  std::vector<InputStorage*> parts_;  // the caller's parts, then the sentinel
  std::size_t current_ = 0;
  EmptyInputStorage sentinel_;
};
