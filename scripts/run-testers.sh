#!/usr/bin/env bash
# Starts COUNT tester windows side by side (they greet each other) and waits until every
# one of them has closed (close them one by one, or click "Close all testers").
#
# Without a display (DISPLAY and WAYLAND_DISPLAY unset) the testers run under xvfb-run for
# a few seconds in an object namespace of their own: each saves a screenshot of its window
# under BUILD_DIR, a qvse broadcast of Shutdown then closes them all, and the script prints
# the screenshots' paths.
# Usage: scripts/run-testers.sh [BUILD_DIR] [COUNT]   (defaults: build, 2)
set -euo pipefail

build="$(cd "${1:-build}" && pwd)"
count="${2:-2}"
tester="$build/bin/testQvSharedEvents"
qvse="$build/bin/qvse"
for program in "$tester" "$qvse"; do
  if [ ! -x "$program" ]; then
    echo "run: $program is not built (run make build)" >&2
    exit 1
  fi
done
if ! [[ "$count" =~ ^[1-9][0-9]*$ ]]; then
  echo "run: TESTERS must be a positive number, not '$count'" >&2
  exit 2
fi

# Waits up to 20 s for a file to appear.
wait_for_file() {
  for _ in $(seq 200); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

if [ "${3:-}" = "--under-xvfb" ]; then
  objects="/dev/shm/qv-run-testers-$$"
  export QV_WIN32_OBJECT_DIR="$objects"
  runtime=""
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    runtime="$(mktemp -d)"  # Qt wants one, private to the user
    export XDG_RUNTIME_DIR="$runtime"
  fi
  pids=()
  cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$objects" ${runtime:+"$runtime"}
  }
  trap cleanup EXIT
  shots=()
  for i in $(seq "$count"); do
    shot="$build/tester-$i.png"
    rm -f "$shot"
    QV_TESTER_SCREENSHOT="$shot" "$tester" &
    pids+=($!)
    shots+=("$shot")
  done
  for shot in "${shots[@]}"; do
    wait_for_file "$shot" || { echo "run: no screenshot $shot within 20 s" >&2; exit 1; }
  done
  echo "== closing the testers: qvse broadcast Qv/QvSharedEvents/Test Shutdown"
  "$qvse" broadcast Qv/QvSharedEvents/Test Shutdown "" --name run-testers | sed 's/^/  [qvse] /'
  for pid in "${pids[@]}"; do wait "$pid"; done
  pids=()
  echo "== screenshots:"
  printf '  %s\n' "${shots[@]}"
  exit 0
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display (DISPLAY and WAYLAND_DISPLAY are unset): running $count testers under xvfb-run"
  echo "     for a few seconds and saving a screenshot of each window"
  if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "run: xvfb-run is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$build" "$count" --under-xvfb
fi

# Every tester opens at the position its form stores, so on an X display the windows are
# moved apart, left to right and then row by row (xdotool; on Wayland they stay stacked).
place_side_by_side() {
  command -v xdotool >/dev/null 2>&1 && [ -n "${DISPLAY:-}" ] || return 0
  local screen_width x=0 y=0 window
  screen_width="$(xdotool getdisplaygeometry | cut -d' ' -f1)"
  for pid in "${pids[@]}"; do
    window="$(timeout 10 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n1)" || continue
    [ -n "$window" ] || continue
    if [ $((x + 770)) -gt "$screen_width" ] && [ "$x" -gt 0 ]; then x=0; y=$((y + 360)); fi
    xdotool windowmove "$window" "$x" "$y"
    x=$((x + 780))
  done
}

pids=()
for _ in $(seq "$count"); do
  "$tester" &
  pids+=($!)
done
place_side_by_side
echo "run: $count testers started; the program ends when every window has closed"
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
exit "$status"
