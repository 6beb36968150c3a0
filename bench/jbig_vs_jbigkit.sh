#!/bin/sh
# JBIG T.85 coding as whole processes against jbigkit's T.85 tools on the same files, each pinned
# to one core, with hyperfine: decoding (tav_jbig_pnm d against jbgtopbm85, JBIG in, PBM out) and
# encoding (tav_jbig_pnm e against pbmtojbg85 -m 0, PBM in, JBIG with L0 128, MX 0 and TPBON out), on a
# 600-dpi A4 text page (netpbm's built-in font, enlarged) and a clustered-dot halftone page.
# Checks that the outputs decode to the same pixels, then prints jbigkit's median time over ours
# (above 1: we are faster).
#   bench/jbig_vs_jbigkit.sh BUILD_DIR   (BUILD_DIR holds bench/tav_jbig_pnm; RUNS=n, default 20;
#                                         CORE=n, default 1)
set -eu
build=${1:-build/release}
tav="$build/bench/tav_jbig_pnm"
for t in hyperfine jbgtopbm85 pbmtojbg85 pbmtext pamditherbw; do
  command -v $t >/dev/null || { echo "needs $t (hyperfine, jbigkit-bin, netpbm)"; exit 1; }
done
[ -x "$tav" ] || { echo "no $tav: build the target tav_jbig_pnm"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
runs=${RUNS:-20}
pin="taskset -c ${CORE:-1}"

# The text page: 125 lines of 140 characters, enlarged four times (about 11-point text at 600 dpi).
python3 - >"$dir/text.txt" <<'PY'
import random
random.seed(5)
words = ("the quick brown fox jumps over lazy dog imaging library raster lines links readers writers "
         "pages fax coding stripes context template arithmetic").split()
for i in range(125):
    s = ""
    while len(s) < 140:
        s += random.choice(words) + " "
    print(s[:140] if i % 9 else "")
PY
pbmtext -builtin fixed <"$dir/text.txt" | pnmenlarge 4 |
  pnmpad -white -left 400 -top 250 -width 4960 -height 7016 >"$dir/text.pbm"
pgmramp -ellipse 4960 7016 | pamditherbw -cluster4 | pamtopnm >"$dir/halftone.pbm"

# The pixels of a PBM file, whatever its header's spacing.
pixels() {
  python3 - "$1" <<'PY'
import hashlib, sys
d = open(sys.argv[1], "rb").read()
i, fields = 2, []
while len(fields) < 2:
    if d[i:i + 1].isspace(): i += 1; continue
    if d[i:i + 1] == b"#":
        while d[i:i + 1] != b"\n": i += 1
        continue
    j = i
    while d[j:j + 1].isdigit(): j += 1
    fields.append(int(d[i:j])); i = j
print(fields[0], fields[1], hashlib.md5(d[i + 1:]).hexdigest())
PY
}

ratio() {
  python3 - "$1" "$2" "$3" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
(o, os_), (p, ps) = ((x["median"] * 1000, (x["stddev"] or 0) * 1000) for x in r)
print(f"{sys.argv[2]:<9} {sys.argv[3]:<6} ours {o:6.1f} +- {os_:4.1f} ms  jbigkit {p:6.1f} +- {ps:4.1f} ms  ratio {p / o:.2f}")
PY
}

for page in text halftone; do
  pbm="$dir/$page.pbm"
  jbg="$dir/$page.jbg"
  pbmtojbg85 "$pbm" "$jbg"
  # Decoding: both must give the page.
  "$tav" d "$jbg" "$dir/ours.pbm"
  jbgtopbm85 "$jbg" "$dir/peer.pbm"
  want=$(pixels "$pbm")
  [ "$(pixels "$dir/ours.pbm")" = "$want" ] && [ "$(pixels "$dir/peer.pbm")" = "$want" ] ||
    { echo "$page: decoded pixels differ"; exit 1; }
  hyperfine -N -w 3 -r "$runs" --export-json "$dir/d.json" \
    "$pin $tav d $jbg $dir/ours.pbm" "$pin jbgtopbm85 $jbg $dir/peer.pbm" >"$dir/hyperfine.log" 2>&1 ||
    { cat "$dir/hyperfine.log"; exit 1; }
  ratio "$dir/d.json" "$page" decode
  # Encoding: the same parameters; jbgtopbm85 must read our stream as the page. The streams differ
  # only where jbigkit keeps the 0x00 bytes before a stripe's end that ours leaves out.
  "$tav" e "$pbm" "$dir/ours.jbg"
  pbmtojbg85 -m 0 "$pbm" "$dir/peer.jbg"
  jbgtopbm85 "$dir/ours.jbg" "$dir/back.pbm"
  [ "$(pixels "$dir/back.pbm")" = "$want" ] || { echo "$page: our stream does not decode to the page"; exit 1; }
  echo "$page: streams of $(wc -c <"$dir/ours.jbg") (ours) and $(wc -c <"$dir/peer.jbg") (jbigkit) bytes"
  hyperfine -N -w 3 -r "$runs" --export-json "$dir/e.json" \
    "$pin $tav e $pbm $dir/ours.jbg" "$pin pbmtojbg85 -m 0 $pbm $dir/peer.jbg" >"$dir/hyperfine.log" 2>&1 ||
    { cat "$dir/hyperfine.log"; exit 1; }
  ratio "$dir/e.json" "$page" encode
done
