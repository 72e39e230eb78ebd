"""Decoding property streams into dynamic objects.

Streams are built with support.object_stream and read as bare files through
ZUBinaryFileReader.read_raw_file, against a class database converted from
the XML below (or, where XML cannot express a definition, a hand-made one).
"""

import itertools
import logging
import struct

import pytest

import zuclass
from support import cdb
from support.class_xml import document, enum, klass, prop as xprop, write
from support.floats import f32
from support.object_stream import Bits, null, obj, prop, stream
from zuclass import hash_field_type, vel_hash_string

LOGGER = "zuclass.bin_xml.deserialize"
# The module asks a logger once per level whether it is enabled and keeps
# the answer, so warnings must be open before the first record.
logging.getLogger(LOGGER).setLevel(logging.WARNING)

COMPACT, BY_NAME = 0x2, 0x4
BITS_FLAG = 0x100000
EOF = "failed to fill whole buffer"


def warnings_of(logs):
    return [r.getMessage() for r in logs.records if r.name == LOGGER]


# ------------------------------------------------------------ Python forms

BUILTINS = (
    zuclass.Color, zuclass.PointInt, zuclass.PointUInt, zuclass.PointFloat, zuclass.SizeInt,
    zuclass.SizeUInt, zuclass.SizeFloat, zuclass.RectInt, zuclass.RectUInt, zuclass.RectFloat,
    zuclass.Vector3D, zuclass.Matrix3x3, zuclass.UUniqueID,
)


def form(v):
    """A comparable picture of a decoded value: its type and value (built-in
    value types by their text, since they have no equality)."""
    if isinstance(v, list):
        return [form(x) for x in v]
    return (type(v).__name__, str(v) if isinstance(v, BUILTINS) else v)


def summary(v):
    """Objects as (class name, attributes), UnknownClass as its id and data."""
    if isinstance(v, list):
        return [summary(x) for x in v]
    if type(v).__name__ == "UnknownClass":
        return ("UnknownClass", v.id(), v.data())
    if type(v).__name__ == "PyZUDynamicClass":
        return (v.class_name(), {k: summary(x) for k, x in v.__dict__.items()})
    return v


def matrix(c):
    return zuclass.Matrix3x3([c[0:3], c[3:6], c[6:9]])


def uid(text):
    """The UUniqueID that prints as `text`: the constructor swaps the first
    three groups, so swap them back."""
    b = bytes.fromhex(text.replace("-", ""))
    return zuclass.UUniqueID(b[3::-1] + b[5:3:-1] + b[7:5:-1] + b[8:])


# --------------------------------------------------------------- encoders


def scalar(n, signed=False):
    return lambda b, v: b.i(v, n) if signed else b.u(v, n)


def words(kind):
    def encode(b, values):
        for x in values:
            if kind == "f":
                b.f32(x)
            else:
                b.i(x, 32) if kind == "i" else b.u(x, 32)
        return b

    return encode


def u8s(b, values):
    for x in values:
        b.u(x, 8)
    return b


