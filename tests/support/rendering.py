"""Shared pieces of the to_json / to_xml tests.

KINDS names one single-field class per field kind (and per container form);
the field is always "m_v" and carries the SAVE flag, so the same object
shows its one member in JSON and its field elements in XML. CASES is the
table of kind -> value -> JSON member value / XML field elements that both
writer test files walk.

JSON member values are written as they appear at member depth (the member
sits at depth 1, so nested items are indented by four spaces). XML elements
are listed without indentation; `xml_doc` places them at depth 2.

`objects_text` is the objects' road as text, which the renderings of
decoded files (render_file, render_bytes) must match.
"""

from __future__ import annotations

import json
import logging
import re
from dataclasses import dataclass

import pytest

import zuclass
from support.class_xml import enum, klass, prop
from support.object_stream import Bits, bind_file, obj, prop as sprop, stream

LOGGER = "zuclass.json"

# The module asks a logger once per level whether it is enabled and keeps
# the answer: open the writers' logger for warnings before any record.
logging.getLogger(LOGGER).setLevel(logging.WARNING)

SAVE, BITS = 0x1, 0x100000
NAN, INF = float("nan"), float("inf")


def warnings(logs) -> list[str]:
    """Messages of the writers' logger, all at warning level."""
    records = [r for r in logs.records if r.name == LOGGER]
    assert all(r.levelno == logging.WARNING for r in records)
    return [r.getMessage() for r in records]


# ----------------------------------------------------------- document frames


def json_doc(class_name: str, *members: str) -> str:
    """The pretty JSON of an object: "__class__", then `members` (each
    '"key": value' as written at depth 1)."""
    lines = [f'"__class__": {json.dumps(class_name)}', *members]
    return "{\n" + ",\n".join("  " + m for m in lines) + "\n}"


def xml_doc(class_name: str, *elements: str) -> str:
    """The XML document of an object whose field elements are `elements`."""
    if not elements:
        return f'<Objects>\n  <Class Name="{class_name}" />\n</Objects>'
    body = "".join(f"    {e}\n" for e in elements)
    return f'<Objects>\n  <Class Name="{class_name}">\n{body}  </Class>\n</Objects>'


def obj2(*members: str) -> str:
    """A JSON object written as a member value at depth 1."""
    return "{\n" + ",\n".join("    " + m for m in members) + "\n  }"


def arr2(*items: str) -> str:
    """A JSON array of scalars written as a member value at depth 1."""
    return "[\n" + ",\n".join("    " + i for i in items) + "\n  ]"


# --------------------------------------------------------------- the classes


def _field(type_text: str, *children, container: str | None = None, flags: int = SAVE):
    return prop("m_v", type_text, *children, Flags=str(flags), Container=container)


def _kind_enum():
    return enum("enum Kind", ("A", "1"), ("B", "2"))


def _flag_options():
    return enum(None, ("A", "1"), ("B", "2"), ("C", "4"))


KINDS = {
    "U8": _field("unsigned char"),
    "I8": _field("char"),
    "U16": _field("unsigned short"),
    "I16": _field("short"),
    "U32": _field("unsigned int"),
    "I32": _field("int"),
    "U64": _field("unsigned __int64"),
    "I64": _field("__int64"),
    "Gid": _field("gid"),
    "BitInt": _field("bui7"),
    "F32": _field("float"),
    "F64": _field("double"),
    "Bool": _field("bool"),
    "String": _field("std::string"),
    "WString": _field("std::wstring"),
    "Vector3D": _field("class Vector3D"),
    "PointFloat": _field("class Point<float>"),
    "PointInt": _field("class Point<int>"),
    "PointUInt": _field("class Point<unsigned int>"),
    "RectFloat": _field("class Rect<float>"),
    "RectInt": _field("class Rect<int>"),
    "RectUInt": _field("class Rect<unsigned int>"),
    "Matrix3x3": _field("class Matrix3x3"),
    "SizeInt": _field("class Size<int>"),
    "SizeFloat": _field("class Size<float>"),
    "SizeUInt": _field("class Size<unsigned int>"),
    "Color": _field("class Color"),
    "UUniqueID": _field("class UUniqueID"),
    "Enum": _field("enum Kind", _kind_enum()),
    "EnumMissing": _field("enum Missing"),
    "BitFlags": _field("unsigned int", _flag_options(), flags=SAVE | BITS),
    "U16[]": _field("unsigned short", container="Vector"),
    "Gid[]": _field("gid", container="List"),
    "F32[]": _field("float", container="Vector"),
    "WString[]": _field("std::wstring", container="Vector"),
    "String[]": _field("std::string", container="Vector"),
    "SizeInt[]": _field("class Size<int>", container="Vector"),
    "SizeFloat[]": _field("class Size<float>", container="Vector"),
    "Color[]": _field("class Color", container="List"),
    "UUniqueID[]": _field("class UUniqueID", container="Vector"),
    "Enum[]": _field("enum Kind", _kind_enum(), container="Vector"),
    "BitFlags[]": _field("unsigned int", _flag_options(), container="Vector", flags=SAVE | BITS),
}


