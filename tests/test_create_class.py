import gc
import json

import pytest

import zuclass
from support import cdb
from support.class_xml import enum, klass, prop
from support.floats import f32
from support.tables import class_id, from_db, from_xml, warnings

# Field type as the definitions write it, Default attribute, attribute value.
SCALARS = [
    ("unsigned char", "200", 200),
    ("u8", None, 0),
    ("u8", "256", 0),
    ("char", "A", 65),
    ("char", "é", -61),
    ("s8", None, 0),
    ("unsigned short", "65535", 65535),
    ("short", "-32768", -32768),
    ("unsigned int", "4294967295", 4294967295),
    ("unsigned int", "-5", 0),
    ("int", "-2147483648", -2147483648),
    ("int", None, 0),
    ("unsigned __int64", "18446744073709551615", 2**64 - 1),
    ("__int64", "-9223372036854775808", -(2**63)),
    ("float", "0.1", f32(0.1)),
    ("float", None, 0.0),
    ("double", "0.1", 0.1),
    ("double", "-1e300", -1e300),
    ("bool", "false", True),
    ("bool", "0", False),
    ("bool", None, False),
    ("std::string", "hello", "hello"),
    ("std::string", None, ""),
    ("std::wstring", "héllo ✓", "héllo ✓"),
    ("std::wstring", None, ""),
    ("gid", "abcd123", 123),
    ("gid", None, 0),
    ("bui5", "17", 17),
    ("s24", "70000", 70000),
    ("SerializeMap<int, int>", None, {}),
    ("SerializePair<int, float>", None, None),
    ("QuorinNameIndices", None, []),
]

# Composite kinds: type name, class, the all-zero text.
COMPOSITES = [
    ("class Vector3D", "Vector3D", '{"x":0.0,"y":0.0,"z":0.0}'),
    ("class Point<float>", "PointFloat", '{"x":0.0,"y":0.0}'),
    ("class Point<int>", "PointInt", '{"x":0,"y":0}'),
    ("class Point<unsigned int>", "PointUInt", '{"x":0,"y":0}'),
    ("class Rect<float>", "RectFloat", '{"left":0.0,"top":0.0,"right":0.0,"bottom":0.0}'),
    ("class Rect<int>", "RectInt", '{"left":0,"top":0,"right":0,"bottom":0}'),
    ("class Rect<unsigned int>", "RectUInt", '{"left":0,"top":0,"right":0,"bottom":0}'),
    ("class Size<int>", "SizeInt", '{"x":0,"y":0}'),
    ("class Size<float>", "SizeFloat", '{"x":0.0,"y":0.0}'),
    ("class Size<unsigned int>", "SizeUInt", '{"x":0,"y":0}'),
    (
        "class Matrix3x3",
        "Matrix3x3",
        '{"x1":0.0,"y1":0.0,"z1":0.0,"x2":0.0,"y2":0.0,"z2":0.0,"x3":0.0,"y3":0.0,"z3":0.0}',
    ),
    ("class UUniqueID", "UUniqueID", '{"inner":"00000000-0000-0000-0000-000000000000"}'),
    ("class Color", "Color", '{"r":0,"g":0,"b":0,"a":0}'),
]


@pytest.fixture(scope="module")
def every_kind(tmp_path_factory):
    """class Kinds: one field per scalar case (s0, s1, ...) and per composite
    kind (c0, c1, ...; the Default text of a composite is not read)."""
    fields = [prop(f"s{i}", t, Default=d) for i, (t, d, _) in enumerate(SCALARS)]
    fields += [prop(f"c{i}", t, Default="1") for i, (t, _, _) in enumerate(COMPOSITES)]
    return from_xml(tmp_path_factory.mktemp("kinds"), klass("class Kinds", *fields))


@pytest.mark.parametrize("i", range(len(SCALARS)), ids=[f"{t}={d}" for t, d, _ in SCALARS])
def test_scalar_defaults(every_kind, i):
    value = getattr(every_kind.create_class("class Kinds"), f"s{i}")
    expected = SCALARS[i][2]
    assert value == expected
    assert type(value) is type(expected)


@pytest.mark.parametrize("i", range(len(COMPOSITES)), ids=[c[1] for c in COMPOSITES])
def test_composites_start_at_zero(every_kind, i):
    value = getattr(every_kind.create_class("class Kinds"), f"c{i}")
    assert type(value) is getattr(zuclass, COMPOSITES[i][1])
    assert repr(value) == COMPOSITES[i][2]


