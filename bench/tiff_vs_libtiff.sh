#!/bin/sh
# TIFF files as whole processes against libtiff's tools on the same files, with hyperfine, pinned
# to one core: start-up (a 1x1 page to PNM, tav_topnm against tifftopnm) and copies to uncompressed
# strips (tav_tiffcp against `tiffcp -c none`) of an LZW document page (bi-level and RGB) and of a
# 13-page G4 file. Checks that the pixels agree, then prints the peer's median time over ours
# (above 1: we are faster).
#   bench/tiff_vs_libtiff.sh BUILD_DIR   (BUILD_DIR holds bench/tav_topnm and bench/tav_tiffcp; RUNS=n)
set -eu
build=$(cd "${1:-build/release}" && pwd)
topnm="$build/bench/tav_topnm"
tiffcp_tav="$build/bench/tav_tiffcp"
for t in hyperfine tiffcp tifftopnm pnmtotiff pgmtoppm pbmtopgm python3; do
  command -v $t >/dev/null || { echo "needs $t (hyperfine, libtiff-tools, netpbm)"; exit 1; }
done
[ -x "$topnm" ] && [ -x "$tiffcp_tav" ] || { echo "build the targets tav_topnm and tav_tiffcp"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
runs=${RUNS:-30}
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

"$topnm" one.tif ours.pgm
tifftopnm one.tif > theirs.pgm 2>/dev/null
cmp -s ours.pgm theirs.pgm || { echo "1x1 page: pixels differ"; exit 1; }
for f in lzw_bw lzw_rgb g4_13; do
  "$tiffcp_tav" $f.tif ours.tif
  tiffcp -c none $f.tif theirs.tif
  for p in ours theirs; do tiffcp -c none $p.tif x.tif; tifftopnm x.tif 2>/dev/null | md5sum; done | uniq | wc -l | grep -q '^1$' \
    || { echo "$f: pixels differ"; exit 1; }
done

median() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][int(sys.argv[2])]['median'])" "$@"; }
ratio() {  # name, ours, theirs
  hyperfine -N -w 5 -r "$runs" --export-json r.json --output=null "$pin $2" "$pin $3" >/dev/null 2>&1
  a=$(median r.json 0); b=$(median r.json 1)
  python3 -c "import sys; a,b=float(sys.argv[2]),float(sys.argv[3]); print('%-28s ours %7.2f ms  peer %7.2f ms  ratio %.2f' % (sys.argv[1], a*1e3, b*1e3, b/a))" "$1" "$a" "$b"
}
ratio "1x1 to PNM (tifftopnm)" "$topnm one.tif ours.pgm" "tifftopnm -quiet one.tif"
for f in lzw_bw lzw_rgb g4_13; do
  ratio "$f copy (tiffcp -c none)" "$tiffcp_tav $f.tif ours.tif" "tiffcp -c none $f.tif theirs.tif"
done
