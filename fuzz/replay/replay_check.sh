#!/usr/bin/env bash
# The fuzz runner fails on every kind of failure, names the input, and passes clean seeds with
# their mutants. $1: the probe target (fuzz/replay/replay_probe.cpp).
set -uo pipefail
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0
check() {  # word, expected outcome (pass|fail), text the log must hold
  local word=$1 want=$2 text=$3 rc
  rm -rf "$dir/seeds" && mkdir "$dir/seeds"
  printf 'seed' >"$dir/seeds/a"
  printf '%s' "$word" >"$dir/seeds/b"
  ASAN_OPTIONS=detect_leaks=1 "$probe" -runs=500 -max_len=64 -timeout=2 "$dir/seeds" >"$dir/log" 2>&1
  rc=$?
  if { [ "$want" = pass ] && [ "$rc" -ne 0 ]; } || { [ "$want" = fail ] && [ "$rc" -eq 0 ]; } ||
     ! grep -q -- "$text" "$dir/log"; then
    echo "FAILED: '$word' gave rc=$rc, expected $want with '$text':"
    cat "$dir/log"
    status=1
  fi
}
check plain pass "2 seeds and 500 mutants, no failure"
check abort fail "failed on seed $dir/seeds/b"
check hang fail "timeout"
check oob fail "failed on seed $dir/seeds/b"
check leak fail "detected memory leaks"
check link fail "links left live"
exit "$status"
