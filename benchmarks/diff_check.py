"""`zuclass diff` on the benchmark data set against a copy with planted
changes: reports exactly those changes, and how long the command took.

    python benchmarks/diff_check.py

Uses the data set of benchmarks/dataset.py (made if missing). The planted
changes cover every kind the diff reports: a class removed and one added,
a base class changed, a field added, removed, retyped and reflagged, enum
options added and renumbered.
"""

from __future__ import annotations

import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import zuclass  # noqa: E402
from dataset import DEFAULT_FOLDER, build  # noqa: E402


def plant(root: ET.Element) -> list[str]:
    """Changes the definitions in place; returns the lines the diff must print."""
    classes = {c.get("Name"): c for c in root.iter("Class")}
    used = {c.get("Base") for c in classes.values()} | {p.get("Type") for p in root.iter("Property")}
    leaf = max((n for n in classes if n not in used), key=lambda n: int(n.split("C")[-1]))
    root.remove(classes[leaf])
    planted = ET.SubElement(root, "Class", Name="class Planted")
    ET.SubElement(planted, "Property", Name="m_planted", Type="int", Flags="7")

    first = classes["class C0"]
    props = {p.get("Name"): p for p in first.iter("Property")}
    retyped = next(p for p in first.iter("Property") if p.get("Type") == "double" and p.get("Container") is None)
    retyped.set("Type", "float")
    reflagged = next(p for p in first.iter("Property") if p.get("Type") == "unsigned int" and p.find("Enum") is None
                     and p is not retyped)
    old_flags = int(reflagged.get("Flags"))
    reflagged.set("Flags", str(old_flags | 0x40))  # DEPRECATED
    removed = next(p for p in first.iter("Property") if p.get("Type") == "short")
    removed_line = f"- class C0.{removed.get('Name')}: "
    first.remove(removed)
    ET.SubElement(classes["class C1"], "Property", Name="m_added", Type="unsigned char", Flags="3")
    rebased = classes["class C4"]
    rebased.set("Base", "class C0")

    enum = next(e for e in root.iter("Enum") if e.get("Name") == "enum E42")
    options = enum.findall("Option")
    old_value = options[1].get("Value")
    options[1].set("Value", "77")
    ET.SubElement(enum, "Option", Name="E42_PLANTED", Value="99")

    def flags(word: int) -> str:
        return str(zuclass.FieldFlags(word))[len("FieldFlags("):-1]

    return [
        "+ class Planted",
        f"- {leaf}",
        "~ class C4: base class C3 -> class C0",
        f"~ class C0.{retyped.get('Name')}: F64 -> F32",
        f"~ class C0.{reflagged.get('Name')}: [{flags(old_flags)}] -> [{flags(old_flags | 0x40)}]",
        removed_line,
        "+ class C1.m_added: U8 [SAVE | COPY]",
        f"~ enum E42.{options[1].get('Name')}: {old_value} -> 77",
        "+ enum E42.E42_PLANTED = 99",
    ]


def main() -> int:
    folder = build(DEFAULT_FOLDER)
    with tempfile.TemporaryDirectory() as work:
        tree = ET.parse(folder / "classes.xml")
        expected = plant(tree.getroot())
        planted_xml, planted_db = Path(work, "planted.xml"), Path(work, "planted.cdb")
        tree.write(planted_xml, encoding="UTF-8", xml_declaration=True)
        zuclass.convert_xml_to_cdb(str(planted_xml), str(planted_db))
        start = time.perf_counter()
        run = subprocess.run([sys.executable, "-m", "zuclass_cli", "diff", str(folder / "classes.cdb"),
                              str(planted_db)], capture_output=True, text=True)
        took = time.perf_counter() - start
    lines = sorted(run.stdout.splitlines()[2:])
    # The removed field's type and flags are whatever the data set gave it.
    matched = sorted(next((line for line in lines if line.startswith(e)), e) for e in expected)
    ok = run.returncode == 1 and lines == matched and len(lines) == len(expected)
    print("\n".join(run.stdout.splitlines()))
    print(f"{'exactly the planted changes' if ok else 'NOT the planted changes'}; "
          f"zuclass diff took {took * 1e3:.0f} ms (5,000 classes each side, interpreter start included)")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
