"""PyZUDynamicClass.to_xml(): the saved fields as an indented XML document."""

import json
import xml.etree.ElementTree as ET

import pytest

import zuclass
from support import cdb
from support.class_xml import klass, prop
from support.object_stream import obj
from support.rendering import (  # noqa: F401 (shared fixtures)
    leaf,
    reader,
    unknown,
    CASES, FAILURES, MISSING, SAVE, all_classes, chain_stream, class_name, doc_classes, doc_stream, make,
    make_or_delete, self_clearing, uid16, unknown_stream, warnings, write_object, xml_doc,
)
from support.tables import from_db, from_xml

LEAF = '<m_v>\n      <Class Name="class Leaf">\n        <m_n>5</m_n>\n      </Class>\n    </m_v>'


@pytest.fixture(scope="module")
def table(tmp_path_factory):
    return from_xml(
        tmp_path_factory.mktemp("xml"),
        *all_classes(),
        klass(
            "class Flags",
            prop("m_save", "int", Flags="1"),
            prop("m_copy", "int", Flags="2"),
            prop("m_none", "int"),
            prop("m_all", "int", Flags="4294967295"),
            prop("m_default", "int", Flags="7"),
            prop("m_persist", "int", Flags="32"),
        ),
        klass("class Hidden", prop("m_x", "int"), prop("m_bad", "int", Flags="2")),
        klass("class Dup", prop("m_dup", "float", Flags="1"), prop("m_a", "int", Flags="1"),
              prop("m_dup", "double", Flags="1")),
    )


def fields(element):
    return [(e.tag, e.text, len(e)) for e in element]


# ------------------------------------------------------------------ values


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
def test_elements_of_each_kind(table, case):
    name = class_name(case.kind)
    text = make(table, case.kind, case.value).to_xml()
    assert text == xml_doc(name, *case.xml)
    root = ET.fromstring(text)
    assert root.tag == "Objects" and [c.get("Name") for c in root] == [name]
    assert fields(root[0]) == fields(ET.fromstring("<r>" + "".join(case.xml) + "</r>"))


def test_object_without_saved_fields(table):
    hidden = table.create_class("class Hidden")
    hidden.m_bad = "never read"
    assert hidden.to_xml() == '<Objects>\n  <Class Name="class Hidden" />\n</Objects>'


def test_only_saved_fields_are_written(table):
    flags = table.create_class("class Flags")
    for i, name in enumerate(["m_save", "m_copy", "m_none", "m_all", "m_default", "m_persist"]):
        setattr(flags, name, i)
    assert flags.to_xml() == xml_doc("class Flags", "<m_save>0</m_save>", "<m_all>3</m_all>", "<m_default>4</m_default>")
    # JSON writes every field.
    assert len(json.loads(flags.to_json())) == 7


def test_names_that_are_not_utf8_fail(tmp_path):
    # Database strings are stored bytes; patch a field name to one that is
    # not UTF-8 after encoding.
    db = cdb.Database(classes=[cdb.Class(1, "class Bad", fields=[cdb.Field("m_?x", 1, SAVE, ("U8",))])])
    path = tmp_path / "bad.cdb"
    path.write_bytes(cdb.encode(db).replace(b"m_?x", b"m_\xffx"))
    table = zuclass.load_classes(str(path))
    obj = table.create_class_by_id(1)
    with pytest.raises(zuclass.InternalError, match="not valid UTF-8"):
        obj.to_xml()


def test_escaping_and_document_frame(tmp_path):
    name = "class <A&B> \"q\" 's'\n\r"
    table = from_db(tmp_path, cdb.Database(classes=[
        cdb.Class(zuclass.vel_hash_string(name), name, fields=[cdb.Field("m_s", 1, SAVE, ("String",))])
    ]))
    odd = table.create_class(name)
    odd.m_s = "<&> \"q\" 's'\r"
    text = odd.to_xml()
    assert text == (
        "<Objects>\n"
        '  <Class Name="class &lt;A&amp;B&gt; &quot;q&quot; &apos;s&apos;&#xA;&#xD;">\n'
        "    <m_s>&lt;&amp;&gt; \"q\" 's'\r</m_s>\n"
        "  </Class>\n"
        "</Objects>"
    )
    # No declaration, no line feed after the last end tag; the text and the
    # attribute read back unchanged.
    assert text.startswith("<Objects>") and not text.endswith("\n")
    cls = ET.fromstring(text)[0]
    assert cls.get("Name") == name
    assert cls[0].text == "<&> \"q\" 's'\n"  # the parser normalises the bare CR


