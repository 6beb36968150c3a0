#!/usr/bin/env bash
# The real program under a virtual display. A spool job: the first page is shown (screenshot),
# Ctrl+P exits with 1 and leaves nothing behind; the menu's exit command exits with 0. No
# argument exits with 0 and no window; a missing file exits with 0 after its message. SIGTERM,
# SIGHUP and SIGINT end the program with 0 and remove its temporary TIFF, also when they come
# during the conversion (which then stops) and when a second one follows. A user's zooms: typed
# into the zoom box (Enter, Tab), a quarter turn from the context menu then the zoom dialog, and
# the context menu's 75 % item, each measured on the screen as the size of the page drawn.
set -uo pipefail
viewer=$1 job=$2 shot=$3
mkdir -p "$(dirname "$shot")"
# What the viewer and the X tools printed, shown when a check fails.
log=$(mktemp)
display=$(dirname "${BASH_SOURCE[0]}")/virtual_display.sh
fail() { echo "FAIL: $*" >&2; tail -n 40 "$log" >&2; exit 1; }
# In a sanitizer build the toolkit's libraries keep what they allocated until the process ends.
supp=$(mktemp)
printf 'leak:libfontconfig\nleak:libQt6\nleak:libglib\nleak:libdbus\nleak:libxcb\nleak:libX11\n' > "$supp"
export LSAN_OPTIONS=suppressions=$supp
trap 'rm -f "$supp" "$log"' EXIT

# session <keys> [file]: runs the viewer on a copy of the job (or on file), waits for a window,
# sends the keys, answers "rc=<exit> left=<files besides the job>".
session() {
  "$display" bash -c '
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
  ' _ "$viewer" "$job" "$1" "$2" "${3:-}" 2>>"$log" | tail -1
}

# signal_session <signal>: the viewer on a copy of the job, ended by the signal once its window is
# up; answers "rc=<exit> temporary=<whether the TIFF was there> left=<files besides the job>".
signal_session() {
  "$display" bash -c '
    viewer=$1 job=$2 sig=$3
    export TMPDIR=$(mktemp -d) XDG_RUNTIME_DIR=$(mktemp -d)
    chmod 700 "$XDG_RUNTIME_DIR"
    cp "$job" "$TMPDIR/job.spl"
    "$viewer" "$TMPDIR/job.spl" & pid=$!
    for i in $(seq 1 300); do
      [ -n "$(xdotool search --onlyvisible --name . 2>/dev/null | head -1)" ] && break
      kill -0 $pid 2>/dev/null || break
      sleep 0.1
    done
    # A loaded machine can show the window before the conversion has made the temporary file.
    for i in $(seq 1 200); do
      [ -n "$(ls "$TMPDIR" | grep "^MLT")" ] && break
      kill -0 $pid 2>/dev/null || break
      sleep 0.1
    done
    sleep 0.5
    made=$(ls "$TMPDIR" | grep -c "^MLT")
    kill -$sig $pid
    for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    kill -0 $pid 2>/dev/null && { kill -9 $pid; echo "rc=hung"; rm -rf "$TMPDIR" "$XDG_RUNTIME_DIR"; exit 0; }
    wait $pid; rc=$?
    left=$(ls "$TMPDIR" | grep -v "^job.spl$" | wc -l)
    rm -rf "$TMPDIR" "$XDG_RUNTIME_DIR"
    echo "rc=$rc temporary=$made left=$left"
  ' _ "$viewer" "$job" "$1" 2>>"$log" | tail -1
}

# conversion_signal_session <signals...>: the viewer on a long job (the sample's pages 30 times,
# converted at 200 dpi), sent the signals one after another as soon as its conversion has begun
# (the temporary TIFF exists); answers "rc=<exit> window=<whether a window came up> left=<files
# besides the job>". The conversion stops at the request: no window, no file left, exit 0, the
# second signal handled as the first.
conversion_signal_session() {
  "$display" bash -c '
    viewer=$1 job=$2; shift 2
    export TMPDIR=$(mktemp -d) XDG_RUNTIME_DIR=$(mktemp -d)
    chmod 700 "$XDG_RUNTIME_DIR"
    mkdir -m 700 "$TMPDIR/Ostrel"
    printf "[SCALEINFO]\nRESOLUTION=200\n" > "$TMPDIR/Ostrel/Ostrel.ini"
    for i in $(seq 1 30); do cat "$job"; done > "$TMPDIR/job.spl"
    "$viewer" "$TMPDIR/job.spl" & pid=$!
    for i in $(seq 1 400); do
      [ -n "$(ls "$TMPDIR" | grep "^MLT")" ] && break
      kill -0 $pid 2>/dev/null || break
      sleep 0.02
    done
    for sig in "$@"; do kill -$sig $pid 2>/dev/null; done
    window=0
    for i in $(seq 1 200); do
      [ -n "$(xdotool search --onlyvisible --name . 2>/dev/null | head -1)" ] && window=1
      kill -0 $pid 2>/dev/null || break
      sleep 0.1
    done
    kill -0 $pid 2>/dev/null && { kill -9 $pid; echo "rc=hung"; rm -rf "$TMPDIR" "$XDG_RUNTIME_DIR"; exit 0; }
    wait $pid; rc=$?
    left=$(ls "$TMPDIR" | grep -v -e "^job.spl$" -e "^Ostrel$" | wc -l)
    rm -rf "$TMPDIR" "$XDG_RUNTIME_DIR"
    echo "rc=$rc window=$window left=$left"
  ' _ "$viewer" "$job" "$@" 2>>"$log" | tail -1
}

