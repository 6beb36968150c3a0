#!/usr/bin/env bash
# Runs every built fuzz target over its seed corpus and then for a number of fresh inputs.
set -euo pipefail
dir=$1; runs=${2:-2000}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shopt -s nullglob
for exe in "$dir"/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe"); name=${name#fuzz_}
  seeds="$root/fuzz/corpus/$name"
  work=$(mktemp -d)
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/ 2>/dev/null || true
  echo "fuzz $name"
  ASAN_OPTIONS=detect_leaks=1 "$exe" -runs="$runs" -max_len=65536 -timeout=10 "$work" >"$work.log" 2>&1 \
    || { tail -n 60 "$work.log"; rm -rf "$work"; exit 1; }
  rm -rf "$work" "$work.log"
done
