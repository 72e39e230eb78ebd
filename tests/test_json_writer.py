"""PyZUDynamicClass.to_json(): pretty JSON read from the live attributes."""

import json

import pytest

import zuclass
from support import cdb
from support.class_xml import klass, prop
from support.object_stream import obj
from support.rendering import (  # noqa: F401 (shared fixtures)
    leaf,
    reader,
    unknown,
    CASES, FAILURES, all_classes, arr2, chain_stream, class_name, doc_classes, doc_stream, json_doc, make,
    make_or_delete, self_clearing, unknown_stream, warnings, write_object,
)
from support.tables import from_db, from_xml

LEAF = '{\n    "__class__": "class Leaf",\n    "m_n": 5,\n    "m_hidden": 0\n  }'
UNKNOWN = '{\n    "__unknown__": true,\n    "__class__": 305419896,\n    "data": [\n      1,\n      171\n    ]\n  }'


def deeper(member: str) -> str:
    """A member value moved one level down (into an array)."""
    return member.replace("\n", "\n  ")


@pytest.fixture(scope="module")
def table(tmp_path_factory):
    return from_xml(
        tmp_path_factory.mktemp("json"),
        *all_classes(),
        klass("class Dup", prop("m_a", "int"), prop("m_dup", "float"), prop("m_b", "int"), prop("m_dup", "double")),
        klass("class Named", prop("m_x", "int"), prop("__class__", "std::wstring")),
    )


# ------------------------------------------------------------------ values


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
def test_member_of_each_kind(table, case):
    name = class_name(case.kind)
    text = make(table, case.kind, case.value).to_json()
    assert text == json_doc(name, f'"m_v": {case.json}')
    assert json.loads(text) == {"__class__": name, "m_v": json.loads(case.json)}


def test_class_without_fields(table):
    assert table.create_class("class Empty").to_json() == '{\n  "__class__": "class Empty"\n}'


def test_names_are_escaped(tmp_path):
    name = "class <A&B> \"q\" 's'\n\r"
    table = from_db(tmp_path, cdb.Database(classes=[
        cdb.Class(zuclass.vel_hash_string(name), name, fields=[cdb.Field('m "s"\t', 1, 0, ("U8",))])
    ]))
    text = table.create_class(name).to_json()
    assert text == '{\n  "__class__": "class <A&B> \\"q\\" \'s\'\\n\\r",\n  "m \\"s\\"\\t": 0\n}'
    assert json.loads(text) == {"__class__": name, 'm "s"\t': 0}


def test_script_changes_show(table):
    obj = make(table, "U32", 1)
    obj.m_v = 2
    obj.extra = 3  # not a field of the class: not written
    assert obj.to_json() == json_doc("class U32", '"m_v": 2')


# ---------------------------------------------------------------- warnings


class Unprintable:
    def __str__(self):
        raise ValueError("no text")


UNPRINTABLE_TYPE = f"<class '{__name__}.Unprintable'>"
NOT_STRING_INT = "Not a valid value type found for string: Ok('5')(Ok(\"<class 'int'>\"))"


@pytest.mark.parametrize(
    "kind, value, member, logged",
    [
        ("String", 5, "null", [NOT_STRING_INT]),
        ("String", [1, 256], "null",
         ["Not a valid value type found for string: Ok('[1, 256]')(Ok(\"<class 'list'>\"))"]),
        ("String", Unprintable(), "null",
         [f"Not a valid value type found for string: Err(ValueError: no text)(Ok(\"{UNPRINTABLE_TYPE}\"))"]),
        ("String[]", ["a", b"\x01", 5], '[\n    "a",\n    [\n      1\n    ]\n  ]', [NOT_STRING_INT]),
        ("String[]", "abc", "[]", ["List data is mising"]),
        ("String[]", ("a", 5), "[]", ["List data is mising"]),
        ("String[]", 5, "[]", ["List data is mising"]),
        ("Enum", 2.5, "0", ["Unexpected value: Ok('2.5')(<class 'float'>) within enum"]),
        ("BitFlags", None, "0", ["Unexpected value: Ok('None')(<class 'NoneType'>) within enum"]),
        ("Enum", 2**63, "0", ["Unexpected value: Ok('9223372036854775808')(<class 'int'>) within enum"]),
        ("Enum", Unprintable(), "0", [f"Unexpected value: Err(ValueError: no text)({UNPRINTABLE_TYPE}) within enum"]),
        ("Enum[]", [1, 2.5, "B"], arr2("1", '"B"'), ["Unexpected value: Ok('2.5')(<class 'float'>) within enum vector"]),
        ("BitFlags[]", [b"x"], "[]", ["Unexpected value: Ok(\"b'x'\")(<class 'bytes'>) within enum vector"]),
    ],
)
def test_tolerated_values_warn(table, logs, kind, value, member, logged):
    text = make(table, kind, value).to_json()
    assert text == json_doc(class_name(kind), f'"m_v": {member}')
    assert warnings(logs) == logged


