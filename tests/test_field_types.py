"""Game type names to field types, and field types to file ids and back.

Types are observed through what a converted class database holds: the type
id and payload of a single field (decoded by support.cdb) and the warning the
reader logs for a name it does not know.
"""

import pytest

import zuclass
from support import cdb
from support.class_xml import document, klass, prop
from support.workspace import records
from zuclass import Mode, light_hash_string, vel_hash_string



def edition_hash(mode, text):
    return light_hash_string(text) if mode == Mode.Quorin else vel_hash_string(text)


EXACT = [
    ("u8", ("U8",)), ("s8", ("I8",)), ("char", ("I8",)), ("unsigned char", ("U8",)),
    ("u16", ("U16",)), ("s16", ("I16",)), ("short", ("I16",)), ("unsigned short", ("U16",)),
    ("wchar_t", ("U16",)), ("u32", ("U32",)), ("ul32", ("U32",)), ("unsigned int", ("U32",)),
    ("unsigned long", ("U32",)), ("s32", ("I32",)), ("sl32", ("I32",)), ("int", ("I32",)),
    ("long", ("I32",)), ("u64", ("U64",)), ("unsigned __int64", ("U64",)), ("s64", ("I64",)),
    ("__int64", ("I64",)), ("f32", ("F32",)), ("float", ("F32",)), ("f64", ("F64",)),
    ("double", ("F64",)), ("bool", ("Bool",)), ("std::string", ("String",)),
    ("std::wstring", ("WString",)), ("gid", ("Gid",)),
    *[(f"bi{n}", ("BitInt", n)) for n in range(1, 8)],
    *[(f"bui{n}", ("BitInt", n)) for n in range(1, 8)],
    ("s24", ("BitInt", 24)), ("u24", ("BitInt", 24)),
    *[(n, ("Unknown",)) for n in ("bf4", "bf8", "buf4", "buf8", "bf16", "buf16")],
    ("class Vector3D", ("Vector3D",)), ("class Point<float>", ("PointFloat",)),
    ("class Point<int>", ("PointInt",)), ("class Point<unsigned int>", ("PointUInt",)),
    ("class Rect<float>", ("RectFloat",)), ("class Rect<int>", ("RectInt",)),
    ("class Rect<unsigned int>", ("RectUInt",)), ("class Size<int>", ("SizeInt",)),
    ("class Size<float>", ("SizeFloat",)), ("class Size<unsigned int>", ("SizeUInt",)),
    ("class Matrix3x3", ("Matrix3x3",)), ("class UUniqueID", ("UUniqueID",)),
    ("class Color", ("Color",)), ("class Euler", ("Unknown",)), ("class Quaternion", ("Unknown",)),
    ("QuorinNameIndices", ("QuorinNameIndices",)),
]

# Names matched by their prefix; the payloads are edition hashes of the
# texts listed after the kind.
PREFIXED = [
    ("class Foo", ("Class", "class Foo")),
    ("class Colour", ("Class", "class Colour")),
    ("struct Foo", ("Class", "struct Foo")),
    ("class ", ("Class", "class ")),
    ("enum Kind", ("Enum", "enum Kind")),
    ("enum ", ("Enum", "enum ")),
    ("SerializeMap<class A, enum B>", ("SerializeMap", "class A", "enum B")),
    ("SerializePair<int,float>", ("SerializePair", "int", "float")),
    # the byte after the word and the last byte are dropped whatever they are
    ("SerializeMap(a , b)", ("SerializeMap", "a", "b")),
    ("SerializeMapXa,bY", ("SerializeMap", "a", "b")),
    # Unicode white space is trimmed, inner blanks kept
    ("SerializePair<\u3000unsigned int\t,\u00a0class A \u2003>", ("SerializePair", "unsigned int", "class A")),
    ("SerializeMap<,>", ("SerializeMap", "", "")),
]

UNRECOGNISED = [
    "unsigned  int", " int", "Int", "UNSIGNED INT", "bi8", "bui0", "bf32", "Quaternion", "Color",
    "class", "enum", "struct", "Class Foo", "SerializeMap<int>", "SerializeMap<int,int,int>",
    "SerializeMap<SerializePair<int,int>,int>", "SerializeMap", "SerializeMap<", "SerializeMap<>",
    "SerializePair<", "",
]


def only_field(ws, type_name, mode=Mode.Velmor):
    (cls,) = ws.convert(document(klass("class A", prop("m_f", type_name))), mode).classes
    (field,) = cls.fields
    return field


@pytest.mark.parametrize("mode", [Mode.Velmor, Mode.Quorin])
@pytest.mark.parametrize("name, expected", EXACT)
def test_exact_names(ws, logs, name, expected, mode):
    assert only_field(ws, name, mode).type == expected
    assert records(logs) == []


@pytest.mark.parametrize("mode", [Mode.Velmor, Mode.Quorin])
@pytest.mark.parametrize("name, expected", PREFIXED)
def test_prefixed_names_carry_edition_hashes(ws, logs, name, expected, mode):
    kind, *texts = expected
    assert only_field(ws, name, mode).type == (kind, *(edition_hash(mode, t) for t in texts))
    assert records(logs) == []


