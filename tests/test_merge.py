"""merge_cdb_defs: a client and a server class database into one."""

import pytest

import zuclass
from support import cdb
from support.class_xml import document, enum, klass, option, prop
from support.workspace import records
from zuclass import Mode

BITS = 0x100000


def F(name, hash, **kw):
    return cdb.Field(name, hash, **kw)


def merge(ws, client, server):
    out = ws.new(".cdb")
    zuclass.merge_cdb_defs(
        client_defs_path=str(ws.write_db(client)), server_defs_path=str(ws.write_db(server)), output_path=str(out)
    )
    return cdb.read(out)


def fields(db, class_id=1):
    return [(f.name, f.hash, f.server_only) for f in db.semantic()["classes"][class_id].fields]


def test_server_fields_extend_a_client_class_with_fewer_fields(ws):
    client = cdb.Database(classes=[cdb.Class(1, "class A", fields=[F("a", 10), F("b", 20)])])
    server = cdb.Database(
        strings=["unused", "c", "a on the server", "b", "class A"],
        classes=[cdb.Class(1, "class A", fields=[
            F("a on the server", 10),
            F("c", 30, flags=7, type=("U8",), container=1, storage=2, default=("U8", 9)),
            F("b", 20),
        ])],
    )
    db = merge(ws, client, server)
    (cls,) = db.classes
    assert (cls.name, cls.server_only) == ("class A", False)
    assert fields(db) == [("a", 10, False), ("b", 20, False), ("c", 30, True)]
    assert cls.fields[2] == cdb.Field("c", 30, 7, ("U8",), 1, 2, ("U8", 9), True)


@pytest.mark.parametrize(
    "client_fields",
    [
        [F("a", 10), F("b", 20), F("x", 99)],  # as many fields, even though they differ
        [F("a", 10), F("b", 20), F("x", 99), F("y", 98)],
    ],
)
def test_client_class_with_as_many_fields_is_kept_as_it_is(ws, client_fields):
    client = cdb.Database(classes=[cdb.Class(1, "class A", fields=client_fields)])
    server = cdb.Database(classes=[cdb.Class(1, "class A", fields=[F("a", 10), F("b", 20), F("c", 30)])])
    assert fields(merge(ws, client, server)) == [(f.name, f.hash, False) for f in client_fields]


def test_server_fields_sharing_a_hash_are_added_once(ws):
    client = cdb.Database(classes=[cdb.Class(1, "class A", fields=[F("a", 10)])])
    server = cdb.Database(classes=[cdb.Class(1, "class A", fields=[F("c", 30), F("c again", 30), F("a", 10)])])
    assert fields(merge(ws, client, server)) == [("a", 10, False), ("c", 30, True)]


def test_classes_only_the_server_has_are_marked(ws):
    client = cdb.Database(classes=[cdb.Class(1, "class A", server_only=True)])
    server = cdb.Database(
        classes=[
            cdb.Class(2, "class S", base=1, fields=[F("own", 1, server_only=True), F("shared", 2)]),
            cdb.Class(3, None),
        ]
    )
    db = merge(ws, client, server).semantic()["classes"]
    assert {i: (c.name, c.base, c.server_only) for i, c in db.items()} == {
        1: ("class A", 0, True),  # the client's own flag is kept
        2: ("class S", 1, True),
        3: (None, 0, True),
    }
    assert [(f.name, f.server_only) for f in db[2].fields] == [("own", True), ("shared", False)]


def test_enums_prefer_the_client(ws):
    client = cdb.Database(
        enums=[cdb.Enum(5, "enum Both", 5, 0, [("Client", -1)]), cdb.Enum(6, "enum C", 0, 0, [("X", 1)])],
    )
    server = cdb.Database(
        strings=["Z", "enum S", "Server", "enum Both"],
        enums=[cdb.Enum(5, "enum Both", 4, 0, [("Server", 2)]), cdb.Enum(7, "enum S", 2, 3, [("Z", 65535)])],
    )
    db = merge(ws, client, server)
    assert db.semantic()["enums"] == {
        5: cdb.Enum(5, "enum Both", 5, 0, [("Client", -1)]),
        6: cdb.Enum(6, "enum C", 0, 0, [("X", 1)]),
        7: cdb.Enum(7, "enum S", 2, 3, [("Z", 65535)]),
    }


