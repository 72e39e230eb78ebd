"""Pictures of navigation graphs and points of interest, and dumps as JSON lines."""

import importlib.util
import json
import struct
import xml.etree.ElementTree as ET
from pathlib import Path

import pytest

import zuclass
from support.class_xml import document, klass, prop as xprop, write
from support.game_files import compress, goal, poi, zone_map, zone_nav
from support.object_stream import Bits, bind_file, obj, prop, stream
from support.workspace import run_command, run_script
from zuclass_cli import pictures

SVG = "{http://www.w3.org/2000/svg}"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
run = run_command
needs_matplotlib = pytest.mark.skipif(importlib.util.find_spec("matplotlib") is None,
                                      reason="matplotlib is not installed (pip install '.[pictures]')")


def svg_texts(svg: bytes) -> list[str]:
    """The text elements of an SVG picture, which must parse as XML."""
    root = ET.fromstring(svg)
    assert root.tag == f"{SVG}svg"
    return ["".join(t.itertext()) for t in root.iter(f"{SVG}text")]


def png_size(data: bytes) -> tuple[int, int]:
    assert data[:8] == PNG_SIGNATURE
    return struct.unpack(">II", data[16:24])


# Three nodes flat in y, numbered apart from any tick label; an edge, its
# reverse, a one-way edge and one to a node that is not there.
TRIANGLE = compress(zone_nav([(0, 5, 0, 11), (100, 5, 0, 12), (0, 5, 50, 13)],
                             [(11, 12), (12, 11), (12, 13), (13, 77)]))


def places(tmp_path):
    """A navigation graph and a poi.dat of two zones, on disk."""
    nav = tmp_path / "zone.nav"
    nav.write_bytes(TRIANGLE)
    dat = tmp_path / "poi.dat"
    dat.write_bytes(poi(
        zone_names=["Town", "Woods"],
        goals=[goal(goal_id=101, zone_id=0, location=(1, 2, 3)), goal(goal_id=102, zone_id=1, location=(4, 5, 6)),
               goal(goal_id=103, zone_id=1, location=(70, 8, 9))],
        teleporters=[(zuclass.vel_hash_string("Woods"), [("Town", (1.0, 1.0, 1.0))])],
    ))
    return nav, dat


@needs_matplotlib
def test_a_zone_graph_as_svg_png_and_dot(tmp_path):
    nav, _ = places(tmp_path)
    assert run("nav", nav, "--picture", tmp_path / "zone.svg", "--dot", tmp_path / "zone.dot").returncode == 0
    texts = svg_texts((tmp_path / "zone.svg").read_bytes())
    assert f"{tmp_path.name}/zone.nav: zone graph, 3 nodes, 4 edges" in texts
    # Seen from above: x and z spread, y does not; the notes count what is
    # not drawn as a line both ways.
    assert "seen along y in game units; 1 one way; 1 to a missing node, not drawn" in texts
    assert {"x", "z", "11", "12", "13", "node", "edge, both ways", "edge, one way"} <= set(texts)
    dot = (tmp_path / "zone.dot").read_text()
    assert dot.startswith("digraph nav {") and dot.count("->") == 4 and 'n12 [pos="100.0,0.0!"]' in dot

    # --svg is the older name of --picture; the extension chooses the format.
    assert run("nav", nav, "--svg", tmp_path / "xy.png", "--plane", "xy", "--dot", tmp_path / "xy.dot").returncode == 0
    assert png_size((tmp_path / "xy.png").read_bytes()) == (1200, 900)
    assert 'n12 [pos="100.0,5.0!"]' in (tmp_path / "xy.dot").read_text()


@needs_matplotlib
@pytest.mark.parametrize("count, labelled", [(pictures.LABELLED_NODES, True), (pictures.LABELLED_NODES + 1, False)])
def test_node_indices_are_written_only_where_they_can_be_read(count, labelled):
    nodes = [{"idx": 1000 + i, "x": float(i), "y": 0.0, "z": float(i % 7)} for i in range(count)]
    edges = [{"from_node": 1000 + i, "to_node": 1001 + i} for i in range(count - 1)]
    texts = set(svg_texts(pictures.nav_picture({"format": "zone_nav", "nodes": nodes, "edges": edges}, "svg")))
    indices = {str(n["idx"]) for n in nodes}
    assert (indices <= texts) if labelled else not (indices & texts)


@needs_matplotlib
def test_a_zone_map_draws_named_zones(tmp_path):
    nav = tmp_path / "map.nav"
    nav.write_bytes(compress(zone_map([(0, "Town"), (1, "Woods"), (2, "Cave <deep>")], [(0, 1), (1, 0), (1, 2)])))
    assert run("nav", nav, "--picture", tmp_path / "map.svg", "--dot", tmp_path / "map.dot").returncode == 0
    texts = svg_texts((tmp_path / "map.svg").read_bytes())
    assert {"Town", "Woods", "Cave <deep>", "zone", "link both ways", "link one way"} <= set(texts)
    assert f"{tmp_path.name}/map.nav: zone map, 3 zones, 3 links" in texts
    assert 'label="Cave &lt;deep&gt;"' in (tmp_path / "map.dot").read_text()