# ---------------------------------------------------------------- warnings


class Unprintable:
    def __str__(self):
        raise ValueError("no text")


NOT_UTF8 = "String data is not a valid UTF-8 string, skipping for now"
NOT_STRING_INT = "Not a valid value type found for string: Ok('5')(Ok(\"<class 'int'>\"))"
UUID = "Not yet implemented xml serialization for UUniqueID"


@pytest.mark.parametrize(
    "kind, value, elements, logged",
    [
        ("String", b"abc", [], [NOT_UTF8]),
        ("String", b"\xff", [], [NOT_UTF8]),
        ("String", [104, 105], [], [NOT_UTF8]),
        ("String", 5, [], [NOT_STRING_INT]),
        ("String", Unprintable(), [],
         [f"Not a valid value type found for string: Err(ValueError: no text)(Ok(\"<class '{__name__}.Unprintable'>\"))"]),
        ("String[]", ["a", b"x", 5, ""], ["<m_v>a</m_v>", "<m_v />"], [NOT_UTF8, NOT_STRING_INT]),
        ("String[]", "abc", [], ["List data is mising"]),
        ("String[]", ("a",), [], ["List data is mising"]),
        ("Enum", 2.5, [], ["Unexpected value: Ok('2.5')(<class 'float'>) within enum"]),
        ("Enum[]", [2.5, 1], ["<m_v>A</m_v>"], ["Unexpected value: Ok('2.5')(<class 'float'>) within enum"]),
        ("BitFlags", None, [], ["Unexpected value: Ok('None')(<class 'NoneType'>) within enum"]),
        ("BitFlags[]", [b"x", 1], ["<m_v>A</m_v>"], ["Unexpected value: Ok(\"b'x'\")(<class 'bytes'>) within enum"]),
        # The UUniqueID attribute is never read: one warning per field.
        ("UUniqueID", uid16(), [], [UUID]),
        ("UUniqueID", "anything", [], [UUID]),
        ("UUniqueID", MISSING, [], [UUID]),
        ("UUniqueID[]", [uid16(), uid16(), uid16()], [], [UUID]),
    ],
)
def test_left_out_values_warn(table, logs, kind, value, elements, logged):
    text = make_or_delete(table, kind, value).to_xml()
    assert text == xml_doc(class_name(kind), *elements)
    assert warnings(logs) == logged


def test_missing_string_attribute_is_left_out(table, logs):
    assert make_or_delete(table, "String", MISSING).to_xml() == xml_doc("class String")
    assert warnings(logs) == ["Field missing from class: m_v"]


def test_kinds_without_a_rendering(reader, tmp_path, logs):
    odd = reader.read_file(write_object(tmp_path / "odd.bin", obj(zuclass.vel_hash_string("class Odd"))))
    for name in ("m_unknown", "m_map", "m_pair", "m_names", "m_unknowns"):
        delattr(odd, name)
    logs.clear()
    assert odd.to_xml() == xml_doc("class Odd")
    assert warnings(logs) == [
        "Field type unknown within class: m_unknown",
        "Field type unknown within class: m_unknowns",
    ]


# ---------------------------------------------------------------- failures


@pytest.mark.parametrize(
    "kind, value",
    [f for f in FAILURES if not f[0].startswith("UUniqueID")],
    ids=[f"{k}-{v!r}"[:40] for k, v in FAILURES if not k.startswith("UUniqueID")],
)
def test_unconvertible_value_fails(table, kind, value):
    with pytest.raises(zuclass.InternalError, match="m_v"):
        make_or_delete(table, kind, value).to_xml()


