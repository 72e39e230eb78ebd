"""Writing the command's outputs: one overwrite rule for every command.

The rule: a file that already exists is never replaced unless the user
gave `--force`, and every output is written whole (into a temporary file
beside it, then renamed over its name), so a killed run leaves either the
old file or the new one, never half of one. Outputs are checked before any
work starts, so a refused run has done nothing.
"""

from __future__ import annotations

import os
import stat
from collections.abc import Iterable
from pathlib import Path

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
        except (FileNotFoundError, NotADirectoryError):
            continue
        if stat.S_ISDIR(status.st_mode):
            raise CannotStart(f"{os.fspath(target)} is a folder, not a file to write")
        existing.append(os.fspath(target))
    if existing and not force:
        raise OutputExists(existing)


def temporary_name(target: str | os.PathLike[str], pid: int | None = None) -> Path:
    """A name beside `target` that no other process writes to: that of
    process `pid` (by default this one)."""
    target = Path(target)
    return target.with_name(f".{target.name}.{os.getpid() if pid is None else pid}.tmp")


_BINARY = getattr(os, "O_BINARY", 0)  # Windows: no newline translation


def write_output(target: str | os.PathLike[str], data: str | bytes, *, make_parents: bool = True) -> None:
    """Writes the file whole: into a temporary file beside it, then renamed
    over its name. Text is written as UTF-8. The caller has applied the
    overwrite rule (refuse_existing) before any work. A dump writes many
    small files through here, so it costs no more system calls than that
    takes: open, write, close, rename."""
    target = os.fspath(target)
    if make_parents:
        os.makedirs(os.path.dirname(target) or os.curdir, exist_ok=True)
    temporary = os.fspath(temporary_name(target))
    payload = memoryview(data.encode("utf-8") if isinstance(data, str) else data)
    try:
        fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | _BINARY, 0o666)
        try:
            while payload:
                payload = payload[os.write(fd, payload):]
        finally:
            os.close(fd)
        os.replace(temporary, target)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise
