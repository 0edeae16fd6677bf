#!/usr/bin/env bash
# Two sites on this machine, joined over a broker: a mosquitto on a free loopback port,
# and for each site an object namespace of its own (QV_WIN32_OBJECT_DIR) with its bridge.
# A listener at site B waits for Greeting; a producer at site A broadcasts three times;
# the listener prints each event from "demo-producer@A", the producer each acknowledgment,
# which comes only once B's listener took the event, and A's bridge its delivery reports.
# Exits 0 when all of that happened.
# Usage: scripts/demo-bridge.sh [BUILD_DIR]   (default: build)
set -euo pipefail

build="${1:-build}"
qvse="$build/bin/qvse"
mosquitto=/usr/sbin/mosquitto
if [ ! -x "$qvse" ]; then
  echo "demo-bridge: $qvse is not built (run make build)" >&2
  exit 1
fi
if [ ! -x "$mosquitto" ]; then
  echo "demo-bridge: $mosquitto is missing (apt-get install mosquitto)" >&2
  exit 1
fi

namespace="Qv/QvSharedEvents/DemoBridge-$$-$RANDOM"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work" "/dev/shm/qv-demo-bridge-$$-A" "/dev/shm/qv-demo-bridge-$$-B"
}
trap cleanup EXIT

# Waits up to 10 s until FILE holds a line matching PATTERN.
wait_for() {
  local file="$1" pattern="$2"
  for _ in $(seq 100); do
    if grep -q -- "$pattern" "$file" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "demo-bridge: no '$pattern' in $file within 10 s:" >&2
  cat "$file" >&2
  return 1
}

# A free port: the kernel picks one, and mosquitto takes it a moment later.
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cat >"$work/mosquitto.conf" <<CONF
listener $port 127.0.0.1
allow_anonymous true
set_tcp_nodelay true
persistence false
user $(id -un)
CONF
echo "== mosquitto on 127.0.0.1:$port"
"$mosquitto" -c "$work/mosquitto.conf" >"$work/broker.out" 2>&1 &
pids+=($!)
wait_for "$work/broker.out" "running"

site() { env QV_WIN32_OBJECT_DIR="/dev/shm/qv-demo-bridge-$$-$1" "${@:2}"; }
for s in A B; do
  mkdir -p "/dev/shm/qv-demo-bridge-$$-$s"
  echo "== site $s: qvse bridge <namespace> --broker mqtt://127.0.0.1:$port --site $s   (in the background)"
  site "$s" "$qvse" bridge "$namespace" --broker "mqtt://127.0.0.1:$port" --site "$s" >"$work/bridge-$s.out" 2>&1 &
  pids+=($!)
  wait_for "$work/bridge-$s.out" "announced site $s"
done

echo "== site B: qvse listen <namespace> Greeting --name demo-listener --count 3   (in the background)"
site B "$qvse" listen "$namespace" Greeting --name demo-listener --count 3 >"$work/listener.out" &
listener=$!
pids+=($listener)
wait_for "$work/listener.out" "ready"
# Site A sees the listener as its proxy once B's bridge has announced it.
wait_for "$work/bridge-A.out" "proxy demo-listener@B registered"

echo "== site A: qvse list <namespace>"
site A "$qvse" list "$namespace" | sed 's/^/  [A list] /'

echo "== site A: qvse broadcast <namespace> Greeting \"Hello across\" --count 3 --name demo-producer"
site A "$qvse" broadcast "$namespace" Greeting "Hello across" --count 3 --name demo-producer | sed 's/^/  [A producer] /'

wait "$listener"
sed 's/^/  [B listener] /' "$work/listener.out"
echo "== site A's bridge: its delivery reports"
grep '^report' "$work/bridge-A.out" | sed 's/^/  [A bridge] /'
[ "$(grep -c '^report' "$work/bridge-A.out")" -eq 3 ]
echo "== done: three greetings crossed from site A to site B, each acknowledged"
