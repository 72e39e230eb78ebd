"""The class database file: the writer (through convert_xml_to_cdb), the
reader (through load_classes / DynamicClassTable, and merge_cdb_defs with an
empty server database to see what it read), and the output-path checks."""

import logging
import os
import struct
import subprocess
import sys

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import zuclass
from support import cdb
from support.class_xml import document, enum, klass, option, prop
from support.workspace import limits_address_space, posix_only, records, run_child
from zuclass import DynamicClassTable, Mode, hash_field_type, load_classes, vel_hash_string

BITS = 0x100000
EMPTY_COUNTS = b"\x00" * 16  # strings, classes, enums, bit flags


def u32(v):
    return struct.pack("<I", v)


def strings_block(*strings):
    return u32(len(strings)) + b"".join(bytes([len(s.encode())]) + s.encode() for s in strings)


def load_error(ws, data, exception=OSError):
    """The exception load_classes raises for a file holding `data`."""
    path = ws.new(".cdb")
    path.write_bytes(data)
    with pytest.raises(exception) as info:
        load_classes(str(path))
    return info.value


# ---------------------------------------------------------------- byte-exact


@pytest.mark.parametrize("kwargs, edition", [({}, 0), ({"mode": Mode.Velmor}, 0), ({"mode": Mode.Quorin}, 1)])
def test_empty_database_is_22_bytes(ws, kwargs, edition):
    out = ws.new(".cdb")
    zuclass.convert_xml_to_cdb(path=str(ws.xml(document())), output=str(out), **kwargs)
    assert out.read_bytes() == b"zucdb" + bytes([edition]) + EMPTY_COUNTS
    assert ws.reload(out) == cdb.Database(edition=edition, strings=[])


def test_nameless_class_bytes_and_reading_back(ws):
    path = ws.convert_file(document(klass(None, base="class B")))
    assert path.read_bytes() == (
        b"zucdb\x00" + u32(0) + u32(1)
        + u32(0) + b"\xff\xff\xff\xff" + u32(vel_hash_string("class B")) + b"\x00" + b"\x00"
        + u32(0) + u32(0)
    )
    (cls,) = load_classes(str(path)).classes()
    assert (cls["id"], cls["name"], cls["base"], cls["base_id"], cls["fields"]) == (
        0, None, None, vel_hash_string("class B"), [])


@pytest.mark.parametrize(
    "type_name, type_bytes",
    [
        ("class Rect<int>", b"\x21"),
        ("class Rect<float>", b"\x20"),
        ("class Rect<unsigned int>", b"\x22"),
        ("class Matrix3x3", b"\x14"),
        ("class Color", b"\x19"),
        ("class Size<int>", b"\x15"),
        ("QuorinNameIndices", b"\x1f"),
        ("class Point<unsigned int>", b"\x13"),
        ("s24", b"\x0f\x18"),
        ("bui3", b"\x0f\x03"),
        ("enum Kind", b"\x1a" + u32(vel_hash_string("enum Kind"))),
        ("class Foo", b"\x1c" + u32(vel_hash_string("class Foo"))),
        ("SerializeMap<int, float>", b"\x1d" + u32(vel_hash_string("int")) + u32(vel_hash_string("float"))),
        ("SerializePair<u8,s8>", b"\x1e" + u32(vel_hash_string("u8")) + u32(vel_hash_string("s8"))),
        ("bf4", b"\x00"),
    ],
)
def test_field_record_bytes(ws, type_name, type_bytes):
    field = prop("m_x", type_name, Flags="4294967295", Container="List", Pointer="1")
    path = ws.convert_file(document(klass("class A", field)))
    assert path.read_bytes() == (
        b"zucdb\x00" + strings_block("class A", "m_x") + u32(1)
        + u32(vel_hash_string("class A")) + u32(0) + u32(0) + b"\x00" + b"\x01"
        + u32(hash_field_type("m_x", type_name)) + u32(1) + u32(0xFFFFFFFF) + b"\x00" + type_bytes
        + b"\x02\x01" + b"\x00"
        + u32(0) + u32(0)
    )


def test_bit_flags_field_bytes(ws):
    field = prop("m_b", "u16", enum(None, ("A", "2")), Flags=str(BITS), Default="65535")
    path = ws.convert_file(document(klass("class A", field)))
    tail = (
        u32(hash_field_type("m_b", "u16")) + u32(1) + u32(BITS) + b"\x00" + b"\x1b" + u32(0) + b"\x00\x00"
        + b"\x01" + u32(65535)  # the enum default, four bytes for a bit-flag field
        + u32(0)  # no enums
        + u32(1) + b"\x04" + u32(0) + b"\x01\x00" + u32(2) + u32(2)  # U32 zero marker, option A = 2
    )
    assert path.read_bytes().endswith(tail)


