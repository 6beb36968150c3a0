// Makes the library's non-throwing allocations fail on purpose, to reach its -1 reports.
#pragma once

namespace tavtest {

// While alive, lets `skip` nothrow allocations through and fails the next one.
class NothrowFailure {
 public:
  explicit NothrowFailure(int skip = 0);
  ~NothrowFailure();
  NothrowFailure(const NothrowFailure&) = delete;
  NothrowFailure& operator=(const NothrowFailure&) = delete;
  bool failed() const;  // the failure has happened
};

}  // namespace tavtest
