#!/bin/sh
# The render's scalings (SCALE_BLK 0 to 3) timed as whole processes against libvips on the same
# files: a 600-dpi A4 PBM and a 300-dpi A4 PGM (read by Tav as a palette page), each process
# single-threaded, with hyperfine. Prints Tav's mean time over vips's for each row.
#   bench/scale_vs_vips.sh BUILD_DIR   (BUILD_DIR holds bench/tav_scale_pnm)
set -eu
build=${1:-build/release}
tav="$build/bench/tav_scale_pnm"
command -v hyperfine >/dev/null && command -v vips >/dev/null || { echo "needs hyperfine and vips (libvips-tools)"; exit 1; }
[ -x "$tav" ] || { echo "no $tav: build the target tav_scale_pnm"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export VIPS_CONCURRENCY=1
runs=${RUNS:-8}

# Pages with boxes, strokes and a noisy text-like band.
python3 - "$dir" <<'PY'
import random, sys
d = sys.argv[1]
random.seed(1)
def ink(x, y, s):
    X, Y = x / s, y / s
    if 1000 <= X < 2000 and 1000 <= Y < 2000: return 1
    if 2500 <= Y < 6500 and 400 <= X < 4500 and (int(Y) // 12) % 5 < 3 and ((int(X) * 7 + int(Y) * 3) // 11) % 4 == 0: return 1
    return 0
W, H = 4961, 7016
rows = bytearray()
for y in range(H):
    row = bytearray((W + 7) // 8)
    for x in range(W):
        if ink(x, y, 1): row[x // 8] |= 0x80 >> (x % 8)
    rows += row
open(d + "/a4.pbm", "wb").write(b"P4\n%d %d\n" % (W, H) + rows)
W, H = 2480, 3508
px = bytearray(W * H)
for y in range(H):
    for x in range(W):
        px[y * W + x] = 20 if ink(x, y, 0.5) else 235
open(d + "/a4.pgm", "wb").write(b"P5\n%d %d\n255\n" % (W, H) + px)
PY

# setting, file, tav's extra argument, target, vips command line
run() {
  setting=$1 file=$2 extra=$3 dw=$4 dh=$5 w=$6 h=$7 vipscmd=$8
  hx=$(python3 -c "print($dw/$w)") vx=$(python3 -c "print($dh/$h)")
  vcmd=$(echo "$vipscmd" | sed "s|IN|$dir/$file|; s|OUT|$dir/v.pgm|; s|HX|$hx|; s|VX|$vx|")
  hyperfine -N -w 1 -r "$runs" --export-json "$dir/r.json" \
    "$tav $setting $dir/$file $dir/t.pnm $dw $dh $extra" "$vcmd" >/dev/null
  python3 - "$dir/r.json" "$setting" "$file" "$dw" "$dh" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
t, v = r[0]["mean"] * 1000, r[1]["mean"] * 1000
print(f"SCALE_BLK {sys.argv[2]} {sys.argv[3]} to {sys.argv[4]}x{sys.argv[5]}: tav {t:.1f} ms, vips {v:.1f} ms, ratio {t / v:.2f}")
PY
}

# 600-dpi page: mode 0 at zoom 50 (2481 x 3508) and the fit modes at zoom 50 (298 x 421).
run 0 a4.pbm "" 2481 3508 4961 7016 "vips resize IN OUT HX --vscale VX --kernel nearest"
run 0 a4.pbm "" 298 421 4961 7016 "vips resize IN OUT HX --vscale VX --kernel linear"
run 1 a4.pbm "" 298 421 4961 7016 "vips resize IN OUT HX --vscale VX --kernel linear"
run 2 a4.pbm "" 298 421 4961 7016 "vips resize IN OUT HX --vscale VX --kernel nearest"
run 3 a4.pbm "" 298 421 4961 7016 "vips resize IN OUT HX --vscale VX --kernel linear"
# 300-dpi palette page.
run 0 a4.pgm indexed 1240 1754 2480 3508 "vips resize IN OUT HX --vscale VX --kernel nearest"
run 0 a4.pgm indexed 298 421 2480 3508 "vips resize IN OUT HX --vscale VX --kernel linear"
run 1 a4.pgm indexed 298 421 2480 3508 "vips resize IN OUT HX --vscale VX --kernel linear"
run 3 a4.pgm indexed 298 421 2480 3508 "vips resize IN OUT HX --vscale VX --kernel linear"
