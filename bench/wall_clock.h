// Wall time of one call, for the benchmarks that time their own side and a peer's in one run.
#pragma once

#include <chrono>

namespace tavbench {

template <class Call>
double wall_seconds(Call&& call) {
  const auto t0 = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace tavbench
