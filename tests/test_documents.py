"""Editable documents: ZUBinaryFileWriter.to_document / from_document and
the `zuclass unpack` / `zuclass pack` commands.

The contract: for every object file, packing its unpacked document gives
exactly the bytes the writer gives for the object read from it; an edited
document packs to an object that reads back with exactly that change; a
mistake in a document is one ValueError naming the field path, the line and
column, and what was expected, and nothing is written for it."""

import json
import re
import struct

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import zuclass
from support.class_xml import document, enum, klass, prop, write
from support.object_stream import Bits, bind_file, obj, prop as sprop, stream
from support.rendering import CASES, all_classes, make
from support.tables import from_xml
from support.workspace import run_command as run
from test_object_writer import OPTIONS, make_object, schema, tables

COMBINATIONS = [(options, compress) for options in OPTIONS for compress in (False, True)]


@pytest.fixture(scope="module")
def table(tmp_path_factory):
    return from_xml(tmp_path_factory.mktemp("kinds"), *all_classes())


@pytest.fixture(scope="module")
def writer(table):
    return zuclass.ZUBinaryFileWriter(table)


@pytest.fixture(scope="module")
def reader(table):
    return zuclass.ZUBinaryFileReader(table)


def through_document(writer, obj):
    return writer.from_document(writer.to_document(obj))


def writable(writer, obj, options, compress):
    try:
        return writer.to_bytes(obj, options, compress)
    except (TypeError, ValueError):
        return None


# ------------------------------------------------------------------ round trips


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.id)
def test_every_kind_comes_back_to_its_bytes(table, writer, reader, case):
    """Each value of each kind, read from a file of every option
    combination, packs back to the writer's bytes for it."""
    for options, compress in COMBINATIONS:
        data = writable(writer, make(table, case.kind, case.value), options, compress)
        if data is None:
            continue  # a value the writer refuses is in no file
        read = reader.read_bytes(data)
        assert writer.to_bytes(through_document(writer, read)) == writer.to_bytes(read), (options, compress)


def test_objects_nulls_unknown_classes_and_unknown_fields(tmp_path, writer, reader):
    box = zuclass.vel_hash_string("class Box")
    h_n = zuclass.hash_field_type("m_n", "unsigned int")
    table = from_xml(tmp_path, klass("class Box", prop("m_n", "unsigned int"), prop("m_child", "class Box*")))
    w, r = zuclass.ZUBinaryFileWriter(table), zuclass.ZUBinaryFileReader(table)
    # a child of a class the table lacks, a property the class lacks (its
    # length not a whole number of bytes), compressed with options
    child = Bits().u(0x12345678, 32).u(32 + 16, 32).raw(b"\x01\xab")
    unknown_prop = sprop(0xABCDEF01, Bits().u(5, 3))
    data = bind_file(stream(obj(box, sprop(h_n, Bits().u(7, 32)), unknown_prop,
                                sprop(zuclass.hash_field_type("m_child", "class Box*"), child))),
                     flags=0x8, compressed=True)
    read = r.read_bytes(data)
    text = w.to_document(read)
    doc = json.loads(text)
    assert doc["$file"] == {"options": 8, "compression": 1}
    assert doc["$class"] == "class Box" and doc["m_n"] == 7
    assert doc["m_child"] == {"$unknown_class": "0x12345678", "$data": "01ab", "$size": 48}
    assert list(doc["$unknown"]) == ["0xabcdef01"]
    assert w.to_bytes(w.from_document(text)) == w.to_bytes(read)
    assert w.to_document(None) == "null\n" and w.from_document("null") is None
    unknown_root = r.read_bytes(bind_file(stream(child)))
    assert w.to_bytes(through_document(w, unknown_root)) == w.to_bytes(unknown_root)


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture,
                                                                 HealthCheck.too_slow])
@given(data=st.data())
def test_generated_tables_round_trip(tmp_path_factory, data):
    classes = data.draw(tables())
    table = from_xml(tmp_path_factory.mktemp("t"), *schema(classes))
    writer, reader = zuclass.ZUBinaryFileWriter(table), zuclass.ZUBinaryFileReader(table)
    options = data.draw(st.sampled_from(OPTIONS))
    written = writer.to_bytes(make_object(data.draw, table, classes, 0, bool(options & 4)), options,
                              data.draw(st.booleans()))
    read = reader.read_bytes(written)
    assert writer.to_bytes(through_document(writer, read)) == writer.to_bytes(read)


# NaN payloads, and the largest and smallest floats (whose shortest texts
# read as doubles just beyond them).
@pytest.mark.parametrize("bits", [0x7FC00001, 0xFFC00000, 0x7F800001, 0x7FC00000, 0x7F7FFFFF, 0xFF7FFFFF, 0x00000001])
def test_float_bits_come_back(table, writer, reader, bits):
    value = struct.unpack("<f", struct.pack("<I", bits))[0]
    read = reader.read_bytes(writer.to_bytes(make(table, "F32", value)))
    assert writer.to_bytes(through_document(writer, read)) == writer.to_bytes(read)


