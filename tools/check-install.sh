#!/usr/bin/env bash
# Installs a configured build into a temporary prefix, then configures, builds and runs the
# consumer project of tests/install/consumer against it with find_package(Tav): a program that
# includes only the umbrella tav/tav.h, and every installed header compiled on its own; then the
# programs of examples/ (docs/using.md), each run on its inputs and its output checked.
# Usage: tools/check-install.sh <build dir>
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:?usage: check-install.sh <build dir>}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
# A build that compiled the library file by file has compiled each header a source includes first
# on its own already (with its -Werror, if set); the consumer compiles the rest alone.
proven=
if grep -q '^TAV_UNITY:STRING=\(OFF\|PROGRAMS\)$' "$build/CMakeCache.txt" 2>/dev/null; then
  proven=$(python3 "$root/tools/headers-proven.py" "$root")
fi
cmake -S "$root/tests/install/consumer" -B "$tmp/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$tmp/prefix" "-DTAV_HEADERS_PROVEN=$proven" \
  ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER} | grep 'installed headers'
cmake --build "$tmp/build" -j "${JOBS:-2}"
"$tmp/build/tav_consumer"
# The programs of docs/using.md, built against the same install, each run on its inputs and checked.
cmake -S "$root/examples" -B "$tmp/examples" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$tmp/prefix" \
  "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror" \
  ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER} >/dev/null
cmake --build "$tmp/examples" -j "${JOBS:-2}"
ctest --test-dir "$tmp/examples" --output-on-failure -j "${JOBS:-2}"
echo "check-install: find_package(Tav) configures, links and runs, and the examples give right results"
