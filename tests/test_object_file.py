"""Object files ("BINd", optionally zlib-compressed) and the ZUBinaryFileReader
surface: arguments, results, errors, lifetime and re-entrant use."""

import gc
import logging
import os
import re
import zlib

import pytest

import zuclass
from support.class_xml import document, enum, klass, prop as xprop, write
from support.object_stream import Bits, bind_file, null, obj, prop, stream
from support.workspace import limits_address_space, posix_only, run_child
from zuclass import hash_field_type, vel_hash_string

LOGGER = "zuclass.bin_xml.deserialize"
# The module asks a logger once per level whether it is enabled and keeps
# the answer, so warnings must be open before the first record.
logging.getLogger(LOGGER).setLevel(logging.WARNING)

EOF = "failed to fill whole buffer"
BOX = vel_hash_string("class Box")
H_N = hash_field_type("m_n", "unsigned int")
H_ITEMS = hash_field_type("m_items", "unsigned char")
H_KIND = hash_field_type("m_kind", "enum Kind")

SCHEMA = document(
    klass(
        "class Box",
        xprop("m_n", "unsigned int"),
        xprop("m_items", "unsigned char", Container="Vector"),
        xprop("m_kind", "enum Kind", enum("enum Kind", ("A", "1"), ("B", "2"))),
    )
)


def box(n=7, size=None):
    return stream(obj(BOX, prop(H_N, Bits().u(n, 32)), size=size))


# Compact counts and enums by name: read right only with options 0x2 and 0x4.
COMPACT_BY_NAME = stream(obj(
    BOX,
    prop(H_ITEMS, Bits().prefix(3, compact=True).u(1, 8).u(2, 8).u(3, 8)),
    prop(H_KIND, Bits().string("B", compact=True)),
))


def convert(directory):
    path = directory / "classes.cdb"
    zuclass.convert_xml_to_cdb(str(write(directory / "classes.xml", SCHEMA)), str(path))
    return path


@pytest.fixture(scope="module")
def table(tmp_path_factory):
    return zuclass.load_classes(str(convert(tmp_path_factory.mktemp("classes"))))


@pytest.fixture
def reader(table):
    return zuclass.ZUBinaryFileReader(table)


@pytest.fixture
def files(tmp_path):
    names = iter(range(1000))

    def make(data: bytes) -> str:
        path = tmp_path / f"f{next(names)}.bin"
        path.write_bytes(data)
        return str(path)

    return make


def deserialize_records(logs):
    return [r.getMessage() for r in logs.records if r.name == LOGGER]


# ---------------------------------------------------------------- container


@pytest.mark.parametrize(
    "data",
    [
        bind_file(box()),
        bind_file(box() + b"bytes after the object are ignored"),
        bind_file(box(), flags=0x8),  # marker 0: plain body from byte 9
        bind_file(box(), flags=0x8, compressed=True),
        bind_file(box(), flags=0x8, compressed=True, marker=0xFF),
        bind_file(box(), flags=0x8 | 0x1 | 0xF0000, compressed=True),  # other bits change nothing
        bind_file(box(), flags=0x8, compressed=True, packed=zlib.compress(box(), 0)),
        # inflated past the object: the declared size covers the object only
        bind_file(box(), flags=0x8, compressed=True, packed=zlib.compress(box() + b"junk")),
    ],
    ids=["plain", "trailing", "marker-0", "compressed", "marker-ff", "other-flags", "stored", "longer-stream"],
)
def test_object_file_forms(reader, files, logs, data):
    o = reader.read_file(files(data))
    assert o.class_name() == "class Box"
    assert (o.m_n, o.__unknownfields__) == (7, {})
    assert deserialize_records(logs) == []


@pytest.mark.parametrize("compressed", [False, True])
def test_the_flags_are_the_read_options(reader, files, compressed):
    flags = 0x2 | 0x4 | (0x8 if compressed else 0)
    o = reader.read_file(files(bind_file(COMPACT_BY_NAME, flags=flags, compressed=compressed)))
    assert (o.m_items, o.m_kind) == ([1, 2, 3], "B")


