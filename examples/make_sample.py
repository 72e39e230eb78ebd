"""Writes a small, self-consistent sample set of a made-up game to try zuclass on.

    python examples/make_sample.py OUT_DIR

OUT_DIR gets:

    classes.xml        the class-definition dump: 12 classes, every kind of field
    classes.cdb        the class database made from it
    objects/           object files in subfolders, plain and compressed
    damaged/           one object file cut short and one that is not an object file
    zone.nav           a navigation graph: a 6 x 5 grid of nodes
    poi.dat            points of interest of three zones

The output is the same on every run. Only zuclass and the standard library
are needed; the graph and poi.dat are encoded here byte by byte, since
zuclass reads those formats but does not write them.
"""

import copy
import struct
import sys
import xml.etree.ElementTree as ET
import zlib
from pathlib import Path

import zuclass

# Field flags as the dump writes them: a decimal word.
SAVED = int(zuclass.FieldFlags("SAVE | COPY | PUBLIC"))
ENUM = SAVED | int(zuclass.FieldFlags("ENUM"))
BITS = SAVED | int(zuclass.FieldFlags("BITS"))

# ------------------------------------------------------------ class definitions


def field(name, type_name, default=None, container=None, flags=SAVED, options=None):
    """A Property element. `options` are (name, value) pairs: the options of
    an enum type (named after it), or with BITS in `flags`, the bits of a
    flags word."""
    attrs = {"Name": name, "Type": type_name, "Flags": str(flags), "Default": default, "Container": container}
    prop = ET.Element("Property", {key: value for key, value in attrs.items() if value is not None})
    if options:
        enum = ET.SubElement(prop, "Enum", {"Name": type_name} if type_name.startswith("enum ") else {})
        for option, value in options:
            ET.SubElement(enum, "Option", {"Name": option, "Value": str(value)})
    return prop


SCHOOLS = [("Fire", 0), ("Ice", 1), ("Storm", 2), ("Life", 3), ("Death", 4)]
RARITIES = [("Common", 0), ("Uncommon", 1), ("Rare", 2), ("Epic", 3)]
SLOTS = [("Head", 0), ("Chest", 1), ("Hands", 2), ("Feet", 3), ("OffHand", 4)]
OBJECT_BITS = [("VISIBLE", 1), ("SOLID", 2), ("INTERACTIVE", 4), ("PERSISTENT", 8)]

# (class, base class, its own fields). The dump lists every field of a class,
# inherited ones first, so `classes_xml` prepends the base's fields.
CLASSES = [
    ("class GameObject", None, [
        field("m_templateID", "gid"),
        field("m_name", "std::string"),
        field("m_displayName", "std::wstring"),
        field("m_position", "class Vector3D"),
        field("m_scale", "float", default="1.0"),
        field("m_objectFlags", "unsigned int", default="1", flags=BITS, options=OBJECT_BITS),
    ]),
    ("class Creature", "class GameObject", [
        field("m_health", "int", default="100"),
        field("m_maxHealth", "int", default="100"),
        field("m_level", "unsigned char", default="1"),
        field("m_school", "enum School", flags=ENUM, options=SCHOOLS),
        field("m_speed", "double", default="4.5"),
        field("m_isBoss", "bool"),
        field("m_stats", "class CreatureStats"),
        field("m_dropTable", "class SharedPointer<class DropTable>"),
        field("m_spellNames", "std::string", container="Vector"),
        field("m_behaviors", "class Behavior*", container="List"),
    ]),
    ("class Npc", "class Creature", [
        field("m_greeting", "std::wstring"),
        field("m_shopInventory", "class SharedPointer<class Item>", container="Vector"),
    ]),
    ("class CreatureStats", None, [
        field("m_strength", "short", default="10"),
        field("m_agility", "short", default="10"),
        field("m_experience", "unsigned __int64"),
        field("m_resistances", "float", container="Vector"),
    ]),
    ("class DropTable", None, [
        field("m_goldMin", "unsigned int"),
        field("m_goldMax", "unsigned int"),
        field("m_entries", "class DropEntry", container="Vector"),
    ]),
    ("class DropEntry", None, [
        field("m_itemTemplate", "gid"),
        field("m_chance", "float"),
        field("m_count", "unsigned char", default="1"),
    ]),
    ("class Behavior", None, [
        field("m_behaviorName", "std::string"),
        field("m_priority", "int"),
    ]),
    ("class PatrolBehavior", "class Behavior", [
        field("m_waypoints", "class Vector3D", container="List"),
        field("m_pauseSeconds", "float", default="2.0"),
    ]),
    ("class Item", "class GameObject", [
        field("m_value", "unsigned int"),
        field("m_weight", "float"),
        field("m_stackSize", "unsigned short", default="1"),
        field("m_rarity", "enum Rarity", flags=ENUM, options=RARITIES),
        field("m_tint", "class Color"),
        field("m_iconRect", "class Rect<int>"),
    ]),
    ("class Weapon", "class Item", [
        field("m_damage", "short"),
        field("m_attackSpeed", "float", default="1.0"),
        field("m_critBonus", "char"),
        field("m_reach", "double"),
    ]),
    ("class Armor", "class Item", [
        field("m_defense", "short"),
        field("m_slot", "enum Slot", flags=ENUM, options=SLOTS),
    ]),
    ("class Consumable", "class Item", [
        field("m_healAmount", "int"),
        field("m_cooldown", "__int64", default="30"),
    ]),
]


