/*
 * Writes bytes with their bits reversed, and reads a shared storage from a position that belongs
 * to the reader. Each such read runs move_in, the linked read and then move_out, which sends the
 * shared storage back to where its other users left it. Only bytes that really arrived advance the
 * own position.
 */
#include "tav/core/stream_decorator.h"

#include <cstring>

std::int32_t BitReverseOutput::put(std::int32_t value) {
  std::uint8_t b = static_cast<std::uint8_t>(value);
  return StreamDecorator<OutputStorage>::put(kBitReverseTable[b]) == -1 ? -1 : b;
}

// Maps a chunk at a time and writes it in one call: the same bytes and the same short count
// as one put per byte.
std::int32_t BitReverseOutput::write(const void* src, std::int32_t n) {
  if (n <= 0) return 0;
  const auto* p = static_cast<const std::uint8_t*>(src);
  std::uint8_t chunk[4096];
  std::int32_t done = 0;
  while (done < n) {
    std::int32_t k = std::min<std::int32_t>(n - done, sizeof chunk);
    for (std::int32_t i = 0; i < k; ++i) chunk[i] = kBitReverseTable[p[done + i]];
    // A negative answer counts as nothing written, so done cannot shrink.
    std::int32_t w = std::max(StreamDecorator<OutputStorage>::write(chunk, k), 0);
    done += w;
    if (w < k) break;
  }
  return done;
}

std::int32_t MoveInMoveOutMovableInputStream::advance(std::int32_t delta) {
  // The sum is formed in 64 bits and saturates: from 2147483000 a delta of 1000 moves 647.
  std::int32_t target = tav::detail::clamp32(std::int64_t{position_} + delta);
  std::int32_t moved = target - position_;
  position_ = target;
  return moved;
}

bool MoveInMoveOutMovableInputStream::move_in() {
  saved_ = linked_->tell();
  std::int64_t d = std::int64_t{position_} - saved_;
  if (d == 0) return true;
  // A storage that stops short makes this false; move_out still undoes the partial move.
  return d == std::int64_t{linked_->move(tav::detail::clamp32(d))};
}

void MoveInMoveOutMovableInputStream::move_out() {
  std::int32_t now = linked_->tell();
  if (now != saved_) linked_->move(saved_ - now);
}

std::int32_t MoveInMoveOutMovableInputStream::get() {
  if (!linked_) return -1;
  std::int32_t b = -1;
  if (move_in()) {
    b = linked_->get();
    if (b != -1) ++position_;
  }
  move_out();
  return b;
}

std::int32_t MoveInMoveOutMovableInputStream::read(void* dst, std::int32_t n) {
  if (!linked_ || n <= 0) return 0;
  std::int32_t got = 0;
  if (move_in()) {
    got = std::max(linked_->read(dst, n), 0);
    position_ += got;
  }
  move_out();
  return got;
}
