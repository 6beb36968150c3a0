// A one-pointer owner that releases what it holds the way that kind of object is released.
#pragma once

#include <type_traits>
#include <utility>

class TavRoot;
class TavPushWrite;
class TavPrivateHeader;

// Release operations for the kinds that are not simply deleted. They never throw:
// a status raised while ending is recorded by the status centre and swallowed.
void tav_holder_end(TavRoot* link) noexcept;
void tav_holder_end(TavPushWrite* writer) noexcept;
void tav_holder_release(TavPrivateHeader* header) noexcept;

// Deletes an object through its virtual destructor; null does nothing.
template <class T>
void tav_delete_virtual(T* p) {
  delete p;
}

template <class T>
class TavHolder {
 public:
  TavHolder() = default;
  explicit TavHolder(T* p) : p_(p) {}
  TavHolder(TavHolder&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  TavHolder(const TavHolder&) = delete;
  TavHolder& operator=(const TavHolder&) = delete;

  // Takes the source's pointer (also a null one) and releases what this held before.
  TavHolder& operator=(TavHolder&& o) noexcept {
    if (this != &o) {
      T* old = p_;
      p_ = o.p_;
      o.p_ = nullptr;
      release_object(old);
    }
    return *this;
  }

  // Moving from an empty holder leaves this one as it was.
  void take(TavHolder&& o) noexcept {
    if (this != &o && o.p_) *this = std::move(o);
  }

  ~TavHolder() { reset(); }

  static TavHolder wrap(T* p) { return TavHolder(p); }

  // Hands the object to the caller; the holder is empty afterwards.
  T* release() noexcept {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

  // Releases the held object now (links are ended, objects deleted).
  void reset() noexcept {
    T* p = p_;
    p_ = nullptr;
    release_object(p);
  }
  void end_held() noexcept { reset(); }
  void delete_held() noexcept { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool empty() const { return p_ == nullptr; }

 private:
  static void release_object(T* p) noexcept {
    if (!p) return;
    if constexpr (std::is_base_of_v<TavRoot, T>) {
      tav_holder_end(static_cast<TavRoot*>(p));
    } else if constexpr (std::is_base_of_v<TavPushWrite, T>) {
      tav_holder_end(static_cast<TavPushWrite*>(p));
    } else if constexpr (std::is_base_of_v<TavPrivateHeader, T>) {
      tav_holder_release(static_cast<TavPrivateHeader*>(p));
    } else {
      delete p;
    }
  }

  T* p_ = nullptr;
};

// Holder of an array made with new[].
template <class T>
class TavHolder<T[]> {
 public:
  TavHolder() = default;
  explicit TavHolder(T* p) : p_(p) {}
  TavHolder(TavHolder&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  TavHolder(const TavHolder&) = delete;
  TavHolder& operator=(const TavHolder&) = delete;
  TavHolder& operator=(TavHolder&& o) noexcept {
    if (this != &o) {
      T* old = p_;
      p_ = o.p_;
      o.p_ = nullptr;
      delete[] old;
    }
    return *this;
  }
  ~TavHolder() { delete[] p_; }
  T* release() noexcept {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  void reset() noexcept { delete[] release(); }
  T* get() const { return p_; }
  T& operator[](long i) const { return p_[i]; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};