@pytest.mark.parametrize(
    "data, expected",
    [
        # the declared size exceeds the inflated body: zeros follow, unread
        (bind_file(box(), flags=0x8, compressed=True, declared_size=len(box()) + 100), (7, {})),
        # ... unless the object claims them: 64 zero bits are an empty
        # property of hash 0
        (bind_file(box(size=32 + 96 + 64), flags=0x8, compressed=True, declared_size=len(box()) + 8), (7, {0: b""})),
        # ... all of them: millions of empty properties of hash 0
        (bind_file(box(size=2**32 - 1), flags=0x8, compressed=True, declared_size=2**31 - 1), (7, {0: b""})),
        # a stored stream cut inside its data: what arrived, then zeros
        (bind_file(box(0x01020304), flags=0x8, compressed=True, packed=zlib.compress(box(0x01020304), 0)[:-6]),
         (0x0304, {})),
    ],
    ids=["zero-fill", "zero-fill-read", "zero-fill-huge", "cut-stream"],
)
def test_short_compressed_bodies_are_zero_filled(reader, files, logs, data, expected):
    o = reader.read_file(files(data))
    assert (o.m_n, o.__unknownfields__) == expected
    # zero-filled, but never silently
    (warning,) = deserialize_records(logs)
    assert re.fullmatch(r"compressed body inflated to \d+ bytes of the \d+ declared; the rest reads as zeros", warning)


def test_a_body_inflated_to_its_declared_size_is_not_warned_about(reader, files, logs):
    reader.read_file(files(bind_file(box(), flags=0x8, compressed=True)))
    assert deserialize_records(logs) == []


def test_lists_are_not_filled_from_the_zeros(reader, files):
    # A count the stored bytes could never hold fails, as it does in an
    # uncompressed file, instead of reading millions of zeros.
    body = stream(obj(BOX, prop(H_ITEMS, Bits().u(2**24, 32)), size=2**32 - 1))
    with pytest.raises(OSError) as info:
        reader.read_file(files(bind_file(body, flags=0x8, compressed=True, declared_size=2**31 - 1)))
    assert info.value.args == (EOF,)


@limits_address_space
def test_a_huge_declared_size_reserves_nothing(tmp_path):
    # Under a 1 GiB address-space limit a 2 GiB declared body must read like
    # any other short one: the zeros are not stored.
    path = tmp_path / "huge.bin"
    path.write_bytes(bind_file(box(), flags=0x8, compressed=True, declared_size=2**31 - 1))
    script = (
        "import logging, resource, sys, zuclass\n"
        "logging.disable(logging.CRITICAL)\n"
        "table = zuclass.load_classes(sys.argv[1])\n"
        "resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))\n"
        "o = zuclass.ZUBinaryFileReader(table).read_file(sys.argv[2])\n"
        "print(o.m_n, o.__unknownfields__)\n"
    )
    assert run_child(script, convert(tmp_path), path) == "7 {}"


@posix_only
def test_other_threads_run_while_a_file_is_read(tmp_path):
    # Opening a named pipe blocks until a writer opens it; the writer is
    # another thread of the same interpreter, which can only run if the read
    # lets go of the interpreter lock. Held, the child would hang.
    pipe = tmp_path / "pipe"
    os.mkfifo(pipe)
    script = (
        "import sys, threading, zlib, zuclass\n"
        "table = zuclass.load_classes(sys.argv[1])\n"
        "data = bytes.fromhex(sys.argv[3])\n"
        "def feed():\n"
        "    with open(sys.argv[2], 'wb') as f:\n"
        "        f.write(data)\n"
        "writer = threading.Thread(target=feed)\n"
        "writer.start()\n"
        "o = zuclass.ZUBinaryFileReader(table).read_file(sys.argv[2])\n"
        "writer.join()\n"
        "print(o.m_n)\n"
    )
    data = bind_file(box(), flags=0x8, compressed=True)
    assert run_child(script, convert(tmp_path), pipe, data.hex()) == "7"


@pytest.mark.parametrize(
    "data",
    [
        bind_file(box(size=32 + 96 + 64), flags=0x8, compressed=True),
        bind_file(box(), flags=0x8, compressed=True, declared_size=len(box()) - 1),
        bind_file(box(), flags=0x8, compressed=True, declared_size=0),
    ],
    ids=["claims-more", "declared-short", "declared-zero"],
)
def test_bodies_longer_than_declared_are_cut(reader, files, data):
    with pytest.raises(OSError) as info:
        reader.read_file(files(data))
    assert info.value.args == (EOF,)


