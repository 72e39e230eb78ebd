"""Coverage-guided fuzzing of the module as scripts use it.

The native targets decode into the core's own tree; this one goes through
the built module: it feeds damaged files to every reader and then does with
each result what a user does (str, repr, both renderings, base classes,
field flags, unknown fields, create_class on every class of a loaded table).

Objects decoded against the fixed table of the object target are also
written back with ZUBinaryFileWriter and must read back the same, and
render_bytes must give what read_bytes and the renderings give (the same
text, records and failure), diff_objects must find no change between
an object and itself, and an object's editable document must pack back to
the bytes the object writes.

The first byte of an input picks the reader, in the order of
seeds.TARGETS; the rest is the file, laid out as the native target of that
name takes it. A finding is a crash, a hang (libFuzzer's -timeout), a
MemoryError or SystemError, or any exception the README does not document
for bad input. fuzz/README.md says how to build the instrumented module and
run it.
"""

from __future__ import annotations

import itertools
import json
import logging
import sys
import tempfile
from pathlib import Path

import atheris

HERE = Path(__file__).resolve().parent
sys.path[:0] = [str(HERE), str(HERE.parent / "tests")]

import zuclass  # noqa: E402
from support import cdb  # noqa: E402
from support.rendering import objects_text  # noqa: E402

import node_table  # noqa: E402
import seeds  # noqa: E402

WORK = Path(tempfile.mkdtemp(prefix="zuclass-fuzz-"))
INPUT = WORK / "input"
OUTPUT = WORK / "output.cdb"
MERGED = WORK / "merged.cdb"

# Walks that must end well before this (base chains, nesting).
LIMIT = 10_000

# The specified internal failures that a damaged class table can lead to:
# create_class on a field of unknown kind, a class or field without a name,
# a stored name that is not UTF-8 in XML. Objects of the well-formed table
# of the object target must never raise them.
TABLE_FAULTS = {
    "Found a unknown field....zuclass::python_wrappers",
    "the object's class has no name in the class table",
    "a field has no name in the class table",
    "a base-class field has no name in the class table",
    "the XML text is not valid UTF-8",
}


class Finding(AssertionError):
    pass


def node_table_files() -> tuple[zuclass.ZUBinaryFileReader, zuclass.ZUBinaryFileWriter]:
    source, target = WORK / "node.xml", WORK / "node.cdb"
    source.write_text(node_table.xml(), encoding="utf-8")
    zuclass.convert_xml_to_cdb(str(source), str(target))
    table = zuclass.load_classes(str(target))
    return zuclass.ZUBinaryFileReader(table), zuclass.ZUBinaryFileWriter(table)


NODE_READER = NODE_WRITER = None
WRITTEN = WORK / "written.bin"


def remove(*paths: Path) -> None:
    for path in paths:
        try:
            path.unlink()
        except FileNotFoundError:
            pass


# ------------------------------------------------------- using the results


def use_value(value, depth: int) -> None:
    if depth > LIMIT:
        raise Finding("values nested without end")
    if isinstance(value, list):
        for item in value:
            use_value(item, depth + 1)
    elif type(value).__name__ == "PyZUDynamicClass":
        use_object(value, depth + 1)
    elif isinstance(value, zuclass.UnknownClass):
        str(value), repr(value), value.id(), value.data(), value.is_known()
    elif value is not None:
        str(value), repr(value)


def use_object(obj, depth: int = 0) -> None:
    str(obj), repr(obj), list(obj)
    obj.base_name(), obj.is_known()
    bases = list(itertools.islice(obj.base_class_iter(), LIMIT))
    if len(bases) == LIMIT:
        raise Finding("base_class_iter did not end")
    current = obj
    for _ in range(LIMIT):
        try:
            current = current.into_base()
        except AttributeError:
            break  # an object holds only its own class's fields
        if current is None:
            break
    else:
        raise Finding("into_base did not end")
    for i in range(3):
        obj.field_flags_by_index(i)
    obj.field_flags("f0"), obj.field_flags("m_id")
    if hasattr(obj, "__unknownfields__"):
        obj.has_unknown_fields(), obj.unknown_fields()
    obj.class_name(), obj.to_json(), obj.to_xml()
    if depth == 0:
        for name, value in list(obj):
            use_value(value, depth)


def use_table(table_path: Path) -> None:
    table = zuclass.load_classes(str(table_path))
    try:
        database = cdb.decode(table_path.read_bytes())
    except Exception:
        return
    # Two fields of one name share one attribute, which then holds the value
    # of the later one: the renderings may find a value of the wrong kind
    # in the other, a specified internal failure.
    shared_names = any(len({f.name for f in c.fields}) < len(c.fields) for c in database.classes)
    for cls in database.classes[:64]:
        try:
            obj = table.create_class_by_id(cls.id)
            if obj is not None:
                use_object(obj)
        except zuclass.InternalError as error:
            if str(error) not in TABLE_FAULTS and not (shared_names and str(error).startswith("Failed ")):
                raise
    try:
        zuclass.merge_cdb_defs(str(table_path), str(table_path), str(MERGED))
    except OSError:
        pass
    remove(MERGED)
    # A database differs from nothing but itself, and the diff is plain data.
    itself = zuclass.diff_cdb(str(table_path), str(table_path))
    if not itself["same"]:
        raise Finding(f"a database differs from itself: {json.dumps(itself)[:300]}")
    node_table_path = WORK / "node.cdb"
    if node_table_path.exists():
        json.dumps(zuclass.diff_cdb(str(table_path), str(node_table_path)))


# ------------------------------------------------------------------ readers


