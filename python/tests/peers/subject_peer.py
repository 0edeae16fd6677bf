"""A Python subject that the tests start in a process of its own. Prints "ready" once it
has registered and monitors what its role needs, then:

  echo NS COUNT      answers COUNT Pings, each with a Pong that it awaits the taking of (asyncio)
  listen NS MODE     waits for events (MODE async or sync) until a Stop arrives
  digest NS          prints the length and SHA-256 of the payload of one Data event
"""

from __future__ import annotations

import asyncio
import hashlib
import sys

import qvsharedevents as qse


def ready() -> None:
    print("ready", flush=True)


async def echo(namespace: str, count: int) -> None:
    with qse.Listener(namespace, "Echo ear", monitor=["Ping"]) as ear, qse.Producer(
        namespace, "Echo mouth", publish=["Pong"]
    ) as mouth:
        ready()
        answered = 0
        async for event in ear.aevents():
            await mouth.abroadcast("Pong", event.data, timeout=20)
            answered += 1
            if answered == count:
                return


async def listen_async(ear: qse.Listener) -> None:
    async for event in ear.aevents():
        if event.event == "Stop":
            return


def listen(namespace: str, mode: str) -> None:
    with qse.Listener(namespace, "Idle ear", monitor=["Stop"]) as ear:
        ready()
        if mode == "async":
            asyncio.run(listen_async(ear))
        else:
            for event in ear.events():
                if event.event == "Stop":
                    return


def digest(namespace: str) -> None:
    with qse.Listener(namespace, "Digest ear", monitor=["Data"]) as ear:
        ready()
        data = ear.receive(timeout=20).data
        print(len(data), hashlib.sha256(data).hexdigest(), flush=True)


def main() -> None:
    role, namespace, *rest = sys.argv[1:]
    if role == "echo":
        asyncio.run(echo(namespace, int(rest[0])))
    elif role == "listen":
        listen(namespace, rest[0])
    elif role == "digest":
        digest(namespace)
    else:
        sys.exit(f"unknown role {role}")


main()
