#!/usr/bin/env bash
# The export from the real program under a virtual display: on the sample job the view's context
# menu opens the export dialog, the output name is typed and OK pressed; the file holds the job's
# pages with their layers. Then the program shows the exported file, and the window is saved as a
# screenshot, which must show the page (dark ink and light paper in the middle of the window).
set -uo pipefail
viewer=$1 job=$2 shot=$3
mkdir -p "$(dirname "$shot")"
rm -f "$shot"
# What the viewer and the X tools printed, shown when a check fails.
log=$(mktemp)
display=$(dirname "${BASH_SOURCE[0]}")/virtual_display.sh
fail() { echo "FAIL: $*" >&2; tail -n 40 "$log" >&2; exit 1; }
supp=$(mktemp)
printf 'leak:libfontconfig\nleak:libQt6\nleak:libglib\nleak:libdbus\nleak:libxcb\nleak:libX11\n' > "$supp"
export LSAN_OPTIONS=suppressions=$supp
work=$(mktemp -d)
trap 'rm -rf "$supp" "$work" "$log"' EXIT
out=$work/exported.tif

# window <pid> <name pattern>: the first visible window of that name, waiting up to 30 s.
window() {
  local w=
  for i in $(seq 1 300); do
    w=$(xdotool search --onlyvisible --name "$2" 2>/dev/null | head -1)
    [ -n "$w" ] && break
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  echo "$w"
}

# session <file> <steps>: runs the viewer on file, waits for its window, runs the steps (a
# function name), then exits through the menu; answers "rc=<exit>".
session() {
  "$display" bash -c '
    viewer=$1 file=$2 steps=$3 out=$4 shot=$5
    eval "$6"
    export TMPDIR=$(mktemp -d) XDG_RUNTIME_DIR=$(mktemp -d)
    chmod 700 "$XDG_RUNTIME_DIR"
    "$viewer" "$file" & pid=$!
    win=$(window $pid "打印预览")
    if [ -n "$win" ]; then
      sleep 1
      xdotool windowfocus --sync "$win" 2>/dev/null
      $steps
      xdotool windowfocus --sync "$win" 2>/dev/null
      xdotool key alt+v; sleep 0.3; xdotool key x
    fi
    for i in $(seq 1 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    kill -0 $pid 2>/dev/null && { kill -9 $pid; echo "rc=hung"; rm -rf "$TMPDIR" "$XDG_RUNTIME_DIR"; exit 0; }
    wait $pid; rc=$?
    rm -rf "$TMPDIR" "$XDG_RUNTIME_DIR"
    echo "rc=$rc"
  ' _ "$viewer" "$1" "$2" "$out" "$shot" "$(declare -f window export_steps shot_steps)" 2>>"$log" | tail -1
}

# The context menu's last item is the export; its dialog starts in the output name.
export_steps() {
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
  sleep 0.5
  xdotool key Up; sleep 0.2; xdotool key Return
  dlg=$(window $pid "TIFF-FX")
  [ -n "$dlg" ] || return
  xdotool windowfocus --sync "$dlg" 2>/dev/null
  sleep 0.3
  xdotool key ctrl+a; xdotool type --delay 5 "$out"; sleep 0.2; xdotool key Return
  # The export runs under the wait cursor; the dialog is gone before it starts.
  for i in $(seq 1 600); do
    [ -z "$(xdotool search --onlyvisible --name "TIFF-FX" 2>/dev/null)" ] && [ -s "$out" ] && break
    sleep 0.1
  done
  sleep 1
}

shot_steps() { import -window "$win" "$shot" 2>/dev/null; }

cp "$job" "$work/job.spl"
r=$(session "$work/job.spl" export_steps); [ "$r" = "rc=0" ] || fail "export session: $r"
[ -s "$out" ] || fail "no exported file"
# tiffinfo lists each page with its background and foreground strip chains.
info=$(tiffinfo "$out" 2>&1)
pages=$(grep -c "^--- SubIFD image descriptor tag within TIFF directory [0-9]* with array of 2 SubIFD chains" <<< "$info")
chains=$(grep -c "^--- SubIFD 0 of chain [01] at" <<< "$info")
[ "$pages/$chains" = 3/6 ] || fail "exported file: $pages pages with two layers, $chains layer chains"

r=$(session "$out" shot_steps); [ "$r" = "rc=0" ] || fail "show session: $r"
[ -s "$shot" ] || fail "no screenshot"
# The middle of the window: some ink (dark) and mostly paper (light).
stats=$(convert "$shot" -gravity center -crop 50%x50%+0+0 +repage -colorspace Gray \
  -format "%[fx:mean] %[fx:minima]" info: 2>/dev/null)
read -r mean minimum <<< "$stats"
awk -v m="$mean" -v lo="$minimum" 'BEGIN { exit !(m > 0.5 && m < 0.999 && lo < 0.3) }' ||
  fail "the screenshot shows no page (mean $mean, darkest $minimum)"
echo "export end to end: 3 pages exported from the context menu; the first shown in $shot"
