#!/bin/sh
# JPEG encoding timed as whole processes against cjpeg (libjpeg-turbo, its SIMD on, as users run
# it, with its integer transform) on the same files, each pinned to one core, the two commands
# run in turn by paired_runs.py (warm-up runs first, the set repeated): A4 300-dpi pictures (a detailed and a
# smooth one, and ImageMagick's plasma fractal where convert is installed) as PPM, coded at
# qualities 75 and 85, 4:2:0 and 4:4:4, and the gray forms of the first two as PGM.
# Prints cjpeg's median wall time over ours per row (above 1: we are faster), with the spread of
# the repeats, and beside it the same ratio of user + system CPU time, each run's own.
#   bench/jpeg_vs_cjpeg.sh BUILD_DIR [CORE]   (BUILD_DIR holds bench/tav_pnm_jpeg; RUNS, REPEATS,
#                                              WARMUP and LOCK as paired_runs.py reads them)
set -eu
here=$(dirname "$0")
build=${1:-build/release}
core=${2:-3}
tav="$build/bench/tav_pnm_jpeg"
command -v cjpeg >/dev/null || { echo "needs cjpeg (libjpeg-turbo-progs)"; exit 1; }
[ -x "$tav" ] || { echo "no $tav: build the target tav_pnm_jpeg"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
qualities=${QUALITIES:-75 85}

python3 - "$dir" <<'PY'
import math, random, sys
d = sys.argv[1]
W, H = 2480, 3508
random.seed(7)

def save(name, rows):
    with open(d + "/" + name + ".ppm", "wb") as f, open(d + "/" + name + ".pgm", "wb") as g:
        f.write(b"P6\n%d %d\n255\n" % (W, H))
        g.write(b"P5\n%d %d\n255\n" % (W, H))
        for row in rows:
            f.write(row)
            r, gr, b = row[0::3], row[1::3], row[2::3]
            g.write(bytes((77 * r[x] + 150 * gr[x] + 29 * b[x] + 128) >> 8 for x in range(W)))

# Detailed: texture at several scales and grain, as a sharp photo of foliage.
def detail():
    ax = [[60 * math.sin(x * (0.09 + 0.02 * c)) + 30 * math.sin(x * 0.61 + c) for x in range(W)] for c in range(3)]
    for y in range(H):
        by = [50 * math.cos(y * (0.07 + 0.015 * c)) + 25 * math.sin(y * 0.43 + 2 * c) for c in range(3)]
        noise = random.randbytes(W * 3)
        row = bytearray(W * 3)
        for c in range(3):
            a, b = ax[c], by[c]
            row[c::3] = bytes(min(255, max(0, int(128 + a[x] * (0.6 + 0.4 * math.sin(y * 0.003 + x * 0.002)) + b +
                                                 (noise[3 * x + c] >> 3) - 16))) for x in range(W))
        yield row

# Smooth: slow waves, like a plasma picture.
def smooth():
    ax = [[70 * math.sin(x * (0.003 + 0.001 * c)) for x in range(W)] for c in range(3)]
    for y in range(H):
        row = bytearray(W * 3)
        for c in range(3):
            b = 50 * math.cos(y * (0.002 + 0.0007 * c))
            a = ax[c]
            row[c::3] = bytes(min(255, max(0, int(128 + a[x] + b + 20 * math.sin((x + y) * 0.004)))) for x in range(W))
        yield row

save("detail", detail())
save("smooth", smooth())
PY
command -v convert >/dev/null && convert -size 2480x3508 -seed 3 plasma:fractal -depth 8 "$dir/plasma.ppm"
# The pictures' write-back would otherwise share the first rows' core time.
sync

# label, file, our sampling, cjpeg's options
row() {
  taskset -c "$core" python3 "$here/paired_runs.py" "$1" cjpeg "$tav $dir/$2 $dir/t.jpg $quality $3" \
    "cjpeg -dct int -quality $quality $4 -outfile $dir/c.jpg $dir/$2"
}

for quality in $qualities; do
  for p in detail smooth plasma; do
    [ -f "$dir/$p.ppm" ] || continue
    row "$p 4:2:0 q$quality" $p.ppm 420 "-sample 2x2"
    row "$p 4:4:4 q$quality" $p.ppm 444 "-sample 1x1"
  done
  row "detail gray q$quality" detail.pgm 420 ""
  row "smooth gray q$quality" smooth.pgm 420 ""
done
