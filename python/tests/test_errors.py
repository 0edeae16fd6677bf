"""Errors: the service's failures with its codes and messages, bad arguments, time-outs and
threads."""

from __future__ import annotations

import signal
import threading
import time

import pytest

import qvsharedevents as qse


@pytest.fixture
def mouth(namespace):
    with qse.Listener(namespace, "Other", monitor=["Theirs"]), qse.Producer(namespace, "Mouth", ["Mine"]) as mouth:
        yield mouth


SERVICE_FAILURES = [
    ("event_of_nobody", lambda s: s.broadcast("Nowhere"), qse.InvalidNameError, 4, "Invalid name Nowhere."),
    ("event_not_published", lambda s: s.broadcast("Theirs"), qse.NotPublishedError, 5,
     "Subject doesn't publish event Theirs (1)"),
    ("control_character_inside", lambda s: s.publish("Bad\x07name"), qse.InvalidNameError, 4,
     "Invalid name Bad\x07name."),
    ("blank_event", lambda s: s.monitor("  "), qse.InvalidNameError, 4, "Invalid name   ."),
]


@pytest.mark.parametrize("operation, error, code, message", [case[1:] for case in SERVICE_FAILURES],
                         ids=[case[0] for case in SERVICE_FAILURES])
def test_a_service_failure_raises_its_error_with_code_and_message(mouth, operation, error, code, message):
    with pytest.raises(error) as raised:
        operation(mouth)
    assert isinstance(raised.value, qse.Error)
    assert (raised.value.code, raised.value.message) == (code, message)
    assert mouth.published == ["Mine"], "nothing stored is lost"


BAD_ARGUMENTS = [
    ("subject_name_with_newline", lambda s: qse.Listener(s.namespace, "two\nlines"), ValueError, "control character"),
    ("blank_subject_name", lambda s: qse.Listener(s.namespace, " "), ValueError, "blank"),
    ("namespace_not_text", lambda s: qse.Listener(b"ns", "Ear"), TypeError, "namespace must be a str"),
    ("data_not_text_or_bytes", lambda s: s.broadcast("Mine", 42), TypeError, "data must be str or bytes"),
    ("data_with_nul", lambda s: s.broadcast("Mine", b"a\0b"), ValueError, "NUL"),
    ("event_not_text", lambda s: s.publish(None), TypeError, "event name must be a str"),
    ("negative_timeout", lambda s: s.wait_sent(1, timeout=-1), ValueError, "negative"),
    ("send_to_unknown_name", lambda s: s.send("Nobody", "Mine"), ValueError, "no subject is named"),
]


@pytest.mark.parametrize("operation, error, text", [case[1:] for case in BAD_ARGUMENTS],
                         ids=[case[0] for case in BAD_ARGUMENTS])
def test_a_bad_argument_raises_before_reaching_the_service(mouth, operation, error, text):
    with pytest.raises(error, match=text):
        operation(mouth)
    assert [subject.name for subject in qse.Namespace(mouth.namespace).subjects()] == ["Other", "Mouth"]


def test_wait_sent_times_out_while_a_recipient_is_stopped_and_completes_once_it_goes_on(namespace, start):
    listener = start("subject_peer.py", "listen", namespace, "sync")
    assert listener.read_line() == "ready", listener.stderr()
    with qse.Producer(namespace, "Mouth", publish=["Stop"]) as mouth:
        listener.kill(signal.SIGSTOP)
        handle = mouth.broadcast("Stop")
        with pytest.raises(TimeoutError):
            mouth.wait_sent(handle, timeout=0.3)
        assert not mouth.is_sent(handle)
        listener.kill(signal.SIGCONT)
        mouth.wait_sent(handle, timeout=20)
    assert listener.finish() == 0


def test_a_subject_used_from_another_thread_raises(namespace):
    with qse.Producer(namespace, "Mouth", ["Mine"]) as mouth:
        raised: list[BaseException] = []

        def use() -> None:
            for operation in (lambda: mouth.broadcast("Mine"), mouth.close, lambda: mouth._native.publish("X")):
                try:
                    operation()
                except qse.WrongThreadError as error:
                    raised.append(error)

        worker = threading.Thread(target=use)
        worker.start()
        worker.join()
        assert len(raised) == 3 and all("belongs to the thread that created it" in str(e) for e in raised)
        assert not mouth.closed


def test_other_threads_run_while_a_subject_waits(namespace):
    with qse.Listener(namespace, "Ear", monitor=["Tick"]) as ear:
        spins = 0
        stop = threading.Event()

        def spin() -> None:
            nonlocal spins
            while not stop.is_set():
                spins += 1

        spinner = threading.Thread(target=spin)
        spinner.start()
        started = time.monotonic()
        with pytest.raises(TimeoutError):
            ear.receive(timeout=0.3)
        stop.set()
        spinner.join()
        assert time.monotonic() - started >= 0.3
        # With the GIL held through the wait the spinner would have had no turn at all.
        assert spins > 10000


def test_a_closed_subject_refuses_operations_and_ends_its_iterations(namespace):
    ear = qse.Listener(namespace, "Ear", monitor=["Tick"])
    ear.close()
    ear.close()
    with pytest.raises(ValueError, match="closed"):
        ear.monitor("Tock")
    assert list(ear.events(timeout=1)) == []
