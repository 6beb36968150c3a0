#!/bin/sh
# Seeds of the JPEG decoder target besides the copied fixtures: small cjpeg streams of each
# sampling and coding option, and a table-only stream followed by its abbreviated stream.
set -e
cd "$(dirname "$0")"
python3 -c "
import math,sys
w,h=37,23
sys.stdout.buffer.write(b'P6\n%d %d\n255\n'%(w,h)+bytes(int(128+100*math.sin(x*0.3+c)*math.cos(y*0.2)) for y in range(h) for x in range(w) for c in range(3)))" > /tmp/seed.ppm
cjpeg -sample 2x2 -restart 1B /tmp/seed.ppm > s420_restart.jpg
cjpeg -sample 2x1 -optimize /tmp/seed.ppm > s422_opt.jpg
cjpeg -sample 4x1 /tmp/seed.ppm > s411.jpg
cjpeg -sample 1x1 -quality 100 /tmp/seed.ppm > s444_q100.jpg
cjpeg -grayscale -restart 1 /tmp/seed.ppm > gray_restart.jpg
cat ../../../tests/fixtures/jpeg/tables_only.jpg ../../../tests/fixtures/jpeg/abbreviated.jpg > tables_then_abbreviated.jpg
rm -f /tmp/seed.ppm
