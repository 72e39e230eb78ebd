"""What the module's types hold, as plain data: a class table's classes and
enums, a navigation graph's nodes and edges, a poi.dat's lists."""

import gc
import json
import math
import sys

import pytest

import zuclass
from support import cdb
from support.game_files import compress, goal, poi, zone_map, zone_nav
from zuclass import FieldFlags, load_classes, vel_hash_string
from zuclass_cli import pictures

ITEM = vel_hash_string("class Item")
KIND = vel_hash_string("enum Kind")
SAVE_COPY = int(FieldFlags("SAVE | COPY"))
STATIC, VECTOR, LIST = 0, 1, 2
PLAIN, POINTER, SHARED = 0, 1, 2


def field(name, hash, type, kind, container="Static", storage="Plain", flags="0x0", word=0, server_only=False):
    return {"name": name, "hash": hash, "type": type, "kind": kind, "container": container, "storage": storage,
            "flags": flags, "flags_word": word, "server_only": server_only}


# ------------------------------------------------------------- class tables


def test_classes_in_id_order_with_names_types_and_flags(ws):
    db = cdb.Database(
        classes=[
            cdb.Class(30, "class B", base=10, server_only=1, fields=[
                cdb.Field("m_items", 7, SAVE_COPY, ("Class", ITEM), container=VECTOR, storage=SHARED),
                cdb.Field("m_kind", 8, 0, ("Enum", KIND), server_only=1),
                cdb.Field(None, 9, SAVE_COPY | 0x400, ("BitInt", 5), container=LIST, storage=POINTER),
                cdb.Field("m_other", 6, 0, ("Class", 12345)),  # a class the table lacks: by its id
            ]),
            cdb.Class(10, "class A", base=99),  # a base the table lacks
            cdb.Class(20, None),
            cdb.Class(ITEM, "class Item"),
        ],
        enums=[cdb.Enum(KIND, "enum Kind", options=[("A", 1)])],
    )
    table = load_classes(str(ws.write_db(db)))
    assert table.class_count == 4
    expected = [
        {"id": 10, "name": "class A", "base": None, "base_id": 99, "server_only": False, "fields": []},
        {"id": 20, "name": None, "base": None, "base_id": None, "server_only": False, "fields": []},
        {"id": 30, "name": "class B", "base": "class A", "base_id": 10, "server_only": True, "fields": [
            field("m_items", 7, "Vector<SharedPointer<Class(class Item)>>", "Class", "Vector", "SharedPointer",
                  "SAVE | COPY", SAVE_COPY),
            field("m_kind", 8, "Enum(enum Kind)", "Enum", server_only=True),
            field(None, 9, "List<BitInt(5)*>", "BitInt", "List", "Pointer", "SAVE | COPY | 0x400",
                  SAVE_COPY | 0x400),
            field("m_other", 6, "Class(0x3039)", "Class"),
        ]},
        {"id": ITEM, "name": "class Item", "base": None, "base_id": None, "server_only": False, "fields": []},
    ]
    classes = table.classes()
    assert classes == sorted(expected, key=lambda c: c["id"])
    assert json.loads(json.dumps(classes)) == classes
    # Each call makes its own lists.
    classes[2]["fields"].clear()
    assert len(table.classes()[2]["fields"]) == 4


