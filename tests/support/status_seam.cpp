/*
 * Swaps a test's own handlers into the one status centre and puts the saved ones back when the
 * scope ends. Reports that reach the messager pile up in its list, which has() searches.
 */
#include "support/status_seam.h"
#include "tav/core/status_codes.h"

namespace tavtest {

void RecordingMessager::message(const void*, int& code, const std::string& text) {
  reports.push_back({code, text});
  // The stored report keeps the code as it came; the reference carries the new value back to the
  // reporter.
  if (rewrite_to != 0) code = rewrite_to;
}

bool has_report(const std::vector<Report>& reports, int code, const std::string& text) {
  for (const auto& r : reports)
    if (r.code == code && r.text == text) return true;
  return false;
}

bool RecordingMessager::has(int code, const std::string& text) const { return has_report(reports, code, text); }

void ReturningObserver::notify(const void*, int&, const std::string&) { ++notified; }

StatusScope::StatusScope(bool returning) {
  TavStatusCenter* c = TavStatusCenter::instance();
  saved_observer_ = TavStatusCenterTestAccess::observer(c);
  saved_messager_ = TavStatusCenterTestAccess::messager(c);
  TavStatusCenterTestAccess::set(c, returning ? &observer : saved_observer_, &messager);
  c->set_status(tav::kOk);
}

StatusScope::~StatusScope() {
  TavStatusCenter* c = TavStatusCenter::instance();
  TavStatusCenterTestAccess::set(c, saved_observer_, saved_messager_);
  c->set_status(tav::kOk);
}

}  // namespace tavtest
