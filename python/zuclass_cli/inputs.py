"""What the command's inputs are, told from their first bytes, and the
class database loaded once before any work.

A wrong file given where another kind belongs (the class-definition XML as
`--classes`, a database as the XML to convert) is the most common mistake;
the command says so in one line and stops before doing anything, rather
than letting every file of a dump fail for it.
"""

from __future__ import annotations

import os
from dataclasses import dataclass
from pathlib import Path

from zuclass_cli import logs

KINDS = {
    "database": "a class database",
    "xml": "a class-definition XML",
    "object": "an object file",
    "empty": "an empty file",
}


class CannotStart(Exception):
    """The command cannot start with what it was given (exit status 2)."""


def sniff(path: str | os.PathLike[str]) -> str | None:
    """The kind of the file from its first bytes ("database", "xml",
    "object", "empty"), or None when they do not tell."""
    with open(path, "rb") as f:
        head = f.read(64)
    if not head:
        return "empty"
    if head.startswith(b"zucdb"):
        return "database"
    if head.startswith(b"BINd"):
        return "object"
    if head.lstrip(b"\xef\xbb\xbf \t\r\n").startswith(b"<"):
        return "xml"
    return None


def check_file(path: str | os.PathLike[str], role: str) -> None:
    """Raises CannotStart when `path` is missing, a folder, empty or not
    readable."""
    name = os.fspath(path)
    if os.path.isdir(name):
        raise CannotStart(f"{name} is a folder, not {role}")
    if not os.path.exists(name):
        raise CannotStart(f"{name}: no such file ({role} expected)")
    if not os.access(name, os.R_OK):
        raise CannotStart(f"{name}: permission denied")


def expect_database(path: str | os.PathLike[str]) -> None:
    """Raises CannotStart unless `path` looks like a class database."""
    check_file(path, "a class database")
    name = os.fspath(path)
    kind = sniff(name)
    if kind == "xml":
        raise CannotStart(f"{name} is a class-definition XML, not a class database: run `zuclass convert` first")
    if kind != "database":
        looks = f"it is {KINDS[kind]}" if kind else "it does not start as one"
        raise CannotStart(f"{name} is not a class database ({looks})")


def expect_class_xml(path: str | os.PathLike[str]) -> None:
    """Raises CannotStart when `path` is clearly not a class-definition XML."""
    check_file(path, "a class-definition XML")
    kind = sniff(path)
    if kind in ("database", "object", "empty"):
        hint = ": it is converted already" if kind == "database" else ""
        raise CannotStart(f"{os.fspath(path)} is {KINDS[kind]}, not a class-definition XML{hint}")


@dataclass
class Database:
    path: str
    table: object


def load_database(path: str | os.PathLike[str]) -> Database:
    """The class database, loaded once in this process before any work.
    Its log records (one per field of unknown type, and at debug level
    several per field) are shown once per kind, with a count."""
    import zuclass

    expect_database(path)
    name = os.fspath(path)
    router = logs.router()
    with router.capturing() as lines:
        try:
            table = zuclass.load_classes(Path(name))
        except OSError as error:
            from zuclass_cli.batch import error_text

            raise CannotStart(f"{name} is not a readable class database: {error_text(error)}") from None
    for line in logs.summed_up(lines, f"while loading {name}"):
        router.show(line)
    if table.class_count == 0:
        raise CannotStart(f"{name} holds no classes: every object would be of an unknown class")
    return Database(name, table)
