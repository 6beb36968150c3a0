#!/usr/bin/env bash
# virtual_display.sh <command> [args]: runs the command under xvfb-run on a display number of its
# own. `xvfb-run -a` races: two runs side by side can pick one number, and as it does not wait for
# its server to end, the next run can start a server whose socket the dying one then removes; the
# client finds no display and Qt aborts. So a number is taken under a lock, only when no server
# holds it, and kept until the server that used it has ended. The server never resets: by default
# it resets whenever its last client leaves, and a client still connecting then (the viewer starting
# while the scripts look for its window, one connection after another) is dropped. The command runs
# only once a client has reached the display; a display no client reaches is left for the next number.
set -uo pipefail
locks=${TMPDIR:-/tmp}/tav-virtual-display
mkdir -p "$locks"
unreached=97
tries=0
for n in $(seq 200 399); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  exec 9>"$locks/$n.lock"
  flock -n 9 || { exec 9>&-; continue; }
  [ -e "/tmp/.X$n-lock" ] && { exec 9>&-; continue; }
  errors="$locks/$n.err"
  : >"$errors"
  xvfb-run -n "$n" -e "$errors" -s "-screen 0 1280x1024x24 -noreset" bash -c '
    for _ in $(seq 1 100); do
      xdotool getdisplaygeometry >/dev/null 2>&1 && exec "$@"
      sleep 0.1
    done
    exit '"$unreached"'
  ' _ "$@"
  rc=$?
  server=$({ tr -dc 0-9 < "/tmp/.X$n-lock"; } 2>/dev/null)
  for _ in $(seq 1 100); do
    [ -n "$server" ] && kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  if [ "$rc" -eq "$unreached" ] && [ "$tries" -lt 3 ]; then
    tries=$((tries + 1))
    echo "virtual_display.sh: no client reached display :$n; its server said:" >&2
    tail -n 5 "$errors" >&2 2>/dev/null
    exec 9>&-
    continue
  fi
  exit $rc
done
echo "virtual_display.sh: no free display number" >&2
exit 125