# Every decoded field kind: name, type text, encoder, two values as written,
# the two Python values they become.
KINDS = [
    ("u8", "unsigned char", scalar(8), (255, 1), (255, 1)),
    ("i8", "char", scalar(8, True), (-128, 127), (-128, 127)),
    ("u16", "unsigned short", scalar(16), (65535, 2), (65535, 2)),
    ("i16", "short", scalar(16, True), (-32768, 3), (-32768, 3)),
    ("u32", "unsigned int", scalar(32), (2**32 - 1, 4), (2**32 - 1, 4)),
    ("i32", "int", scalar(32, True), (-(2**31), 6), (-(2**31), 6)),
    ("u64", "unsigned __int64", scalar(64), (2**64 - 1, 7), (2**64 - 1, 7)),
    ("i64", "__int64", scalar(64, True), (-(2**63), 8), (-(2**63), 8)),
    ("f32", "float", lambda b, v: b.f32(v), (0.1, -2.5), (f32(0.1), -2.5)),
    ("f64", "double", lambda b, v: b.f64(v), (0.1, -1e300), (0.1, -1e300)),
    ("bool", "bool", lambda b, v: b.u(int(v), 1), (True, False), (True, False)),
    ("string", "std::string", lambda b, v: b.string(v), (b"abc", b"\x00\x7f"), ("abc", "\x00\x7f")),
    # any byte of 0x80 or above keeps the raw bytes, even valid UTF-8
    ("bytes", "std::string", lambda b, v: b.string(v), (b"caf\xc3\xa9", b"\x80"), (b"caf\xc3\xa9", b"\x80")),
    ("wstring", "std::wstring", lambda b, v: b.wstring(v), ("h\u00e9llo", "\U0001f600"), ("h\u00e9llo", "\U0001f600")),
    ("gid", "gid", scalar(64), (2**64 - 1, 42), (2**64 - 1, 42)),
    ("bitint", "bui5", scalar(5), (31, 2), (31, 2)),
    ("s24", "s24", scalar(24), (0xFFFFFF, 1), (0xFFFFFF, 1)),
    ("vector", "class Vector3D", words("f"), ((1.5, -2.0, 0.25), (0.0, 0.0, -1.0)),
     (zuclass.Vector3D(1.5, -2.0, 0.25), zuclass.Vector3D(0.0, 0.0, -1.0))),
    ("pointf", "class Point<float>", words("f"), ((0.5, -0.5), (0.1, 3.0)),
     (zuclass.PointFloat(0.5, -0.5), zuclass.PointFloat(0.1, 3.0))),
    ("pointi", "class Point<int>", words("i"), ((-1, 2), (2**31 - 1, -(2**31))),
     (zuclass.PointInt(-1, 2), zuclass.PointInt(2**31 - 1, -(2**31)))),
    ("pointu", "class Point<unsigned int>", words("u"), ((2**32 - 1, 0), (1, 2)),
     (zuclass.PointUInt(2**32 - 1, 0), zuclass.PointUInt(1, 2))),
    ("sizef", "class Size<float>", words("f"), ((0.25, 8.0), (-1.0, 0.0)),
     (zuclass.SizeFloat(0.25, 8.0), zuclass.SizeFloat(-1.0, 0.0))),
    ("sizei", "class Size<int>", words("i"), ((-7, 7), (0, -1)), (zuclass.SizeInt(-7, 7), zuclass.SizeInt(0, -1))),
    ("sizeu", "class Size<unsigned int>", words("u"), ((7, 2**32 - 1), (0, 1)),
     (zuclass.SizeUInt(7, 2**32 - 1), zuclass.SizeUInt(0, 1))),
    ("rectf", "class Rect<float>", words("f"), ((1.0, 2.0, 3.0, 4.0), (-1.0, -2.0, 0.5, 0.0)),
     (zuclass.RectFloat(1.0, 2.0, 3.0, 4.0), zuclass.RectFloat(-1.0, -2.0, 0.5, 0.0))),
    ("recti", "class Rect<int>", words("i"), ((-1, -2, 3, 4), (5, 6, -7, -8)),
     (zuclass.RectInt(-1, -2, 3, 4), zuclass.RectInt(5, 6, -7, -8))),
    ("rectu", "class Rect<unsigned int>", words("u"), ((1, 2, 3, 2**32 - 1), (9, 8, 7, 6)),
     (zuclass.RectUInt(1, 2, 3, 2**32 - 1), zuclass.RectUInt(9, 8, 7, 6))),
    ("matrix", "class Matrix3x3", words("f"), (tuple(float(i) for i in range(9)), tuple(-0.5 * i for i in range(9))),
     (matrix([float(i) for i in range(9)]), matrix([-0.5 * i for i in range(9)]))),
    # 128 bits stored as the stream's bytes in order
    ("uid", "class UUniqueID", lambda b, v: b.raw(v),
     (bytes.fromhex("00112233445566778899aabbccddeeff"), bytes(range(16))),
     (uid("00112233-4455-6677-8899-aabbccddeeff"), uid("00010203-0405-0607-0809-0a0b0c0d0e0f"))),
    ("color", "class Color", u8s, ((1, 2, 3, 255), (0, 128, 0, 7)),
     (zuclass.Color(1, 2, 3, 255), zuclass.Color(0, 128, 0, 7))),
]


def kinds_class():
    fields = []
    for name, type_text, *_ in KINDS:
        fields += [xprop(f"m_{name}", type_text), xprop(f"m_{name}_list", type_text, Container="Vector")]
    return klass("class Kinds", *fields)


SCHEMA = document(
    kinds_class(),
    klass(
        "class Flagged",
        xprop("m_kind", "enum Kind", enum("enum Kind", ("Zero", "0"), ("A", "1"), ("B", "2"), ("Neg", "-1"))),
        xprop("m_other", "enum Other", enum("enum Other", ("Elsewhere", "3"))),
        xprop("m_flags", "unsigned int", enum(None, ("F1", "1"), ("F4", "4")), Flags=str(BITS_FLAG)),
        xprop("m_missing", "enum Missing"),
        xprop("m_kinds", "enum Kind", Container="Vector"),
    ),
    klass(
        "class Defaults",
        xprop("m_n", "unsigned int", Default="5"),
        xprop("m_i", "int"),
        xprop("m_f", "float", Default="1.5"),
        xprop("m_b", "bool", Default="1"),
        xprop("m_s", "std::string", Default="hi"),
        xprop("m_w", "std::wstring", Default="w\u00e9"),
        xprop("m_v", "class Vector3D", Default="1,2,3"),
        xprop("m_kind", "enum Kind"),
        xprop("m_flags", "unsigned char", enum(None, ("G1", "1")), Flags=str(BITS_FLAG)),
        xprop("m_missing", "enum Missing"),
        xprop("m_ptr", "class Inner*"),
        xprop("m_value", "class Inner"),
        xprop("m_map", "SerializeMap<int, float>"),
        xprop("m_list", "unsigned int", Container="List"),
    ),
    klass("class Inner", xprop("m_a", "unsigned int", Default="5"), xprop("m_s", "std::string")),
    klass("class Derived", xprop("m_d", "unsigned char"), base="class Inner"),
    klass(
        "class Outer",
        xprop("m_ptr", "class Inner*"),
        xprop("m_shared", "class SharedPointer<class Inner>"),
        xprop("m_value", "class Inner"),
        xprop("m_ghost", "class Ghost"),
        xprop("m_items", "class Inner*", Container="List"),
        xprop("m_tail", "unsigned char"),
    ),
    klass("class Node", xprop("m_next", "class Node*")),
    klass(
        "class Skips",
        xprop("m_map", "SerializeMap<int, float>"),
        xprop("m_pair", "SerializePair<int, int>"),
        xprop("m_names", "QuorinNameIndices"),
        xprop("m_maps", "SerializeMap<int, float>", Container="Vector"),
        xprop("m_euler", "class Euler"),
        xprop("m_eulers", "class Euler", Container="Vector"),
        xprop("m_u8", "unsigned char"),
    ),
)

