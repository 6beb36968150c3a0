// A counted handle: copies share one object and one separately allocated count. The count is
// atomic, so handles of one shared read-only object may be copied and released on several
// threads; one handle itself is not to be used by two threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

// How the last handle deletes its object. A lower folder that only declares a type of a higher
// one (core holding a codec's table set) specialises this and defines it beside the type.
template <class T>
struct TavCountedDelete {
  static void destroy(T* p) { delete p; }
};

template <class T>
class TavCountedPtr {
 public:
  TavCountedPtr() = default;
  // Takes p; when its count cannot be allocated p is deleted and the handle is empty, so that
  // a caller tests the handle, not p.
  explicit TavCountedPtr(T* p) : object_(p) {
    if (p) {
      count_ = new (std::nothrow) Count(1);
      if (!count_) {
        object_ = nullptr;
        TavCountedDelete<T>::destroy(p);
      }
    }
  }
  TavCountedPtr(const TavCountedPtr& o) : object_(o.object_), count_(o.count_) {
    if (count_) count_->fetch_add(1, std::memory_order_relaxed);
  }
  TavCountedPtr(TavCountedPtr&& o) noexcept : object_(o.object_), count_(o.count_) {
    o.object_ = nullptr;
    o.count_ = nullptr;
  }
  TavCountedPtr& operator=(const TavCountedPtr& o) {
    if (this == &o) return *this;
    TavCountedPtr tmp(o);
    swap(tmp);
    return *this;
  }
  TavCountedPtr& operator=(TavCountedPtr&& o) noexcept {
    if (this == &o) return *this;
    TavCountedPtr tmp(std::move(o));
    swap(tmp);
    return *this;
  }
  ~TavCountedPtr() { release(); }

  // Drops this handle's reference; the last one deletes the object and frees the count.
  void release() {
    if (count_) {
      // The last release sees every other owner's use of the object before it deletes it.
      if (count_->fetch_sub(1, std::memory_order_acq_rel) == 1) {
        T* obj = object_;
        object_ = nullptr;
        TavCountedDelete<T>::destroy(obj);
        delete count_;
      }
    }
    object_ = nullptr;
    count_ = nullptr;
  }

  void swap(TavCountedPtr& o) noexcept {
    std::swap(object_, o.object_);
    std::swap(count_, o.count_);
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  bool empty() const { return object_ == nullptr; }

  // References sharing the object; 0 for an empty or count-less handle.
  std::int32_t use_count() const { return count_ ? count_->load(std::memory_order_relaxed) : 0; }

 private:
  using Count = std::atomic<std::int32_t>;
  T* object_ = nullptr;
  Count* count_ = nullptr;
};

// A new U (T itself by default) from args, with its count; empty when either allocation failed.
template <class T, class U = T, class... Args>
TavCountedPtr<T> tav_make_counted(Args&&... args) {
  return TavCountedPtr<T>(new (std::nothrow) U(std::forward<Args>(args)...));
}
