#!/bin/sh
# JPEG decoding timed as whole processes against djpeg (libjpeg-turbo, its SIMD on, as users run
# it) on the same files, each pinned to one core, the two commands run in turn by paired_runs.py
# (warm-up runs first, the set repeated): A4 300-dpi pictures (a detailed and a smooth one) coded by cjpeg at quality
# 85, 4:2:0 and 4:4:4 RGB to PPM, gray to PGM, the reduced sizes 1/2, 1/4, 1/8 of both, and the same
# pictures coded progressively (cjpeg's standard scans) to PPM and PGM; then a small picture
# (2000x1500, ImageMagick's plasma fractal) coded by cjpeg, and the same picture as a JPEG-coded
# TIFF (libtiff's tiffcp, 16 rows a strip) read by tav_topnm, both against djpeg on the JPEG.
# Prints djpeg's median wall time over ours per row (above 1: we are faster), with the spread of the
# repeats, and beside it the same ratio of user + system CPU time, each run's own.
#   bench/jpeg_vs_djpeg.sh BUILD_DIR [CORE]   (BUILD_DIR holds bench/tav_jpeg_pnm and bench/tav_topnm;
#                                              ONLY_SMALL=1 times the small rows alone, ONLY_SCALE=8
#                                              the rows at 1/8 alone; RUNS, REPEATS, WARMUP and LOCK
#                                              as paired_runs.py reads them)
set -eu
here=$(dirname "$0")
build=${1:-build/release}
core=${2:-3}
tav="$build/bench/tav_jpeg_pnm"
command -v djpeg >/dev/null && command -v cjpeg >/dev/null || { echo "needs djpeg and cjpeg (libjpeg-turbo-progs)"; exit 1; }
[ -x "$tav" ] || { echo "no $tav: build the target tav_jpeg_pnm"; exit 1; }
topnm="$build/bench/tav_topnm"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

python3 - "$dir" <<'PY'
import math, random, sys
d = sys.argv[1]
W, H = 2480, 3508
random.seed(7)
# Detailed: texture at several scales and grain, as a sharp photo of foliage.
ax = [[60 * math.sin(x * (0.09 + 0.02 * c)) + 30 * math.sin(x * 0.61 + c) for x in range(W)] for c in range(3)]
with open(d + "/detail.ppm", "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (W, H))
    for y in range(H):
        by = [50 * math.cos(y * (0.07 + 0.015 * c)) + 25 * math.sin(y * 0.43 + 2 * c) for c in range(3)]
        noise = random.randbytes(W * 3)
        row = bytearray(W * 3)
        for c in range(3):
            a, b = ax[c], by[c]
            row[c::3] = bytes(min(255, max(0, int(128 + a[x] * (0.6 + 0.4 * math.sin(y * 0.003 + x * 0.002)) + b +
                                                 (noise[3 * x + c] >> 3) - 16))) for x in range(W))
        f.write(row)
# Smooth: slow waves, like a plasma picture.
ax = [[70 * math.sin(x * (0.003 + 0.001 * c)) for x in range(W)] for c in range(3)]
with open(d + "/smooth.ppm", "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (W, H))
    for y in range(H):
        row = bytearray(W * 3)
        for c in range(3):
            b = 50 * math.cos(y * (0.002 + 0.0007 * c))
            a = ax[c]
            row[c::3] = bytes(min(255, max(0, int(128 + a[x] + b + 20 * math.sin((x + y) * 0.004)))) for x in range(W))
        f.write(row)
PY
for k in detail smooth; do
  cjpeg -quality 85 -sample 2x2 "$dir/$k.ppm" >"$dir/$k.jpg"
  cjpeg -quality 85 -sample 1x1 "$dir/$k.ppm" >"$dir/${k}_444.jpg"
  cjpeg -quality 85 -grayscale "$dir/$k.ppm" >"$dir/${k}_gray.jpg"
  cjpeg -quality 85 -sample 2x2 -progressive "$dir/$k.ppm" >"$dir/${k}_prog.jpg"
  cjpeg -quality 85 -grayscale -progressive "$dir/$k.ppm" >"$dir/${k}_gray_prog.jpg"
done
# The pictures' write-back would otherwise share the first rows' core time.
sync

# label, file, scale[, our command instead of tav_jpeg_pnm on the file]
row() {
  taskset -c "$core" python3 "$here/paired_runs.py" "$1" djpeg "${4:-"$tav $dir/$2 $dir/t.pnm $3"}" \
    "djpeg -dct int -scale 1/$3 -outfile $dir/d.pnm $dir/$2"
}

scaled_rows() {
  row "detailed 4:2:0 RGB 1/$1" detail.jpg "$1"
  row "smooth 4:2:0 RGB 1/$1" smooth.jpg "$1"
  row "detailed gray 1/$1" detail_gray.jpg "$1"
  row "smooth gray 1/$1" smooth_gray.jpg "$1"
}
if [ -n "${ONLY_SCALE:-}" ]; then
  scaled_rows "$ONLY_SCALE"
  exit 0
fi
convert -size 2000x1500 -seed 4 plasma:fractal -depth 8 "$dir/small.ppm"
cjpeg -quality 85 -sample 2x2 "$dir/small.ppm" >"$dir/small.jpg"
pnmtotiff "$dir/small.ppm" >"$dir/small_raw.tif" 2>/dev/null
tiffcp -c jpeg:85 -r 16 "$dir/small_raw.tif" "$dir/small_jpeg.tif"
if [ -x "$topnm" ]; then
  "$topnm" "$dir/small_jpeg.tif" "$dir/t.ppm" || { echo "tav_topnm cannot read the JPEG-coded TIFF"; exit 1; }
fi
row "small 2000x1500 4:2:0 RGB" small.jpg 1
[ -x "$topnm" ] && row "small as JPEG-coded TIFF" small.jpg 1 "$topnm $dir/small_jpeg.tif $dir/t.ppm"
[ "${ONLY_SMALL:-0}" = 1 ] && exit 0
row "detailed 4:2:0 RGB" detail.jpg 1
row "smooth 4:2:0 RGB" smooth.jpg 1
row "detailed 4:4:4 RGB" detail_444.jpg 1
row "smooth 4:4:4 RGB" smooth_444.jpg 1
row "detailed gray" detail_gray.jpg 1
row "smooth gray" smooth_gray.jpg 1
for s in 2 4 8; do
  scaled_rows "$s"
done
row "detailed progressive RGB" detail_prog.jpg 1
row "smooth progressive RGB" smooth_prog.jpg 1
row "detailed progressive gray" detail_gray_prog.jpg 1
row "smooth progressive gray" smooth_gray_prog.jpg 1