CLASS_FIELDS = {
    "Kinds": [(f"m_{n}", t) for n, t, *_ in KINDS] + [(f"m_{n}_list", t) for n, t, *_ in KINDS],
    "Flagged": [("m_kind", "enum Kind"), ("m_flags", "unsigned int"), ("m_missing", "enum Missing"),
                ("m_kinds", "enum Kind")],
    "Inner": [("m_a", "unsigned int"), ("m_s", "std::string")],
    "Derived": [("m_d", "unsigned char")],
    "Outer": [("m_ptr", "class Inner*"), ("m_shared", "class SharedPointer<class Inner>"),
              ("m_value", "class Inner"), ("m_ghost", "class Ghost"), ("m_items", "class Inner*"),
              ("m_tail", "unsigned char")],
    "Node": [("m_next", "class Node*")],
    "Skips": [("m_map", "SerializeMap<int, float>"), ("m_pair", "SerializePair<int, int>"),
              ("m_names", "QuorinNameIndices"), ("m_maps", "SerializeMap<int, float>"), ("m_euler", "class Euler"),
              ("m_eulers", "class Euler"), ("m_u8", "unsigned char")],
}


def cid(short):
    return vel_hash_string(f"class {short}")


def h(short, field):
    """The hash of a field of a schema class."""
    return hash_field_type(field, dict(CLASS_FIELDS[short])[field])


GHOST = cid("Ghost")
ALIEN = 0xDEADBEEF  # a class id no table here holds


class Schema:
    """A reader over a class database, and bare files for it to read."""

    def __init__(self, directory, cdb_path):
        self.dir = directory
        self._names = itertools.count()
        self.table = zuclass.load_classes(str(cdb_path))
        self.reader = zuclass.ZUBinaryFileReader(self.table)

    def read(self, data: bytes | Bits, options: int = 0):
        if isinstance(data, Bits):
            data = stream(data)
        path = self.dir / f"s{next(self._names)}.bin"
        path.write_bytes(data)
        return self.reader.read_raw_file(str(path), options)


@pytest.fixture(scope="module")
def schema(tmp_path_factory):
    directory = tmp_path_factory.mktemp("reader")
    path = directory / "classes.cdb"
    zuclass.convert_xml_to_cdb(str(write(directory / "classes.xml", SCHEMA)), str(path))
    return Schema(directory, path)


def fails(schema, data, options=0, exception=OSError):
    with pytest.raises(exception) as info:
        schema.read(data, options)
    assert type(info.value) is exception
    return str(info.value)


# ------------------------------------------------------------- field kinds


@pytest.mark.parametrize("name, type_text, encode, raw, expected", KINDS, ids=[k[0] for k in KINDS])
def test_field_kinds(schema, logs, name, type_text, encode, raw, expected):
    # The list holds two values back to back, so a kind read at the wrong
    # width shifts or garbles the second one.
    single = prop(hash_field_type(f"m_{name}", type_text), encode(Bits(), raw[0]))
    pair = prop(hash_field_type(f"m_{name}_list", type_text), encode(encode(Bits().prefix(2), raw[1]), raw[0]))
    o = schema.read(obj(cid("Kinds"), single, pair))
    assert form(getattr(o, f"m_{name}")) == form(expected[0])
    assert form(getattr(o, f"m_{name}_list")) == form([expected[1], expected[0]])
    assert o.__unknownfields__ == {}
    assert warnings_of(logs) == []


def test_fields_the_stream_leaves_alone_keep_their_initial_values(schema):
    o = schema.read(obj(cid("Defaults")))
    assert {k: form(v) for k, v in o.__dict__.items()} == {
        "m_n": ("int", 5),
        "m_i": ("int", 0),
        "m_f": ("float", 1.5),
        "m_b": ("bool", True),
        "m_s": ("str", "hi"),
        "m_w": ("str", "w\u00e9"),
        "m_v": form(zuclass.Vector3D(0, 0, 0)),  # the XML reader zeroes built-in defaults
        "m_kind": ("str", "Zero"),  # zero of the enum's kind, shown by name
        "m_flags": ("int", 0),
        "m_missing": ("int", 0),
        "m_ptr": ("NoneType", None),
        "m_value": ("NoneType", None),
        "m_map": ("NoneType", None),  # unlike create_class, which gives {}
        "m_list": [],
        "__unknownfields__": ("dict", {}),
    }
    assert o.has_unknown_fields() is False
    assert o.unknown_fields() is o.__unknownfields__