def test_unsaved_fields_are_not_read(table):
    hidden = table.create_class("class Hidden")
    del hidden.m_x
    hidden.m_bad = 1.5
    assert hidden.to_xml() == xml_doc("class Hidden")


@pytest.mark.parametrize(
    "kind, items, elements",
    [
        ("U16[]", [1, 2], ["<m_v>7</m_v>", "<m_v>1</m_v>", "<m_v>2</m_v>"]),
        ("String[]", ["a", "b"], ["<m_v>a</m_v>", "<m_v>b</m_v>"]),
        ("Enum[]", [1, 2], ["<m_v>A</m_v>", "<m_v>B</m_v>"]),
        ("Value[]", [None, None], []),
    ],
)
def test_list_changed_while_written(table, kind, items, elements):
    assert make(table, kind, self_clearing(*items)).to_xml() == xml_doc(class_name(kind), *elements)


def test_failure_inside_a_nested_object_fails_the_call(table, leaf):
    leaf.m_n = "five"
    with pytest.raises(zuclass.InternalError, match="m_n"):
        make(table, "Ptr[]", [leaf]).to_xml()


# ----------------------------------------------------------- class fields


@pytest.mark.parametrize(
    "holder, value, elements, logged",
    [
        ("Ptr", None, [], []),
        ("Value", None, [], []),
        ("Ptr", "leaf", [LEAF], []),
        ("Value", "leaf", [LEAF], []),
        ("Shared", "unknown", ["<m_v />"], []),
        ("Value", "unknown", ["<m_v />"], []),
        ("Ptr", 7, ["<m_v />"], []),
        ("Shared", 7, ["<m_v />"], []),
        ("Value", 7, [], ["Unexpected value: Ok('7')(<class 'int'>) when expecting class"]),
        ("Ptr[]", [], [], []),
        ("Ptr[]", ["leaf", None, 7, "unknown"], [LEAF, "<m_v />", "<m_v />", "<m_v />"], []),
        ("Value[]", ["leaf", None, 7, "unknown"], [LEAF, "<m_v />"],
         ["Unexpected value: Ok('None')(<class 'NoneType'>) within class vector",
          "Unexpected value: Ok('7')(<class 'int'>) within class vector"]),
    ],
)
def test_class_field(table, leaf, unknown, logs, holder, value, elements, logged):
    def resolve(v):
        return {"leaf": leaf, "unknown": unknown}.get(v, v) if isinstance(v, str) else v

    value = [resolve(v) for v in value] if isinstance(value, list) else resolve(value)
    text = make(table, holder, value).to_xml()
    assert text == xml_doc(class_name(holder), *elements)
    ET.fromstring(text)
    assert warnings(logs) == logged


def test_nested_object_without_saved_fields(table):
    hidden = table.create_class("class Hidden")
    assert make(table, "Ptr", hidden).to_xml() == xml_doc(
        "class Ptr", '<m_v>\n      <Class Name="class Hidden" />\n    </m_v>'
    )


@pytest.mark.parametrize("kind", ["Ptr", "Ptr[]", "Value"])
def test_object_inside_itself_is_too_deep(table, kind):
    obj = table.create_class(class_name(kind))
    obj.m_v = [obj] if kind.endswith("[]") else obj
    with pytest.raises(RuntimeError, match="^object nesting too deep$"):
        obj.to_xml()


def test_nesting_bound_is_the_readers(table, reader, tmp_path):
    deepest = reader.read_file(write_object(tmp_path / "c.bin", chain_stream(257)))
    assert deepest.to_xml().count("<Class ") == 257
    with pytest.raises(RuntimeError, match="object nesting too deep"):
        make(table, "Ptr", deepest).to_xml()


def test_repeated_field_names_give_one_element_each(table):
    dup = table.create_class("class Dup")
    dup.m_dup, dup.m_a = 1e20, 1
    assert dup.to_xml() == xml_doc(
        "class Dup", "<m_dup>100000000000000000000</m_dup>", "<m_a>1</m_a>", "<m_dup>100000000000000000000</m_dup>"
    )


