import json
import random
import struct
import time
import zlib

import pytest

import zuclass
from support.game_files import compress, goal, miscount, poi, zone_map, zone_nav
from support.object_stream import bind_file

SHORT = "failed to fill whole buffer"
CORRUPT = "corrupt deflate stream"

EMPTY_JSON = '{\n  "format": "zone_nav",\n  "nodes": [],\n  "edges": []\n}'


@pytest.fixture
def write_file(tmp_path):
    """Writes the given bytes as a file and returns its path as text."""
    names = iter(range(1_000_000))

    def write(data: bytes) -> str:
        path = tmp_path / f"g{next(names)}.nav"
        path.write_bytes(data)
        return str(path)

    return write


@pytest.fixture
def parse(write_file):
    """Compresses inflated bytes into a file and parses it."""
    return lambda inflated: zuclass.parse_nav(write_file(compress(inflated)))


def raises_exactly(message, call, *args):
    with pytest.raises(OSError) as info:
        call(*args)
    assert type(info.value) is OSError
    assert info.value.args == (message,)


# ------------------------------------------------------------ rendering


def test_zone_nav_full_text(parse):
    nav = parse(zone_nav(
        [(1.5, 0.1, 1e13, 3), (-2.0, float("nan"), float("-inf"), 0xFFFF)],
        [(5, 7), (0xFFFF, 0)],
    ))
    assert (nav.format, nav.node_count, nav.edge_count) == ("zone_nav", 2, 2)
    assert nav.to_json() == """{
  "format": "zone_nav",
  "nodes": [
    {
      "idx": 3,
      "x": 1.5,
      "y": 0.1,
      "z": 1e+13
    },
    {
      "idx": 65535,
      "x": -2.0,
      "y": null,
      "z": null
    }
  ],
  "edges": [
    {
      "from_node": 5,
      "to_node": 7
    },
    {
      "from_node": 65535,
      "to_node": 0
    }
  ]
}"""


def test_zone_map_full_text(parse):
    nav = parse(zone_map(
        [(9, b"\xffA"), (0xFFFFFFFF, "b\u00e9"), (0, b"")],
        [(7, 5), (2, 300)],
    ))
    assert (nav.format, nav.node_count, nav.edge_count) == ("zone_map", 3, 2)
    # Names are raw UTF-8 in the text, the replacement character included.
    assert nav.to_json() == """{
  "format": "zone_map",
  "nodes": [
    {
      "index": 0,
      "zone_name_idx": 9,
      "zone_name": "\ufffdA"
    },
    {
      "index": 1,
      "zone_name_idx": 4294967295,
      "zone_name": "b\u00e9"
    },
    {
      "index": 2,
      "zone_name_idx": 0,
      "zone_name": ""
    }
  ],
  "edges": [
    {
      "from_node": 7,
      "to_node": 5
    },
    {
      "from_node": 2,
      "to_node": 300
    }
  ]
}"""


@pytest.mark.parametrize("value, text", [
    (1.0, "1.0"),
    (1.5, "1.5"),
    (0.1, "0.1"),
    (1e13, "1e+13"),
    (0.000001, "0.000001"),
    (123456.78, "123456.78"),
    (-0.0, "-0.0"),
    (3.4028234663852886e38, "3.4028235e+38"),
    (float("nan"), "null"),
    (float("inf"), "null"),
])
def test_coordinates_are_32_bit_floats(parse, value, text):
    lines = parse(zone_nav([(value, 0.0, 0.0, 1)])).to_json().splitlines()
    assert f'      "x": {text},' in lines


def test_edge_bytes_are_read_in_each_layouts_order(parse):
    # The same four bytes 05 00 07 00 in both layouts, written by hand. The
    # zone_nav leads with FF FF: a zero would equal its zero node count.
    edge = b"\x05\x00\x07\x00"
    nav = b"\xff\xff" + struct.pack("<I", 0) + struct.pack("<I", 1) + edge
    map_ = b"\x00\x00\x00\x00" + b"\x00\x00" + struct.pack("<H", 1) + edge + bytes(6)
    assert json.loads(parse(nav).to_json())["edges"] == [{"from_node": 5, "to_node": 7}]
    assert json.loads(parse(map_).to_json())["edges"] == [{"from_node": 7, "to_node": 5}]


@pytest.mark.parametrize("raw", [
    b"\xffA",
    b"\xe2\x82A",         # a truncated sequence in the middle counts once
    b"a\xe2\x82",         # ... and at the end
    b"\xc0\x80",          # overlong: each byte on its own
    b"\xed\xa0\x80",      # surrogate
    b"\xf4\x90\x80\x80",  # above U+10FFFF
    b"\x80\x80x",
    b"\xf0\x9f\x98\x80",  # valid four-byte sequence
])
def test_zone_map_names_decode_lossily(parse, raw):
    nav = parse(zone_map([(0, raw)]))
    assert json.loads(nav.to_json())["nodes"][0]["zone_name"] == raw.decode("utf-8", "replace")