def test_bit_flag_definitions_are_carried_over(ws):
    client = cdb.Database(
        classes=[cdb.Class(1, "class A", fields=[F("a", 10, type=("BitFlags", 1))])],
        bit_flags=[cdb.BitFlags(4, 0, [("C0", 1)]), cdb.BitFlags(0, 0, [("C1", 2)])],
    )
    server = cdb.Database(
        classes=[
            cdb.Class(1, "class A", fields=[F("a", 10, type=("BitFlags", 0)), F("b", 20, type=("BitFlags", 1))]),
            cdb.Class(2, "class S", fields=[F("s", 1, type=("BitFlags", 0)), F("far", 2, type=("BitFlags", 9))]),
        ],
        bit_flags=[cdb.BitFlags(4, 0, [("S0", 4)]), cdb.BitFlags(2, 7, [("S1", 8)])],
    )
    db = merge(ws, client, server)
    classes = db.semantic()["classes"]
    # client definitions first, unchanged; each server field that names a
    # server definition gets a copy appended and points at it
    assert db.bit_flags[:2] == client.bit_flags
    types = {f.name: f.type for c in classes.values() for f in c.fields}
    assert types["a"] == ("BitFlags", 1)
    assert types["far"] == ("BitFlags", 9)  # beyond the server's list: unchanged
    assert db.bit_flags[types["b"][1]] == cdb.BitFlags(2, 7, [("S1", 8)])
    assert db.bit_flags[types["s"][1]] == cdb.BitFlags(4, 0, [("S0", 4)])
    assert len(db.bit_flags) == 4


def test_server_only_class_bit_flags_follow_the_client_list(ws):
    client = cdb.Database(bit_flags=[cdb.BitFlags(), cdb.BitFlags(options=[("x", 1)])])
    server = cdb.Database(classes=[cdb.Class(2, "class S", fields=[F("s", 1, type=("BitFlags", 0))])],
                          bit_flags=[cdb.BitFlags(1, 0, [("y", -1)])])
    db = merge(ws, client, server)
    assert db.classes[0].fields[0].type == ("BitFlags", 2)
    assert db.bit_flags == client.bit_flags + server.bit_flags


def test_merged_strings_are_the_names_in_use_in_merge_order(ws):
    client = cdb.Database(
        strings=["junk", "a", "class C", "cf", "enum CE", "ce"],
        classes=[cdb.Class(1, "class C", fields=[F("a", 10)])],
        enums=[cdb.Enum(1, "enum CE", options=[("ce", 1)])],
        bit_flags=[cdb.BitFlags(options=[("cf", 1)])],
    )
    server = cdb.Database(
        strings=["se", "enum SE", "class S", "s", "sf", "b", "a", "class C", "junk too"],
        classes=[
            cdb.Class(1, "class C", fields=[F("a", 10), F("b", 20, type=("BitFlags", 0))]),
            cdb.Class(2, "class S", fields=[F("s", 30)]),
        ],
        enums=[cdb.Enum(2, "enum SE", options=[("se", 1)]), cdb.Enum(1, "enum CE", options=[("ignored", 1)])],
        bit_flags=[cdb.BitFlags(options=[("sf", 1)])],
    )
    db = merge(ws, client, server)
    assert db.strings == ["cf", "b", "sf", "class C", "a", "class S", "s", "enum CE", "ce", "enum SE", "se"]


def test_editions_must_match(ws):
    out = ws.new(".cdb")
    for client, server in [(0, 1), (1, 0)]:
        with pytest.raises(OSError) as info:
            zuclass.merge_cdb_defs(str(ws.write_db(cdb.Database(edition=client))),
                                   str(ws.write_db(cdb.Database(edition=server))), str(out))
        names = ["Velmor", "Quorin"]
        assert (type(info.value), info.value.args) == (OSError, (
            f"Client and server class data have different modes: Client mode: {names[client]}, "
            f"Server mode: {names[server]}",))
    assert not out.exists()
    assert merge(ws, cdb.Database(edition=1), cdb.Database(edition=1)).edition == 1


