#include "support/alloc_fail.h"

#include <execinfo.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <new>
#include <vector>

namespace {
// -1: off; otherwise the nothrow allocations still to let through before the failure.
thread_local int countdown = -1;
thread_local bool has_failed = false;
thread_local int meters = 0;
thread_local std::int64_t metered_total = 0, metered_largest = 0;
// The place of each nothrow allocation while an AllocationSites is alive.
thread_local std::vector<std::size_t>* sites = nullptr;

// Frames enough to tell a buffer helper's callers apart.
constexpr int kSiteFrames = 8;

__attribute__((noinline)) void note_site() {
  if (!sites) return;
  void* frames[kSiteFrames + 2];
  const int n = backtrace(frames, kSiteFrames + 2);
  std::size_t h = 0;
  for (int i = 2; i < n; ++i) h = h * 1000003u ^ std::hash<void*>{}(frames[i]);  // past this file's frames
  sites->push_back(h);
}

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

AllocationSites::AllocationSites() {
  void* warm[1];
  backtrace(warm, 1);  // its first call loads the unwinder, which allocates
  sites = new std::vector<std::size_t>;
}
AllocationSites::~AllocationSites() {
  delete sites;
  sites = nullptr;
}
std::size_t AllocationSites::allocations() const { return sites->size(); }
std::size_t AllocationSites::places() const {
  std::vector<std::size_t> s = *sites;
  std::sort(s.begin(), s.end());
  return static_cast<std::size_t>(std::unique(s.begin(), s.end()) - s.begin());
}
std::vector<int> AllocationSites::failure_points() const {
  std::map<std::size_t, std::pair<int, int>> span;  // place: first and last allocation
  for (std::size_t i = 0; i < sites->size(); ++i) {
    const int at = static_cast<int>(i);
    auto [it, fresh] = span.try_emplace((*sites)[i], at, at);
    if (!fresh) it->second.second = at;
  }
  std::vector<int> points;
  for (const auto& [place, first_last] : span) {
    points.push_back(first_last.first);
    if (first_last.second != first_last.first) points.push_back(first_last.second);
  }
  std::sort(points.begin(), points.end());
  return points;
}
}  // namespace tavtest

// Only the nothrow forms are replaced; they forward to the ordinary forms, so every block is
// still freed by the matching delete.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (fail_now()) return nullptr;
  meter(n);
  note_site();
  try {
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  if (fail_now()) return nullptr;
  meter(n);
  note_site();
  try {
    return ::operator new[](n);
  } catch (...) {
    return nullptr;
  }
}
