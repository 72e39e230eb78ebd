"""The class-definition XML reader, observed through convert_xml_to_cdb: what
the written database holds and what the reader logs."""

import logging
import math
import re

import pytest

import zuclass
from support import cdb
from support.class_xml import document, element, enum, klass, option, prop
from support.workspace import records
from zuclass import Mode, hash_field_type, light_hash_string, vel_hash_string

BITS = 0x100000
ENUM = 0x200000


def edition_hash(mode, text):
    return light_hash_string(text) if mode == Mode.Quorin else vel_hash_string(text)


def fields_of(db, class_name="class A"):
    return {f.name: f for f in db.class_named(class_name).fields}


def one_field(ws, property):
    """The single field a class "class A" gets from one Property."""
    (field,) = ws.convert(document(klass("class A", property))).class_named("class A").fields
    return field


# ----------------------------------------------------------------- classes


@pytest.mark.parametrize("mode", [Mode.Velmor, Mode.Quorin])
def test_class_and_field_ids_use_the_edition_hash(ws, mode):
    db = ws.convert(document(klass("class A", prop("m_x", "unsigned int"), base="class B")), mode)
    (cls,) = db.classes
    assert (cls.id, cls.name, cls.base, cls.server_only) == (
        edition_hash(mode, "class A"), "class A", edition_hash(mode, "class B"), False)
    (field,) = cls.fields
    assert field.hash == hash_field_type("m_x", "unsigned int", mode)
    assert field.hash == (edition_hash(mode, "unsigned int") + light_hash_string("m_x")) % 2**32
    assert (field.type, field.container, field.storage, field.flags, field.default) == (("U32",), 0, 0, 0, None)
    assert db.edition == int(mode)
    assert db.strings == ["class A", "m_x"]  # the base's name is not kept


def test_class_without_a_name_is_kept_under_id_zero_with_a_warning(ws, logs):
    db = ws.convert(document(klass(None, prop("m_x", "int"), base="class B"), klass("")))
    # the unnamed class and the one named "" share id 0: the later one wins
    assert [(c.id, c.name, c.fields) for c in db.classes] == [(0, "", [])]
    assert records(logs) == ["found a class with no name? how odd."]

    db = ws.convert(document(klass(None, prop("m_x", "int"))))
    assert [(c.id, c.name, [f.name for f in c.fields]) for c in db.classes] == [(0, None, ["m_x"])]


def test_fields_belong_to_the_class_current_when_it_ends(ws, logs):
    db = ws.convert(
        document(
            prop("m_before", "int"),
            klass("class A", prop("m_a", "int")),
            klass("class Outer", prop("m_x", "int"), klass("class Inner", prop("m_y", "int")), prop("m_z", "int")),
            prop("m_after", "int"),
        )
    )
    classes = {c.name: [f.name for f in c.fields] for c in db.classes}
    # Inner ends first and takes the fields seen since class A ended; the end
    # of Outer then finishes a class without a name.
    assert classes == {"class A": ["m_before", "m_a"], "class Inner": ["m_x", "m_y"], None: ["m_z"]}
    assert records(logs) == ["found a class with no name? how odd."]


def test_a_later_class_with_the_same_id_replaces_the_earlier(ws):
    db = ws.convert(document(klass("class A", prop("m_old", "int")), klass("class A", prop("m_new", "int"))))
    assert [[f.name for f in c.fields] for c in db.classes] == [["m_new"]]


# --------------------------------------------------------- types and storage

SP = "class SharedPointer"


@pytest.mark.parametrize(
    "attrs, type_text, storage",
    [
        ({"Type": "class SharedPointer<class Quest>"}, "class Quest", 2),
        ({"Type": "class SharedPointer<class SharedPointer<class Quest>>"}, "class Quest", 2),
        ({"Type": "class SharedPointer<int>"}, "int", 2),
        ({"Type": SP}, SP, 2),  # 19 bytes: long enough
        ({"Type": SP[:-1]}, SP[:-1], 0),
        ({"Type": SP + "<class Quest>*"}, "class Quest>*", 2),  # shared pointer wins; '*' stays
        ({"Type": "class Quest*"}, "class Quest", 1),
        ({"Type": "int**"}, "int", 1),
        ({"Type": "int", "Pointer": "0"}, "int", 1),
        ({"Pointer": "", "Type": "int"}, "int", 1),
        ({"Type": "class SharedPointer<int>", "Pointer": "1"}, "int", 2),
        ({"Pointer": "1", "Type": "class SharedPointer<int>"}, "int", 2),
    ],
)
def test_storage_markers_are_stripped_before_the_type_name_is_mapped(ws, logs, attrs, type_text, storage):
    field = one_field(ws, element("Property", Name="m_p", **attrs))
    expected = {"int": ("I32",)}.get(type_text, ("Class", vel_hash_string(type_text)))
    assert (field.type, field.storage) == (expected, storage)
    # the field hash always takes the type text as written
    assert field.hash == hash_field_type("m_p", attrs["Type"], Mode.Velmor)
    assert records(logs) == []


