"""ZUBinaryFileWriter: objects written back read as they were, streams the
writer made come back byte for byte, and values that do not fit fail
naming their class and field without writing anything; so do attributes
that would not be written (a misspelt field). Failed writes name their
file; copies of objects are written as the originals."""

import copy
import inspect
import itertools
import os
import re
import struct
import zlib

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import zuclass
from support.class_xml import enum, klass, prop as xprop
from support.object_stream import Bits, bind_file, null, obj, prop, stream
from support.tables import from_xml
from zuclass import hash_field_type, vel_hash_string

BITS = 0x100000
OPTIONS = [0, 0x2, 0x4, 0x6]

# Every field kind the reader decodes, with what the reader gives for it.
F32 = st.floats(width=32, allow_nan=False)
F64 = st.floats(allow_nan=False)
ASCII = st.text(st.characters(max_codepoint=0x7F), max_size=20)
NON_ASCII = st.binary(max_size=20).filter(lambda b: any(c >= 0x80 for c in b))
WIDE = st.text(st.characters(blacklist_categories=("Cs",)), max_size=20)


def ints(lo, hi):
    return st.integers(lo, hi)


def builtin(cls, *components):
    return st.tuples(*components).map(lambda values: cls(*values))


U32 = ints(0, 2**32 - 1)
I32 = ints(-(2**31), 2**31 - 1)
SCALARS = {
    "unsigned char": ints(0, 255),
    "char": ints(-128, 127),
    "unsigned short": ints(0, 2**16 - 1),
    "short": ints(-(2**15), 2**15 - 1),
    "unsigned int": U32,
    "int": I32,
    "unsigned __int64": ints(0, 2**64 - 1),
    "__int64": ints(-(2**63), 2**63 - 1),
    "gid": ints(0, 2**64 - 1),
    "bui5": ints(0, 31),
    "float": F32,
    "double": F64,
    "bool": st.booleans(),
    "std::string": ASCII | NON_ASCII,
    "std::wstring": WIDE,
    "class Vector3D": builtin(zuclass.Vector3D, F32, F32, F32),
    "class Point<float>": builtin(zuclass.PointFloat, F32, F32),
    "class Point<int>": builtin(zuclass.PointInt, I32, I32),
    "class Point<unsigned int>": builtin(zuclass.PointUInt, U32, U32),
    "class Size<float>": builtin(zuclass.SizeFloat, F32, F32),
    "class Size<int>": builtin(zuclass.SizeInt, I32, I32),
    "class Size<unsigned int>": builtin(zuclass.SizeUInt, U32, U32),
    "class Rect<float>": builtin(zuclass.RectFloat, F32, F32, F32, F32),
    "class Rect<int>": builtin(zuclass.RectInt, I32, I32, I32, I32),
    "class Rect<unsigned int>": builtin(zuclass.RectUInt, U32, U32, U32, U32),
    "class Matrix3x3": st.lists(st.lists(F32, min_size=3, max_size=3), min_size=3, max_size=3).map(zuclass.Matrix3x3),
    "class UUniqueID": st.binary(min_size=16, max_size=16).map(zuclass.UUniqueID),
    "class Color": builtin(zuclass.Color, ints(0, 255), ints(0, 255), ints(0, 255), ints(0, 255)),
}
NAMES = ["A", "B", "C"]
ENUM = enum("enum Kind", ("A", "1"), ("B", "2"), ("C", "7"))
FLAGS = enum(None, ("A", "1"), ("B", "2"), ("C", "4"))
# Class fields: a class of the table by pointer, shared pointer or value.
CLASS_TYPES = ["class C{}*", "class SharedPointer<class C{}>", "class C{}"]


