// Test-only access to the status centre: install a messager and an observer for a scope.
#pragma once

#include <string>
#include <vector>

#include "tav/core/status.h"

class TavStatusCenterTestAccess {
 public:
  static TavObserver* observer(TavStatusCenter* c) { return c->observer_; }
  static TavMessager* messager(TavStatusCenter* c) { return c->messager_; }
  static void set(TavStatusCenter* c, TavObserver* o, TavMessager* m) {
    c->observer_ = o;
    c->messager_ = m;
  }
  static const unsigned char* flags(TavStatusCenter* c) { return c->enabled_; }
};

namespace tavtest {

struct Report {
  int code;
  std::string text;
};

// Whether reports hold one of this code and text.
bool has_report(const std::vector<Report>& reports, int code, const std::string& text);

// Records every report; may rewrite codes.
class RecordingMessager : public TavMessager {
 public:
  void message(const void* source, int& code, const std::string& text) override;
  std::vector<Report> reports;
  int rewrite_to = 0;  // when non-zero, every code becomes this
  bool has(int code, const std::string& text) const;
  const Report* last() const { return reports.empty() ? nullptr : &reports.back(); }
};

// An observer that returns instead of throwing, so failure returns (null, false, 0) can be seen.
class ReturningObserver : public TavObserver {
 public:
  void notify(const void* source, int& code, const std::string& text) override;
  int notified = 0;
};

// Installs a recording messager; with returning = true also a returning observer.
// Restores the centre's own handlers and status 1 at the end of the scope.
class StatusScope {
 public:
  explicit StatusScope(bool returning = false);
  ~StatusScope();
  StatusScope(const StatusScope&) = delete;
  StatusScope& operator=(const StatusScope&) = delete;
  RecordingMessager messager;
  ReturningObserver observer;

 private:
  TavObserver* saved_observer_;
  TavMessager* saved_messager_;
};

}  // namespace tavtest
