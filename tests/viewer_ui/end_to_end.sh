#!/usr/bin/env bash
# The real program under a virtual display. A spool job: the first page is shown (screenshot),
# Ctrl+P exits with 1 and leaves nothing behind; the menu's exit command exits with 0. No
# argument exits with 0 and no window; a missing file exits with 0 after its message.
set -uo pipefail
viewer=$1 job=$2 shot=$3
mkdir -p "$(dirname "$shot")"
fail() { echo "FAIL: $*" >&2; exit 1; }
# In a sanitizer build the toolkit's libraries keep what they allocated until the process ends.
supp=$(mktemp)
printf 'leak:libfontconfig\nleak:libQt6\nleak:libglib\nleak:libdbus\nleak:libxcb\nleak:libX11\n' > "$supp"
export LSAN_OPTIONS=suppressions=$supp
trap 'rm -f "$supp"' EXIT

# session <keys> [file]: runs the viewer on a copy of the job (or on file), waits for a window,
# sends the keys, answers "rc=<exit> left=<files besides the job>".
session() {
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    viewer=$1 job=$2 shot=$3 keys=$4 file=$5
    export TMPDIR=$(mktemp -d) XDG_RUNTIME_DIR=$(mktemp -d)
    chmod 700 "$XDG_RUNTIME_DIR"
    cp "$job" "$TMPDIR/job.spl"
    [ -n "$file" ] || file=$TMPDIR/job.spl
    "$viewer" "$file" & pid=$!
    win=
    for i in $(seq 1 300); do
      win=$(xdotool search --onlyvisible --name . 2>/dev/null | head -1)
      [ -n "$win" ] && break
      kill -0 $pid 2>/dev/null || break
      sleep 0.1
    done
    if [ -n "$win" ]; then
      sleep 1
      [ -n "$shot" ] && { import -window root "$shot" 2>/dev/null || true; }
      xdotool windowfocus --sync "$win" 2>/dev/null
      for k in $keys; do xdotool key "$k"; sleep 0.3; done
    fi
    for i in $(seq 1 200); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    kill -0 $pid 2>/dev/null && { kill -9 $pid; echo "rc=hung left=?"; rm -rf "$TMPDIR" "$XDG_RUNTIME_DIR"; exit 0; }
    wait $pid; rc=$?
    left=$(ls "$TMPDIR" | grep -v "^job.spl$" | wc -l)
    rm -rf "$TMPDIR" "$XDG_RUNTIME_DIR"
    echo "rc=$rc left=$left"
  ' _ "$viewer" "$job" "$1" "$2" "${3:-}" 2>/dev/null | tail -1
}

out=$(session "$shot" "ctrl+p"); [ "$out" = "rc=1 left=0" ] || fail "print: $out"
out=$(session "" "alt+v x"); [ "$out" = "rc=0 left=0" ] || fail "exit command: $out"
out=$(session "" "Return" /nonexistent/job.spl); [ "$out" = "rc=0 left=0" ] || fail "missing file: $out"
export TMPDIR=$(mktemp -d)
XDG_RUNTIME_DIR=$TMPDIR QT_QPA_PLATFORM=offscreen timeout 20 "$viewer"; rc=$?
rm -rf "$TMPDIR"
[ $rc -eq 0 ] || fail "no argument: $rc"
echo "end to end: print 1, exit command 0, missing file 0, no argument 0; first page in $shot"