@pytest.mark.parametrize("size", [0, 20, 32])
def test_an_object_size_of_32_or_less_has_no_body(schema, size):
    # Exactly 64 bits: any further read would run out of input.
    o = schema.read(obj(cid("Inner"), size=size))
    assert (o.m_a, o.m_s) == (5, "")


def test_a_null_root_reads_only_the_class_id(schema):
    assert schema.read(b"\0\0\0\0") is None
    assert fails(schema, b"\0\0\0") == EOF


@pytest.mark.parametrize("size", [64, 72, 64 + 200])
def test_known_fields_are_read_by_their_kind_whatever_the_property_size(schema, size):
    # A U32 read past a short declared size, a long one not skipped to.
    o = schema.read(obj(cid("Inner"), prop(h("Inner", "m_a"), Bits().u(7, 32), size=size),
                        prop(h("Inner", "m_s"), Bits().string("x"))))
    assert (o.m_a, o.m_s) == (7, "x")


def test_a_property_running_past_the_object_end_stops_the_object(schema):
    # The object claims 72 bits of body; its U32 property takes 96, so the
    # second property lies past the end and is not read.
    body = [prop(h("Inner", "m_a"), Bits().u(7, 32), size=72), prop(h("Inner", "m_s"), Bits().string("x"))]
    o = schema.read(obj(cid("Inner"), *body, size=32 + 72))
    assert (o.m_a, o.m_s) == (7, "")


# -------------------------------------------------------------- containers


@pytest.mark.parametrize(
    "field, options, data, expected",
    [
        ("m_u8_list", 0, Bits().u(3, 32).u(1, 8).u(2, 8).u(3, 8), [1, 2, 3]),
        # selector 0, then 7 bits of count (3, least significant bit first)
        ("m_u8_list", COMPACT, Bits().u(0, 1).u(1, 1).u(1, 1).u(0, 5).u(1, 8).u(2, 8).u(3, 8), [1, 2, 3]),
        # selector 1, then 31 bits of count
        ("m_u8_list", COMPACT, Bits().u(1, 1).u(3, 31).u(1, 8).u(2, 8).u(3, 8), [1, 2, 3]),
        ("m_u8_list", COMPACT, u8s(Bits().u(1, 1).u(200, 31), range(200)), list(range(200))),
        ("m_u8_list", 0, Bits().u(0, 32), []),
        ("m_u8_list", COMPACT, Bits().u(0, 8), []),
        ("m_string", COMPACT, Bits().u(0, 8), ""),
        ("m_string", COMPACT, Bits().u(1, 1).u(3, 31).raw(b"abc"), "abc"),
        ("m_string_list", COMPACT, Bits().prefix(3, True).string("ab", True).string("", True).string("c", True),
         ["ab", "", "c"]),
        ("m_wstring_list", COMPACT, Bits().prefix(2, True).wstring("\u00e9t\u00e9", True).wstring("x", True),
         ["\u00e9t\u00e9", "x"]),
    ],
)
def test_counts_and_lengths(schema, field, options, data, expected):
    o = schema.read(obj(cid("Kinds"), prop(h("Kinds", field), data), prop(h("Kinds", "m_u8"), Bits().u(0x5A, 8))), options)
    assert getattr(o, field) == expected
    assert o.m_u8 == 0x5A


def test_repeated_properties_accumulate_in_lists_and_replace_single_values(schema):
    lst, one = h("Kinds", "m_u8_list"), h("Kinds", "m_u8")
    o = schema.read(obj(
        cid("Kinds"),
        prop(lst, u8s(Bits().prefix(2), [1, 2])),
        prop(one, Bits().u(1, 8)),
        prop(lst, Bits().prefix(0)),
        prop(lst, u8s(Bits().prefix(1), [3])),
        prop(one, Bits().u(2, 8)),
    ))
    assert (o.m_u8_list, o.m_u8) == ([1, 2, 3], 2)


# ------------------------------------------------------------------- enums


@pytest.mark.parametrize(
    "field, options, data, expected, warned",
    [
        ("m_kind", 0, Bits().u(2, 32), "B", False),
        ("m_kind", 0, Bits().u(7, 32), 7, False),
        # "-1" in the XML becomes the definition's unsigned 32-bit kind
        ("m_kind", 0, Bits().u(0xFFFFFFFF, 32), "Neg", False),
        ("m_kind", BY_NAME, Bits().string("B"), "B", False),
        ("m_kind", BY_NAME | COMPACT, Bits().string("B", compact=True), "B", False),
        # a known name, but of another enum
        ("m_kind", BY_NAME, Bits().string("Elsewhere"), "Elsewhere", True),
        ("m_kind", BY_NAME, Bits().string("Nowhere"), "Nowhere", False),
        ("m_flags", 0, Bits().u(4, 32), "F4", False),
        ("m_flags", 0, Bits().u(5, 32), 5, False),
        ("m_flags", BY_NAME, Bits().string("F1"), "F1", False),
        ("m_flags", BY_NAME, Bits().string("B"), "B", True),
        # no definition: the 32 bits as a signed number, or the name as text
        ("m_missing", 0, Bits().u(0xFFFFFFFF, 32), -1, False),
        ("m_missing", BY_NAME, Bits().string("B"), "B", False),
        ("m_missing", BY_NAME, Bits().string("Nowhere"), "Nowhere", False),
    ],
)
def test_enums_and_bit_flags(schema, logs, field, options, data, expected, warned):
    o = schema.read(obj(cid("Flagged"), prop(h("Flagged", field), data)), options)
    assert form(getattr(o, field)) == form(expected)
    assert warnings_of(logs) == (["Failed to find enum value"] if warned else [])