def classes_xml() -> bytes:
    root = ET.Element("Classes")
    fields_of = {}
    for name, base, own in CLASSES:
        fields_of[name] = (fields_of[base] if base else []) + own
        klass = ET.SubElement(root, "Class", {"Name": name, **({"Base": base} if base else {})})
        klass.extend(copy.deepcopy(prop) for prop in fields_of[name])
    ET.indent(root)
    return ET.tostring(root, encoding="UTF-8", xml_declaration=True) + b"\n"


# ------------------------------------------------------------ object files


def make(table, class_name, **fields):
    """An object with the declared defaults and the given fields set."""
    obj = table.create_class(class_name)
    for name, value in fields.items():
        setattr(obj, name, value)
    return obj


def creature(table, number, name, display, health, **more):
    stats = make(table, "class CreatureStats", m_strength=more.pop("strength", 10),
                 m_experience=health * 25, m_resistances=[0.1, 0.0, 0.25])
    # create_class gives pointer fields a default object; None writes a null.
    more.setdefault("m_dropTable", None)
    return make(table, "class Creature", m_templateID=0x1000_0000_0000 + number, m_name=name,
                m_displayName=display, m_position=zuclass.Vector3D(number * 10.0, 0.0, number * -4.0),
                m_health=health, m_maxHealth=health, m_stats=stats, **more)


def item(table, class_name, number, name, display, **more):
    # Template ids and icons follow the item's number.
    return make(table, class_name, m_templateID=0x2000_0000_0000 + number, m_name=name, m_displayName=display,
                m_iconRect=zuclass.RectInt(64 * number, 0, 64 * number + 63, 63), **more)


