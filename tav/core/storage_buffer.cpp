#include "tav/core/storage_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "tav/core/consecutive_storage.h"
#include "tav/core/detail/port.h"
#include "tav/core/memory_storage.h"

using tav::detail::clamp32;

namespace {

constexpr std::int32_t kMaxPos = std::numeric_limits<std::int32_t>::max();

// Replaces the buffer by one of cap bytes holding the first keep bytes of the old one.
// Answers false (and keeps the old buffer) when the new one cannot be allocated.
bool replace_buffer(StreamBuffer& b, std::int32_t cap, std::int32_t keep) {
  if (cap == b.capacity) return true;
  TavBuffer<std::uint8_t> fresh;
  if (cap > 0) {
    if (!fresh.try_allocate_for_overwrite(cap)) return false;
    if (keep > 0) std::memcpy(fresh.data(), b.buffer.data(), static_cast<std::size_t>(keep));
  }
  b.buffer = std::move(fresh);
  b.capacity = cap;
  return true;
}

}  // namespace

// ---- output ----

OutputStorageBuffer::OutputStorageBuffer(OutputStorage* storage, std::int32_t cap)
    : StreamDecorator<OutputStorage>(storage), StreamBuffer(cap) {
  if (storage) {
    position = start = end = std::max(storage->tell(), 0);
    largest_ = position;
  }
}

// The storage's length is asked only when a skip or a move needs it (not for a writer that only
// writes, made per strip): what was written since then is in largest_ already.
std::int32_t OutputStorageBuffer::largest() {
  if (!largest_known_ && linked_) {
    largest_ = std::max(largest_, linked_->size());
    largest_known_ = true;
  }
  return largest_;
}

OutputStorageBuffer::~OutputStorageBuffer() { write_out(); }

// Writes bytes S..H-1 out; S and H stay, a short write pulls P back to where it stopped.
bool OutputStorageBuffer::write_out() {
  std::int32_t n = end - start;
  if (n <= 0) return true;
  std::int32_t w = linked_ ? std::max(linked_->write(buffer.data(), n), 0) : 0;
  std::int32_t e = start + w;
  if (e < position) position = e;
  largest_ = std::max(largest_, e);
  return w == n;
}

// An empty buffer at P, with the decorated storage there too.
void OutputStorageBuffer::rebase() {
  if (linked_) {
    std::int32_t t = linked_->tell();
    if (t != position) linked_->move(position - t);
  }
  start = end = position;
  largest_ = std::max(largest_, position);
}

// Also after a failed write the buffer is emptied, so that no byte is written twice or at the
// wrong place later.
bool OutputStorageBuffer::write_out_and_rebase() {
  bool ok = write_out();
  rebase();
  return ok;
}

bool OutputStorageBuffer::flush() { return write_out_and_rebase(); }

std::int32_t OutputStorageBuffer::set_buffer_size(std::int32_t n) {
  std::int32_t keep = end - start;
  replace_buffer(*this, std::max({n, 0, keep}), keep);
  return capacity;
}

std::int32_t OutputStorageBuffer::put_bytes(const std::uint8_t* src, std::int32_t n) {
  n = std::min(n, kMaxPos - position);
  if (n < 1) return 0;
  const bool skipping = src == nullptr;
  // A skip over bytes already buffered leaves them as they are.
  if (skipping && std::int64_t{position} + n <= end) {
    position += n;
    return n;
  }
  if (start < end) {
    const bool fits = capacity - (position - start) >= n;
    // Zeros may go into the buffer only where no data lie beyond it.
    if (fits && (!skipping || end >= largest())) {
      if (src)
        std::memcpy(buffer.data() + (position - start), src, static_cast<std::size_t>(n));
      else
        std::memset(buffer.data() + (end - start), 0, static_cast<std::size_t>(position + n - end));
      position += n;
      end = std::max(end, position);
      largest_ = std::max(largest_, end);
      return n;
    }
    if (!write_out_and_rebase()) return 0;
  }
  // The buffer is empty: P = S = H, and the decorated storage stands at P.
  if (n < capacity && (!skipping || position >= largest())) {
    if (src)
      std::memcpy(buffer.data(), src, static_cast<std::size_t>(n));
    else
      std::memset(buffer.data(), 0, static_cast<std::size_t>(n));
    position += n;
    end = position;
    largest_ = std::max(largest_, position);
    return n;
  }
  if (!linked_) return 0;
  std::int32_t w = std::max(src ? linked_->write(src, n) : linked_->skip(n), 0);
  position += w;
  start = end = position;
  largest_ = std::max(largest_, position);
  return w;
}

