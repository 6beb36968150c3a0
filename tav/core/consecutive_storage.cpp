/*
 * Chains several storages into one by keeping an index to the current part and stepping to a
 * neighbour when that part runs out. An empty sentinel ends the list, so the index stays valid
 * even without parts. Closing moves the index past the sentinel, which is why operations test
 * is_closed() before touching a part.
 */
#include "tav/core/consecutive_storage.h"

#include <algorithm>
#include <limits>

namespace {
std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
}
}  // namespace

ConsecutiveInputStorage::ConsecutiveInputStorage(const std::vector<InputStorage*>& parts) {
  parts_.reserve(parts.size() + 1);
  for (InputStorage* p : parts) parts_.push_back(p ? p : &sentinel_);  // a null part reads as empty
  parts_.push_back(&sentinel_);
}

// Callers check at_sentinel() first; a step beyond it would leave the storage closed.
void ConsecutiveInputStorage::enter_next() {
  ++current_;
  parts_[current_]->to_begin();
}

// Needs current_ > 0, as the unsigned index would wrap.
void ConsecutiveInputStorage::enter_previous() {
  --current_;
  parts_[current_]->to_end();
}

std::int32_t ConsecutiveInputStorage::get() {
  if (is_closed()) return -1;
  std::int32_t b = parts_[current_]->get();
  while (b == -1) {
    if (at_sentinel()) return -1;
    enter_next();
    b = parts_[current_]->get();
  }
  return b;
}

std::int32_t ConsecutiveInputStorage::read(void* dst, std::int32_t n) {
  if (is_closed() || n <= 0) return 0;
  auto* out = static_cast<std::uint8_t*>(dst);
  std::int32_t total = 0;
  for (;;) {
    // A short read counts as the part's end, a negative one as 0 bytes.
    std::int32_t r = std::max(parts_[current_]->read(out + total, n - total), 0);
    total += r;
    if (total == n || at_sentinel()) return total;
    enter_next();
  }
}

std::int32_t ConsecutiveInputStorage::move(std::int32_t delta) {
  if (is_closed() || delta == 0) return 0;
  std::int32_t total = 0;
  for (;;) {
    // With parts of 3 and 5 bytes at position 2, move(4) takes 1 here, then 3 after entering the
    // second part.
    std::int32_t r = parts_[current_]->move(delta - total);
    total += r;
    if (total == delta) return total;
    if (delta > 0) {
      if (at_sentinel()) return total;
      enter_next();
    } else {
      if (current_ == 0) return total;
      enter_previous();
    }
  }
}

std::int32_t ConsecutiveInputStorage::tell() {
  if (is_closed()) return 0;
  std::int64_t pos = 0;
  for (std::size_t i = 0; i < current_; ++i) pos += parts_[i]->size();
  return saturate(pos + parts_[current_]->tell());
}

std::int32_t ConsecutiveInputStorage::size() {
  if (is_closed()) return 0;
  std::int64_t s = 0;
  for (InputStorage* p : parts_) s += p->size();
  return saturate(s);
}

bool ConsecutiveInputStorage::to_begin() {
  if (is_closed()) return false;
  bool ok = true;
  // Later parts are rewound on entry; calling before && ok keeps one failure from skipping the
  // rest.
  for (std::size_t i = current_ + 1; i-- > 0;) ok = parts_[i]->to_begin() && ok;
  current_ = 0;
  return ok;
}

bool ConsecutiveInputStorage::to_end() {
  if (is_closed()) return false;
  bool ok = true;
  for (std::size_t i = 0; i + 1 < parts_.size(); ++i) ok = parts_[i]->to_end() && ok;
  current_ = parts_.size() - 1;
  return ok;
}
