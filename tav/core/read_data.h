// The base of the readers that take an image's bytes from a region of an input storage.
#pragma once

#include <cstdint>

#include "tav/core/header.h"
#include "tav/core/link.h"
#include "tav/core/storage.h"
#include "tav/core/storage_buffer.h"
#include "tav/core/stream_decorator.h"

// Marks the readers whose lines are still-coded bytes (TavReadCode, TavReadCodeTiles): writers of
// image lines tell them by their type and refuse them.
class TavCodedDataReader {
 public:
  virtual ~TavCodedDataReader() = default;
};

inline bool tav_is_coded_data_reader(const TavRoot* link) {
  return dynamic_cast<const TavCodedDataReader*>(link) != nullptr;
}

// The reader of the coded bytes of tiles. Only its type is known here, for the writers that refuse it.
class TavReadCodeTiles : public TavRead, public TavCodedDataReader {
 protected:
  TavReadCodeTiles() = default;
};

// The buffer of raw line readers and writers: whole strides up to 8192 bytes top-down, one stride
// bottom-up (where every line needs a move outside the block); 0, no buffer, for a stride above 8192.
inline std::int32_t tav_raw_buffer_size(std::int32_t stride, bool bottom_up) {
  const auto s = static_cast<std::uint32_t>(stride);
  if (s == 0 || s > 8192u) return 0;
  return bottom_up ? stride : static_cast<std::int32_t>(s * (8192u / s));
}

// Reads through a window of the storage (from the storage's position at construction), over a
// read buffer unless the storage buffers by itself, reversing the bit order of every byte on request.
// The storage stays the caller's and must outlive the reader. Subclasses read only through input().
class TavReadData : public TavRead {
 public:
  void header(TavHeader& out) const override { out = header_; }
  // Puts the window, the buffer and the bit reverser in place; false (after -1) when one cannot be made.
  bool initiate() override;

  // What subclasses read from: the outermost of storage, window, buffer and bit reverser.
  InputStorage* input() const { return input_; }
  InputStorage* storage() const { return storage_; }
  // The buffer this reader made; null when it has none (also over a storage that buffers itself).
  const InputStorageBuffer* own_buffer() const { return buffer_; }
  bool uses_window() const { return input_window_; }
  std::int32_t buffer_size() const { return buffer_size_; }
  bool reverses_bits() const { return reverse_bits_ != 0; }

 protected:
  // A window of length bytes from the storage's current position.
  TavReadData(InputStorage* storage, const TavHeader& header, int length, int reverse_bits, int buffer_size);
  // A window from the storage's current position to its end.
  TavReadData(InputStorage* storage, const TavHeader& header, int reverse_bits, int buffer_size);
  ~TavReadData() override;

  const TavHeader& stored_header() const { return header_; }

 private:
  static std::int32_t bytes_to_end(InputStorage* storage);

  std::int32_t reverse_bits_;
  std::int32_t buffer_size_;
  NestedInputStorage window_;
  InputStorageBuffer* buffer_ = nullptr;     // owned
  BitReverseInput* bit_reverser_ = nullptr;  // owned
  TavHeader header_;
  InputStorage* input_;
  InputStorage* storage_;
  std::int32_t start_;  // the storage's position at construction, where the window begins
  bool input_window_ = false;
};