def sample_objects(table):
    """(path under objects/, object, writer options, compressed). Option
    0x2 writes lengths compactly, 0x4 writes enums by their names."""
    drops = make(table, "class DropTable", m_goldMin=40, m_goldMax=120, m_entries=[
        make(table, "class DropEntry", m_itemTemplate=0x2000_0000_0001, m_chance=0.25),
        make(table, "class DropEntry", m_itemTemplate=0x2000_0000_0005, m_chance=0.5, m_count=3),
    ])
    patrol = make(table, "class PatrolBehavior", m_behaviorName="patrol", m_priority=2,
                  m_waypoints=[zuclass.Vector3D(0, 0, 0), zuclass.Vector3D(30, 0, 10), zuclass.Vector3D(30, 0, 40)])
    flee = make(table, "class Behavior", m_behaviorName="flee", m_priority=5)
    sword = item(table, "class Weapon", 1, "IronSword", "Iron Sword", m_value=50, m_weight=3.5, m_damage=12,
                 m_critBonus=-2, m_reach=1.25, m_tint=zuclass.Color(180, 180, 190, 255))
    potion = item(table, "class Consumable", 5, "HealthPotion", "Health Potion", m_value=10, m_stackSize=20,
                  m_healAmount=150, m_tint=zuclass.Color(200, 20, 40, 255))
    return [
        ("creatures/wolf.bin", creature(table, 1, "GreyWolf", "Grey Wolf", 80, m_school="Ice", m_level=3,
                                        m_behaviors=[patrol, flee]), 0, False),
        ("creatures/bear.bin", creature(table, 2, "CaveBear", "Cave Bear", 240, strength=22, m_level=7,
                                        m_dropTable=drops, m_spellNames=["Maul", "Roar"]), 0, True),
        ("creatures/spider.bin", creature(table, 3, "EmberSpider", "Ember Spider", 55, m_school="Fire",
                                          m_objectFlags="SOLID", m_spellNames=["Spit"]), 0x2, False),
        ("creatures/dragon.bin", creature(table, 4, "Ashwing", "Ashwing the Old", 5000, strength=90, m_level=50,
                                          m_school="Storm", m_isBoss=True, m_speed=9.0, m_scale=3.0,
                                          m_objectFlags=1 | 2 | 8, m_dropTable=drops, m_behaviors=[patrol],
                                          m_spellNames=["Lightning Breath", "Wing Buffet", "Tail Sweep"]), 0, True),
        ("creatures/merchant.bin", make(table, "class Npc", m_templateID=0x1000_0000_0005, m_name="Merchant",
                                        m_displayName="Ilsa the Trader", m_school="Life", m_dropTable=None,
                                        m_objectFlags="INTERACTIVE", m_greeting="Welcome, traveller!",
                                        m_shopInventory=[sword, potion]), 0x4, False),
        ("items/sword.bin", sword, 0, False),
        ("items/bow.bin", item(table, "class Weapon", 2, "Longbow", "Yew Longbow", m_value=75, m_weight=1.5,
                               m_damage=9, m_attackSpeed=1.4, m_reach=30.0, m_rarity="Uncommon"), 0, True),
        ("items/helmet.bin", item(table, "class Armor", 3, "IronHelm", "Iron Helm", m_value=40, m_weight=2.0,
                                  m_defense=6), 0x4, True),
        ("items/shield.bin", item(table, "class Armor", 4, "TowerShield", "Tower Shield", m_value=90, m_weight=7.0,
                                  m_defense=15, m_slot="OffHand", m_rarity="Rare"), 0x6, False),
        ("items/potion.bin", potion, 0x2, True),
        ("items/elixir.bin", item(table, "class Consumable", 6, "ElixirOfStorms", "Elixir of Storms \u26a1",
                                  m_value=400, m_healAmount=0, m_cooldown=600, m_rarity="Epic"), 0, False),
        ("items/gem.bin", item(table, "class Item", 7, "Sunstone", "Sunstone", m_value=250, m_weight=0.1,
                               m_stackSize=99, m_tint=zuclass.Color(255, 200, 40, 255)), 0, True),
    ]


# ------------------------------------------------------------ zone.nav and poi.dat


def nav_graph(columns=6, rows=5, spacing=10.0) -> bytes:
    """A zlib stream of: u16 (unused), u32 node count, nodes (f32 x, y, z,
    u16 idx), u32 edge count, edges (u16 from, u16 to). Neighbours in the
    grid are linked both ways."""
    nodes, edges = [], []
    for row in range(rows):
        for col in range(columns):
            i = row * columns + col
            nodes.append(struct.pack("<3fH", col * spacing, row * spacing, (col * row) % 4 * 0.5, i))
            if col + 1 < columns:
                edges += [(i, i + 1), (i + 1, i)]
            if row + 1 < rows:
                edges += [(i, i + columns), (i + columns, i)]
    # The leading u16 must differ from the low half of the node count: were
    # they equal, the data would be read as the other layout, a zone map.
    lead = 0 if len(nodes) & 0xFFFF else 0xFFFF
    body = struct.pack("<HI", lead, len(nodes)) + b"".join(nodes)
    body += struct.pack("<I", len(edges)) + b"".join(struct.pack("<HH", a, b) for a, b in edges)
    return zlib.compress(body)


ZONES = ["Greywood", "Emberfall Caves", "Harbor Town"]


def text(value: str) -> bytes:
    data = value.encode()
    return struct.pack("<I", len(data)) + data


def counted(items) -> bytes:
    return struct.pack("<I", len(items)) + b"".join(items)