def with_dictionary(data):
    packer = zlib.compressobj(zdict=b"a preset dictionary")
    return packer.compress(data) + packer.flush()


def bad_checksum(data):
    packed = zlib.compress(data)
    return packed[:-1] + bytes([packed[-1] ^ 1])


@pytest.mark.parametrize(
    "packed, message",
    [
        (b"not a zlib stream", "deflate decompression error"),
        (bad_checksum(box()), "deflate decompression error"),
        (zlib.compress(box())[2:], "deflate decompression error"),  # raw deflate, no header
        (with_dictionary(box()), "deflate decompression error: requires a dictionary"),
    ],
    ids=["garbage", "checksum", "no-header", "dictionary"],
)
def test_broken_compressed_bodies(reader, files, packed, message):
    with pytest.raises(OSError) as info:
        reader.read_file(files(bind_file(box(), flags=0x8, compressed=True, packed=packed)))
    assert type(info.value) is OSError
    assert info.value.args == (message,)


@pytest.mark.parametrize("size", [-1, -(2**31)])
def test_a_negative_declared_size_fails(reader, files, size):
    with pytest.raises(OSError) as info:
        reader.read_file(files(bind_file(box(), flags=0x8, compressed=True, declared_size=size)))
    assert info.value.args == (f"declared uncompressed size is negative: {size}",)


@pytest.mark.parametrize(
    "data",
    [b"", b"BIN", b"BINd", b"BINd\0\0\0", b"BINd\x08\0\0\0", b"BINd\x08\0\0\0\x01\x14\0\0", b"BINd\0\0\0\0\x44\x33"],
    ids=["empty", "magic-cut", "magic-only", "flags-cut", "no-marker", "size-cut", "body-cut"],
)
def test_cut_headers_fail(reader, files, data):
    with pytest.raises(OSError) as info:
        reader.read_file(files(data))
    assert info.value.args == (EOF,)


@pytest.mark.parametrize("data", [box(), b"ABCD", b"BINDxxxxxx", b"dNIB" + bytes(4)])
def test_files_without_the_magic_are_not_object_files(reader, files, logs, data):
    assert reader.read_file(files(data)) is None
    assert deserialize_records(logs) == []


def test_read_raw_file_decodes_what_read_file_declines(reader, files):
    path = files(box())
    assert reader.read_file(path) is None
    assert reader.read_raw_file(path).m_n == 7


def test_read_raw_file_ignores_the_header_and_compression(reader, files):
    # "BINd" is taken as a class id and the flags word 8 as its size.
    u = reader.read_raw_file(files(bind_file(box(), flags=0x8, compressed=True)), 8)
    assert (type(u).__name__, u.id(), u.data()) == ("UnknownClass", 0x644E4942, b"")


@pytest.mark.parametrize(
    "body, check",
    [
        (stream(null()), lambda r: r is None),
        (stream(obj(0x12345678, Bits().raw(b"\x01\xab"))),
         lambda r: (r.is_known(), r.id(), r.data(), repr(r)) == (False, 0x12345678, b"\x01\xab",
                                                                  "{'class_id': 305419896, 'data':[1, AB]}")),
    ],
    ids=["null", "unknown"],
)
@pytest.mark.parametrize("compressed", [False, True])
def test_roots_that_are_not_known_objects(reader, files, body, check, compressed):
    assert check(reader.read_file(files(bind_file(body, flags=0x8 if compressed else 0, compressed=compressed))))
    assert check(reader.read_raw_file(files(body)))


# ------------------------------------------------------------ reader surface


def test_signatures():
    reader_type = zuclass.ZUBinaryFileReader
    assert reader_type.__text_signature__ == "(table)"
    assert reader_type.read_file.__text_signature__ == "($self, path)"
    assert reader_type.read_raw_file.__text_signature__ == "($self, path, options=0)"


