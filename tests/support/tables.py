"""Loaded class tables for object tests.

`from_xml` converts a class-definition document (see class_xml) and loads
it, as scripts do; `from_db` writes a hand-made database (see cdb) for the
cases a document cannot express (defaults of composite fields, enum
definitions of other integer kinds, nameless classes and fields).
"""

from __future__ import annotations

import itertools
import logging

import zuclass
from support import cdb
from support.class_xml import document, write

WRAPPERS_LOGGER = "zuclass.python_wrappers"

# The module asks a logger once whether a level is enabled and keeps the
# answer; object creation warns on this logger, so it must be open for
# warnings before the first record.
logging.getLogger(WRAPPERS_LOGGER).setLevel(logging.WARNING)

_count = itertools.count()


def from_xml(tmp_path, *classes, mode=zuclass.Mode.Velmor) -> zuclass.DynamicClassTable:
    n = next(_count)
    xml = write(tmp_path / f"t{n}.xml", document(*classes))
    out = tmp_path / f"t{n}.cdb"
    zuclass.convert_xml_to_cdb(str(xml), str(out), mode)
    return zuclass.load_classes(str(out))


def from_db(tmp_path, db: cdb.Database) -> zuclass.DynamicClassTable:
    path = cdb.write(tmp_path / f"t{next(_count)}.cdb", db)
    return zuclass.load_classes(str(path))


def warnings(logs) -> list[str]:
    """Messages logged on the object-creation logger, all at warning level."""
    records = [r for r in logs.records if r.name == WRAPPERS_LOGGER]
    assert all(r.levelno == logging.WARNING for r in records)
    return [r.getMessage() for r in records]


def class_id(name: str, mode=zuclass.Mode.Velmor) -> int:
    return (zuclass.vel_hash_string if mode == zuclass.Mode.Velmor else zuclass.light_hash_string)(name)
