// Storages that wrap another storage and change one aspect of it: typed values in a byte order,
// the bit order of each byte, a window of bytes, an own position over a shared storage.
// A decorator never owns the storage it wraps and reports nothing of its own.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "tav/core/storage.h"

// The pointer to the decorated storage.
template <class T>
class Linkage {
 public:
  explicit Linkage(T* linked) : linked_(linked) {}
  T* decorated() const { return linked_; }

 protected:
  T* linked_;
};

// Forwards every operation unchanged. The input forms are closed when their pointer is null,
// and close() drops the pointer (the decorated storage stays open); the output form forwards
// is_closed and its close() does nothing.
template <class T>
class StreamDecorator;

template <>
class StreamDecorator<InputStream> : public InputStream, public Linkage<InputStream> {
 public:
  explicit StreamDecorator(InputStream* s) : Linkage<InputStream>(s) {}
  bool is_closed() const override { return linked_ == nullptr; }
  void close() override { linked_ = nullptr; }
  std::int32_t get() override { return linked_ ? linked_->get() : -1; }
  std::int32_t read(void* dst, std::int32_t n) override { return linked_ ? linked_->read(dst, n) : 0; }
  std::int32_t skip(std::int32_t n) override { return linked_ ? linked_->skip(n) : 0; }
};

template <>
class StreamDecorator<InputStorage> : public InputStorage, public Linkage<InputStorage> {
 public:
  explicit StreamDecorator(InputStorage* s) : Linkage<InputStorage>(s) {}
  bool is_closed() const override { return linked_ == nullptr; }
  void close() override { linked_ = nullptr; }
  std::int32_t get() override { return linked_ ? linked_->get() : -1; }
  std::int32_t read(void* dst, std::int32_t n) override { return linked_ ? linked_->read(dst, n) : 0; }
  std::int32_t skip(std::int32_t n) override { return linked_ ? linked_->skip(n) : 0; }
  std::int32_t tell() override { return linked_ ? linked_->tell() : 0; }
  std::int32_t move(std::int32_t delta) override { return linked_ ? linked_->move(delta) : 0; }
  bool unget() override { return linked_ && linked_->unget(); }
  std::int32_t size() override { return linked_ ? linked_->size() : 0; }
  bool to_begin() override { return linked_ && linked_->to_begin(); }
  bool to_end() override { return linked_ && linked_->to_end(); }
  std::int32_t seek_from_begin(std::int32_t offset) override { return linked_ ? linked_->seek_from_begin(offset) : 0; }
  std::int32_t seek_from_end(std::int32_t offset) override { return linked_ ? linked_->seek_from_end(offset) : 0; }
  bool at_end() override { return !linked_ || linked_->at_end(); }
};

template <>
class StreamDecorator<OutputStorage> : public OutputStorage, public Linkage<OutputStorage> {
 public:
  explicit StreamDecorator(OutputStorage* s) : Linkage<OutputStorage>(s) {}
  bool is_closed() const override { return !linked_ || linked_->is_closed(); }
  void close() override {}
  std::int32_t put(std::int32_t value) override { return linked_ ? linked_->put(value) : -1; }
  std::int32_t write(const void* src, std::int32_t n) override { return linked_ ? linked_->write(src, n) : 0; }
  std::int32_t skip(std::int32_t n) override { return linked_ ? linked_->skip(n) : 0; }
  std::int32_t tell() override { return linked_ ? linked_->tell() : 0; }
  std::int32_t size() override { return linked_ ? linked_->size() : 0; }
  bool to_begin() override { return linked_ && linked_->to_begin(); }
  bool to_end() override { return linked_ && linked_->to_end(); }
  std::int32_t move(std::int32_t delta) override { return linked_ ? linked_->move(delta) : 0; }
  std::int32_t seek_from_begin(std::int32_t offset) override { return linked_ ? linked_->seek_from_begin(offset) : 0; }
  std::int32_t seek_from_end(std::int32_t offset) override { return linked_ ? linked_->seek_from_end(offset) : 0; }
  InputStorage* to_input() override { return linked_ ? linked_->to_input() : nullptr; }
  bool unput() override { return linked_ && linked_->unput(); }
};

// ---- byte order ----

// The flag is 1 when the data are little-endian; any other value means big-endian.
class EndianConversion {
 public:
  explicit EndianConversion(std::int32_t little_endian) { set_little_endian(little_endian); }
  // Answers the previous setting (1 little-endian, 0 big-endian), so callers can restore it.
  std::int32_t set_little_endian(std::int32_t flag) {
    std::int32_t previous = little_endian();
    bool data_little = flag == 1;
    reverse_ = data_little != (std::endian::native == std::endian::little);
    return previous;
  }
  std::int32_t little_endian() const { return reverse_ != (std::endian::native == std::endian::little) ? 1 : 0; }
  // Between the data's order and the host's, in place.
  void convert(void* item, std::int32_t n) const {
    if (reverse_) reverse_bytes(item, n);
  }
  static void reverse_bytes(void* item, std::int32_t n) {
    auto* b = static_cast<std::uint8_t*>(item);
    for (std::int32_t i = 0; i < n / 2; ++i) std::swap(b[i], b[n - 1 - i]);
  }

