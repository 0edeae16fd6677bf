"""What the module's tests share: a private object namespace for the test process and every
program it starts (the tester's namespace name is fixed, so tests must never meet the
user's testers), fresh namespace names, and programs run beside the test whose output
lines are read with deadlines."""

from __future__ import annotations

import os
import selectors
import shutil
import signal
import subprocess
import sys
import time
import uuid
from pathlib import Path
from typing import Callable, Iterator, Optional

import pytest

# Before the extension loads: the object layer reads it once.
OBJECT_DIR = f"/dev/shm/qv-python-test-{uuid.uuid4().hex}"
os.environ["QV_WIN32_OBJECT_DIR"] = OBJECT_DIR
os.environ["QT_QPA_PLATFORM"] = "offscreen"

BIN_DIR = Path(os.environ.get("QV_BIN_DIR", Path(__file__).resolve().parents[2] / "build" / "bin"))
PEERS = Path(__file__).resolve().parent / "peers"
DEADLINE = 20.0


def pytest_sessionfinish(session: pytest.Session, exitstatus: int) -> None:
    shutil.rmtree(OBJECT_DIR, ignore_errors=True)


def wait_until(condition: Callable[[], bool], timeout: float = DEADLINE) -> bool:
    """Polls the condition until it holds or the deadline passes."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


class Program:
    """A program started beside the test, its output read line by line; killed (SIGKILL) at
    the end of the test if still running."""

    def __init__(self, argv: list[str]) -> None:
        self.argv = argv
        self.process = subprocess.Popen(
            argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0
        )
        self._buffer = b""
        self.lines: list[str] = []

    @property
    def pid(self) -> int:
        return self.process.pid

    def read_line(self, timeout: float = DEADLINE) -> Optional[str]:
        """The next output line, or None at the deadline or the end of the output."""
        assert self.process.stdout is not None
        deadline = time.monotonic() + timeout
        with selectors.DefaultSelector() as selector:
            selector.register(self.process.stdout, selectors.EVENT_READ)
            while b"\n" not in self._buffer:
                if not selector.select(max(deadline - time.monotonic(), 0)):
                    return None
                chunk = os.read(self.process.stdout.fileno(), 1 << 16)
                if not chunk:
                    return None
                self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\n", 1)
        text = line.decode("utf-8", "replace")
        self.lines.append(text)
        return text

    def wait_for(self, match: Callable[[str], bool], timeout: float = DEADLINE) -> Optional[str]:
        """The first line that matches; None at the deadline."""
        deadline = time.monotonic() + timeout
        while (line := self.read_line(max(deadline - time.monotonic(), 0))) is not None:
            if match(line):
                return line
        return None

    def send(self, line: str) -> None:
        assert self.process.stdin is not None
        self.process.stdin.write(line.encode() + b"\n")

    def finish(self, timeout: float = DEADLINE) -> int:
        return self.process.wait(timeout)

    def stderr(self) -> str:
        assert self.process.stderr is not None
        return self.process.stderr.read().decode("utf-8", "replace")

    def kill(self, sig: int = signal.SIGKILL) -> None:
        if self.process.poll() is None:
            self.process.send_signal(sig)

    def cpu_seconds(self) -> float:
        """User and system time the process has used so far."""
        fields = Path(f"/proc/{self.pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


@pytest.fixture
def namespace() -> str:
    return f"qv-python-test/{uuid.uuid4().hex}"


@pytest.fixture
def start() -> Iterator[Callable[..., Program]]:
    """start(program, *args): a program of the build's bin folder, or a peer script of
    tests/peers (name ending in .py) run by this Python."""
    programs: list[Program] = []

    def starter(program: str, *args: str) -> Program:
        if program.endswith(".py"):
            argv = [sys.executable, str(PEERS / program), *args]
        else:
            argv = [str(BIN_DIR / program), *args]
        started = Program(argv)
        programs.append(started)
        return started

    yield starter
    for program in programs:
        program.kill()
        program.process.wait()
        for stream in (program.process.stdin, program.process.stdout, program.process.stderr):
            if stream is not None:
                stream.close()