def test_unreadable_inputs(ws):
    good = str(ws.write_db(cdb.Database()))
    bad = ws.new(".cdb")
    bad.write_bytes(b"zucdb\x03")
    out = ws.new(".cdb")
    with pytest.raises(FileNotFoundError):
        zuclass.merge_cdb_defs(str(ws.path / "missing"), good, str(out))
    with pytest.raises(OSError, match="(?m)^Found a invalid mode with id 3 at offset: 6$"):
        zuclass.merge_cdb_defs(good, str(bad), str(out))
    assert not out.exists()


def test_output_path_checks(ws, logs):
    good = str(ws.write_db(cdb.Database()))
    existing = ws.new(".cdb")
    existing.write_bytes(b"keep")
    with pytest.raises(FileExistsError, match="^entity already exists$"):
        zuclass.merge_cdb_defs(good, good, str(existing))
    assert existing.read_bytes() == b"keep"
    with pytest.raises(OSError, match="(?m)^invalid filename$"):
        zuclass.merge_cdb_defs(good, good, str(ws.path))
    assert records(logs) == [
        f"File already exists at {existing}. Not overwriting.",
        f"A directory is not a valid output path: {ws.path}.",
    ]


def test_merged_class_over_the_field_limit(ws):
    client = cdb.Database(classes=[cdb.Class(1, fields=[F(None, i) for i in range(200)])])
    server = cdb.Database(classes=[cdb.Class(1, fields=[F(None, 1000 + i) for i in range(255)])])
    out = ws.new(".cdb")
    with pytest.raises(OSError) as info:
        zuclass.merge_cdb_defs(str(ws.write_db(client)), str(ws.write_db(server)), str(out))
    # header, an empty string table, the class count, then id, name, base
    # and server_only before the field count
    assert info.value.args == ("Class has too many fields at offset: 27",)
    assert not out.exists()


# ---------------------------------------------------------------- round trip


def rich_document():
    all_types = [
        "u8", "char", "unsigned short", "s16", "unsigned int", "int", "u64", "__int64", "float", "double",
        "bool", "std::string", "std::wstring", "gid", "bui5", "u24", "class Vector3D", "class Point<float>",
        "class Point<int>", "class Point<unsigned int>", "class Rect<float>", "class Rect<int>",
        "class Rect<unsigned int>", "class Matrix3x3", "class Size<int>", "class Size<float>",
        "class Size<unsigned int>", "class UUniqueID", "class Color", "QuorinNameIndices", "class Other",
        "class SharedPointer<class Other>", "class Other*", "SerializeMap<int, float>", "SerializePair<u8,s8>",
        "bf4", "class Euler", "not a type",
    ]
    defaults = {
        "u8": "7", "char": "-", "s16": "-3", "unsigned int": "4000000000", "int": "-9", "u64": "18446744073709551615",
        "__int64": "-1", "float": "0.1", "double": "-2.5e300", "bool": "1", "std::string": "text \u00e9",
        "std::wstring": "wide \U0001d11e", "gid": "GID:77", "bui5": "31", "u24": "16777215",
    }
    return document(
        klass(
            "class Everything",
            *(prop(f"m_{i}", t, Default=defaults.get(t, "1"), Flags=str(i * 12345),
                   Container=["Static", "Vector", "List"][i % 3])
              for i, t in enumerate(all_types)),
            prop("m_kind", "enum Kind", enum("enum Kind", ("A", "-1"), ("B", "A"), option(None, "2"))),
            prop("m_bits", "u16", enum(None, ("X", "65535"), ("Y", "X")), Flags=str(BITS), Default="5"),
            prop("m_flag", "int", Flags=str(0x200000), Default="-4"),
            base="class Base",
        ),
        klass("class Base", prop("m_b", "class SharedPointer<class Everything>")),
        klass(None, prop("m_nameless", "float")),
        klass("class Empty"),
    )


@pytest.mark.parametrize("mode", [Mode.Velmor, Mode.Quorin])
def test_round_trip_loses_nothing(ws, mode):
    first = ws.convert_file(rich_document(), mode)
    written = cdb.read(first)
    assert len(written.classes) == 4 and len(written.enums) == 1 and len(written.bit_flags) == 1
    # load_classes, then out again through a merge with an empty server database
    second = ws.rewrite(first)
    assert cdb.read(second).semantic() == written.semantic()
    # a file written from a read table reads and writes back byte for byte
    assert ws.rewrite(second).read_bytes() == second.read_bytes()
