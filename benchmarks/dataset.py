"""A game-sized synthetic data set for the benchmarks, made the same way
every time (fixed seeds, our own encoders).

    python benchmarks/dataset.py [--folder DIR]

writes, unless already there, into DIR (default: ~/.cache/zuclass-bench,
outside the repository):

  classes.xml   a class-definition dump of 5,000 classes (inheritance chains
                of ten, every type family, enums and bit flags, pointers,
                containers, objects held by value, three levels of classes
                holding objects) and classes.cdb from it
  small/        2,000 object files of 0.5 to 4 KB, a quarter compressed,
                with every option combination
  large.bin     one object file of about 10 MB: a wide list of objects, some
                nested deep
  poi.dat       a points-of-interest table of about 4.5 MB
  zone.nav      a zone navigation graph of about 2.7 MB

The objects are made with create_class, filled with random values and
written with ZUBinaryFileWriter, so they decode exactly as written.
"""

from __future__ import annotations

import argparse
import random
import sys
from pathlib import Path
from xml.sax.saxutils import quoteattr

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests"))

import zuclass  # noqa: E402
from support import game_files as gf  # noqa: E402

VERSION = 1  # change when the data set changes
DEFAULT_FOLDER = Path.home() / ".cache" / "zuclass-bench"
CLASSES = 5000
ENUMS = 300
SMALL_FILES = 2000
# Classes below LEAVES hold no objects, those below MIDDLE only leaves, the
# rest only classes below MIDDLE.
LEAVES = 200
MIDDLE = 1000
BITS = 0x100000

SCALARS = ["unsigned char", "char", "unsigned short", "short", "unsigned int", "int", "unsigned __int64",
           "__int64", "float", "double", "bool", "std::string", "std::wstring", "gid", "bui5", "u24"]
BUILTINS = ["class Vector3D", "class Point<float>", "class Point<int>", "class Point<unsigned int>",
            "class Rect<float>", "class Rect<int>", "class Rect<unsigned int>", "class Matrix3x3",
            "class Size<int>", "class Size<float>", "class Size<unsigned int>", "class UUniqueID", "class Color"]


def enum_xml(name: str | None, count: int) -> tuple[str, list[str]]:
    """An Enum element (bit flags without a name) and its option names."""
    prefix = name.split()[-1] if name else "F"
    names = [f"{prefix}_V{k}" for k in range(count)]
    options = "".join(f'<Option Name="{n}" Value="{1 << k if name is None else k}"/>' for k, n in enumerate(names))
    return (f"<Enum Name={quoteattr(name)}>" if name else "<Enum>") + options + "</Enum>", names


class Field:
    def __init__(self, name: str, type_name: str, listed: bool, options: list[str] | None = None,
                 target: int | None = None) -> None:
        self.name, self.type_name, self.listed, self.options, self.target = name, type_name, listed, options, target


def class_xml(rng: random.Random) -> tuple[str, list[list[Field]]]:
    """The dump and what each class holds: class i derives from i - 1
    unless i is a multiple of ten."""
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<Objects>\n']
    enums: dict[int, list[str]] = {}
    schema: list[list[Field]] = []
    for c in range(CLASSES):
        base = f' Base="class C{c - 1}"' if c % 10 else ""
        parts.append(f'<Class Name="class C{c}"{base}>\n')
        fields = []
        for f in range(rng.randint(16, 96)):
            roll = rng.random()
            listed = rng.random() < 0.25
            flags = str(rng.choice([7, 3, 0x21, 0x401]))
            inner, options, target = "", None, None
            if roll < 0.45:
                type_name = rng.choice(SCALARS)
            elif roll < 0.6:
                type_name = rng.choice(BUILTINS)
            elif roll < 0.72:
                e = rng.randrange(ENUMS)
                type_name = f"enum E{e}"
                if e not in enums:
                    inner, enums[e] = enum_xml(type_name, rng.randint(3, 12))
                options = enums[e]
            elif roll < 0.8 or c < LEAVES:
                type_name, flags = "unsigned int", str(BITS | 7)
                inner, options = enum_xml(None, rng.randint(2, 8))
            else:
                # Objects of classes a level down, by pointer, shared or by
                # value: create_class fills every such field with a default
                # object, so the levels keep those trees small.
                target = rng.randrange(LEAVES if c < MIDDLE else MIDDLE)
                type_name = rng.choice([f"class C{target}*", f"class SharedPointer<class C{target}>",
                                        f"class C{target}"])
            name = f"m_field{f}"
            fields.append(Field(name, type_name, listed, options, target))
            attrs = f'Name="{name}" Type={quoteattr(type_name)} Flags="{flags}"'
            attrs += ' Container="Vector"' if listed else ""
            parts.append(f"  <Property {attrs}>{inner}</Property>\n" if inner else f"  <Property {attrs}/>\n")
        schema.append(fields)
        parts.append("</Class>\n")
    parts.append("</Objects>\n")
    return "".join(parts), schema


