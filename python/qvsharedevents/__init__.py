"""qvsharedevents: producers, listeners and the registry of the QvSharedEvents service, a
serverless machine-wide publish/subscribe event service.

A subject belongs to the thread that makes it and receives while that thread waits in
one of its methods, in :func:`run`, or runs an asyncio loop::

    with qvsharedevents.Listener("Demo", "Ear", monitor=["Tick"]) as ear:
        for event in ear.events(timeout=5):
            print(event.producer, event.event, event.text)
"""

from ._errors import (
    Error,
    InvalidNameError,
    NotPublishedError,
    QueueFullError,
    RegistrationError,
    RegistryBusyError,
    WrongThreadError,
)
from ._pump import run
from ._records import Event, MappingNotice, Notice, SubjectInfo, SubjectNotice
from ._registry import Namespace
from ._subject import Listener, Producer, Subject

__all__ = [
    "Error",
    "Event",
    "InvalidNameError",
    "Listener",
    "MappingNotice",
    "Namespace",
    "Notice",
    "NotPublishedError",
    "Producer",
    "QueueFullError",
    "RegistrationError",
    "RegistryBusyError",
    "Subject",
    "SubjectInfo",
    "SubjectNotice",
    "WrongThreadError",
    "run",
]
