import json
import struct
import time
import zlib

import pytest

import zuclass
from support.game_files import compress, goal, miscount, poi, zone_map, zone_nav
from support.object_stream import bind_file

SHORT = "failed to fill whole buffer"
XYZ = (0.0, 0.0, 0.0)

EMPTY_JSON = """{
  "zone_names": [],
  "goals": [],
  "interactive_goals": [],
  "teleporters": [],
  "goal_adjectives": [],
  "zone_mobs": []
}"""


@pytest.fixture
def write_file(tmp_path):
    names = iter(range(1_000_000))

    def write(data: bytes) -> str:
        path = tmp_path / f"p{next(names)}.dat"
        path.write_bytes(data)
        return str(path)

    return write


@pytest.fixture
def parse(write_file):
    return lambda data: zuclass.parse_poi(write_file(data))


@pytest.fixture
def parsed(parse):
    """The JSON rendering of a file, decoded."""
    return lambda data: json.loads(parse(data).to_json())


def raises_exactly(message, call, *args):
    with pytest.raises(OSError) as info:
        call(*args)
    assert type(info.value) is OSError
    assert info.value.args == (message,)


def key(text: str) -> int:
    return zuclass.vel_hash_string(text)


def counts(poi_file):
    return (poi_file.zone_count, poi_file.goal_count, poi_file.teleporter_zone_count,
            poi_file.zone_mob_count)


# ------------------------------------------------------------ rendering


def test_full_text(parse):
    assert (key("Alpha"), key("Beta\u00e9"), key("Gate")) == (70601121, 403822723, 2349063)
    data = poi(
        zone_names=["Alpha", "Beta\u00e9"],
        goals=[goal(goal_id=0x0102030405060708, no_quest_helper=1, zone_id=1,
                    template_id=0xFFFFFFFFFFFFFFFF, location=(1.5, 0.1, 1e13),
                    interactable=0, collectable=1)],
        interactive_goals=[(70601121, [7, 0x1112131415161718]), (12345, [])],
        teleporters=[(2349063, [("Gate", (-1.0, float("nan"), 0.0))])],
        goal_adjectives=[(5, [1, 0xFFFFFFFF]), (6, [])],
        zone_mobs=[(403822723, "mob.nif"), (1, "")],
    )
    p = parse(data)
    assert counts(p) == (2, 1, 1, 2)
    assert p.to_json() == """{
  "zone_names": [
    "Alpha",
    "Beta\u00e9"
  ],
  "goals": [
    {
      "goal_id": 72623859790382856,
      "no_quest_helper": true,
      "zone_id": 1,
      "zone_name": "Beta\u00e9",
      "template_id": 18446744073709551615,
      "location": [
        1.5,
        0.1,
        1e+13
      ],
      "interactable": false,
      "collectable": true
    }
  ],
  "interactive_goals": [
    {
      "zone_key": 70601121,
      "zone_object": "Alpha",
      "template_ids": [
        7,
        1230066625199609624
      ]
    },
    {
      "zone_key": 12345,
      "zone_object": null,
      "template_ids": []
    }
  ],
  "teleporters": [
    {
      "zone_key": 2349063,
      "zone_object": "Gate",
      "teleporters": [
        {
          "destination": "Gate",
          "position": [
            -1.0,
            null,
            0.0
          ]
        }
      ]
    }
  ],
  "goal_adjectives": [
    {
      "goal_id": 5,
      "adjectives": [
        1,
        4294967295
      ]
    },
    {
      "goal_id": 6,
      "adjectives": []
    }
  ],
  "zone_mobs": [
    {
      "zone_key": 403822723,
      "zone_object": "Beta\u00e9",
      "mob_nif": "mob.nif"
    },
    {
      "zone_key": 1,
      "zone_object": null,
      "mob_nif": ""
    }
  ]
}"""


@pytest.mark.parametrize("data", [bytes(24), bytes(24) + b"trailing\xff"], ids=["exact", "trailing"])
def test_empty_file(parse, data):
    p = parse(data)
    assert counts(p) == (0, 0, 0, 0)
    assert p.to_json() == EMPTY_JSON