F32S = [0.0, 0.5, -1.25, 3.0, 1024.0, 0.1]


class Filler:
    """Objects of the data set's classes with random values of every kind."""

    def __init__(self, rng: random.Random, table, schema: list[list[Field]]) -> None:
        self.rng, self.table, self.schema = rng, table, schema

    def scalar(self, type_name: str):
        rng = self.rng
        if type_name in ("float", "double"):
            return rng.choice(F32S) * rng.randint(-100, 100)
        if type_name == "bool":
            return rng.random() < 0.5
        if type_name == "std::string":
            return "".join(rng.choice("abcdefghij klmnop_") for _ in range(rng.randint(0, 24)))
        if type_name == "std::wstring":
            return "".join(rng.choice("wolf \u00e9\u4e2d") for _ in range(rng.randint(0, 12)))
        if type_name in ("bui5",):
            return rng.randrange(32)
        if type_name in ("char", "short", "int", "__int64"):
            return rng.randint(-100, 100)
        return rng.randrange(1 << 16) if type_name != "unsigned char" else rng.randrange(256)

    def builtin(self, type_name: str):
        rng = self.rng
        f = lambda: rng.choice(F32S)  # noqa: E731
        i = lambda: rng.randrange(1000)  # noqa: E731
        return {
            "class Vector3D": lambda: zuclass.Vector3D(f(), f(), f()),
            "class Point<float>": lambda: zuclass.PointFloat(f(), f()),
            "class Point<int>": lambda: zuclass.PointInt(i(), i()),
            "class Point<unsigned int>": lambda: zuclass.PointUInt(i(), i()),
            "class Rect<float>": lambda: zuclass.RectFloat(f(), f(), f(), f()),
            "class Rect<int>": lambda: zuclass.RectInt(i(), i(), i(), i()),
            "class Rect<unsigned int>": lambda: zuclass.RectUInt(i(), i(), i(), i()),
            "class Matrix3x3": lambda: zuclass.Matrix3x3([[f(), f(), f()] for _ in range(3)]),
            "class Size<int>": lambda: zuclass.SizeInt(i(), i()),
            "class Size<float>": lambda: zuclass.SizeFloat(f(), f()),
            "class Size<unsigned int>": lambda: zuclass.SizeUInt(i(), i()),
            "class UUniqueID": lambda: zuclass.UUniqueID(bytes(rng.randrange(256) for _ in range(16))),
            "class Color": lambda: zuclass.Color(i() % 256, i() % 256, i() % 256, 255),
        }[type_name]()

    def value(self, field: Field, depth: int, in_list: bool):
        if field.options is not None:
            return self.rng.choice(field.options)
        if field.target is not None:
            by_value = "*" not in field.type_name and "SharedPointer" not in field.type_name
            if depth >= 3 or (not (in_list and by_value) and self.rng.random() < 0.3):
                return None
            return self.make(field.target, depth + 1)
        if field.type_name in BUILTINS:
            return self.builtin(field.type_name)
        return self.scalar(field.type_name)

    def make(self, c: int, depth: int = 0):
        obj = self.table.create_class(f"class C{c}")
        for field in self.schema[c]:
            if field.listed:
                count = 0 if depth >= 3 and field.target is not None else self.rng.randint(0, 4)
                setattr(obj, field.name, [self.value(field, depth, True) for _ in range(count)])
            else:
                setattr(obj, field.name, self.value(field, depth, False))
        return obj