def test_missing_string_attribute_is_null(table, logs):
    obj = table.create_class("class String")
    del obj.m_v
    assert obj.to_json() == json_doc("class String", '"m_v": null')
    assert warnings(logs) == ["Field missing from class: m_v"]


def test_kinds_without_a_rendering(reader, tmp_path, logs):
    # Only a decoded object can hold a field of unknown kind. None of these
    # attributes is read, so deleting them changes nothing.
    odd = reader.read_file(write_object(tmp_path / "odd.bin", obj(zuclass.vel_hash_string("class Odd"))))
    for name in ("m_unknown", "m_map", "m_pair", "m_names", "m_unknowns"):
        delattr(odd, name)
    logs.clear()
    assert odd.to_json() == json_doc(
        "class Odd", '"m_unknown": null', '"m_map": null', '"m_pair": null', '"m_names": null', '"m_unknowns": null'
    )
    assert warnings(logs) == [
        'Unknown value: Some("m_unknown") within class.',
        "Cannot serialize SerializePair or SerializeMap types yet: m_map",
        "Cannot serialize SerializePair or SerializeMap types yet: m_pair",
        "Cannot serialize SerializePair or SerializeMap types yet: m_names",
        'Unknown value: Some("m_unknowns") within class.',
    ]


# ---------------------------------------------------------------- failures

@pytest.mark.parametrize("kind, value", FAILURES, ids=[f"{k}-{v!r}"[:40] for k, v in FAILURES])
def test_unconvertible_value_fails(table, kind, value):
    obj = make_or_delete(table, kind, value)
    with pytest.raises(zuclass.InternalError, match="m_v"):
        obj.to_json()


@pytest.mark.parametrize(
    "kind, items, member",
    [
        ("U16[]", [1, 2], arr2("7", "1", "2")),
        ("String[]", ["a", "b"], arr2('"a"', '"b"')),
        ("Enum[]", [1, 2], arr2("1", "2")),
        ("Value[]", [None, None], "[]"),
    ],
)
def test_list_changed_while_written(table, kind, items, member):
    assert make(table, kind, self_clearing(*items)).to_json() == json_doc(class_name(kind), f'"m_v": {member}')


def test_failure_inside_a_nested_object_fails_the_call(table, leaf):
    leaf.m_n = 2**40
    with pytest.raises(zuclass.InternalError, match="m_n"):
        make(table, "Ptr[]", [leaf]).to_json()


# ----------------------------------------------------------- class fields


@pytest.mark.parametrize(
    "holder, value, member, logged",
    [
        ("Ptr", None, "null", []),
        ("Value", None, "null", []),
        ("Ptr", "leaf", LEAF, []),
        ("Value", "leaf", LEAF, []),
        ("Shared", "unknown", UNKNOWN, []),
        ("Value", "unknown", UNKNOWN, []),
        ("Ptr", 7, "null", []),
        ("Shared", 7, "null", []),
        ("Value", 7, "null", ["Unexpected value: Ok('7')(<class 'int'>) when expecting class"]),
        ("Ptr[]", [], "[]", []),
        ("Ptr[]", ["leaf", None, 7, "unknown"],
         f"[\n    {deeper(LEAF)},\n    null,\n    null,\n    {deeper(UNKNOWN)}\n  ]", []),
        ("Value[]", ["leaf", None, 7, "unknown"], f"[\n    {deeper(LEAF)},\n    {deeper(UNKNOWN)}\n  ]",
         ["Unexpected value: Ok('None')(<class 'NoneType'>) within class vector",
          "Unexpected value: Ok('7')(<class 'int'>) within class vector"]),
    ],
)
def test_class_field(table, leaf, unknown, logs, holder, value, member, logged):
    def resolve(v):
        return {"leaf": leaf, "unknown": unknown}.get(v, v) if isinstance(v, str) else v

    value = [resolve(v) for v in value] if isinstance(value, list) else resolve(value)
    text = make(table, holder, value).to_json()
    assert text == json_doc(class_name(holder), f'"m_v": {member}')
    json.loads(text)
    assert warnings(logs) == logged