# Holders of a Class field "m_v" of class Leaf, by storage and container.
HOLDERS = {
    "Ptr": _field("class Leaf*"),
    "Value": _field("class Leaf"),
    "Shared": _field("class SharedPointer<class Leaf>"),
    "Ptr[]": _field("class Leaf*", container="Vector"),
    "Value[]": _field("class Leaf", container="List"),
}


def class_name(kind: str) -> str:
    return f"class {kind}"


def all_classes():
    """The classes of KINDS and HOLDERS, Leaf, a class without fields and
    one whose fields have no rendering."""
    return [
        *(klass(class_name(kind), field) for kind, field in {**KINDS, **HOLDERS}.items()),
        klass("class Leaf", prop("m_n", "int", Flags=str(SAVE)), prop("m_hidden", "int")),
        klass("class Empty"),
        klass(
            "class Odd",
            prop("m_unknown", "bf4", Flags=str(SAVE)),
            prop("m_map", "SerializeMap<int, int>", Flags=str(SAVE)),
            prop("m_pair", "SerializePair<int, float>", Flags=str(SAVE)),
            prop("m_names", "QuorinNameIndices", Flags=str(SAVE)),
            prop("m_unknowns", "buf16", Container="Vector", Flags=str(SAVE)),
        ),
    ]


def make(table, kind: str, value):
    obj = table.create_class(class_name(kind))
    obj.m_v = value
    return obj


# ------------------------------------------------------------------ the table


@dataclass
class Case:
    kind: str
    value: object
    json: str  # the member's value text
    xml: list[str]  # the field elements, in order

    @property
    def id(self) -> str:
        return f"{self.kind}-{self.value!r}"[:60]


def uid16() -> zuclass.UUniqueID:
    """Stores the bytes 03 02 01 00 05 04 07 06 08 .. 0f."""
    return zuclass.UUniqueID(bytes(range(16)))


