#!/bin/sh
# Remakes the seeds of fuzz_tiff_read: small pages in every coding the reader takes, written by
# libtiff's tiffcp (libtiff-tools) and ImageMagick from the committed TIFF fixtures.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/../../../tests/fixtures/tiff
cd "$here"
convert -size 48x20 -seed 5 plasma: -depth 8 -compress None /tmp/seed_rgb.tif
convert -size 150x12 xc:white -fill black -draw "rectangle 5,2 60,9" -draw "line 0,11 149,0" -monochrome pbm:- |
  convert pbm:- -compress None /tmp/seed_bw.tif
for c in g3 g3:2d g4 packbits lzw; do
  tiffcp -c "$c" -r 5 /tmp/seed_bw.tif "bw_$(echo $c | tr ':' '_').tif"
done
tiffcp -c g4 -f lsb2msb /tmp/seed_bw.tif bw_g4_lsb.tif
tiffcp -c lzw:2 -r 7 /tmp/seed_rgb.tif rgb_lzw_predictor.tif
tiffcp -c packbits -B /tmp/seed_rgb.tif rgb_packbits_be.tif
convert /tmp/seed_rgb.tif -colorspace Lab -depth 8 -compress None lab8.tif
convert /tmp/seed_rgb.tif -colors 16 -type Palette -compress LZW palette.tif
cp "$fixtures/multipage_le.tif" "$fixtures/subifd_be.tif" "$fixtures/bilevel_g3_be.tif" .
rm -f /tmp/seed_rgb.tif /tmp/seed_bw.tif