def test_unhandled_type_keeps_the_hash_and_storage(ws, logs):
    field = one_field(ws, prop("m_p", "class SharedPointer<Thing>>", Default="1"))
    assert (field.type, field.storage, field.default) == (("Unknown",), 2, None)
    assert field.hash == hash_field_type("m_p", "class SharedPointer<Thing>>", Mode.Velmor)
    assert records(logs) == ["Have not yet handled: Thing"]


@pytest.mark.parametrize("text, container", [("Static", 0), ("Vector", 1), ("List", 2)])
def test_container(ws, text, container):
    assert one_field(ws, prop("m_c", "int", Container=text)).container == container


@pytest.mark.parametrize("text, flags", [("0", 0), ("+5", 5), ("007", 7), ("4294967295", 4294967295)])
def test_flags_are_an_unsigned_32_bit_decimal(ws, text, flags):
    assert one_field(ws, prop("m_f", "int", Flags=text)).flags == flags


# ------------------------------------------------------------------- stops

STOPS = [
    (element("Property", Type="int", Name="m_x"), "Somehow the type's name entry is missing for type int."),
    (element("Property", Type="class Foo*"), "Somehow the type's name entry is missing for type class Foo*."),
    *[(prop("m_x", "int", Flags=text), "Not a valid u32 value.")
      for text in ["", "+", "-", "-0", "-1", "abc", "4294967296", "99999999999999999999", " 5", "5 ", "0x10", "1e3",
                   "+-1"]],
    *[(prop("m_x", "int", Container=text), f"{text} is not a handled container type")
      for text in ["vector", "", "Map", " Static"]],
    (prop("m_x", "float", enum(None, ("A", "1")), Flags=str(BITS)), "Invalid enum type? on m_x on class class A"),
    (prop("m_x", "enum K", enum("enum K", ("A", "1")), Flags=str(BITS | ENUM)),
     "Invalid enum type? on m_x on class class A"),
]


@pytest.mark.parametrize("culprit, message", STOPS)
def test_stops_end_the_conversion_without_a_file(ws, culprit, message):
    path = ws.xml(document(klass("class Fine", prop("m_ok", "int")), klass("class A", culprit)))
    out = ws.new(".cdb")
    with pytest.raises(OSError) as info:
        zuclass.convert_xml_to_cdb(str(path), str(out))
    assert type(info.value) is OSError
    assert info.value.args == (message,)
    assert not out.exists()


def test_invalid_enum_type_names_an_unknown_class(ws):
    path = ws.xml(document(prop("m_x", "double", enum(None, ("A", "1")), Flags=str(BITS))))
    with pytest.raises(OSError, match=r"(?m)^Invalid enum type\? on m_x on class Unknown Class$"):
        zuclass.convert_xml_to_cdb(str(path), str(ws.new(".cdb")))


def test_option_without_a_value_needs_no_integer_kind(ws):
    # Only a Value is parsed by the field's kind.
    db = ws.convert(document(klass("class A", prop("m_x", "float", enum(None, option("A")), Flags=str(BITS)))))
    assert db.bit_flags == [cdb.BitFlags(4, 0, [("A", 0)])]
    assert fields_of(db)["m_x"].type == ("BitFlags", 0)


# ---------------------------------------------------------------- defaults

ZERO = {"Vector3D": 3, "PointFloat": 2, "SizeFloat": 2, "RectFloat": 4, "Matrix3x3": 9}