std::int32_t OutputStorageBuffer::write(const void* src, std::int32_t n) {
  if (!src) return 0;
  return put_bytes(static_cast<const std::uint8_t*>(src), n);
}

std::int32_t OutputStorageBuffer::skip(std::int32_t n) { return put_bytes(nullptr, n); }

std::int32_t OutputStorageBuffer::put(std::int32_t value) {
  auto b = static_cast<std::uint8_t>(value);
  return put_bytes(&b, 1) == 1 ? b : -1;
}

std::int32_t OutputStorageBuffer::move(std::int32_t delta) {
  if (delta == 0) return 0;
  std::int64_t d = std::min<std::int64_t>(std::int64_t{position} + delta, largest());
  if (start <= d && d < end) {
    position = static_cast<std::int32_t>(d);
    return delta;
  }
  if (start < end) write_out();
  if (!linked_) return 0;
  std::int64_t off = std::int64_t{linked_->tell()} - position;
  std::int64_t r = linked_->move(clamp32(delta - off)) + off;
  position = start = end = clamp32(std::max<std::int64_t>(position + r, 0));
  largest_ = std::max(largest_, position);
  return clamp32(r);
}

bool OutputStorageBuffer::to_begin() {
  if (!write_out_and_rebase()) return false;
  if (!linked_ || !linked_->to_begin()) return false;
  position = start = end = 0;
  return true;
}

bool OutputStorageBuffer::to_end() {
  if (!write_out_and_rebase()) return false;
  if (!linked_ || !linked_->to_end()) return false;
  position = start = end = std::max(linked_->tell(), 0);
  largest_ = std::max(largest_, position);
  return true;
}

// ---- input ----

InputStreamBuffer::InputStreamBuffer(InputStorage* storage, std::int32_t cap)
    : StreamDecorator<InputStorage>(storage), StreamBuffer(cap) {
  position = start = end = storage ? std::max(storage->tell(), 0) : 0;
}

std::int32_t InputStreamBuffer::set_buffer_size(std::int32_t n) {
  n = std::max(n, 0);
  if (n < end - start) {  // too small for everything: drop the bytes already read
    std::int32_t unread = end - position;
    std::memmove(buffer.data(), buffer.data() + (position - start), static_cast<std::size_t>(unread));
    start = position;
  }
  replace_buffer(*this, std::max(n, end - start), end - start);
  return capacity;
}

bool InputStreamBuffer::flush() {
  if (!linked_) return false;
  std::int32_t unread = end - position;
  if (position > start) {
    std::memmove(buffer.data(), buffer.data() + (position - start), static_cast<std::size_t>(unread));
    start = position;
  }
  if (unread >= capacity) return true;
  std::int32_t got = std::max(linked_->read(buffer.data() + unread, capacity - unread), 0);
  end += got;
  return got > 0;
}

// Nothing is buffered at P (P = H, where the decorated storage stands).
std::int32_t InputStreamBuffer::fill(std::uint8_t* dst, std::int32_t n) {
  start = end = position;
  if (n < capacity) {
    std::int32_t got = linked_->read(buffer.data(), capacity);
    if (got <= 0) return 0;
    end = position + got;
    std::int32_t k = std::min(got, n);
    if (dst) std::memcpy(dst, buffer.data(), static_cast<std::size_t>(k));
    position += k;
    return k;
  }
  std::int32_t got = std::max(dst ? linked_->read(dst, n) : linked_->skip(n), 0);
  position += got;
  start = end = position;
  return got;
}

std::int32_t InputStreamBuffer::take(std::uint8_t* dst, std::int32_t n) {
  if (n < 1 || !linked_) return 0;
  std::int32_t a = end - position;
  if (a < 1) return fill(dst, n);
  const std::uint8_t* from = buffer.data() + (position - start);
  if (a >= n) {
    if (dst) std::memcpy(dst, from, static_cast<std::size_t>(n));
    position += n;
    return n;
  }
  if (dst) {
    std::memcpy(dst, from, static_cast<std::size_t>(a));
    dst += a;
  }
  position = start = end;
  return a + fill(dst, n - a);
}

