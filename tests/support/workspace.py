"""Per-test files: XML documents in, class databases out, and the log
records of the class-database logger."""

from __future__ import annotations

import ctypes
import itertools
import logging
import os
import subprocess
import sys

import pytest

import zuclass
from support import cdb
from support.class_xml import write

XML_LOGGER = "zuclass.classes.xml"


class Workspace:
    """Files for one test: XML documents in, class databases out."""

    def __init__(self, path):
        self.path = path
        self._names = itertools.count()

    def new(self, suffix: str):
        return self.path / f"f{next(self._names)}{suffix}"

    def xml(self, text: str):
        return write(self.new(".xml"), text)

    def convert_file(self, text: str, mode=zuclass.Mode.Velmor):
        """Converts a document; returns the database's path."""
        out = self.new(".cdb")
        zuclass.convert_xml_to_cdb(str(self.xml(text)), str(out), mode)
        return out

    def convert(self, text: str, mode=zuclass.Mode.Velmor) -> cdb.Database:
        return cdb.read(self.convert_file(text, mode))

    def write_db(self, db: cdb.Database):
        return cdb.write(self.new(".cdb"), db)

    def rewrite(self, path):
        """Loads a database and writes what the module read back out, through
        a merge with an empty server database of the same edition; returns
        the new file's path."""
        zuclass.load_classes(str(path))
        server = self.write_db(cdb.Database(edition=path.read_bytes()[5]))
        out = self.new(".cdb")
        zuclass.merge_cdb_defs(str(path), str(server), str(out))
        return out

    def reload(self, path) -> cdb.Database:
        """What the module's reader made of a database, decoded: everything
        the table holds, defaults, bit-flag sets and string table included.
        The table's own views (`classes()`, `enums()`, `class_count`) say
        which classes and enums it holds more directly."""
        return cdb.read(self.rewrite(path))


def records(logs, level=logging.WARNING):
    """Messages of the class-database logger at `level` or above."""
    return [r.getMessage() for r in logs.records if r.name == XML_LOGGER and r.levelno >= level]


def command_env() -> dict[str, str]:
    """The environment of a child that imports the module under test and
    the command beside it."""
    import zuclass_cli

    path = [os.path.dirname(zuclass.__file__), os.path.dirname(os.path.dirname(zuclass_cli.__file__))]
    return dict(os.environ, PYTHONPATH=os.pathsep.join(path))


def run_script(*argv, cwd=None) -> subprocess.CompletedProcess:
    """Runs `python *argv` in a child with the module and the command
    importable; the result keeps its output as text."""
    return subprocess.run([sys.executable, *map(str, argv)], capture_output=True, text=True, env=command_env(),
                          cwd=cwd, timeout=120)


def run_command(*args, cwd=None) -> subprocess.CompletedProcess:
    """Runs `zuclass *args` (the command of this checkout) in a child."""
    return run_script("-m", "zuclass_cli", *args, cwd=cwd)


def run_child(script, *args):
    """Runs a script in a child interpreter, for tests that set process
    limits; returns what it printed."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    result = subprocess.run([sys.executable, "-c", script, *map(str, args)], capture_output=True, text=True,
                            env=env, timeout=120)
    return result.stdout.strip()


# Whether the module runs under AddressSanitizer (fuzz/sanitize.sh). It
# reserves terabytes of address space for its shadow memory, so a child
# limited to 1 GiB of it cannot run; and it holds freed memory back in
# quarantine, so the resident size says nothing about leaks.
ON_LINUX = sys.platform.startswith("linux")
POSIX = os.name == "posix"
SANITIZED = POSIX and hasattr(ctypes.CDLL(None), "__asan_init")
limits_address_space = pytest.mark.skipif(SANITIZED or not ON_LINUX,
                                          reason="Linux address-space limits; the sanitizer reserves the space")
# Named pipes, POSIX signals and resource limits: what tests of interrupted
# reads, killed writers and Ctrl-C are made of.
posix_only = pytest.mark.skipif(not POSIX, reason="named pipes, POSIX signals and resource limits")