DEFAULT_BYTES = [
    ("u8", "200", b"\xc8", ("U8", 200)),
    ("char", "\u00e9", b"\xc3", ("I8", -61)),
    ("s16", "-2", b"\xfe\xff", ("I16", -2)),
    ("unsigned short", "258", b"\x02\x01", ("U16", 258)),
    ("unsigned int", "16909060", b"\x04\x03\x02\x01", ("U32", 16909060)),
    ("int", "-1", b"\xff" * 4, ("I32", -1)),
    ("u64", "1", b"\x01" + b"\x00" * 7, ("U64", 1)),
    ("__int64", "-2", b"\xfe" + b"\xff" * 7, ("I64", -2)),
    ("float", "1.5", struct.pack("<f", 1.5), ("F32", 1.5)),
    ("double", "-0.1", struct.pack("<d", -0.1), ("F64", -0.1)),
    ("bool", "x", b"\x01", ("Bool", True)),
    ("bool", "0", b"\x00", ("Bool", False)),
    ("std::string", "h\u00e9", b"\x03h\xc3\xa9", ("String", "h\u00e9")),
    ("std::string", "", b"\x00", ("String", "")),
    ("std::wstring", "h\u00e9\U0001d11e", b"\x04h\x00\xe9\x00\x34\xd8\x1e\xdd", ("WString", "h\u00e9\U0001d11e")),
    ("gid", "GID:258", b"\x02\x01" + b"\x00" * 6, ("Gid", 258)),
    ("bui7", "127", b"\x7f" + b"\x00" * 7, ("BitInt", 127)),
    ("class Vector3D", "", b"\x00" * 12, ("Vector3D", (0.0,) * 3)),
    ("class Point<float>", "", b"\x00" * 8, ("PointFloat", (0.0,) * 2)),
    ("class Rect<int>", "", b"\x00" * 16, ("RectInt", (0,) * 4)),
    ("class Matrix3x3", "", b"\x00" * 36, ("Matrix3x3", (0.0,) * 9)),
    ("class Size<unsigned int>", "", b"\x00" * 8, ("SizeUInt", (0,) * 2)),
    ("class UUniqueID", "", b"\x00" * 16, ("UUniqueID", bytes(16))),
    ("class Color", "", b"\x00" * 4, ("Color", (0,) * 4)),
    ("enum Kind", "9", b"\x00" * 4, ("Enum", 0)),
]


@pytest.mark.parametrize("type_name, text, encoded, default", DEFAULT_BYTES)
def test_default_encodings(ws, type_name, text, encoded, default):
    path = ws.convert_file(document(klass("class A", prop("m_d", type_name, Default=text))))
    # the default closes the only field, before the two empty counts
    assert path.read_bytes()[-9 - len(encoded):] == b"\x01" + encoded + u32(0) + u32(0)
    (field,) = ws.reload(path).classes[0].fields
    assert field.default == default


@pytest.mark.parametrize("type_name", ["class Foo", "SerializeMap<a,b>", "QuorinNameIndices", "bf8", "no such type"])
def test_kinds_without_defaults_write_none(ws, type_name):
    path = ws.convert_file(document(klass("class A", prop("m_d", type_name, Default="1"))))
    assert path.read_bytes()[-9:] == b"\x00" + u32(0) + u32(0)


def test_enum_default_on_a_bit_flags_field_is_sign_extended(ws):
    # 'é' starts with the byte 0xC3: a signed 8-bit -61
    field = prop("m_b", "char", enum(None, ("A", "1")), Flags=str(BITS), Default="\u00e9")
    path = ws.convert_file(document(klass("class A", field)))
    assert u32(0xFFFFFFC3) + u32(0) + u32(1) in path.read_bytes()
    assert ws.reload(path).classes[0].fields[0].default == ("Enum", -61)

    # and an enum default read from a file as FF FF FF FF is a signed -1
    field = cdb.Field("m_e", type=("Enum", 5), default=b"\xff\xff\xff\xff")
    reloaded = ws.reload(ws.write_db(cdb.Database(classes=[cdb.Class(1, fields=[field])])))
    assert reloaded.classes[0].fields[0].default == ("Enum", -1)