def test_goal_record_is_33_bytes(parsed):
    # Two records back to back: any slip in the record size shifts the
    # second one.
    goals = parsed(poi(goals=[
        goal(goal_id=1, zone_id=0x0203, template_id=4, location=(5.0, 6.0, 7.0), collectable=1),
        goal(goal_id=8, no_quest_helper=1, template_id=9, location=(10.0, 11.0, 12.0), interactable=1),
    ]))["goals"]
    assert [(g["goal_id"], g["zone_id"], g["template_id"], g["location"]) for g in goals] == [
        (1, 0x0203, 4, [5.0, 6.0, 7.0]),
        (8, 0, 9, [10.0, 11.0, 12.0]),
    ]
    assert [(g["no_quest_helper"], g["interactable"], g["collectable"]) for g in goals] == [
        (False, False, True), (True, True, False)]


@pytest.mark.parametrize("flags", [(2, 0, 0xFF), (0, 0x80, 0), (0xFF, 0x02, 0x10), (0, 0, 0)])
def test_any_non_zero_flag_byte_is_true(parsed, flags):
    g = parsed(poi(goals=[goal(no_quest_helper=flags[0], interactable=flags[1], collectable=flags[2])]))["goals"][0]
    assert (g["no_quest_helper"], g["interactable"], g["collectable"]) == tuple(f != 0 for f in flags)


@pytest.mark.parametrize("zones, zone_id, name", [
    (["z0", "z1"], 0, "z0"),
    (["z0", "z1"], 1, "z1"),
    (["z0", "z1"], 2, ""),
    (["z0", "z1"], 0xFFFF, ""),
    ([], 0, ""),
])
def test_goal_zone_name_by_index(parsed, zones, zone_id, name):
    assert parsed(poi(zone_names=zones, goals=[goal(zone_id=zone_id)]))["goals"][0]["zone_name"] == name


@pytest.mark.parametrize("value, text", [
    (1.5, "1.5"),
    (0.1, "0.1"),
    (1e13, "1e+13"),
    (1.0, "1.0"),
    (-0.0, "-0.0"),
    (0.000001, "0.000001"),
    (1.5e-7, "1.5e-7"),
    (float("nan"), "null"),
    (float("-inf"), "null"),
])
def test_positions_are_32_bit_floats(parse, value, text):
    out = parse(poi(teleporters=[(0, [("t", (0.0, value, 0.0))])])).to_json()
    assert f"            0.0,\n            {text},\n            0.0\n" in out


# ------------------------------------------------------------ zone lookup


def zone_objects(p):
    """zone_object of the interactive goals, teleporter zones and zone mobs."""
    return ([e["zone_object"] for e in p["interactive_goals"]],
            [e["zone_object"] for e in p["teleporters"]],
            [e["zone_object"] for e in p["zone_mobs"]])


def test_later_zone_name_with_equal_hash_wins(parsed):
    # Trailing spaces add nothing to the vel hash, which makes colliding names.
    assert key("a") == key("a ") == key("a  ")
    p = parsed(poi(zone_names=["a", "a ", "a  ", "c"], interactive_goals=[(key("a"), [])],
                   teleporters=[(key("a"), [])], zone_mobs=[(key("a"), "m"), (key("c"), "m")]))
    assert zone_objects(p) == (["a  "], ["a  "], ["a  ", "c"])
    assert p["zone_names"] == ["a", "a ", "a  ", "c"]


def test_destinations_join_only_where_the_key_is_free(parsed):
    assert key("a") == key("a ") and key("b") == key("b ")
    p = parsed(poi(
        zone_names=["a"],
        interactive_goals=[(key("b"), []), (key("a"), [])],
        teleporters=[(key("a"), [("a ", XYZ), ("b", XYZ), ("b ", XYZ)])],
        zone_mobs=[(key("b"), "m"), (key("a"), "m")],
    ))
    assert zone_objects(p) == (["b", "a"], ["a"], ["b", "a"])


def test_destinations_of_later_zones_resolve_earlier_zones(parsed):
    p = parsed(poi(teleporters=[(key("second"), [("first", XYZ)]),
                                (key("first"), [("second", XYZ)])]))
    assert zone_objects(p) == ([], ["second", "first"], [])