def test_fields_in_declaration_order_and_no_unknown_fields(every_kind):
    obj = every_kind.create_class("class Kinds")
    assert list(vars(obj)) == [f"s{i}" for i in range(len(SCALARS))] + [f"c{i}" for i in range(len(COMPOSITES))]
    assert not hasattr(obj, "__unknownfields__")


def test_every_object_gets_its_own_values(every_kind):
    a, b = every_kind.create_class("class Kinds"), every_kind.create_class("class Kinds")
    assert a is not b
    for name, value in vars(a).items():
        if not isinstance(value, (int, float, str, type(None))):
            assert getattr(b, name) is not value, name


# A database written by hand carries defaults that a document cannot give.
COMPOSITE_DEFAULTS = [
    ("Vector3D", (1.5, -2.0, 0.1), "Vector3D { x: 1.5, y: -2.0, z: 0.1 }"),
    ("PointFloat", (0.5, 1e13), "PointFloat { x: 0.5, y: 10000000000000.0 }"),
    ("PointInt", (-1, 2147483647), "PointInt { x: -1, y: 2147483647 }"),
    ("PointUInt", (4294967295, 1), "PointUInt { x: 4294967295, y: 1 }"),
    ("RectFloat", (1.0, 2.0, 3.0, -4.0), "RectFloat { left: 1.0, top: 2.0, right: 3.0, bottom: -4.0 }"),
    ("RectInt", (-1, -2, 3, 4), "RectInt { left: -1, top: -2, right: 3, bottom: 4 }"),
    ("RectUInt", (1, 2, 3, 4294967295), "RectUInt { left: 1, top: 2, right: 3, bottom: 4294967295 }"),
    (
        "Matrix3x3",
        tuple(range(1, 10)),
        "Matrix3x3 { x1: 1.0, y1: 2.0, z1: 3.0, x2: 4.0, y2: 5.0, z2: 6.0, x3: 7.0, y3: 8.0, z3: 9.0 }",
    ),
    ("SizeInt", (-5, 6), "SizeInt { x: -5, y: 6 }"),
    ("SizeFloat", (0.25, -0.0), "SizeFloat { x: 0.25, y: -0.0 }"),
    ("SizeUInt", (7, 8), "SizeUInt { x: 7, y: 8 }"),
    # Stored bytes are used as they are, not reordered like the constructor's.
    ("UUniqueID", bytes(range(16)), "UUniqueID { inner: 00010203-0405-0607-0809-0a0b0c0d0e0f }"),
    ("Color", (1, 2, 3, 255), "Color { r: 1, g: 2, b: 3, a: 255 }"),
]


def test_declared_composite_defaults(tmp_path):
    fields = [cdb.Field(kind, type=(kind,), default=(kind, value)) for kind, value, _ in COMPOSITE_DEFAULTS]
    table = from_db(tmp_path, cdb.Database(classes=[cdb.Class(7, "class C", fields=fields)]))
    obj = table.create_class_by_id(7)
    assert {name: str(value) for name, value in vars(obj).items()} == {k: text for k, _, text in COMPOSITE_DEFAULTS}


@pytest.mark.parametrize(
    "type_name",
    # An unknown class or field type in a container is neither looked up nor refused.
    ["int", "class Vector3D", "class Part*", "enum Kind", "class Missing", "class Euler"],
)
@pytest.mark.parametrize("container", ["Vector", "List"])
def test_container_fields_are_new_empty_lists(tmp_path, logs, type_name, container):
    table = from_xml(
        tmp_path,
        klass("class Part", prop("m_x", "int")),
        klass("class A", prop("m_items", type_name, Container=container)),
    )
    a, b = table.create_class("class A"), table.create_class("class A")
    assert a.m_items == [] and a.m_items is not b.m_items
    assert warnings(logs) == []


# ------------------------------------------------------------ class fields


