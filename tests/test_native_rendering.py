"""ZUBinaryFileReader.render_file / render_bytes: an object file as JSON or
XML text, rendered from the decoded values without Python objects.

The oracle is the objects' road: read_bytes (or read_file), then to_json()
or to_xml(). Both roads must give the same text, log the same records in
the same order and fail with the same exception (type, text, arguments and
notes). "jsonl" is the pretty JSON without its layout; a root of a class
the table lacks is the text the command prints for it.
"""

import json
import logging
import re

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import zuclass
from support import cdb
from support.class_xml import enum, klass, prop
from support.object_stream import Bits, bind_file, null, obj, prop as sprop, stream
from support.rendering import (
    CASES, SAVE, all_classes, chain_stream, class_name, doc_classes, doc_stream, make, objects_text, unknown_stream,
)
from support.tables import from_xml

FORMATS = ("json", "jsonl", "xml")
COMPACT, BY_NAME, COMPRESSED = 0x2, 0x4, 0x8
cid = zuclass.vel_hash_string
h = zuclass.hash_field_type

# Both roads log on these; the module keeps the first answer to "enabled?".
for _name in ("zuclass.bin_xml.deserialize", "zuclass.json"):
    logging.getLogger(_name).setLevel(logging.WARNING)


def outcome(logs, call):
    """The text or the exception of `call`, and the records it logged."""
    logs.clear()
    try:
        result = call()
    except BaseException as error:  # the internal failure derives from BaseException
        result = (type(error), str(error), error.args, getattr(error, "__notes__", None))
    return result, [(r.name, r.levelno, r.getMessage()) for r in logs.records]


def assert_same(reader, logs, data: bytes, formats=FORMATS) -> dict:
    """render_bytes agrees with read_bytes and the renderings in every
    format; gives the outcomes by format."""
    outcomes = {}
    for fmt in formats:
        expected = outcome(logs, lambda: objects_text(reader.read_bytes(data), fmt))
        assert outcome(logs, lambda: reader.render_bytes(data, fmt)) == expected, fmt
        outcomes[fmt] = expected
    return outcomes


def messages(records) -> list[str]:
    return [message for _, _, message in records]


# Every kind the robustness tests read, single and in a list, in one class.
NODE_TYPES = [
    "u8", "s16", "unsigned int", "s64", "float", "double", "bool", "std::string", "std::wstring", "gid",
    "bui5", "class Vector3D", "class Rect<int>", "class Matrix3x3", "class UUniqueID", "class Color",
    "class Node*", "class Node", "class Missing", "SerializeMap<int, int>", "bf4", "enum Kind",
]


def node_field(i: int, container: bool) -> str:
    return f"m_{i}{'_list' if container else ''}"


def node_class():
    return klass(
        "class Node",
        *(prop(node_field(i, c), t, *([enum("enum Kind", ("A", "1"), ("B", "2"))] if t == "enum Kind" else []),
               Flags=str(SAVE), Container="Vector" if c else None)
          for i, t in enumerate(NODE_TYPES) for c in (0, 1)),
    )


def node_stream() -> bytes:
    """A Node with a value in most kinds, nested Nodes, a null by-value
    Node, an unknown class and an unknown property."""
    node = cid("class Node")

    def p(i, c, data):
        return sprop(h(node_field(i, c), NODE_TYPES[i]), data)

    inner = obj(node, p(0, 0, Bits().u(3, 8)))
    return stream(obj(
        node,
        p(0, 1, Bits().u(2, 32).u(1, 8).u(2, 8)),
        p(4, 0, Bits().f32(0.1)),
        p(5, 1, Bits().u(2, 32).f64(1e300).f64(-0.0)),
        p(6, 0, Bits().u(1, 1)),
        p(7, 0, Bits().string("a<b&\"c\"\n")),
        p(7, 1, Bits().u(2, 32).string(b"\xc3\xa9").string("")),
        p(8, 0, Bits().wstring("hé😀")),
        p(9, 1, Bits().u(1, 32).u(2**64 - 1, 64)),
        p(15, 0, Bits().raw(b"\x01\x02\x03\x04")),
        p(14, 0, Bits().raw(bytes(range(16)))),
        p(16, 1, Bits().u(3, 32).extend(inner, null(), unknown_stream(77, b"\x05"))),
        p(17, 0, null()),
        p(18, 0, null()),
        p(21, 0, Bits().u(2, 32)),
        p(21, 1, Bits().u(2, 32).u(1, 32).u(9, 32)),
        sprop(0xDEADBEEF, Bits().raw(b"?")),
    ))