@pytest.mark.parametrize("zones, zone_key, expected", [
    (['      "'], 0x80000000, '      "'),  # the one hash with the top bit set
    ([""], 0, ""),                          # an empty name is a name
    (["x"], key("x") + 1, None),
    ([], 0, None),
])
def test_key_lookup(parsed, zones, zone_key, expected):
    if zone_key == 0x80000000:
        assert key(zones[0]) == 0x80000000
    p = parsed(poi(zone_names=zones, interactive_goals=[(zone_key, [])],
                   teleporters=[(zone_key, [])], zone_mobs=[(zone_key, "m")]))
    assert zone_objects(p) == ([expected], [expected], [expected])


# ------------------------------------------------------------ failures


def test_missing_file(tmp_path):
    raises_exactly("No such file or directory (os error 2)", zuclass.parse_poi, str(tmp_path / "none.dat"))


def test_directory(tmp_path):
    raises_exactly("Is a directory (os error 21)", zuclass.parse_poi, str(tmp_path))


@pytest.mark.parametrize("size", range(24))
def test_missing_section_count(parse, size):
    raises_exactly(SHORT, parse, bytes(size))


def test_every_cut_short_of_the_last_field_fails(parse):
    data = poi(zone_names=["z"], goals=[goal(goal_id=3)], interactive_goals=[(1, [2])],
               teleporters=[(3, [("d", (1.0, 2.0, 3.0))])], goal_adjectives=[(4, [5])],
               zone_mobs=[(6, "nif")])
    parse(data)
    for size in range(len(data)):
        raises_exactly(SHORT, parse, data[:size])


HOSTILE = 0xFFFFFFFF


@pytest.mark.parametrize("data", [
    struct.pack("<I", HOSTILE) + b"abc",
    poi(zone_names=miscount(["a"], HOSTILE)),
    struct.pack("<II", 1, HOSTILE) + b"abc",
    poi(goals=miscount([goal()], HOSTILE)),
    poi(interactive_goals=miscount([(1, [2])], HOSTILE)),
    poi(interactive_goals=[(1, miscount([2], HOSTILE))]),
    poi(teleporters=miscount([(1, [])], HOSTILE)),
    poi(teleporters=[(1, miscount([("d", XYZ)], HOSTILE))]),
    poi(goal_adjectives=miscount([(1, [2])], HOSTILE)),
    poi(goal_adjectives=[(1, miscount([2], HOSTILE))]),
    poi(zone_mobs=miscount([(1, "m")], HOSTILE)),
], ids=["zones-no-data", "zones", "name-length", "goals", "interactive", "template-ids",
        "teleporters", "destinations", "adjectives", "adjective-ids", "mobs"])
def test_counts_beyond_the_data_fail_at_once(parse, data):
    start = time.monotonic()
    raises_exactly(SHORT, parse, data)
    assert time.monotonic() - start < 1


@pytest.mark.parametrize("raw, message", [
    (b"\xff", "invalid utf-8 sequence of 1 bytes from index 0"),
    (b"ab\xff", "invalid utf-8 sequence of 1 bytes from index 2"),
    (b"ab\x80cd", "invalid utf-8 sequence of 1 bytes from index 2"),
    (b"\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 0"),      # overlong lead
    (b"\xe0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"),  # overlong
    (b"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"),  # surrogate
    (b"x\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 1"),  # above U+10FFFF
    (b"\xf5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"),
    (b"\xc3(", "invalid utf-8 sequence of 1 bytes from index 0"),
    (b"ab\xe2\x82A", "invalid utf-8 sequence of 2 bytes from index 2"),
    (b"\xf0\x9f\x98A", "invalid utf-8 sequence of 3 bytes from index 0"),
    (b"\xc3", "incomplete utf-8 byte sequence from index 0"),
    (b"ab\xe2\x82", "incomplete utf-8 byte sequence from index 2"),
    (b"\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 0"),
    (b"\xe2\x82\xac\xf4", "incomplete utf-8 byte sequence from index 3"),
])
def test_invalid_utf8(parse, raw, message):
    raises_exactly(message, parse, poi(zone_names=["fine", raw]))


BAD = b"ok\xff"


@pytest.mark.parametrize("data", [
    poi(zone_names=["zone", BAD]),
    poi(teleporters=[(1, [("fine", XYZ), (BAD, XYZ)])]),
    poi(zone_mobs=[(1, "fine"), (2, BAD)]),
], ids=["zone-name", "destination", "mob-nif"])
def test_invalid_utf8_index_is_within_the_string(parse, data):
    raises_exactly("invalid utf-8 sequence of 1 bytes from index 2", parse, data)