def test_classes_and_enums_are_written_by_ascending_id(ws):
    names = [f"class N{i}" for i in range(20)]
    enums = [f"enum E{i}" for i in range(5)]
    db = ws.convert(
        document(
            *(klass(n) for n in names),
            klass("class A", *(prop(f"m_{e}", e, enum(e, ("A", "1"))) for e in enums)),
        )
    )
    assert [c.id for c in db.classes] == sorted(vel_hash_string(n) for n in names + ["class A"])
    assert [e.id for e in db.enums] == sorted(vel_hash_string(e) for e in enums)


def test_unknown_type_is_saved_as_zero_with_a_debug_record(ws, logs):
    path = ws.convert_file(document(klass("class A", prop("m_q", "class Euler"))))
    type_at = 6 + len(strings_block("class A", "m_q")) + 4 + 14 + 13
    assert path.read_bytes()[type_at] == 0
    assert f"Found a field with unknown type: m_q. Saving as 0 at {type_at}" in records(logs, logging.DEBUG)


# ------------------------------------------------------------ option values


@pytest.mark.parametrize(
    "options, values",
    [
        ([("A", "3"), ("B", "A"), ("C", "B")], [3, 3, 3]),  # a chain
        ([("A", "B"), ("B", "5")], [5, 5]),  # forward
        ([("X", "1"), ("X", "2"), ("Y", "X")], [1, 2, 1]),  # the first option of that name
        ([("A", "-1"), ("B", "A")], [2**32 - 1] * 2),
    ],
)
def test_option_references_are_resolved_when_written(ws, options, values):
    db = ws.convert(document(klass("class A", prop("m_k", "enum K", enum("enum K", *options)))))
    assert [v for _, v in db.enum_named("enum K").options] == values


def test_options_resolve_within_their_own_definition(ws):
    db = ws.convert(
        document(
            klass(
                "class A",
                prop("m_k", "enum K", enum("enum K", ("Shared", "1"))),
                prop("m_b", "u8", enum(None, ("Shared", "2"), ("Alias", "Shared")), Flags=str(BITS)),
            )
        )
    )
    assert db.bit_flags[0].options == [("Shared", 2), ("Alias", 2)]


# ------------------------------------------------------------- writer limits


def writer_error(ws, text):
    out = ws.new(".cdb")
    with pytest.raises(OSError) as info:
        zuclass.convert_xml_to_cdb(str(ws.xml(text)), str(out))
    assert type(info.value) is OSError
    assert not out.exists()
    (message,) = info.value.args
    return message


def test_string_table_entries_up_to_255_bytes(ws):
    long = "m_" + "x" * 253
    assert ws.convert(document(klass("class A", prop(long, "int")))).strings == ["class A", long]
    message = writer_error(ws, document(klass("class A", prop(long + "y", "int"))))
    assert message == "String too large to fit in string table at offset: 18"  # 6 + count + 'class A'


def test_class_with_256_fields(ws):
    names = [f"m_{i}" for i in range(256)]
    assert len(ws.convert(document(klass("class A", *(prop(n, "int") for n in names[:255])))).classes[0].fields) == 255
    message = writer_error(ws, document(klass("class A", *(prop(n, "int") for n in names))))
    count_at = 6 + len(strings_block("class A", *names)) + 4 + 13
    assert message == f"Class has too many fields at offset: {count_at}"


@pytest.mark.parametrize(
    "type_name, fits, too_long, message",
    [
        ("std::string", "\u00e9" * 127 + "x", "x" * 256, "Default string is too long"),
        ("std::wstring", "\u00e9" * 255, "\u00e9" * 256, "Default wstring is too long"),
        # a character beyond the BMP takes two code units
        ("std::wstring", "\U0001d11e" * 127 + "x", "\U0001d11e" * 128, "Default wstring is too long"),
    ],
)
def test_default_text_limits(ws, type_name, fits, too_long, message):
    db = ws.convert(document(klass("class A", prop("m_s", type_name, Default=fits))))
    assert db.classes[0].fields[0].default[1] == fits
    length_at = 6 + len(strings_block("class A", "m_s")) + 4 + 14 + 17
    assert writer_error(ws, document(klass("class A", prop("m_s", type_name, Default=too_long)))) == (
        f"{message} at offset: {length_at}"
    )


