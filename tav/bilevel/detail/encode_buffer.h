// Bounded output buffers of the byte and bit coders, and the bit putter over them.
#pragma once

#include <cstdint>

// Bytes go into the caller's buffer up to its capacity; a byte that does not fit is refused.
class TavEncodeBuffer {
 public:
  // The buffer stays the caller's; a negative capacity counts as 0.
  TavEncodeBuffer(std::uint8_t* buffer, std::int32_t capacity)
      : buffer_(buffer), capacity_(capacity > 0 ? capacity : 0) {}
  virtual ~TavEncodeBuffer();
  TavEncodeBuffer(const TavEncodeBuffer&) = delete;
  TavEncodeBuffer& operator=(const TavEncodeBuffer&) = delete;

  // 1 when the byte was stored; -1 when the buffer is full, and nothing is written.
  int put_char(std::uint8_t c) {
    if (count_ >= capacity_) return -1;
    buffer_[count_++] = c;
    return 1;
  }

  std::uint8_t* data() const { return buffer_; }
  std::int32_t capacity() const { return capacity_; }
  std::int32_t count() const { return count_; }
  std::int32_t room() const { return capacity_ - count_; }

 private:
  std::uint8_t* buffer_;
  std::int32_t capacity_;
  std::int32_t count_ = 0;
};

// Writes codes bit by bit, first bit highest, through the byte buffer below it. The first
// bits of the next byte wait in a pending byte; a full pending byte is written only by the
// next code, so a coder can carry it to the next call.
template <class Buffer>
class TavBitsPuttableEncodeBufferT : public Buffer {
 public:
  TavBitsPuttableEncodeBufferT(std::uint8_t* buffer, std::int32_t capacity, std::uint8_t pending = 0,
                               std::int32_t pending_bits = 0)
      : Buffer(buffer, capacity),
        pending_(pending_bits > 0 ? pending : 0),
        pending_bits_(pending_bits < 0 ? 0 : (pending_bits > 8 ? 8 : pending_bits)) {}
  ~TavBitsPuttableEncodeBufferT() override = default;

  // Writes the low n bits of code (0 <= n <= 32; higher bits of code must be 0). False when
  // a byte did not fit.
  bool put_bits(std::uint32_t code, std::int32_t n) {
    const std::int32_t free = 8 - pending_bits_;
    const std::uint64_t c = code;
    if (n <= free) {
      pending_ = static_cast<std::uint8_t>(pending_ | (c << (free - n)));
      pending_bits_ += n;
      return true;
    }
    n -= free;
    if (this->put_char(static_cast<std::uint8_t>(pending_ | (c >> n))) < 0) return false;
    while (n > 8) {
      n -= 8;
      if (this->put_char(static_cast<std::uint8_t>(c >> n)) < 0) return false;
    }
    pending_ = static_cast<std::uint8_t>(c << (8 - n));
    pending_bits_ = n;
    return true;
  }

  // n zero bits, any number.
  bool put_zeros(std::int32_t n) {
    for (; n > 24; n -= 24)
      if (!put_bits(0, 24)) return false;
    return put_bits(0, n);
  }

  // Writes the pending byte, its unused low bits 0, when bits are pending; the next code then
  // starts on a byte boundary. False when it did not fit (the bits stay pending).
  bool flush() {
    if (pending_bits_ == 0) return true;
    if (this->put_char(pending_) < 0) return false;
    pending_ = 0;
    pending_bits_ = 0;
    return true;
  }

  std::uint8_t pending() const { return pending_; }
  std::int32_t pending_bits() const { return pending_bits_; }

 private:
  std::uint8_t pending_;
  std::int32_t pending_bits_;  // 0 to 8
};

using TavBitsPuttableEncodeBuffer = TavBitsPuttableEncodeBufferT<TavEncodeBuffer>;
extern template class TavBitsPuttableEncodeBufferT<TavEncodeBuffer>;
