/*
 * Reads and writes bytes in memory, either in one contiguous array or in a shared list of
 * fixed-size blocks. Array storages work with begin, cursor and end pointers; closing nulls all
 * three, so later transfers find no bytes or room left. Block storages keep a 32-bit position,
 * which division and remainder by the block size turn into a block and an offset. Output grows the
 * list block by block and raises its used count, and to_input then gives the same bytes to a
 * reader and closes the writer. Counts and offsets out of range are cut to fit.
 */
#include "tav/core/memory_storage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "tav/core/detail/port.h"

namespace {

constexpr std::int32_t kMaxPos = std::numeric_limits<std::int32_t>::max();

// Takes 64-bit values so that callers can add two 32-bit numbers without overflow; the cast back
// is exact because both limits they pass fit in 32 bits.
std::int32_t clamp_to(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  return static_cast<std::int32_t>(std::clamp(v, lo, hi));
}

// Moves a position within 0..used; answers the distance moved.
std::int32_t move_within(std::int32_t& position, std::int32_t used, std::int32_t delta) {
  if (delta == 0) return 0;
  // With position 10, used 100 and delta -25 the sum is -15, the target becomes 0 and the answer
  // is -10.
  std::int32_t target = clamp_to(std::int64_t{position} + delta, 0, used);
  std::int32_t moved = target - position;
  position = target;
  return moved;
}

}  // namespace

// ---- byte arrays ----

ByteArrayInputStorage::ByteArrayInputStorage(const void* data, std::int32_t n) {
  // A null pointer or a negative length gives an empty range; with a null pointer the storage also
  // counts as closed, since the cursor is null.
  set_range(static_cast<const std::uint8_t*>(data), data ? std::max(n, 0) : 0);
}

ByteArrayInputStorage::ByteArrayInputStorage(const void* first, const void* last) {
  const auto* f = static_cast<const std::uint8_t*>(first);
  const auto* l = static_cast<const std::uint8_t*>(last);
  // Null or reversed ends count as zero bytes, and a longer range is cut to the largest 32-bit
  // length so that tell() and size() can express each position.
  std::int64_t n = (f && l && l > f) ? l - f : 0;
  set_range(f, static_cast<std::int32_t>(std::min<std::int64_t>(n, kMaxPos)));
}

ByteArrayInputStorage::ByteArrayInputStorage(const ByteArrayPair& source) {
  std::int32_t n = source.data ? std::max(source.length, 0) : 0;
  // On failure the range stays null and copy_ holds nothing, which make_storage detects through
  // owns().
  if (!copy_.try_allocate_for_overwrite(n)) {
    set_range(nullptr, 0);
    return;
  }
  if (n > 0) std::memcpy(copy_.data(), source.data, static_cast<std::size_t>(n));
  set_range(copy_.data(), n);
}

// The cursor pointers change as the storage is used and closed, while data_ and length_ keep
// describing the original range even after close().
void ByteArrayInputStorage::set_range(const std::uint8_t* data, std::int32_t n) {
  data_ = data;
  length_ = n;
  begin_ = cursor_ = data;
  end_ = data ? data + n : nullptr;
}

void ByteArrayInputStorage::close() { cursor_ = begin_ = end_ = nullptr; }

std::int32_t ByteArrayInputStorage::get() { return cursor_ < end_ ? *cursor_++ : -1; }

std::int32_t ByteArrayInputStorage::read(void* dst, std::int32_t n) {
  // The result is never larger than the n passed in, so it fits 32 bits again; a negative n passes
  // through and is caught by the next test.
  n = std::min<std::int64_t>(n, end_ - cursor_);
  if (n <= 0) return 0;
  std::memcpy(dst, cursor_, static_cast<std::size_t>(n));
  cursor_ += n;
  return n;
}

std::int32_t ByteArrayInputStorage::skip(std::int32_t n) {
  n = std::min<std::int64_t>(n, end_ - cursor_);
  if (n <= 0) return 0;
  cursor_ += n;
  return n;
}

std::int32_t ByteArrayInputStorage::move(std::int32_t delta) {
  std::int32_t pos = tell();
  // Works on a copy of the position and applies the distance to the cursor, so the pointer never
  // leaves begin_..end_.
  std::int32_t moved = move_within(pos, size(), delta);
  cursor_ += moved;
  return moved;
}

bool ByteArrayInputStorage::to_begin() {
  cursor_ = begin_;
  return true;
}

bool ByteArrayInputStorage::to_end() {
  cursor_ = end_;
  return true;
}

