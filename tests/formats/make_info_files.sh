#!/bin/sh
# Files of the formats identification describes, made by ImageMagick and libtiff's tools into the
# folder $1. The identification table test runs it; nothing it makes is committed.
set -u
out=${1:?folder}
mkdir -p "$out" && cd "$out" || exit 1
convert -size 203x129 -seed 7 plasma: -depth 8 rgb.ppm
convert -size 203x129 gradient:black-white -depth 8 gray.pgm
convert -size 517x300 xc:white -fill black -draw "rectangle 10,10 200,40" -draw "circle 300,150 330,200" bw.pbm
convert rgb.ppm -density 300 -units PixelsPerInch -compress None tiff_rgb_none.tif
convert gray.pgm -density 150x75 -units PixelsPerInch -compress LZW tiff_gray_lzw.tif
convert bw.pbm -density 200 -units PixelsPerInch -compress Group4 tiff_bw_g4.tif
convert rgb.ppm -density 72 -units PixelsPerCentimeter -compress None tiff_rgb_cm.tif
tiffcp -c g3 tiff_bw_g4.tif tiff_bw_g3.tif
tiffcp -c g3:2d tiff_bw_g4.tif tiff_bw_g3_2d.tif
tiffcp -c packbits tiff_bw_g4.tif tiff_bw_packbits.tif
tiffcp -c jpeg -r 16 tiff_rgb_none.tif tiff_rgb_jpeg.tif
tiffcp -c jpeg -r 16 tiff_gray_lzw.tif tiff_gray_jpeg.tif
convert rgb.ppm -colors 200 -type Palette -compress LZW tiff_pal_lzw.tif
convert bw.pbm gray.pgm rgb.ppm -compress LZW tiff_three_pages.tif
convert rgb.ppm -density 300 -units PixelsPerInch -quality 85 jfif_rgb.jpg
convert gray.pgm -density 96 -units PixelsPerInch jfif_gray.jpg
convert rgb.ppm gif89a.gif
convert rgb.ppm gif87:gif87a.gif
convert gray.pgm -colors 16 gif_gray16.gif
rm -f rgb.ppm gray.pgm bw.pbm
