"""Python subjects in processes of their own: exchanges under asyncio, idle waits, crashes,
interrupts and long payloads."""

from __future__ import annotations

import asyncio
import hashlib
import signal
import time

import pytest

import qvsharedevents as qse


async def ping_pong(namespace: str, count: int) -> list[bytes]:
    answers: list[bytes] = []
    with qse.Listener(namespace, "Ping ear", monitor=["Pong"]) as ear, qse.Producer(
        namespace, "Ping mouth", publish=["Ping"]
    ) as mouth:
        for i in range(count):
            await mouth.abroadcast("Ping", f"ping {i}", timeout=20)
            answers.append((await ear.areceive(timeout=20)).data)
    return answers


def test_two_processes_exchange_a_thousand_acknowledged_events_under_asyncio(namespace, start):
    count = 1000
    echo = start("subject_peer.py", "echo", namespace, str(count))
    assert echo.read_line() == "ready", echo.stderr()
    answers = asyncio.run(ping_pong(namespace, count))
    assert answers == [f"ping {i}".encode() for i in range(count)]
    assert echo.finish() == 0, echo.stderr()


@pytest.mark.parametrize("mode", ["async", "sync"])
def test_an_idle_listener_uses_no_cpu_and_still_receives(namespace, start, mode):
    listener = start("subject_peer.py", "listen", namespace, mode)
    assert listener.read_line() == "ready", listener.stderr()
    before = listener.cpu_seconds()
    started = time.monotonic()
    # Waits for the stretch to pass: a condition on the clock, not on the peer.
    with qse.Producer(namespace, "Stopper", publish=["Stop"]) as stopper:
        qse.run(timeout=2.0)
        idle_cpu = listener.cpu_seconds() - before
        assert time.monotonic() - started >= 2.0
        assert idle_cpu < 0.05, f"{idle_cpu:.3f} s of CPU in 2 s of waiting"
        stopper.wait_sent(stopper.broadcast("Stop"), timeout=20)
    assert listener.finish() == 0, listener.stderr()


def test_a_subject_killed_with_sigkill_is_purged_and_the_others_are_told(namespace, start):
    victim = start("subject_peer.py", "listen", namespace, "sync")
    assert victim.read_line() == "ready", victim.stderr()
    registry = qse.Namespace(namespace)
    [victim_info] = [found for found in registry.subjects() if found.name == "Idle ear"]
    with qse.Listener(namespace, "Survivor") as survivor, qse.Producer(namespace, "Sender", publish=["Stop"]) as sender:
        notices = survivor.notices(timeout=20)
        victim.kill(signal.SIGKILL)
        victim.finish()
        # The send that would reach the dead subject finds it dead, purges it and is done.
        sender.wait_sent(sender.broadcast("Stop"), timeout=20)
        told = next(notice for notice in notices if isinstance(notice, qse.SubjectNotice) and not notice.registered)
        assert told == qse.SubjectNotice(False, victim_info)
    assert victim_info not in registry.subjects()


def test_ctrl_c_ends_a_wait_with_keyboard_interrupt_at_once(namespace, start):
    waiter = start("subject_peer.py", "listen", namespace, "sync")
    assert waiter.read_line() == "ready", waiter.stderr()
    waiter.kill(signal.SIGINT)
    assert waiter.finish(timeout=5) != 0
    assert "KeyboardInterrupt" in waiter.stderr()


def test_a_payload_of_ten_megabytes_arrives_whole(namespace, start):
    payload = bytes(range(1, 256)) * (10 * 1024 * 1024 // 255)
    receiver = start("subject_peer.py", "digest", namespace)
    assert receiver.read_line() == "ready", receiver.stderr()
    with qse.Producer(namespace, "Big mouth", publish=["Data"]) as mouth:
        mouth.wait_sent(mouth.broadcast("Data", payload), timeout=20)
    assert receiver.read_line() == f"{len(payload)} {hashlib.sha256(payload).hexdigest()}"
    assert receiver.finish() == 0, receiver.stderr()
