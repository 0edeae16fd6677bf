"""Subjects: a producer or a listener registered in a namespace, on the thread that made it."""

from __future__ import annotations

import asyncio
import collections
import threading
from types import TracebackType
from typing import AsyncIterator, Callable, Iterable, Iterator, Optional, TypeVar, Union

from . import _aio, _errors, _native
from ._checks import Data, checked_event, checked_name, checked_timeout, wire_data
from ._pump import run
from ._records import Event, MappingChange, MappingNotice, Notice, SubjectInfo, SubjectNotice
from ._registry import resolve_subject

EventCallback = Callable[[Event], None]
SentCallback = Callable[[int, str], None]
NoticeCallback = Callable[[Notice], None]
_Item = TypeVar("_Item")


class Subject:
    """A subject of a namespace. It belongs to the thread that made it: a call from another
    thread raises WrongThreadError. What arrives for it is delivered while that thread
    waits in one of its methods, in :func:`run`, or in an asyncio loop running there.

    ``on_event`` receives each event inside its delivery: the sender's acknowledgment
    waits for it to return. Without it, events wait in the subject for :meth:`events`,
    :meth:`receive` or :meth:`aevents`, and are acknowledged once they are there.
    Exceptions a callback raises are reported through ``sys.unraisablehook``; delivery
    goes on."""

    def __init__(
        self,
        namespace: str,
        name: str,
        *,
        producer: bool,
        publish: Iterable[str] = (),
        monitor: Iterable[str] = (),
        on_event: Optional[EventCallback] = None,
        on_sent: Optional[SentCallback] = None,
        on_notice: Optional[NoticeCallback] = None,
    ) -> None:
        self._thread = threading.get_ident()
        self._native = _native.Subject(
            checked_name("namespace", namespace), checked_name("subject name", name), producer
        )
        self._events: collections.deque[Event] = collections.deque()
        self._notices: Optional[collections.deque[Notice]] = None
        self._pending: set[int] = set()
        self._on_event = on_event
        self._on_sent = on_sent
        self._on_notice = on_notice
        self._loop_reader: Optional[_aio._LoopReader] = None
        try:
            self._native.set_on_received(self._received)
            self._native.set_on_sent(self._sent)
            if on_notice is not None:
                self._watch_notices()
            for event in publish:
                self.publish(event)
            for event in monitor:
                self.monitor(event)
            try:
                self._attach_loop(asyncio.get_running_loop())
            except RuntimeError:
                pass  # no loop runs here: delivery is pumped by the waits
        except BaseException:
            self.close()
            raise

    # Identity and lifetime.

    @property
    def handle(self) -> int:
        """The subject's handle in the namespace (also after close)."""
        return self._native.handle

    @property
    def name(self) -> str:
        return self._native.name

    @property
    def namespace(self) -> str:
        return self._native.namespace

    @property
    def closed(self) -> bool:
        return self._native.closed

    def close(self) -> None:
        """Unregisters the subject; allowed inside its own callbacks. Events it had still to
        take are settled for their senders."""
        self._check_thread()
        self._native.close()
        if self._loop_reader is not None:
            reader, self._loop_reader = self._loop_reader, None
            reader.detach()

    def __enter__(self) -> "Subject":
        return self

    def __exit__(
        self,
        kind: Optional[type[BaseException]],
        value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"handle {self.handle}"
        return f"<{type(self).__name__} {self.name!r} in {self.namespace!r}, {state}>"

    # Mappings.

    def publish(self, event: str) -> None:
        self._check_thread()
        self._native.publish(checked_event(event))

    def unpublish(self, event: str) -> None:
        self._check_thread()
        self._native.unpublish(checked_event(event))

    def monitor(self, event: str) -> None:
        self._check_thread()
        self._native.monitor(checked_event(event))

    def ignore(self, event: str) -> None:
        self._check_thread()
        self._native.ignore(checked_event(event))

    @property
    def published(self) -> list[str]:
        """The events this subject publishes."""
        self._check_thread()
        return self._native.published_events()

    @property
    def monitored(self) -> list[str]:
        """The events this subject monitors."""
        self._check_thread()
        return self._native.monitored_events()

    # Sending.

    def broadcast(self, event: str, data: Data = b"") -> int:
        """Sends the event to every subject that monitors it; returns the send handle for
        :meth:`wait_sent` (0 when nobody monitors it: then it is done)."""
        self._check_thread()
        handle = self._native.broadcast(checked_event(event), wire_data(data))
        if handle:
            self._pending.add(handle)
        return handle

    def send(self, subject: Union[int, str], event: str, data: Data = b"") -> int:
        """Sends the event to one subject, given by handle or by its unique name, also when
        it does not monitor the event; returns the send handle."""
        self._check_thread()
        target = resolve_subject(self.namespace, subject)
        handle = self._native.send(target, checked_event(event), wire_data(data))
        if handle:
            self._pending.add(handle)
        return handle

    def is_sent(self, handle: int) -> bool:
        """Whether every recipient of the send has taken it (as far as delivered so far)."""
        return handle not in self._pending

    def wait_sent(self, handle: int, timeout: Optional[float] = None) -> None:
        """Returns once every recipient of the send has taken it; raises TimeoutError when
        that takes longer than timeout seconds."""
        self._check_thread()
        if not run(lambda: handle not in self._pending, timeout):
            raise TimeoutError(f"send {handle} was not taken by every recipient in {timeout} s")

    async def wait_sent_async(self, handle: int, timeout: Optional[float] = None) -> None:
        """:meth:`wait_sent` for asyncio."""
        reader = self._reader()
        try:
            await reader.until(lambda: handle not in self._pending, checked_timeout(timeout))
        except TimeoutError:
            raise TimeoutError(f"send {handle} was not taken by every recipient in {timeout} s") from None

    async def abroadcast(self, event: str, data: Data = b"", timeout: Optional[float] = None) -> int:
        """Broadcasts and waits, under asyncio, until every recipient has taken it."""
        self._reader()
        handle = self.broadcast(event, data)
        await self.wait_sent_async(handle, timeout)
        return handle

    async def asend(
        self, subject: Union[int, str], event: str, data: Data = b"", timeout: Optional[float] = None
    ) -> int:
        """Sends to one subject and waits, under asyncio, until it has taken it."""
        self._reader()
        handle = self.send(subject, event, data)
        await self.wait_sent_async(handle, timeout)
        return handle

    # Receiving.

    def receive(self, timeout: Optional[float] = None) -> Event:
        """The next event; raises TimeoutError when none arrives in timeout seconds."""
        self._check_thread()
        if not run(lambda: bool(self._events) or self.closed, timeout):
            raise TimeoutError(f"no event arrived for {self.name!r} in {timeout} s")
        if not self._events:
            raise ValueError(f"subject {self.name!r} is closed")
        return self._events.popleft()

    def events(self, timeout: Optional[float] = None) -> Iterator[Event]:
        """The events as they arrive; the iteration ends when none arrives for timeout
        seconds (without one: never), or once the subject is closed."""
        self._check_thread()
        checked_timeout(timeout)
        return self._drain(self._events, timeout)

    async def aevents(self) -> AsyncIterator[Event]:
        """The events as they arrive, under asyncio; ends when the subject is closed."""
        reader = self._reader()
        while True:
            await reader.until(lambda: bool(self._events) or self.closed, None)
            if not self._events:
                return
            yield self._events.popleft()

    async def areceive(self, timeout: Optional[float] = None) -> Event:
        """:meth:`receive` for asyncio."""
        reader = self._reader()
        try:
            await reader.until(lambda: bool(self._events) or self.closed, checked_timeout(timeout))
        except TimeoutError:
            pass
        if not self._events:
            raise TimeoutError(f"no event arrived for {self.name!r} in {timeout} s")
        return self._events.popleft()

    # Registry notices.

    def notices(self, timeout: Optional[float] = None) -> Iterator[Notice]:
        """Registrations, unregistrations and mapping changes of the other subjects, from
        this call on; the iteration ends when none arrives for timeout seconds."""
        self._check_thread()
        checked_timeout(timeout)
        return self._drain(self._watch_notices(), timeout)

    def _drain(self, queue: collections.deque[_Item], timeout: Optional[float]) -> Iterator[_Item]:
        while run(lambda: bool(queue) or self.closed, timeout) and queue:
            yield queue.popleft()

    def _watch_notices(self) -> collections.deque[Notice]:
        if self._notices is None:
            self._notices = collections.deque()
            self._native.set_on_subject(self._subject_changed)
            self._native.set_on_mapping(self._mapping_changed)
        return self._notices

    # Callbacks from the service, on this subject's thread.

    def _received(self, producer: int, producer_name: str, event: int, event_name: str, data: bytes) -> None:
        received = Event(producer_name, event_name, data, producer, event)
        if self._on_event is not None:
            self._on_event(received)
        else:
            self._events.append(received)

    def _sent(self, handle: int, event: int, event_name: str) -> None:
        self._pending.discard(handle)
        if self._on_sent is not None:
            self._on_sent(handle, event_name)

    def _subject_changed(self, registered: bool, handle: int, name: str, is_producer: bool) -> None:
        self._notice(SubjectNotice(registered, SubjectInfo(handle, name, is_producer)))

    def _mapping_changed(self, change: MappingChange, handle: int, name: str, event: int, event_name: str) -> None:
        self._notice(MappingNotice(change, name, event_name, handle, event))

    def _notice(self, notice: Notice) -> None:
        if self._on_notice is not None:
            self._on_notice(notice)
        elif self._notices is not None:
            self._notices.append(notice)

    # Threads and loops.

    def _check_thread(self) -> None:
        if threading.get_ident() != self._thread:
            raise _errors.WrongThreadError(
                f"subject {self._native.name!r} belongs to the thread that created it; use it only there"
            )

    def _attach_loop(self, loop: asyncio.AbstractEventLoop) -> _aio._LoopReader:
        if self._loop_reader is None or self._loop_reader.loop is not loop:
            if self._loop_reader is not None:
                self._loop_reader.detach()
            self._loop_reader = _aio.reader(loop)
            self._loop_reader.attach()
        return self._loop_reader

    def _reader(self) -> _aio._LoopReader:
        self._check_thread()
        if self.closed:
            raise ValueError(f"subject {self.name!r} is closed")
        return self._attach_loop(asyncio.get_running_loop())


class Producer(Subject):
    """A subject registered as a producer, publishing the events given."""

    def __init__(
        self,
        namespace: str,
        name: str,
        publish: Iterable[str] = (),
        *,
        monitor: Iterable[str] = (),
        on_event: Optional[EventCallback] = None,
        on_sent: Optional[SentCallback] = None,
        on_notice: Optional[NoticeCallback] = None,
    ) -> None:
        super().__init__(
            namespace,
            name,
            producer=True,
            publish=publish,
            monitor=monitor,
            on_event=on_event,
            on_sent=on_sent,
            on_notice=on_notice,
        )


class Listener(Subject):
    """A subject registered as a listener, monitoring the events given."""

    def __init__(
        self,
        namespace: str,
        name: str,
        monitor: Iterable[str] = (),
        *,
        publish: Iterable[str] = (),
        on_event: Optional[EventCallback] = None,
        on_sent: Optional[SentCallback] = None,
        on_notice: Optional[NoticeCallback] = None,
    ) -> None:
        super().__init__(
            namespace,
            name,
            producer=False,
            publish=publish,
            monitor=monitor,
            on_event=on_event,
            on_sent=on_sent,
            on_notice=on_notice,
        )
