#!/bin/sh
# Quarter turns as whole processes (read the file, turn it, write it) against libvips on the same
# 300-dpi A4 RGB PPM (2480 x 3508), each process single-threaded, with hyperfine: Tav's line
# form, Tav's block form and `vips rot`, for 90 and 270 degrees. Checks that the pixels agree,
# then prints each form's mean time over vips's.
#   bench/rotate_vs_vips.sh BUILD_DIR   (BUILD_DIR holds bench/tav_rotate_pnm)
set -eu
build=${1:-build/release}
tav="$build/bench/tav_rotate_pnm"
command -v hyperfine >/dev/null && command -v vips >/dev/null || { echo "needs hyperfine and vips (libvips-tools)"; exit 1; }
[ -x "$tav" ] || { echo "no $tav: build the target tav_rotate_pnm"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export VIPS_CONCURRENCY=1
runs=${RUNS:-10}

# A photo-like page: gradients in each channel and a diagonal texture.
python3 - "$dir" <<'PY'
import sys
W, H = 2480, 3508
rows = bytearray()
for y in range(H):
    row = bytearray(W * 3)
    for x in range(W):
        row[3 * x] = x * 255 // W
        row[3 * x + 1] = y * 255 // H
        row[3 * x + 2] = ((x + y) // 7) & 255
    rows += row
open(sys.argv[1] + "/a4.ppm", "wb").write(b"P6\n%d %d\n255\n" % (W, H) + rows)
PY

# The samples of a PPM file, whatever comments its header holds.
pixels() {
  python3 - "$1" <<'PY'
import hashlib, sys
d = open(sys.argv[1], "rb").read()
i, fields = 2, []
while len(fields) < 3:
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

for angle in 90 270; do
  "$tav" $angle "$dir/a4.ppm" "$dir/line.ppm" line
  "$tav" $angle "$dir/a4.ppm" "$dir/block.ppm" block
  vips rot "$dir/a4.ppm" "$dir/vips.ppm" d$angle
  v=$(pixels "$dir/vips.ppm")
  [ "$(pixels "$dir/line.ppm")" = "$v" ] && [ "$(pixels "$dir/block.ppm")" = "$v" ] || { echo "$angle: output differs from vips"; exit 1; }
  hyperfine -N -w 2 -r "$runs" --export-json "$dir/r.json" \
    "$tav $angle $dir/a4.ppm $dir/line.ppm line" "$tav $angle $dir/a4.ppm $dir/block.ppm block" \
    "vips rot $dir/a4.ppm $dir/vips.ppm d$angle" >/dev/null
  python3 - "$dir/r.json" "$angle" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
l, b, v = (x["mean"] * 1000 for x in r)
print(f"{sys.argv[2]} degrees: line {l:.1f} ms ({l / v:.2f} of vips), block {b:.1f} ms ({b / v:.2f} of vips), vips {v:.1f} ms")
PY
done
