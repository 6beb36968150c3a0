#!/bin/sh
# JPEG encoding timed as whole processes against cjpeg (libjpeg-turbo, its SIMD on, as users run
# it, with its integer transform) on the same files, each pinned to one core, the two commands
# interleaved by hyperfine and the whole set repeated: A4 300-dpi pictures (a detailed and a
# smooth one, and ImageMagick's plasma fractal where convert is installed) as PPM, coded at
# qualities 75 and 85, 4:2:0 and 4:4:4, and the gray forms of the first two as PGM.
# Prints cjpeg's median time over ours per row (above 1: we are faster), with the spread of the
# repeats, and the same ratio of user + system time.
#   bench/jpeg_vs_cjpeg.sh BUILD_DIR [CORE]   (BUILD_DIR holds bench/tav_pnm_jpeg)
set -eu
build=${1:-build/release}
core=${2:-3}
tav="$build/bench/tav_pnm_jpeg"
command -v hyperfine >/dev/null && command -v cjpeg >/dev/null ||
  { echo "needs hyperfine and cjpeg (libjpeg-turbo-progs)"; exit 1; }
[ -x "$tav" ] || { echo "no $tav: build the target tav_pnm_jpeg"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
runs=${RUNS:-10}
repeats=${REPEATS:-3}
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
  label=$1 file=$2 sampling=$3 peer=$4
  i=0
  : >"$dir/ratios"
  while [ "$i" -lt "$repeats" ]; do
    taskset -c "$core" hyperfine -N -w 2 -r "$runs" --export-json "$dir/r.json" \
      "$tav $dir/$file $dir/t.jpg $quality $sampling" "cjpeg -dct int -quality $quality $peer -outfile $dir/c.jpg $dir/$file" \
      >/dev/null 2>&1
    python3 - "$dir/r.json" >>"$dir/ratios" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(r[1]["median"] / r[0]["median"], (r[1]["user"] + r[1]["system"]) / (r[0]["user"] + r[0]["system"]),
      r[0]["median"] * 1000, r[1]["median"] * 1000)
PY
    i=$((i + 1))
  done
  python3 - "$dir/ratios" "$label" <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1])]
w = [r[0] for r in rows]
c = [r[1] for r in rows]
print(f"{sys.argv[2]:<26} tav {statistics.median(r[2] for r in rows):6.1f} ms  cjpeg {statistics.median(r[3] for r in rows):6.1f} ms"
      f"  ratio {statistics.median(w):.2f} ({min(w):.2f}-{max(w):.2f})  cpu ratio {statistics.median(c):.2f}")
PY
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
