"""Python subjects beside the project's own peers: qvse and the tester, in other processes."""

from __future__ import annotations

import json
import re
import select

import qvsharedevents as qse
from conftest import Program

TESTER_NAMESPACE = "Qv/QvSharedEvents/Test"


def qvse_ready(program: Program) -> None:
    line = program.read_line()
    assert line is not None and json.loads(line)["type"] == "ready", program.argv


def output_waiting(program: Program) -> bool:
    """Whether the program has written output that the test has not read yet."""
    assert program.process.stdout is not None
    return bool(select.select([program.process.stdout], [], [], 0)[0])


def test_listener_receives_a_qvse_broadcast_and_acknowledges_it(namespace, start):
    with qse.Listener(namespace, "Ear", monitor=["Tick"]) as ear:
        producer = start("qvse", "--json", "broadcast", "--name", "Mouth", namespace, "Tick", "grüß dich")
        event = ear.receive(timeout=20)
        assert (event.producer, event.event, event.text) == ("Mouth", "Tick", "grüß dich")
        assert producer.finish() == 0, producer.stderr()
        assert json.loads(producer.read_line())["type"] == "acknowledged"


def start_tester(start) -> Program:
    """Starts a tester and waits until its listener has registered."""
    tester = start("testQvSharedEvents")
    with qse.Namespace(TESTER_NAMESPACE) as registry:
        assert any(
            re.fullmatch(r"Listener \d+", notice.subject.name)
            for notice in registry.notices(timeout=20)
            if isinstance(notice, qse.SubjectNotice) and notice.registered
        )
    return tester


def test_listener_is_greeted_by_a_tester(start):
    start_tester(start)
    # The tester sends Hello to every listener that registers, whatever it monitors.
    with qse.Listener(TESTER_NAMESPACE, "Python ear") as ear:
        event = ear.receive(timeout=20)
        assert event.event == "Hello" and re.fullmatch(r"Producer \d+", event.producer)


def test_broadcast_is_taken_by_qvse_listen_after_its_callback(namespace, start):
    listener = start("qvse", "--json", "listen", namespace, "Tick")
    qvse_ready(listener)
    with qse.Producer(namespace, "Mouth", publish=["Tick"]) as mouth:
        handle = mouth.broadcast("Tick", b"bytes \xc3\xa4")
        assert handle > 0
        mouth.wait_sent(handle, timeout=20)
        # qvse prints in its callback: the line is written before the take is acknowledged.
        assert output_waiting(listener)
        received = json.loads(listener.read_line(0))
        assert (received["producer"]["name"], received["data"]) == ("Mouth", "bytes ä")


def test_broadcast_reaches_a_tester_and_qvse_listen_and_is_sent_after_both_callbacks(start):
    tester = start_tester(start)
    listener = start("qvse", "--json", "listen", TESTER_NAMESPACE, "Shutdown")
    qvse_ready(listener)
    with qse.Producer(TESTER_NAMESPACE, "Python mouth", publish=["Shutdown"]) as mouth:
        handle = mouth.broadcast("Shutdown")
        assert handle > 0
        mouth.wait_sent(handle, timeout=20)
        assert output_waiting(listener)
        # The tester greets every listener that joins, qvse's too: its Hello may come first.
        received = json.loads(listener.read_line(0))
        while received["event"]["name"] != "Shutdown":
            received = json.loads(listener.read_line(0))
        assert received["producer"]["name"] == "Python mouth"
    # The tester's callback closed its window: the program ends.
    assert tester.finish() == 0