@st.composite
def tables(draw):
    """A class table of one to three classes, every field kind possible."""
    count = draw(st.integers(1, 3))
    classes = []
    for c in range(count):
        fields = []
        for f in range(draw(st.integers(0, 8))):
            kind = draw(st.sampled_from(["scalar"] * 6 + ["enum", "flags", "class"]))
            container = draw(st.sampled_from(["Static", "Static", "Vector"]))
            if kind == "scalar":
                fields.append((f"m_{f}", draw(st.sampled_from(sorted(SCALARS))), container, ()))
            elif kind == "enum":
                fields.append((f"m_{f}", "enum Kind", container, (ENUM,)))
            elif kind == "flags":
                fields.append((f"m_{f}", "unsigned int", container, (FLAGS,)))
            else:
                target = draw(st.integers(0, count - 1))
                fields.append((f"m_{f}", draw(st.sampled_from(CLASS_TYPES)).format(target), container, ()))
        classes.append(fields)
    return classes


def schema(classes):
    out = []
    for c, fields in enumerate(classes):
        props = [xprop(name, type_name, *children, Container=container,
                       Flags=str(BITS) if type_name == "unsigned int" and children else None)
                 for name, type_name, container, children in fields]
        out.append(klass(f"class C{c}", *props))
    return out


def reachable(fields):
    """The fields a reader can set: the first of each hash."""
    seen, out = set(), []
    for name, type_name, container, children in fields:
        h = hash_field_type(name, type_name)
        if h not in seen:
            out.append((name, type_name, container, children))
        seen.add(h)
    return out


def value_for(draw, table, classes, type_name, children, by_name, depth, in_list=False):
    if children:  # enum or bit flags: a name, or a number without one
        if by_name:
            return draw(st.sampled_from(NAMES))
        return draw(st.sampled_from(NAMES) | U32.filter(lambda v: v not in (1, 2, 4, 7)))
    if type_name in SCALARS:
        return draw(SCALARS[type_name])
    target = int(type_name.split("class C")[1].strip(">*").split(">")[0])
    # A null in a list of objects held by value reads as a default object.
    by_value_item = in_list and "*" not in type_name and "SharedPointer" not in type_name
    if not by_value_item and (depth >= 2 or draw(st.booleans())):
        return None
    return make_object(draw, table, classes, target, by_name, depth + 1)


def make_object(draw, table, classes, c, by_name, depth=0):
    o = table.create_class(f"class C{c}")
    for name, type_name, container, children in reachable(classes[c]):
        if container == "Static":
            setattr(o, name, value_for(draw, table, classes, type_name, children, by_name, depth))
        else:
            count = 0 if depth >= 2 and type_name.startswith("class C") else draw(st.integers(0, 3))
            setattr(o, name, [value_for(draw, table, classes, type_name, children, by_name, depth, True)
                              for _ in range(count)])
    return o


def same(a, b) -> bool:
    """Equal as a reader sees them: classes, attributes, unknown fields."""
    if type(a) is not type(b):
        return False
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, zuclass.UnknownClass):
        return (a.id(), a.data()) == (b.id(), b.data())
    if type(a).__name__ == "PyZUDynamicClass":
        # Objects made by create_class have no __unknownfields__; decoded
        # ones have it, empty when the stream had none.
        fields_a, fields_b = dict(vars(a)), dict(vars(b))
        if fields_a.pop("__unknownfields__", {}) != fields_b.pop("__unknownfields__", {}):
            return False
        return a.class_name() == b.class_name() and fields_a.keys() == fields_b.keys() and all(
            same(fields_a[k], fields_b[k]) for k in fields_a)
    if type(a).__module__ == "builtins" and hasattr(zuclass, type(a).__name__):
        return repr(a) == repr(b)
    return a == b


@pytest.fixture
def roundtrip(tmp_path):
    names = itertools.count()

    def run(table, data: bytes):
        path = tmp_path / f"o{next(names)}.bin"
        path.write_bytes(data)
        return zuclass.ZUBinaryFileReader(table).read_file(str(path))

    return run


# ---------------------------------------------------------- the contract


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture,
                                                                 HealthCheck.too_slow])
@given(data=st.data())
def test_objects_round_trip_in_every_option_combination(tmp_path_factory, roundtrip, data):
    classes = data.draw(tables())
    table = from_xml(tmp_path_factory.mktemp("t"), *schema(classes))
    writer = zuclass.ZUBinaryFileWriter(table)
    options = data.draw(st.sampled_from(OPTIONS))
    compress = data.draw(st.booleans())
    original = make_object(data.draw, table, classes, 0, bool(options & 4))
    written = writer.to_bytes(original, options, compress)
    again = roundtrip(table, written)
    assert same(again, original)
    # What the writer made comes back byte for byte, with the form it was
    # read in (options and compression) kept on the object.
    assert writer.to_bytes(again) == written
    assert writer.to_bytes(roundtrip(table, writer.to_bytes(again))) == written


