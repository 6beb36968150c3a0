#!/bin/sh
# Peak resident memory and time of one page written as Profile M mixed raster content, as a whole
# process, for each layer mode at 1, 2 and 4 times the height of a 300-dpi A4 colour page (two inks
# of text, a tinted box with red text and a grainy photo, repeated down the page): tav_mrc_write
# reads the page from an uncompressed RGB TIFF (16 rows per strip), writes an MMR mask and JPEG
# layers. The two-layer modes must hold the same memory at every height; the three-layer mode
# holds the Lab page. Also prints the reader alone (tav_topnm) as the floor.
#   bench/mrc_memory.sh BUILD_DIR   (BUILD_DIR holds bench/tav_mrc_write and bench/tav_topnm;
#                                    ROWS=n rows per strip, default 0 = one strip; CORE=n, default 1;
#                                    TAV=path another tav_mrc_write to compare)
set -eu
build=${1:-build/release}
tav=${TAV:-$build/bench/tav_mrc_write}
topnm="$build/bench/tav_topnm"
for t in pnmtotiff; do
  command -v $t >/dev/null || { echo "needs $t (netpbm)"; exit 1; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (time)"; exit 1; }
[ -x "$tav" ] && [ -x "$topnm" ] || { echo "no $tav or $topnm: build the targets tav_mrc_write and tav_topnm"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
pin="taskset -c ${CORE:-1}"
rows=${ROWS:-0}

# Peak resident size in MiB and processor seconds (user + system, steadier than the elapsed time
# on a loaded machine) of one run.
measure() {
  /usr/bin/time -f "%M %U %S" -o "$dir/time" $pin "$@" >/dev/null
  awk '{ printf "%7.1f MiB %6.2f s", $1 / 1024, $2 + $3 }' "$dir/time"
}

printf "%-22s %-22s %-22s %-22s\n" "mode (rows $rows)" "1x A4" "2x A4" "4x A4"
for f in 1 2 4; do
  "$tav" page "$dir/p$f.ppm" $f
  pnmtotiff -rowsperstrip 16 "$dir/p$f.ppm" >"$dir/p$f.tif" 2>/dev/null
  rm "$dir/p$f.ppm"
done
line="reader alone"
for f in 1 2 4; do line="$line|$(measure "$topnm" "$dir/p$f.tif" /dev/null)"; done
echo "$line" | awk -F'|' '{ printf "%-22s %-22s %-22s %-22s\n", $1, $2, $3, $4 }'
for mode in 0 1 2; do
  case $mode in 0) name="0 three layers" ;; 1) name="1 mask+foreground" ;; *) name="2 mask+background" ;; esac
  line="$name"
  for f in 1 2 4; do line="$line|$(measure "$tav" "$dir/p$f.tif" "$dir/out.tif" $mode "$rows")"; done
  echo "$line" | awk -F'|' '{ printf "%-22s %-22s %-22s %-22s\n", $1, $2, $3, $4 }'
done