def test_unknown_class_without_data(table, reader, tmp_path):
    empty = reader.read_file(write_object(tmp_path / "u.bin", unknown_stream(99, b"")))
    assert make(table, "Ptr", empty).to_json() == json_doc(
        "class Ptr", '"m_v": {\n    "__unknown__": true,\n    "__class__": 99,\n    "data": []\n  }'
    )


@pytest.mark.parametrize("kind", ["Ptr", "Ptr[]", "Value"])
def test_object_inside_itself_is_too_deep(table, kind):
    obj = table.create_class(class_name(kind))
    obj.m_v = [obj] if kind.endswith("[]") else obj
    with pytest.raises(RuntimeError, match="^object nesting too deep$"):
        obj.to_json()


def test_nesting_bound_is_the_readers(table, reader, tmp_path):
    # The deepest chain the reader accepts renders; one more level does not.
    with pytest.raises(OSError, match="too deep"):
        reader.read_file(write_object(tmp_path / "c.bin", chain_stream(258)))
    deepest = reader.read_file(write_object(tmp_path / "c.bin", chain_stream(257)))
    assert json.loads(deepest.to_json())["__class__"] == "class Ptr"
    with pytest.raises(RuntimeError, match="object nesting too deep"):
        make(table, "Ptr", deepest).to_json()


# ------------------------------------------------------------- duplicates


def test_repeated_field_name_keeps_first_position_last_value(table):
    dup = table.create_class("class Dup")
    dup.m_a, dup.m_b, dup.m_dup = 1, 2, 0.1
    # m_dup is a float field first (0.10000000149011612) and a double field second.
    assert dup.to_json() == json_doc("class Dup", '"m_a": 1', '"m_dup": 0.1', '"m_b": 2')


def test_repeated_names_in_a_nested_object(table):
    dup = table.create_class("class Dup")
    dup.m_a, dup.m_b, dup.m_dup = 1, 2, 1e20
    assert make(table, "Ptr[]", [dup]).to_json() == json_doc(
        "class Ptr[]",
        '"m_v": [\n    {\n      "__class__": "class Dup",\n      "m_a": 1,\n'
        '      "m_dup": 1e+20,\n      "m_b": 2\n    }\n  ]',
    )


def test_field_named_like_the_class_member_replaces_it(table):
    named = table.create_class("class Named")
    named.m_x = 1
    named.__dict__["__class__"] = "shown"
    assert named.to_json() == '{\n  "__class__": "shown",\n  "m_x": 1\n}'


# ---------------------------------------------------------- decoded object


def test_decoded_object(tmp_path):
    doc_table = from_xml(tmp_path, *doc_classes())
    path = write_object(tmp_path / "doc.bin", doc_stream(), flags=0x8, compressed=True)
    doc = zuclass.ZUBinaryFileReader(doc_table).read_file(path)
    assert doc.unknown_fields() == {0x5EED: b"\x09"}
    text = doc.to_json()
    assert text == """{
  "__class__": "class Doc",
  "m_id": 1099511627777,
  "m_name": "a&b",
  "m_raw": [
    195,
    169
  ],
  "m_scale": 0.10000000149011612,
  "m_tags": [
    3,
    65535
  ],
  "m_color": {
    "r": 1,
    "g": 2,
    "b": 3,
    "a": 255
  },
  "m_secret": -4,
  "m_part": {
    "__class__": "class Part",
    "m_title": "é"
  },
  "m_other": {
    "__unknown__": true,
    "__class__": 4275878552,
    "data": [
      127
    ]
  }
}"""
    assert json.loads(text)["m_part"] == {"__class__": "class Part", "m_title": "é"}