@pytest.fixture(scope="module")
def nested(tmp_path_factory):
    return from_xml(
        tmp_path_factory.mktemp("nested"),
        klass("class Leaf", prop("m_n", "int", Default="4")),
        klass("class Mid", prop("m_leaf", "class Leaf"), prop("m_again", "class SharedPointer<class Leaf>")),
        klass(
            "class Top",
            prop("m_mid", "class Mid*"),
            prop("m_other", "class Mid", Pointer="1"),
            prop("m_lost", "class Lost"),
        ),
        # Containment cycles: a class holding itself, and two holding each other.
        klass(
            "class Self",
            prop("m_v", "int"),
            prop("m_self", "class Self*"),
            prop("m_list", "class Self", Container="List"),
        ),
        klass("class Ping", prop("m_pong", "class Pong")),
        klass("class Pong", prop("m_ping", "class Ping"), prop("m_self", "class Pong")),
    )


def test_class_fields_hold_default_objects_whatever_their_storage(nested, logs):
    top = nested.create_class("class Top")
    assert top.m_mid.class_name() == top.m_other.class_name() == "class Mid"
    assert top.m_mid is not top.m_other
    assert top.m_mid.m_leaf.m_n == top.m_mid.m_again.m_n == 4
    assert top.m_mid.m_leaf is not top.m_other.m_leaf
    assert not hasattr(top.m_mid, "__unknownfields__")
    # An unknown class leaves None behind, with its warning.
    assert top.m_lost is None
    assert warnings(logs) == [f"Failed to find class with {class_id('class Lost')}"]


def test_a_class_containing_itself_stops_at_the_repeat(nested, logs):
    s = nested.create_class("class Self")
    assert vars(s) == {"m_v": 0, "m_self": None, "m_list": []}

    ping = nested.create_class("class Ping")
    assert ping.m_pong.class_name() == "class Pong"
    assert ping.m_pong.m_ping is None and ping.m_pong.m_self is None
    pong = nested.create_class("class Pong")
    assert pong.m_ping.m_pong is None and pong.m_self is None
    assert warnings(logs) == []


@pytest.mark.parametrize(
    "classes",
    [
        [klass("class A", prop("m_ok", "int"), prop("m_rot", "class Euler"))],
        [klass("class A", prop("m_b", "class B")), klass("class B", prop("m_odd", "bf4"))],
        [klass("class A", prop("m_odd", "no such type"))],
    ],
    ids=["direct", "nested", "unrecognised"],
)
def test_unknown_field_type_is_an_internal_failure(tmp_path, classes):
    table = from_xml(tmp_path, *classes)
    with pytest.raises(zuclass.InternalError) as info:
        table.create_class("class A")
    assert str(info.value) == "Found a unknown field....zuclass::python_wrappers"
    # The table stays usable.
    assert table.create_class_by_id(1) is None


def test_a_nameless_field_is_an_internal_failure(tmp_path):
    db = cdb.Database(
        classes=[cdb.Class(5, "class A", fields=[cdb.Field("m_a", type=("U8",)), cdb.Field(None, type=("U64",))])]
    )
    with pytest.raises(zuclass.InternalError):
        from_db(tmp_path, db).create_class_by_id(5)


# ---------------------------------------------------- the ".m_full" names


@pytest.mark.parametrize(
    "field, type_name, attrs, attribute",
    [
        ("m_id.m_full", "unsigned __int64", {"Default": "7"}, "m_id"),
        ("m_gid.m_full", "gid", {"Default": "abcd7"}, "m_gid"),
        ("a.b.m_full", "u64", {"Default": "7"}, "a"),
        (".m_full", "u64", {"Default": "7"}, ""),
        ("m_full", "u64", {"Default": "7"}, "m_full"),
        ("m_id.m_fullx", "u64", {"Default": "7"}, "m_id.m_fullx"),
        ("m_id.M_full", "u64", {"Default": "7"}, "m_id.M_full"),
        ("m_n.m_full", "unsigned int", {"Default": "7"}, "m_n.m_full"),
        ("m_n.m_full", "__int64", {"Default": "7"}, "m_n.m_full"),
        ("m_v.m_full", "u64", {"Container": "Vector"}, "m_v.m_full"),
    ],
)
def test_full_id_fields_are_named_by_their_prefix(tmp_path, field, type_name, attrs, attribute):
    table = from_xml(tmp_path, klass("class A", prop(field, type_name, **attrs), prop("m_after", "int")))
    obj = table.create_class("class A")
    assert list(vars(obj)) == [attribute, "m_after"]
    assert getattr(obj, attribute) == ([] if "Container" in attrs else 7)
    # The field itself keeps its name.
    assert obj.field_flags(field) is not None