@pytest.mark.parametrize(
    "options, data",
    [
        (0, Bits().prefix(3).u(1, 32).u(9, 32).u(2, 32)),
        (BY_NAME, Bits().prefix(3).string("A").string("Nowhere").string("B")),
        (BY_NAME | COMPACT, Bits().prefix(3, True).string("A", True).string("Nowhere", True).string("B", True)),
    ],
)
def test_enum_lists(schema, options, data):
    o = schema.read(obj(cid("Flagged"), prop(h("Flagged", "m_kinds"), data)), options)
    assert o.m_kinds == ["A", 9 if options == 0 else "Nowhere", "B"]


@pytest.mark.parametrize("field", ["m_kind", "m_flags", "m_missing"])
@pytest.mark.parametrize(
    "name, fault",
    [
        (b"\xff", "invalid utf-8 sequence of 1 bytes from index 0"),
        (b"A\xc3", "incomplete utf-8 byte sequence from index 1"),
    ],
)
def test_an_enum_name_that_is_not_utf8_fails(schema, field, name, fault):
    data = obj(cid("Flagged"), prop(h("Flagged", field), Bits().string(name)))
    # the name starts after the object and property headers
    assert fails(schema, data, BY_NAME) == f"{fault} in an enum value name at bit 128"


# ---------------------------------------------------------- nested objects

INNER_9 = ("class Inner", {"m_a": 9, "m_s": "", "__unknownfields__": {}})
INNER_INITIAL = ("class Inner", {"m_a": 5, "m_s": "", "__unknownfields__": {}})
GHOST_WARNING = "Found a class field with a unknown class id? I presumed this to be impossible."


def inner_9():
    return obj(cid("Inner"), prop(h("Inner", "m_a"), Bits().u(9, 32)))


@pytest.mark.parametrize(
    "field, child, expected, logged",
    [
        ("m_ptr", inner_9(), INNER_9, []),
        ("m_ptr", null(), None, []),
        ("m_shared", null(), None, []),
        ("m_value", inner_9(), INNER_9, []),
        # a null by-value object stands for the declared class's initial object
        ("m_value", null(), INNER_INITIAL, []),
        ("m_ghost", null(), ("UnknownClass", GHOST, b""), [GHOST_WARNING]),
        ("m_ghost", obj(GHOST, Bits().raw(b"\x01\x02")), ("UnknownClass", GHOST, b"\x01\x02"), []),
        ("m_ptr", obj(ALIEN, Bits().raw(b"\x01\xab\x00")), ("UnknownClass", ALIEN, b"\x01\xab\x00"), []),
    ],
    ids=["object", "null-pointer", "null-shared", "by-value", "null-by-value", "null-unknown-by-value",
         "unknown-declared", "unknown-other"],
)
def test_nested_objects(schema, logs, field, child, expected, logged):
    # The property after the nested one shows the reader resumed in place.
    o = schema.read(obj(cid("Outer"), prop(h("Outer", field), child), prop(h("Outer", "m_tail"), Bits().u(0x5A, 8))))
    assert summary(getattr(o, field)) == expected
    assert o.m_tail == 0x5A
    assert warnings_of(logs) == logged


def test_a_list_of_nested_objects(schema):
    items = Bits().prefix(4).extend(inner_9(), null(), obj(ALIEN, Bits().raw(b"\x07")), obj(cid("Inner")))
    o = schema.read(obj(cid("Outer"), prop(h("Outer", "m_items"), items), prop(h("Outer", "m_tail"), Bits().u(1, 8))))
    assert summary(o.m_items) == [INNER_9, None, ("UnknownClass", ALIEN, b"\x07"), INNER_INITIAL]
    assert o.m_tail == 1
    assert o.m_items[0].is_known() and not o.m_items[2].is_known()


def test_objects_carry_only_their_own_fields(schema):
    # A property of a base-class field is unknown to the derived class.
    o = schema.read(obj(cid("Derived"), prop(h("Inner", "m_a"), Bits().u(9, 32)), prop(h("Derived", "m_d"), Bits().u(3, 8))))
    assert o.__dict__ == {"m_d": 3, "__unknownfields__": {h("Inner", "m_a"): b"\x09\0\0\0"}}


# --------------------------------------------------- unknown data and classes