CASES = [
    # Integers over each kind's whole range.
    Case("U8", 255, "255", ["<m_v>255</m_v>"]),
    Case("U8", 0, "0", ["<m_v>0</m_v>"]),
    Case("I8", -128, "-128", ["<m_v>-128</m_v>"]),
    Case("U16", 65535, "65535", ["<m_v>65535</m_v>"]),
    Case("I16", -32768, "-32768", ["<m_v>-32768</m_v>"]),
    Case("U32", 2**32 - 1, "4294967295", ["<m_v>4294967295</m_v>"]),
    Case("I32", -(2**31), "-2147483648", ["<m_v>-2147483648</m_v>"]),
    Case("U64", 2**64 - 1, "18446744073709551615", ["<m_v>18446744073709551615</m_v>"]),
    Case("I64", -(2**63), "-9223372036854775808", ["<m_v>-9223372036854775808</m_v>"]),
    Case("I64", 2**63 - 1, "9223372036854775807", ["<m_v>9223372036854775807</m_v>"]),
    Case("Gid", 7, "7", ["<m_v>GID:7</m_v>"]),
    Case("Gid", 2**64 - 1, "18446744073709551615", ["<m_v>GID:18446744073709551615</m_v>"]),
    Case("BitInt", 2**64 - 1, "18446744073709551615", ["<m_v>18446744073709551615</m_v>"]),
    Case("Bool", True, "true", ["<m_v>1</m_v>"]),
    Case("Bool", False, "false", ["<m_v>0</m_v>"]),
    # F32: JSON widens the 32-bit value, XML prints the 32-bit digits positionally.
    Case("F32", 0.1, "0.10000000149011612", ["<m_v>0.1</m_v>"]),
    Case("F32", 1e20, "1.0000000200408773e+20", ["<m_v>100000000000000000000</m_v>"]),
    Case("F32", 1e-7, "1.0000000116860974e-7", ["<m_v>0.0000001</m_v>"]),
    Case("F32", 16777217.0, "16777216.0", ["<m_v>16777216</m_v>"]),
    Case("F32", 1.0, "1.0", ["<m_v>1</m_v>"]),
    Case("F32", -0.0, "-0.0", ["<m_v>-0</m_v>"]),
    Case("F32", NAN, "null", ["<m_v>NaN</m_v>"]),
    Case("F32", INF, "null", ["<m_v>inf</m_v>"]),
    Case("F32", -INF, "null", ["<m_v>-inf</m_v>"]),
    Case("F32", 1e39, "null", ["<m_v>inf</m_v>"]),  # beyond the 32-bit range
    Case("F64", 0.1, "0.1", ["<m_v>0.1</m_v>"]),
    Case("F64", 1e300, "1e+300", ["<m_v>1" + "0" * 300 + "</m_v>"]),
    Case("F64", 1e15, "1000000000000000.0", ["<m_v>1000000000000000</m_v>"]),
    Case("F64", 1e-6, "1e-6", ["<m_v>0.000001</m_v>"]),
    Case("F64", -5e-324, "-5e-324", ["<m_v>-0." + "0" * 323 + "5</m_v>"]),
    Case("F64", 0.1 + 0.2, "0.30000000000000004", ["<m_v>0.30000000000000004</m_v>"]),
    # Texts: XML escapes &, < and > in element text, nothing else.
    Case("String", "a<b&c", '"a<b&c"', ["<m_v>a&lt;b&amp;c</m_v>"]),
    Case("String", "q\"'>\n", '"q\\"\'>\\n"', ["<m_v>q\"'&gt;\n</m_v>"]),
    Case("String", "", '""', ["<m_v />"]),
    Case("String", b"\xffA", arr2("255", "65"), []),
    Case("String", [1, 2], arr2("1", "2"), []),
    Case("WString", "é/x&y😀", '"é/x&y😀"', ["<m_v>é/x&amp;y😀</m_v>"]),
    Case("WString", "", '""', ["<m_v />"]),
    # Built-in values: JSON objects of the components, XML comma-separated.
    Case("Vector3D", zuclass.Vector3D(1, 0.5, -2), obj2('"x": 1.0', '"y": 0.5', '"z": -2.0'),
         ["<m_v>1,0.5,-2</m_v>"]),
    Case("PointFloat", zuclass.PointFloat(0.1, 2), obj2('"x": 0.10000000149011612', '"y": 2.0'),
         ["<m_v>0.1,2</m_v>"]),
    Case("PointInt", zuclass.PointInt(-1, 2), obj2('"x": -1', '"y": 2'), ["<m_v>-1,2</m_v>"]),
    Case("PointUInt", zuclass.PointUInt(2**32 - 1, 0), obj2('"x": 4294967295', '"y": 0'),
         ["<m_v>4294967295,0</m_v>"]),
    Case("RectFloat", zuclass.RectFloat(0, -0.0, 1.5, NAN),
         obj2('"left": 0.0', '"top": -0.0', '"right": 1.5', '"bottom": null'), ["<m_v>0,-0,1.5,NaN</m_v>"]),
    Case("RectInt", zuclass.RectInt(-1, -2, 3, 4),
         obj2('"left": -1', '"top": -2', '"right": 3', '"bottom": 4'), ["<m_v>-1,-2,3,4</m_v>"]),
    Case("RectUInt", zuclass.RectUInt(1, 2, 3, 2**32 - 1),
         obj2('"left": 1', '"top": 2', '"right": 3', '"bottom": 4294967295'), ["<m_v>1,2,3,4294967295</m_v>"]),
    Case("Matrix3x3", zuclass.Matrix3x3([[1, 2, 3], [4, 5, 6], [7, 8, 9.5]]),
         obj2('"x1": 1.0', '"y1": 2.0', '"z1": 3.0', '"x2": 4.0', '"y2": 5.0', '"z2": 6.0',
              '"x3": 7.0', '"y3": 8.0', '"z3": 9.5'),
         ["<m_v>1,2,3,4,5,6,7,8,9.5</m_v>"]),
    Case("SizeInt", zuclass.SizeInt(3, 4), obj2('"x": 3', '"y": 4'), ["<m_v>3,4</m_v>"]),
    Case("SizeFloat", zuclass.SizeFloat(0.5, 1e20), obj2('"x": 0.5', '"y": 1.0000000200408773e+20'),
         ["<m_v>0.5,100000000000000000000</m_v>"]),
    Case("SizeUInt", zuclass.SizeUInt(1, 2**32 - 1), obj2('"x": 1', '"y": 4294967295'),
         ["<m_v>1,4294967295</m_v>"]),
    Case("Color", zuclass.Color(1, 2, 3, 4), obj2('"r": 1', '"g": 2', '"b": 3', '"a": 4'), ["<m_v>04010203</m_v>"]),
    Case("Color", zuclass.Color(0x10, 0x20, 0x30, 0xFF), obj2('"r": 16', '"g": 32', '"b": 48', '"a": 255'),
         ["<m_v>FF102030</m_v>"]),
    Case("Color", zuclass.Color(0xAB, 0xCD, 0xEF, 0x0A), obj2('"r": 171', '"g": 205', '"b": 239', '"a": 10'),
         ["<m_v>0AABCDEF</m_v>"]),
    Case("UUniqueID", uid16(), '"03020100-0504-0706-0809-0a0b0c0d0e0f"', []),
    # Enums: JSON keeps the number or the name; XML writes names, numbers
    # through the definition (nothing when no option or no definition matches).
    Case("Enum", 2, "2", ["<m_v>B</m_v>"]),
    Case("Enum", 9, "9", []),
    Case("Enum", "Z<", '"Z<"', ["<m_v>Z&lt;</m_v>"]),
    Case("Enum", "", '""', ["<m_v></m_v>"]),
    Case("EnumMissing", 1, "1", []),
    Case("BitFlags", 3, "3", ["<m_v>A|B</m_v>"]),
    Case("BitFlags", 7, "7", ["<m_v>A|B|C</m_v>"]),
    Case("BitFlags", 13, "13", ["<m_v>A|C</m_v>"]),
    Case("BitFlags", 0, "0", ["<m_v></m_v>"]),
    Case("BitFlags", 8, "8", ["<m_v></m_v>"]),
    Case("BitFlags", "B|C", '"B|C"', ["<m_v>B|C</m_v>"]),
    # Containers: one array item / one sibling element per item.
    Case("U16[]", [1, 2], arr2("1", "2"), ["<m_v>1</m_v>", "<m_v>2</m_v>"]),
    Case("U16[]", (1, 2), arr2("1", "2"), ["<m_v>1</m_v>", "<m_v>2</m_v>"]),
    Case("U16[]", [], "[]", []),
    Case("Gid[]", [1, 2], arr2("1", "2"), ["<m_v>GID:1</m_v>", "<m_v>GID:2</m_v>"]),
    Case("F32[]", [0.5, NAN], arr2("0.5", "null"), ["<m_v>0.5</m_v>", "<m_v>NaN</m_v>"]),
    Case("WString[]", ["x", ""], arr2('"x"', '""'), ["<m_v>x</m_v>", "<m_v />"]),
    Case("String[]", ["a", ""], arr2('"a"', '""'), ["<m_v>a</m_v>", "<m_v />"]),
    Case("String[]", [b"\x01", [2, 3]], "[\n    [\n      1\n    ],\n    [\n      2,\n      3\n    ]\n  ]", []),
    Case("String[]", ["a", b"\x01", 5], "[\n    \"a\",\n    [\n      1\n    ]\n  ]", ["<m_v>a</m_v>"]),
    Case("String[]", ("a", "b"), arr2('"a"', '"b"'), []),
    Case("String[]", (b"\x01",), "[\n    [\n      1\n    ]\n  ]", []),
    Case("String[]", ("a", 5), "[]", []),
    Case("String[]", "abc", "[]", []),
    Case("SizeInt[]", [zuclass.SizeInt(3, 4)], '[\n    {\n      "w": 3,\n      "h": 4\n    }\n  ]',
         ["<m_v>3,4</m_v>"]),
    Case("SizeFloat[]", [zuclass.SizeFloat(0.5, 2)], '[\n    {\n      "w": 0.5,\n      "h": 2.0\n    }\n  ]',
         ["<m_v>0.5,2</m_v>"]),
    Case("Color[]", [zuclass.Color(1, 2, 3, 4), zuclass.Color(255, 0, 0, 128)],
         '[\n    {\n      "r": 1,\n      "g": 2,\n      "b": 3,\n      "a": 4\n    },\n'
         '    {\n      "r": 255,\n      "g": 0,\n      "b": 0,\n      "a": 128\n    }\n  ]',
         ["<m_v>04010203</m_v>", "<m_v>80FF0000</m_v>"]),
    Case("UUniqueID[]", [uid16()], arr2('"03020100-0504-0706-0809-0a0b0c0d0e0f"'), []),
    Case("Enum[]", [1, "B", 9], arr2("1", '"B"', "9"), ["<m_v>A</m_v>", "<m_v>B</m_v>"]),
    Case("BitFlags[]", [3, 0, "C"], arr2("3", "0", '"C"'), ["<m_v>A|B</m_v>", "<m_v></m_v>", "<m_v>C</m_v>"]),
]