@pytest.fixture(scope="module")
def table(tmp_path_factory):
    return from_xml(
        tmp_path_factory.mktemp("native"),
        *all_classes(),
        *doc_classes(),
        node_class(),
        # Repeated names: kinds that differ, kinds that agree, the class
        # member's name and the unknown properties' attribute.
        klass("class Dup", prop("m_dup", "float", Flags="1"), prop("m_a", "int", Flags="1"),
              prop("m_dup", "double", Flags="1")),
        klass("class Twice", prop("m_a", "int", Flags="1"), prop("m_s", "std::wstring", Flags="1"),
              prop("m_a", "long", Flags="1")),
        klass("class Named", prop("m_x", "int", Flags="1"), prop("__class__", "std::wstring", Flags="1")),
        klass("class Shadow", prop("__unknownfields__", "int", Flags="1")),
    )


@pytest.fixture(scope="module")
def reader(table):
    return zuclass.ZUBinaryFileReader(table)


@pytest.fixture(scope="module")
def writer(table):
    return zuclass.ZUBinaryFileWriter(table)


def file_of(root: Bits, flags: int = 0, compressed: bool = False) -> bytes:
    return bind_file(stream(root), flags=flags | (COMPRESSED if compressed else 0), compressed=compressed)


# ------------------------------------------------------------------ values


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
def test_values_of_every_kind(table, reader, writer, logs, case):
    # Each value as the writer stores it, by number and by name, with
    # compact lengths, compressed; values no file can hold are left out.
    obj_ = make(table, case.kind, case.value)
    for options, compress in [(0, False), (COMPACT, True), (BY_NAME, False), (COMPACT | BY_NAME, False)]:
        try:
            data = writer.to_bytes(obj_, options, compress)
        except (TypeError, ValueError):
            continue
        assert_same(reader, logs, data)


def test_a_decoded_document(reader, logs):
    # Nested objects, an unknown class in a field, an unknown property,
    # bytes in a String field, a field without SAVE.
    for compressed in (False, True):
        outcomes = assert_same(reader, logs, file_of(doc_stream(), compressed=compressed))
        assert '"m_raw": [\n    195,\n    169\n  ]' in outcomes["json"][0]
        assert messages(outcomes["xml"][1]) == ["String data is not a valid UTF-8 string, skipping for now"]


def test_every_kind_single_and_in_lists(reader, logs):
    for compressed in (False, True):
        outcomes = assert_same(reader, logs, bind_file(node_stream(), flags=COMPRESSED if compressed else 0,
                                                       compressed=compressed))
        # The null by-value Node became a default object; the one of a
        # missing class an empty unknown object, after a warning.
        assert json.loads(outcomes["json"][0])["m_17"]["__class__"] == "class Node"
        assert json.loads(outcomes["json"][0])["m_18"] == {"__unknown__": True, "__class__": cid("class Missing"),
                                                           "data": []}
        assert "Not yet implemented xml serialization for UUniqueID" in messages(outcomes["xml"][1])


def test_kinds_without_a_rendering_warn_while_read_then_while_rendered(reader, logs):
    outcomes = assert_same(reader, logs, file_of(obj(cid("class Odd"))))
    names = [name for name, _, _ in outcomes["json"][1]]
    assert names == ["zuclass.bin_xml.deserialize"] + ["zuclass.json"] * 5
    assert messages(outcomes["xml"][1])[1:] == ["Field type unknown within class: m_unknown",
                                                "Field type unknown within class: m_unknowns"]


HOLDER_ITEMS = {
    "null": null(),
    "leaf": obj(cid("class Leaf"), sprop(h("m_n", "int"), Bits().i(-5, 32))),
    "unknown": unknown_stream(0x12345678, b"\x01\xab"),
    "empty unknown": unknown_stream(99, b""),
}


@pytest.mark.parametrize("holder", ["Ptr", "Value", "Shared", "Ptr[]", "Value[]"])
@pytest.mark.parametrize("item", list(HOLDER_ITEMS))
def test_objects_in_class_fields(table, reader, logs, holder, item):
    types = {"Ptr": "class Leaf*", "Value": "class Leaf", "Shared": "class SharedPointer<class Leaf>",
             "Ptr[]": "class Leaf*", "Value[]": "class Leaf"}
    data = HOLDER_ITEMS[item]
    if holder.endswith("[]"):
        data = Bits().u(3, 32).extend(data, HOLDER_ITEMS["leaf"], data)
    assert_same(reader, logs, file_of(obj(cid(class_name(holder)), sprop(h("m_v", types[holder]), data))))


# ------------------------------------------------------------------- enums