def test_unknown_properties_keep_their_bytes(schema, logs):
    o = schema.read(obj(
        cid("Inner"),
        prop(0x1234, Bits().raw(b"ab")),
        prop(h("Inner", "m_a"), Bits().u(9, 32)),
        prop(0xFFFFFFFF, Bits().raw(b"\x01\x02\x03")),
        prop(0x1234, Bits().raw(b"xyz")),  # the later one wins
        prop(0x99, Bits(), size=10),  # below 64: no data
        prop(0x98, Bits().u(0b101, 3)),  # 3 bits: one byte
    ))
    assert o.__unknownfields__ == {0x1234: b"xyz", 0xFFFFFFFF: b"\x01\x02\x03", 0x99: b"", 0x98: b"\x05"}
    assert list(o.__unknownfields__) == [0x1234, 0xFFFFFFFF, 0x99, 0x98]
    assert o.m_a == 9 and o.has_unknown_fields()
    assert warnings_of(logs) == []


@pytest.mark.parametrize(
    "size, body, data, text",
    [
        (32 + 16, b"\x01\xab", b"\x01\xab", "[1, AB]"),
        (32 + 12, b"\x00\x0f", b"\x00\x0f", "[0, F]"),  # 12 bits: two whole bytes
        (32, b"", b"", "[]"),
        (20, b"", b"", "[]"),
    ],
)
def test_a_root_of_an_unknown_class(schema, logs, size, body, data, text):
    # The body is taken without alignment and the read ends there: the file
    # holds nothing more.
    u = schema.read(obj(305419896, Bits().raw(body), size=size))
    assert type(u).__name__ == "UnknownClass"
    assert (u.id(), u.data(), u.is_known()) == (305419896, data, False)
    assert str(u) == "{'class_id': 305419896, 'data': ..}"
    assert repr(u) == "{'class_id': 305419896, 'data':" + text + "}"
    assert warnings_of(logs) == []


# ------------------------------------------------------------ skipped kinds

EULER_INITIAL = "Found a unknown field type with name: m_euler"
SKIP = "Unknown type, skipping"


@pytest.mark.parametrize(
    "field, data, size, logged",
    [
        ("m_map", Bits().raw(b"\x01\x02\x03"), None, []),
        ("m_pair", Bits().raw(b"\x01\x02\x03"), None, []),
        ("m_names", Bits().raw(b"\x01\x02\x03"), None, []),
        # two values of ceil(20 / 8) = 3 bytes each after the count
        ("m_maps", Bits().u(2, 32).raw(b"abcdef"), 64 + 20, []),
        ("m_euler", Bits().raw(b"\x01\x02\x03"), None, [SKIP]),
        # each value goes back to the property's data start and skips n bits
        ("m_eulers", Bits().u(2, 32).raw(b"\xff\xff"), 64 + 44, [SKIP, SKIP]),
    ],
)
def test_kinds_that_are_not_decoded_are_skipped(schema, logs, field, data, size, logged):
    o = schema.read(obj(cid("Skips"), prop(h("Skips", field), data, size=size), prop(h("Skips", "m_u8"), Bits().u(0x77, 8))))
    assert o.m_u8 == 0x77
    assert (o.m_map, o.m_pair, o.m_names, o.m_maps, o.m_euler, o.m_eulers) == (None, None, None, [], None, [])
    assert warnings_of(logs) == [EULER_INITIAL, *logged]


# ------------------------------------------------------------ padding rule


def padded_object(sizes):
    """Unknown properties of declared data size n, each holding `length`
    bytes, then m_a = 0xC0FFEE. A reader taking another number of bytes
    garbles the keys, the bytes or m_a."""
    props, expected = [], {}
    for i, (n, length) in enumerate(sizes):
        content = bytes(0x10 * (i + 1) + k for k in range(length))
        props.append(prop(0x100 + i, Bits().raw(content), size=64 + n))
        expected[0x100 + i] = content
    props.append(prop(h("Inner", "m_a"), Bits().u(0xC0FFEE, 32)))
    return obj(cid("Inner"), *props), expected


@pytest.mark.parametrize(
    "sizes",
    [
        [(17, 3)],  # flag clear: n stays 17
        [(3, 1), (17, 2)],  # flag set by the 3: 17 becomes 9
        [(3, 1), (17, 2), (17, 2)],  # ... and is set again by the 9
        [(3, 1), (16, 2), (17, 2)],  # whole bytes neither use nor change the flag
        [(3, 1), (7, 1), (9, 1)],  # below 9 the flag is kept for later
        [(3, 1), (24, 3), (0, 0), (33, 4)],
    ],
    ids=str,
)
def test_pending_padding(schema, sizes):
    data, expected = padded_object(sizes)
    # Twice: the flag starts clear on every read.
    for _ in range(2):
        o = schema.read(data)
        assert (o.__unknownfields__, o.m_a) == (expected, 0xC0FFEE)


def test_pending_padding_crosses_nesting_levels(schema):
    child = obj(cid("Inner"), prop(0x300, Bits().u(0b101, 3)))
    o = schema.read(obj(cid("Outer"), prop(h("Outer", "m_ptr"), child), prop(0x301, Bits().raw(b"ab"), size=64 + 17),
                        prop(h("Outer", "m_tail"), Bits().u(9, 8))))
    assert o.m_ptr.__unknownfields__ == {0x300: b"\x05"}
    assert (o.__unknownfields__, o.m_tail) == ({0x301: b"ab"}, 9)


# ------------------------------------ a stream byte by byte, hand-made tables

