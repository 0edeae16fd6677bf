#!/usr/bin/env bash
# A short live demonstration of the event service with two qvse processes in a fresh
# namespace: a listener starts, a producer broadcasts three times, the listener prints
# each event as it arrives, the producer prints each acknowledgment with its round-trip
# time, and then the listener is stopped. Exits 0 when all of that happened.
# Usage: scripts/demo.sh [BUILD_DIR]   (default: build)
set -euo pipefail

build="${1:-build}"
qvse="$build/bin/qvse"
if [ ! -x "$qvse" ]; then
  echo "demo: $qvse is not built (run make build)" >&2
  exit 1
fi

namespace="Qv/QvSharedEvents/Demo-$$-$RANDOM$RANDOM"
work="$(mktemp -d)"
listener_pid=""
cleanup() {
  if [ -n "$listener_pid" ]; then kill "$listener_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

shown=0
# Prints the listener's lines that were not printed yet.
show_listener() {
  local lines line
  mapfile -t lines < <(tail -n "+$((shown + 1))" "$work/listener.out")
  for line in "${lines[@]}"; do echo "  [listener] $line"; done
  shown=$((shown + ${#lines[@]}))
}
# Waits up to 10 s until the listener has printed COUNT lines that start with PREFIX.
wait_listener() {
  local prefix="$1" count="$2" seen
  for _ in $(seq 100); do
    seen="$(grep -c "^$prefix" "$work/listener.out" || true)"
    if [ "$seen" -ge "$count" ]; then
      show_listener
      return 0
    fi
    sleep 0.1
  done
  show_listener
  echo "demo: the listener printed $seen of $count '$prefix' lines in 10 s" >&2
  return 1
}

echo "== namespace $namespace"
echo "== qvse listen <namespace> Greeting --name demo-listener   (in the background)"
"$qvse" listen "$namespace" Greeting --name demo-listener >"$work/listener.out" &
listener_pid=$!
wait_listener "ready" 1

echo "== qvse list <namespace>"
"$qvse" list "$namespace" | sed 's/^/  [list] /'

echo "== qvse broadcast <namespace> Greeting \"Hello from the demo\" --count 3 --name demo-producer"
"$qvse" broadcast "$namespace" Greeting "Hello from the demo" --count 3 --name demo-producer |
  sed 's/^/  [producer] /'
wait_listener "received" 3

echo "== stopping the listener with SIGTERM"
kill -TERM "$listener_pid"
status=0
wait "$listener_pid" || status=$?
listener_pid=""
if [ "$status" -ne 0 ]; then
  echo "demo: the listener ended with exit code $status" >&2
  exit 1
fi
echo "== done: three broadcasts arrived and were acknowledged; both processes stopped"
