#!/usr/bin/env bash
# Remakes the examples' inputs with peers only (netpbm, libtiff-tools, libjpeg-turbo-progs,
# python3): a colour picture in four formats, a two-page G4 fax whose pixels come in 2 x 2 cells
# (so that any halving gives back the cells), and two damaged files.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 - "$tmp/picture.ppm" <<'PY'
import sys
w, h = 96, 64
px = bytearray()
for y in range(h):
    for x in range(w):
        r, g, b = x * 255 // (w - 1), y * 255 // (h - 1), 128
        if (x - 30) ** 2 + (y - 30) ** 2 < 200: r, g, b = 200, 30, 30
        if 55 <= x < 85 and 10 <= y < 50: r, g, b = 20, 40, 160
        px += bytes((r, g, b))
open(sys.argv[1], "wb").write(b"P6\n%d %d\n255\n" % (w, h) + px)
PY
cjpeg -quality 95 -sample 1x1 "$tmp/picture.ppm" > picture.jpg
pnmquant 16 "$tmp/picture.ppm" 2>/dev/null | pnmtopng > palette.png
ppmtobmp "$tmp/picture.ppm" 2>/dev/null > picture.bmp
pnmquant 32 "$tmp/picture.ppm" 2>/dev/null | ppmtogif 2>/dev/null > picture.gif
for n in 1 2; do
  pbmtext "Page $n of the fax" | pnmenlarge 2 | pnmtotiff -g4 -xresolution 204 -yresolution 196 \
    > "$tmp/page$n.tif" 2>/dev/null
done
tiffcp -c g4 "$tmp/page1.tif" "$tmp/page2.tif" fax.tif
# A JPEG cut off in its entropy-coded data, and a fax TIFF cut off in its first strip.
head -c 1500 picture.jpg > truncated.jpg
# The first strip (the first "0: [offset, bytes]" tiffinfo -s lists) keeps its first half only.
read -r offset bytes < <(tiffinfo -s fax.tif 2>/dev/null | sed -n 's/^ *0: \[ *\([0-9]*\), *\([0-9]*\)\]$/\1 \2/p' | head -1)
cp fax.tif truncated.tif
dd if=/dev/zero of=truncated.tif bs=1 seek=$((offset + bytes / 2)) count=$((bytes - bytes / 2)) conv=notrunc status=none