EXAMPLE_CLASS = 0x11223344
EXAMPLE_FIELD = hash_field_type("m_value", "unsigned int")


@pytest.fixture(scope="module")
def handmade(tmp_path_factory):
    """A database written directly: definitions XML cannot express (enum and
    flag kinds narrower than 32 bits, missing flag sets, wide bit integers)."""
    directory = tmp_path_factory.mktemp("handmade")
    small = vel_hash_string("enum Small")
    fields = [
        cdb.Field("m_value", EXAMPLE_FIELD, type=("U32",)),
        cdb.Field("m_small", 1, type=("Enum", small)),
        cdb.Field("m_byte_flags", 2, type=("BitFlags", 0)),
        cdb.Field("m_no_flags", 3, type=("BitFlags", 1)),
        cdb.Field("m_signed", 4, type=("Enum", vel_hash_string("enum Signed"))),
        cdb.Field("m_wide", 5, type=("BitInt", 65)),
        cdb.Field("m_bits63", 6, type=("BitInt", 63), container=1),
        cdb.Field("m_zero_width", 7, type=("BitInt", 0), container=1),
    ]
    db = cdb.Database(
        classes=[cdb.Class(EXAMPLE_CLASS, "class Example", fields=fields)],
        enums=[cdb.Enum(small, "enum Small", kind=0, options=[("One", 1), ("Max", 255)]),
               cdb.Enum(vel_hash_string("enum Signed"), "enum Signed", kind=3, options=[("Minus", -1)])],
        bit_flags=[cdb.BitFlags(kind=2, options=[("Low", 1), ("High", 0x8000)])],
    )
    return Schema(directory, cdb.write(directory / "handmade.cdb", db))


# Class id, object size 128 (itself and one property of 96 bits), the
# property's size and field hash, the U32 value 7.
MINIMAL = bytes.fromhex("44332211" "80000000" "60000000") + struct.pack("<I", EXAMPLE_FIELD) + bytes.fromhex("07000000")


def test_a_minimal_stream(handmade):
    assert stream(obj(EXAMPLE_CLASS, prop(EXAMPLE_FIELD, Bits().u(7, 32)))) == MINIMAL
    o = handmade.read(MINIMAL)
    assert o.class_name() == "class Example"
    assert (o.m_value, o.__unknownfields__) == (7, {})


@pytest.mark.parametrize("length", range(len(MINIMAL)))
def test_a_minimal_stream_cut_anywhere_fails(handmade, length):
    assert fails(handmade, MINIMAL[:length]) == EOF


@pytest.mark.parametrize(
    "field, options, data, expected",
    [
        # read 32 bits, keep the low 8 of an unsigned 8-bit enum
        (1, 0, Bits().u(0x101, 32), "One"),
        (1, 0, Bits().u(0xABCDEFFF, 32), "Max"),
        (1, 0, Bits().u(0x17, 32), 0x17),
        (1, BY_NAME, Bits().string("Max"), "Max"),
        (2, 0, Bits().u(0x18000, 32), "High"),
        (2, 0, Bits().u(0x10003, 32), 3),
        # signed 16-bit: 0x1FFFF cut to -1
        (4, 0, Bits().u(0x1FFFF, 32), "Minus"),
        (4, 0, Bits().u(0xFFFE, 32), -2),
        # a flag set index past the table's list: no definition
        (3, 0, Bits().u(0xFFFFFFFE, 32), -2),
        (3, BY_NAME, Bits().string("Low"), "Low"),
    ],
)
def test_values_are_cut_to_their_definition_kind(handmade, logs, field, options, data, expected):
    name = ["m_value", "m_small", "m_byte_flags", "m_no_flags", "m_signed"][field]
    o = handmade.read(obj(EXAMPLE_CLASS, prop(field, data)), options)
    assert form(getattr(o, name)) == form(expected)
    assert warnings_of(logs) == []


def test_bit_integers_straddle_bytes(handmade):
    # After the first 63-bit value every read starts mid-byte and spans nine.
    values = [2**63 - 1, 0x2AAAAAAAAAAAAAAA, 1, 2**62 + 5]
    data = Bits().prefix(len(values))
    for v in values:
        data.u(v, 63)
    o = handmade.read(obj(EXAMPLE_CLASS, prop(6, data), prop(EXAMPLE_FIELD, Bits().u(7, 32))))
    assert (o.m_bits63, o.m_value) == (values, 7)


def test_a_bit_integer_wider_than_64_bits_fails(handmade):
    with pytest.raises(OSError) as info:
        handmade.read(obj(EXAMPLE_CLASS, prop(5, Bits().u(0, 72))))
    assert str(info.value) == "excessive bits for type read"


