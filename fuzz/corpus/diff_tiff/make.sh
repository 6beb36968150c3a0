#!/bin/sh
# Seeds of the TIFF comparison for the classes fuzz/README.md lists: pages in codings we have no
# coder for (LZMA, ZSTD), a JPEG page whose samples round apart from libtiff's, and Predictor 2
# over five 8-bit samples.
set -e
cd "$(dirname "$0")"
python3 -c "
import math,sys
w,h=64,32
sys.stdout.buffer.write(b'P6\n%d %d\n255\n'%(w,h)+bytes(int(128+100*math.sin(x*0.3+c)*math.cos(y*0.2)) for y in range(h) for x in range(w) for c in range(3)))" > /tmp/seed.ppm
pnmtotiff /tmp/seed.ppm > /tmp/seed.tif
tiffcp -c lzma /tmp/seed.tif lzma.tif
tiffcp -c zstd /tmp/seed.tif zstd.tif
ppmtopgm /tmp/seed.ppm | pnmtotiff > /tmp/seed_gray.tif
tiffcp -c jpeg:50 -r 16 /tmp/seed_gray.tif jpeg_gray.tif
tiffcp -c jpeg:90 -r 16 /tmp/seed.tif jpeg_rgb.tif
# Five 8-bit samples a pixel (separated, with an extra sample), LZW with the horizontal predictor.
python3 - <<'PY'
import struct
w, h, n = 16, 8, 5
data = bytes((x * 9 + y * 5 + s * 40) % 256 for y in range(h) for x in range(w) for s in range(n))
entries = []
def e(tag, typ, count, value): entries.append((tag, typ, count, value))
ifd = 8
count = 12
values = ifd + 2 + 12 * count + 4
e(256, 3, 1, w); e(257, 3, 1, h); e(258, 3, n, values); e(259, 3, 1, 1); e(262, 3, 1, 5)
e(273, 4, 1, values + 2 * n); e(277, 3, 1, n); e(278, 3, 1, h); e(279, 4, 1, len(data))
e(284, 3, 1, 1); e(332, 3, 1, 1); e(338, 3, 1, 0)
out = b'II*\x00' + struct.pack('<I', ifd) + struct.pack('<H', count)
for tag, typ, c, v in entries:
    out += struct.pack('<HHI', tag, typ, c) + (struct.pack('<HH', v, 0) if typ == 3 and c == 1 else struct.pack('<I', v))
out += struct.pack('<I', 0) + struct.pack('<%dH' % n, *([8] * n)) + data
open('/tmp/seed5.tif', 'wb').write(out)
PY
tiffcp -c lzw:2 /tmp/seed5.tif predictor_5_samples.tif
rm -f /tmp/seed.ppm /tmp/seed.tif /tmp/seed_gray.tif /tmp/seed5.tif