# ------------------------------------------------------------------ edits

EDIT_TABLE = (
    klass("class Item", prop("m_damage", "int", Flags="8"), prop("m_weight", "float", Flags="8"),
          prop("m_name", "std::string", Flags="8"),
          prop("m_kind", "enum Kind", enum("enum Kind", ("A", "1"), ("B", "2")), Flags="8"),
          prop("m_flags", "unsigned int", enum(None, ("X", "1"), ("Y", "2")), Flags=str(8 | 0x100000)),
          prop("m_at", "class Vector3D", Flags="8"), prop("m_tags", "unsigned short", Container="Vector", Flags="8"),
          prop("m_child", "class Item*", Flags="8")),
)


@pytest.fixture(scope="module")
def items(tmp_path_factory):
    table = from_xml(tmp_path_factory.mktemp("items"), *EDIT_TABLE)
    writer, reader = zuclass.ZUBinaryFileWriter(table), zuclass.ZUBinaryFileReader(table)
    item = table.create_class("class Item")
    item.m_damage, item.m_weight, item.m_name, item.m_kind, item.m_flags = 10, 0.5, "axe", "A", 1
    item.m_at, item.m_tags = zuclass.Vector3D(1, 2, 3), [4, 5]
    child = table.create_class("class Item")
    child.m_damage, child.m_weight, child.m_name, child.m_kind, child.m_flags = 1, 0.0, "", 1, 0
    child.m_at, child.m_tags, child.m_child = zuclass.Vector3D(0, 0, 0), [], None
    item.m_child = child
    return writer, reader, reader.read_bytes(writer.to_bytes(item))


@pytest.mark.parametrize("edit, field, new", [
    (lambda d: d.update(m_damage=12), "m_damage", 12),
    (lambda d: d.update(m_weight=0.25), "m_weight", 0.25),
    (lambda d: d.update(m_name="great axe"), "m_name", "great axe"),
    # text beyond ASCII in a String field is its UTF-8 bytes, as the reader gives it
    (lambda d: d.update(m_name="axe ⚔"), "m_name", list("axe ⚔".encode())),
    (lambda d: d.update(m_kind="B"), "m_kind", "B"),
    (lambda d: d.update(m_flags="X|Y"), "m_flags", 3),
    (lambda d: d["m_at"].update(y=-7.5), "m_at", {"x": 1.0, "y": -7.5, "z": 3.0}),
    (lambda d: d["m_tags"].append(6), "m_tags[2]", 6),
    (lambda d: d["m_child"].update(m_damage=99), "m_child.m_damage", 99),
    (lambda d: d.update(m_child=None), "m_child", None),
])
def test_an_edit_reads_back_as_exactly_that_change(items, edit, field, new):
    writer, reader, original = items
    doc = json.loads(writer.to_document(original))
    edit(doc)
    packed = reader.read_bytes(writer.to_bytes(writer.from_document(json.dumps(doc, indent=2))))
    changes = zuclass.diff_objects(original, packed)
    assert [(c["field"], c["new"]) for c in changes] == [(field, new)]


# ------------------------------------------------------------------ mistakes


def mistake(items, edit) -> str:
    writer, _, original = items
    text = writer.to_document(original)
    with pytest.raises(ValueError) as raised:
        writer.from_document(edit(text))
    return str(raised.value)


