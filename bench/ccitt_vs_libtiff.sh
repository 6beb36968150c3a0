#!/bin/sh
# CCITT pages as libtiff's tools write them (`tiffcp -c g4`, `tiffcp -c g3:2d`: strips of about
# 8 KiB of pixels), read as whole processes with hyperfine, pinned to one core: tav_topnm to PBM
# against libtiff's decoding processes on the same file, `tiffcp -c none` and `tifftopnm -byrow`.
# The pages are A4 at 300 dpi made by netpbm: text (pbmtext, enlarged and tiled), a clustered-dot
# halftone of a ramp and thresholded noise. Checks that our PBM equals tifftopnm's, then prints
# each peer's median time over ours (above 1: we are faster), by the clock and in CPU time (user
# and system, which a shared machine disturbs less).
#   bench/ccitt_vs_libtiff.sh BUILD_DIR   (BUILD_DIR holds bench/tav_topnm; RUNS=n, CORE=n)
set -eu
build=$(cd "${1:-build/release}" && pwd)
topnm="$build/bench/tav_topnm"
for t in hyperfine tiffcp tifftopnm pnmtotiff pbmtext pamenlarge pnmtile pgmramp pgmnoise pamditherbw python3; do
  command -v $t >/dev/null || { echo "needs $t (hyperfine, libtiff-tools, netpbm)"; exit 1; }
done
[ -x "$topnm" ] || { echo "build the target tav_topnm"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
runs=${RUNS:-30}
pin="taskset -c ${CORE:-0}"
W=2480
H=3508

python3 -c "
import random
random.seed(3)
w = 'lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et dolore magna aliqua'.split()
for i in range(60): print(' '.join(random.choice(w) for _ in range(14)))
" | pbmtext -builtin fixed | pamenlarge 2 | pnmtile $W $H >"$dir/text.pbm"
pgmramp -diag $W $H | pamditherbw -cluster4 >"$dir/halftone.pbm"
pgmnoise $W $H | pamditherbw -threshold >"$dir/noise.pbm"

printf '%-10s %-6s %8s %9s %8s %10s %9s %11s %10s\n' page coding tav_ms tiffcp_ms t2pnm_ms tiffcp/tav t2pnm/tav cpu:tiffcp cpu:t2pnm
for page in text halftone noise; do
  pnmtotiff -miniswhite "$dir/$page.pbm" >"$dir/$page.tif" 2>/dev/null
  for coding in g4 g3:2d; do
    f="$dir/$page.$(echo $coding | tr -d :).tif"
    tiffcp -c $coding "$dir/$page.tif" "$f"
    "$topnm" "$f" "$dir/ours.pbm"
    tifftopnm "$f" >"$dir/peer.pbm" 2>/dev/null
    cmp -s "$dir/ours.pbm" "$dir/peer.pbm" || { echo "$page $coding: our pixels differ from tifftopnm's"; exit 1; }
    hyperfine -N -w 3 -r "$runs" --export-json "$dir/t.json" \
      "$pin $topnm $f $dir/ours.pbm" \
      "$pin tiffcp -c none $f $dir/peer.tif" \
      "$pin tifftopnm -byrow $f" >/dev/null 2>&1
    python3 - "$dir/t.json" "$page" "$coding" <<'PY'
import json, sys
j = json.load(open(sys.argv[1]))["results"]
r = [x["median"] * 1000 for x in j]
c = [x["user"] + x["system"] for x in j]
print("%-10s %-6s %8.1f %9.1f %8.1f %10.2f %9.2f %11.2f %10.2f" %
      (sys.argv[2], sys.argv[3], r[0], r[1], r[2], r[1] / r[0], r[2] / r[0], c[1] / c[0], c[2] / c[0]))
PY
  done
done