# A class for hand-made streams: unknown properties and unknown classes.
BOX = vel_hash_string("class Box")
H_N = hash_field_type("m_n", "unsigned int")
H_FLAG = hash_field_type("m_flag", "bool")
H_CHILD = hash_field_type("m_child", "class Box*")
H_KIND = hash_field_type("m_kind", "enum Kind")


@pytest.fixture(scope="module")
def box_table(tmp_path_factory):
    return from_xml(tmp_path_factory.mktemp("box"), klass(
        "class Box", xprop("m_n", "unsigned int"), xprop("m_flag", "bool"), xprop("m_child", "class Box*"),
        xprop("m_kind", "enum Kind", ENUM)))


class Stream:
    """Property records in stream order, with their sizes as the writer
    gives them: the pending-padding rule needs the flag as it stands."""

    def __init__(self):
        self.pending = False

    def prop(self, field_hash, data: Bits):
        d = len(data)
        size = 64 + d + (8 if self.pending and d % 8 and d >= 9 else 0)
        if d % 8:
            self.pending = True
        return prop(field_hash, data, size=size)


def unknown_props(draw, out: Stream):
    # Distinct hashes: __unknownfields__ keeps one property per hash.
    props = []
    for field_hash in draw(st.lists(st.sampled_from([7, 0xDEADBEEF, 0x12345678]), unique=True)):
        data = Bits()
        for _ in range(draw(st.integers(0, 40))):
            data.u(draw(st.integers(0, 1)), 1)
        props.append(out.prop(field_hash, data))
    return props


def box_stream(draw, out: Stream, depth=0):
    """A stream as the writer makes it: every field in order (unknown
    properties after), some of odd bit lengths."""
    props = [out.prop(H_N, Bits().u(draw(st.integers(0, 2**32 - 1)), 32)),
             out.prop(H_FLAG, Bits().u(draw(st.integers(0, 1)), 1))]
    child = null()
    if depth < 2 and draw(st.booleans()):
        if draw(st.booleans()):
            child = box_stream(draw, out, depth + 1)
        else:
            child = obj(0x5EED, Bits().raw(draw(st.binary(max_size=6))))
    props.append(out.prop(H_CHILD, child))
    props.append(out.prop(H_KIND, Bits().u(draw(st.sampled_from([1, 2, 7, 9])), 32)))
    return obj(BOX, *props, *unknown_props(draw, out))


box_streams = st.composite(lambda draw: box_stream(draw, Stream()))


