#!/usr/bin/env bash
# Checks that the C++ sources are laid out as .clang-format says, with the clang-format it was tuned
# with (14). Needs no history, so it runs the same in a shallow clone.
#
#   tools/check-format.sh                every tracked .cpp and .h under tav/ viewer/ tests/ bench/
#                                        fuzz/ tools/ examples/; names the files that differ, exit 1
#   tools/check-format.sh --changed BASE only the lines changed since the branch left BASE (committed
#                                        or not), for a branch made before the layout was applied
#   tools/check-format.sh --apply        lays out every file of that set in place (tools/apply-format.sh)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

mode=all
base=
case "${1:-}" in
  "") ;;
  --apply) mode=apply ;;
  --changed)
    mode=changed
    base=${2:?"--changed needs a base commit"}
    ;;
  *)
    sed -n '2,9p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac

# Another version lays some lines out otherwise, so only 14 is taken.
tool=
for t in clang-format-14 clang-format; do
  if command -v "$t" >/dev/null && "$t" --version | grep -q 'version 14\.'; then
    tool=$(command -v "$t")
    break
  fi
done
if [ -z "$tool" ]; then
  echo "check-format: clang-format 14 not found (package clang-format-14, tools/setup.sh)" >&2
  exit 2
fi

files() {
  git ls-files -z -- {tav,viewer,tests,bench,fuzz,tools,examples}/'*.cpp' {tav,viewer,tests,bench,fuzz,tools,examples}/'*.h'
}
jobs=$(nproc 2>/dev/null || echo 2)

case $mode in
  apply)
    files | xargs -0 -r -P "$jobs" -n 16 "$tool" -i
    echo "check-format: laid out $(files | tr -cd '\0' | wc -c) files"
    ;;
  changed)
    # From where this branch left BASE, so that commits BASE gained since do not count.
    base=$(git merge-base "$base" HEAD 2>/dev/null || echo "$base")
    diff_tool=$(dirname "$tool")/clang-format-diff-14
    [ -x "$diff_tool" ] || diff_tool=$(command -v clang-format-diff)
    out=$(git diff -U0 --no-color "$base" -- {tav,viewer,tests,bench,fuzz,tools,examples}/'*.cpp' \
      {tav,viewer,tests,bench,fuzz,tools,examples}/'*.h' | "$diff_tool" -p1 -binary "$tool")
    if [ -n "$out" ]; then
      printf '%s\n' "$out"
      echo "check-format: the changed lines above differ from .clang-format (apply them:" \
        "git diff -U0 $base | $diff_tool -p1 -binary $tool -i)" >&2
      exit 1
    fi
    echo "check-format: the lines changed since $base follow .clang-format"
    ;;
  all)
    # --dry-run names every line it would change, with the line itself; each batch is cut to its
    # file names before it is written, so that the parallel batches' output does not interleave.
    if ! bad=$(files | xargs -0 -r -P "$jobs" -n 32 bash -c 'set -o pipefail; "$0" --dry-run "$@" 2>&1 |
      sed -n "s/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p" | sort -u' "$tool" | sort); then
      echo "check-format: $tool failed on a file (run it over the files by hand to see which)" >&2
      exit 2
    fi
    if [ -n "$bad" ]; then
      printf '%s\n' "$bad"
      echo "check-format: $(printf '%s\n' "$bad" | wc -l) files above differ from .clang-format" \
        "(tools/apply-format.sh lays them out; $tool --dry-run FILE shows where)" >&2
      exit 1
    fi
    echo "check-format: $(files | tr -cd '\0' | wc -c) files follow .clang-format"
    ;;
esac
