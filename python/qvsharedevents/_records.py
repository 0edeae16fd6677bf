"""What arrives from a namespace: events, registry notices and subjects, as dataclasses."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Literal, Union


@dataclass(frozen=True)
class Event:
    """An event a subject received: who sent it, its name and its payload."""

    producer: str
    event: str
    data: bytes
    producer_handle: int
    event_handle: int

    @property
    def text(self) -> str:
        """The payload as UTF-8 text; raises UnicodeDecodeError when it is not."""
        return self.data.decode("utf-8")


@dataclass(frozen=True)
class SubjectInfo:
    """A subject registered in a namespace."""

    handle: int
    name: str
    is_producer: bool


@dataclass(frozen=True)
class SubjectNotice:
    """A subject registered in the namespace, or left it (also when it was purged after
    its process died)."""

    registered: bool
    subject: SubjectInfo


MappingChange = Literal["published", "unpublished", "monitored", "ignored"]


@dataclass(frozen=True)
class MappingNotice:
    """A subject published, unpublished, monitored or ignored an event."""

    change: MappingChange
    subject: str
    event: str
    subject_handle: int
    event_handle: int


Notice = Union[SubjectNotice, MappingNotice]
