"""The registry seen from Python: its subjects and events, and the notices of what other
processes change in it, as an iterator and through callbacks."""

from __future__ import annotations

import qvsharedevents as qse


def test_notices_tell_of_another_process_registering_publishing_and_leaving(namespace, start):
    with qse.Namespace(namespace, watcher="Watcher") as registry:
        notices = registry.notices(timeout=20)
        sender = start("qvse", "broadcast", "--name", "Mouth", namespace, "Tick", "")
        assert sender.finish() == 0, sender.stderr()
        seen = []
        for notice in notices:
            seen.append(notice)
            if isinstance(notice, qse.SubjectNotice) and not notice.registered:
                break
    mouth = seen[0].subject
    assert (mouth.name, mouth.is_producer) == ("Mouth", True)
    assert [type(notice) for notice in seen] == [qse.SubjectNotice, qse.MappingNotice, qse.SubjectNotice]
    assert (seen[0], seen[2]) == (qse.SubjectNotice(True, mouth), qse.SubjectNotice(False, mouth))
    # The subject's name is looked up as the notice is delivered, here after Mouth has left.
    published = seen[1]
    assert (published.change, published.subject_handle, published.event) == ("published", mouth.handle, "Tick")


def test_notice_callbacks_run_while_the_thread_waits(namespace, start):
    seen: list[qse.Notice] = []
    with qse.Namespace(namespace, on_notice=seen.append):
        listener = start("qvse", "listen", "--name", "Ear", namespace, "Tock")
        assert qse.run(until=lambda: any(isinstance(n, qse.MappingNotice) for n in seen), timeout=20)
        listener.kill()
    assert [type(notice) for notice in seen] == [qse.SubjectNotice, qse.MappingNotice]
    assert seen[1].change == "monitored" and (seen[1].subject, seen[1].event) == ("Ear", "Tock")


def test_listing_changes_nothing_in_the_namespace(namespace):
    registry = qse.Namespace(namespace)
    assert registry.subjects() == [] and registry.events() == []
    with qse.Producer(namespace, "Mouth", ["Tick", "Tock"]) as mouth, qse.Listener(namespace, "Ear", ["Tock"]) as ear:
        assert registry.subjects() == [
            qse.SubjectInfo(mouth.handle, "Mouth", True),
            qse.SubjectInfo(ear.handle, "Ear", False),
        ]
        assert registry.events() == ["Tick", "Tock"]
        assert (mouth.published, ear.monitored) == (["Tick", "Tock"], ["Tock"])