# Values the field's kind cannot take: both writers fail the whole call.
# MISSING stands for a deleted attribute.
MISSING = object()

FAILURES = [
    # Integers out of the kind's range.
    ("U8", 256), ("U8", -1), ("I8", 128), ("I8", -129), ("U16", 65536), ("I16", 32768),
    ("U32", -1), ("U32", 2**32), ("I32", 2**31), ("I32", -(2**31) - 1),
    ("U64", -1), ("U64", 2**64), ("I64", 2**63), ("Gid", -1), ("BitInt", 2**64),
    # Python types that do not fit the kind.
    ("U8", 1.0), ("U32", "1"), ("I64", None), ("F32", "0.5"), ("F64", None), ("Bool", 1), ("Bool", None),
    ("WString", b"x"), ("WString", 5),
    ("Vector3D", zuclass.PointFloat(1, 2)), ("Color", (1, 2, 3, 4)), ("UUniqueID", b"\x00" * 16),
    ("SizeInt", None),
    # Texts that have no UTF-8 form.
    ("WString", "\ud800"), ("String", "\ud800"), ("Enum", "\ud800"),
    # Containers: not a sequence, a str, a bad item; Enum, BitFlags and
    # Class containers only take a list.
    ("U16[]", "ab"), ("U16[]", 5), ("U16[]", [1, "x"]), ("U16[]", [70000]), ("Color[]", [None]),
    ("Enum[]", (1, 2)), ("BitFlags[]", "A"), ("Ptr[]", (None,)), ("Value[]", None),
    # Missing attributes of any kind but String.
    ("U32", MISSING), ("F32", MISSING), ("Enum", MISSING), ("U16[]", MISSING), ("Ptr", MISSING),
]


