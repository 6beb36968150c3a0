#!/bin/sh
# TIFF files as whole processes against libtiff's tools on the same files, with hyperfine, both
# commands pinned to one core: start-up (a 1x1 page to PNM, tav_topnm against tifftopnm), copies to
# uncompressed strips (tav_tiffcp against `tiffcp -c none`) of an LZW document page (bi-level and
# RGB) and of a 13-page G4 file, and a photo-like A4 RGB page (ImageMagick's plasma fractal) in LZW
# as pamtotiff writes it (1 row a strip, 64 rows, one strip; without and with predictor 2), copied
# and converted to PNM. Checks that the pixels agree, then prints per row the peer's median time
# over ours (above 1: we are faster) as the median of REPEATS hyperfine runs that alternate which
# command goes first, their spread, and the same ratio of user + system time.
#   bench/tiff_vs_libtiff.sh BUILD_DIR   (BUILD_DIR holds bench/tav_topnm and bench/tav_tiffcp;
#                                         RUNS=n, REPEATS=n, CORE=n; ONLY_PLASMA_COPY=1 times the
#                                         plasma copies alone)
set -eu
build=$(cd "${1:-build/release}" && pwd)
topnm="$build/bench/tav_topnm"
tiffcp_tav="$build/bench/tav_tiffcp"
for t in hyperfine tiffcp tifftopnm pnmtotiff pamtotiff pgmtoppm pbmtopgm convert python3; do
  command -v $t >/dev/null || { echo "needs $t (hyperfine, libtiff-tools, netpbm, imagemagick)"; exit 1; }
done
[ -x "$topnm" ] && [ -x "$tiffcp_tav" ] || { echo "build the targets tav_topnm and tav_tiffcp"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
runs=${RUNS:-30}
repeats=${REPEATS:-3}
pin="taskset -c ${CORE:-0}"

# A text-like A4 page at 300 dpi: lines of glyph cells made of short strokes.
python3 - "$dir/text.pbm" <<'PY'
import random, sys
random.seed(5)
W, H = 2480, 3508
img = [bytearray(W) for _ in range(H)]
for ly in range(200, H - 200, 48):
    x = 150
    while x < W - 150:
        if random.random() < 0.15:
            x += 24; continue
        for _ in range(random.randint(2, 4)):
            if random.random() < 0.5:
                sx = x + random.randint(0, 16)
                for yy in range(ly, ly + 30): img[yy][sx:sx + 3] = b"\1\1\1"
            else:
                sy = ly + random.randint(0, 27)
                for yy in range(sy, sy + 3): img[yy][x:x + 20] = b"\1" * 20
        x += 24
n = (W + 7) // 8
out = bytearray()
for r in img:
    b = bytearray(n)
    for i in range(W):
        if r[i]: b[i >> 3] |= 0x80 >> (i & 7)
    out += b
open(sys.argv[1], "wb").write(b"P4\n%d %d\n" % (W, H) + out)
PY
cd "$dir"
printf 'P5\n1 1\n255\n\200' > one.pgm
pnmtotiff one.pgm > one.tif 2>/dev/null
pnmtotiff -lzw text.pbm > lzw_bw.tif 2>/dev/null
pbmtopgm 1 1 text.pbm | pgmtoppm "rgb:20/20/80-rgb:ff/ff/f0" > doc.ppm
pnmtotiff -lzw doc.ppm > lzw_rgb.tif 2>/dev/null
pnmtotiff -g4 text.pbm > g4.tif 2>/dev/null
set --
for i in 1 2 3 4 5 6 7 8 9 10 11 12 13; do cp g4.tif "p$(printf %02d $i).tif"; set -- "$@" "p$(printf %02d $i).tif"; done
tiffcp -c g4 "$@" g4_13.tif
convert -size 2480x3508 -seed 3 plasma:fractal -depth 8 plasma.ppm
for r in 1 64 3508; do
  pamtotiff -lzw -rowsperstrip $r plasma.ppm > plasma_$r.tif 2>/dev/null
  pamtotiff -lzw -predictor 2 -rowsperstrip $r plasma.ppm > plasma_p2_$r.tif 2>/dev/null
done

"$topnm" one.tif ours.pgm
tifftopnm one.tif > theirs.pgm 2>/dev/null
cmp -s ours.pgm theirs.pgm || { echo "1x1 page: pixels differ"; exit 1; }
for f in plasma_1 plasma_64 plasma_3508 plasma_p2_1 plasma_p2_64 plasma_p2_3508; do
  "$topnm" $f.tif ours.ppm
  cmp -s ours.ppm plasma.ppm || { echo "$f to PNM: pixels differ"; exit 1; }
done
for f in lzw_bw lzw_rgb g4_13 plasma_1 plasma_64 plasma_3508 plasma_p2_1; do
  "$tiffcp_tav" $f.tif ours.tif
  tiffcp -c none $f.tif theirs.tif
  for p in ours theirs; do tiffcp -c none $p.tif x.tif; tifftopnm x.tif 2>/dev/null | md5sum; done | uniq | wc -l | grep -q '^1$' \
    || { echo "$f: pixels differ"; exit 1; }
done

ratio() {  # name, ours, theirs
  : >ratios
  i=0
  while [ "$i" -lt "$repeats" ]; do
    if [ $((i % 2)) -eq 0 ]; then first="$pin $2" second="$pin $3" swap=0; else first="$pin $3" second="$pin $2" swap=1; fi
    hyperfine -N -w 3 -r "$runs" --export-json r.json --output=null "$first" "$second" >/dev/null 2>&1
    python3 - r.json "$swap" >>ratios <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
if sys.argv[2] == "1": r = r[::-1]
print(r[1]["median"] / r[0]["median"], (r[1]["user"] + r[1]["system"]) / (r[0]["user"] + r[0]["system"]),
      r[0]["median"] * 1e3, r[1]["median"] * 1e3)
PY
    i=$((i + 1))
  done
  python3 - ratios "$1" <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1])]
w = [r[0] for r in rows]
c = [r[1] for r in rows]
print(f"{sys.argv[2]:<34} ours {statistics.median(r[2] for r in rows):7.2f} ms  peer {statistics.median(r[3] for r in rows):7.2f} ms"
      f"  ratio {statistics.median(w):.2f} ({min(w):.2f}-{max(w):.2f})  cpu ratio {statistics.median(c):.2f}")
PY
}
# tiffcp keeps the source's strips: so do we.
plasma_copies() {
  for f in plasma_1 plasma_64 plasma_3508 plasma_p2_1; do
    ratio "$f copy (tiffcp -c none)" "$tiffcp_tav $f.tif ours.tif ${f##*_}" "tiffcp -c none $f.tif theirs.tif"
  done
}
if [ "${ONLY_PLASMA_COPY:-0}" = 1 ]; then
  plasma_copies
  exit 0
fi
# tifftopnm writes to hyperfine's null output: so do we (opening a file to truncate costs more than the
# whole 1x1 conversion on some file systems).
ratio "1x1 to PNM (tifftopnm)" "$topnm one.tif /dev/null" "tifftopnm -quiet one.tif"
for f in lzw_bw lzw_rgb g4_13; do
  ratio "$f copy (tiffcp -c none)" "$tiffcp_tav $f.tif ours.tif" "tiffcp -c none $f.tif theirs.tif"
done
plasma_copies
for f in plasma_1 plasma_64 plasma_3508 plasma_p2_1 plasma_p2_64 plasma_p2_3508; do
  ratio "$f to PNM (tifftopnm)" "$topnm $f.tif /dev/null" "tifftopnm -quiet $f.tif"
done