DEFAULTS = [
    ("u8", "255", ("U8", 255)), ("u8", "+7", ("U8", 7)), ("u8", "256", ("U8", 0)), ("u8", "-1", ("U8", 0)),
    ("unsigned short", "65535", ("U16", 65535)), ("u16", "1.0", ("U16", 0)),
    ("unsigned int", "4294967295", ("U32", 4294967295)), ("unsigned int", "-5", ("U32", 0)),
    ("unsigned int", "12abc", ("U32", 0)), ("unsigned int", "", ("U32", 0)), ("unsigned int", " 1", ("U32", 0)),
    ("u64", "18446744073709551615", ("U64", 2**64 - 1)), ("u64", "18446744073709551616", ("U64", 0)),
    ("s16", "-32768", ("I16", -32768)), ("short", "32768", ("I16", 0)),
    ("int", "-5", ("I32", -5)), ("int", "+5", ("I32", 5)), ("int", "2147483648", ("I32", 0)),
    ("int", "--1", ("I32", 0)),
    ("__int64", "-9223372036854775808", ("I64", -(2**63))),
    # an 8-bit signed default is the first byte of the text
    ("char", "A", ("I8", 65)), ("char", "-1", ("I8", 45)), ("s8", "", ("I8", 0)), ("s8", "\u00e9", ("I8", -61)),
    ("float", "1.5", ("F32", 1.5)), ("float", "-2.5e-1", ("F32", -0.25)), ("float", "abc", ("F32", 0.0)),
    ("float", "1e40", ("F32", math.inf)), ("float", "-inf", ("F32", -math.inf)), ("float", "", ("F32", 0.0)),
    ("float", "0x10", ("F32", 0.0)), ("float", "1,5", ("F32", 0.0)), ("float", ".5", ("F32", 0.5)),
    # rounded once, straight to 32 bits: just above the halfway point between 1 and the next float
    ("float", "1.0000000596046447753906250001", ("F32", 1.0000001192092896)),
    ("float", "3.40282357e38", ("F32", math.inf)), ("float", "8e-46", ("F32", 2.0**-149)),
    ("double", "-1e400", ("F64", -math.inf)), ("double", "2.5e-324", ("F64", 5e-324)),
    ("double", "0.1", ("F64", 0.1)), ("double", "1e-320", ("F64", 1e-320)), ("double", "Infinity", ("F64", math.inf)),
    ("bool", "", ("Bool", False)), ("bool", "0", ("Bool", False)), ("bool", "1", ("Bool", True)),
    ("bool", "x", ("Bool", True)), ("bool", "false", ("Bool", True)), ("bool", "00", ("Bool", True)),
    ("std::string", 'say "hi" & <go>', ("String", 'say "hi" & <go>')), ("std::string", "", ("String", "")),
    ("std::wstring", "w\u20ac\U0001d11e", ("WString", "w\u20ac\U0001d11e")),
    ("gid", "GID:1234", ("Gid", 1234)), ("gid", "12345", ("Gid", 5)), ("gid", "GID:", ("Gid", 0)),
    ("gid", "GID:+7", ("Gid", 7)), ("gid", "GID:-7", ("Gid", 0)), ("gid", "abc", ("Gid", 0)), ("gid", "", ("Gid", 0)),
    ("bui5", "31", ("BitInt", 31)), ("u24", "18446744073709551615", ("BitInt", 2**64 - 1)),
    ("s24", "-1", ("BitInt", 0)),
    ("class Vector3D", "1,2,3", ("Vector3D", (0.0,) * 3)), ("class Point<int>", "5", ("PointInt", (0, 0))),
    ("class Rect<unsigned int>", "x", ("RectUInt", (0,) * 4)), ("class Matrix3x3", "1", ("Matrix3x3", (0.0,) * 9)),
    ("class Size<float>", "", ("SizeFloat", (0.0, 0.0))), ("class Color", "#fff", ("Color", (0, 0, 0, 0))),
    ("class UUniqueID", "1-2", ("UUniqueID", bytes(16))),
    ("enum Kind", "7", ("Enum", 0)),
    ("class Foo", "x", None), ("SerializeMap<int,int>", "x", None), ("QuorinNameIndices", "x", None),
    ("bf4", "1", None), ("no such type", "1", None),
]


@pytest.mark.parametrize("type_name, text, expected", DEFAULTS)
def test_defaults_are_parsed_by_the_field_kind(ws, type_name, text, expected):
    assert one_field(ws, prop("m_d", type_name, Default=text)).default == expected


def test_default_needs_the_type_first_and_the_last_default_wins(ws):
    assert one_field(ws, element("Property", Name="m_d", Default="5", Type="int")).default is None
    # Two attributes with the local name Default, told apart by namespace.
    doc = document(
        klass("class A", element("Property", Name="m_d", Type="int", **{"p:Default": "1", "q:Default": "2"})),
        **{"xmlns:p": "urn:p", "xmlns:q": "urn:q"},
    )
    assert fields_of(ws.convert(doc))["m_d"].default == ("I32", 2)


