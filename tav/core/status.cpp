#include "tav/core/status.h"

#include <new>

#include "tav/core/detail/mutex.h"
#include "tav/core/status_codes.h"

void TavObserver::notify(const void*, int& code, const std::string&) { throw TavStatus(code); }

void TavMessager::message(const void*, int&, const std::string&) {}

TavObserver* TavObserver::create() {
  auto* o = new (std::nothrow) TavObserver;
  if (!o) tav_report(tav::kNoMemory, "TavObserver::create()");
  return o;
}

TavMessager* TavMessager::create() {
  auto* m = new (std::nothrow) TavMessager;
  if (!m) tav_report(tav::kNoMemory, "TavMessager::create()");
  return m;
}

TavStatusCenter* TavStatusCenter::instance() {
  static TavStatusCenter* centre = nullptr;
  static bool building = false;
  TavMutexLock lock(TavMutex::status_center());
  if (!centre && !building) {
    // While the handlers are made the centre does not exist yet: their own failure
    // reports find no centre and are skipped, and the centre goes without that handler.
    building = true;
    auto* c = new (std::nothrow) TavStatusCenter;
    if (c) {
      c->observer_ = TavObserver::create();
      c->messager_ = TavMessager::create();
    }
    building = false;
    centre = c;
  }
  return centre;
}

namespace {
thread_local TavErrorMark t_errors;
}  // namespace

TavErrorMark tav_error_mark() { return t_errors; }

void TavStatusCenter::report(const void* source, int& code, const std::string& text) {
  if (messager_) messager_->message(source, code, text);
  status_ = code;
  if (code <= 0) {
    ++t_errors.count;
    t_errors.code = code;
  }
  if (code <= 0 && observer_) observer_->notify(source, code, text);
}

std::int32_t TavStatusCenter::set_status(std::int32_t code) {
  TavMutexLock lock(TavMutex::status_center());
  std::int32_t previous = status_;
  status_ = code;
  return previous;
}

int tav_report(int code, const char* text, const void* source) {
  TavStatusCenter* centre = TavStatusCenter::instance();
  if (!centre) return code;
  std::string t(text);
  centre->report(source, code, t);
  return code;
}
