#!/usr/bin/env bash
# Set-up, the include-layer, status-code and layout checks, then a warnings-as-errors Release
# build and an ASan+UBSan build, every test in both, a consumer built against an install, the
# thread test under ThreadSanitizer, then the fuzz targets over their seed corpora and mutants of
# them. Each phase prints its start time, the seconds since the script began and the CPU seconds
# spent so far.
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

phase layer, status-code and layout checks
python3 tools/check-layers-test.py
python3 tools/check-layers.py
python3 tools/check-status-codes.py
./tools/check-format.sh

# The library compiles file by file here, so that each source stands on its own under -Werror;
# the test and benchmark programs compile in unity batches (cmake/unity.cmake).
phase release build
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAV_WERROR=ON -DTAV_UNITY=PROGRAMS
cmake --build build/release -j "$jobs"
phase release tests
ctest --test-dir build/release --output-on-failure -j "$jobs"
phase install check
JOBS=$jobs ./tools/check-install.sh build/release

# The sanitizer tests, UB fatal and leaks detected, and in the same tree over the same library the
# fuzz targets, which GCC links with a runner of their seeds and a fixed set of mutants
# (fuzz/replay/); libFuzzer itself, for long runs, needs clang (README, "Fuzzing").
phase asan build
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAV_SANITIZE=ON -DTAV_BUILD_BENCH=OFF \
  -DTAV_UNITY=ALL -DTAV_BUILD_FUZZ=ON
cmake --build build/asan -j "$jobs"
phase asan tests
# The Release run's times order the tests, the longest first.
mkdir -p build/asan/Testing/Temporary
cp -f build/release/Testing/Temporary/CTestCostData.txt build/asan/Testing/Temporary/ 2>/dev/null || true
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"
# Independent chains on eight threads, under ThreadSanitizer: only the library and that test are
# built so, any report fails it.
phase tsan build
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAV_TSAN=ON -DTAV_BUILD_BENCH=OFF \
  -DTAV_UNITY=ALL
cmake --build build/tsan -j "$jobs" --target test_threads
phase tsan test
# Without address randomisation: ThreadSanitizer's fixed shadow layout fails on kernels that
# randomise mappings more widely than it expects.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 setarch "$(uname -m)" -R build/tsan/tests/test_threads
phase fuzz runs
JOBS=$jobs ./tools/run-fuzz.sh build/asan 2000
phase done
echo "all tests passed"
