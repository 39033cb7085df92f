#!/bin/bash
# A virtual X server for the tests that need a real display.
#   xvfb.sh start :N PIDFILE   starts Xvfb on display :N and waits until it answers
#   xvfb.sh stop  :N PIDFILE   stops the server started by "start"
# A server that already answers on :N (another test run) is used as it is
# and left running by "stop".
set -uo pipefail

cmd="${1:-}"
display="${2:-}"
pidfile="${3:-}"
if [ -z "$cmd" ] || [ -z "$display" ] || [ -z "$pidfile" ]; then
  echo "usage: $0 start|stop :N PIDFILE" >&2
  exit 2
fi
number="${display#:}"
log="$pidfile.log"

answers() {
  if command -v xdpyinfo >/dev/null 2>&1; then
    xdpyinfo -display "$display" >/dev/null 2>&1
  else
    [ -S "/tmp/.X11-unix/X$number" ]
  fi
}

is_xvfb() {
  [ -n "${1:-}" ] && [ "$(cat "/proc/$1/comm" 2>/dev/null)" = "Xvfb" ]
}

case "$cmd" in
start)
  if answers; then
    old="$(cat "$pidfile" 2>/dev/null || true)"
    if ! is_xvfb "$old"; then
      echo "shared" >"$pidfile"
    fi
    echo "xvfb: display $display already running, using it"
    exit 0
  fi
  command -v Xvfb >/dev/null 2>&1 || { echo "xvfb: Xvfb is not installed" >&2; exit 1; }
  mkdir -p "$(dirname "$pidfile")"
  # Detached from the test's output pipes (CTest waits for them to close)
  # and from its process group.
  # -noreset: a client connecting just as the last one leaves must not
  # find the server in the middle of a reset.
  setsid Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset </dev/null >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    if answers; then
      echo "$pid" >"$pidfile"
      echo "xvfb: display $display up (pid $pid)"
      exit 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  echo "xvfb: display $display did not come up" >&2
  cat "$log" >&2 2>/dev/null
  kill "$pid" 2>/dev/null
  exit 1
  ;;
stop)
  pid="$(cat "$pidfile" 2>/dev/null || true)"
  if is_xvfb "$pid"; then
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
  fi
  rm -f "$pidfile"
  exit 0
  ;;
*)
  echo "usage: $0 start|stop :N PIDFILE" >&2
  exit 2
  ;;
esac
