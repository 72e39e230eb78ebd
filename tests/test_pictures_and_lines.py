"""Pictures of navigation graphs and points of interest, and dumps as JSON lines."""

import json
import xml.etree.ElementTree as ET
from pathlib import Path

import pytest

import zuclass
from support.class_xml import document, klass, prop as xprop, write
from support.game_files import compress, goal, poi, zone_map, zone_nav
from support.object_stream import Bits, bind_file, obj, prop, stream
from support.workspace import run_command
from zuclass_cli.pictures import nav_dot, nav_svg, widest_plane

SVG = "{http://www.w3.org/2000/svg}"
run = run_command


def marks(path, tag):
    root = ET.parse(path).getroot()
    assert root.tag == f"{SVG}svg"
    return root.findall(f".//{SVG}{tag}")


# Three nodes flat in y; an edge, its reverse, and one to a node that is not there.
TRIANGLE = compress(zone_nav([(0, 5, 0, 0), (100, 5, 0, 1), (0, 5, 50, 2)], [(0, 1), (1, 0), (1, 2), (2, 7)]))


def test_a_zone_graph_as_svg_and_dot(tmp_path):
    nav = tmp_path / "zone.nav"
    nav.write_bytes(TRIANGLE)
    assert run("nav", nav, "--svg", tmp_path / "zone.svg", "--dot", tmp_path / "zone.dot").returncode == 0
    circles = marks(tmp_path / "zone.svg", "circle")
    assert [c.find(f"{SVG}title").text for c in circles] == ["0", "1", "2"]
    [edges] = marks(tmp_path / "zone.svg", "path")
    assert edges.get("d").count("M") == 2  # the reverse edge and the dangling one are not drawn
    # Seen from above: x and z spread, y does not.
    xs, ys = [float(c.get("cx")) for c in circles], [float(c.get("cy")) for c in circles]
    assert xs[0] == xs[2] < xs[1] and ys[0] == ys[1] > ys[2]
    dot = (tmp_path / "zone.dot").read_text()
    assert dot.startswith("digraph nav {") and dot.count("->") == 4 and 'n1 [pos="100.0,0.0!"]' in dot

    assert run("nav", nav, "--svg", tmp_path / "xy.svg", "--plane", "xy").returncode == 0
    assert len({c.get("cy") for c in marks(tmp_path / "xy.svg", "circle")}) == 1  # all at y = 5


def test_a_zone_map_draws_labelled_zones(tmp_path):
    nav = tmp_path / "map.nav"
    nav.write_bytes(compress(zone_map([(0, "Town"), (1, "Woods"), (2, "Cave <deep>")], [(0, 1), (1, 2)])))
    assert run("nav", nav, "--svg", tmp_path / "map.svg", "--dot", tmp_path / "map.dot").returncode == 0
    assert [t.text for t in marks(tmp_path / "map.svg", "text")] == ["Town", "Woods", "Cave <deep>"]
    assert [c.find(f"{SVG}title").text for c in marks(tmp_path / "map.svg", "circle")] == [
        "0: Town", "1: Woods", "2: Cave <deep>"]
    assert 'label="Cave &lt;deep&gt;"' in (tmp_path / "map.dot").read_text()


def test_a_hundred_thousand_nodes_stay_small():
    nodes = [{"idx": i, "x": float(i % 317), "y": 0.0, "z": float(i // 317)} for i in range(100_000)]
    edges = [{"from_node": i, "to_node": i + 1} for i in range(99_999)]
    text = nav_svg({"format": "zone_nav", "nodes": nodes, "edges": edges})
    assert len(text) < 4_000_000
    root = ET.fromstring(text)
    assert root.findall(f".//{SVG}circle") == []  # nodes drawn as one path
    assert len(root.findall(f".//{SVG}path")) == 2
    assert nav_dot({"format": "zone_nav", "nodes": nodes[:2], "edges": edges[:1]}).count("->") == 1
    assert widest_plane(nodes) == "xz"


def test_points_of_interest_per_zone(tmp_path):
    dat = tmp_path / "poi.dat"
    dat.write_bytes(poi(
        zone_names=["Town", "Woods"],
        goals=[goal(goal_id=1, zone_id=0, location=(1, 2, 3)), goal(goal_id=2, zone_id=1, location=(4, 5, 6)),
               goal(goal_id=3, zone_id=1, location=(7, 8, 9))],
        teleporters=[(zuclass.light_hash_string("Woods"), [("Town", (1.0, 1.0, 1.0))])],
    ))
    assert run("poi", dat, "--svg", tmp_path / "all.svg").returncode == 0
    assert [c.find(f"{SVG}title").text for c in marks(tmp_path / "all.svg", "circle")] == [
        "goal 1 (template 0)", "goal 2 (template 0)", "goal 3 (template 0)"]
    teleporters = [r for r in marks(tmp_path / "all.svg", "rect") if r.find(f"{SVG}title") is not None]
    assert [r.find(f"{SVG}title").text for r in teleporters] == ["teleporter to Town"]

    assert run("poi", dat, "--svg", tmp_path / "woods.svg", "--zone", "Woods").returncode == 0
    assert len(marks(tmp_path / "woods.svg", "circle")) == 2

    result = run("poi", dat, "--svg", tmp_path / "none.svg", "--zone", "Nowhere")
    assert result.returncode == 1 and "no zone named 'Nowhere'" in result.stderr
    assert not (tmp_path / "none.svg").exists()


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