std::int32_t ByteArrayInputStorage::seek_from_begin(std::int32_t offset) {
  std::int32_t pos = clamp_to(offset, 0, size());
  cursor_ = begin_ + pos;
  return pos;
}

std::int32_t ByteArrayInputStorage::seek_from_end(std::int32_t offset) {
  std::int32_t s = size();
  std::int32_t pos = clamp_to(std::int64_t{s} + offset, 0, s);
  cursor_ = begin_ + pos;
  // Answers the place relative to the end, so it is zero or negative: with 100 bytes, offset -30
  // gives -30, -150 stops at the start and gives -100, and 5 gives 0.
  return pos - s;
}

// copy_source takes precedence: when it is set, data and length are ignored.
ByteArrayInputStorage* ByteArraySource::make_storage() const {
  ByteArrayInputStorage* s;
  if (copy_source) {
    s = new (std::nothrow) ByteArrayInputStorage(*copy_source);
    if (s && !s->owns()) {  // the copy could not be allocated
      delete s;
      return nullptr;
    }
  } else {
    s = new (std::nothrow) ByteArrayInputStorage(data, length);
  }
  return s;
}

ByteArrayOutputStorage::ByteArrayOutputStorage(void* data, std::int32_t capacity) {
  if (data) {
    begin_ = cursor_ = static_cast<std::uint8_t*>(data);
    // A negative capacity becomes zero, which keeps end_ from falling before begin_.
    end_ = begin_ + std::max(capacity, 0);
  }
}

std::int32_t ByteArrayOutputStorage::put(std::int32_t value) {
  if (cursor_ >= end_) return -1;
  *cursor_++ = static_cast<std::uint8_t>(value);
  // Masking keeps the answer in 0..255, so a stored 0xFF reads as 255 and cannot be mistaken for
  // the -1 of a full array.
  return value & 0xFF;
}

std::int32_t ByteArrayOutputStorage::write(const void* src, std::int32_t n) {
  n = std::min<std::int64_t>(n, end_ - cursor_);
  if (n <= 0) return 0;
  std::memcpy(cursor_, src, static_cast<std::size_t>(n));
  cursor_ += n;
  return n;
}

// Passes over the bytes without changing them, unlike the block output, which fills new space with
// zeros.
std::int32_t ByteArrayOutputStorage::skip(std::int32_t n) {
  n = std::min<std::int64_t>(n, end_ - cursor_);
  if (n <= 0) return 0;
  cursor_ += n;
  return n;
}

bool ByteArrayOutputStorage::to_begin() {
  cursor_ = begin_;
  return true;
}

bool ByteArrayOutputStorage::to_end() {
  cursor_ = end_;
  return true;
}

std::int32_t ByteArrayOutputStorage::move(std::int32_t delta) {
  std::int32_t pos = tell();
  std::int32_t moved = move_within(pos, size(), delta);
  cursor_ += moved;
  return moved;
}

std::int32_t ByteArrayOutputStorage::seek_from_begin(std::int32_t offset) {
  std::int32_t pos = clamp_to(offset, 0, size());
  cursor_ = begin_ + pos;
  return pos;
}

std::int32_t ByteArrayOutputStorage::seek_from_end(std::int32_t offset) {
  std::int32_t s = size();
  std::int32_t pos = clamp_to(std::int64_t{s} + offset, 0, s);
  cursor_ = begin_ + pos;
  return pos - s;
}

InputStorage* ByteArrayOutputStorage::to_input() {
  auto* in = new (std::nothrow) ByteArrayInputStorage(begin_, size());
  // Closes only once the input exists, so a failed allocation leaves this output usable where it
  // stood.
  if (in) close();
  return in;
}

// ---- block lists ----

MemoryBlockList::MemoryBlockList(std::int32_t block_size, const void* initial) : block_size_(std::max(block_size, 1)) {
  if (initial) {
    std::uint8_t* b = block_for_write(0);
    if (b) {
      // The initial pointer must supply block_size_ bytes, counted after the size has been raised
      // to at least 1.
      std::memcpy(b, initial, static_cast<std::size_t>(block_size_));
      used_ = block_size_;
    }
  }
}

