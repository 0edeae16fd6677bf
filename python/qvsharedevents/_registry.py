"""A namespace's registry: its subjects and events, and the notices of its changes."""

from __future__ import annotations

import os
from types import TracebackType
from typing import TYPE_CHECKING, Callable, Iterator, Optional, Union

from . import _native
from ._checks import checked_name
from ._records import Notice, SubjectInfo

if TYPE_CHECKING:
    from ._subject import Listener


def _subjects(namespace: str) -> list[SubjectInfo]:
    listed = _native.Registry(namespace).subjects()
    return [SubjectInfo(handle, name, is_producer) for handle, name, is_producer in listed]


def resolve_subject(namespace: str, subject: Union[int, str]) -> int:
    """The handle of a subject given by handle or by a name only one subject has."""
    if isinstance(subject, bool) or not isinstance(subject, (int, str)):
        raise TypeError(f"a subject is given by handle (int) or name (str), not {type(subject).__name__}")
    if isinstance(subject, int):
        if subject <= 0:
            raise ValueError(f"subject handle {subject} is not positive")
        return subject
    matches = [found.handle for found in _subjects(namespace) if found.name.casefold() == subject.casefold()]
    if not matches:
        raise ValueError(f"no subject is named {subject!r} in {namespace!r}")
    if len(matches) > 1:
        raise ValueError(f"several subjects are named {subject!r} (handles {matches}); give a handle")
    return matches[0]


class Namespace:
    """A namespace seen from outside: its registered subjects and its events, read without
    registering anything. To be told of changes, :meth:`notices` or ``on_notice``
    registers a listener of its own (named ``watcher``), which lives until :meth:`close`;
    ``on_notice`` runs while the thread waits or runs an asyncio loop, as any callback."""

    def __init__(
        self,
        name: str,
        *,
        watcher: Optional[str] = None,
        on_notice: Optional[Callable[[Notice], None]] = None,
    ) -> None:
        self.name = checked_name("namespace", name)
        self._watcher_name = watcher
        self._watcher: Optional[Listener] = None
        if on_notice is not None:
            self._watch(on_notice)

    def subjects(self) -> list[SubjectInfo]:
        """The registered subjects in registration order; those of a process that died stay
        until the next registration or send in the namespace purges them."""
        return _subjects(self.name)

    def events(self) -> list[str]:
        """The names of the namespace's events."""
        return _native.Registry(self.name).events()

    def notices(self, timeout: Optional[float] = None) -> Iterator[Notice]:
        """Registrations, unregistrations and mapping changes from the first call on; ends
        when none arrives for timeout seconds."""
        return self._watch(None).notices(timeout)

    def _watch(self, on_notice: Optional[Callable[[Notice], None]]) -> Listener:
        if self._watcher is None:
            from ._subject import Listener

            name = self._watcher_name or f"qvsharedevents-watch-{os.getpid()}"
            self._watcher = Listener(self.name, name, on_notice=on_notice)
        return self._watcher

    def close(self) -> None:
        if self._watcher is not None:
            self._watcher.close()
            self._watcher = None

    def __enter__(self) -> "Namespace":
        return self

    def __exit__(
        self,
        kind: Optional[type[BaseException]],
        value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<Namespace {self.name!r}>"