@pytest.mark.parametrize("edit, expected", [
    (lambda t: t.replace('"m_damage": 10,', '"m_damage": 10,,'),
     r"^the document is not valid JSON: Expecting property name enclosed in double quotes \(at line 7, column 18\)$"),
    (lambda t: t.replace('"m_damage"', '"m_damag"', 1),
     r"^m_damag: class Item has no field 'm_damag' \(did you mean 'm_damage'.*\?\) \(at line 7, column 14\)$"),
    (lambda t: t.replace('"m_damage": 10', '"m_damage": "ten"', 1),
     r"^m_damage: expected an integer, got a string \(at line 7, column 15\)$"),
    (lambda t: t.replace('"m_damage": 10', '"m_damage": 3000000000', 1),
     r"^m_damage: expected an integer from -2147483648 to 2147483647 \(at line 7, column 15\)$"),
    (lambda t: t.replace('"m_kind": "A"', '"m_kind": "Q"', 1),
     r"^m_kind: 'Q' is not a name of the field's definition .*\(at line \d+, column \d+\)$"),
    (lambda t: t.replace('"m_flags": "X"', '"m_flags": "X|Z"', 1),
     r"^m_flags: 'Z' is not a name of the field's definition"),
    (lambda t: t.replace('"m_tags": [\n    4,', '"m_tags": [\n    -4,', 1),
     r"^m_tags\[0\]: expected an integer from 0 to 65535 \(at line \d+, column 5\)$"),
    (lambda t: t.replace('"$class": "class Item",\n    "m_damage": 1,', '"$class": "class Itm",\n    "m_damage": 1,'),
     r"^m_child.\$class: no class 'class Itm' in the class database"),
    (lambda t: t.replace('  "$class": "class Item",\n  "m_damage": 10', '  "m_damage": 10', 1),
     r"^the document: expected \"\$class\" naming the object's class \(at line 1, column 1\)$"),
    (lambda t: t.replace('"m_at": {', '"m_at": {\n    "w": 1,', 1),
     r"^m_at: expected \{\"x\", \"y\", \"z\"\}, got an object"),
    (lambda t: t.replace('"m_damage": 10,', '"m_damage": 10,\n  "$unknown": {"0x12": "abc"},', 1),
     r"^\$unknown\[0x12\]: expected an even number of hex digits, got 3 \(at line 8, column 24\)$"),
    (lambda t: t.replace('"m_damage": 10,', '"m_damage": 10,\n  "$unknown": {"twelve": "ab"},', 1),
     r"^\$unknown\[twelve\]: expected a field hash such as 0x1234abcd"),
])
def test_each_mistake_is_one_line_naming_where(items, edit, expected):
    assert re.search(expected, mistake(items, edit))


def test_what_is_not_a_document(writer):
    with pytest.raises(TypeError):
        writer.from_document(b"{}")
    with pytest.raises(ValueError, match="expected an object"):
        writer.from_document("[1, 2]")
    with pytest.raises(TypeError, match="cannot be converted to 'PyZUDynamicClass'"):
        writer.to_document(5)


# ------------------------------------------------------------------ the commands

BOX = zuclass.vel_hash_string("class Box")
H_N = zuclass.hash_field_type("m_n", "unsigned int")


def box(n, **file_options):
    return bind_file(stream(obj(BOX, sprop(H_N, Bits().u(n, 32)))), **file_options)


@pytest.fixture(scope="module")
def db(tmp_path_factory):
    folder = tmp_path_factory.mktemp("db")
    xml = write(folder / "classes.xml", document(klass("class Box", prop("m_n", "unsigned int"))))
    assert run("convert", xml, folder / "classes.cdb").returncode == 0
    return folder / "classes.cdb"


@pytest.mark.parametrize("jobs", [1, 2])
def test_unpack_edit_pack(db, tmp_path, jobs):
    game = tmp_path / "game"
    (game / "sub").mkdir(parents=True)
    (game / "a.bin").write_bytes(box(1))
    (game / "sub" / "b.bin").write_bytes(box(2, flags=0x8, compressed=True))
    (game / "readme.txt").write_text("not an object file")
    result = run("unpack", "--classes", db, game, "-o", tmp_path / "docs", "-j", jobs)
    assert result.returncode == 0, result.stderr
    docs = sorted(str(p.relative_to(tmp_path / "docs")) for p in (tmp_path / "docs").rglob("*") if p.is_file())
    assert docs == ["a.bin.json", "sub/b.bin.json"]
    edited = tmp_path / "docs" / "a.bin.json"
    edited.write_text(edited.read_text().replace('"m_n": 1', '"m_n": 41'))
    (tmp_path / "docs" / "broken.bin.json").write_text('{"$class": "class Box", "m_m": 3}')
    packed = run("pack", "--classes", db, tmp_path / "docs", "-o", tmp_path / "out", "-j", jobs)
    assert packed.returncode == 1
    assert re.search(r"failed: .*broken\.bin\.json: m_m: class Box has no field 'm_m' \(did you mean 'm_n'\?\) "
                     r"\(at line 1, column 32\)", packed.stderr)
    assert "3 files read: 2 object files written, 0 not documents (*.json), 1 failed" in packed.stderr
    out = tmp_path / "out"
    assert sorted(str(p.relative_to(out)) for p in out.rglob("*") if p.is_file()) == ["a.bin", "sub/b.bin"]
    table = zuclass.load_classes(str(db))
    reader, writer = zuclass.ZUBinaryFileReader(table), zuclass.ZUBinaryFileWriter(table)
    assert reader.read_file(str(out / "a.bin")).m_n == 41
    # the untouched file is what the writer gives for it, compression and all
    assert (out / "sub" / "b.bin").read_bytes() == writer.to_bytes(reader.read_file(str(game / "sub" / "b.bin")))
    # a second run refuses to replace what the first wrote
    again = run("pack", "--classes", db, tmp_path / "docs", "-o", out)
    assert again.returncode == 2 and "already exist" in again.stderr
