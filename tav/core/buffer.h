// The one owned, checked buffer of the library: its size comes from checked 64-bit arithmetic and
// a failed allocation is reported as -1 with the caller's text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

template <class T>
class TavBuffer {
 public:
  TavBuffer() = default;
  TavBuffer(TavBuffer&& o) noexcept : p_(std::move(o.p_)), n_(std::exchange(o.n_, 0)) {}
  TavBuffer& operator=(TavBuffer&& o) noexcept {
    p_ = std::move(o.p_);
    n_ = std::exchange(o.n_, 0);
    return *this;
  }

  // n zero-filled elements; false without a report when n is empty (an overflowed size), negative,
  // above the allocation ceiling, or the memory cannot be had. The old contents are gone either way.
  bool try_allocate(std::optional<tav::i64> n) {
    reset();
    if (!n || !tav::allocatable(*n)) return false;
    p_.reset(tav::try_new_array<T>(*n > 0 ? *n : 1));
    if (!p_) return false;
    n_ = *n;
    std::fill(p_.get(), p_.get() + (n_ > 0 ? n_ : 1), T());
    return true;
  }

  // The same, reporting -1 with text on failure (with the default observer the report raises).
  bool allocate(std::optional<tav::i64> n, const char* text) {
    if (try_allocate(n)) return true;
    tav_report(tav::kNoMemory, text);
    return false;
  }

  // n elements left unset, for a buffer that is read only where it has been written; false as
  // for try_allocate.
  bool try_allocate_for_overwrite(std::optional<tav::i64> n) {
    reset();
    if (!n || !tav::allocatable(*n)) return false;
    p_.reset(tav::try_new_array<T>(*n > 0 ? *n : 1));
    if (!p_) return false;
    n_ = *n;
    return true;
  }

  void reset() {
    p_.reset();
    n_ = 0;
  }
  void swap(TavBuffer& o) noexcept {
    p_.swap(o.p_);
    std::swap(n_, o.n_);
  }

  T* data() { return p_.get(); }
  const T* data() const { return p_.get(); }
  T* begin() { return p_.get(); }
  T* end() { return p_.get() + n_; }
  const T* begin() const { return p_.get(); }
  const T* end() const { return p_.get() + n_; }
  T& operator[](std::size_t i) { return p_[i]; }
  const T& operator[](std::size_t i) const { return p_[i]; }
  tav::i64 size() const { return n_; }
  bool empty() const { return n_ == 0; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  std::unique_ptr<T[]> p_;
  tav::i64 n_ = 0;
};
