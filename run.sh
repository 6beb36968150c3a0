#!/usr/bin/env bash
# Set-up, build, and the main job: the viewer on the sample spool job once it exists.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./tools/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc 2>/dev/null || echo 2)"
if [ -x build/release/viewer/quillon ]; then
  exec build/release/viewer/quillon samples/job.spl "$@"
fi
echo "The library is built (build/release/libtav.a); the viewer does not exist yet."
