"""Delivery without an event loop: the calling thread waits on its message queue, with the
GIL released, and dispatches it; the callbacks of the thread's subjects run inside."""

from __future__ import annotations

import time
from typing import Callable, Optional

from . import _native
from ._checks import checked_timeout


def run(until: Optional[Callable[[], bool]] = None, timeout: Optional[float] = None) -> bool:
    """Delivers what arrives for the calling thread's subjects, running their callbacks,
    until ``until()`` holds (True) or ``timeout`` seconds have passed (False). Without
    either it runs until interrupted."""
    seconds = checked_timeout(timeout)
    deadline = None if seconds is None else time.monotonic() + seconds
    while True:
        _native.dispatch()
        if until is not None and until():
            return True
        remaining = None if deadline is None else deadline - time.monotonic()
        if remaining is not None and remaining <= 0:
            return False
        _native.wait(remaining)