@pytest.mark.parametrize(
    "type_name, flags, text, default",
    [
        ("u8", BITS, "3", ("U8", 3)),
        ("u16", ENUM, "7", ("U16", 7)),
        ("char", ENUM, "A", ("I8", 65)),
        ("s16", BITS | ENUM, "-2", ("I16", -2)),
        ("int", ENUM, "-1", ("I32", -1)),
        ("unsigned int", BITS, "4294967295", ("U32", 4294967295)),
        ("enum Kind", ENUM, "5", ("Enum", 0)),
    ],
)
def test_integer_defaults_of_enum_and_bit_fields_read_back_at_the_field_width(ws, type_name, flags, text, default):
    # Such defaults become enum defaults; the file holds them in the field's
    # own width, so they read back as the field kind's integer.
    path = ws.convert_file(document(klass("class A", prop("m_e", type_name, Flags=str(flags), Default=text))))
    for db in (cdb.read(path), ws.reload(path)):
        assert fields_of(db)["m_e"].default == default


@pytest.mark.parametrize(
    "type_name, flags, text, kind, dropped",
    [
        ("bool", BITS, "1", "a bitflag", "Bool(true)"),
        ("float", BITS | ENUM, "1.5", "a bitflag", "F32(1.5)"),
        ("u64", ENUM, "7", "an enum", "U64(7)"),
        ("std::string", ENUM, "x", "an enum", 'String("x")'),
        ("bui3", ENUM, "5", "an enum", "BitInt(5)"),
        ("gid", BITS, "GID:9", "a bitflag", "Gid(9)"),
        ("s64", ENUM, "-3", "an enum", "I64(-3)"),
        ("double", ENUM, "0.1", "an enum", "F64(0.1)"),
        ("std::wstring", BITS, 'a"b', "a bitflag", 'WString("a\\"b")'),
        ("class Point<int>", ENUM, "1", "an enum", "PointInt(PointInt { x: 0, y: 0 })"),
        ("class Color", BITS, "1", "a bitflag", "Color(Color { r: 0, g: 0, b: 0, a: 0 })"),
        ("class Vector3D", ENUM, "1", "an enum", "Vector3D(Vector3D { x: 0.0, y: 0.0, z: 0.0 })"),
        ("class UUniqueID", ENUM, "1", "an enum",
         "UUniqueID(UUniqueID { inner: 00000000-0000-0000-0000-000000000000 })"),
    ],
)
def test_other_defaults_of_enum_and_bit_fields_are_dropped(ws, logs, type_name, flags, text, kind, dropped):
    field = one_field(ws, prop("m_e", type_name, Flags=str(flags), Default=text))
    assert field.default is None
    assert records(logs) == [
        f"Found a default value that is not an integer for {kind} field m_e on class class A, instead it is: "
        f"{dropped}. Ignoring the default value. Please report this to the developer."
    ]


def test_dropped_default_before_any_class_name(ws, logs):
    ws.convert(document(prop("m_e", "bool", Flags=str(ENUM), Default="1")))
    (warning,) = records(logs)
    assert warning.endswith("field m_e on class Unknown Class, instead it is: Bool(true). "
                                       "Ignoring the default value. Please report this to the developer.")


# -------------------------------------------------------- enums and bit flags


def test_bit_flag_definitions_follow_their_field(ws):
    db = ws.convert(
        document(
            klass(
                "class A",
                prop("m_a", "u8", enum("ignored name", ("A", "1"), ("B", "A")), Flags=str(BITS), Default="3"),
                prop("m_b", "u8", Flags=str(BITS)),
                # directly after the Property works as well as inside it
                enum(None, ("A", "1"), ("B", "A")),
                prop("m_c", "unsigned int", Flags=str(BITS | ENUM)),
                enum(None, ("Top", "-2147483648"), ("Max", "4294967295")),
                prop("m_d", "char", Flags=str(BITS)),
                enum(None, ("Neg", "-1"), ("Big", "127")),
            )
        )
    )
    f = fields_of(db)
    assert [f[n].type for n in ("m_a", "m_b", "m_c", "m_d")] == [("BitFlags", i) for i in range(4)]
    assert f["m_a"].default == ("Enum", 3)
    # Every definition gets its own entry, marked as unsigned 32-bit zero;
    # option values are widened by their own kind.
    assert db.bit_flags == [
        cdb.BitFlags(4, 0, [("A", 1), ("B", 1)]),
        cdb.BitFlags(4, 0, [("A", 1), ("B", 1)]),
        cdb.BitFlags(4, 0, [("Top", 4294967295), ("Max", 4294967295)]),
        cdb.BitFlags(4, 0, [("Neg", 4294967295), ("Big", 127)]),
    ]
    assert "ignored name" not in db.strings