def poi_file() -> bytes:
    """Sections in order, each a u32 count and its entries: zone names,
    goals, interactive goals, teleporters, goal adjectives, zone mobs.
    Zones are keyed by the hash of their name."""
    key = zuclass.vel_hash_string

    def goal(goal_id, zone, template, xyz, interactable=False, collectable=False):
        return (struct.pack("<QBHQ", goal_id, 0, ZONES.index(zone), template) + struct.pack("<3f", *xyz)
                + struct.pack("<BB", interactable, collectable))

    def teleporters(zone, *destinations):
        return struct.pack("<II", key(zone), len(destinations)) + b"".join(
            text(name) + struct.pack("<3f", *xyz) for name, xyz in destinations)

    return b"".join([
        counted([text(zone) for zone in ZONES]),
        counted([goal(1001, "Greywood", 0x1000_0000_0001, (12.0, 0.0, -4.0)),
                 goal(1002, "Greywood", 0x1000_0000_0002, (40.0, 0.0, 15.0), interactable=True),
                 goal(2001, "Emberfall Caves", 0x1000_0000_0003, (-8.0, -20.0, 3.0), collectable=True),
                 goal(3001, "Harbor Town", 0x1000_0000_0004, (0.0, 5.0, 0.0), interactable=True)]),
        counted([]),  # interactive goals
        counted([teleporters("Greywood", ("Emberfall Caves", (-2.0, -18.0, 0.0)), ("Harbor Town", (0.0, 5.0, 1.0))),
                 teleporters("Harbor Town", ("Greywood", (50.0, 0.0, 40.0)))]),
        counted([]),  # goal adjectives
        counted([struct.pack("<I", key(zone)) + text(nif) for zone, nif in
                 [("Greywood", "wolf.nif"), ("Emberfall Caves", "spider.nif")]]),
    ])


# ------------------------------------------------------------ main


def fail(message: str) -> None:
    print(f"make_sample.py: {message}", file=sys.stderr)
    sys.exit(2)


def main(out: Path) -> None:
    if out.exists() and (not out.is_dir() or any(out.iterdir())):
        fail(f"{out} exists and is not an empty folder; give a new or empty one")
    (out / "objects").mkdir(parents=True, exist_ok=True)
    written = []

    (out / "classes.xml").write_bytes(classes_xml())
    zuclass.convert_xml_to_cdb(str(out / "classes.xml"), str(out / "classes.cdb"), mode=zuclass.Mode.Velmor)
    table = zuclass.load_classes(str(out / "classes.cdb"))
    written += [("classes.xml", f"{len(CLASSES)} classes"), ("classes.cdb", "made by convert_xml_to_cdb")]

    writer = zuclass.ZUBinaryFileWriter(table)
    for name, obj, options, compress in sample_objects(table):
        path = out / "objects" / name
        path.parent.mkdir(exist_ok=True)
        writer.write_file(obj, str(path), options=options, compress=compress)
        form = f"options {options:#x}" + (", compressed" if compress else "")
        written.append((f"objects/{name}", f"{obj.class_name()} ({form})"))

    # A valid object file cut short: reading it raises OSError.
    (out / "damaged").mkdir()
    whole = writer.to_bytes(make(table, "class Weapon", m_name="BrokenAxe", m_damage=20))
    (out / "damaged/broken.bin").write_bytes(whole[: len(whole) // 2])
    written.append(("damaged/broken.bin", "cut short: reading it fails"))
    # Not an object file: the reader returns None for it.
    (out / "damaged/readme.txt").write_text("Sample objects made by examples/make_sample.py.\n")
    written.append(("damaged/readme.txt", "not an object file"))

    (out / "zone.nav").write_bytes(nav_graph())
    nav = zuclass.parse_nav(str(out / "zone.nav"))
    written.append(("zone.nav", f"{nav.format}, {nav.node_count} nodes, {nav.edge_count} edges"))
    (out / "poi.dat").write_bytes(poi_file())
    poi = zuclass.parse_poi(str(out / "poi.dat"))
    written.append(("poi.dat", f"{poi.zone_count} zones, {poi.goal_count} goals, "
                               f"{poi.teleporter_zone_count} zones with teleporters"))

    print(f"Wrote a sample game into {out}:")
    for name, what in written:
        print(f"  {name:<32} {what}")
    print("Try it:")
    print(f"  zuclass dump --classes {out / 'classes.cdb'} {out / 'objects'} -o {out / 'json'}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        fail("usage: python examples/make_sample.py OUT_DIR")
    main(Path(sys.argv[1]))