def test_option_count_limits(ws):
    options = [option(None, "0")] * 65536
    kind_at = 6 + len(strings_block("class A", "m_e", "enum Big")) + 4 + 14 + 21 + 4 + 8
    assert writer_error(ws, document(klass("class A", prop("m_e", "enum Big", enum("enum Big", *options))))) == (
        f"Enum value list too large for enum enum Big at offset: {kind_at + 5}"
    )
    kind_at = 6 + len(strings_block("class A", "m_b")) + 4 + 14 + 21 + 4 + 4
    assert writer_error(ws, document(klass("class A", prop("m_b", "u8", enum(None, *options), Flags=str(BITS))))) == (
        f"Enum value list too large for enum at offset: {kind_at + 5}"
    )
    db = ws.convert(document(klass("class A", prop("m_b", "u8", enum(None, *options[1:]), Flags=str(BITS)))))
    assert len(db.bit_flags[0].options) == 65535


@pytest.mark.parametrize(
    "options, missing, value_at",
    [
        ([("A", "1"), ("B", "m_k")], "m_k", 8 + 4),  # names something that is not an option
        ([("A", "B"), ("B", "A")], "B", 4),  # a cycle
        ([("A", "A")], "A", 4),
    ],
)
@pytest.mark.parametrize("bits", [False, True])
def test_unresolved_option_references(ws, options, missing, value_at, bits):
    if bits:
        field = prop("m_k", "u8", enum("enum K", *options), Flags=str(BITS))
        strings = ("class A", "m_k", *dict.fromkeys(n for n, _ in options))
        body_at = 4 + 4  # no enums; the bit-flag count
    else:
        field = prop("m_k", "enum K", enum("enum K", *options))
        strings = ("class A", "m_k", "enum K", *dict.fromkeys(n for n, _ in options))
        body_at = 4 + 4 + 4  # the enum count, id and name
    options_at = 6 + len(strings_block(*strings)) + 4 + 14 + 21 + body_at + 1 + 4 + 2
    assert writer_error(ws, document(klass("class A", field))) == (
        f"No matches found for enum value {missing} at offset: {options_at + value_at}"
    )


def test_long_reference_chains_resolve(ws):
    # o0 names o1, which names o2, ... up to a literal: each option takes the
    # literal's value, and the writer does not walk the chain once per option.
    count = 20000
    options = [(f"o{i}", f"o{i + 1}") for i in range(count)] + [(f"o{count}", "7")]
    db = ws.convert(document(klass("class A", prop("m_k", "enum K", enum("enum K", *options)))))
    assert {value for _, value in db.enums[0].options} == {7}


# -------------------------------------------------------------------- reader


def good_db(**overrides):
    fields = [
        cdb.Field("m_x", 11, 5, ("U32",), default=("U32", 7)),
        cdb.Field("m_s", 12, 0, ("WString",), 1, 2, ("WString", "h\u00e9")),
        cdb.Field(None, 13, 0, ("BitInt", 9), default=("BitInt", 3)),
    ]
    db = cdb.Database(
        classes=[cdb.Class(1, "class A", 2, fields=fields), cdb.Class(2, "class B")],
        enums=[cdb.Enum(3, "enum K", 5, -1, [("A", -5), ("B", 7)])],
        bit_flags=[cdb.BitFlags(2, 9, [("A", 65535)])],
    )
    for k, v in overrides.items():
        setattr(db, k, v)
    return db


def test_reader_reads_what_the_codec_wrote(ws):
    path = ws.write_db(good_db())
    assert ws.reload(path).semantic() == cdb.read(path).semantic()
    # trailing bytes after the last section are not looked at
    path.write_bytes(path.read_bytes() + b"junk")
    assert ws.reload(path).semantic() == good_db().semantic()


def test_database_larger_than_the_read_buffer(ws):
    # names and defaults of odd sizes fall across the reader's buffer edges
    classes = [
        cdb.Class(i, f"class C{i}" + "x" * (i % 37), fields=[
            cdb.Field(f"m_{i}", i, type=("String",), default=("String", "v" * (i % 255))),
            cdb.Field(None, i, type=("Matrix3x3",), default=("Matrix3x3", tuple(float(i + k) for k in range(9)))),
        ])
        for i in range(1500)
    ]
    path = ws.write_db(cdb.Database(classes=classes, bit_flags=[cdb.BitFlags(0, 1, [("m_0", 255)] * 3000)]))
    assert path.stat().st_size > 40 * 8192
    assert ws.reload(path).semantic() == cdb.read(path).semantic()


