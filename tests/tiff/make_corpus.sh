#!/bin/sh
# Writes a corpus of TIFF files into the folder $1: every compression, photometric, depth and
# layout that libtiff's tiffcp and ImageMagick's convert write, from a few generated pictures.
# The reading test runs it; nothing it makes is committed.
set -u
out=${1:?folder}
mkdir -p "$out"
cd "$out" || exit 1
im() { # name, convert arguments...
  name=$1; shift
  convert "$@" "$name.tif" 2>/dev/null
}
cp_() { # name, input, tiffcp options...
  name=$1; in=$2; shift 2
  tiffcp "$@" "$in" "$name.tif" 2>/dev/null
}

# Sources: a colour picture, one with alpha, a gray ramp and a page of text-like marks.
convert -size 203x129 -seed 7 plasma: -depth 8 src_rgb.ppm
convert src_rgb.ppm -alpha set -channel A -fx "i/w" +channel src_rgba.png
convert -size 203x129 gradient:black-white -depth 8 src_gray.pgm
convert -size 517x300 xc:white -fill black -draw "rectangle 10,10 200,40" -draw "circle 300,150 330,200" \
  -draw "line 0,299 516,0" -draw "rectangle 400,200 410,290" src_bw.pbm

# ImageMagick: compression by picture kind, depth and type.
# One batch per compression at a time, side by side.
for c in None LZW RLE Zip JPEG; do
  (
  im "im_rgb_$c" src_rgb.ppm -compress $c
  im "im_rgba_$c" src_rgba.png -compress $c
  im "im_gray_$c" src_gray.pgm -compress $c
  im "im_gray16_$c" src_gray.pgm -depth 16 -compress $c
  im "im_pal_$c" src_rgb.ppm -colors 200 -type Palette -compress $c
  im "im_pal4_$c" src_rgb.ppm -colors 12 -type Palette -depth 4 -compress $c
  im "im_cmyk_$c" src_rgb.ppm -colorspace CMYK -compress $c
  im "im_lab_$c" src_rgb.ppm -colorspace Lab -compress $c
  im "im_lab8_$c" src_rgb.ppm -colorspace Lab -depth 8 -compress $c
  im "im_ycc_$c" src_rgb.ppm -colorspace YCbCr -compress $c
  im "im_graya_$c" src_gray.pgm -alpha set -compress $c
  im "im_rgb16_$c" src_rgb.ppm -depth 16 -compress $c
  im "im_planar_$c" src_rgb.ppm -interlace Plane -compress $c
  im "im_msb_$c" src_rgb.ppm -endian MSB -compress $c
  ) &
done
for c in None LZW RLE Zip Group3 Group4 Fax; do
  im "im_bw_$c" src_bw.pbm -compress $c
  im "im_bw_lsb_$c" src_bw.pbm -define tiff:fill-order=lsb -compress $c
  im "im_bw_rows_$c" src_bw.pbm -define tiff:rows-per-strip=17 -compress $c
done
wait
for d in 2 4 8 16 32; do
  im "im_gray_depth$d" src_gray.pgm -depth $d -compress None
done
im im_float src_gray.pgm -depth 32 -define quantum:format=floating-point -compress None
im im_float_rgb src_rgb.ppm -depth 32 -define quantum:format=floating-point -compress None
im im_predictor_rgb src_rgb.ppm -define tiff:predictor=2 -compress LZW
im im_predictor_gray16 src_gray.pgm -depth 16 -define tiff:predictor=2 -compress LZW
im im_predictor_float src_gray.pgm -depth 32 -define quantum:format=floating-point -define tiff:predictor=3 -compress LZW
im im_tiles_rgb src_rgb.ppm -define tiff:tile-geometry=64x64 -compress LZW
im im_tiles_bw src_bw.pbm -define tiff:tile-geometry=128x128 -compress Group4
im im_multipage src_rgb.ppm src_gray.pgm src_bw.pbm -compress LZW
im im_multipage_g4 src_bw.pbm src_bw.pbm src_bw.pbm -compress Group4
im im_min_is_white src_bw.pbm -define tiff:photometric=min-is-white -compress None
im im_jpeg_gray src_gray.pgm -compress JPEG -quality 50
im im_jpeg_ycc src_rgb.ppm -compress JPEG -sampling-factor 2x2
im im_rows1 src_rgb.ppm -define tiff:rows-per-strip=1 -compress None
im im_big src_rgb.ppm -resize 1500x900 -compress LZW

# tiffcp over ImageMagick's uncompressed pictures.
for s in rgb gray pal bw cmyk rgba; do
  case $s in
    rgb) in=im_rgb_None.tif ;; gray) in=im_gray_None.tif ;; pal) in=im_pal_None.tif ;;
    bw) in=im_bw_None.tif ;; cmyk) in=im_cmyk_None.tif ;; rgba) in=im_rgba_None.tif ;;
  esac
  for c in none lzw lzw:2 packbits zip zip:2 jpeg jpeg:r jpeg:50; do
    tag=$(echo "$c" | tr ':' '_')
    cp_ "cp_${s}_$tag" "$in" -c "$c"
    cp_ "cp_${s}_${tag}_strips" "$in" -c "$c" -r 8
    cp_ "cp_${s}_${tag}_be" "$in" -c "$c" -B
  done
  cp_ "cp_${s}_tiles" "$in" -t -w 32 -l 32
  cp_ "cp_${s}_separate" "$in" -p separate
  cp_ "cp_${s}_lsb" "$in" -f lsb2msb
done
for c in g3 g3:2d g3:fill g3:2d:fill g4 g3:uncompressed; do
  tag=$(echo "$c" | tr ':' '_')
  cp_ "cp_bw_$tag" im_bw_None.tif -c "$c"
  cp_ "cp_bw_${tag}_lsb" im_bw_None.tif -c "$c" -f lsb2msb
  cp_ "cp_bw_${tag}_strips" im_bw_None.tif -c "$c" -r 21
  cp_ "cp_bw_${tag}_be" im_bw_None.tif -c "$c" -B
done
cp_ cp_multipage im_multipage.tif -c lzw
cp_ cp_ycbcr_jpeg im_rgb_None.tif -c jpeg -p contig
rm -f src_*

# What libtiff makes of the corpus: accepted.txt lists the files tiffinfo accepts, and ref/ holds
# libtiff's uncompressed copy of each of their pages (<file>.<page from 0>.tif).
mkdir -p ref
: > accepted.txt
# tiffinfo's listing gives the number of pages, so tiffcp is not run once more to find the end.
for f in *.tif; do
  info=$(tiffinfo "$f" 2>/dev/null) || continue
  echo "$f" >> accepted.txt
  n=$(printf '%s\n' "$info" | grep -c '^TIFF Directory at offset')
  [ "$n" -gt 0 ] && [ "$n" -le 16 ] || n=16
  p=0
  while [ $p -lt $n ] && tiffcp -c none -p contig "$f,$p" "ref/$f.$p.tif" >/dev/null 2>&1; do
    p=$((p + 1))
  done
done
ls ./*.tif | wc -l