@pytest.mark.parametrize(
    "call, exception, message",
    [
        (lambda r, p: zuclass.ZUBinaryFileReader("classes.cdb"), TypeError,
         "argument 'table': 'str' object cannot be converted to 'DynamicClassTable'"),
        (lambda r, p: zuclass.ZUBinaryFileReader(table=None), TypeError,
         "argument 'table': 'NoneType' object cannot be converted to 'DynamicClassTable'"),
        (lambda r, p: r.read_file(p.encode()), TypeError, "argument 'path': 'bytes' object cannot be converted to 'PyString'"),
        (lambda r, p: r.read_raw_file(path=None), TypeError,
         "argument 'path': 'NoneType' object cannot be converted to 'PyString'"),
        (lambda r, p: r.read_raw_file(p, -1), OverflowError, "out of range integral type conversion attempted"),
        (lambda r, p: r.read_raw_file(p, options=2**32), OverflowError, "out of range integral type conversion attempted"),
    ],
    ids=["table-path", "table-none", "path-bytes", "path-none", "options-negative", "options-too-big"],
)
def test_argument_errors(reader, files, call, exception, message):
    with pytest.raises(exception) as info:
        call(reader, files(box()))
    assert type(info.value) is exception
    assert str(info.value) == message


def test_options_must_be_an_integer(reader, files):
    with pytest.raises(TypeError, match="options"):
        reader.read_raw_file(files(box()), "4")


def test_options_by_position_and_keyword(reader, files):
    path = files(COMPACT_BY_NAME)
    for o in (reader.read_raw_file(path, 6), reader.read_raw_file(path, options=6),
              reader.read_raw_file(path=path, options=0xFFFFFFFF)):
        assert (o.m_items, o.m_kind) == ([1, 2, 3], "B")
    # bits other than 0x2 and 0x4 change nothing
    plain = files(box())
    assert reader.read_raw_file(plain).m_n == reader.read_raw_file(plain, 0xFFFFFFF9).m_n == 7


@pytest.mark.parametrize("method", ["read_file", "read_raw_file"])
def test_a_missing_file(reader, tmp_path, method):
    with pytest.raises(FileNotFoundError) as info:
        getattr(reader, method)(str(tmp_path / "missing.bin"))
    assert str(info.value) == "No such file or directory (os error 2)"


def test_the_reader_keeps_its_table_alive(tmp_path, files):
    cdb_path = convert(tmp_path)
    table = zuclass.load_classes(str(cdb_path))
    reader = zuclass.ZUBinaryFileReader(table=table)
    del table
    gc.collect()
    cdb_path.unlink()
    path = files(bind_file(box()))
    o = reader.read_file(path)
    assert (o.class_name(), o.m_n) == ("class Box", 7)
    # and the objects keep it in turn
    del reader
    gc.collect()
    assert o.class_name() == "class Box"
    assert o.field_flags("m_n") is not None


def test_every_call_reads_the_file_anew(reader, files):
    path = files(bind_file(stream(obj(BOX, prop(H_ITEMS, Bits().prefix(1).u(5, 8))))))
    first, second = reader.read_file(path), reader.read_file(path)
    assert first is not second and first.m_items is not second.m_items
    first.m_items.append(6)
    assert second.m_items == [5]
    with open(path, "wb") as f:
        f.write(bind_file(box(9)))
    assert reader.read_file(path).m_n == 9


class ReadingHandler(logging.Handler):
    """Reads files from inside a warning, as a careless handler might."""

    def __init__(self, calls):
        super().__init__()
        self.calls = calls
        self.outcomes = []

    def emit(self, record):
        for call in self.calls:
            try:
                self.outcomes.append(call())
            except BaseException as error:  # the module's internal failure is no Exception
                self.outcomes.append(type(error))


def test_a_read_from_a_warning_handler(reader, files):
    # The outer read warns mid-object ("Failed to find enum value": "m_n" is
    # a known name but not an option); the handler reads again through both
    # entry points. Only the one whose buffer is in use is refused, and the
    # outer read finishes with its own data.
    outer = files(stream(obj(BOX, prop(H_KIND, Bits().string("m_n")), prop(H_N, Bits().u(7, 32)))))
    other_raw, other_file = files(box(1)), files(bind_file(box(2)))
    handler = ReadingHandler([lambda: reader.read_raw_file(other_raw).m_n, lambda: reader.read_file(other_file).m_n])
    logger = logging.getLogger(LOGGER)
    logger.addHandler(handler)
    try:
        o = reader.read_raw_file(outer, 4)
    finally:
        logger.removeHandler(handler)
    assert handler.outcomes == [zuclass.InternalError, 2]
    assert (o.m_kind, o.m_n) == ("m_n", 7)
    # the buffer is free again afterwards
    assert reader.read_raw_file(other_raw).m_n == 1
