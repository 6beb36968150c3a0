#!/usr/bin/env bash
# Set-up, build, and the main job: the viewer on the sample spool job (or on the file given).
# Without a display the viewer runs under a virtual one: a screenshot of the first page is saved,
# then the viewer is closed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./tools/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc 2>/dev/null || echo 2)" --target quillon
file=${1:-samples/job.spl}
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  set +e
  build/release/viewer/quillon "$file"
  rc=$?
  echo "viewer exit code: $rc (1: print, 0: not)"
  exit 0
fi
shot=build/release/artefacts/run-first-page.png
mkdir -p "$(dirname "$shot")"
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash -c '
  viewer=$1 file=$2 shot=$3
  # A copy in a folder of its own: the job'"'"'s temporary TIFF is made beside it.
  work=$(mktemp -d)
  cp "$file" "$work/"
  export XDG_RUNTIME_DIR=$work
  "$viewer" "$work/$(basename "$file")" & pid=$!
  for i in $(seq 1 300); do
    win=$(xdotool search --onlyvisible --name "打印预览" 2>/dev/null | head -1)
    [ -n "$win" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  sleep 1
  import -window root "$shot"
  # The exit command, so the viewer cleans up as it does for a user.
  xdotool windowfocus --sync "$win" 2>/dev/null; xdotool key alt+v; sleep 0.3; xdotool key x
  for i in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill $pid 2>/dev/null
  wait $pid 2>/dev/null
  rm -rf "$work"
  exit 0
' _ build/release/viewer/quillon "$file" "$shot"
echo "No display: the viewer ran under xvfb-run; its first page is in $shot"
