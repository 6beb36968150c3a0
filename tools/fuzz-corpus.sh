#!/usr/bin/env bash
# A fuzz target's corpus: the named seeds in fuzz/corpus/<name>/ (with the scripts that made them)
# and the libFuzzer units, kept as one archive fuzz/corpus/<name>.tar.xz; a target may have no archive.
#   fuzz-corpus.sh unpack NAME DIR   copies the seeds and the archive's units into DIR
#   fuzz-corpus.sh pack NAME DIR     makes the archive of DIR's hash-named units (a -merge=1 result)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cmd=${1:?unpack or pack}; name=${2:?target name}; dir=${3:?folder}
seeds=$root/fuzz/corpus/$name
archive=$root/fuzz/corpus/$name.tar.xz
case $cmd in
  unpack)
    mkdir -p "$dir"
    if [ -d "$seeds" ]; then cp -r "$seeds"/. "$dir"/; fi
    if [ -f "$archive" ]; then tar -xJf "$archive" -C "$dir"; fi
    ;;
  pack)
    list=$(mktemp)
    trap 'rm -f "$list"' EXIT
    (cd "$dir" && find . -maxdepth 1 -type f -printf '%f\n' | grep -E '^[0-9a-f]{40}$' | sort) >"$list"
    # Fixed order, owner and times, so that an unchanged set of units packs to the same bytes.
    tar -cJf "$archive" -C "$dir" --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -T "$list"
    echo "$archive: $(wc -l <"$list") units"
    ;;
  *) echo "fuzz-corpus.sh: unpack or pack, not $cmd" >&2; exit 2 ;;
esac
