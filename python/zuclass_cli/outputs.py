"""Writing the command's outputs: one overwrite rule for every command.

The rule: a file that already exists is never replaced unless the user
gave `--force`, and every output is written whole (into a temporary file
beside it, then renamed over its name), so a killed run leaves either the
old file or the new one, never half of one. Outputs are checked before any
work starts, so a refused run has done nothing.
"""

from __future__ import annotations

import contextlib
import os
import stat
import sys
from collections.abc import Iterable, Iterator
from pathlib import Path
from typing import TextIO

from zuclass_cli.inputs import CannotStart


class OutputExists(Exception):
    """Outputs of this run that already exist, refused without --force."""

    def __init__(self, paths: list[str]):
        self.paths = paths
        shown = ", ".join(paths[:3]) + (f" and {len(paths) - 3} more" if len(paths) > 3 else "")
        noun = "exists" if len(paths) == 1 else f"exist ({len(paths)} of this run's outputs)"
        super().__init__(f"{shown} already {noun}: give --force to replace")


def refuse_existing(targets: Iterable[str | os.PathLike[str]], force: bool) -> None:
    """Raises OutputExists naming the targets that exist, unless `force`.
    A target that is a folder is never replaced, even with `force`."""
    existing = []
    for target in targets:
        try:
            status = os.lstat(target)  # one look per target: a dump may have very many
            if stat.S_ISLNK(status.st_mode):
                status = os.stat(target)
        except (FileNotFoundError, NotADirectoryError):
            if not os.path.lexists(target):
                continue
            existing.append(os.fspath(target))  # a link to nothing
            continue
        if stat.S_ISDIR(status.st_mode):
            raise CannotStart(f"{os.fspath(target)} is a folder, not a file to write")
        if is_special(status):
            continue  # written into, not replaced
        existing.append(os.fspath(target))
    if existing and not force:
        raise OutputExists(existing)


def is_special(status: os.stat_result) -> bool:
    """A device, pipe or socket (/dev/null, /dev/stdout, a named pipe): an
    output that is written into as it is, never replaced by a file."""
    return not stat.S_ISREG(status.st_mode) and not stat.S_ISDIR(status.st_mode)


def temporary_name(target: str | os.PathLike[str], pid: int | None = None) -> Path:
    """A name beside `target` that no other process writes to: that of
    process `pid` (by default this one)."""
    target = Path(target)
    return target.with_name(f".{target.name}.{os.getpid() if pid is None else pid}.tmp")


_BINARY = getattr(os, "O_BINARY", 0)  # Windows: no newline translation


def _write_all(fd: int, payload: memoryview) -> None:
    try:
        while payload:
            payload = payload[os.write(fd, payload):]
    finally:
        os.close(fd)


def special_output(target: str | os.PathLike[str]) -> bool:
    """Whether `target` is a device, pipe or socket, to be written into."""
    try:
        return is_special(os.stat(target))
    except OSError:
        return False


def publish(temporary: str | os.PathLike[str], target: str | os.PathLike[str]) -> None:
    """Gives a complete temporary file its name, or for a device or pipe
    copies it there; the temporary file is gone afterwards."""
    if not special_output(target):
        os.replace(temporary, target)
        return
    try:
        with open(temporary, "rb") as source, open(target, "wb") as sink:
            while chunk := source.read(1 << 20):
                sink.write(chunk)
    finally:
        os.unlink(temporary)


def write_output(target: str | os.PathLike[str], data: str | bytes, *, make_parents: bool = True) -> None:
    """Writes the file whole: into a temporary file beside it, then renamed
    over its name. Text is written as UTF-8. The caller has applied the
    overwrite rule (refuse_existing) before any work. A device or pipe
    (/dev/null, a named pipe) is written into, not replaced. A dump writes many
    small files through here, so it costs no more system calls than that
    takes: a look at the target, open, write, close, rename."""
    target = os.fspath(target)
    if make_parents:
        os.makedirs(os.path.dirname(target) or os.curdir, exist_ok=True)
    payload = memoryview(data.encode("utf-8") if isinstance(data, str) else data)
    if special_output(target):
        return _write_all(os.open(target, os.O_WRONLY | _BINARY), payload)
    temporary = os.fspath(temporary_name(target))
    try:
        _write_all(os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | _BINARY, 0o666), payload)
        os.replace(temporary, target)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


@contextlib.contextmanager
def lines_output(target: str) -> Iterator[TextIO]:
    """A text file for lines written as work finishes: standard output for
    "-", else a temporary file beside `target` that takes its name only once
    the block completes (and is removed when it fails)."""
    if target == "-":
        yield sys.stdout
        return
    temporary = temporary_name(Path(target))
    out = open(temporary, "w", encoding="utf-8", errors="backslashreplace")
    try:
        yield out
        out.close()
        publish(temporary, target)
    finally:
        out.close()
        temporary.unlink(missing_ok=True)