def test_load_classes_and_the_constructor(ws):
    path = str(ws.write_db(good_db()))
    for table in [load_classes(path), load_classes(client_defs=path),
                  DynamicClassTable(path), DynamicClassTable(class_defs=path)]:
        assert type(table) is DynamicClassTable


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda p: load_classes(7), "argument 'client_defs': 'int' object cannot be converted to 'PyString'"),
        (lambda p: DynamicClassTable(class_defs=None),
         "argument 'class_defs': 'NoneType' object cannot be converted to 'PyString'"),
        (lambda p: zuclass.convert_xml_to_cdb(str(p), str(p), 0),
         "argument 'mode': 'int' object cannot be converted to 'Mode'"),
        (lambda p: zuclass.merge_cdb_defs(str(p), str(p), b"out"),
         "argument 'output_path': 'bytes' object cannot be converted to 'PyString'"),
    ],
)
def test_argument_types(ws, call, message):
    with pytest.raises(TypeError) as info:
        call(ws.path / "x")
    assert str(info.value) == message


def test_signatures():
    assert load_classes.__text_signature__ == "(client_defs)"
    assert DynamicClassTable.__text_signature__ == "(class_defs)"
    assert zuclass.convert_xml_to_cdb.__text_signature__ == "(path, output, mode=...)"
    assert zuclass.merge_cdb_defs.__text_signature__ == "(client_defs_path, server_defs_path, output_path)"


def test_truncated_files(ws):
    data = cdb.encode(good_db())
    for size in range(len(data)):
        error = load_error(ws, data[:size])
        assert (type(error), error.args) == (OSError, ("failed to fill whole buffer",)), size


U32 = st.integers(0, 2**32 - 1)
INT_RANGES = [  # by TypedInt kind
    (0, 2**8 - 1), (-(2**7), 2**7 - 1), (0, 2**16 - 1), (-(2**15), 2**15 - 1), (0, 2**32 - 1), (-(2**31), 2**31 - 1),
]
F32 = st.floats(width=32, allow_nan=False)
F64 = st.floats(allow_nan=False)
SCALAR_RANGES = {
    "U8": (0, 2**8 - 1), "I8": (-(2**7), 2**7 - 1), "U16": (0, 2**16 - 1), "I16": (-(2**15), 2**15 - 1),
    "U32": (0, 2**32 - 1), "I32": (-(2**31), 2**31 - 1), "U64": (0, 2**64 - 1), "I64": (-(2**63), 2**63 - 1),
    "BitInt": (0, 2**64 - 1), "Gid": (0, 2**64 - 1), "Enum": (-(2**31), 2**31 - 1), "BitFlags": (-(2**31), 2**31 - 1),
}
COMPONENTS = {"f": F32, "i": st.integers(-(2**31), 2**31 - 1), "I": U32, "B": st.integers(0, 255)}
SHORT_TEXT = st.text(st.characters(exclude_categories=["Cs"]), max_size=60)


def default_for(kind):
    if kind in ("Unknown", *cdb.NO_DEFAULT):
        return st.none()
    variant = "Enum" if kind == "BitFlags" else kind
    if kind in SCALAR_RANGES:
        values = st.integers(*SCALAR_RANGES[kind])
    elif kind in ("F32", "F64"):
        values = F32 if kind == "F32" else F64
    elif kind == "Bool":
        values = st.booleans()
    elif kind in ("String", "WString"):
        values = SHORT_TEXT
    elif kind == "UUniqueID":
        values = st.binary(min_size=16, max_size=16)
    else:
        fmt = cdb.COMPOSITE[kind]
        count, code = (int(fmt[:-1]), fmt[-1])
        values = st.tuples(*[COMPONENTS[code]] * count)
    return st.none() | values.map(lambda v: (variant, v))


@st.composite
def databases(draw):
    strings = draw(st.lists(SHORT_TEXT, unique=True, max_size=6))
    names = st.none() | st.sampled_from(strings) if strings else st.none()

    def field():
        kind = draw(st.sampled_from(cdb.KINDS))
        if kind == "BitInt":
            payload = (draw(st.integers(0, 255)),)
        else:
            payload = tuple(draw(U32) for _ in cdb.PAYLOAD.get(kind, ""))
        return cdb.Field(
            draw(names), draw(U32), draw(U32), (kind, *payload), draw(st.integers(0, 2)), draw(st.integers(0, 2)),
            draw(default_for(kind)), draw(st.booleans()),
        )

    def body():
        kind = draw(st.integers(0, 5))
        values = st.integers(*INT_RANGES[kind])
        options = draw(st.lists(st.tuples(names, values), max_size=4))
        return kind, draw(values), options

    return cdb.Database(
        edition=draw(st.integers(0, 1)),
        strings=strings,
        classes=[
            cdb.Class(i, draw(names), draw(U32), draw(st.booleans()), [field() for _ in range(draw(st.integers(0, 4)))])
            for i in draw(st.lists(U32, unique=True, max_size=4))
        ],
        enums=[cdb.Enum(i, draw(names), *body()) for i in draw(st.lists(U32, unique=True, max_size=3))],
        bit_flags=[cdb.BitFlags(*body()) for _ in range(draw(st.integers(0, 3)))],
    )


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(databases())
def test_any_database_reads_back_unchanged(ws, db):
    path = ws.write_db(db)
    assert ws.reload(path).semantic() == cdb.read(path).semantic()