 private:
  bool reverse_ = false;
};

// Typed reads in the data's byte order. Instantiated over InputStorage and InputStream.
template <class S>
class DataInputOf : public StreamDecorator<S>, public EndianConversion {
 public:
  DataInputOf(S* storage, std::int32_t little_endian) : StreamDecorator<S>(storage), EndianConversion(little_endian) {}

  // Reads n bytes into the item and converts them to host order (also a short read, whose
  // missing bytes keep what the item held); true when all n arrived.
  bool read_converted(void* item, std::int32_t n) {
    std::int32_t got = StreamDecorator<S>::read(item, n);
    convert(item, n);
    return got == n;
  }
  using StreamDecorator<S>::read;
  template <class T>
  requires(std::is_integral_v<T> && sizeof(T) <= 4) bool read(T& item) {
    return read_converted(&item, static_cast<std::int32_t>(sizeof(T)));
  }
  // Another name for set_little_endian.
  std::int32_t set_byte_order(std::int32_t little_endian) { return set_little_endian(little_endian); }
};

using DataInput = DataInputOf<InputStorage>;
using DataInputStream = DataInputOf<InputStream>;

// Typed writes in the data's byte order.
class DataOutput : public StreamDecorator<OutputStorage>, public EndianConversion {
 public:
  DataOutput(OutputStorage* storage, std::int32_t little_endian)
      : StreamDecorator<OutputStorage>(storage), EndianConversion(little_endian) {}

  // Converts the caller's item in place to the data's order, then writes its n bytes; true when
  // all were written (n of 0 or less: nothing to do, true).
  bool write_value(void* item, std::int32_t n) {
    if (n <= 0) return true;
    convert(item, n);
    return write(item, n) == n;
  }
  // The same on a copy of the value.
  template <class T>
  requires(std::is_integral_v<T> && sizeof(T) <= 4) bool write_value(T value) {
    return write_value(&value, static_cast<std::int32_t>(sizeof(T)));
  }
};

// ---- bit order ----

// Entry i is i with bit k moved to bit 7 - k.
inline constexpr std::array<std::uint8_t, 256> kBitReverseTable = [] {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int k = 0; k < 8; ++k)
      if (i & (1 << k)) r |= 1 << (7 - k);
    t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r);
  }
  return t;
}();

// Reverses the bit order of n bytes in place.
inline void bit_reverse_bytes(std::uint8_t* p, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) p[i] = kBitReverseTable[p[i]];
}

class BitReverseInput : public StreamDecorator<InputStorage> {
 public:
  explicit BitReverseInput(InputStorage* storage) : StreamDecorator<InputStorage>(storage) {}
  std::int32_t get() override {
    std::int32_t b = StreamDecorator<InputStorage>::get();
    return b < 0 ? b : kBitReverseTable[static_cast<std::size_t>(b)];
  }
  std::int32_t read(void* dst, std::int32_t n) override {
    std::int32_t got = StreamDecorator<InputStorage>::read(dst, n);
    if (got > 0) bit_reverse_bytes(static_cast<std::uint8_t*>(dst), got);
    return got;
  }
};

class BitReverseOutput : public StreamDecorator<OutputStorage> {
 public:
  explicit BitReverseOutput(OutputStorage* storage) : StreamDecorator<OutputStorage>(storage) {}
  // Answers the caller's byte, or -1 when it was not taken.
  std::int32_t put(std::int32_t value) override;
  // Stops at the first byte not taken; answers the bytes written.
  std::int32_t write(const void* src, std::int32_t n) override;
};

// ---- windows ----

namespace tav::detail {
inline std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}
}  // namespace tav::detail

// A window of bytes over Base, which reaches the storage (a plain decorator, or an own position
// over a shared storage). Positions are relative to the window's start.
template <class Base>
class InputStreamBound : public Base {
 public:
  // length bytes from the storage's current position.
  InputStreamBound(InputStorage* storage, std::int32_t length) : Base(storage) {
    start_ = Base::tell();
    init(start_, std::int64_t{start_} + std::max(length, 0));
  }
  // The absolute range start..end of a storage shared with others.
  InputStreamBound(InputStorage* storage, std::int32_t start, std::int32_t end) : Base(storage, start) {
    init(start, end);
  }

