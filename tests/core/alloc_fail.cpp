#include "core/alloc_fail.h"

#include <cstddef>
#include <new>

namespace {
// -1: off; otherwise the nothrow allocations still to let through before the failure.
thread_local int countdown = -1;
thread_local bool has_failed = false;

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
}  // namespace tavtest

// Only the nothrow forms are replaced; they forward to the ordinary forms, so every block is
// still freed by the matching delete.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (fail_now()) return nullptr;
  try {
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  if (fail_now()) return nullptr;
  try {
    return ::operator new[](n);
  } catch (...) {
    return nullptr;
  }
}