def enum_value(name_or_number, by_name: bool) -> Bits:
    return Bits().string(name_or_number) if by_name else Bits().u(name_or_number, 32)


@pytest.mark.parametrize(
    "kind, type_text, values",
    [
        ("Enum", "enum Kind", [1, 2, 9, "A", "B", "Z<", "", "m_v"]),
        ("EnumMissing", "enum Missing", [1, "A"]),
        ("BitFlags", "unsigned int", [0, 3, 7, 8, 13, "B", "B|C"]),
        ("Enum[]", "enum Kind", [[1, 2, 9], ["A", "Z", ""]]),
        ("BitFlags[]", "unsigned int", [[3, 0, 8], ["C", "A|B"]]),
    ],
)
def test_enums_by_number_and_by_name(reader, logs, kind, type_text, values):
    # Names the definition lacks stay text ("m_v" is a name of the table,
    # so it warns); numbers without an option stay numbers.
    for value in values:
        items = value if isinstance(value, list) else [value]
        by_name = isinstance(items[0], str)
        data = Bits().u(len(items), 32) if isinstance(value, list) else Bits()
        for item in items:
            data.extend(enum_value(item, by_name))
        root = obj(cid(class_name(kind)), sprop(h("m_v", type_text), data))
        assert_same(reader, logs, file_of(root, BY_NAME if by_name else 0))


@pytest.fixture(scope="module")
def handmade(tmp_path_factory):
    """Definitions XML cannot express: a bit-flag set with an option of
    value 0 and a nameless one, fields of a set that does not exist, an
    8-bit enum with two options of one value, an option and a field whose
    names are not UTF-8, a nameless field (in a class held by another) and
    a nameless class."""
    folder = tmp_path_factory.mktemp("handmade")
    small = cid("enum Small")

    def holder(name, field_type, container=0, field_name="m_v"):
        return cdb.Class(cid(name), name, fields=[cdb.Field(field_name, 1, SAVE, field_type, container=container)])

    db = cdb.Database(
        classes=[
            holder("class Flags", ("BitFlags", 0)),
            holder("class FlagList", ("BitFlags", 0), container=1),
            holder("class NoFlags", ("BitFlags", 5)),
            holder("class NoFlagList", ("BitFlags", 5), container=1),
            holder("class Small", ("Enum", small), container=2),
            holder("class Odd", ("Enum", small), field_name="m_?x"),
            cdb.Class(cid("class Nameless"), "class Nameless", fields=[
                cdb.Field("m_a", 2, SAVE, ("U8",)), cdb.Field(None, 1, SAVE, ("U8",))]),
            cdb.Class(7, None, fields=[cdb.Field("m_v", 1, SAVE, ("U8",))]),
            cdb.Class(cid("class Outer"), "class Outer", fields=[
                cdb.Field("m_in", 3, SAVE, ("Class", cid("class Nameless")), storage=1),
                cdb.Field("m_skip", 4, SAVE, ("Unknown",))]),
        ],
        enums=[cdb.Enum(small, "enum Small", kind=0, options=[("MAX", 255), ("ONE", 1), ("UNO", 1), ("E_?x", 7)])],
        bit_flags=[cdb.BitFlags(kind=4, options=[("ZERO", 0), ("A", 1), (None, 4), ("C", 8)])],
    )
    path = folder / "handmade.cdb"
    path.write_bytes(cdb.encode(db).replace(b"m_?x", b"m_\xffx").replace(b"E_?x", b"E_\xffx"))
    return zuclass.ZUBinaryFileReader(zuclass.load_classes(str(path)))


NAMELESS_FLAG = "Unexpected value: Value(U32(4)) within enum"


@pytest.mark.parametrize(
    "name, data, logged",
    [
        ("class Flags", Bits().u(13, 32), [NAMELESS_FLAG]),
        ("class Flags", Bits().u(2, 32), []),
        ("class FlagList", Bits().u(3, 32).u(0, 32).u(9, 32).u(4, 32), [NAMELESS_FLAG]),
        ("class NoFlags", Bits().u(1, 32), []),
        ("class NoFlagList", Bits().u(2, 32).u(1, 32).u(2, 32),
         ["Attempted to find a bitflag enum with no data: 5"] * 2),
        ("class Small", Bits().u(5, 32).u(1, 32).u(255, 32).u(7, 32).u(3, 32).u(0xFFFFFFFF, 32), []),
    ],
)
def test_handmade_definitions(handmade, logs, name, data, logged):
    outcomes = assert_same(handmade, logs, file_of(obj(cid(name), sprop(1, data))))
    assert messages(outcomes["xml"][1]) == logged