  bool is_closed() const override { return remaining_ == -1; }
  void close() override { remaining_ = -1; }
  std::int32_t get() override {
    if (remaining_ <= 0) return -1;
    std::int32_t b = Base::get();
    if (b != -1) --remaining_;
    return b;
  }
  std::int32_t read(void* dst, std::int32_t n) override {
    if (remaining_ <= 0 || n <= 0) return 0;
    std::int32_t got = std::max(Base::read(dst, std::min(n, remaining_)), 0);
    remaining_ -= got;
    return got;
  }
  std::int32_t skip(std::int32_t n) override {
    if (remaining_ <= 0 || n <= 0) return 0;
    std::int32_t got = std::max(Base::skip(std::min(n, remaining_)), 0);
    remaining_ -= got;
    return got;
  }

 protected:
  void init(std::int32_t start, std::int64_t end) {
    start_ = start;
    end_ = tav::detail::clamp32(std::max<std::int64_t>(end, start));
    remaining_ = end_ - start_;
  }
  std::int32_t window_size() const { return end_ - start_; }

  std::int32_t remaining_ = 0;  // bytes left in the window; -1 when closed
  std::int32_t end_ = 0;
  std::int32_t start_ = 0;
};

template <class Base>
class MovableInputStreamBound : public InputStreamBound<Base> {
  using Bound = InputStreamBound<Base>;

 public:
  using Bound::Bound;

  // A closed window answers as an empty one.
  std::int32_t tell() override { return this->is_closed() ? 0 : this->window_size() - this->remaining_; }
  std::int32_t size() override { return this->is_closed() ? 0 : this->window_size(); }
  bool at_end() override { return this->is_closed() || this->window_size() == 0 || this->remaining_ == 0; }
  std::int32_t move(std::int32_t delta) override {
    if (this->is_closed() || delta == 0) return 0;
    std::int32_t rel = tell();
    std::int64_t target = std::clamp<std::int64_t>(std::int64_t{rel} + delta, 0, this->window_size());
    std::int32_t got = Base::move(static_cast<std::int32_t>(target - rel));
    this->remaining_ -= got;
    return got;
  }
  bool unget() override { return move(-1) == -1; }
  bool to_begin() override {
    if (this->is_closed()) return false;
    move(-tell());
    return tell() == 0;
  }
  bool to_end() override {
    if (this->is_closed()) return false;
    std::int32_t r = this->remaining_;
    std::int32_t got = Base::move(r);
    this->remaining_ -= got;
    return got == r;
  }
  // Answers the distance moved from the start, that is the new position.
  std::int32_t seek_from_begin(std::int32_t offset) override {
    if (!to_begin()) return 0;
    return move(std::clamp(offset, 0, this->window_size()));
  }
  // Answers the distance moved from the end: 0 or negative.
  std::int32_t seek_from_end(std::int32_t offset) override {
    if (!to_end()) return 0;
    return move(std::clamp(offset, -this->window_size(), 0));
  }
};

// A window of length bytes from the storage's position when it is made.
class NestedInputStorage : public MovableInputStreamBound<StreamDecorator<InputStorage>> {
 public:
  NestedInputStorage(InputStorage* storage, std::int32_t length)
      : MovableInputStreamBound<StreamDecorator<InputStorage>>(storage, length) {}
};

// ---- an own position over a shared storage ----

// Every read moves the shared storage to this view's position, reads, and puts the shared
// storage back where it was, on every path. skip and move are not clamped: a read from a
// position out of reach finds no data. to_begin, to_end and the seeks act on the shared storage.
class MoveInMoveOutMovableInputStream : public StreamDecorator<InputStorage> {
 public:
  explicit MoveInMoveOutMovableInputStream(InputStorage* shared)
      : StreamDecorator<InputStorage>(shared), position_(shared ? shared->tell() : 0) {}
  MoveInMoveOutMovableInputStream(InputStorage* shared, std::int32_t position)
      : StreamDecorator<InputStorage>(shared), position_(position) {}

  std::int32_t get() override;
  std::int32_t read(void* dst, std::int32_t n) override;
  std::int32_t skip(std::int32_t n) override { return advance(n); }
  std::int32_t tell() override { return position_; }
  std::int32_t move(std::int32_t delta) override { return advance(delta); }
  bool unget() override { return move(-1) == -1; }

 protected:
  std::int32_t advance(std::int32_t delta);
  // Moves the shared storage to the own position; false when it could not get there.
  bool move_in();
  void move_out();

  std::int32_t position_;
  std::int32_t saved_ = 0;
};

// The same with to_begin, to_end and the seeks on the own position.
class MoveInMoveOutInputStorage : public MoveInMoveOutMovableInputStream {
 public:
  using MoveInMoveOutMovableInputStream::MoveInMoveOutMovableInputStream;
  bool to_begin() override {
    position_ = 0;
    return true;
  }
  bool to_end() override {
    position_ = size();
    return true;
  }
  std::int32_t seek_from_begin(std::int32_t offset) override { return InputStorage::seek_from_begin(offset); }
  std::int32_t seek_from_end(std::int32_t offset) override { return InputStorage::seek_from_end(offset); }
};
