"""Callbacks: what they raise is reported and delivery goes on; a listener may close itself
inside one. The sender is qvse, in a process of its own."""

from __future__ import annotations

import sys

import qvsharedevents as qse


def test_an_exception_in_a_callback_is_reported_and_delivery_goes_on(namespace, start, monkeypatch):
    reported: list[BaseException] = []
    monkeypatch.setattr(sys, "unraisablehook", lambda unraisable: reported.append(unraisable.exc_value))
    received: list[str] = []

    def on_event(event: qse.Event) -> None:
        received.append(event.text)
        if len(received) == 1:
            raise RuntimeError("the first one fails")

    with qse.Listener(namespace, "Ear", monitor=["Tick"], on_event=on_event):
        sender = start("qvse", "broadcast", "--count", "3", namespace, "Tick", "tock")
        assert qse.run(until=lambda: len(received) == 3, timeout=20)
        assert sender.finish() == 0, sender.stderr()
    assert received == ["tock"] * 3
    assert [str(error) for error in reported] == ["the first one fails"]


def test_a_listener_closed_in_its_own_callback_takes_nothing_more(namespace, start):
    received: list[qse.Event] = []

    def on_event(event: qse.Event) -> None:
        received.append(event)
        ear.close()

    ear = qse.Listener(namespace, "Ear", monitor=["Tick"], on_event=on_event)
    sender = start("qvse", "broadcast", "--count", "3", "--interval", "20", namespace, "Tick", "tock")
    assert qse.run(until=lambda: ear.closed, timeout=20)
    # Every send is settled for the sender: the first taken, the others with nobody to reach.
    assert sender.finish() == 0, sender.stderr()
    qse.run(timeout=0)
    assert len(received) == 1
    assert "Ear" not in [subject.name for subject in qse.Namespace(namespace).subjects()]