def test_names_that_are_not_utf8(handmade, logs):
    # The option name becomes a replacement character in both roads; the
    # field name fails the XML text.
    outcomes = assert_same(handmade, logs, file_of(obj(cid("class Small"), sprop(1, Bits().u(1, 32).u(7, 32)))))
    assert "E_\ufffdx" in outcomes["xml"][0]
    outcomes = assert_same(handmade, logs, file_of(obj(cid("class Odd"), sprop(1, Bits().u(1, 32)))))
    assert outcomes["xml"][0][:2] == (zuclass.InternalError, "the XML text is not valid UTF-8")
    assert "m_\ufffdx" in outcomes["json"][0]


@pytest.mark.parametrize(
    "root, failure",
    [
        # The read stops where the nameless object is complete: the property
        # after it is not read (nor its warning logged).
        (obj(cid("class Outer"), sprop(3, obj(cid("class Nameless"), sprop(2, Bits().u(1, 8)))),
             sprop(4, Bits().u(1, 8))), "a field has no name in the class table"),
        (obj(7, sprop(1, Bits().u(1, 8))), "the object's class has no name in the class table"),
    ],
    ids=["nameless field", "nameless class"],
)
def test_nameless_definitions_fail_alike(handmade, logs, root, failure):
    outcomes = assert_same(handmade, logs, file_of(root))
    assert all(o[0][:2] == (zuclass.InternalError, failure) for o in outcomes.values())


# ---------------------------------------------------------- repeated names


@pytest.mark.parametrize(
    "root, failure",
    [
        (obj(cid("class Dup"), sprop(h("m_dup", "float"), Bits().f32(0.1)), sprop(h("m_a", "int"), Bits().i(-1, 32)),
             sprop(h("m_dup", "double"), Bits().f64(1e20))), None),
        (obj(cid("class Dup"), sprop(h("m_dup", "float"), Bits().f32(0.5))), None),
        (obj(cid("class Twice"), sprop(h("m_a", "int"), Bits().i(1, 32)), sprop(h("m_a", "long"), Bits().i(2, 32)),
             sprop(h("m_s", "std::wstring"), Bits().wstring("x"))), None),
        (obj(cid("class Named"), sprop(h("__class__", "std::wstring"), Bits().wstring("shown"))), None),
        (obj(cid("class Named"), sprop(h("m_x", "int"), Bits().i(3, 32))), None),
        # The attribute holds the unknown properties, which no integer field takes.
        (obj(cid("class Shadow"), sprop(h("__unknownfields__", "int"), Bits().i(3, 32)), sprop(5, Bits().u(1, 8))),
         "Failed converting an integer of field __unknownfields__: TypeError: "),
        (obj(cid("class Ptr[]"), sprop(h("m_v", "class Leaf*"), Bits().u(2, 32).extend(
            obj(cid("class Twice"), sprop(h("m_a", "long"), Bits().i(2, 32))),
            obj(cid("class Named"), sprop(h("__class__", "std::wstring"), Bits().wstring("in a list")))))), None),
    ],
    ids=["kinds differ", "kinds differ, one set", "kinds agree", "__class__", "__class__ unset",
         "__unknownfields__", "nested"],
)
def test_repeated_field_names(reader, logs, root, failure):
    for result, _ in assert_same(reader, logs, file_of(root)).values():
        if failure is None:
            assert isinstance(result, str)
        else:
            assert result[0] is zuclass.InternalError and result[1].startswith(failure)


def test_repeated_names_show_the_last_value_at_the_first_place(reader):
    root = obj(cid("class Twice"), sprop(h("m_a", "int"), Bits().i(1, 32)), sprop(h("m_a", "long"), Bits().i(2, 32)))
    assert reader.render_bytes(file_of(root), "jsonl") == '{"__class__":"class Twice","m_a":2,"m_s":""}'
    assert reader.render_bytes(file_of(obj(cid("class Named"))), "jsonl") == '{"__class__":"","m_x":0}'


# ------------------------------------------------------- roots and formats


@pytest.mark.parametrize("data", [b"\x01\xab", b""], ids=["data", "empty"])
def test_a_root_of_an_unknown_class(reader, logs, data):
    text = reader.render_bytes(file_of(unknown_stream(0x12345678, data)), "json")
    assert json.loads(text) == {"__unknown__": True, "__class__": 0x12345678, "data": list(data)}
    assert reader.render_bytes(file_of(unknown_stream(0x12345678, data)), "xml") == (
        '<Class Name="305419896" Unknown="true"/>')
    assert_same(reader, logs, file_of(unknown_stream(0x12345678, data)))