def all_kinds_database() -> cdb.Database:
    """A field of every kind, under every container and storage in turn,
    and a class on either side of an edition's ids."""
    payloads = {"BitInt": (24,), "Enum": (KIND,), "BitFlags": (0,), "Class": (ITEM,), "SerializeMap": (1, 2),
                "SerializePair": (3, 4)}
    fields = [cdb.Field(f"m_{kind}", i, i * 0x1001, (kind, *payloads.get(kind, ())), container=i % 3,
                        storage=i // 3 % 3)
              for i, kind in enumerate(cdb.KINDS)]
    return cdb.Database(
        classes=[cdb.Class(5, "class All", base=ITEM, fields=fields), cdb.Class(ITEM, "class Item")],
        enums=[cdb.Enum(KIND, "enum Kind")],
        bit_flags=[cdb.BitFlags()],
    )


def test_types_and_flags_read_as_the_class_diff_writes_them(ws):
    path = ws.write_db(all_kinds_database())
    added = zuclass.diff_cdb(str(ws.write_db(cdb.Database())), str(path))["classes"]["added"]
    viewed = load_classes(str(path)).classes()
    assert [{"id": c["id"], "name": c["name"], "base": c["base"] or "",
             "fields": [{k: f[k] for k in ("name", "type", "flags")} for f in c["fields"]]} for c in viewed] == added
    assert [f["kind"] for f in viewed[0]["fields"]] == cdb.KINDS
    assert [f["flags_word"] for f in viewed[0]["fields"]] == [i * 0x1001 for i in range(len(cdb.KINDS))]


def test_enums_in_id_order_with_their_values(ws):
    db = cdb.Database(enums=[
        cdb.Enum(9, "enum Signed", kind=5, options=[("LOW", -5), ("HIGH", 7)]),
        cdb.Enum(3, None, kind=1, options=[(None, 0x180)]),  # narrowed to its kind: -128
    ])
    assert load_classes(str(ws.write_db(db))).enums() == [
        {"id": 3, "name": None, "kind": "I8", "options": [{"name": None, "value": -128}]},
        {"id": 9, "name": "enum Signed", "kind": "I32",
         "options": [{"name": "LOW", "value": -5}, {"name": "HIGH", "value": 7}]},
    ]


def test_an_empty_table_stays_a_true_object_without_a_length(ws):
    table = load_classes(str(ws.write_db(cdb.Database())))
    assert (table.class_count, table.classes(), table.enums()) == (0, [], [])
    # The count is an attribute, not a length: an empty table is still true.
    assert table
    with pytest.raises(TypeError):
        len(table)


# ---------------------------------------------------------------- game files


def written(tmp_path, name, data):
    path = tmp_path / name
    path.write_bytes(data)
    return str(path)


NAV = {
    "zone graph": zone_nav([(0.1, -0.0, 1e13, 7), (math.nan, math.inf, -math.inf, 65535), (1.5, 2.5, 3.5, 7)],
                           [(7, 65535), (65535, 9)]),
    "zone map": zone_map([(3, "Town"), (9, b"\xffA")], [(0, 1), (1, 5)]),
    "empty": b"",
}


@pytest.mark.parametrize("inflated", NAV.values(), ids=NAV)
def test_nav_views_are_its_json_parsed(tmp_path, inflated):
    graph = zuclass.parse_nav(written(tmp_path, "zone.nav", compress(inflated)))
    parsed = json.loads(graph.to_json())
    # repr tells -0.0 from 0.0, 0.1 from the float nearest it, and shows the key order.
    assert repr(graph.nodes()) == repr(parsed["nodes"])
    assert repr(graph.edges()) == repr(parsed["edges"])
    assert repr(pictures.nav_data(graph)) == repr(parsed)


def test_nav_views_read_as_their_json_text(tmp_path):
    graph = zuclass.parse_nav(written(tmp_path, "zone.nav", compress(NAV["zone graph"])))
    first, odd, _ = graph.nodes()
    assert first == {"idx": 7, "x": 0.1, "y": 0.0, "z": 1e13} and math.copysign(1, first["y"]) == -1
    assert (odd["x"], odd["y"], odd["z"]) == (None, None, None)
    assert graph.edges() == [{"from_node": 7, "to_node": 65535}, {"from_node": 65535, "to_node": 9}]
    zones = zuclass.parse_nav(written(tmp_path, "map.nav", compress(NAV["zone map"])))
    assert zones.nodes() == [{"index": 0, "zone_name_idx": 3, "zone_name": "Town"},
                             {"index": 1, "zone_name_idx": 9, "zone_name": "\ufffdA"}]
    assert zones.edges() == [{"from_node": 0, "to_node": 1}, {"from_node": 1, "to_node": 5}]


POI = poi(
    zone_names=["Town", "Woods"],
    goals=[goal(goal_id=2**64 - 1, no_quest_helper=2, zone_id=1, template_id=2**63, location=(0.1, math.nan, 1e13),
                interactable=1),
           goal(goal_id=4, zone_id=2, location=(-0.0, 1.5, -2.0), collectable=1)],
    interactive_goals=[(vel_hash_string("Town"), [1, 2**64 - 1]), (5, [])],
    teleporters=[(vel_hash_string("Woods"), [("Cave", (1.5, -0.0, math.inf)), ("Town", (0.2, 0.3, 0.4))]),
                 (6, [])],
    goal_adjectives=[(9, [1, 2**32 - 1]), (10, [])],
    zone_mobs=[(vel_hash_string("Cave"), "bat.nif"), (7, "x.nif")],
)
POI_LISTS = ["zone_names", "goals", "interactive_goals", "teleporters", "goal_adjectives", "zone_mobs"]


def test_poi_views_are_its_json_parsed(tmp_path):
    points = zuclass.parse_poi(written(tmp_path, "poi.dat", POI))
    parsed = json.loads(points.to_json())
    assert list(parsed) == POI_LISTS
    for name in POI_LISTS:
        assert repr(getattr(points, name)()) == repr(parsed[name]), name
    assert repr(pictures.poi_data(points)) == repr({k: parsed[k] for k in ("zone_names", "goals", "teleporters")})


def test_poi_views_read_as_their_json_text(tmp_path):
    points = zuclass.parse_poi(written(tmp_path, "poi.dat", POI))
    first, second = points.goals()
    assert first == {"goal_id": 2**64 - 1, "no_quest_helper": True, "zone_id": 1, "zone_name": "Woods",
                     "template_id": 2**63, "location": [0.1, None, 1e13], "interactable": True,
                     "collectable": False}
    assert second["zone_name"] == "" and second["collectable"] is True
    assert points.interactive_goals() == [
        {"zone_key": vel_hash_string("Town"), "zone_object": "Town", "template_ids": [1, 2**64 - 1]},
        {"zone_key": 5, "zone_object": None, "template_ids": []},
    ]
    woods, empty = points.teleporters()
    assert (woods["zone_object"], empty) == ("Woods", {"zone_key": 6, "zone_object": None, "teleporters": []})
    assert woods["teleporters"] == [{"destination": "Cave", "position": [1.5, -0.0, None]},
                                    {"destination": "Town", "position": [0.2, 0.3, 0.4]}]
    assert points.goal_adjectives() == [{"goal_id": 9, "adjectives": [1, 2**32 - 1]},
                                        {"goal_id": 10, "adjectives": []}]
    # A teleporter destination names a zone of its own.
    assert points.zone_mobs() == [{"zone_key": vel_hash_string("Cave"), "zone_object": "Cave", "mob_nif": "bat.nif"},
                                  {"zone_key": 7, "zone_object": None, "mob_nif": "x.nif"}]


def test_views_leave_nothing_behind(ws, tmp_path):
    table = load_classes(str(ws.write_db(all_kinds_database())))
    graph = zuclass.parse_nav(written(tmp_path, "zone.nav", compress(NAV["zone graph"])))
    zones = zuclass.parse_nav(written(tmp_path, "map.nav", compress(NAV["zone map"])))
    points = zuclass.parse_poi(written(tmp_path, "poi.dat", POI))
    views = [table.classes, table.enums, graph.nodes, graph.edges, zones.nodes, zones.edges,
             *(getattr(points, name) for name in POI_LISTS)]

    def rounds(count):
        for _ in range(count):
            for view in views:
                view()
            table.class_count

    rounds(200)
    gc.collect()
    before = sys.getallocatedblocks()
    rounds(1000)
    gc.collect()
    # One object left behind per round would be a thousand blocks.
    assert sys.getallocatedblocks() - before < 300