# ------------------------------------------------- hand-made definitions


def flag_table(tmp_path, kind=4):
    """Bit-flag fields of set 0 (options ZERO = 0, A = 1, a nameless 4 and
    C = 8, of integer kind `kind`) and of a set that does not exist, and an
    unsigned 8-bit enum with two options of the same value."""
    enum_id = zuclass.vel_hash_string("enum Small")

    def holder(name, field_type, container=0):
        field = cdb.Field("m_v", 1, SAVE, field_type, container=container)
        return cdb.Class(zuclass.vel_hash_string(name), name, fields=[field])

    return from_db(tmp_path, cdb.Database(
        classes=[
            holder("class Flags", ("BitFlags", 0)),
            holder("class NoFlags", ("BitFlags", 5)),
            holder("class NoFlagsList", ("BitFlags", 5), container=1),
            holder("class Small", ("Enum", enum_id), container=2),
        ],
        enums=[cdb.Enum(enum_id, "enum Small", kind=0, options=[("MAX", 255), ("ONE", 1), ("UNO", 1)])],
        bit_flags=[cdb.BitFlags(kind=kind, options=[("ZERO", 0), ("A", 1), (None, 4), ("C", 8)])],
    ))


@pytest.mark.parametrize("value, text", [(0, "ZERO"), (9, "ZERO|A|C"), (2, "ZERO")])
def test_option_of_value_zero_always_qualifies(tmp_path, logs, value, text):
    flags = flag_table(tmp_path).create_class("class Flags")
    flags.m_v = value
    assert flags.to_xml() == xml_doc("class Flags", f"<m_v>{text}</m_v>")
    assert warnings(logs) == []


@pytest.mark.parametrize("kind, name", [(0, "U8"), (1, "I8"), (2, "U16"), (3, "I16"), (4, "U32"), (5, "I32")])
def test_nameless_flag_option_is_left_out(tmp_path, logs, kind, name):
    flags = flag_table(tmp_path, kind).create_class("class Flags")
    flags.m_v = 13
    assert flags.to_xml() == xml_doc("class Flags", "<m_v>ZERO|A|C</m_v>")
    assert warnings(logs) == [f"Unexpected value: Value({name}(4)) within enum"]


def test_missing_flag_definition(tmp_path, logs):
    table = flag_table(tmp_path)
    single = table.create_class("class NoFlags")
    single.m_v = 1
    assert single.to_xml() == xml_doc("class NoFlags")
    assert warnings(logs) == []
    items = table.create_class("class NoFlagsList")
    items.m_v = [1, "named", 2]
    assert items.to_xml() == xml_doc("class NoFlagsList", "<m_v>named</m_v>")
    assert warnings(logs) == ["Attempted to find a bitflag enum with no data: 5"] * 2


def test_enum_number_takes_the_first_matching_option(tmp_path):
    small = flag_table(tmp_path).create_class("class Small")
    small.m_v = [1, 255, -1, 256]
    assert small.to_xml() == xml_doc("class Small", "<m_v>ONE</m_v>", "<m_v>MAX</m_v>")


# ---------------------------------------------------------- decoded object


def test_decoded_object(tmp_path):
    doc_table = from_xml(tmp_path, *doc_classes())
    path = write_object(tmp_path / "doc.bin", doc_stream(), flags=0x8, compressed=True)
    doc = zuclass.ZUBinaryFileReader(doc_table).read_file(path)
    text = doc.to_xml()
    # m_raw holds bytes (not ASCII) and is left out; m_secret is not saved.
    assert text == """<Objects>
  <Class Name="class Doc">
    <m_id>GID:1099511627777</m_id>
    <m_name>a&amp;b</m_name>
    <m_scale>0.1</m_scale>
    <m_tags>3</m_tags>
    <m_tags>65535</m_tags>
    <m_color>FF010203</m_color>
    <m_part>
      <Class Name="class Part">
        <m_title>é</m_title>
      </Class>
    </m_part>
    <m_other />
  </Class>
</Objects>"""
    assert ET.fromstring(text).find("Class/m_part/Class/m_title").text == "é"
