// The counters of a benchmark that times itself and a peer on the same work: "ratio", our time
// over the peer's (below 1 we are faster), and "peer_over_ours", the peer's over ours (above 1
// we are faster), as the tables of a comparison read.
#pragma once

#include <benchmark/benchmark.h>

namespace tavbench {

inline void set_peer_ratio(benchmark::State& state, double ours_seconds, double peer_seconds) {
  if (ours_seconds <= 0 || peer_seconds <= 0) return;
  state.counters["ratio"] = ours_seconds / peer_seconds;
  state.counters["peer_over_ours"] = peer_seconds / ours_seconds;
}

}  // namespace tavbench