def make_or_delete(table, kind: str, value):
    obj = table.create_class(class_name(kind))
    if value is MISSING:
        del obj.m_v
    else:
        obj.m_v = value
    return obj


class ListClearer:
    """An item that empties the list holding it when the writer asks for its
    text or its number; the writer must go on with the items it started with."""

    def __init__(self, victim: list):
        self.victim = victim

    def __str__(self):
        self.victim.clear()
        return "cleared"

    def __index__(self):
        self.victim.clear()
        return 7


def self_clearing(*items) -> list:
    victim: list = []
    victim += [ListClearer(victim), *items]
    return victim


# ------------------------------------------------------------ file objects


def unknown_stream(class_id: int, data: bytes) -> Bits:
    """An object record of a class the table does not know."""
    return Bits().u(class_id, 32).u(32 + 8 * len(data), 32).raw(data)


def chain_stream(depth: int) -> Bits:
    """`depth` objects of class Ptr, each in the previous one's m_v."""
    class_id = zuclass.vel_hash_string("class Ptr")
    field = zuclass.hash_field_type("m_v", "class Leaf*")
    root = obj(class_id)
    for _ in range(depth - 1):
        root = obj(class_id, sprop(field, root))
    return root


def write_object(path, root: Bits, **options):
    path.write_bytes(bind_file(stream(root), **options))
    return str(path)


