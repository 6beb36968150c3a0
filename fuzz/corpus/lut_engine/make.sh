#!/bin/sh
# Remakes the seeds of fuzz_lut_engine: the first byte picks the kernel (bit 0 four inputs, bit 1
# four outputs, bit 2 16-bit samples) and the point count (bits 3 to 5; bits 3 and 4 for four inputs); the rest are pixels and,
# repeated, the grid.
set -e
dir=$(dirname "$0")
seed() { printf "$2" > "$dir/$1"; }
seed rgb_17_points '\040\000\000\000\377\377\377\360\000\010\200\200\140\017\047\341'
seed cmyk_to_rgb_9_points '\031\000\000\000\000\377\377\377\377\001\002\003\004\200\100\040\020'
seed sixteen_bit_2_points '\007\377\377\377\377\000\200\000\000\377\377\000\000\001\000\377\177\377\377\377\376\000\000\000\001'