def class_xml(data: bytes) -> None:
    if not data:
        return
    INPUT.write_bytes(data[1:])
    mode = zuclass.Mode.Quorin if data[0] & 1 else zuclass.Mode.Velmor
    remove(OUTPUT)
    try:
        zuclass.convert_xml_to_cdb(str(INPUT), str(OUTPUT), mode)
    except OSError:
        return
    if OUTPUT.exists():
        use_table(OUTPUT)


def class_db(data: bytes) -> None:
    INPUT.write_bytes(data)
    try:
        use_table(INPUT)
    except OSError:
        pass


# A file that stores enums by name may hold a name its definition lacks;
# the reader keeps it as text and the writer refuses it, naming the field.
NOT_IN_DEFINITION = ("is not a value of the field's definition", "has no name in the field's definition")


def write_back(result) -> None:
    """Whatever was decoded writes back and reads back the same, or is
    refused for a value its definition lacks."""
    try:
        data = NODE_WRITER.to_bytes(result)
    except ValueError as error:
        if any(reason in str(error) for reason in NOT_IN_DEFINITION):
            return
        raise
    WRITTEN.write_bytes(data)
    again = NODE_READER.read_file(str(WRITTEN))
    if repr(again) != repr(result):
        raise Finding(f"written back differently: {repr(result)[:200]} became {repr(again)[:200]}")
    # Its editable document packs back to the same bytes.
    if NODE_WRITER.to_bytes(NODE_WRITER.from_document(NODE_WRITER.to_document(result))) != data:
        raise Finding(f"the document of {repr(result)[:200]} packs to other bytes")


class Records(logging.Handler):
    """The module's records while a rendering is compared."""

    def __init__(self) -> None:
        super().__init__(logging.NOTSET)
        self.records: list[tuple[str, int, str]] = []

    def emit(self, record: logging.LogRecord) -> None:
        self.records.append((record.name, record.levelno, record.getMessage()))


RECORDS = Records()


def rendered(render) -> tuple:
    """The text or the failure of a rendering, and what it logged."""
    RECORDS.records.clear()
    try:
        result = render()
    except (Exception, zuclass.InternalError) as error:
        result = (type(error).__name__, error.args, getattr(error, "__notes__", None))
    return result, list(RECORDS.records)


def check_rendering(data: bytes) -> None:
    """The file rendered from its decoded values reads as its objects render."""
    logger = logging.getLogger("zuclass")
    logger.addHandler(RECORDS)
    try:
        for fmt in ("json", "jsonl", "xml"):
            expected = rendered(lambda: objects_text(NODE_READER.read_bytes(data), fmt))
            got = rendered(lambda: NODE_READER.render_bytes(data, fmt))
            if got != expected:
                raise Finding(f"render_bytes({fmt!r}) differs: {str(got)[:300]} instead of {str(expected)[:300]}")
    finally:
        logger.removeHandler(RECORDS)


def read_outcome(read) -> str:
    try:
        return repr(read())
    except OSError as error:
        return f"{type(error).__name__}{error.args}"


def declares_huge_body(data: bytes) -> bool:
    """A compressed file declaring more than 16 MB: its zeros may be claimed
    by a size field and then held as bytes (as specified), which costs
    time in proportion and teaches nothing; the native target skips these
    too."""
    return (len(data) >= 13 and data[:4] == b"BINd" and data[4] & 0x8 != 0 and data[8] != 0
            and int.from_bytes(data[9:13], "little", signed=True) > 1 << 24)


def objects(data: bytes) -> None:
    global NODE_READER, NODE_WRITER
    if NODE_READER is None:
        NODE_READER, NODE_WRITER = node_table_files()
    INPUT.write_bytes(data)
    results = []
    if not declares_huge_body(data):
        outcome = read_outcome(lambda: NODE_READER.read_file(str(INPUT)))
        if read_outcome(lambda: NODE_READER.read_bytes(data)) != outcome:
            raise Finding("read_bytes and read_file differ")
        check_rendering(data)
        try:
            results.append(NODE_READER.read_file(str(INPUT)))
        except OSError:
            pass
    if data:
        INPUT.write_bytes(data[1:])
        try:
            results.append(NODE_READER.read_raw_file(str(INPUT), data[0]))
        except OSError:
            pass
    for result in results:
        write_back(result)
        use_value(result, 0)
        if type(result).__name__ == "PyZUDynamicClass":
            use_object(result)
        if zuclass.diff_objects(result, result):
            raise Finding("an object differs from itself")
    if len(results) == 2:
        zuclass.diff_objects(*results)


def game_files(data: bytes) -> None:
    INPUT.write_bytes(data)
    for parse in (zuclass.parse_nav, zuclass.parse_poi):
        try:
            parsed = parse(str(INPUT))
        except OSError as error:
            if type(error) is not OSError:
                raise Finding(f"{parse.__name__} raised {type(error).__name__}, not OSError")
            continue
        str(parsed), repr(parsed), parsed.to_json()
        for name in dir(parsed):
            if not name.startswith("_"):
                getattr(parsed, name)


READERS = {"class_xml": class_xml, "class_db": class_db, "object": objects, "game_files": game_files}


def test_one_input(data: bytes) -> None:
    if not data:
        return
    READERS[seeds.TARGETS[data[0] % len(seeds.TARGETS)]](data[1:])


def main() -> None:
    # Every record is built (debug included) and handled, but not printed.
    logger = logging.getLogger("zuclass")
    logger.setLevel(logging.DEBUG)
    logger.addHandler(logging.NullHandler())
    logger.propagate = False
    atheris.Setup(sys.argv, test_one_input)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
