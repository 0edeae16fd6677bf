"""The Python module's round trip (broadcast -> every recipient has taken it, one listener
in another process) against the C++ round trip of the same run (e2e_bench --round-trips)
and against pyzmq REQ/REP between two Python processes. The three take turns, each turn
with fresh process pairs, since where the scheduler puts a pair moves its figure; the
medians of all turns are compared. Run by hand or by make bench, never by the tests.

usage: python_bench.py BUILD_DIR
"""

from __future__ import annotations

import os
import statistics
import subprocess
import sys
import tempfile
import time
import uuid
from pathlib import Path
from typing import Callable

TURNS = 6
ROUND_TRIPS = 1500
WARM_UP = 300
PYTHON_TARGET = 1.5  # at most this times the C++ round trip
PEER = Path(__file__).resolve().parent / "bench_peer.py"


def start_peer(*args: str) -> subprocess.Popen[str]:
    peer = subprocess.Popen(
        [sys.executable, str(PEER), *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True
    )
    assert peer.stdout is not None
    if peer.stdout.readline().strip() != "ready":
        raise RuntimeError(f"bench_peer.py {args[0]} did not start")
    return peer


def stop_peer(peer: subprocess.Popen[str]) -> None:
    assert peer.stdin is not None
    peer.stdin.close()
    peer.wait(10)


def timed(round_trip: Callable[[], None]) -> list[float]:
    """Round trip times in µs, after a warm-up."""
    for _ in range(WARM_UP):
        round_trip()
    times = []
    for _ in range(ROUND_TRIPS):
        start = time.perf_counter_ns()
        round_trip()
        times.append((time.perf_counter_ns() - start) / 1000)
    return times


def cpp_turn(build: Path) -> float:
    out = subprocess.run(
        [str(build / "bin" / "e2e_bench"), "--round-trips", str(ROUND_TRIPS)],
        capture_output=True, text=True, check=True, timeout=120,
    ).stdout.split()
    # roundtrips PATH MEDIAN_NS P99_NS
    return int(out[2]) / 1000


def python_turn() -> float:
    import qvsharedevents as qse

    namespace = f"qv-python-bench/{uuid.uuid4().hex}"
    listener = start_peer("listen", namespace)
    try:
        with qse.Producer(namespace, "Bench mouth", publish=["Ping"]) as mouth:
            return statistics.median(timed(lambda: mouth.wait_sent(mouth.broadcast("Ping", "ping"), timeout=10)))
    finally:
        stop_peer(listener)


def zmq_turn() -> float:
    import zmq

    with tempfile.TemporaryDirectory() as folder:
        address = f"ipc://{folder}/rep"
        server = start_peer("rep", address)
        try:
            with zmq.Context() as context, context.socket(zmq.REQ) as socket:
                socket.connect(address)

                def round_trip() -> None:
                    socket.send(b"ping")
                    socket.recv()

                return statistics.median(timed(round_trip))
        finally:
            stop_peer(server)


def verdict(met: bool) -> str:
    return "MET" if met else "MISSED"


def main() -> None:
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [str(build / "python"), os.environ.get("PYTHONPATH")]))
    sys.path.insert(0, str(build / "python"))
    cpp, python, zmq = [], [], []
    for _ in range(TURNS):
        cpp.append(cpp_turn(build))
        python.append(python_turn())
        zmq.append(zmq_turn())
    print(f"round trip, one listener process, median of {TURNS} turns of {ROUND_TRIPS}:")
    for label, turns in (
        ("C++ manager (e2e_bench --round-trips)", cpp),
        ("Python module (broadcast + wait_sent)", python),
        ("pyzmq REQ/REP over ipc", zmq),
    ):
        listed = " ".join(f"{turn:.1f}" for turn in turns)
        print(f"  {label:<40}{statistics.median(turns):8.1f} µs   turns {listed}")
    # Each turn's ratio, of figures measured close together, then their median.
    to_cpp = statistics.median(p / c for p, c in zip(python, cpp))
    to_zmq = statistics.median(p / z for p, z in zip(python, zmq))
    print(f"Python / C++     {to_cpp:5.2f}x   target <= {PYTHON_TARGET}x: {verdict(to_cpp <= PYTHON_TARGET)}")
    print(f"Python / pyzmq   {to_zmq:5.2f}x   target < 1x (faster): {verdict(to_zmq < 1)}")


if __name__ == "__main__":
    main()
