"""Errors that say where, paths of any os.PathLike, and reads from memory."""

import os
import pathlib

import pytest

import zuclass
from support.class_xml import document, klass, prop as xprop, write
from support.object_stream import Bits, bind_file, obj, prop, stream
from zuclass import hash_field_type, vel_hash_string

BOX = vel_hash_string("class Box")
H_N = hash_field_type("m_n", "unsigned int")
H_NAME = hash_field_type("m_name", "std::string")
SCHEMA = document(klass("class Box", xprop("m_n", "unsigned int"), xprop("m_name", "std::string")))


def box(n=7, name=None):
    props = [prop(H_N, Bits().u(n, 32))]
    if name is not None:
        props.append(prop(H_NAME, name))
    return stream(obj(BOX, *props))


@pytest.fixture(scope="module")
def db(tmp_path_factory):
    folder = tmp_path_factory.mktemp("db")
    path = folder / "classes.cdb"
    zuclass.convert_xml_to_cdb(write(folder / "classes.xml", SCHEMA), path)
    return path


@pytest.fixture
def reader(db):
    return zuclass.ZUBinaryFileReader(zuclass.load_classes(db))


# A string that claims 200 bytes and has 2: decoding stops inside m_name.
CUT_STRING = bind_file(box(name=Bits().u(200, 16).u(0x41, 8).u(0x42, 8)))


@pytest.mark.parametrize("compressed", [False, True], ids=["plain", "compressed"])
def test_a_failed_read_says_where_it_stopped(reader, tmp_path, compressed):
    data = bind_file(box(name=Bits().u(200, 16).u(0x41, 8).u(0x42, 8)), flags=0x8 if compressed else 0,
                     compressed=compressed)
    path = tmp_path / "cut.bin"
    path.write_bytes(data)
    for read, source in ((lambda: reader.read_file(path), str(path)), (lambda: reader.read_bytes(data), "the bytes given")):
        with pytest.raises(OSError) as info:
            read()
        # The message and arguments stay exactly as they were.
        assert info.value.args == ("failed to fill whole buffer",)
        assert str(info.value) == "failed to fill whole buffer"
        [note] = info.value.__notes__
        body = " of the inflated body" if compressed else ""
        assert note.startswith(f"while reading {source}: stopped at bit ")
        assert note.endswith(f"{body} in field m_name of class Box")


def test_notes_of_the_other_readers(tmp_path, db):
    bad_db = tmp_path / "bad.cdb"
    bad_db.write_bytes(db.read_bytes()[:40])
    # The offset is where the item that ran out began.
    with pytest.raises(OSError) as info:
        zuclass.load_classes(bad_db)
    [note] = info.value.__notes__
    prefix = f"while loading {bad_db}: stopped at byte "
    assert note.startswith(prefix) and 30 < int(note[len(prefix):]) <= 40

    with pytest.raises(OSError) as info:
        zuclass.merge_cdb_defs(db, bad_db, tmp_path / "out.cdb")
    assert info.value.__notes__ == [note.replace(f"while loading {bad_db}:", f"while merging: in {bad_db},")]

    xml = write(tmp_path / "bad.xml", document(klass("class A", xprop("m", "int", Flags="x"))))
    with pytest.raises(OSError, match="Not a valid u32 value") as info:
        zuclass.convert_xml_to_cdb(xml, tmp_path / "a.cdb")
    [note] = info.value.__notes__
    assert note.startswith(f"while converting {xml}: at line ")

    missing = tmp_path / "missing.nav"
    with pytest.raises(OSError) as info:
        zuclass.parse_nav(missing)
    assert info.value.__notes__ == [f"while reading {missing}"]


class Located:
    """A path-like that is not a pathlib path."""

    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


@pytest.mark.parametrize("wrap", [pathlib.Path, lambda p: Located(str(p)), lambda p: Located(str(p).encode())],
                         ids=["Path", "str-fspath", "bytes-fspath"])
def test_every_path_takes_a_path_like(tmp_path, db, wrap):
    xml = write(tmp_path / "classes.xml", SCHEMA)
    zuclass.convert_xml_to_cdb(wrap(xml), wrap(tmp_path / "a.cdb"))
    zuclass.merge_cdb_defs(wrap(db), wrap(tmp_path / "a.cdb"), wrap(tmp_path / "m.cdb"))
    table = zuclass.load_classes(wrap(tmp_path / "m.cdb"))
    assert type(zuclass.DynamicClassTable(wrap(db))) is zuclass.DynamicClassTable
    reader = zuclass.ZUBinaryFileReader(table)
    (tmp_path / "o.bin").write_bytes(bind_file(box(3)))
    (tmp_path / "o.raw").write_bytes(box(4))
    assert reader.read_file(wrap(tmp_path / "o.bin")).m_n == 3
    assert reader.read_raw_file(wrap(tmp_path / "o.raw")).m_n == 4
    obj = reader.read_file(wrap(tmp_path / "o.bin"))
    writer = zuclass.ZUBinaryFileWriter(table)
    writer.write_file(obj, wrap(tmp_path / "w.bin"))
    assert reader.read_file(tmp_path / "w.bin").m_n == 3


def test_a_path_like_failing_is_a_type_error():
    class Broken:
        def __fspath__(self):
            return 7

    with pytest.raises(TypeError, match="^argument 'client_defs': "):
        zuclass.load_classes(Broken())


@pytest.mark.parametrize(
    "data, raw, options",
    [
        (bind_file(box(5)), False, 0),
        (bind_file(box(5), flags=0x8, compressed=True), False, 0),
        (b"not an object file", False, 0),
        (box(6), True, 0),
        (bind_file(box(name=Bits().u(200, 16))), False, 0),
        (b"", True, 0),
    ],
    ids=["plain", "compressed", "no-magic", "raw", "cut", "raw-empty"],
)
def test_bytes_read_as_the_file_would(reader, tmp_path, data, raw, options):
    path = tmp_path / "f.bin"
    path.write_bytes(data)

    def outcome(read):
        try:
            result = read()
        except OSError as error:
            return type(error), error.args
        return None if result is None else result.to_json()

    if raw:
        from_file = outcome(lambda: reader.read_raw_file(path, options))
        results = [outcome(lambda: reader.read_raw_bytes(view, options=options))
                   for view in (data, bytearray(data), memoryview(data))]
    else:
        from_file = outcome(lambda: reader.read_file(path))
        results = [outcome(lambda: reader.read_bytes(view)) for view in (data, bytearray(data), memoryview(data))]
    assert results == [from_file] * 3


def test_read_bytes_takes_only_bytes_like(reader):
    with pytest.raises(TypeError, match="^argument 'data': a bytes-like object is required, not 'str'$"):
        reader.read_bytes("BINd")
    with pytest.raises(TypeError):
        reader.read_raw_bytes(b"", options="x")


def test_a_path_like_opens_a_name_that_is_not_utf8(reader, tmp_path):
    name = os.fsdecode(b"caf\xe9.bin")  # held in a str as a surrogate escape
    (tmp_path / name).write_bytes(bind_file(box(8)))
    assert reader.read_file(tmp_path / name).m_n == 8
    assert reader.read_file(Located(os.fsencode(tmp_path / name))).m_n == 8
    with pytest.raises(UnicodeEncodeError):  # a str stays text, as before
        reader.read_file(str(tmp_path / name))