std::uint8_t* MemoryBlockList::block_for_write(std::int32_t k) {
  if (k < block_count()) return blocks_[static_cast<std::size_t>(k)].data();
  // Blocks are appended strictly in order; an index past the next one would leave a gap, so it is
  // refused.
  if (k != block_count()) return nullptr;
  TavBuffer<std::uint8_t> b;
  if (!b.try_allocate_for_overwrite(block_size_)) return nullptr;
  try {
    blocks_.push_back(std::move(b));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return blocks_.back().data();
}

// ---- memory output ----

MemoryOutputStorage::MemoryOutputStorage(std::int32_t block_size)
    : list_(new (std::nothrow) MemoryBlockList(block_size)) {}

// Copies piece by piece, each piece ending at a block boundary. With blocks of 4096, position 4000
// and n 200, it puts 96 bytes in block 0 and 104 in block 1. The position never passes the used
// count, so the block needed either exists or is the next to append.
std::int32_t MemoryOutputStorage::store(const std::uint8_t* src, std::int32_t n) {
  if (n <= 0 || !list_) return 0;
  n = std::min(n, kMaxPos - position_);  // positions stay 32-bit
  const std::int32_t b = list_->block_size();
  std::int32_t done = 0;
  while (done < n) {
    std::uint8_t* block = list_->block_for_write(position_ / b);
    if (!block) break;
    std::int32_t off = position_ % b;
    std::int32_t k = std::min(n - done, b - off);
    if (src)
      std::memcpy(block + off, src + done, static_cast<std::size_t>(k));
    else
      std::memset(block + off, 0, static_cast<std::size_t>(k));
    done += k;
    position_ += k;
    // Raised after each piece, so if a later block cannot be allocated, the bytes already stored
    // still count; overwriting earlier data leaves the size alone.
    list_->raise_used(position_);
  }
  return done;
}

std::int32_t MemoryOutputStorage::put(std::int32_t value) {
  auto byte = static_cast<std::uint8_t>(value);
  return store(&byte, 1) == 1 ? byte : -1;
}

std::int32_t MemoryOutputStorage::write(const void* src, std::int32_t n) {
  return store(static_cast<const std::uint8_t*>(src), n);
}

std::int32_t MemoryOutputStorage::skip(std::int32_t n) {
  if (n <= 0) return 0;
  std::int32_t moved = move(n);
  // With 100 bytes used and position 90, skip(30) moves 10, appends 20 zeros and answers 30; a
  // smaller answer means the space ran out.
  return moved + store(nullptr, n - moved);
}

std::int32_t MemoryOutputStorage::size() { return list_ ? list_->used() : 0; }

bool MemoryOutputStorage::to_begin() {
  position_ = 0;
  return true;
}

bool MemoryOutputStorage::to_end() {
  position_ = size();
  return true;
}

std::int32_t MemoryOutputStorage::move(std::int32_t delta) { return move_within(position_, size(), delta); }

InputStorage* MemoryOutputStorage::to_input() {
  // Passes the counted list on, so the blocks live as long as either storage holds them; the
  // reader starts at position 0 wherever the writer stood.
  auto* in = new (std::nothrow) MemoryInputStorage(list_);
  if (in) close();
  return in;
}

// ---- memory input ----

MemoryInputStorage::MemoryInputStorage(TavCountedPtr<MemoryBlockList> list) : list_(std::move(list)) {}

// Asks the list each time instead of keeping a copy, so the end follows the list's used count.
std::int32_t MemoryInputStorage::size() { return list_ ? list_->used() : 0; }

std::int32_t MemoryInputStorage::get() {
  if (position_ >= size()) return -1;
  const std::int32_t b = list_->block_size();
  std::int32_t byte = list_->block(position_ / b)[position_ % b];
  ++position_;
  return byte;
}

std::int32_t MemoryInputStorage::read(void* dst, std::int32_t n) {
  std::int32_t u = size();
  if (n <= 0 || position_ >= u) return 0;
  // Adds in 64 bits because position_ + n could overflow before being cut to the used count.
  const std::int32_t end = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{position_} + n, u));
  const std::int32_t b = list_->block_size();
  auto* out = static_cast<std::uint8_t*>(dst);
  const std::int32_t start = position_;
  while (position_ < end) {
    std::int32_t off = position_ % b;
    // A read of 10 bytes at position 4090 with blocks of 4096 takes 6 bytes from block 0 and 4
    // from block 1.
    std::int32_t k = std::min(end - position_, b - off);
    std::memcpy(out, list_->block(position_ / b) + off, static_cast<std::size_t>(k));
    out += k;
    position_ += k;
  }
  return end - start;
}

std::int32_t MemoryInputStorage::move(std::int32_t delta) { return move_within(position_, size(), delta); }

bool MemoryInputStorage::to_begin() {
  position_ = 0;
  return true;
}

bool MemoryInputStorage::to_end() {
  position_ = size();
  return true;
}
