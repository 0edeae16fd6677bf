"""The Python examples of the README run as they are and print what their "# ->" lines say."""

from __future__ import annotations

import re
import subprocess
import sys
from pathlib import Path

import pytest

README = Path(__file__).resolve().parents[2] / "README.md"


def python_examples() -> list[str]:
    section = README.read_text().split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```python\n(.*?)```", section, re.S)


@pytest.mark.parametrize("example", python_examples(), ids=lambda code: code.splitlines()[-1][:40])
def test_readme_example_prints_what_it_says(example):
    expected = [line.split("# -> ", 1)[1] for line in example.splitlines() if "# -> " in line]
    assert expected, "an example says what it prints"
    done = subprocess.run([sys.executable, "-c", example], capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == expected