@needs_matplotlib
def test_a_hundred_and_forty_thousand_nodes_draw_as_a_density():
    side = 374  # a square grid of nodes, each joined to its right and upper neighbours
    nodes = [{"idx": i, "x": float(i % side), "y": 0.0, "z": float(i // side)} for i in range(140_000)]
    edges = ([{"from_node": i, "to_node": i + 1} for i in range(139_999) if (i + 1) % side]
             + [{"from_node": i, "to_node": i + side} for i in range(140_000 - side)])
    svg = pictures.nav_picture({"format": "zone_nav", "nodes": nodes, "edges": edges}, "svg", source="big/zone.nav")
    assert len(svg) < 4_000_000
    root = ET.fromstring(svg)
    # Nodes and edges are raster images, not an element each.
    assert len(list(root.iter())) < 2_000 and root.findall(f".//{SVG}image")
    assert {f"big/zone.nav: zone graph, 140,000 nodes, {len(edges):,} edges", "nodes per cell"} <= set(svg_texts(svg))


@needs_matplotlib
def test_positions_that_are_no_numbers_are_left_out(tmp_path):
    nan, inf = float("nan"), float("inf")
    nav = tmp_path / "zone.nav"
    # NaN and infinity read as null. The finite y values spread least, so
    # the picture is of x and z, where two nodes have no finite position.
    nav.write_bytes(compress(zone_nav([(0, 0, 0, 0), (nan, 1, 2, 1), (5, 1, inf, 2), (9, -inf, 7, 3)],
                                      [(0, 1), (1, 2), (2, 3), (0, 3)])))
    assert run("nav", nav, "--picture", tmp_path / "zone.svg", "--dot", tmp_path / "zone.dot").returncode == 0
    assert "seen along y in game units; 4 one way; 2 nodes without a position, not drawn" in svg_texts(
        (tmp_path / "zone.svg").read_bytes())
    assert "  n1;" in (tmp_path / "zone.dot").read_text()
    dat = tmp_path / "poi.dat"
    dat.write_bytes(poi(zone_names=["Town", "Void"], goals=[goal(goal_id=101, location=(1, nan, 3)),
                                                            goal(goal_id=102, location=(4, 5, 6)),
                                                            goal(goal_id=103, zone_id=1, location=(inf, 0, 0))]))
    assert run("poi", dat, "--picture", tmp_path / "poi.svg").returncode == 0
    texts = svg_texts((tmp_path / "poi.svg").read_bytes())
    assert {"2 goals, 0 teleporters", "102", "no point with a position"} <= set(texts) and "101" not in texts


@needs_matplotlib
def test_the_same_graph_gives_the_same_bytes(tmp_path):
    # Enough nodes for the density view and raster images inside the SVG.
    side = 110
    nav = tmp_path / "zone.nav"
    nav.write_bytes(compress(zone_nav([(i % side, 0, i // side, i) for i in range(side * side)],
                                      [(i, i + 1) for i in range(side * side - 1)])))
    for name in ("a.svg", "b.svg"):
        assert run("nav", nav, "--picture", tmp_path / name).returncode == 0
    assert (tmp_path / "a.svg").read_bytes() == (tmp_path / "b.svg").read_bytes()


@needs_matplotlib
def test_points_of_interest_per_zone(tmp_path):
    _, dat = places(tmp_path)
    assert run("poi", dat, "--picture", tmp_path / "all.svg").returncode == 0
    texts = svg_texts((tmp_path / "all.svg").read_bytes())
    assert f"{tmp_path.name}/poi.dat: 2 zones, 3 goals, 1 teleporter" in texts
    assert {"Town", "Woods", "1 goal, 0 teleporters", "2 goals, 1 teleporter", "101", "102", "103",
            "\u2192 Town", "goal", "teleporter destination"} <= set(texts)

    assert run("poi", dat, "--picture", tmp_path / "woods.png", "--zone", "Woods").returncode == 0
    assert png_size((tmp_path / "woods.png").read_bytes()) == (1200, 900)
    assert run("poi", dat, "--picture", tmp_path / "woods.svg", "--zone", "Woods").returncode == 0
    texts = svg_texts((tmp_path / "woods.svg").read_bytes())
    assert f"{tmp_path.name}/poi.dat: Woods, 2 goals, 1 teleporter" in texts
    assert {"102", "103"} <= set(texts) and "101" not in texts


@needs_matplotlib
def test_a_poi_grid_shows_the_busiest_zones_and_says_what_it_left_out():
    # Zone i has i goals; all but the busiest twelve are left out.
    names = [f"Zone {i:02}" for i in range(30)]
    goals = [{"goal_id": 5000 + i * 100 + j, "zone_id": i, "zone_name": name, "template_id": 0,
              "location": [float(j), 0.0, float(j % 3)]} for i, name in enumerate(names) for j in range(i)]
    texts = svg_texts(pictures.poi_picture({"zone_names": names, "goals": goals, "teleporters": []}, "svg"))
    assert [t for t in texts if t.startswith("Zone ")] == names[-pictures.POI_PANELS:]
    assert ("the 12 zones with the most points; 18 more left out: draw one with --zone NAME") in texts


@needs_matplotlib
def test_an_unknown_zone_names_a_few_close_ones(tmp_path):
    _, dat = places(tmp_path)
    result = run("poi", dat, "--picture", tmp_path / "none.svg", "--zone", "Wods")
    assert result.returncode == 1
    assert result.stderr == ("zuclass: no zone named 'Wods' among the file's 2 zones; close names: 'Woods'\n")
    assert not (tmp_path / "none.svg").exists()

    # Among many, a few close names and the count, not the whole list.
    names = [f"Area {i:05}" for i in range(20_000)]
    with pytest.raises(ValueError) as raised:
        pictures.poi_picture({"zone_names": names, "goals": [], "teleporters": []}, "png", zone="area 00042")
    message = str(raised.value)
    assert len(message) < 300 and "20,000 zones" in message and message.count("'Area ") == 5
    assert "close names: 'Area 00042'," in message  # a match but for case comes first


@needs_matplotlib
@pytest.mark.parametrize("command", ["nav", "poi"])
def test_existing_outputs_are_replaced_only_with_force(tmp_path, command):
    nav, dat = places(tmp_path)
    picture = tmp_path / "out.png"
    picture.write_bytes(b"keep me")
    extra = ["--dot", tmp_path / "new.dot"] if command == "nav" else []
    source = nav if command == "nav" else dat
    result = run(command, source, "--picture", picture, *extra)
    assert result.returncode == 2 and "already exists" in result.stderr
    assert picture.read_bytes() == b"keep me" and not (tmp_path / "new.dot").exists()
    assert run(command, source, "--picture", picture, *extra, "--force").returncode == 0
    assert png_size(picture.read_bytes()) == (1200, 900)


@pytest.mark.parametrize("args, message", [
    (["nav", "--picture", "out.jpg"], "a picture is written as .svg or .png"),
    (["poi", "--svg", "out.pdf"], "a picture is written as .svg or .png"),
    (["poi", "--zone", "Town"], "--zone applies to --picture"),
    (["nav", "--picture", "same.svg", "--dot", "same.svg"], "--picture and --dot name the same file"),
])
def test_wrong_picture_arguments_are_usage_errors(tmp_path, args, message):
    nav, dat = places(tmp_path)
    command, *rest = args
    result = run(command, nav if command == "nav" else dat, *rest, cwd=tmp_path)
    assert result.returncode == 2 and message in result.stderr and f"usage: zuclass {command}" in result.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["poi.dat", "zone.nav"]


def test_without_matplotlib_a_picture_asks_for_the_extra(tmp_path):
    nav, _ = places(tmp_path)
    # A None in sys.modules makes the import fail as for a missing package.
    hide = ("import sys; sys.modules['matplotlib'] = None; "
            "from zuclass_cli.cli import main; sys.exit(main(sys.argv[1:]))")
    result = run_script("-c", hide, "nav", nav, "--picture", tmp_path / "zone.png")
    assert result.returncode == 2
    assert result.stderr == "zuclass: drawing pictures needs matplotlib: pip install 'zuclass[pictures]'\n"
    assert not (tmp_path / "zone.png").exists()


# ------------------------------------------------------------------ JSON lines

BOX = zuclass.vel_hash_string("class Box")
H_N = zuclass.hash_field_type("m_n", "unsigned int")


@pytest.mark.parametrize("jobs", [1, 2])
def test_a_dump_as_json_lines(tmp_path, jobs):
    db = tmp_path / "classes.cdb"
    zuclass.convert_xml_to_cdb(write(tmp_path / "c.xml", document(klass("class Box", xprop("m_n", "unsigned int")))),
                               db)
    objects = tmp_path / "objects"
    (objects / "sub").mkdir(parents=True)
    for n in range(5):
        (objects / "sub" / f"{n}.bin").write_bytes(bind_file(stream(obj(BOX, prop(H_N, Bits().u(n, 32))))))
    (objects / "cut.bin").write_bytes(bind_file(stream(obj(BOX, prop(H_N, Bits().u(1, 32)))))[:-3])
    (objects / "notes.txt").write_text("hello")
    out = tmp_path / "deep" / "game.jsonl"
    result = run("dump", "--classes", db, objects, "--format", "jsonl", "-o", out, "-j", jobs)
    assert result.returncode == 1
    records = {Path(r["path"]).name: r for r in map(json.loads, out.read_text().splitlines())}
    assert len(records) == 7
    assert records["3.bin"] == {"path": str(objects / "sub" / "3.bin"), "class": "class Box",
                                "object": {"__class__": "class Box", "m_n": 3}}
    assert records["notes.txt"] == {"path": str(objects / "notes.txt"), "class": None, "object": None}
    assert records["cut.bin"]["error"].startswith("failed to fill whole buffer (while reading ")
    assert sorted(p.name for p in out.parent.iterdir()) == ["game.jsonl"]  # no temporary left

    result = run("dump", "--classes", db, objects, "--format", "jsonl", "-o", tmp_path)
    assert result.returncode == 2 and "-o names the file to write" in result.stderr