def test_full_id_fields_of_created_objects_can_be_rendered(tmp_path):
    table = from_xml(tmp_path, klass("class A", prop("m_id.m_full", "u64", Default="7", Flags="7"),
                                     prop("a.b.m_full", "gid", Flags="7")))
    obj = table.create_class("class A")
    assert json.loads(obj.to_json()) == {"__class__": "class A", "m_id.m_full": 7, "a.b.m_full": 0}
    assert "<m_id.m_full>7</m_id.m_full>" in obj.to_xml()
    # The full name, when present, comes first (a decoded object has it).
    setattr(obj, "m_id.m_full", 9)
    assert json.loads(obj.to_json())["m_id.m_full"] == 9
    del obj.m_id
    assert json.loads(obj.to_json())["m_id.m_full"] == 9


# ------------------------------------------------- enum and bit-flag fields


def test_enum_and_bit_flag_fields_from_definitions(tmp_path):
    # After the database round trip the options of a definition made from a
    # document are unsigned 32-bit and a declared default is signed 32-bit,
    # so no option matches by kind and every value shows as a number.
    table = from_xml(
        tmp_path,
        klass(
            "class A",
            prop("m_kind", "enum Kind", enum("enum Kind", ("Zero", "0"), ("One", "1"))),
            prop("m_kind_set", "enum Kind", Default="One"),
            prop("m_lost", "enum Lost", Default="3"),
            prop("m_bits", "unsigned int", enum(None, ("A", "1"), ("B", "2")), Flags=str(0x100000), Default="2"),
            prop("m_flag8", "u8", enum(None, ("Z", "0")), Flags=str(0x100000)),
        ),
    )
    obj = table.create_class("class A")
    assert vars(obj) == {"m_kind": 0, "m_kind_set": 0, "m_lost": 0, "m_bits": 2, "m_flag8": 0}


ENUM_ID = 0xE1


def enum_table(tmp_path, *, kind, options, default=None, enums=True):
    """class A (id 1): an enum field, a bit-flag field of definition 0 and
    one of definition 1, which does not exist; both definitions have `kind`
    and `options`, and every field the same declared default."""
    fields = [
        cdb.Field("m_enum", type=("Enum", ENUM_ID), default=None if default is None else ("Enum", default)),
        cdb.Field("m_bits", type=("BitFlags", 0), default=None if default is None else ("Enum", default)),
        cdb.Field("m_no_def", type=("BitFlags", 1), default=None if default is None else ("Enum", default)),
    ]
    db = cdb.Database(
        classes=[cdb.Class(1, "class A", fields=fields)],
        enums=[cdb.Enum(ENUM_ID, "enum E", kind=kind, options=options)] if enums else [],
        bit_flags=[cdb.BitFlags(kind=kind, options=options)],
    )
    return from_db(tmp_path, db)


@pytest.mark.parametrize(
    "kind, options, default, shown",
    [
        # Signed 32-bit definitions share the default's kind: names show.
        (5, [("Zero", 0), ("Two", 2), ("Minus", -1)], None, "Zero"),
        (5, [("Zero", 0), ("Two", 2), ("Minus", -1)], 2, "Two"),
        (5, [("Zero", 0), ("Two", 2), ("Minus", -1)], -1, "Minus"),
        (5, [("First", 2), ("Second", 2)], 2, "First"),
        # An option whose name does not resolve is passed over.
        (5, [(999, 2), ("Named", 2)], 2, "Named"),
        # No option for the value: the number at its kind.
        (5, [("Zero", 0)], -7, -7),
        (5, [], None, 0),
        # A definition of another kind never matches the signed default.
        (4, [("Zero", 0), ("Two", 2)], None, 0),
        (4, [("Zero", 0), ("Two", 2)], 2, 2),
        (1, [("Minus", -1)], -1, -1),
    ],
)
def test_enum_values_show_their_names(tmp_path, kind, options, default, shown):
    table = enum_table(tmp_path, kind=kind, options=options, default=default)
    obj = table.create_class_by_id(1)
    assert obj.m_enum == shown
    assert obj.m_bits == shown
    assert obj.m_no_def == 0


def test_missing_definitions_show_zero_even_with_a_default(tmp_path):
    table = enum_table(tmp_path, kind=5, options=[("Five", 5)], default=5, enums=False)
    obj = table.create_class_by_id(1)
    assert (obj.m_enum, obj.m_bits, obj.m_no_def) == (0, "Five", 0)


