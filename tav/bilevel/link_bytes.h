// The coded bytes of a link's lines, handed out one at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "tav/core/link.h"

// Reads the source's lines into a buffer of its line size and hands their bytes out in order.
// The source is not owned.
class TavLinkBytes {
 public:
  // Reports -1 "TavCodeBuffer::TavCodeBuffer()" when the buffer cannot be allocated; the
  // bytes then end at once.
  explicit TavLinkBytes(TavRead* source);
  TavLinkBytes(const TavLinkBytes&) = delete;
  TavLinkBytes& operator=(const TavLinkBytes&) = delete;

  bool valid() const { return data_ != nullptr; }
  // The next byte, or -1 once the source delivers no more.
  int next() {
    if (position_ < fill_) return data_[position_++];
    return refill() ? data_[position_++] : -1;
  }
  // Reads the next source line; false at the end of the source.
  bool refill();
  // Forgets the bytes still held.
  void clear() { fill_ = position_ = 0; }

 private:
  TavRead* source_;
  std::unique_ptr<std::uint8_t[]> data_;
  std::int32_t capacity_ = 0;
  std::int32_t fill_ = 0;
  std::int32_t position_ = 0;
};
