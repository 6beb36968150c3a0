#!/bin/sh
# Quarter turns as whole processes (read the file, turn it, write it) against libvips on the same
# files, each process single-threaded, with hyperfine: Tav's line form, Tav's block form and
# `vips rot`, for 90 and 270 degrees, on a 300-dpi A4 RGB PPM (2480 x 3508) and a 600-dpi A4
# PBM (4960 x 7016). Checks that the pixels agree, then prints each form's median time over vips's.
#   bench/rotate_vs_vips.sh BUILD_DIR   (BUILD_DIR holds bench/tav_rotate_pnm; RUNS=n, default 20)
set -eu
build=${1:-build/release}
tav="$build/bench/tav_rotate_pnm"
command -v hyperfine >/dev/null && command -v vips >/dev/null || { echo "needs hyperfine and vips (libvips-tools)"; exit 1; }
[ -x "$tav" ] || { echo "no $tav: build the target tav_rotate_pnm"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export VIPS_CONCURRENCY=1
runs=${RUNS:-20}

# A photo-like page (gradients in each channel and a diagonal texture) and a text-like 1-bit
# page (bands of short strokes with blank leading).
python3 - "$dir" <<'PY'
import random, sys
W, H = 2480, 3508
rows = bytearray()
for y in range(H):
    row = bytearray(W * 3)
    for x in range(W):
        row[3 * x] = x * 255 // W
        row[3 * x + 1] = y * 255 // H
        row[3 * x + 2] = ((x + y) // 7) & 255
    rows += row
open(sys.argv[1] + "/rgb.ppm", "wb").write(b"P6\n%d %d\n255\n" % (W, H) + rows)
W, H = 4960, 7016
random.seed(1)
n = (W + 7) // 8
rows = bytearray()
for y in range(H):
    rows += bytes(random.getrandbits(8) & 0x3C for _ in range(n)) if y % 100 < 60 else bytes(n)
open(sys.argv[1] + "/bw.pbm", "wb").write(b"P4\n%d %d\n" % (W, H) + rows)
PY

# The size and samples of a PNM file, whatever comments its header holds.
pixels() {
  python3 - "$1" <<'PY'
import hashlib, sys
d = open(sys.argv[1], "rb").read()
i, fields = 2, []
while len(fields) < (2 if d[:2] == b"P4" else 3):
    if d[i:i + 1].isspace(): i += 1; continue
    if d[i:i + 1] == b"#":
        while d[i:i + 1] != b"\n": i += 1
        continue
    j = i
    while d[j:j + 1].isdigit(): j += 1
    fields.append(int(d[i:j])); i = j
print(fields[0], fields[1], hashlib.md5(d[i + 1:]).hexdigest())
PY
}

for page in rgb.ppm bw.pbm; do
  in="$dir/$page"
  ext=${page#*.}
  for angle in 90 270; do
    "$tav" $angle "$in" "$dir/line.$ext" line
    "$tav" $angle "$in" "$dir/block.$ext" block
    vips rot "$in" "$dir/vips.$ext" d$angle
    v=$(pixels "$dir/vips.$ext")
    [ "$(pixels "$dir/line.$ext")" = "$v" ] && [ "$(pixels "$dir/block.$ext")" = "$v" ] ||
      { echo "$page $angle: output differs from vips"; exit 1; }
    hyperfine -N -w 3 -r "$runs" --export-json "$dir/r.json" \
      "$tav $angle $in $dir/line.$ext line" "$tav $angle $in $dir/block.$ext block" \
      "vips rot $in $dir/vips.$ext d$angle" >"$dir/hyperfine.log" 2>&1 || { cat "$dir/hyperfine.log"; exit 1; }
    python3 - "$dir/r.json" "$page" "$angle" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
# Medians, which a busy machine disturbs less than means; the spread is the standard deviation.
(l, ls), (b, bs), (v, vs) = ((x["median"] * 1000, (x["stddev"] or 0) * 1000) for x in r)
print(f"{sys.argv[2]} {sys.argv[3]} degrees (median ms): line {l:.1f} +- {ls:.1f} ({l / v:.2f} of vips), "
      f"block {b:.1f} +- {bs:.1f} ({b / v:.2f} of vips, {b / l:.2f} of line), vips {v:.1f} +- {vs:.1f}")
PY
  done
done