def test_f32_default_bits_survive_reading_and_writing(ws):
    snan = b"\x01\x00\x80\x7f"
    path = ws.write_db(cdb.Database(classes=[cdb.Class(1, fields=[cdb.Field("m_f", type=("F32",), default=snan)])]))
    assert ws.rewrite(path).read_bytes() == path.read_bytes()


@pytest.mark.parametrize("magic", [b"zucdx", b"ZUCDB", b"\x00" * 5])
def test_wrong_magic(ws, magic):
    error = load_error(ws, magic + b"\x00" + EMPTY_COUNTS)
    assert (type(error), error.args) == (OSError, ("invalid data",))


def field_db(**field):
    """One class with one field; the field's attributes overridden."""
    only = cdb.Field(**{"name": "m_x", "type": ("U32",), **field})
    return cdb.Database(strings=["m_x"], classes=[cdb.Class(1, fields=[only])])


# offset just after the type byte of the only field of field_db()
TYPE_END = 6 + len(strings_block("m_x")) + 4 + 14 + 14


@pytest.mark.parametrize(
    "data, message",
    [
        (b"zucdb\x02" + EMPTY_COUNTS, "Found a invalid mode with id 2 at offset: 6"),
        (b"zucdb\xff", "Found a invalid mode with id 255 at offset: 6"),
        (cdb.encode(field_db(type=(35,))), f"Found a unsupported type with id 35 at offset: {TYPE_END}"),
        (cdb.encode(field_db(type=(255,))), f"Found a unsupported type with id 255 at offset: {TYPE_END}"),
        (cdb.encode(field_db(container=3)), f"Found a invalid container with id 3 at offset: {TYPE_END + 1}"),
        (cdb.encode(field_db(storage=255)),
         f"[m_x], Found a invalid memory storage with id 255 at offset: {TYPE_END + 2}, with expected type: U32"),
        (cdb.encode(field_db(name=7, storage=3)),
         f"[], Found a invalid memory storage with id 3 at offset: {TYPE_END + 2}, with expected type: U32"),
        (cdb.encode(cdb.Database(strings=[], enums=[cdb.Enum(1, None, kind=6)])),
         "Found a unsupported enum inner type with id 6 at offset: 27"),
        (cdb.encode(cdb.Database(strings=[], bit_flags=[cdb.BitFlags(kind=255)])),
         "Found a unsupported bitflags inner type with id 255 at offset: 23"),
        (cdb.encode(cdb.Database(strings=["a", "bc", "a"])),
         "Found a duplicate string in the string table at offset: 15"),
        (cdb.encode(cdb.Database(strings=["", "x", ""])),
         "Found a duplicate string in the string table at offset: 13"),
    ],
)
def test_reader_errors(ws, data, message):
    error = load_error(ws, data)
    assert (type(error), error.args) == (OSError, (message,))


@pytest.mark.parametrize("units", [[0xD800], [0xDC00, 0x41], [0xD800, 0x41], [0x41, 0xDBFF]])
def test_invalid_utf16_in_a_wide_string_default(ws, units):
    raw = bytes([len(units)]) + struct.pack(f"<{len(units)}H", *units)
    error = load_error(ws, cdb.encode(field_db(type=("WString",), default=raw)))
    assert (type(error), error.args) == (OSError, ("Found invalid utf16 in wstring",))


def test_missing_or_unreadable_database(ws):
    error = load_error(ws, b"", OSError)
    assert error.args == ("failed to fill whole buffer",)
    with pytest.raises(FileNotFoundError) as info:
        DynamicClassTable(str(ws.path / "missing.cdb"))
    assert info.value.args == ("No such file or directory (os error 2)",)
    with pytest.raises(OSError) as info:
        load_classes(str(ws.path))
    assert info.value.args == ("Is a directory (os error 21)",)


