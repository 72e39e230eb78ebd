"""The benchmark table at game scale: each row a ratio against a reference
measured in the same process (lower is better).

    pip install '.[bench]' && python benchmarks/run.py [--repeat N]

The data set comes from benchmarks/dataset.py (made once, cached outside
the repository). Every row first checks that its two sides give equal
results, then times them in interleaved repetitions after a warm-up each
and reports the medians.
"""

from __future__ import annotations

import argparse
import gc
import json
import marshal
import pickle
import statistics
import struct
import sys
import time
import tracemalloc
import xml.parsers.expat
import zlib
from pathlib import Path

sys.path[:0] = [str(Path(__file__).resolve().parent), str(Path(__file__).resolve().parents[1] / "tests")]

import orjson  # noqa: E402

import zuclass  # noqa: E402
from dataset import DEFAULT_FOLDER, build  # noqa: E402
from support import cdb  # noqa: E402


def plain(value):
    """The value as plain dicts and lists."""
    if isinstance(value, list):
        return [plain(v) for v in value]
    if type(value).__name__ == "PyZUDynamicClass":
        return {k: plain(v) for k, v in vars(value).items()}
    if isinstance(value, zuclass.UnknownClass):
        return {"class_id": value.id(), "data": value.data()}
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if type(value).__module__ == "builtins" and hasattr(zuclass, type(value).__name__):
        return json.loads(repr(value))
    return value


def timed(ours, reference, repeat: int) -> tuple[float, float]:
    """Medians of interleaved runs, after one warm-up of each."""
    ours(), reference()
    a, b = [], []
    for _ in range(repeat):
        for fn, out in ((ours, a), (reference, b)):
            gc.collect()
            start = time.perf_counter()
            fn()
            out.append(time.perf_counter() - start)
    return statistics.median(a), statistics.median(b)


ROWS: list[tuple[str, str, float, float, str]] = []


def row(name: str, reference: str, ours_s: float, ref_s: float, target: str) -> None:
    ROWS.append((name, reference, ours_s, ref_s, target))
    print(f"  {name:34s} {ours_s * 1e3:9.1f} ms vs {ref_s * 1e3:9.1f} ms  ratio {ours_s / ref_s:6.2f}  ({target})",
          flush=True)


# ------------------------------------------------------- reference parsers


def poi_reference(path: Path) -> str:
    """poi.dat parsed with struct, as pretty JSON with json.dumps."""
    data = path.read_bytes()
    pos = 0

    def take(fmt):
        nonlocal pos
        values = struct.unpack_from(fmt, data, pos)
        pos += struct.calcsize(fmt)
        return values

    def text():
        nonlocal pos
        (n,) = take("<I")
        pos += n
        return data[pos - n:pos].decode("utf-8", "replace")

    def f32s(values):
        return list(values)

    (count,) = take("<I")
    zones = [text() for _ in range(count)]
    lookup = {}
    for z in zones:
        lookup[zuclass.vel_hash_string(z)] = z
    goals = []
    for _ in range(take("<I")[0]):
        gid, nqh, zid, tid, x, y, z, inter, coll = take("<QBHQfffBB")
        goals.append({"goal_id": gid, "no_quest_helper": nqh != 0, "zone_id": zid,
                      "zone_name": zones[zid] if zid < len(zones) else "", "template_id": tid,
                      "location": f32s((x, y, z)), "interactable": inter != 0, "collectable": coll != 0})
    interactive = []
    for _ in range(take("<I")[0]):
        key, n = take("<II")
        interactive.append({"zone_key": key, "zone_object": None, "template_ids": list(take(f"<{n}Q"))})
    teleporters = []
    for _ in range(take("<I")[0]):
        key, n = take("<II")
        dests = []
        for _ in range(n):
            name = text()
            dests.append({"destination": name, "position": f32s(take("<fff"))})
            lookup.setdefault(zuclass.vel_hash_string(name), name)
        teleporters.append({"zone_key": key, "zone_object": None, "teleporters": dests})
    for entry in interactive + teleporters:
        entry["zone_object"] = lookup.get(entry["zone_key"])
    adjectives = []
    for _ in range(take("<I")[0]):
        gid, n = take("<QI")
        adjectives.append({"goal_id": gid, "adjectives": list(take(f"<{n}I"))})
    mobs = []
    for _ in range(take("<I")[0]):
        (key,) = take("<I")
        mobs.append({"zone_key": key, "zone_object": lookup.get(key), "mob_nif": text()})
    return json.dumps({"zone_names": zones, "goals": goals, "interactive_goals": interactive,
                       "teleporters": teleporters, "goal_adjectives": adjectives, "zone_mobs": mobs}, indent=2)