# ------------------------------------------------------------ lookups


@pytest.fixture(scope="module", params=[zuclass.Mode.Velmor, zuclass.Mode.Quorin], ids=["velmor", "quorin"])
def edition_table(request, tmp_path_factory):
    table = from_xml(
        tmp_path_factory.mktemp("edition"),
        klass("class Foo", prop("m_x", "int", Default="1")),
        klass("struct Bar", prop("m_y", "int")),
        mode=request.param,
    )
    return table, request.param


@pytest.mark.parametrize("name", ["class Foo", "struct Bar"])
def test_classes_are_found_by_name_and_by_the_editions_hash(edition_table, name):
    table, mode = edition_table
    by_name = table.create_class(name)
    by_id = table.create_class_by_id(class_id(name, mode))
    assert by_name.class_name() == by_id.class_name() == name
    assert vars(by_name) == vars(by_id)
    assert table.create_class(**{"class": name}).class_name() == name
    assert table.create_class_by_id(hash=class_id(name, mode)).class_name() == name


def test_the_other_editions_hash_is_not_an_id(edition_table):
    table, mode = edition_table
    other = zuclass.Mode.Quorin if mode == zuclass.Mode.Velmor else zuclass.Mode.Velmor
    assert table.create_class_by_id(class_id("class Foo", other)) is None


@pytest.mark.parametrize(
    "lookup, missing_id",
    [
        (lambda t: t.create_class_by_id(12345), 12345),
        (lambda t: t.create_class_by_id(4294967295), 4294967295),
        (lambda t: t.create_class_by_id(0), 0),
        (lambda t: t.create_class(""), 0),
        (lambda t: t.create_class("Foo"), class_id("Foo")),
        (lambda t: t.create_class("class foo"), class_id("class foo")),
    ],
    ids=["id", "max-id", "zero", "empty-name", "bare-name", "case"],
)
def test_unknown_classes_give_none_and_one_warning(tmp_path, logs, lookup, missing_id):
    table = from_xml(tmp_path, klass("class Foo", prop("m_x", "int")))
    assert lookup(table) is None
    assert warnings(logs) == [f"Failed to find class with {missing_id}"]


@pytest.mark.parametrize(
    "call, exception, message",
    [
        (lambda t: t.create_class(5), TypeError, "argument 'class': 'int' object cannot be converted to 'PyString'"),
        (
            lambda t: t.create_class(b"class Foo"),
            TypeError,
            "argument 'class': 'bytes' object cannot be converted to 'PyString'",
        ),
        (
            lambda t: t.create_class(),
            TypeError,
            "DynamicClassTable.create_class() missing 1 required positional argument: 'class'",
        ),
        (
            lambda t: t.create_class_by_id("1"),
            TypeError,
            "argument 'hash': 'str' object cannot be interpreted as an integer",
        ),
        (
            lambda t: t.create_class_by_id(1.0),
            TypeError,
            "argument 'hash': 'float' object cannot be interpreted as an integer",
        ),
        (lambda t: t.create_class_by_id(-1), OverflowError, "out of range integral type conversion attempted"),
        (lambda t: t.create_class_by_id(2**32), OverflowError, "out of range integral type conversion attempted"),
        (
            lambda t: t.create_class_by_id(id=1),
            TypeError,
            "DynamicClassTable.create_class_by_id() got an unexpected keyword argument 'id'",
        ),
    ],
)
def test_argument_errors(tmp_path, call, exception, message):
    table = from_xml(tmp_path, klass("class Foo"))
    with pytest.raises(exception) as info:
        call(table)
    assert type(info.value) is exception
    assert str(info.value) == message


def test_signatures():
    assert zuclass.DynamicClassTable.create_class.__text_signature__ == "($self, class)"
    assert zuclass.DynamicClassTable.create_class_by_id.__text_signature__ == "($self, hash)"


def test_objects_keep_their_table_alive(tmp_path):
    table = from_xml(
        tmp_path,
        klass("class Base", prop("m_b", "int")),
        klass("class A", prop("m_a", "int", Flags="5"), base="class Base"),
    )
    obj = table.create_class("class A")
    del table
    gc.collect()
    obj.m_b = 1
    assert obj.class_name() == "class A"
    assert list(obj.base_class_iter()) == ["class Base"]
    assert int(obj.field_flags("m_a")) == 5
    assert obj.into_base().class_name() == "class Base"
