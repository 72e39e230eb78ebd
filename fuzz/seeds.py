"""Writes the seed corpora of the fuzz targets.

    python fuzz/seeds.py OUT

makes OUT/class_xml, OUT/class_db, OUT/object and OUT/game_files (the
inputs of the native targets of the same names) and OUT/python (the same
files, each behind the byte that selects its reader in fuzz_python.py).
Seeds are built with the test suite's encoders, so they are well-formed
files that the fuzzers mutate into damaged ones. Needs the built module.
"""

from __future__ import annotations

import struct
import sys
import tempfile
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path[:0] = [str(HERE), str(HERE.parent / "tests")]

import zuclass  # noqa: E402
from support import class_xml as cx  # noqa: E402
from support import game_files as gf  # noqa: E402
from support.object_stream import Bits, bind_file, null, obj, prop  # noqa: E402

import node_table  # noqa: E402

# The order of the readers in fuzz_python.py's selector byte.
TARGETS = ["class_xml", "class_db", "object", "game_files"]


def class_documents() -> list[str]:
    kinds = cx.enum("enum Kind", ("A", "1"), ("B", "2"), ("C", "A"))
    return [
        node_table.xml(),
        cx.document(
            cx.klass("class Base", cx.prop("m_id", "unsigned int", Default="5", Flags="7")),
            cx.klass("class Wolf", cx.prop("m_kind", "enum Kind", kinds, Default="B"),
                     cx.prop("m_name", "std::string", Default="grey", Container="Vector"),
                     cx.prop("m_gid.m_full", "gid", Default="7"),
                     cx.prop("m_pos", "class Vector3D", Default="1,2,3"),
                     cx.prop("m_pack", "class SharedPointer<class Wolf>"),
                     cx.prop("m_mask", "unsigned int", cx.enum(None, ("X", "1"), ("Y", "2")), Default="X|Y"),
                     base="class Base"),
            cx.klass("class Loop", base="class Loop"),
        ),
        cx.document(cx.klass("class A", base="class B"), cx.klass("class B", base="class A",
                                                                  *[cx.prop(f"m_{t}", t) for t in ("float", "bool")])),
    ]


def class_databases(documents: list[str]) -> list[bytes]:
    out = []
    with tempfile.TemporaryDirectory() as folder:
        for i, document in enumerate(documents):
            source, target = Path(folder, f"{i}.xml"), Path(folder, f"{i}.cdb")
            source.write_text(document, encoding="utf-8")
            zuclass.convert_xml_to_cdb(str(source), str(target))
            out.append(target.read_bytes())
    return out


def node_objects() -> list[bytes]:
    h = {name: zuclass.hash_field_type(name, type_name) for name, type_name, _ in node_table.fields()}
    node = zuclass.vel_hash_string(node_table.CLASS)
    missing = zuclass.vel_hash_string("class Missing")
    leaf = obj(node, prop(h["f0"], Bits().u(5, 8)))
    root = obj(
        node,
        prop(h["f0"], Bits().u(200, 8)),
        prop(h["f3"], Bits().u(2, 32).i(-1, 8).i(7, 8)),
        prop(h["f8"], Bits().u(0x11223344, 32)),
        prop(h["f16"], Bits().f32(1.5)),
        prop(h["f22"], Bits().string("grey")),
        prop(h["f24"], Bits().wstring("wolf")),
        prop(h["f28"], Bits().u(0x1F, 5)),
        prop(h["f32"], Bits().f32(1).f32(2).f32(3)),
        prop(h["f56"], Bits().u(0xFFAA0011, 32)),
        prop(h["f58"], Bits().u(2, 32)),
        prop(h["f60"], leaf),
        prop(h["f62"], null()),
        prop(h["f64"], leaf),
        prop(h["f66"], obj(missing, Bits().raw(b"\x01\x02"))),
        prop(0xDEADBEEF, Bits().u(3, 3)),
    )
    by_name = obj(node, prop(h["f58"], Bits().string("B")), prop(h["f59"], Bits().u(1, 32).string("A")))
    compact = obj(node, prop(h["f1"], Bits().prefix(3, compact=True).u(1, 8).u(2, 8).u(3, 8)),
                  prop(h["f22"], Bits().string("x", compact=True)))
    files = [
        bind_file(root.to_bytes()),
        bind_file(root.to_bytes(), flags=0x8, compressed=True),
        bind_file(root.to_bytes(), flags=0x8, compressed=True, declared_size=len(root.to_bytes()) + 64),
        bind_file(by_name.to_bytes(), flags=0x4),
        bind_file(compact.to_bytes(), flags=0x2),
        bind_file(obj(missing, Bits().raw(b"abc")).to_bytes()),
        bind_file(null().to_bytes()),
    ]
    # Bare streams: the options byte, then the stream.
    files += [bytes([0]) + root.to_bytes(), bytes([0x6]) + by_name.to_bytes()]
    return files


def game_files() -> list[bytes]:
    nav = gf.zone_nav([(0.0, 1.0, 2.0, 0), (3.0, 4.0, 5.0, 1), (6.0, 7.0, 8.0, 2)], [(0, 1), (1, 2)])
    zone_map = gf.zone_map([(1, "Town"), (2, "Woods")], [(0, 1)])
    poi = gf.poi(
        zone_names=["Town", "Woods"],
        goals=[gf.goal(1, 0, 1, 9, (1.0, 2.0, 3.0), 1, 0)],
        interactive_goals=[(1, [4, 5])],
        teleporters=[(2, [("Gate", (0.0, 0.0, 1.0))])],
        goal_adjectives=[(1, [3])],
        zone_mobs=[(2, "wolf.nif")],
    )
    return [gf.compress(nav), gf.compress(zone_map), nav, poi]


def corpora() -> dict[str, list[bytes]]:
    documents = class_documents()
    return {
        # The first byte is the edition.
        "class_xml": [bytes([mode]) + d.encode() for d in documents for mode in (0, 1)],
        "class_db": class_databases(documents),
        "object": node_objects(),
        "game_files": game_files(),
    }


def main(out: Path) -> None:
    sets = corpora()
    for name, seeds in sets.items():
        for i, seed in enumerate(seeds):
            for folder, data in ((out / name, seed), (out / "python", bytes([TARGETS.index(name)]) + seed)):
                folder.mkdir(parents=True, exist_ok=True)
                (folder / f"{name}-{i:02}").write_bytes(data)


if __name__ == "__main__":
    main(Path(sys.argv[1] if len(sys.argv) > 1 else "build/fuzz/seeds"))