def test_enum_definitions(ws):
    kind = vel_hash_string("enum Kind")
    db = ws.convert(
        document(
            klass(
                "class A",
                prop(
                    "m_k", "enum Kind",
                    enum("enum Kind", ("A", "1"), ("B", "-2147483648"), ("C", "A"), option(None, "7")),
                ),
                prop("m_again", "enum Kind", enum("enum Kind", ("Z", "9"))),  # the first definition wins
                prop("m_other", "enum Other"),
                enum(None, ("N", "+4")),
            )
        )
    )
    assert {e.id: (e.name, e.kind, e.value, e.options) for e in db.enums} == {
        kind: ("enum Kind", 4, 0, [("A", 1), ("B", 2**31), ("C", 1), (None, 7)]),
        0: (None, 4, 0, [("N", 4)]),
    }
    # the field keeps the hash of its own type text
    assert fields_of(db)["m_other"].type == ("Enum", vel_hash_string("enum Other"))
    assert "Z" not in db.strings


def test_only_options_count_inside_a_definition(ws):
    db = ws.convert(
        document(
            klass(
                "class A",
                prop(
                    "m_k", "enum K",
                    enum("enum K", ("A", "1"), prop("m_inner", "int"), klass("class Nested"), ("B", "2")),
                ),
                prop("m_b", "u8", enum(None, enum(None, ("X", "1")), ("Y", "2")), Flags=str(BITS)),
            )
        )
    )
    # the Class end inside the definition does not finish class A; the
    # inner Enum's end finishes the bit-flag definition early
    assert [(c.name, [f.name for f in c.fields]) for c in db.classes] == [("class A", ["m_k", "m_b"])]
    assert db.enum_named("enum K").options == [("A", 1), ("B", 2)]
    assert db.bit_flags == [cdb.BitFlags(4, 0, [("X", 1)])]
    assert not {"m_inner", "class Nested", "Y"} & set(db.strings)


@pytest.mark.parametrize(
    "children",
    [
        [prop("m_i", "int"), enum("enum Kind", ("Opt", "1"))],  # last field is not an enum
        [enum("enum Kind", ("Opt", "1")), prop("m_i", "enum Kind")],  # no field yet
        [prop("m_i", "int", option("Opt", "1"))],  # an Option outside any Enum
    ],
)
def test_enum_elements_without_a_matching_field_are_ignored(ws, children):
    db = ws.convert(document(klass("class A", *children)))
    assert (db.enums, db.bit_flags) == ([], [])
    assert "Opt" not in db.strings


def test_enum_of_a_field_from_an_earlier_class_is_ignored(ws):
    db = ws.convert(document(klass("class A", prop("m_k", "enum Kind")), enum("enum Kind", ("A", "1"))))
    assert db.enums == []


def test_strings_are_interned_in_document_order(ws):
    db = ws.convert(
        document(
            klass(
                "class A",
                prop("m_k", "enum Kind", enum("enum Kind", ("One", "1"), ("Two", "One"), ("Three", "One"))),
                prop("m_b", "u8", enum("bits name", ("Flag", "1"), ("Alias", "Flag")), Flags=str(BITS)),
                prop("class A", "int"),
                base="class Base",
            ),
            klass("class B", prop("m_k", "int"), element("Unknown", Name="ignored")),
        )
    )
    # option values that name another option are interned too; base, type
    # and bit-flag definition names are not
    assert db.strings == ["class A", "m_k", "enum Kind", "One", "Two", "Three", "m_b", "Flag", "Alias", "class B"]


def test_undeclared_prefixes_are_ignored_too(ws):
    doc = '<Root><p:Class q:Name="class A"><x:Property Name="m_x" Type="int" xmlns:Name="urn:n"/></p:Class></Root>'
    db = ws.convert(doc)
    assert [(c.name, [f.name for f in c.fields]) for c in db.classes] == [("class A", ["m_x"])]