# ------------------------------------------------------------ detection


@pytest.mark.parametrize("inflated", [
    b"",
    b"\x01",
    b"\x01\x00\x01\x00\xff\xff\xff",  # 7 bytes that would start a zone map
    b"\x02\x00\x05\x00\x00\x00\x07",
    bytes(8),
    bytes(100),
    bytes(70_000),  # more than one inflation chunk
], ids=lambda b: f"{len(b)}b")
def test_short_or_all_zero_data_is_an_empty_graph(parse, inflated):
    nav = parse(inflated)
    assert (nav.format, nav.node_count, nav.edge_count) == ("zone_nav", 0, 0)
    assert nav.to_json() == EMPTY_JSON


def test_equal_leading_halves_select_the_zone_map(parse):
    inflated = (b"\x01\x00\x01\x00" + struct.pack("<I", 4) + bytes(10)
                + b"\x00\x00\x00\x00" + bytes(6) + struct.pack("<I", 1) + b"Z")
    nav = parse(inflated)
    assert (nav.format, nav.node_count, nav.edge_count) == ("zone_map", 1, 0)
    assert json.loads(nav.to_json())["nodes"] == [{"index": 0, "zone_name_idx": 4, "zone_name": "Z"}]


def test_unequal_leading_halves_select_the_zone_nav(parse):
    inflated = b"\x00\x00\x01\x00\x00\x00" + struct.pack("<3fH", 1, 2, 3, 9) + struct.pack("<I", 0)
    nav = parse(inflated)
    assert (nav.format, nav.node_count, nav.edge_count) == ("zone_nav", 1, 0)
    assert json.loads(nav.to_json())["nodes"] == [{"idx": 9, "x": 1.0, "y": 2.0, "z": 3.0}]


def test_zone_nav_ignores_its_leading_half_word(parse):
    a = parse(zone_nav([(1, 2, 3, 4)], [(1, 0)], lead=0x1234))
    b = parse(zone_nav([(1, 2, 3, 4)], [(1, 0)], lead=0))
    assert a.to_json() == b.to_json()


def test_bytes_after_the_last_field_are_ignored(parse):
    graph = zone_nav([(1, 2, 3, 4)], [(0, 0)])
    assert parse(graph + b"trailing junk").to_json() == parse(graph).to_json()
    names = zone_map([(1, "x")], [(0, 0)])
    assert parse(names + b"\xff" * 9).to_json() == parse(names).to_json()


def test_large_graph_crosses_buffer_sizes(parse):
    # Random coordinates keep the compressed file above the read buffer's
    # size; the inflated data spans several chunks.
    rng = random.Random(7)
    nodes = [(rng.uniform(-1e4, 1e4), rng.uniform(-1e4, 1e4), rng.uniform(-1e4, 1e4), i) for i in range(6000)]
    edges = [(i, (i + 1) % 6000) for i in range(6000)]
    inflated = zone_nav(nodes, edges)
    assert len(compress(inflated)) > 65536
    nav = parse(inflated)
    assert (nav.node_count, nav.edge_count) == (6000, 6000)
    data = json.loads(nav.to_json())
    assert [n["idx"] for n in data["nodes"]] == list(range(6000))
    assert data["edges"][-1] == {"from_node": 5999, "to_node": 0}
    assert data["nodes"][1234]["x"] == pytest.approx(nodes[1234][0], rel=1e-6)


# ------------------------------------------------------------ failures


def test_missing_file(tmp_path):
    raises_exactly("No such file or directory (os error 2)", zuclass.parse_nav, str(tmp_path / "none.nav"))


def test_directory(tmp_path):
    raises_exactly("Is a directory (os error 21)", zuclass.parse_nav, str(tmp_path))


def _corrupt_checksum(data: bytes) -> bytes:
    return data[:-1] + bytes([data[-1] ^ 1])


@pytest.mark.parametrize("data", [
    b"not zlib data at all",
    b"\x78\x9c\xff\xff\xff\xff",               # valid header, invalid block type
    _corrupt_checksum(compress(zone_nav([(1, 2, 3, 4)]))),
    b"\x78\xbb" + bytes(4) + compress(b"x"),  # asks for a preset dictionary
], ids=["text", "block", "checksum", "dictionary"])
def test_undecodable_stream(write_file, data):
    raises_exactly(CORRUPT, zuclass.parse_nav, write_file(data))


