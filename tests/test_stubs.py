"""The type stubs in stubs/ against the module as built."""

import ast
import importlib.util
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import zuclass

STUBS = Path(__file__).parents[1] / "stubs"


@pytest.mark.skipif(importlib.util.find_spec("mypy") is None, reason="mypy is not installed (pip install mypy)")
def test_stubs_match_the_built_module(tmp_path):
    # stubtest imports the module itself: point it at the one these tests import.
    module_dir = str(Path(zuclass.__file__).parent)
    env = dict(os.environ, MYPYPATH=str(STUBS))
    env["PYTHONPATH"] = os.pathsep.join(p for p in (module_dir, env.get("PYTHONPATH")) if p)
    run = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "zuclass"],
        cwd=tmp_path,  # mypy's cache goes here, not into the checkout
        env=env,
        capture_output=True,
        text=True,
        timeout=600,
    )
    assert run.returncode == 0, run.stdout + run.stderr


# ------------------------------------------------ the run-time documentation

def load_generator():
    found = importlib.util.spec_from_file_location("stub_docs", STUBS.parent / "tools" / "stub_docs.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


stub_docs = load_generator()

PYPROJECT = '[project]\nname = "zuclass"\nversion = "{}"\n'
GOOD_STUB = '''"""The module."""

def f(a: int) -> int:
    """F's text."""

class C:
    """C's text."""

    x: int
    """X's text."""

    y: int

    def __new__(cls) -> C:
        """The constructor."""

    @property
    def p(self) -> int:
        """P's text."""

    @overload
    def g(self, a: int) -> int: ...
    @overload
    def g(self, a: str) -> str:
        """G's text."""
'''


def generate(tmp_path, stub, version="1.2.0"):
    (tmp_path / "z.pyi").write_text(stub)
    (tmp_path / "pyproject.toml").write_text(PYPROJECT.format(version))
    out = tmp_path / "out" / "docs.hpp"
    run = subprocess.run(
        [sys.executable, str(STUBS.parent / "tools" / "stub_docs.py"), "z.pyi", "pyproject.toml", str(out)],
        cwd=tmp_path, capture_output=True, text=True,
    )
    return run, out


def test_generator_writes_every_docstring_and_the_version(tmp_path):
    run, out = generate(tmp_path, GOOD_STUB)
    assert run.returncode == 0, run.stderr
    module_doc, entries = stub_docs.read_stubs(tmp_path / "z.pyi")
    assert module_doc == "The module."
    assert entries == {"f": "F's text.", "C": "C's text.", "C.x": "X's text.", "C.__new__": "The constructor.",
                       "C.p": "P's text.", "C.g": "G's text."}
    text = out.read_text()
    assert 'kVersion = "1.2.0"' in text
    # The table is sorted by key, for the lookup's binary search.
    keys = [line.split('"')[1] for line in text.splitlines() if line.startswith('    {"')]
    assert keys == sorted(entries)
    # An unchanged output is left alone, so nothing depending on it rebuilds.
    before = out.stat().st_mtime_ns
    os.utime(out, ns=(before - 10**9, before - 10**9))
    assert generate(tmp_path, GOOD_STUB)[0].returncode == 0
    assert out.stat().st_mtime_ns == before - 10**9


@pytest.mark.parametrize(
    "stub, version, message",
    [
        (GOOD_STUB.replace('"""F\'s text."""', "..."), "1.2.0", "f has no docstring"),
        (GOOD_STUB.replace('"""The constructor."""', "..."), "1.2.0", "C.__new__ has no docstring"),
        (GOOD_STUB.replace('"""C\'s text."""\n', ""), "1.2.0", "C has no docstring"),
        (GOOD_STUB.replace('"""G\'s text."""', "..."), "1.2.0", "C.g has no docstring on any of its overloads"),
        (GOOD_STUB.replace('"""The module."""', ""), "1.2.0", "the module has no docstring"),
        (GOOD_STUB, "1.2.0-beta", "normal form"),
    ],
    ids=["function", "method", "class", "overloads", "module", "version"],
)
def test_generator_refuses_what_would_leave_a_doc_empty(tmp_path, stub, version, message):
    run, out = generate(tmp_path, stub, version)
    assert run.returncode == 1
    assert message in run.stderr
    assert not out.exists()


@pytest.mark.parametrize("text", ['say "hi"\n\ttab \\ back', "é1 ü\n\n€7 ok", "", "??=trigraph\n"])
def test_generated_literals_hold_the_text(text):
    # C++ and Python read these escapes (\n \" \\ and three-digit octal) alike.
    literal = stub_docs.cpp_literal(text, "    ")
    pieces = re.findall(r'"((?:[^"\\]|\\.)*)"', literal)
    assert b"".join(ast.literal_eval(f'b"{p}"') for p in pieces).decode() == text
