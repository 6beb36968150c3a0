#!/usr/bin/env bash
# Remakes job.spl, the sample print job ./run.sh opens: three generated A4 pages at 600 dpi (the
# long plane descriptor), black text and a table on the black plane, marks on the red plane.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$root/build/release}
cmake --build "$build" --target tav_spooljob
"$build/tools/spooljob/tav_spooljob" --long -o "$root/samples/job.spl" --generate 3
