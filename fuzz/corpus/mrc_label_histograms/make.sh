#!/bin/sh
# Remakes the seeds of fuzz_mrc_label_histograms: four header bytes (width - 1, height, n - 1,
# runs per line - 1), then label run lines of 12-byte runs {label, first, last}, little-endian.
set -e
dir=$(dirname "$0")
python3 - "$dir" <<'PY'
import struct, sys
d = sys.argv[1] + '/'
def line(runs, room):
    b = b''.join(struct.pack('<Iii', *r) for r in runs)
    if len(runs) < room:
        b += struct.pack('<Iii', 0, -1, -1)
    return b.ljust(12 * room, b'\0')
# 8 x 4, n = 3, 3 runs a line: a ring with a hole, a label one pixel away, a full line without its end run.
rows = [[(1, 1, 4)], [(1, 1, 1), (1, 4, 4), (2, 6, 6)], [(1, 1, 4), (3, 7, 7)], []]
open(d + 'ring_and_neighbours', 'wb').write(bytes([7, 4, 2, 2]) + b''.join(line(r, 3) for r in rows))
# 6 x 2, n = 2, 2 runs a line: runs past the row, reversed, of a label past n, no end runs.
rows = struct.pack('<Iii', 2, -5, 40) + struct.pack('<Iii', 9, 3, 1) + struct.pack('<Iii', 1, 0, 0) * 2
open(d + 'malformed', 'wb').write(bytes([5, 2, 1, 1]) + rows)
PY
