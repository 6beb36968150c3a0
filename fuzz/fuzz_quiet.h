// Running a reader target twice over the same bytes: once with failures counted instead of raised
// (so a refusal can be checked to leave a report), once with the default raising observer. Every
// link made is freed after each pass.
#pragma once

#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "tav/core/link.h"
#include "tav/core/status.h"
#include "tests/support/status_seam.h"

// Counts failures instead of raising them.
class FuzzQuiet : public TavObserver {
 public:
  void notify(const void*, int& code, const std::string&) override {
    if (code <= 0) ++failures;
  }
  int failures = 0;
};

// run(FuzzQuiet*) is called with the counting observer installed, then with null and the
// observer the centre had.
template <class Run>
void fuzz_quiet_then_raising(Run&& run) {
  TavStatusCenter* centre = TavStatusCenter::instance();
  TavObserver* observer = TavStatusCenterTestAccess::observer(centre);
  TavMessager* messager = TavStatusCenterTestAccess::messager(centre);
  const std::int64_t base = TavRoot::live_count();
  FuzzQuiet quiet;
  TavStatusCenterTestAccess::set(centre, &quiet, messager);
  run(&quiet);
  TavStatusCenterTestAccess::set(centre, observer, messager);
  FUZZ_CHECK(TavRoot::live_count() == base);
  run(nullptr);
  FUZZ_CHECK(TavRoot::live_count() == base);
  centre->set_status(1);
}
