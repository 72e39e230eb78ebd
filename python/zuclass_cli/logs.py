"""The module's log records as the command shows them.

One handler on the `zuclass` logger, in the command's process and in each
worker, routes every record: to standard error (through the progress bar,
so the bar is not broken), or, while a piece of work is under way, into a
list, so the record can be shown with the file it is about ("... (while
reading a/b.bin)"), passed back from a worker, or summed up (a database
load gives a record per field; the command shows each kind once, with a
count).
"""

from __future__ import annotations

import logging
import re
import sys
from collections.abc import Iterator
from contextlib import contextmanager
from typing import Any

FORMAT = "%(levelname)s %(name)s: %(message)s"


def level_of(verbose: int, quiet: int) -> int:
    """The lowest level shown: warnings by default, -v information, -vv
    debug records, -q errors only, -qq nothing."""
    return {-2: logging.CRITICAL + 1, -1: logging.ERROR, 0: logging.WARNING, 1: logging.INFO}.get(
        max(-2, min(verbose - quiet, 2)), logging.DEBUG)


class Router(logging.Handler):
    """Shows records on standard error, or keeps them while capturing."""

    def __init__(self, level: int) -> None:
        super().__init__(level)
        self.setFormatter(logging.Formatter(FORMAT))
        self.captured: list[str] | None = None
        self.bar: Any = None  # a tqdm bar to write through, while one is shown

    def emit(self, record: logging.LogRecord) -> None:
        try:
            line = self.format(record)
        except Exception:
            self.handleError(record)
            return
        if self.captured is not None:
            self.captured.append(line)
        else:
            self.show(line)

    def show(self, line: str) -> None:
        if self.bar is not None:
            self.bar.write(line, file=sys.stderr)
        else:
            print(line, file=sys.stderr)

    @contextmanager
    def capturing(self) -> Iterator[list[str]]:
        """Keeps the lines of the records logged inside the block."""
        outer, self.captured = self.captured, []
        try:
            yield self.captured
        finally:
            self.captured = outer


_router: Router | None = None


def install(level: int) -> Router:
    """Routes the module's records through one Router showing `level` and
    above. The logger itself lets errors through at every level (convert
    counts them). Done before the module's first record: the module asks
    each logger's level once."""
    global _router
    logger = logging.getLogger("zuclass")
    if _router is not None:
        logger.removeHandler(_router)
    _router = Router(level)
    logger.addHandler(_router)
    logger.setLevel(min(level, logging.ERROR))
    logger.propagate = False
    return _router


def router() -> Router:
    """This process's router (a plain one at warning level if none was
    installed, as when the batch functions are used from a script)."""
    return _router if _router is not None else install(logging.getLogger("zuclass").getEffectiveLevel())


def about(lines: list[str], subject: str) -> list[str]:
    """The lines, each naming what it is about."""
    return [f"{line} ({subject})" for line in lines]


def summed_up(lines: list[str], subject: str) -> list[str]:
    """Records of one piece of work that repeat (one per field of a
    database) as one line per kind, with a count: records that differ only
    in their numbers are one kind; below warning level, every record of a
    level is one kind, shown by its first."""
    kinds: dict[str, tuple[str, int, str]] = {}
    for line in lines:
        level = line.split(" ", 1)[0]
        if level in ("DEBUG", "INFO"):
            key, more = line.split(":", 1)[0], f"more {level.lower()} records"
        else:
            key, more = re.sub(r"\d+", "#", line), "more like it"
        first, count, _ = kinds.get(key, (line, 0, more))
        kinds[key] = (first, count + 1, more)
    return [f"{first} ({subject})" if count == 1 else f"{first} (and {count - 1:,} {more}, {subject})"
            for first, count, more in kinds.values()]
