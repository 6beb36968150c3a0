#!/usr/bin/env bash
# Runs every built fuzz target over its corpus (named seeds and archived units, as
# tools/fuzz-corpus.sh unpacks them) and then for a number of fresh inputs, JOBS targets at a time
# (default 1).
set -euo pipefail
dir=$1; runs=${2:-2000}; jobs=${JOBS:-1}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shopt -s nullglob

# One target; its log is printed only when it fails.
fuzz_one() {
  local exe=$1 name work status=0
  name=$(basename "$exe"); name=${name#fuzz_}
  work=$(mktemp -d)
  "$root/tools/fuzz-corpus.sh" unpack "$name" "$work"
  ASAN_OPTIONS=detect_leaks=1 "$exe" -runs="$runs" -max_len=65536 -timeout=10 "$work" >"$work.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "fuzz $name FAILED"
    tail -n 60 "$work.log"
  else
    echo "fuzz $name"
  fi
  rm -rf "$work" "$work.log"
  return "$status"
}

failed=0
running=0
for exe in "$dir"/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  [ "$failed" -eq 0 ] || break
  fuzz_one "$exe" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