def test_truncated_stream_keeps_what_was_inflated(write_file):
    # The graph is followed by padding, so a stream cut inside the padding
    # still yields the whole graph.
    graph = zone_nav([(1, 2, 3, 4)], [(0, 0)])
    stream = zlib.compress(graph + random.Random(1).randbytes(4000))
    expected = zuclass.parse_nav(write_file(stream)).to_json()
    for cut in (len(stream) - 4, len(stream) - 100, len(stream) // 2):
        assert zuclass.parse_nav(write_file(stream[:cut])).to_json() == expected


@pytest.mark.parametrize("data", [b"", b"\x78\x9c"], ids=["empty", "header"])
def test_stream_without_blocks_is_empty(write_file, data):
    assert zuclass.parse_nav(write_file(data)).to_json() == EMPTY_JSON


@pytest.mark.parametrize("inflated", [
    zone_nav([(1.5, 2.5, 3.5, 1), (4, 5, 6, 2)], [(0, 1), (1, 0)]),
    zone_map([(3, "first"), (4, "second")], [(0, 1), (1, 0)]),
], ids=["zone_nav", "zone_map"])
def test_every_cut_short_of_the_last_field_fails(parse, inflated):
    for size in range(8, len(inflated)):
        raises_exactly(SHORT, parse, inflated[:size])


@pytest.mark.parametrize("inflated", [
    zone_nav(miscount([(1, 2, 3, 4)], 0xFFFFFFFF)),
    zone_nav([(1, 2, 3, 4)], miscount([(0, 1)], 0xFFFFFFFF)),
    zone_nav(miscount([], 0xFFFFFFFF), lead=1) + b"\x01",
    zone_map(miscount([(1, "a")], 0xFFFF)),
    zone_map([(1, "a")], miscount([(0, 0)], 0xFFFF)),
    zone_map([(1, "a")], names=[(0xFFFFFFFF, b"abc")]),
    zone_map([(1, "a"), (2, "b")], names=[(1, b"a")]),
], ids=["nodes", "edges", "nodes-no-data", "map-nodes", "map-edges", "name-length", "name-missing"])
def test_counts_beyond_the_data_fail_at_once(parse, inflated):
    start = time.monotonic()
    raises_exactly(SHORT, parse, inflated)
    assert time.monotonic() - start < 1


# ------------------------------------------------------------ other kinds of file

ZONES = ["WizardCity/WC_Hub", "Krokotopia/KT_Hub"]


@pytest.mark.parametrize("data, message, looks_like", [
    (poi(ZONES, [goal(goal_id=1)], zone_mobs=[(1, "m.nif")]), CORRUPT, "; this looks like a poi.dat file"),
    (poi(ZONES, [goal(goal_id=1)])[:60], CORRUPT, "; this looks like a poi.dat file"),  # cut in the goals
    (bind_file(bytes(8)), CORRUPT, "; this looks like an object file (BINd)"),
    (bind_file(bytes(64), flags=0x8, compressed=True), CORRUPT, "; this looks like an object file (BINd)"),
    # Nothing to tell these by: a poi.dat without zone names, names that
    # are not text, bytes of no known kind, a damaged navigation graph.
    (poi(goals=[goal(goal_id=1)]), CORRUPT, ""),
    (poi([b"\x01\x02\x03", b"\x00"]), CORRUPT, ""),
    (b"not a game file at all", CORRUPT, ""),
    (compress(zone_nav(miscount([(1, 2, 3, 4)], 5))), SHORT, ""),
], ids=["poi", "poi-cut", "object", "object-compressed", "poi-no-zones", "poi-binary-names", "text",
        "damaged-nav"])
def test_another_kind_of_file_gets_a_note(write_file, data, message, looks_like):
    path = write_file(data)
    raises_exactly(message, zuclass.parse_nav, path)
    with pytest.raises(OSError) as info:
        zuclass.parse_nav(path)
    assert info.value.__notes__ == [f"while reading {path}: expected a navigation graph file{looks_like}"]


def test_unreadable_file_note_names_only_the_file(tmp_path):
    with pytest.raises(OSError) as info:
        zuclass.parse_nav(str(tmp_path))
    assert info.value.__notes__ == [f"while reading {tmp_path}"]


# ------------------------------------------------------------ object surface


@pytest.mark.parametrize("name", ["format", "node_count", "edge_count"])
def test_attributes_are_read_only(parse, name):
    nav = parse(zone_nav([(1, 2, 3, 4)]))
    before = getattr(nav, name)
    with pytest.raises(AttributeError):
        setattr(nav, name, before)
    with pytest.raises(AttributeError):
        delattr(nav, name)
    assert getattr(nav, name) == before


def test_no_new_attributes(parse):
    with pytest.raises(AttributeError):
        parse(b"").extra = 1


def test_not_constructible_or_subclassable():
    with pytest.raises(TypeError) as info:
        zuclass.NavFile()
    assert str(info.value) == "No constructor defined for NavFile"
    with pytest.raises(TypeError):
        type("Sub", (zuclass.NavFile,), {})


def test_text_signatures():
    # The documentation is the stubs' (test_module_frame.py).
    assert zuclass.parse_nav.__text_signature__ == "(path)"
    assert zuclass.NavFile.to_json.__text_signature__ == "($self)"


@pytest.mark.parametrize("path", [b"/tmp/x.nav", None, 3])
def test_path_must_be_text(path):
    with pytest.raises(TypeError):
        zuclass.parse_nav(path)
