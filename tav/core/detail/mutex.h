// Process-wide re-entrant mutexes and their scoped lock.
#pragma once

#include <mutex>

class TavMutex {
 public:
  TavMutex() = default;
  TavMutex(const TavMutex&) = delete;
  TavMutex& operator=(const TavMutex&) = delete;

  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }

  // The library's four process-wide mutexes, made on first use and kept until exit.
  static TavMutex& status_center();
  static TavMutex& jpeg_context();
  static TavMutex& pdf_reader();
  static TavMutex& ccitt_tables();

 private:
  std::recursive_mutex m_;  // the owner may enter again
};

class TavMutexLock {
 public:
  explicit TavMutexLock(TavMutex& m) : mutex_(&m) { mutex_->lock(); }
  explicit TavMutexLock(TavMutex* m) : mutex_(m) {
    if (mutex_) mutex_->lock();
  }
  ~TavMutexLock() {
    if (mutex_) mutex_->unlock();
  }
  TavMutexLock(const TavMutexLock&) = delete;
  TavMutexLock& operator=(const TavMutexLock&) = delete;

 private:
  TavMutex* mutex_;
};
