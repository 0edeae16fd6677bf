"""Delivery under asyncio: the event loop watches the thread's message queue descriptor
(loop.add_reader) and dispatches it when it becomes readable; waiters are woken after each
dispatch and look again at what they wait for. Nothing polls."""

from __future__ import annotations

import asyncio
from typing import Callable, Optional

from . import _native


class _LoopReader:
    """The reader of one loop: all subjects of the loop's thread share the thread's queue,
    and a descriptor takes one reader per loop."""

    def __init__(self, loop: asyncio.AbstractEventLoop) -> None:
        self.loop = loop
        self.users = 0
        self.waiters: set[asyncio.Future[None]] = set()

    def attach(self) -> None:
        if self.users == 0:
            self.loop.add_reader(_native.queue_fd(), self._dispatch)
        self.users += 1

    def detach(self) -> None:
        self.users -= 1
        if self.users == 0:
            self.loop.remove_reader(_native.queue_fd())
            _readers.pop(self.loop, None)

    def _dispatch(self) -> None:
        try:
            _native.dispatch()
        finally:
            waiters, self.waiters = self.waiters, set()
            for waiter in waiters:
                if not waiter.done():
                    waiter.set_result(None)

    async def until(self, condition: Callable[[], bool], timeout: Optional[float]) -> None:
        """Returns once condition() holds after a dispatch; raises TimeoutError after
        timeout seconds."""
        async with asyncio.timeout(timeout):
            while not condition():
                waiter = self.loop.create_future()
                self.waiters.add(waiter)
                await waiter


_readers: dict[asyncio.AbstractEventLoop, _LoopReader] = {}


def reader(loop: asyncio.AbstractEventLoop) -> _LoopReader:
    found = _readers.get(loop)
    if found is None:
        found = _readers[loop] = _LoopReader(loop)
    return found
