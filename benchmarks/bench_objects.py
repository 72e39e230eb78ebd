"""Ratio benchmarks of the hot paths against references measured in the same run.

  read    ZUBinaryFileReader.read_file of a large object file vs pickle.loads of
          the same data as plain Python dicts and lists (the cost of building
          the Python objects themselves)
  write   ZUBinaryFileWriter.to_bytes of the large object vs reading it back
          (writing should cost no more than reading); the bytes written must
          equal the file read, checked before timing
  json    PyZUDynamicClass.to_json vs json.dumps of the equivalent plain tree
          (the standard library's C encoder)
  convert convert_xml_to_cdb vs parsing the same XML with xml.parsers.expat
          and doing nothing with it
  load    load_classes vs reading the database file's bytes

Each line reports best-of-N seconds for both and their ratio (lower is better).
Run: python benchmarks/bench_objects.py [--scale N]
"""

from __future__ import annotations

import argparse
import json
import pickle
import sys
import tempfile
import time
import xml.parsers.expat
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))

import zuclass  # noqa: E402
from support.object_stream import Bits, bind_file, obj, prop  # noqa: E402

CLASS_XML = """<Objects>
  <Class Name="class Item">
    <Property Name="m_id" Type="unsigned int" Flags="7"/>
    <Property Name="m_name" Type="std::string" Flags="7"/>
    <Property Name="m_weight" Type="float" Flags="7"/>
    <Property Name="m_count" Type="int" Flags="7"/>
    <Property Name="m_flag" Type="bool" Flags="7"/>
    <Property Name="m_pos" Type="class Vector3D" Flags="7"/>
    <Property Name="m_values" Type="int" Flags="7" Container="Vector"/>
  </Class>
  <Class Name="class Bag">
    <Property Name="m_items" Type="class Item*" Flags="7" Container="Vector"/>
  </Class>
</Objects>
"""


def best(fn, repeat: int) -> float:
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def report(name: str, ours: float, reference: float) -> None:
    print(f"{name:8s} ours {ours * 1e3:9.2f} ms   reference {reference * 1e3:9.2f} ms   ratio {ours / reference:6.2f}")


def item_stream(i: int) -> Bits:
    h = zuclass.hash_field_type
    return obj(
        zuclass.vel_hash_string("class Item"),
        prop(h("m_id", "unsigned int"), Bits().u(i, 32)),
        prop(h("m_name", "std::string"), Bits().string(f"item number {i}")),
        prop(h("m_weight", "float"), Bits().f32(i * 0.25)),
        prop(h("m_count", "int"), Bits().i(-i, 32)),
        prop(h("m_flag", "bool"), Bits().u(i & 1, 1)),
        prop(h("m_pos", "class Vector3D"), Bits().f32(1.0).f32(2.0).f32(3.0)),
        prop(h("m_values", "int"), Bits().u(4, 32).u(1, 32).u(2, 32).u(3, 32).u(4, 32)),
    )


def plain_item(i: int) -> dict:
    return {
        "m_id": i,
        "m_name": f"item number {i}",
        "m_weight": i * 0.25,
        "m_count": -i,
        "m_flag": bool(i & 1),
        "m_pos": {"x": 1.0, "y": 2.0, "z": 3.0},
        "m_values": [1, 2, 3, 4],
        "__unknownfields__": {},
    }


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--scale", type=int, default=20000, help="items in the large object")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        folder = Path(tmp)
        (folder / "classes.xml").write_text(CLASS_XML)
        zuclass.convert_xml_to_cdb(str(folder / "classes.xml"), str(folder / "classes.cdb"))
        table = zuclass.load_classes(str(folder / "classes.cdb"))
        reader = zuclass.ZUBinaryFileReader(table)

        items = Bits().u(args.scale, 32)
        for i in range(args.scale):
            items.extend(item_stream(i))
        bag = obj(zuclass.vel_hash_string("class Bag"), prop(zuclass.hash_field_type("m_items", "class Item*"), items))
        path = folder / "bag.bin"
        path.write_bytes(bind_file(bag.to_bytes()))

        plain = {"m_items": [plain_item(i) for i in range(args.scale)], "__unknownfields__": {}}
        pickled = pickle.dumps(plain, protocol=pickle.HIGHEST_PROTOCOL)
        report("read", best(lambda: reader.read_file(str(path)), args.repeat), best(lambda: pickle.loads(pickled), args.repeat))

        decoded = reader.read_file(str(path))
        writer = zuclass.ZUBinaryFileWriter(table)
        if writer.to_bytes(decoded) != path.read_bytes():
            raise SystemExit("write: the bytes written differ from the file read")
        report("write", best(lambda: writer.to_bytes(decoded), args.repeat),
               best(lambda: reader.read_file(str(path)), args.repeat))

        report("json", best(decoded.to_json, args.repeat), best(lambda: json.dumps(plain), args.repeat))

        # A large dump: the same classes many times over under other names.
        big_xml = "<Objects>" + "".join(
            CLASS_XML.replace("<Objects>", "").replace("</Objects>", "").replace('"class Item"', f'"class Item{i}"')
            for i in range(max(1, args.scale // 20))
        ) + "</Objects>"
        (folder / "big.xml").write_text(big_xml)
        out = folder / "big.cdb"

        def convert() -> None:
            out.unlink(missing_ok=True)
            zuclass.convert_xml_to_cdb(str(folder / "big.xml"), str(out))

        def expat_only() -> None:
            p = xml.parsers.expat.ParserCreate(namespace_separator="|")
            p.StartElementHandler = lambda name, attrs: None
            p.Parse(big_xml, True)

        report("convert", best(convert, args.repeat), best(expat_only, args.repeat))
        convert()
        report("load", best(lambda: zuclass.load_classes(str(out)), args.repeat), best(out.read_bytes, args.repeat))


if __name__ == "__main__":
    main()