@pytest.mark.parametrize(
    "data",
    [
        obj(cid("Kinds"), prop(h("Kinds", "m_string"), Bits().string("abc"))),
        obj(cid("Kinds"), prop(h("Kinds", "m_wstring"), Bits().wstring("ab"))),
        obj(cid("Kinds"), prop(h("Kinds", "m_u8_list"), u8s(Bits().prefix(3), [1, 2, 3]))),
        obj(cid("Kinds"), prop(h("Kinds", "m_u64"), Bits().u(1, 64))),
        obj(cid("Inner"), prop(0x1234, Bits().raw(b"abc"))),
        obj(ALIEN, Bits().raw(b"abc")),
        obj(cid("Outer"), prop(h("Outer", "m_ptr"), inner_9())),
        obj(cid("Outer"), prop(h("Outer", "m_ptr"), obj(ALIEN, Bits().raw(b"abc")))),
    ],
    ids=["string", "wstring", "list", "u64", "unknown-field", "unknown-class", "nested", "nested-unknown"],
)
def test_input_ending_inside_a_value_fails(schema, data):
    full = stream(data)
    schema.read(full)
    assert fails(schema, full[:-1]) == EOF


def hostile(schema_field, data, size=None):
    short, field = schema_field
    return obj(cid(short), prop(h(short, field), data, size=size))


@pytest.mark.parametrize(
    "data, options",
    [
        (hostile(("Kinds", "m_u8_list"), Bits().u(0xFFFFFFFF, 32)), 0),
        (hostile(("Kinds", "m_u8_list"), Bits().u(1, 1).u(0x7FFFFFFF, 31)), COMPACT),
        (hostile(("Kinds", "m_bool_list"), Bits().u(0xFFFFFFFF, 32).u(1, 8)), 0),
        (hostile(("Kinds", "m_string_list"), Bits().u(0xFFFFFFFF, 32)), 0),
        (hostile(("Kinds", "m_string"), Bits().u(0xFFFF, 16).raw(b"ab")), 0),
        (hostile(("Kinds", "m_string"), Bits().u(1, 1).u(0x7FFFFFFF, 31).raw(b"ab")), COMPACT),
        (hostile(("Kinds", "m_wstring"), Bits().u(1, 1).u(0x7FFFFFFF, 31).raw(b"ab")), COMPACT),
        (hostile(("Flagged", "m_kind"), Bits().u(1, 1).u(0x7FFFFFFF, 31).raw(b"ab")), BY_NAME | COMPACT),
        (hostile(("Outer", "m_items"), Bits().u(0xFFFFFFFF, 32)), 0),
        (hostile(("Skips", "m_maps"), Bits().u(0xFFFFFFFF, 32), size=72), 0),
        (obj(cid("Inner"), prop(0x1234, Bits().raw(b"ab"), size=0xFFFFFFFF)), 0),
        (obj(ALIEN, Bits().raw(b"ab"), size=0xFFFFFFFF), 0),
    ],
)
def test_hostile_counts_and_lengths_fail_at_the_end_of_input(schema, data, options):
    assert fails(schema, data, options) == EOF


def test_zero_width_values_cannot_outnumber_the_input(handmade):
    # Each count alone fits in the bits left, but zero-width values take
    # none: together the properties ask for more values than the read has bits.
    assert handmade.read(obj(EXAMPLE_CLASS, prop(7, Bits().u(100, 32)))).m_zero_width == [0] * 100
    assert fails(handmade, obj(EXAMPLE_CLASS, *[prop(7, Bits().u(200, 32)) for _ in range(3)])) == EOF


def test_skip_warnings_of_unknown_lists_are_bounded_by_the_input(schema, logs):
    # Every property claims four billion values of a kind that is skipped by
    # rewinding: the read still ends, with at most one warning per bit.
    props = [prop(h("Skips", "m_eulers"), Bits().u(0xFFFFFFFF, 32)) for _ in range(200)]
    data = obj(cid("Skips"), *props, prop(h("Skips", "m_u8"), Bits().u(9, 8)))
    assert schema.read(data).m_u8 == 9
    skips = [m for m in warnings_of(logs) if m == "Unknown type, skipping"]
    assert 200 <= len(skips) <= len(stream(data)) * 8 + 200


# ------------------------------------------------------------------ nesting


def chain(depth):
    """`depth` Node objects, each holding the next in m_next."""
    node = obj(cid("Node"))
    for _ in range(depth - 1):
        node = obj(cid("Node"), prop(h("Node", "m_next"), node))
    return node


def test_nesting_256_deep_is_read(schema):
    o = schema.read(chain(257))
    for _ in range(256):
        o = o.m_next
    assert o.class_name() == "class Node" and o.m_next is None


@pytest.mark.parametrize(
    "data",
    [
        stream(chain(258)),
        # sizes claiming everything, far deeper than any stack allows
        struct.pack("<IIII", cid("Node"), 0xFFFFFFFF, 0xFFFFFFFF, h("Node", "m_next")) * 100_000,
    ],
    ids=["258", "100000"],
)
def test_nesting_deeper_fails(schema, data):
    # Each level is 128 bits; the 258th object is refused after its size.
    assert fails(schema, data) == "object nesting too deep at bit 32960"


# ------------------------------------------------------------ wide strings


@pytest.mark.parametrize("units", [[0xD800], [0xDC00], [0xD800, 0x41], [0x41, 0xDBFF], [0xDC00, 0xD800]])
def test_unpaired_surrogates_fail(schema, units):
    data = obj(cid("Kinds"), prop(h("Kinds", "m_wstring"), Bits().wstring(units)))
    assert fails(schema, data).startswith("Failed to convert string from bytes")
