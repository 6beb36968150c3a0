// Storages over bytes in memory: byte arrays, and lists of fixed-size blocks that an output
// storage fills and an input storage reads back without copying.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/counted_ptr.h"
#include "tav/core/storage.h"

// A byte range given by pointer and length.
struct ByteArrayPair {
  const std::uint8_t* data = nullptr;
  std::int32_t length = 0;
};

class ByteArrayInputStorage : public InputStorage {
 public:
  // Over the caller's n bytes, not owned.
  ByteArrayInputStorage(const void* data, std::int32_t n);
  // Over the caller's bytes [first, last), not owned.
  ByteArrayInputStorage(const void* first, const void* last);
  // Over an owned copy of the source's bytes; empty when the copy cannot be allocated.
  explicit ByteArrayInputStorage(const ByteArrayPair& source);
  ByteArrayInputStorage(const ByteArrayInputStorage&) = delete;
  ByteArrayInputStorage& operator=(const ByteArrayInputStorage&) = delete;

  bool owns() const { return static_cast<bool>(copy_); }
  const std::uint8_t* data() const { return data_; }
  std::int32_t length() const { return length_; }

  bool is_closed() const override { return cursor_ == nullptr; }
  // Drops the range; an owned copy is freed by the destructor.
  void close() override;
  std::int32_t get() override;
  std::int32_t read(void* dst, std::int32_t n) override;
  std::int32_t skip(std::int32_t n) override;
  std::int32_t tell() override { return static_cast<std::int32_t>(cursor_ - begin_); }
  std::int32_t move(std::int32_t delta) override;
  std::int32_t size() override { return static_cast<std::int32_t>(end_ - begin_); }
  bool to_begin() override;
  bool to_end() override;
  std::int32_t seek_from_begin(std::int32_t offset) override;
  std::int32_t seek_from_end(std::int32_t offset) override;

 private:
  void set_range(const std::uint8_t* data, std::int32_t n);

  const std::uint8_t* cursor_ = nullptr;
  const std::uint8_t* begin_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  const std::uint8_t* data_ = nullptr;
  std::int32_t length_ = 0;
  TavBuffer<std::uint8_t> copy_;  // the owned copy, when made from a ByteArrayPair
};

// What the raw byte-array reader makes its storage from.
struct ByteArraySource {
  const std::uint8_t* data = nullptr;
  std::int32_t length = 0;
  const ByteArrayPair* copy_source = nullptr;  // when set, the storage owns a copy of these bytes

  // A new storage owned by the caller; null when it cannot be allocated.
  ByteArrayInputStorage* make_storage() const;
};

// Writes into the caller's array of fixed capacity; size() is that capacity.
class ByteArrayOutputStorage : public OutputStorage {
 public:
  ByteArrayOutputStorage(void* data, std::int32_t capacity);
  ByteArrayOutputStorage(const ByteArrayOutputStorage&) = delete;
  ByteArrayOutputStorage& operator=(const ByteArrayOutputStorage&) = delete;

  bool is_closed() const override { return cursor_ == nullptr; }
  void close() override { cursor_ = begin_ = end_ = nullptr; }
  std::int32_t put(std::int32_t value) override;
  std::int32_t write(const void* src, std::int32_t n) override;
  std::int32_t skip(std::int32_t n) override;
  std::int32_t tell() override { return static_cast<std::int32_t>(cursor_ - begin_); }
  std::int32_t size() override { return static_cast<std::int32_t>(end_ - begin_); }
  bool to_begin() override;
  bool to_end() override;
  std::int32_t move(std::int32_t delta) override;
  std::int32_t seek_from_begin(std::int32_t offset) override;
  std::int32_t seek_from_end(std::int32_t offset) override;
  // An input over the whole array (the full capacity); the array must outlive it.
  InputStorage* to_input() override;

 private:
  std::uint8_t* cursor_ = nullptr;
  std::uint8_t* begin_ = nullptr;
  std::uint8_t* end_ = nullptr;
};

// Blocks of a fixed size, appended one at a time; a block never moves until the list goes.
class MemoryBlockList {
 public:
  // With initial bytes, one block is filled with block-size bytes from them.
  explicit MemoryBlockList(std::int32_t block_size, const void* initial = nullptr);
  MemoryBlockList(const MemoryBlockList&) = delete;
  MemoryBlockList& operator=(const MemoryBlockList&) = delete;

  std::int32_t block_size() const { return block_size_; }
  std::int32_t used() const { return used_; }
  void raise_used(std::int32_t u) {
    if (u > used_) used_ = u;
  }
  std::int32_t block_count() const { return static_cast<std::int32_t>(blocks_.size()); }
  const std::uint8_t* block(std::int32_t k) const { return blocks_[static_cast<std::size_t>(k)].data(); }
  // Block k, appended when k is the next one; null when it cannot be allocated.
  std::uint8_t* block_for_write(std::int32_t k);

 private:
  std::vector<TavBuffer<std::uint8_t>> blocks_;
  std::int32_t block_size_;
  std::int32_t used_ = 0;
};

class MemoryOutputStorage : public OutputStorage {
 public:
  explicit MemoryOutputStorage(std::int32_t block_size);
  MemoryOutputStorage(const MemoryOutputStorage&) = delete;
  MemoryOutputStorage& operator=(const MemoryOutputStorage&) = delete;

  const TavCountedPtr<MemoryBlockList>& block_list() const { return list_; }

  bool is_closed() const override { return closed_; }
  // Sets the closed flag; the data stay.
  void close() override { closed_ = true; }
  std::int32_t put(std::int32_t value) override;
  std::int32_t write(const void* src, std::int32_t n) override;
  // Moves within the data, then appends zeros for the rest.
  std::int32_t skip(std::int32_t n) override;
  std::int32_t tell() override { return position_; }
  std::int32_t size() override;
  bool to_begin() override;
  bool to_end() override;
  std::int32_t move(std::int32_t delta) override;
  // A MemoryInputStorage sharing the blocks; nothing is copied.
  InputStorage* to_input() override;

 private:
  // Stores n bytes from src, or zeros when src is null.
  std::int32_t store(const std::uint8_t* src, std::int32_t n);

  std::int32_t position_ = 0;
  bool closed_ = false;
  TavCountedPtr<MemoryBlockList> list_;
};

class MemoryInputStorage : public InputStorage {
 public:
  explicit MemoryInputStorage(TavCountedPtr<MemoryBlockList> list);
  MemoryInputStorage(const MemoryInputStorage&) = delete;
  MemoryInputStorage& operator=(const MemoryInputStorage&) = delete;

  const TavCountedPtr<MemoryBlockList>& block_list() const { return list_; }

  bool is_closed() const override { return closed_; }
  void close() override { closed_ = true; }
  std::int32_t get() override;
  std::int32_t read(void* dst, std::int32_t n) override;
  std::int32_t tell() override { return position_; }
  std::int32_t move(std::int32_t delta) override;
  std::int32_t size() override;
  bool to_begin() override;
  bool to_end() override;

 private:
  std::int32_t position_ = 0;
  bool closed_ = false;
  TavCountedPtr<MemoryBlockList> list_;
};
