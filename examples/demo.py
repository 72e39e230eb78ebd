"""The main road of zuclass on a small made-up game.

Writes a class-definition dump, converts it into a class database, loads
it, writes one object file the way the game stores objects, reads it back
and prints it as JSON and XML, then changes a field and writes the object
back. Everything happens in a temporary folder.
"""

import struct
import tempfile
import zlib
from pathlib import Path

import zuclass

CLASSES = """<Objects>
  <Class Name="class Creature">
    <Property Name="m_name" Type="std::string" Flags="7"/>
    <Property Name="m_health" Type="int" Flags="7" Default="100"/>
    <Property Name="m_position" Type="class Vector3D" Flags="7"/>
    <Property Name="m_tags" Type="std::string" Flags="7" Container="Vector"/>
  </Class>
</Objects>
"""


def property_record(field_name: str, type_name: str, data: bytes) -> bytes:
    field_hash = zuclass.hash_field_type(field_name, type_name)
    return struct.pack("<II", 64 + 8 * len(data), field_hash) + data


def string(text: str) -> bytes:
    return struct.pack("<H", len(text)) + text.encode()


def creature_file() -> bytes:
    body = b"".join(
        [
            property_record("m_name", "std::string", string("Wolf")),
            property_record("m_health", "int", struct.pack("<i", 42)),
            property_record("m_position", "class Vector3D", struct.pack("<fff", 1.5, 0.0, -2.25)),
            property_record("m_tags", "std::string", struct.pack("<I", 2) + string("wild") + string("grey")),
        ]
    )
    stream = struct.pack("<II", zuclass.vel_hash_string("class Creature"), 32 + 8 * len(body)) + body
    # "BINd", options 0x8 (a compression marker follows), marker 1, size, zlib body.
    return b"BINd" + struct.pack("<IBi", 0x8, 1, len(stream)) + zlib.compress(stream)


with tempfile.TemporaryDirectory() as folder:
    folder = Path(folder)
    (folder / "classes.xml").write_text(CLASSES)
    zuclass.convert_xml_to_cdb(str(folder / "classes.xml"), str(folder / "classes.cdb"))
    table = zuclass.load_classes(str(folder / "classes.cdb"))

    (folder / "wolf.bin").write_bytes(creature_file())
    wolf = zuclass.ZUBinaryFileReader(table).read_file(str(folder / "wolf.bin"))

    print(wolf.class_name(), "health", wolf.m_health, "at", wolf.m_position)
    print(wolf.to_json())
    print(wolf.to_xml())
    print("a fresh one:", table.create_class("class Creature"))

    # Read, modify, write: the file keeps its compression and options.
    wolf.m_health = 7
    zuclass.ZUBinaryFileWriter(table).write_file(wolf, str(folder / "wolf.bin"))
    again = zuclass.ZUBinaryFileReader(table).read_file(str(folder / "wolf.bin"))
    print("written back:", again.m_name, "health", again.m_health)
