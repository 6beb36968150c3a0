#!/bin/sh
# The viewer's spool conversion of a 10-page 600-dpi two-plane job, as a whole process, against
# libtiff's tiffcp writing the same 20 planes (one-strip G4 TIFFs made by ImageMagick) as one
# PackBits file, with hyperfine in the same run. The conversion runs at RESOLUTION 600 (the
# planes at full size, the two-plane pages as 8-bit RGB) and at the default 96. Prints each
# mean time and the 600-dpi conversion's time over tiffcp's. That is the conversion alone; the
# user waits for more: tav_view_first_page runs the viewer itself (offscreen) from its start to
# the first page painted (the conversion, the page's description and its render at fit zoom),
# and its times at both resolutions are printed over tiffcp's as well (means, and the medians).
#   bench/convert_vs_tiffcp.sh BUILD_DIR   (BUILD_DIR holds bench/tav_convert_spool and
#                                           tools/spooljob/tav_spooljob; RUNS=n, default 10)
set -eu
build=${1:-build/release}
tav="$build/bench/tav_convert_spool"
view="$build/bench/tav_view_first_page"
job="$build/tools/spooljob/tav_spooljob"
for t in hyperfine tiffcp convert; do
  command -v $t >/dev/null || { echo "needs hyperfine, tiffcp (libtiff-tools) and convert (imagemagick)"; exit 1; }
done
[ -x "$tav" ] && [ -x "$job" ] && [ -x "$view" ] ||
  { echo "build the targets tav_convert_spool, tav_view_first_page and tav_spooljob"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
runs=${RUNS:-10}

"$job" --long --generate 10 --pbm "$dir/p" -o "$dir/job.spl"
planes=
for n in 1 2 3 4 5 6 7 8 9 10; do
  for c in black red; do
    convert "$dir/p-$n-$c.pbm" -compress Group4 "$dir/p-$n-$c.tif"
    planes="$planes $dir/p-$n-$c.tif"
  done
done

hyperfine -N -w 1 -r "$runs" --export-json "$dir/r.json" \
  "$tav $dir/job.spl $dir/t600.tif 600" "$tav $dir/job.spl $dir/t96.tif 96" \
  "tiffcp -c packbits$planes $dir/c.tif" "$view $dir/job.spl 600" "$view $dir/job.spl 96" >/dev/null
python3 - "$dir/r.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
t600, t96, cp, v600, v96 = (x["mean"] * 1000 for x in r)
cpu = [(x["user"] + x["system"]) * 1000 for x in r]
print(f"10 pages at 600 dpi: conversion at RESOLUTION 600 {t600:.0f} ms, at 96 {t96:.0f} ms; "
      f"tiffcp -c packbits of the 20 planes {cp:.0f} ms; ratio (600) {t600 / cp:.2f}")
print(f"the viewer to its first page painted: at RESOLUTION 600 {v600:.0f} ms wall ({cpu[3]:.0f} ms CPU), "
      f"at 96 {v96:.0f} ms ({cpu[4]:.0f} ms CPU); over tiffcp's {cp:.0f} ms ({cpu[2]:.0f} ms CPU): "
      f"{v600 / cp:.2f} and {v96 / cp:.2f}")
# Medians, which a busy machine's stray slow runs move less than the means.
m600, mcp = r[3]["median"] * 1000, r[2]["median"] * 1000
print(f"medians: the viewer at 600 {m600:.0f} ms, tiffcp {mcp:.0f} ms: {m600 / mcp:.2f}")
PY
