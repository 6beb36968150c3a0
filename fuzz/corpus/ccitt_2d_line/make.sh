#!/bin/sh
# Remakes the seeds of fuzz_ccitt_2d_line from those of fuzz_ccitt_mmr: width - 1 (2 bytes,
# little-endian), a reference row of (width + 7) / 8 bytes (white, or a repeated pattern),
# then the MMR stream of the seed (its 6 header bytes dropped). Bit-reversed seeds are skipped.
# run_opened_where_it_closed_then_pass and data_ends_before_a_run were found by the fuzzer
# and are kept as they are.
set -e
dir=$(dirname "$0")
python3 - "$dir" "$dir/../ccitt_mmr" <<'PY'
import os, sys
dst, src = sys.argv[1], sys.argv[2]
for f in sorted(os.listdir(src)):
    d = open(os.path.join(src, f), 'rb').read()
    w = (d[0] | d[1] << 8) & 0x1FFF
    if d[4] & 8:
        continue
    head = bytes([(w - 1) & 0xFF, ((w - 1) >> 8) & 0xFF])
    stream = d[6:6 + 4000]
    n = (w + 7) // 8
    open(os.path.join(dst, f + '_white'), 'wb').write(head + bytes(n) + stream)
    pattern = bytes([0x3C, 0x0F, 0xF0, 0x81] * (n // 4 + 1))[:n]
    open(os.path.join(dst, f + '_pattern'), 'wb').write(head + pattern + stream)
PY