def doc_classes():
    return [
        klass(
            "class Doc",
            prop("m_id", "gid", Flags="1"),
            prop("m_name", "std::string", Flags="1"),
            prop("m_raw", "std::string", Flags="1"),
            prop("m_scale", "float", Flags="1"),
            prop("m_tags", "unsigned short", Flags="1", Container="Vector"),
            prop("m_color", "class Color", Flags="1"),
            prop("m_secret", "int", Flags="2"),
            prop("m_part", "class Part*", Flags="1"),
            prop("m_other", "class Part*", Flags="1"),
        ),
        klass("class Part", prop("m_title", "std::wstring", Flags="1")),
    ]


def doc_stream() -> Bits:
    """A Doc with every field set, a nested Part, an unknown-class object and
    a property no field matches; the Doc classes' ids as in doc_classes."""
    h = zuclass.hash_field_type
    part = obj(zuclass.vel_hash_string("class Part"), sprop(h("m_title", "std::wstring"), Bits().wstring("é")))
    return obj(
        zuclass.vel_hash_string("class Doc"),
        sprop(h("m_id", "gid"), Bits().u(2**40 + 1, 64)),
        sprop(h("m_name", "std::string"), Bits().string("a&b")),
        sprop(h("m_raw", "std::string"), Bits().string(b"\xc3\xa9")),
        sprop(h("m_scale", "float"), Bits().f32(0.1)),
        sprop(h("m_tags", "unsigned short"), Bits().u(2, 32).u(3, 16).u(65535, 16)),
        sprop(h("m_color", "class Color"), Bits().u(1, 8).u(2, 8).u(3, 8).u(255, 8)),
        sprop(h("m_secret", "int"), Bits().i(-4, 32)),
        sprop(h("m_part", "class Part*"), part),
        sprop(h("m_other", "class Part*"), unknown_stream(0xFEDCBA98, b"\x7f")),
        sprop(0x5EED, Bits().u(9, 8)),
    )


# Fixtures both writer test files use; each file defines its own `table`.


@pytest.fixture(scope="module")
def reader(table):
    return zuclass.ZUBinaryFileReader(table)


@pytest.fixture
def leaf(table):
    leaf = table.create_class("class Leaf")
    leaf.m_n = 5
    return leaf


@pytest.fixture(scope="module")
def unknown(reader, tmp_path_factory):
    """An UnknownClass of id 0x12345678 holding the bytes 01 AB."""
    path = tmp_path_factory.mktemp("unknown") / "u.bin"
    return reader.read_file(write_object(path, unknown_stream(0x12345678, b"\x01\xab")))


# ------------------------------------------------- the objects' road as text

_STRING = re.compile(r'"(?:[^"\\]|\\.)*"')


def compact(pretty: str) -> str:
    """Pretty JSON without its layout: no white space outside strings."""
    pieces, at = [], 0
    for m in _STRING.finditer(pretty):
        pieces += [re.sub(r"\s", "", pretty[at : m.start()]), m.group()]
        at = m.end()
    return "".join(pieces) + re.sub(r"\s", "", pretty[at:])


def objects_text(result, fmt: str) -> str | None:
    """What render_file gives, made from what read_file gives: to_json() or
    to_xml() (the JSON compact for "jsonl"), and for a root of a class the
    table lacks the text the command prints for it."""
    if result is None:
        return None
    if isinstance(result, zuclass.UnknownClass):
        if fmt == "xml":
            return f'<Class Name="{result.id()}" Unknown="true"/>'
        data = {"__unknown__": True, "__class__": result.id(), "data": list(result.data())}
        return json.dumps(data, indent=2) if fmt == "json" else json.dumps(data, separators=(",", ":"))
    if fmt == "xml":
        return result.to_xml()
    return result.to_json() if fmt == "json" else compact(result.to_json())