def test_fields_without_readable_defaults_consume_no_default_bytes(ws, logs):
    # present bytes are set but nothing follows them: the next field must
    # still read from the right place
    types = [("Unknown",), ("Class", 5), ("SerializeMap", 1, 2), ("SerializePair", 3, 4), ("QuorinNameIndices",)]
    fields = [cdb.Field(f"m_{t[0]}", i, type=t, present=1) for i, t in enumerate(types)]
    fields.append(cdb.Field("m_last", 9, type=("U8",), default=("U8", 7)))
    db = cdb.Database(classes=[cdb.Class(1, "class A", fields=fields)])
    reloaded = ws.reload(ws.write_db(db))
    assert [f.default for f in reloaded.classes[0].fields] == [None] * 5 + [("U8", 7)]
    first_type_end = 6 + len(strings_block("class A", *(f.name for f in fields))) + 4 + 14 + 14
    assert f"Found a field with unknown type at offset: {first_type_end}" in records(logs)
    assert (
        f"Found a field with unknown type but has default value at offset: {first_type_end + 3}. "
        "Skipping default value as it's impossible to read without knowing the type"
    ) in records(logs, logging.DEBUG)


def test_reader_debug_records(ws, logs):
    field = cdb.Field("m_x", type=("BitInt", 5))
    ws.reload(ws.write_db(cdb.Database(classes=[cdb.Class(1, "class A", fields=[field])])))
    start = 6 + len(strings_block("class A", "m_x")) + 4 + 14
    assert [m for m in records(logs, logging.DEBUG) if "m_x" in m][:2] == [
        f"Reading field: m_x of class class A at offset: {start + 8}",
        f"Expected type of field m_x is BitInt(5) at offset: {start + 15}",
    ]


def test_reader_takes_non_zero_bytes_as_true_and_later_ids_replace(ws):
    db = cdb.Database(
        classes=[
            cdb.Class(1, "class Old", server_only=0),
            cdb.Class(1, "class A", server_only=2, fields=[
                cdb.Field("m_x", type=("Bool",), server_only=255, present=9, default=b"\x05"),
            ]),
        ],
        enums=[cdb.Enum(4, "enum Old"), cdb.Enum(4, "enum New")],
    )
    path = ws.write_db(db)
    table = load_classes(str(path))
    assert [(c["name"], c["server_only"]) for c in table.classes()] == [("class A", True)]
    assert table.classes()[0]["fields"][0]["server_only"] is True
    assert [e["name"] for e in table.enums()] == ["enum New"]
    (field,) = ws.reload(path).classes[0].fields  # the default, which only the file shows
    assert field.default == ("Bool", True)


@pytest.mark.parametrize(
    "kind, stored, value, rewritten",
    [
        (0, 0x1FF, 0xFF, 0xFF),
        (1, 0x180, -128, 0xFFFFFF80),
        (2, 0xFFFF_8001, 0x8001, 0x8001),
        (3, 0x0001_8000, -32768, 0xFFFF8000),
        (4, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF),
        (5, 0x80000000, -(2**31), 0x80000000),
    ],
)
def test_definition_values_are_narrowed_to_their_kind(ws, kind, stored, value, rewritten):
    raw = u32(stored)
    data = (b"zucdb\x00" + strings_block("o") + u32(0) + u32(0)  # no classes, no enums
            + u32(1) + bytes([kind]) + raw + b"\x01\x00" + u32(0) + raw)
    path = ws.new(".cdb")
    path.write_bytes(data)
    out = ws.rewrite(path).read_bytes()
    assert cdb.decode(out).bit_flags == [cdb.BitFlags(kind, value, [("o", value)])]
    assert out.endswith(bytes([kind]) + u32(rewritten) + b"\x01\x00" + u32(0) + u32(rewritten))


# --------------------------------------------------------------- output path


def test_existing_file_is_not_overwritten(ws, logs):
    out = ws.new(".cdb")
    out.write_bytes(b"keep")
    with pytest.raises(FileExistsError) as info:
        zuclass.convert_xml_to_cdb(str(ws.xml(document())), str(out))
    assert info.value.args == ("entity already exists",)
    assert out.read_bytes() == b"keep"
    assert records(logs) == [f"File already exists at {out}. Not overwriting."]


def test_directory_is_not_an_output_path(ws, logs):
    target = ws.path / "sub"
    target.mkdir()
    with pytest.raises(OSError) as info:
        zuclass.convert_xml_to_cdb(str(ws.xml(document())), str(target) + "/")
    assert (type(info.value), info.value.args) == (OSError, ("invalid filename",))
    assert records(logs) == [f"A directory is not a valid output path: {target}/."]
    assert os.listdir(target) == []