@pytest.mark.parametrize("data", [file_of(null()), b"not an object file"], ids=["null root", "no magic"])
def test_no_object_is_none(reader, logs, data):
    assert all(o == (None, []) for o in assert_same(reader, logs, data).values())


def test_jsonl_is_one_compact_line(reader):
    text = reader.render_bytes(bind_file(node_stream()), "jsonl")
    assert "\n" not in text and text.startswith('{"__class__":"class Node","m_0":0,"m_0_list":[1,2],')
    assert json.loads(text) == json.loads(reader.render_bytes(bind_file(node_stream())))


@pytest.mark.parametrize(
    "fmt, error, text",
    [
        ("yaml", ValueError, "format must be one of json, jsonl, xml, not 'yaml'"),
        ("JSON", ValueError, "format must be one of json, jsonl, xml, not 'JSON'"),
        (b"json", TypeError, "argument 'format'"),
        (None, TypeError, "argument 'format'"),
    ],
)
def test_a_format_of_none_of_the_three(reader, tmp_path, fmt, error, text):
    with pytest.raises(error, match=re.escape(text)):
        reader.render_bytes(file_of(null()), fmt)
    # Checked before anything is read.
    with pytest.raises(error, match=re.escape(text)):
        reader.render_file(tmp_path / "missing.bin", format=fmt)


# ----------------------------------------------------------------- nesting


def test_the_deepest_chain_the_reader_takes_renders(reader, logs):
    outcomes = assert_same(reader, logs, file_of(chain_stream(257)))
    assert outcomes["xml"][0].count("<Class ") == 257
    failure, _ = assert_same(reader, logs, file_of(chain_stream(258)), ["json"])["json"]
    assert failure[:2] == (OSError, "object nesting too deep at bit 33024")


def test_a_default_object_below_the_deepest_level_is_too_deep(reader, logs):
    # A null by-value child at the deepest level the reader takes becomes a
    # default object one level below it, which no rendering takes.
    root = obj(cid("class Value"), sprop(h("m_v", "class Leaf"), null()))
    for _ in range(256):
        root = obj(cid("class Ptr"), sprop(h("m_v", "class Leaf*"), root))
    outcomes = assert_same(reader, logs, file_of(root))
    assert all(o[0] == (RuntimeError, "object nesting too deep", ("object nesting too deep",), None)
               for o in outcomes.values())


# ------------------------------------------------------- damaged input


def test_cut_and_damaged_files_fail_alike(reader, logs):
    # Cut everywhere, plain and compressed; the compressed body also with
    # a declared size beyond what it inflates to.
    for data in (file_of(doc_stream()), file_of(doc_stream(), compressed=True),
                 bind_file(stream(doc_stream()), flags=COMPRESSED, compressed=True, declared_size=4096)):
        for cut in range(len(data) + 1):
            assert_same(reader, logs, data[:cut], ["json", "xml"])
    notes = assert_same(reader, logs, file_of(doc_stream())[:-3], ["json"])["json"][0][3]
    assert notes and notes[0].startswith("while reading the bytes given: stopped at bit")


SETTINGS = settings(max_examples=200, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])


@SETTINGS
@given(st.data())
def test_mutated_files_render_as_their_objects(reader, logs, data):
    body = bytearray(node_stream())
    for _ in range(data.draw(st.integers(1, 6))):
        body[data.draw(st.integers(0, len(body) - 1))] = data.draw(st.integers(0, 255))
    body = bytes(body[: data.draw(st.integers(0, len(body)))] if data.draw(st.booleans()) else body)
    flags = data.draw(st.sampled_from([0, COMPACT, BY_NAME, COMPRESSED]))
    assert_same(reader, logs, bind_file(body, flags=flags, compressed=flags == COMPRESSED),
                [data.draw(st.sampled_from(FORMATS))])


# ------------------------------------------------------------------- files


def test_render_file_is_read_file_then_the_rendering(reader, logs, tmp_path):
    path = tmp_path / "doc.bin"
    path.write_bytes(file_of(doc_stream(), compressed=True))
    missing, folder = tmp_path / "missing.bin", tmp_path
    for where in (path, str(path), missing, str(missing), folder, str(tmp_path / "nul\0.bin"), 5):
        for fmt in FORMATS:
            expected = outcome(logs, lambda: objects_text(reader.read_file(where), fmt))
            assert outcome(logs, lambda: reader.render_file(where, fmt)) == expected
    assert reader.render_file(path, format="xml") == reader.render_bytes(path.read_bytes(), "xml")
