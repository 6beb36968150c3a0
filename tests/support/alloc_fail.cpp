#include "support/alloc_fail.h"

#include <cstddef>
#include <new>

namespace {
// -1: off; otherwise the nothrow allocations still to let through before the failure.
thread_local int countdown = -1;
thread_local bool has_failed = false;
thread_local int meters = 0;
thread_local std::int64_t metered_total = 0, metered_largest = 0;

void meter(std::size_t n) {
  if (meters == 0) return;
  const auto bytes = static_cast<std::int64_t>(n);
  metered_total += bytes;
  if (bytes > metered_largest) metered_largest = bytes;
}

bool fail_now() {
  if (countdown < 0) return false;
  if (countdown > 0) {
    --countdown;
    return false;
  }
  countdown = -1;
  has_failed = true;
  return true;
}
}  // namespace

namespace tavtest {
NothrowFailure::NothrowFailure(int skip) {
  countdown = skip;
  has_failed = false;
}
NothrowFailure::~NothrowFailure() { countdown = -1; }
bool NothrowFailure::failed() const { return has_failed; }

AllocationMeter::AllocationMeter() {
  if (meters++ == 0) metered_total = metered_largest = 0;
}
AllocationMeter::~AllocationMeter() { --meters; }
std::int64_t AllocationMeter::total() const { return metered_total; }
std::int64_t AllocationMeter::largest() const { return metered_largest; }
}  // namespace tavtest

// Only the nothrow forms are replaced; they forward to the ordinary forms, so every block is
// still freed by the matching delete.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (fail_now()) return nullptr;
  meter(n);
  try {
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  if (fail_now()) return nullptr;
  meter(n);
  try {
    return ::operator new[](n);
  } catch (...) {
    return nullptr;
  }
}