# page_size <png>: "W H" of the page drawn at the top left of the view's grey background. The grey
# pixels (specks of it elsewhere opened away) cover the view's viewport but for the page.
page_size() {
  convert "$1" -fill black +opaque "rgb(192,192,192)" -fill white -opaque "rgb(192,192,192)" \
    -morphology Open Square:3 "$1.mask.png" 2>/dev/null || { echo "no screenshot"; return; }
  local box w h x y pw ph
  box=$(convert "$1.mask.png" -bordercolor black -border 1 -trim -format "%w %h %X %Y" info:)
  read -r w h x y <<< "$box"
  x=$(( ${x#+} - 1 )) y=$(( ${y#+} - 1 ))
  pw=$(convert "$1.mask.png" -crop "${w}x1+${x}+${y}" +repage -format "%[fx:round(w*(1-mean))]" info:)
  ph=$(convert "$1.mask.png" -crop "1x${h}+${x}+${y}" +repage -format "%[fx:round(h*(1-mean))]" info:)
  echo "$pw $ph"
}

# zoom_session: the viewer in a 1000 x 1000 window at (0, 0) on a copy of the job; the steps below,
# each followed by the size of the page on the screen; answers those sizes, one a line, then rc=.
zoom_session() {
  "$display" bash -c '
    viewer=$1 job=$2
    eval "$3"
    export TMPDIR=$(mktemp -d) XDG_RUNTIME_DIR=$(mktemp -d)
    chmod 700 "$XDG_RUNTIME_DIR"
    mkdir -m 700 "$TMPDIR/Ostrel"
    printf "[WINDOWINFO]\nXPOINT=0\nYPOINT=0\nXSIZE_WINDOW=1000\nYSIZE_WINDOW=1000\n" > "$TMPDIR/Ostrel/Ostrel.ini"
    cp "$job" "$TMPDIR/job.spl"
    "$viewer" "$TMPDIR/job.spl" & pid=$!
    win=
    for i in $(seq 1 300); do
      win=$(xdotool search --onlyvisible --name . 2>/dev/null | head -1)
      [ -n "$win" ] && break
      kill -0 $pid 2>/dev/null || break
      sleep 0.1
    done
    if [ -n "$win" ]; then
      sleep 1
      xdotool windowfocus --sync "$win" 2>/dev/null
      shot() { sleep 0.7; import -window "$win" "$TMPDIR/s.png" 2>/dev/null; page_size "$TMPDIR/s.png"; }
      # typed: a click into the zoom box, the text, the key that ends the edit
      typed() { xdotool mousemove 80 39 click 1; sleep 0.3; xdotool key ctrl+a; xdotool type --delay 20 "$1"; xdotool key "$2"; }
      # the context menu of the page and its n-th item
      item() { xdotool mousemove 700 700 click 3; sleep 0.5; for k in $(seq 1 $1); do xdotool key Down; done; xdotool key Return; }
      typed 50 Return; shot
      item 13; shot
      xdotool key ctrl+m; sleep 0.7; xdotool key Return; shot
      typed 25 Tab; shot
      item 4; shot
      xdotool key alt+v; sleep 0.3; xdotool key x
    fi
    for i in $(seq 1 200); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    kill -0 $pid 2>/dev/null && { kill -9 $pid; echo "rc=hung"; rm -rf "$TMPDIR" "$XDG_RUNTIME_DIR"; exit 0; }
    wait $pid; rc=$?
    rm -rf "$TMPDIR" "$XDG_RUNTIME_DIR"
    echo "rc=$rc"
  ' _ "$viewer" "$job" "$(declare -f page_size)" 2>>"$log"
}

for sig in TERM HUP INT; do
  out=$(signal_session $sig); [ "$out" = "rc=0 temporary=1 left=0" ] || fail "SIG$sig: $out"
done
for sigs in TERM INT HUP "TERM TERM" "INT HUP"; do
  out=$(conversion_signal_session $sigs); [ "$out" = "rc=0 window=0 left=0" ] || fail "SIG $sigs during the conversion: $out"
done
# The sample page is 793 x 1122 pixels at 96 dpi: at 50 % 297 x 421, turned 421 x 297, and the
# zoom dialog keeps the turned page at 50 %; turned at 25 % 210 x 149, at 75 % 631 x 446.
sizes=$(zoom_session | tr '\n' ';')
[ "$sizes" = "297 421;421 297;421 297;210 149;631 446;rc=0;" ] || fail "zooms: $sizes"

out=$(session "$shot" "ctrl+p"); [ "$out" = "rc=1 left=0" ] || fail "print: $out"
out=$(session "" "alt+v x"); [ "$out" = "rc=0 left=0" ] || fail "exit command: $out"
out=$(session "" "Return" /nonexistent/job.spl); [ "$out" = "rc=0 left=0" ] || fail "missing file: $out"
export TMPDIR=$(mktemp -d)
XDG_RUNTIME_DIR=$TMPDIR QT_QPA_PLATFORM=offscreen timeout 20 "$viewer"; rc=$?
rm -rf "$TMPDIR"
[ $rc -eq 0 ] || fail "no argument: $rc"
echo "end to end: signals 0 and no temporary (also during the conversion, also twice), typed zoom, turn then zoom, context menu; print 1, exit command 0, missing file 0, no argument 0; first page in $shot"
