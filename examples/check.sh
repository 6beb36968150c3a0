#!/usr/bin/env bash
# Runs one example program on the committed inputs and checks what it wrote against a peer's
# decoding (ImageMagick, libtiff's tools, djpeg) or a known result; any difference fails.
# Usage: check.sh <example> <program> <inputs dir> <output dir>, and check.sh guide <docs/using.md>
# <inputs dir> <output dir>, which checks that the guide shows the programs as they are.
set -euo pipefail
example=$1 program=$2 inputs=$3 out=$4/$1
mkdir -p "$out"
# Pixels that differ by more than the fuzz; 0 when the images are equal.
differing() { compare -metric AE ${3:+-fuzz $3} "$1" "$2" null: 2>&1 || true; }
fail() { echo "$example: $*" >&2; exit 1; }
case $example in
  to_pnm)
    for f in palette.png picture.bmp picture.gif fax.tif; do
      "$program" "$inputs/$f" "$out/$f.ppm"
      n=$(differing "$out/$f.ppm" "$inputs/$f[0]")
      [ "$n" = 0 ] || fail "$f: $n pixels differ from ImageMagick's decoding"
    done
    # Another decoder's IDCT rounds otherwise: within 2 % of djpeg's pixels.
    "$program" "$inputs/picture.jpg" "$out/picture.ppm"
    djpeg "$inputs/picture.jpg" > "$out/djpeg.ppm"
    n=$(differing "$out/picture.ppm" "$out/djpeg.ppm" 2%)
    [ "$n" = 0 ] || fail "picture.jpg: $n pixels differ from djpeg's"
    ;;
  fax_to_packbits)
    "$program" "$inputs/fax.tif" "$out/half.tif"
    [ "$(tiffinfo "$out/half.tif" 2>/dev/null | grep -c 'Compression Scheme: PackBits')" = 2 ] ||
      fail "not two PackBits pages"
    tiffinfo "$out/half.tif" 2>/dev/null | grep -q 'Resolution: 102, 98' || fail "resolution not halved"
    # The fax's pixels come in 2 x 2 cells: every halving gives the cells back.
    for p in 0 1; do
      n=$(differing "$out/half.tif[$p]" "$(convert "$inputs/fax.tif[$p]" -sample 50% pbm:- > "$out/ref$p.pbm" && echo "$out/ref$p.pbm")")
      [ "$n" = 0 ] || fail "page $((p + 1)): $n pixels differ from the halved fax"
    done
    ;;
  jpeg_quality)
    "$program" "$inputs/picture.jpg" "$out/q80.jpg"
    q=$(identify -format '%Q' "$out/q80.jpg")
    [ "$q" = 80 ] || fail "quality $q, not 80"
    # As close to the input as cjpeg's own coding at quality 80 and 4:2:0, within 1 dB.
    djpeg "$inputs/picture.jpg" > "$out/in.ppm"
    djpeg "$out/q80.jpg" > "$out/q80.ppm"
    cjpeg -quality 80 -sample 2x2 "$out/in.ppm" | djpeg > "$out/cjpeg.ppm"
    ours=$(compare -metric PSNR "$out/in.ppm" "$out/q80.ppm" null: 2>&1 || true)
    theirs=$(compare -metric PSNR "$out/in.ppm" "$out/cjpeg.ppm" null: 2>&1 || true)
    awk -v a="$ours" -v b="$theirs" 'BEGIN { exit !(a + 0 > 20 && a + 1 > b + 0) }' ||
      fail "PSNR $ours dB against the input, cjpeg's $theirs dB"
    ;;
  profile_m)
    "$program" "$inputs/picture.bmp" "$out/mrc.tif"
    # Profile M: the primary IFD's mask is MMR, and its layers stand in SubIFDs.
    info=$(tiffinfo "$out/mrc.tif" 2>/dev/null || true)
    [ "$(grep -c 'Compression Scheme: CCITT Group 4' <<<"$info")" = 1 ] || fail "no MMR mask"
    [ "$(grep -c 'Compression Scheme: JPEG' <<<"$info")" = 2 ] || fail "not two JPEG layers"
    grep -q 'SubIFD Offsets' <<<"$info" || fail "no layer SubIFDs"
    ;;
  damaged)
    for f in picture.jpg fax.tif palette.png; do
      "$program" "$inputs/$f" || fail "$f, a sound file, reported as damaged"
    done
    # Cut in the coded data: every line comes, repaired, with a warning.
    for f in truncated.jpg truncated.tif; do
      if said=$("$program" "$inputs/$f"); then fail "$f reported as sound"; fi
      grep -q '^[0-9]* of [0-9]* lines, repaired: kWarn' <<<"$said" || fail "$f: $said"
    done
    # Cut in its directory, and not an image at all: an error, no reader.
    head -c 300 "$inputs/fax.tif" > "$out/cut.tif"
    for f in "$out/cut.tif" "$inputs/make.sh"; do
      if said=$("$program" "$f"); then fail "$f reported as sound"; fi
      grep -q '^0 lines, then error k[A-Za-z]* (-[0-9]*)$' <<<"$said" || fail "$f: $said"
    done
    ;;
  guide)
    # Every program docs/using.md shows is the file of examples/ it names, to the letter.
    guide=$program
    for f in $(sed -n 's/^<!-- \(examples\/[a-z_]*\.cpp\) -->$/\1/p' "$guide"); do
      awk -v f="$f" '$0 == "<!-- " f " -->" { on = 1; next } on && /^```cpp$/ { take = 1; next }
        take && /^```$/ { exit } take { print }' "$guide" > "$out/$(basename "$f")"
      cmp -s "$out/$(basename "$f")" "$inputs/../$(basename "$f")" || fail "docs/using.md's $f differs from the file"
      shown=$((${shown:-0} + 1))
    done
    [ "${shown:-0}" = 5 ] || fail "docs/using.md shows ${shown:-0} programs, not 5"
    ;;
  *) fail "no such example" ;;
esac
echo "$example: checked"
