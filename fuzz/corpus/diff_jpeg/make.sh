#!/bin/sh
# Seeds of the JPEG comparison for the classes fuzz/README.md lists: quantisation tables of
# 16-bit values in a frame of 8-bit samples (cjpeg writes them at the lowest qualities).
set -e
cd "$(dirname "$0")"
python3 -c "
import math,sys
w,h=37,23
sys.stdout.buffer.write(b'P6\n%d %d\n255\n'%(w,h)+bytes(int(128+100*math.sin(x*0.3+c)*math.cos(y*0.2)) for y in range(h) for x in range(w) for c in range(3)))" > /tmp/seed.ppm
cjpeg -quality 1 /tmp/seed.ppm > wide_tables.jpg
cjpeg -quality 2 -grayscale /tmp/seed.ppm > wide_tables_gray.jpg
rm -f /tmp/seed.ppm