def test_valid_multibyte_text_is_kept(parsed):
    text = "\u00e9\u20ac\U0001f600"
    assert parsed(poi(zone_names=[text], zone_mobs=[(1, text)]))["zone_mobs"][0]["mob_nif"] == text


# ------------------------------------------------------------ other kinds of file

NAV_GRAPH = zone_nav([(1.0, 2.0, 3.0, 0), (4.0, 5.0, 6.0, 1)], [(0, 1)])
LOOKS_NAV = "; this looks like a navigation graph file"


@pytest.mark.parametrize("data, message, looks_like", [
    (compress(NAV_GRAPH), SHORT, LOOKS_NAV),
    (zlib.compress(zone_map([(3, "Zone/A")], [(0, 0)]), 9), SHORT, LOOKS_NAV),
    (zlib.compress(NAV_GRAPH, 1)[:-6], SHORT, LOOKS_NAV),       # cut short, as the nav reader allows
    (compress(b""), SHORT, LOOKS_NAV),                          # an empty graph
    (compress(bytes(200_000)), SHORT, LOOKS_NAV),               # inflates past the head looked at
    (bind_file(bytes(8)), SHORT, "; this looks like an object file (BINd)"),
    (bind_file(b"\x41" * 64, flags=0x8, compressed=True), "invalid utf-8 sequence of 1 bytes from index 6",
     "; this looks like an object file (BINd)"),
    (b"", SHORT, "; the file is empty"),
    # Nothing to tell these by: a zlib header before data that does not
    # inflate, a stream that needs a preset dictionary, bytes of no known
    # kind, a damaged poi.dat.
    (b"\x78\x9c\xff\xff\xff\xff", SHORT, ""),
    (b"\x78\xbb" + bytes(4) + compress(b"x"), SHORT, ""),
    (b"not a game file", SHORT, ""),
    (poi(["Zone/A", "Zone/B"], [goal()])[:30], SHORT, ""),
], ids=["nav", "zone-map", "nav-cut", "nav-empty", "nav-large", "object", "object-compressed", "empty",
        "zlib-corrupt", "zlib-dictionary", "text", "damaged-poi"])
def test_another_kind_of_file_gets_a_note(write_file, data, message, looks_like):
    path = write_file(data)
    raises_exactly(message, zuclass.parse_poi, path)
    with pytest.raises(OSError) as info:
        zuclass.parse_poi(path)
    assert info.value.__notes__ == [f"while reading {path}: expected a poi.dat file{looks_like}"]


def test_unreadable_file_note_names_only_the_file(tmp_path):
    with pytest.raises(OSError) as info:
        zuclass.parse_poi(str(tmp_path))
    assert info.value.__notes__ == [f"while reading {tmp_path}"]


# ------------------------------------------------------------ object surface


@pytest.mark.parametrize("name", ["zone_count", "goal_count", "teleporter_zone_count", "zone_mob_count"])
def test_attributes_are_read_only(parse, name):
    p = parse(bytes(24))
    with pytest.raises(AttributeError):
        setattr(p, name, 1)
    with pytest.raises(AttributeError):
        delattr(p, name)
    assert getattr(p, name) == 0


def test_no_new_attributes(parse):
    with pytest.raises(AttributeError):
        parse(bytes(24)).zone_names = []


def test_not_constructible_or_subclassable():
    with pytest.raises(TypeError) as info:
        zuclass.PoiFile()
    assert str(info.value) == "No constructor defined for PoiFile"
    with pytest.raises(TypeError):
        type("Sub", (zuclass.PoiFile,), {})


def test_documentation():
    assert zuclass.parse_poi.__text_signature__ == "(path)"
    # These texts open the stubs' docstrings, which the module shows.
    assert zuclass.parse_poi.__doc__.startswith("Parse a `poi.dat` file and return a :class:`PoiFile` object.\n\n")
    assert zuclass.PoiFile.to_json.__text_signature__ == "($self)"
    assert zuclass.PoiFile.to_json.__doc__ == "Return the full parsed data as a pretty-printed JSON string."