def as_f32(value):
    """A JSON tree with every float rounded to 32 bits: the references write
    a 32-bit float's double digits, the module its shortest 32-bit digits."""
    if isinstance(value, float):
        return struct.unpack("<f", struct.pack("<f", value))[0]
    if isinstance(value, list):
        return [as_f32(v) for v in value]
    if isinstance(value, dict):
        return {k: as_f32(v) for k, v in value.items()}
    return value


def nav_reference(path: Path) -> str:
    """A zone navigation graph parsed with struct, as pretty JSON."""
    data = zlib.decompress(path.read_bytes())
    (count,) = struct.unpack_from("<I", data, 2)
    pos = 6
    nodes = []
    for x, y, z, idx in struct.iter_unpack("<fffH", data[pos:pos + 14 * count]):
        nodes.append({"idx": idx, "x": x, "y": y, "z": z})
    pos += 14 * count
    (edge_count,) = struct.unpack_from("<I", data, pos)
    pos += 4
    edges = [{"from_node": a, "to_node": b} for a, b in struct.iter_unpack("<HH", data[pos:pos + 4 * edge_count])]
    return json.dumps({"format": "zone_nav", "nodes": nodes, "edges": edges}, indent=2)


# -------------------------------------------------------------------- main


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--folder", type=Path, default=DEFAULT_FOLDER)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    folder = build(args.folder)
    repeat = args.repeat

    table = zuclass.load_classes(str(folder / "classes.cdb"))
    reader = zuclass.ZUBinaryFileReader(table)
    writer = zuclass.ZUBinaryFileWriter(table)
    small = sorted(str(p) for p in (folder / "small").iterdir())
    large = str(folder / "large.bin")
    print(f"data set: {folder} ({len(small)} small files)")

    # Small files against pickled plain trees.
    pickled = [pickle.dumps(plain(reader.read_file(p)), pickle.HIGHEST_PROTOCOL) for p in small]
    assert all(plain(reader.read_file(p)) == pickle.loads(d) for p, d in zip(small, pickled))

    def read_small():
        for p in small:
            reader.read_file(p)

    def unpickle_small():
        for d in pickled:
            pickle.loads(d)

    row("read_file, 2,000 small files", "pickle.loads", *timed(read_small, unpickle_small, repeat), "<= 1.0")

    def small_after_large():
        reader.read_file(large)
        start = time.perf_counter()
        read_small()
        return time.perf_counter() - start

    before = statistics.median(timed(read_small, read_small, repeat))
    after = statistics.median(small_after_large() for _ in range(repeat))
    row("small files after the large one", "the same before it", after, before, "<= 1.2")

    decoded = reader.read_file(large)
    tree = plain(decoded)
    large_pickled = pickle.dumps(tree, pickle.HIGHEST_PROTOCOL)
    assert pickle.loads(large_pickled) == tree
    row("read_file, 10 MB file", "pickle.loads", *timed(lambda: reader.read_file(large),
                                                         lambda: pickle.loads(large_pickled), repeat), "<= 0.35")

    assert writer.to_bytes(decoded) == Path(large).read_bytes()
    row("to_bytes, 10 MB file", "read_file of it", *timed(lambda: writer.to_bytes(decoded),
                                                           lambda: reader.read_file(large), repeat), "<= 1.0")

    xml_path, out = folder / "classes.xml", folder / "converted.cdb"
    xml_bytes = xml_path.read_bytes()

    def convert():
        out.unlink(missing_ok=True)
        zuclass.convert_xml_to_cdb(str(xml_path), str(out))

    def expat_only():
        xml.parsers.expat.ParserCreate(namespace_separator="|").Parse(xml_bytes, True)

    convert()
    assert out.read_bytes() == (folder / "classes.cdb").read_bytes()
    row("convert_xml_to_cdb", "bare expat parse", *timed(convert, expat_only, repeat), "<= 1.3")

    database = cdb.read(folder / "classes.cdb")
    structure = marshal.dumps([(c.id, c.name, c.base, [(f.name, f.hash, f.flags, f.type, f.container, f.storage)
                                                       for f in c.fields]) for c in database.classes]
                              + [(e.id, e.name, e.options) for e in database.enums])
    row("load_classes", "marshal.loads", *timed(lambda: zuclass.load_classes(str(folder / "classes.cdb")),
                                                 lambda: marshal.loads(structure), repeat), "<= 0.5")

    json_tree = json.loads(decoded.to_json())
    assert json.loads(orjson.dumps(json_tree, option=orjson.OPT_INDENT_2)) == json_tree
    row("to_json, 10 MB file", "orjson.dumps indent 2",
        *timed(decoded.to_json, lambda: orjson.dumps(json_tree, option=orjson.OPT_INDENT_2), repeat), "<= 1.5")
    # to_json returns a str; with text beyond Latin-1 CPython stores it as
    # UCS-2, so making the str is part of the work the bytes above skip.
    row("to_json, 10 MB file, as a str", "orjson + .decode()",
        *timed(decoded.to_json, lambda: orjson.dumps(json_tree, option=orjson.OPT_INDENT_2).decode(), repeat),
        "context")

    poi_path, nav_path = folder / "poi.dat", folder / "zone.nav"
    assert as_f32(json.loads(zuclass.parse_poi(str(poi_path)).to_json())) == as_f32(json.loads(poi_reference(poi_path)))
    row("parse_poi + to_json", "struct + json.dumps",
        *timed(lambda: zuclass.parse_poi(str(poi_path)).to_json(), lambda: poi_reference(poi_path), repeat),
        "<= 0.05")
    assert as_f32(json.loads(zuclass.parse_nav(str(nav_path)).to_json())) == as_f32(json.loads(nav_reference(nav_path)))
    row("parse_nav + to_json", "struct + json.dumps",
        *timed(lambda: zuclass.parse_nav(str(nav_path)).to_json(), lambda: nav_reference(nav_path), repeat),
        "<= 0.05")

    del decoded, tree
    gc.collect()
    tracemalloc.start()
    base = tracemalloc.get_traced_memory()[0]
    kept = reader.read_file(large)
    ours = tracemalloc.get_traced_memory()[0] - base
    del kept
    gc.collect()
    base = tracemalloc.get_traced_memory()[0]
    kept = pickle.loads(large_pickled)
    reference = tracemalloc.get_traced_memory()[0] - base
    tracemalloc.stop()
    del kept
    print(f"  {'memory kept, 10 MB file':34s} {ours / 2**20:9.1f} MB vs {reference / 2**20:9.1f} MB  "
          f"ratio {ours / reference:6.2f}  (<= 1.0)")

    # The main job, as users run it: the command, a process per run.
    from dump_rows import rows as dump_rows

    dump_rows(folder, timed, row, repeat)

    # The object diff of two versions of the data set.
    from diff_rows import rows as diff_rows

    diff_rows(folder, row, repeat)

    # Editable documents: unpack and pack.
    from document_rows import rows as document_rows

    document_rows(folder, row, repeat)


if __name__ == "__main__":
    main()