def build(folder: Path) -> Path:
    folder.mkdir(parents=True, exist_ok=True)
    stamp = folder / f"complete-v{VERSION}"
    if stamp.exists():
        return folder
    rng = random.Random(20261212)
    text, schema = class_xml(rng)
    xml = folder / "classes.xml"
    xml.write_text(text, encoding="utf-8")
    cdb = folder / "classes.cdb"
    cdb.unlink(missing_ok=True)
    zuclass.convert_xml_to_cdb(str(xml), str(cdb))
    table = zuclass.load_classes(str(cdb))
    writer = zuclass.ZUBinaryFileWriter(table)
    filler = Filler(rng, table, schema)

    small = folder / "small"
    small.mkdir(exist_ok=True)
    # Small files come from the classes with fewer fields.
    modest = [c for c in range(CLASSES) if len(schema[c]) <= 40]
    made = 0
    while made < SMALL_FILES:
        data = writer.to_bytes(filler.make(rng.choice(modest), 2), rng.choice([0, 2, 4, 6]), rng.random() < 0.25)
        if 500 <= len(data) <= 4096:
            (small / f"object{made:04}.bin").write_bytes(data)
            made += 1

    # The large file: a class with a list of objects held by pointer, filled
    # with objects of many classes (some nested deep) up to about 10 MB.
    holder, field = next((c, f) for c in range(CLASSES) for f in schema[c]
                         if f.listed and f.target is not None and "*" in f.type_name)
    items, size = [], 0
    while size < 10_000_000:
        item = filler.make(rng.randrange(CLASSES))
        items.append(item)
        size += len(writer.to_bytes(item, 0, False))
    root = table.create_class(f"class C{holder}")
    setattr(root, field.name, items)
    (folder / "large.bin").write_bytes(writer.to_bytes(root, 0, False))

    nodes = [(rng.uniform(-5e3, 5e3), rng.uniform(-5e3, 5e3), rng.uniform(0, 500), i & 0xFFFF)
             for i in range(140_000)]
    edges = [(rng.randrange(65535), rng.randrange(65535)) for _ in range(140_000)]
    (folder / "zone.nav").write_bytes(gf.compress(gf.zone_nav(nodes, edges)))

    zones = [f"Zone/Area{z}/Sub{z % 7}" for z in range(3000)]
    goals = [gf.goal(g, rng.randrange(2), rng.randrange(3000), rng.randrange(1 << 40),
                     (rng.uniform(-1e4, 1e4), rng.uniform(-1e4, 1e4), rng.uniform(0, 300)), rng.randrange(2),
                     rng.randrange(2)) for g in range(60_000)]
    interactive = [(rng.randrange(3000), [rng.randrange(1 << 40) for _ in range(rng.randint(1, 12))])
                   for _ in range(20_000)]
    teleporters = [(rng.randrange(3000), [(f"Dest{t}", (rng.uniform(-1e3, 1e3), 0.0, rng.uniform(-1e3, 1e3)))
                                          for t in range(rng.randint(1, 5))]) for _ in range(8_000)]
    adjectives = [(rng.randrange(1 << 40), [rng.randrange(1 << 16) for _ in range(rng.randint(1, 6))])
                  for _ in range(30_000)]
    mobs = [(rng.randrange(3000), f"Models/Mob{m}.nif") for m in range(15_000)]
    (folder / "poi.dat").write_bytes(gf.poi(zones, goals, interactive, teleporters, adjectives, mobs))

    stamp.write_text("complete\n")
    return folder


def run_alone(rows) -> None:
    """Runs a benchmark module's rows(folder, row, repeat) on its own, with
    --repeat N, printing each row as run.py does."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    def row(name, reference, ours, theirs, target):
        print(f"  {name:34s} {ours * 1e3:9.1f} ms vs {theirs * 1e3:9.1f} ms  ratio {ours / theirs:6.2f}  ({target})")

    rows(build(DEFAULT_FOLDER), row, args.repeat)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--folder", type=Path, default=DEFAULT_FOLDER)
    print(build(parser.parse_args().folder))


if __name__ == "__main__":
    main()