def test_namespaces_count_by_local_name(ws):
    doc = (
        '<?xml version="1.0"?>\n'
        '<r:Root xmlns:r="urn:r" xmlns="urn:default" xmlns:a="urn:a">'
        '<r:Class a:Name="class A" Base="class B">'
        '<Property Name="m_x" a:Type="int" r:Default="4"/>'
        "</r:Class>"
        '<Class name="class Lower"/><class Name="class Element"/>'
        "</r:Root>"
    )
    db = ws.convert(doc)
    classes = {c.name: c for c in db.classes}
    assert set(classes) == {"class A", None}  # 'name' and 'class' are other names
    assert classes["class A"].base == vel_hash_string("class B")
    assert classes["class A"].fields[0].default == ("I32", 4)


@pytest.mark.parametrize("encoding", ["UTF-16", "ISO-8859-1"])
def test_declared_encodings_are_honoured(ws, encoding):
    text = f'<?xml version="1.0" encoding="{encoding}"?><C><Class Name="class \u00c4\u00ff"/></C>'
    path = ws.new(".xml")
    path.write_bytes(text.encode(encoding))
    out = ws.new(".cdb")
    zuclass.convert_xml_to_cdb(str(path), str(out))
    assert cdb.read(out).strings == ["class \u00c4\u00ff"]  # held as UTF-8


def test_unknown_elements_and_attributes_are_ignored(ws):
    db = ws.convert(
        document(
            element("Meta", Name="x"),
            klass(
                "class A",
                element("Property", Name="m_x", Type="int", Size="4", name="y"),
                element("Property2", Name="z"),
                Version="3",
            ),
        )
    )
    assert [f.name for f in db.class_named("class A").fields] == ["m_x"]
    assert db.strings == ["class A", "m_x"]


@pytest.mark.parametrize(
    "children, class_name",
    [([klass("class A", prop(None, None, Default="1"))], "class A"), ([klass(None, prop())], "Unknown Class")],
)
def test_field_without_a_name_is_logged_as_an_error(ws, logs, children, class_name):
    db = ws.convert(document(*children))
    (field,) = db.classes[0].fields
    assert (field.name, field.hash, field.type) == (None, 0, ("Unknown",))
    errors = records(logs, logging.ERROR)
    assert errors == [f"found a field with no name? the class name is: {class_name}"]


# ----------------------------------------------------------- broken documents

PARSE_ERROR = re.compile(r"^Error: .+ at line \d+, column \d+$")


def test_truncated_document_keeps_the_classes_already_ended(ws, logs):
    # Large enough to be read in several chunks.
    classes = [klass(f"class C{i}", *(prop(f"m_{j}", "int", Default=str(j)) for j in range(8))) for i in range(60)]
    text = document(*classes)
    assert len(text) > 3 * 8192
    cut = text.index("class C59") + 40
    db = ws.convert(text[:cut])
    assert {c.name for c in db.classes} == {f"class C{i}" for i in range(59)}
    assert all(len(c.fields) == 8 for c in db.classes)
    (error,) = records(logs, logging.ERROR)
    assert PARSE_ERROR.match(error)


def test_parse_error_messages(ws, logs):
    ws.convert('<Classes><Class Name="class A"/>\n<Class Name="class B"></Classes>')
    assert records(logs) == ["Error: mismatched tag at line 2, column 24"]
    logs.clear()
    # inside an Enum being read the parser's text is logged on its own
    db = ws.convert(
        '<Classes><Class Name="class A"/><Class Name="class B"><Property Name="m" Type="enum K"/>'
        '<Enum Name="enum K"><Option Name="A" Value="1"></Enum></Class></Classes>'
    )
    assert re.fullmatch(r"mismatched tag at line 1, column \d+", records(logs)[0])
    assert ([c.name for c in db.classes], db.enums) == (["class A"], [])


@pytest.mark.parametrize(
    "text, classes",
    [("", []), ("not xml", []), ("<Classes>", []), ("<a></b>", []), ("<C><Class Name='x'/></C><More/>", ["x"])],
)
def test_malformed_documents_still_write_a_database(ws, logs, text, classes):
    db = ws.convert(text)
    (error,) = records(logs)
    assert PARSE_ERROR.match(error)
    assert [c.name for c in db.classes] == classes


def test_missing_xml_file(ws):
    out = ws.new(".cdb")
    with pytest.raises(FileNotFoundError) as info:
        zuclass.convert_xml_to_cdb(str(ws.path / "missing.xml"), str(out))
    assert info.value.args == ("No such file or directory (os error 2)",)
    assert not out.exists()
