#!/usr/bin/env bash
# Set-up, the include-layer check, then a warnings-as-errors Release build and an ASan+UBSan build,
# every test in both, a consumer built against an install, then the fuzz targets over their seed
# corpora (clang).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./tools/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

python3 tools/check-layers-test.py
python3 tools/check-layers.py

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAV_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"
JOBS=$jobs ./tools/check-install.sh build/release

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAV_SANITIZE=ON -DTAV_BUILD_BENCH=OFF
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

if command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAV_BUILD_FUZZ=ON -DTAV_BUILD_TESTS=OFF -DTAV_BUILD_BENCH=OFF
  cmake --build build/fuzz -j "$jobs"
  ./tools/run-fuzz.sh build/fuzz 2000
fi
echo "all tests passed"
