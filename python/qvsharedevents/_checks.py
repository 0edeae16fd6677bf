"""Checks of what callers pass, made before anything reaches the service."""

from __future__ import annotations

from typing import Union

Data = Union[str, bytes, bytearray, memoryview]


def checked_name(kind: str, value: object) -> str:
    """A namespace or subject name: text, not blank, without control characters, which the
    registry could not store and give back unchanged."""
    if not isinstance(value, str):
        raise TypeError(f"{kind} must be a str, not {type(value).__name__}")
    if not value.strip():
        raise ValueError(f"{kind} must not be blank")
    for char in value:
        if ord(char) < 0x20 or ord(char) == 0x7F:
            raise ValueError(f"{kind} {value!r} holds the control character {char!r}")
    return value


def checked_event(value: object) -> str:
    """An event name; the service itself refuses the names it cannot store."""
    if not isinstance(value, str):
        raise TypeError(f"an event name must be a str, not {type(value).__name__}")
    return value


def wire_data(data: object) -> bytes:
    """The payload as the service carries it: str as UTF-8, bytes-like as it is. The service
    keeps payloads as text, so a NUL byte cannot travel."""
    if isinstance(data, str):
        encoded = data.encode("utf-8")
    elif isinstance(data, (bytes, bytearray, memoryview)):
        encoded = bytes(data)
    else:
        raise TypeError(f"data must be str or bytes, not {type(data).__name__}")
    if b"\0" in encoded:
        raise ValueError("data must not hold a NUL byte: the service carries payloads as text")
    return encoded


def checked_timeout(timeout: object) -> float | None:
    if timeout is None:
        return None
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)):
        raise TypeError(f"timeout must be a number of seconds or None, not {type(timeout).__name__}")
    if timeout < 0:
        raise ValueError("timeout must not be negative")
    return float(timeout)
