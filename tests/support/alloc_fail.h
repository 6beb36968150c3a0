// Makes the library's non-throwing allocations fail on purpose, to reach its -1 reports, and
// measures what they ask for, to bound what a hostile input can make the library take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// While alive, adds up the bytes of every nothrow allocation on this thread (the library's
// buffers are all made so). The sum bounds the peak those buffers reach; refused requests
// (above the library's ceiling) never get here.
class AllocationMeter {
 public:
  AllocationMeter();
  ~AllocationMeter();
  AllocationMeter(const AllocationMeter&) = delete;
  AllocationMeter& operator=(const AllocationMeter&) = delete;
  std::int64_t total() const;    // bytes asked for since the meter was made
  std::int64_t largest() const;  // the largest single request
};

// While alive, notes for each nothrow allocation on this thread the place that asked for it (the
// return addresses of its calling frames), so that a test can fail one allocation of each place,
// first and last, instead of every allocation in turn: the same clean-up paths at a fraction of
// the runs.
class AllocationSites {
 public:
  AllocationSites();
  ~AllocationSites();
  AllocationSites(const AllocationSites&) = delete;
  AllocationSites& operator=(const AllocationSites&) = delete;
  std::size_t allocations() const;
  std::size_t places() const;
  // The skips (for NothrowFailure) that fail the first and the last allocation of each place,
  // rising.
  std::vector<int> failure_points() const;
};

}  // namespace tavtest
