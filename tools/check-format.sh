#!/usr/bin/env bash
# Checks that the lines a change touches in C++ sources are as .clang-format lays them out: the
# change is the working tree against BASE (default: the merge-base with origin/main, else with main,
# else HEAD~1). Nothing touched, nothing to check. Prints what clang-format would change.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
if [ $# -ge 1 ]; then
  base=$1
elif git rev-parse -q --verify origin/main >/dev/null; then
  base=$(git merge-base HEAD origin/main)
elif git rev-parse -q --verify main >/dev/null; then
  base=$(git merge-base HEAD main)
else
  base=HEAD~1
fi
diff_tool=$(command -v clang-format-diff || command -v clang-format-diff-14 || true)
if [ -z "$diff_tool" ]; then
  echo "check-format: clang-format-diff not found (package clang-format)" >&2
  exit 2
fi
out=$(git diff -U0 --no-color "$base" -- '*.cpp' '*.h' | "$diff_tool" -p1)
if [ -n "$out" ]; then
  printf '%s\n' "$out"
  echo "check-format: the lines above differ from .clang-format (apply: git diff -U0 $base | $diff_tool -p1 -i)" >&2
  exit 1
fi
echo "check-format: the touched lines follow .clang-format"
