"""The other process of python_bench.py's pairs. Prints "ready" once set up, then serves
until its standard input closes:

  listen NAMESPACE   a qvsharedevents listener of Ping whose callback takes each event
  rep ADDRESS        a pyzmq REP socket that answers each request with its own bytes
"""

from __future__ import annotations

import os
import sys
import threading


def stop_at_stdin_eof(stop: threading.Event) -> None:
    sys.stdin.read()
    stop.set()


def listen(namespace: str) -> None:
    import qvsharedevents as qse

    taken = []
    stop = threading.Event()
    threading.Thread(target=stop_at_stdin_eof, args=(stop,), daemon=True).start()
    with qse.Listener(namespace, "Bench ear", monitor=["Ping"], on_event=lambda event: taken.append(None)):
        print("ready", flush=True)
        while not stop.is_set():
            qse.run(until=stop.is_set, timeout=0.5)
            taken.clear()


def rep(address: str) -> None:
    import zmq

    with zmq.Context() as context, context.socket(zmq.REP) as socket:
        socket.bind(address)
        print("ready", flush=True)
        poller = zmq.Poller()
        poller.register(socket, zmq.POLLIN)
        poller.register(sys.stdin.fileno(), zmq.POLLIN)
        while True:
            ready = dict(poller.poll())
            if sys.stdin.fileno() in ready and not os.read(sys.stdin.fileno(), 4096):
                return
            if socket in ready:
                socket.send(socket.recv())


if __name__ == "__main__":
    role, argument = sys.argv[1:3]
    {"listen": listen, "rep": rep}[role](argument)
