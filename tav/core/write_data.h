// Writers that store the lines they pull into an output storage: the base with its write buffer
// and bit reversal, and the raw line writers.
#pragma once

#include <cstdint>
#include <memory>

#include "tav/core/buffer.h"
#include "tav/core/link.h"
#include "tav/core/memory_storage.h"
#include "tav/core/storage.h"
#include "tav/core/storage_buffer.h"
#include "tav/core/stream_decorator.h"

// Writes through a buffer of its own unless the storage buffers by itself or is memory, optionally
// reversing the bit order of every byte. The storage stays the caller's.
class TavWriteData : public TavWrite {
 public:
  using TavRoot::end;
  // Frees the line buffer and the decorators first; the storage's bytes are complete after this.
  // When the buffered bytes did not all reach the storage, -11 is raised once the teardown is done.
  void end(TavRoot* caller) override;
  bool initiate() override;

  // Where lines go: the storage, the buffer or the bit reverser.
  OutputStorage* output() const { return output_; }
  OutputStorage* storage() const { return storage_; }
  const OutputStorageBuffer* own_buffer() const { return buffer_; }

 protected:
  TavWriteData(TavRoot* link, OutputStorage* storage, int reverse_bits, int buffer_size);
  ~TavWriteData() override;

  // Deletes the bit reverser and the buffer, which writes out what it holds; false when those
  // bytes did not all reach the storage. Nothing is written through output() afterwards.
  bool release_output();
  // Writes the buffered bytes out at the end of the lines, so that a failure to write the last
  // bytes is the writer's status (-11, reported) and not only a report at end.
  void complete_output();

  TavBuffer<std::uint8_t> line_buffer_;  // made by the subclass's initiate

 private:
  std::int32_t reverse_bits_;
  std::int32_t buffer_size_;
  OutputStorageBuffer* buffer_ = nullptr;     // owned
  BitReverseOutput* bit_reverser_ = nullptr;  // owned
  OutputStorage* storage_;
  OutputStorage* output_;
};

// Stores each line at a stride (at least the line's bytes), top-down or bottom-up (the last line
// first, as in bitmap files). A bottom-up writer leaves the output after the top line.
class TavWriteRaw : public TavWriteData {
 public:
  static TavRoot* create(TavRoot* link, OutputStorage* storage, int stride, bool bottom_up, bool reverse_bits);

  // Stores the next line: stride bytes, the bytes after the line's own as 0.
  int write() override;
  bool initiate() override;

  std::int32_t stride() const { return stride_; }

 protected:
  TavWriteRaw(TavRead* link, OutputStorage* storage, std::int32_t stride, bool bottom_up, bool reverse_bits);

  // The checks on the line geometry both factories make: false when the stride is below the
  // line's bytes or the image's extent does not fit 32-bit positions.
  static bool geometry_fits(const TavHeader& h, std::int64_t stride);

 private:
  std::int32_t stride_;
  std::int32_t line_bytes_ = 1;  // of the input's header: the least a read must deliver
  std::int32_t back_step_ = 0;   // -2 x stride bottom-up: from after a line to the start of the one above
  std::int32_t lines_left_ = 0;
  std::uint8_t bottom_up_;
};

// Top-down raw lines without bit reversal into the caller's buffer of size bytes.
class TavWriteMemory : public TavWriteRaw {
 public:
  static TavRoot* create(TavRoot* link, void* buffer, int stride, int size);

 protected:
  TavWriteMemory(TavRead* link, std::unique_ptr<ByteArrayOutputStorage> array, std::int32_t stride);
  ~TavWriteMemory() override;

 private:
  std::unique_ptr<ByteArrayOutputStorage> array_;
};