std::int32_t InputStreamBuffer::get() {
  if (!linked_) return -1;
  if (position < end) return buffer[position++ - start];
  std::uint8_t b;
  return fill(&b, 1) == 1 ? b : -1;
}

void InputStreamBuffer::close() {
  if (linked_ && position != end) linked_->move(position - end);
  start = end = position;
  StreamDecorator<InputStorage>::close();
}

std::int32_t MovableInputStreamBuffer::move(std::int32_t delta) {
  if (delta == 0 || !linked_) return 0;
  if (delta > 0) return take(nullptr, delta);
  std::int64_t target = std::int64_t{position} + delta;
  if (target >= start) {
    position = static_cast<std::int32_t>(target);
    return delta;
  }
  return move_back(target);
}

std::int32_t MovableInputStreamBuffer::move_back(std::int64_t target) {
  std::int32_t old = position;
  // A target within a buffer's length below the buffered bytes, as a reader walking back a line
  // at a time asks (bottom-up pixel arrays): the block that ends where they begin is read, so that
  // the lines further back are in it too, not one read per line.
  if (target >= 0 && start - target <= capacity) {
    const auto b = static_cast<std::int32_t>(std::max<std::int64_t>(0, std::int64_t{start} - capacity));
    const std::int32_t at = end + linked_->move(clamp32(std::int64_t{b} - end));
    if (at == b) {
      const std::int32_t got = std::max(linked_->read(buffer.data(), start - b), 0);
      end = b + got;
      start = b;
      position = static_cast<std::int32_t>(std::min<std::int64_t>(target, end));
      return position - old;
    }
    start = end = position = at;  // nothing buffered; the decorated storage stands there
  }
  std::int32_t q = end + linked_->move(clamp32(target - end));
  position = q;
  if (q < start || q > end)
    start = end = q;
  else if (q != end)
    linked_->move(end - q);  // back to H: the buffer stays
  return q - old;
}

bool InputStorageBuffer::to_begin() {
  if (!linked_) return false;
  if (start == 0) {
    position = 0;
    return true;
  }
  if (!linked_->to_begin()) return false;
  position = start = end = 0;
  return true;
}

bool InputStorageBuffer::to_end() {
  if (!linked_ || !linked_->to_end()) return false;
  std::int32_t e = std::max(linked_->tell(), 0);
  position = e;
  if (e < start || e > end)
    start = end = e;
  else if (e != end)
    linked_->move(end - e);  // keep the decorated storage at H
  return true;
}

std::int32_t InputStorageBuffer::seek_from_begin(std::int32_t offset) {
  if (!linked_) return 0;
  if (offset > position)
    take(nullptr, offset - position);
  else if (offset >= start)
    position = offset;
  else
    move_back(offset);
  return position;
}

std::int32_t InputStorageBuffer::seek_from_end(std::int32_t offset) {
  if (!linked_) return 0;
  std::int32_t s = linked_->size();
  std::int64_t dist = std::int64_t{s} + offset - position;
  if (dist > 0)
    take(nullptr, clamp32(dist));
  else if (dist < 0)
    move(clamp32(dist));
  return position - s;
}

// A window or an own position over another storage reads as cheaply as that storage does (a
// strip's window over the page's read-ahead needs no buffer of its own).
bool ReadAheadInput::reads_cheaply(InputStorage* s) {
  for (int depth = 0; s && depth < 8; ++depth) {
    if (dynamic_cast<Bufferable*>(s)) return true;
    if (auto* d = dynamic_cast<StreamDecorator<InputStorage>*>(s)) {
      s = d->decorated();
      continue;
    }
    return dynamic_cast<MemoryInputStorage*>(s) || dynamic_cast<ByteArrayInputStorage*>(s) ||
           dynamic_cast<EmptyInputStorage*>(s);
  }
  return false;
}

bool ReadAheadInput::attach(InputStorage* storage, InputStorage* owner, std::int32_t capacity) {
  drop();
  storage_ = storage;
  if (!storage || reads_cheaply(owner ? owner : storage)) return true;
  auto* b = new (std::nothrow) InputStorageBuffer(storage, capacity);
  if (!b || b->capacity == 0) {
    delete b;
    return false;
  }
  buffer_ = b;
  return true;
}

void ReadAheadInput::drop() {
  if (!buffer_) return;
  buffer_->close();  // the storage back at the position read up to
  delete buffer_;
  buffer_ = nullptr;
}
