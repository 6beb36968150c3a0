#!/usr/bin/env bash
# Set-up, the include-layer check, then a warnings-as-errors Release build and an ASan+UBSan build,
# every test in both, a consumer built against an install, then the fuzz targets over their seed
# corpora (clang). Each phase prints its start time, the seconds since the script began and the CPU
# seconds spent so far.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
start=$(date +%s)
# The CPU seconds of the commands run so far (user+system): comparable across loads, unlike the clock.
cpu_file=$(mktemp)
trap 'rm -f "$cpu_file"' EXIT
phase() {
  times >"$cpu_file"
  local cpu
  cpu=$(awk 'NR == 2 { t = 0; for (i = 1; i <= 2; ++i) { split($i, a, /[ms]/); t += a[1] * 60 + a[2] } printf "%d", t }' "$cpu_file")
  echo "== [$(date -u +%H:%M:%S) +$(($(date +%s) - start))s cpu ${cpu}s] $*"
}
phase set-up
./tools/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

phase layer and status-code checks
python3 tools/check-layers-test.py
python3 tools/check-layers.py
python3 tools/check-status-codes.py

# The library compiles file by file here, so that each source stands on its own under -Werror;
# the test and benchmark programs compile in unity batches (cmake/unity.cmake).
phase release build
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAV_WERROR=ON -DTAV_UNITY=PROGRAMS
cmake --build build/release -j "$jobs"
phase release tests
ctest --test-dir build/release --output-on-failure -j "$jobs"
phase install check
JOBS=$jobs ./tools/check-install.sh build/release

# The sanitizer tests, UB fatal and leaks detected, then the fuzz targets (clang) over their seeds.
# GCC builds the sanitizer tests and clang the fuzz targets apart. With TAV_ONE_SANITIZER_TREE=1 and
# clang, the tests and the fuzz targets build in one clang tree over one library (ASan+UBSan; the
# library carries the fuzzer's coverage, the tests link it without libFuzzer), so the library and
# the test framework compile once under the sanitizers instead of twice; not the default while the
# coverage-carrying library makes the export tests several times slower there (4.5 CPU-minutes for
# the viewer's export dialog test, 35 s in Release).
san=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAV_SANITIZE=ON -DTAV_BUILD_BENCH=OFF -DTAV_UNITY=ALL)
sanitizer_tests() {
  phase asan tests
  # The Release run's times order the tests, the longest first.
  mkdir -p "$1/Testing/Temporary"
  cp -f build/release/Testing/Temporary/CTestCostData.txt "$1/Testing/Temporary/" 2>/dev/null || true
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$1" --output-on-failure -j "$jobs"
}
if [ "${TAV_ONE_SANITIZER_TREE:-0}" = 1 ] && command -v clang++ >/dev/null 2>&1; then
  phase asan build, with the fuzz targets
  CC=clang CXX=clang++ cmake -S . -B build/san -G Ninja "${san[@]}" -DTAV_BUILD_FUZZ=ON
  cmake --build build/san -j "$jobs"
  sanitizer_tests build/san
  phase fuzz runs
  JOBS=$jobs ./tools/run-fuzz.sh build/san 2000
else
  phase asan build
  cmake -S . -B build/asan -G Ninja "${san[@]}"
  cmake --build build/asan -j "$jobs"
  sanitizer_tests build/asan
  if command -v clang++ >/dev/null 2>&1; then
    phase fuzz build
    CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTAV_BUILD_FUZZ=ON -DTAV_BUILD_TESTS=OFF -DTAV_BUILD_BENCH=OFF -DTAV_UNITY=ALL
    cmake --build build/fuzz -j "$jobs"
    phase fuzz runs
    JOBS=$jobs ./tools/run-fuzz.sh build/fuzz 2000
  fi
fi
phase done
echo "all tests passed"
