#!/bin/sh
# Seeds of the JPEG decoder target besides the copied fixtures: small cjpeg streams of each
# sampling and coding option, progressive ones (successive approximation, spectral selection
# alone, restart intervals, jpegtran's recoding), and a table-only stream followed by its
# abbreviated stream.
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
cjpeg -progressive -sample 2x2 -restart 1B /tmp/seed.ppm > p420_restart.jpg
cjpeg -progressive -sample 1x1 /tmp/seed.ppm > p444.jpg
cjpeg -progressive -grayscale -restart 1 /tmp/seed.ppm > pgray_restart.jpg
printf '0,1,2: 0-0, 0, 0;\n0: 1-9, 0, 0;\n1: 1-63, 0, 0;\n2: 1-63, 0, 0;\n0: 10-63, 0, 0;\n' > /tmp/seed.scans
cjpeg -sample 2x1 -scans /tmp/seed.scans /tmp/seed.ppm > p422_spectral.jpg
jpegtran -progressive s411.jpg > p411_jpegtran.jpg
cat ../../../tests/fixtures/jpeg/tables_only.jpg ../../../tests/fixtures/jpeg/abbreviated.jpg > tables_then_abbreviated.jpg
# The largest restart interval, a segment of length 0xFFFF, and scans that end early under EOI.
cjpeg -grayscale -restart 65535B /tmp/seed.ppm > gray_restart_65535.jpg
python3 - <<'PY'
d = open('gray_restart.jpg', 'rb').read()
open('com_ffff.jpg', 'wb').write(d[:2] + b'\xff\xfe\xff\xff' + b'a' * 0xFFFD + d[2:])
for src, dst in (('s420_restart.jpg', 's420_cut_eoi.jpg'), ('p444.jpg', 'p444_cut_eoi.jpg')):
    d = open(src, 'rb').read()
    open(dst, 'wb').write(d[:len(d) * 2 // 3] + b'\xff\xd9')
PY
# Progressive values past 16 bits (a large value at a large point transform), which are saturated:
# a DC first scan at Al 13, and an AC first scan at Al 1 of values of size 15.
python3 - <<'PY'
import struct
def seg(m, p): return bytes([0xFF, m]) + struct.pack('>H', len(p) + 2) + p
def bits(fields):
    s = ''.join(format(v, '0%db' % n) for v, n in fields)
    s += '1' * (-len(s) % 8)
    out = bytearray()
    for i in range(0, len(s), 8):
        out.append(int(s[i:i + 8], 2))
        if out[-1] == 0xFF: out.append(0)
    return bytes(out)
def extra(v):
    n = abs(v).bit_length()
    return (v if v > 0 else v + (1 << n) - 1, n)
def stream(width, scans):
    out = b'\xff\xd8' + seg(0xDB, bytes([0] + [1] * 64))
    out += seg(0xC2, bytes([8]) + struct.pack('>HH', 8, width) + bytes([1, 1, 0x11, 0]))
    for table, header, data in scans: out += table + seg(0xDA, header) + data
    return out + b'\xff\xd9'
dc_table = seg(0xC4, bytes([0x00, 0, 0, 0, 15, 1] + [0] * 11 + list(range(1, 16)) + [0]))
def dc_scan(diffs, al):
    f = []
    for d in diffs:
        v, n = extra(d)
        f += [(n - 1, 4), (v, n)] if n else [(0x1E, 5)]
    return dc_table, bytes([1, 1, 0x00, 0, 0, al]), bits(f)
ac_table = seg(0xC4, bytes([0x10, 0, 3] + [0] * 14 + [0x00, 0x0F, 0x01]))
def ac_scan(values, al):
    f = []
    for v in values: f += [(1, 2), extra(v), (0, 2)]
    return ac_table, bytes([1, 1, 0x00, 1, 63, al]), bits(f)
open('p_dc_saturated.jpg', 'wb').write(stream(24, [dc_scan([4, -13, 17], 13)]))
open('p_ac_saturated.jpg', 'wb').write(stream(16, [dc_scan([0, 0], 0), ac_scan([20000, -20000], 1)]))
PY
# Components named R, G, B: coded in RGB, handed out without a conversion.
cjpeg -rgb /tmp/seed.ppm > rgb_coded.jpg
rm -f /tmp/seed.ppm /tmp/seed.scans