@pytest.mark.parametrize("name", UNRECOGNISED)
def test_unrecognised_names_stay_unknown_with_a_warning(ws, logs, name):
    field = only_field(ws, name)
    assert field.type == ("Unknown",)
    assert records(logs) == [f"Have not yet handled: {name}"]


# Kinds in ordinal order with their file ids: the rectangles are stored as
# 32..34 and Matrix3x3..QuorinNameIndices three below their ordinal.
FILE_IDS = [
    ("Unknown", 0), ("U8", 1), ("I8", 2), ("U16", 3), ("I16", 4), ("U32", 5), ("I32", 6),
    ("U64", 7), ("I64", 8), ("F32", 9), ("F64", 10), ("Bool", 11), ("String", 12),
    ("WString", 13), ("Gid", 14), ("BitInt", 15), ("Vector3D", 16), ("PointFloat", 17),
    ("PointInt", 18), ("PointUInt", 19), ("RectFloat", 32), ("RectInt", 33), ("RectUInt", 34),
    ("Matrix3x3", 20), ("SizeInt", 21), ("SizeFloat", 22), ("SizeUInt", 23), ("UUniqueID", 24),
    ("Color", 25), ("Enum", 26), ("BitFlags", 27), ("Class", 28), ("SerializeMap", 29),
    ("SerializePair", 30), ("QuorinNameIndices", 31),
]

# A default for every kind that has one, sized as the reader expects.
DEFAULTS = {
    "U8": ("U8", 200), "I8": ("I8", -2), "U16": ("U16", 60000), "I16": ("I16", -3),
    "U32": ("U32", 4000000000), "I32": ("I32", -4), "U64": ("U64", 2**64 - 1), "I64": ("I64", -(2**63)),
    "F32": ("F32", 1.5), "F64": ("F64", -0.1), "Bool": ("Bool", True), "String": ("String", "s"),
    "WString": ("WString", "w\u20ac\U0001d11e"), "Gid": ("Gid", 2**40 + 1), "BitInt": ("BitInt", 31),
    "Vector3D": ("Vector3D", (1.0, 2.0, 3.0)), "PointFloat": ("PointFloat", (0.5, -0.5)),
    "PointInt": ("PointInt", (-1, 2)), "PointUInt": ("PointUInt", (1, 2**32 - 1)),
    "RectFloat": ("RectFloat", (1.0, 2.0, 3.0, 4.0)), "RectInt": ("RectInt", (-1, -2, 3, 4)),
    "RectUInt": ("RectUInt", (1, 2, 3, 4)), "Matrix3x3": ("Matrix3x3", tuple(float(i) for i in range(9))),
    "SizeInt": ("SizeInt", (-7, 7)), "SizeFloat": ("SizeFloat", (0.25, 8.0)),
    "SizeUInt": ("SizeUInt", (7, 8)), "UUniqueID": ("UUniqueID", bytes(range(16))),
    "Color": ("Color", (1, 2, 3, 4)), "Enum": ("Enum", -1), "BitFlags": ("Enum", 5),
}
PAYLOADS = {
    "BitInt": (24,), "Enum": (77,), "BitFlags": (0,), "Class": (99,), "SerializeMap": (1, 2), "SerializePair": (3, 4),
}


def test_codec_table_matches_the_file_ids():
    # Guards the test codec itself: the ids it writes are the documented ones.
    assert [(k, cdb.FILE_ID[k]) for k in cdb.KINDS] == FILE_IDS


def test_every_file_id_reads_back_as_its_kind(ws):
    """One field per kind, each with a default of its kind's size: a reader
    mapping an id to the wrong kind would read the wrong number of bytes."""
    fields = [
        cdb.Field(name=kind, hash=i, type=(kind, *PAYLOADS.get(kind, ())), default=DEFAULTS.get(kind))
        for i, (kind, _) in enumerate(FILE_IDS)
    ]
    original = cdb.Database(classes=[cdb.Class(1, "class All", fields=fields)], bit_flags=[cdb.BitFlags()])
    assert ws.reload(ws.write_db(original)).semantic() == cdb.decode(cdb.encode(original)).semantic()


@pytest.mark.parametrize(
    "type, text",
    [
        (("U32",), "U32"),
        (("Unknown",), "Unknown"),
        (("BitInt", 24), "BitInt(24)"),
        (("Enum", 4294967295), "Enum(4294967295)"),
        (("BitFlags", 3), "BitFlags(3)"),
        (("Class", 7), "Class(7)"),
        (("SerializeMap", 12, 34), "SerializeMap(12, 34)"),
        (("SerializePair", 1, 2), "SerializePair(1, 2)"),
        (("QuorinNameIndices",), "QuorinNameIndices"),
        ((20,), "Matrix3x3"),
        ((32,), "RectFloat"),
    ],
)
def test_text_form_in_the_storage_error(ws, type, text):
    # The reader names the field's type in its text form when the storage
    # byte after it is invalid.
    field = cdb.Field("m_x", type=type, storage=3)
    path = ws.write_db(cdb.Database(classes=[cdb.Class(1, fields=[field])]))
    offset = path.stat().st_size - 9  # the default-present byte and two empty counts follow
    with pytest.raises(OSError) as info:
        zuclass.load_classes(str(path))
    assert info.value.args == (
        f"[m_x], Found a invalid memory storage with id 3 at offset: {offset}, with expected type: {text}",
    )
