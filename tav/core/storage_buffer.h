// Read-ahead and write-back buffers over a storage, so that line-sized requests do not each
// reach the file. Requests of at least the capacity bypass the buffer.
//
// Bookkeeping (StreamBuffer): P position, H end of the buffered data, S position of buffer[0],
// C capacity, all absolute positions of the decorated storage; S <= P <= H.
#pragma once

#include <cstdint>

#include "tav/core/buffer.h"
#include "tav/core/storage.h"
#include "tav/core/stream_decorator.h"

// Bookkeeping of a buffering decorator; positions are those of the decorated storage.
struct StreamBuffer {
  explicit StreamBuffer(std::int32_t cap) {
    if (cap > 0 && buffer.try_allocate_for_overwrite(cap)) capacity = cap;
  }

  TavBuffer<std::uint8_t> buffer;  // capacity bytes, read only where written
  std::int32_t position = 0;
  std::int32_t end = 0;       // end of the buffered data
  std::int32_t start = 0;     // position of buffer[0]
  std::int32_t capacity = 0;  // 0 when the allocation failed: the decorator then passes through
};

// Write-back buffer. Bytes S..H-1 are written but not yet flushed; the decorated storage
// stands at S. size() and to_input() are the decorated storage's: flush or close first.
class OutputStorageBuffer : public StreamDecorator<OutputStorage>, public Bufferable, public StreamBuffer {
 public:
  OutputStorageBuffer(OutputStorage* storage, std::int32_t capacity);
  // Flushes.
  ~OutputStorageBuffer() override;

  std::int32_t buffer_size() const override { return capacity; }
  // Keeps the buffered bytes: the new capacity is at least their count; answers it.
  std::int32_t set_buffer_size(std::int32_t n) override;
  // Writes the buffered bytes out; false when the storage did not take them all.
  bool flush() override;

  // Flushes; the decorated storage stays open.
  void close() override { flush(); }
  std::int32_t put(std::int32_t value) override;
  std::int32_t write(const void* src, std::int32_t n) override;
  // Zeros where the skip passes the end of the data; data already written stay.
  std::int32_t skip(std::int32_t n) override;
  std::int32_t tell() override { return position; }
  bool to_begin() override;
  bool to_end() override;
  std::int32_t move(std::int32_t delta) override;
  std::int32_t seek_from_begin(std::int32_t offset) override { return OutputStorage::seek_from_begin(offset); }
  std::int32_t seek_from_end(std::int32_t offset) override { return OutputStorage::seek_from_end(offset); }
  bool unput() override { return move(-1) == -1; }

 private:
  bool write_out();
  void rebase();
  bool write_out_and_rebase();
  // write (src set) or skip (src null).
  std::int32_t put_bytes(const std::uint8_t* src, std::int32_t n);

  std::int32_t largest();
  std::int32_t largest_ = 0;    // M, the largest position known to hold data
  bool largest_known_ = false;  // the storage's length is in largest_
};

// Read-ahead buffer: bytes S..H-1 are read ahead; the decorated storage stands at H.
class InputStreamBuffer : public StreamDecorator<InputStorage>, public Bufferable, public StreamBuffer {
 public:
  std::int32_t buffer_size() const override { return capacity; }
  // Keeps the unread bytes (and the bytes already read when they fit); answers the capacity.
  std::int32_t set_buffer_size(std::int32_t n) override;
  // Moves the unread bytes to the front and tops the buffer up; true when the buffer is full
  // or some bytes arrived.
  bool flush() override;

  std::int32_t get() override;
  std::int32_t read(void* dst, std::int32_t n) override { return take(static_cast<std::uint8_t*>(dst), n); }
  std::int32_t skip(std::int32_t n) override { return take(nullptr, n); }
  // Leaves the decorated storage at this reader's position and lets it go.
  void close() override;

 protected:
  InputStreamBuffer(InputStorage* storage, std::int32_t capacity);
  // read (dst set) or skip (dst null).
  std::int32_t take(std::uint8_t* dst, std::int32_t n);
  std::int32_t fill(std::uint8_t* dst, std::int32_t n);
};

// Adds positions; to_begin, to_end and the seeks still go straight to the decorated storage.
class MovableInputStreamBuffer : public InputStreamBuffer {
 public:
  std::int32_t tell() override { return position; }
  std::int32_t move(std::int32_t delta) override;
  bool unget() override { return move(-1) == -1; }
  bool at_end() override { return InputStorage::at_end(); }

 protected:
  using InputStreamBuffer::InputStreamBuffer;
  // Moves back to a target below S through the decorated storage; answers the distance moved.
  std::int32_t move_back(std::int64_t target);
};

// The buffered input to make: every positioning operation keeps the buffer in step. Seeks are
// clamped to the data, also over a file (which itself can seek past its end).
class InputStorageBuffer : public MovableInputStreamBuffer {
 public:
  InputStorageBuffer(InputStorage* storage, std::int32_t capacity) : MovableInputStreamBuffer(storage, capacity) {}

  bool to_begin() override;
  bool to_end() override;
  std::int32_t seek_from_begin(std::int32_t offset) override;
  std::int32_t seek_from_end(std::int32_t offset) override;
};

// The read-ahead a reader puts between itself and a storage it was given, so that a file is not
// read a byte per system call: none over a storage that buffers by itself or keeps its bytes in
// memory (the kind of `owner` decides, for a window over another storage). Dropping it leaves the
// storage at the position read up to.
class ReadAheadInput {
 public:
  static constexpr std::int32_t kCapacity = 1 << 16;

  ReadAheadInput() = default;
  ~ReadAheadInput() { drop(); }
  ReadAheadInput(const ReadAheadInput&) = delete;
  ReadAheadInput& operator=(const ReadAheadInput&) = delete;

  // False when a buffer was wanted and could not be made; input() is then the storage itself.
  bool attach(InputStorage* storage, InputStorage* owner = nullptr, std::int32_t capacity = kCapacity);
  InputStorage* input() const { return buffer_ ? static_cast<InputStorage*>(buffer_) : storage_; }
  bool buffered() const { return buffer_ != nullptr; }
  void drop();

  // Whether reads of this storage already avoid a system call per request.
  static bool reads_cheaply(InputStorage* storage);

 private:
  InputStorage* storage_ = nullptr;
  InputStorageBuffer* buffer_ = nullptr;  // owned
};