@settings(max_examples=80, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(root=box_streams(), compress=st.booleans())
def test_decoded_streams_come_back_byte_for_byte(box_table, roundtrip, root, compress):
    body = stream(root)
    data = bind_file(body, flags=0x8, compressed=True) if compress else bind_file(body)
    decoded = roundtrip(box_table, data)
    writer = zuclass.ZUBinaryFileWriter(box_table)
    assert writer.to_bytes(decoded) == data
    assert same(roundtrip(box_table, writer.to_bytes(decoded)), decoded)


def test_unknown_property_lengths_and_unusual_sizes_are_kept(box_table, roundtrip):
    # After the 1-bit flag the pending flag is set: 3 bits of data take
    # size 67, 12 bits size 84 (64 + 12 + 8); a size below 64 means no
    # data; an unknown class's size may end inside its last byte.
    root = obj(BOX, prop(H_N, Bits().u(1, 32)), prop(H_FLAG, Bits().u(1, 1)),
               prop(H_CHILD, obj(0x5EED, Bits().raw(b"\x01\x02"), size=32 + 13)),
               prop(H_KIND, Bits().u(2, 32)),
               prop(7, Bits().u(5, 3)), prop(8, Bits().u(0xABC, 12), size=84), prop(9, Bits(), size=10))
    data = bind_file(stream(root))
    decoded = roundtrip(box_table, data)
    assert decoded.__unknownfields__ == {7: b"\x05", 8: b"\xbc\x0a", 9: b""}
    assert zuclass.ZUBinaryFileWriter(box_table).to_bytes(decoded) == data


# ------------------------------------------------------- read-modify-write


def test_read_modify_write(box_table, roundtrip, tmp_path):
    data = bind_file(stream(obj(BOX, prop(H_N, Bits().u(5, 32)), prop(H_KIND, Bits().string("B")),
                                prop(0xDEADBEEF, Bits().raw(b"keep")))), flags=0x4 | 0x8, compressed=True)
    path = tmp_path / "box.bin"
    path.write_bytes(data)
    reader = zuclass.ZUBinaryFileReader(box_table)
    o = reader.read_file(str(path))
    o.m_n = 99
    o.m_kind = "C"
    zuclass.ZUBinaryFileWriter(box_table).write_file(o, str(path))
    back = reader.read_file(str(path))
    assert (back.m_n, back.m_kind, back.__unknownfields__) == (99, "C", {0xDEADBEEF: b"keep"})
    # Written as it was read: enums by name, compressed.
    raw = path.read_bytes()
    assert raw[:9] == b"BINd" + struct.pack("<I", 0xC) + b"\x01"
    assert b"C" in zlib.decompress(raw[13:])
    assert list(tmp_path.iterdir()) == [path]


def test_created_objects_default_to_plain_files(box_table, roundtrip):
    writer = zuclass.ZUBinaryFileWriter(box_table)
    o = box_table.create_class("class Box")
    o.m_n = 3
    data = writer.to_bytes(o)
    assert data[:8] == b"BINd\x00\x00\x00\x00"
    assert roundtrip(box_table, data).m_n == 3
    assert writer.to_bytes(o, compress=True)[4:9] == b"\x08\x00\x00\x00\x01"
    assert writer.to_bytes(None) == b"BINd\x00\x00\x00\x00" + bytes(4)


def test_raw_streams(box_table, tmp_path):
    writer = zuclass.ZUBinaryFileWriter(box_table)
    o = box_table.create_class("class Box")
    o.m_kind = "B"
    path = tmp_path / "raw.bin"
    writer.write_raw_file(o, str(path), 4)
    back = zuclass.ZUBinaryFileReader(box_table).read_raw_file(str(path), 4)
    assert back.m_kind == "B"
    assert path.read_bytes() == writer.to_bytes(o, 4)[8:]


# ------------------------------------------------------------ bad values


@pytest.mark.parametrize(
    "field, value, error, message",
    [
        ("m_n", -1, ValueError, "field m_n of class Box: -1 does not fit a U32 field"),
        ("m_n", 2**32, ValueError, "field m_n of class Box: 4294967296 does not fit a U32 field"),
        ("m_n", "7", TypeError, "field m_n of class Box: expected int, got str"),
        ("m_flag", 1, TypeError, "field m_flag of class Box: expected bool, got int"),
        ("m_kind", "Z", ValueError, "field m_kind of class Box: 'Z' is not a value of the field's definition"),
        ("m_child", 5, TypeError,
         "field m_child of class Box: expected a PyZUDynamicClass, UnknownClass or None, got int"),
    ],
)
def test_values_that_do_not_fit_name_class_and_field(box_table, tmp_path, field, value, error, message):
    o = box_table.create_class("class Box")
    setattr(o, field, value)
    path = tmp_path / "out.bin"
    writer = zuclass.ZUBinaryFileWriter(box_table)
    with pytest.raises(error) as info:
        writer.write_file(o, str(path))
    assert str(info.value) == message
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("type_name, container", [("SerializeMap<int, int>", None), ("SerializePair<int, int>", None),
                                                  ("SerializeMap<int, int>", "Vector")])
def test_values_of_kinds_the_writer_cannot_write_are_refused_not_lost(tmp_path, type_name, container):
    extra = {"Container": container} if container else {}
    table = from_xml(tmp_path, klass("class A", xprop("m_x", type_name, **extra), xprop("m_n", "int")))
    writer = zuclass.ZUBinaryFileWriter(table)
    o = table.create_class("class A")
    untouched = writer.to_bytes(o)  # as created: nothing to lose
    o.m_x = None
    assert writer.to_bytes(o) == untouched
    o.m_x = {1: 2} if container is None else [{1: 2}]
    with pytest.raises(ValueError, match=re.escape("field m_x of class A: a value of kind Serialize")):
        writer.to_bytes(o)


@pytest.mark.parametrize(
    "type_name, value, error, text",
    [
        ("std::string", "caf\u00e9", ValueError, "is not ASCII text"),
        ("std::string", 5, TypeError, "expected str or bytes, got int"),
        ("std::string", "x" * 70000, ValueError, "does not fit the 16-bit length prefix"),
        ("std::wstring", "\ud800", ValueError, "lone surrogate"),
        ("float", 1e300, ValueError, "does not fit an F32 field"),
        ("class Vector3D", (1, 2, 3), TypeError, "expected Vector3D, got tuple"),
        ("bui5", 32, ValueError, "does not fit a BitInt(5) field"),
    ],
)
def test_kinds_check_their_values(tmp_path, type_name, value, error, text):
    table = from_xml(tmp_path, klass("class A", xprop("m_x", type_name)))
    o = table.create_class("class A")
    o.m_x = value
    with pytest.raises(error, match=re.escape(text)):
        zuclass.ZUBinaryFileWriter(table).to_bytes(o)


def test_nested_failures_name_the_innermost_field(box_table):
    o = box_table.create_class("class Box")
    o.m_child = box_table.create_class("class Box")
    o.m_child.m_n = -5
    with pytest.raises(ValueError, match="^field m_n of class Box: -5 does not fit"):
        zuclass.ZUBinaryFileWriter(box_table).to_bytes(o)
    # A fault after a nested object that was written whole names its own
    # field, not the nested object's last one.
    o.m_child.m_n = 5
    o.m_kind = "Z"
    with pytest.raises(ValueError, match="^field m_kind of class Box: 'Z' is not a value"):
        zuclass.ZUBinaryFileWriter(box_table).to_bytes(o)
    o.m_kind = "A"
    o.m_child.__unknownfields__ = "not a dict"
    with pytest.raises((TypeError, ValueError), match="__unknownfields__"):
        zuclass.ZUBinaryFileWriter(box_table).to_bytes(o)


def test_missing_attributes_are_left_out(box_table, roundtrip):
    o = box_table.create_class("class Box")
    o.m_n = 4
    del o.m_flag
    back = roundtrip(box_table, zuclass.ZUBinaryFileWriter(box_table).to_bytes(o))
    assert (back.m_n, back.m_flag) == (4, False)


def test_signatures():
    writer = zuclass.ZUBinaryFileWriter
    assert str(inspect.signature(writer)) == "(table)"
    assert str(inspect.signature(writer.write_file)) == "(self, /, obj, path, options=None, compress=None)"
    assert str(inspect.signature(writer.write_raw_file)) == "(self, /, obj, path, options=0)"
    assert str(inspect.signature(writer.to_bytes)) == "(self, /, obj, options=None, compress=None)"


# ------------------------------------------------------------ lost edits


@pytest.fixture(scope="module")
def creature_table(tmp_path_factory):
    return from_xml(tmp_path_factory.mktemp("creature"), klass(
        "class Creature", xprop("m_health", "int"), xprop("m_healthMax", "int"),
        xprop("m_school", "enum School", enum("enum School", ("Storm", "1"), ("Fire", "2"))),
        xprop("m_objectFlags", "unsigned int", FLAGS, Flags=str(BITS)),
        xprop("m_pets", "class Creature*", Container="Vector"), xprop("m_id.m_full", "unsigned __int64")))


WRITES = {
    "to_bytes": lambda w, o, path: w.to_bytes(o),
    "write_file": lambda w, o, path: w.write_file(o, str(path)),
    "write_raw_file": lambda w, o, path: w.write_raw_file(o, str(path)),
}


@pytest.mark.parametrize("write", WRITES.values(), ids=WRITES.keys())
def test_an_attribute_that_is_no_field_is_refused(creature_table, tmp_path, write):
    o = creature_table.create_class("class Creature")
    o.m_heath = 5  # setting it stays allowed; writing it would lose the edit
    with pytest.raises(ValueError) as info:
        write(zuclass.ZUBinaryFileWriter(creature_table), o, tmp_path / "out.bin")
    assert str(info.value) == ("class Creature has no field 'm_heath' (did you mean 'm_health', "
                               "'m_healthMax' or 'm_pets'?); it would not be written")
    assert list(tmp_path.iterdir()) == []


def test_a_stray_attribute_of_a_nested_object_says_where_it_sits(creature_table):
    root, pet, toy = (creature_table.create_class("class Creature") for _ in range(3))
    root.m_pets = [None, pet]
    pet.m_pets = [toy]
    toy.zzz = 1
    with pytest.raises(ValueError) as info:
        zuclass.ZUBinaryFileWriter(creature_table).to_bytes(root)
    assert str(info.value) == ("class Creature has no field 'zzz'; it would not be written "
                               "(at m_pets[1].m_pets[0] of class Creature)")


def test_only_fields_and_the_modules_own_attributes_are_written(creature_table, roundtrip):
    writer = zuclass.ZUBinaryFileWriter(creature_table)
    created = creature_table.create_class("class Creature")
    assert "m_id" in vars(created)  # create_class's short name of m_id.m_full
    created.m_id = 7
    decoded = roundtrip(creature_table, writer.to_bytes(created))
    assert getattr(decoded, "m_id.m_full") == 7 and decoded.__unknownfields__ == {}
    decoded.__unknownfields__[0xDEADBEEF] = b"kept"
    assert roundtrip(creature_table, writer.to_bytes(decoded)).__unknownfields__ == {0xDEADBEEF: b"kept"}

    decoded.m_id = 8  # beside m_id.m_full, which the writer takes
    with pytest.raises(ValueError, match=r"^class Creature has both 'm_id\.m_full' and 'm_id' for one field; "
                                         r"'m_id' would not be written$"):
        writer.to_bytes(decoded)
    del decoded.m_id
    decoded.__dict__[5] = "not even a name"
    with pytest.raises(ValueError, match="^class Creature has no field 5; it would not be written$"):
        writer.to_bytes(decoded)


# Bit flags A=1, B=2, C=4: each form the module gives, and what a reader
# gives back from a file storing numbers and from one storing names.
@pytest.mark.parametrize(
    "value, by_number, by_name",
    [
        (2, "B", "B"),
        (3, 3, "A|B"),
        ("A", "A", "A"),
        ("A|B", 3, "A|B"),
        ("A | C", 5, "A | C"),
        ("", 0, ""),
    ],
)
def test_bit_flags_in_every_form_the_module_gives(creature_table, value, by_number, by_name):
    writer, reader = zuclass.ZUBinaryFileWriter(creature_table), zuclass.ZUBinaryFileReader(creature_table)
    o = creature_table.create_class("class Creature")
    o.m_objectFlags = value
    assert reader.read_bytes(writer.to_bytes(o, 0)).m_objectFlags == by_number
    assert reader.read_bytes(writer.to_bytes(o, 4)).m_objectFlags == by_name


@pytest.mark.parametrize(
    "field, value, options, message",
    [
        ("m_school", "Strom", OPTIONS,
         "field m_school of class Creature: 'Strom' is not a value of the field's definition (did you mean 'Storm'?)"),
        ("m_school", 3, [4, 6], "field m_school of class Creature: 3 has no name in the field's definition"),
        ("m_objectFlags", "BOGUS", OPTIONS,
         "field m_objectFlags of class Creature: 'BOGUS' is not a value of the field's definition"),
        ("m_objectFlags", "A|Bx", OPTIONS,
         "field m_objectFlags of class Creature: 'A|Bx' is not a value of the field's definition "
         "('Bx' is not one of its flags; did you mean 'B'?)"),
        ("m_objectFlags", "A||B", OPTIONS,
         "field m_objectFlags of class Creature: 'A||B' is not a value of the field's definition "
         "(an empty name is not one of its flags)"),
        ("m_objectFlags", 8, [4, 6], "field m_objectFlags of class Creature: 8 has no name in the field's definition"),
    ],
)
def test_enum_and_flag_values_outside_their_definition_are_refused(creature_table, tmp_path, field, value,
                                                                   options, message):
    o = creature_table.create_class("class Creature")
    setattr(o, field, value)
    writer = zuclass.ZUBinaryFileWriter(creature_table)
    for option in options:
        with pytest.raises(ValueError) as info:
            writer.write_file(o, str(tmp_path / "out.bin"), option)
        assert str(info.value) == message
    assert list(tmp_path.iterdir()) == []


def test_numbers_without_a_name_are_written_by_number(creature_table, roundtrip):
    # What a reader gives for a value the definition lacks, from a file
    # storing numbers, goes back as it came.
    o = creature_table.create_class("class Creature")
    o.m_school, o.m_objectFlags = 3, 8
    back = roundtrip(creature_table, zuclass.ZUBinaryFileWriter(creature_table).to_bytes(o, 0))
    assert (back.m_school, back.m_objectFlags) == (3, 8)


# -------------------------------------------------------- failed writes


def _blocked(tmp_path):
    (tmp_path / "file").write_bytes(b"")
    (tmp_path / "folder").mkdir()
    return tmp_path


@pytest.mark.parametrize(
    "target, error",
    [
        ("missing/x.bin", FileNotFoundError),
        ("folder", OSError),  # a folder in the way
        ("file/x.bin", OSError),  # a file where a folder should be
    ],
)
@pytest.mark.parametrize("raw", [False, True])
def test_failed_writes_name_the_file_in_a_note(box_table, tmp_path, target, error, raw):
    path = str(_blocked(tmp_path) / target)
    writer = zuclass.ZUBinaryFileWriter(box_table)
    with pytest.raises(error) as info:
        (writer.write_raw_file if raw else writer.write_file)(None, path)
    assert info.value.__notes__ == [f"while writing {path}"]
    assert info.value.args == (str(info.value),)  # the message stays the system's
    assert sorted(p.name for p in tmp_path.iterdir()) == ["file", "folder"]


@pytest.mark.skipif(not hasattr(os, "geteuid") or os.geteuid() == 0, reason="root writes anywhere")
def test_permission_denied_names_the_file(box_table, tmp_path):
    locked = tmp_path / "locked"
    locked.mkdir(mode=0o500)
    path = str(locked / "x.bin")
    with pytest.raises(PermissionError) as info:
        zuclass.ZUBinaryFileWriter(box_table).write_file(None, path)
    assert info.value.__notes__ == [f"while writing {path}"]


# ------------------------------------------------------------------ copies


def test_copies_are_written_as_the_original(box_table, roundtrip):
    # A compressed file storing enums by name, with an unknown property of
    # odd length and an unknown class whose size ends inside its last byte:
    # everything a decoded object keeps beyond its attributes.
    root = obj(BOX, prop(H_N, Bits().u(1, 32)), prop(H_FLAG, Bits().u(1, 1)),
               prop(H_CHILD, obj(0x5EED, Bits().raw(b"\x01\x02"), size=32 + 13)),
               prop(H_KIND, Bits().string("B")), prop(7, Bits().u(5, 3)))
    data = bind_file(stream(root), flags=0x4 | 0x8, compressed=True)
    decoded = roundtrip(box_table, data)
    writer = zuclass.ZUBinaryFileWriter(box_table)
    assert writer.to_bytes(decoded) == data
    for duplicate in (copy.copy(decoded), copy.deepcopy(decoded)):
        assert duplicate is not decoded
        assert writer.to_bytes(duplicate) == data
    unknown = decoded.m_child
    for duplicate in (copy.copy(unknown), copy.deepcopy(unknown)):
        assert type(duplicate) is zuclass.UnknownClass and duplicate is not unknown
        assert writer.to_bytes(duplicate) == writer.to_bytes(unknown)
    variant = copy.deepcopy(decoded)
    variant.m_n = 2
    assert roundtrip(box_table, writer.to_bytes(variant)).m_n == 2
    assert decoded.m_n == 1
