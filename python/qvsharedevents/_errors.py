"""The exceptions of qvsharedevents: the service's failures carry its code and message."""

from __future__ import annotations


class Error(Exception):
    """A failure the shared event service reported, with its error code and message."""

    code: int
    message: str

    def __init__(self, code: int, message: str) -> None:
        super().__init__(code, message)
        self.code = code
        self.message = message

    def __str__(self) -> str:
        return f"{self.message} (error {self.code})" if self.code else self.message


class RegistryBusyError(Error):
    """A registry block of the namespace was not had in time (code 1)."""


class InvalidNameError(Error, ValueError):
    """An event name that is blank, holds a control character or names no event (code 4)."""


class NotPublishedError(Error):
    """A send of an event the subject neither publishes nor monitors (code 5)."""


class QueueFullError(Error):
    """The namespace's event queue cannot take another entry (code 8)."""


class RegistrationError(Error):
    """The namespace refused to register the subject."""


class WrongThreadError(RuntimeError):
    """A subject used from another thread than the one that made it."""


_BY_CODE: dict[int, type[Error]] = {
    1: RegistryBusyError,
    4: InvalidNameError,
    5: NotPublishedError,
    8: QueueFullError,
}


def service_error(code: int, message: str) -> Error:
    """The exception for a failure the service reported."""
    return _BY_CODE.get(code, Error)(code, message)