def test_output_path_checks_follow_symbolic_links(ws):
    xml = str(ws.xml(document()))
    existing = ws.new(".cdb")
    existing.write_bytes(b"keep")
    (ws.path / "to_file").symlink_to(existing)
    (ws.path / "to_dir").symlink_to(ws.path)
    with pytest.raises(FileExistsError):
        zuclass.convert_xml_to_cdb(xml, str(ws.path / "to_file"))
    with pytest.raises(OSError, match="(?m)^invalid filename$"):
        zuclass.convert_xml_to_cdb(xml, str(ws.path / "to_dir"))
    assert existing.read_bytes() == b"keep"
    # a link to nothing counts as a path that does not exist
    (ws.path / "dangling").symlink_to(ws.path / "created.cdb")
    zuclass.convert_xml_to_cdb(xml, str(ws.path / "dangling"))
    assert (ws.path / "created.cdb").read_bytes() == b"zucdb\x00" + EMPTY_COUNTS


def test_xml_errors_come_before_the_output_checks(ws):
    existing = ws.new(".cdb")
    existing.write_bytes(b"keep")
    with pytest.raises(OSError, match=r"(?m)^Not a valid u32 value\.$"):
        zuclass.convert_xml_to_cdb(str(ws.xml(document(klass("class A", prop("m", "int", Flags="x"))))), str(existing))


def test_devices_are_written_to(ws):
    xml = str(ws.xml(document()))
    zuclass.convert_xml_to_cdb(xml, os.devnull)
    with pytest.raises(OSError) as info:
        zuclass.convert_xml_to_cdb(xml, "/dev/full")
    assert info.value.args == ("No space left on device (os error 28)",)


def test_output_file_permissions_follow_the_umask(ws):
    out = ws.new(".cdb")
    old = os.umask(0o027)
    try:
        zuclass.convert_xml_to_cdb(str(ws.xml(document())), str(out))
    finally:
        os.umask(old)
    assert out.stat().st_mode & 0o777 == 0o640


def test_output_into_a_missing_directory(ws):
    with pytest.raises(FileNotFoundError):
        zuclass.convert_xml_to_cdb(str(ws.xml(document())), str(ws.path / "no" / "x.cdb"))


@limits_address_space
def test_reader_stops_at_the_first_wrong_byte():
    # An endless input is rejected by its magic; a reader that took in the
    # whole file first would run out of memory.
    script = (
        "import resource, zuclass\n"
        "resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))\n"
        "try:\n"
        "    zuclass.load_classes('/dev/zero')\n"
        "except BaseException as e:\n"
        "    print(type(e).__name__, e.args)\n"
    )
    assert run_child(script) == "OSError ('invalid data',)"


@posix_only
@pytest.mark.parametrize("via_link", [False, True])
def test_failed_write_leaves_no_partial_file(ws, via_link):
    # A file size limit makes the write fail part way; run it in a child so
    # the limit does not touch this process.
    xml = ws.xml(document(*(klass(f"class C{i}") for i in range(200))))
    out = target = ws.new(".cdb")
    if via_link:
        out = ws.path / "link"
        out.symlink_to(target)
    script = (
        "import resource, signal, sys, zuclass\n"
        "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
        "resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))\n"
        "try:\n"
        "    zuclass.convert_xml_to_cdb(sys.argv[1], sys.argv[2])\n"
        "except OSError as e:\n"
        "    print(type(e).__name__, e.args[0])\n"
    )
    assert run_child(script, xml, out) == "OSError File too large (os error 27)"
    assert not target.exists()
    assert out.is_symlink() == via_link
    assert {p.name for p in ws.path.iterdir()} == {xml.name} | ({out.name} if via_link else set())


@posix_only
def test_a_process_killed_while_writing_leaves_no_output(ws):
    # The size limit's signal kills the child in the middle of its write:
    # the output's name never appears, whatever was written under another.
    xml = ws.xml(document(*(klass(f"class C{i}") for i in range(200))))
    out = ws.new(".cdb")
    script = (
        "import resource, signal, sys, zuclass\n"
        "signal.signal(signal.SIGXFSZ, signal.SIG_DFL)\n"
        "resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))\n"
        "zuclass.convert_xml_to_cdb(sys.argv[1], sys.argv[2])\n"
        "print('finished')\n"
    )
    assert run_child(script, xml, out) == ""
    assert not out.exists()


def test_a_finished_write_leaves_only_its_output(ws):
    xml = ws.xml(document(klass("class A")))
    out = ws.new(".cdb")
    zuclass.convert_xml_to_cdb(str(xml), str(out))
    zuclass.merge_cdb_defs(str(out), str(out), str(ws.path / "merged.cdb"))
    assert sorted(p.name for p in ws.path.iterdir()) == sorted([xml.name, out.name, "merged.cdb"])
