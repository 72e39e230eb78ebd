"""A small pure-Python codec for class database ("zucdb") files.

`decode` turns a file into plain data with every name resolved, so tests can
check what a file holds without caring about string-table positions or
record order; `encode` builds files from hand-made tables, including broken
ones, to exercise the module's reader.

Conventions of the plain data:

- names are `str`, or None for "no name" (index 0xFFFFFFFF or one beyond the
  string table). When encoding, an `int` name is written as that raw index.
- a field type is a tuple: the kind name and its payload values, e.g.
  ("U32",), ("BitInt", 24), ("SerializeMap", h1, h2). When encoding, the
  kind may also be a raw file id (an int), to write ids the reader rejects.
- a default is (variant, payload): ("U32", 5), ("Bool", True),
  ("String", "x"), ("Vector3D", (0.0, 0.0, 0.0)), ("Color", (r, g, b, a)),
  ("UUniqueID", b"16 bytes..."), ("Enum", -1). The variant is the one the
  reader makes for the field's kind. When encoding, `bytes` are written
  as they are after the default-present byte.
"""

from __future__ import annotations

import struct
from dataclasses import dataclass, field as dc_field
from pathlib import Path

MAGIC = b"zucdb"
NO_NAME = 0xFFFFFFFF

KINDS = [
    "Unknown", "U8", "I8", "U16", "I16", "U32", "I32", "U64", "I64", "F32", "F64", "Bool",
    "String", "WString", "Gid", "BitInt", "Vector3D", "PointFloat", "PointInt", "PointUInt",
    "RectFloat", "RectInt", "RectUInt", "Matrix3x3", "SizeInt", "SizeFloat", "SizeUInt",
    "UUniqueID", "Color", "Enum", "BitFlags", "Class", "SerializeMap", "SerializePair",
    "QuorinNameIndices",
]

# File id of each kind: the rectangles sit at 32..34, the kinds from
# Matrix3x3 on three below their ordinal.
FILE_ID = {kind: ordinal for ordinal, kind in enumerate(KINDS[:20])}
FILE_ID.update({"RectFloat": 32, "RectInt": 33, "RectUInt": 34})
FILE_ID.update({kind: ordinal - 3 for ordinal, kind in enumerate(KINDS) if ordinal >= 23})
KIND_OF_ID = {v: k for k, v in FILE_ID.items()}

PAYLOAD = {"BitInt": "B", "Enum": "I", "BitFlags": "I", "Class": "I", "SerializeMap": "II", "SerializePair": "II"}

# Fixed-size default encodings by field kind (struct format).
SCALAR = {
    "U8": "B", "I8": "b", "U16": "H", "I16": "h", "U32": "I", "I32": "i", "U64": "Q", "I64": "q",
    "F32": "f", "F64": "d", "BitInt": "Q", "Gid": "Q", "Enum": "i", "BitFlags": "i",
}
COMPOSITE = {
    "Vector3D": "3f", "PointFloat": "2f", "PointInt": "2i", "PointUInt": "2I", "RectFloat": "4f",
    "RectInt": "4i", "RectUInt": "4I", "Matrix3x3": "9f", "SizeInt": "2i", "SizeFloat": "2f",
    "SizeUInt": "2I", "Color": "4B",
}
NO_DEFAULT = {"Class", "SerializeMap", "SerializePair", "QuorinNameIndices"}

# TypedInt kinds: 0 U8, 1 I8, 2 U16, 3 I16, 4 U32, 5 I32.
INT_KIND = ["B", "b", "H", "h", "I", "i"]


@dataclass
class Field:
    name: str | int | None = None
    hash: int = 0
    flags: int = 0
    type: tuple = ("Unknown",)
    container: int = 0
    storage: int = 0
    default: tuple | bytes | None = None
    server_only: bool | int = False
    present: int | None = None  # encoding only: the default-present byte; None derives it


@dataclass
class Class:
    id: int
    name: str | int | None = None
    base: int = 0
    server_only: bool | int = False
    fields: list[Field] = dc_field(default_factory=list)


@dataclass
class Enum:
    id: int
    name: str | int | None = None
    kind: int = 4
    value: int = 0
    options: list[tuple] = dc_field(default_factory=list)  # (name, value)


@dataclass
class BitFlags:
    kind: int = 4
    value: int = 0
    options: list[tuple] = dc_field(default_factory=list)


@dataclass
class Database:
    edition: int = 0
    classes: list[Class] = dc_field(default_factory=list)
    enums: list[Enum] = dc_field(default_factory=list)
    bit_flags: list[BitFlags] = dc_field(default_factory=list)
    # Encoding writes these first (repeats included), then every other name
    # in use in order of first use.
    strings: list[str] | None = None
    magic: bytes = MAGIC

    def class_named(self, name: str) -> Class:
        (found,) = [c for c in self.classes if c.name == name]
        return found

    def enum_named(self, name: str) -> Enum:
        (found,) = [e for e in self.enums if e.name == name]
        return found

    def semantic(self) -> dict:
        """The contents as the reader sees them: classes and enums keyed by
        id (a later record replaces an earlier one), names resolved, the
        string table and record order left out."""
        return {
            "edition": self.edition,
            "classes": {c.id: c for c in self.classes},
            "enums": {e.id: e for e in self.enums},
            "bit_flags": list(self.bit_flags),
        }


# ------------------------------------------------------------------ decoding


class Reader:
    def __init__(self, data: bytes):
        self.data = data
        self.pos = 0

    def take(self, n: int) -> bytes:
        if self.pos + n > len(self.data):
            raise EOFError(f"short file at {self.pos}")
        chunk = self.data[self.pos : self.pos + n]
        self.pos += n
        return chunk

    def unpack(self, fmt: str):
        values = struct.unpack("<" + fmt, self.take(struct.calcsize("<" + fmt)))
        return values if len(values) > 1 else values[0]


def _narrow(kind: int, raw: int) -> int:
    return struct.unpack("<" + INT_KIND[kind], struct.pack("<I", raw)[: struct.calcsize(INT_KIND[kind])])[0]


def _decode_default(r: Reader, kind: str):
    if kind in ("Unknown",) or kind in NO_DEFAULT:
        return None
    if kind == "Bool":
        return ("Bool", r.unpack("B") != 0)
    if kind == "String":
        return ("String", r.take(r.unpack("B")).decode("utf-8", "surrogateescape"))
    if kind == "WString":
        count = r.unpack("B")
        return ("WString", r.take(2 * count).decode("utf-16-le"))
    if kind == "UUniqueID":
        return ("UUniqueID", r.take(16))
    if kind in SCALAR:
        variant = "Enum" if kind in ("Enum", "BitFlags") else kind
        return (variant, r.unpack(SCALAR[kind]))
    return (kind, tuple(struct.unpack("<" + COMPOSITE[kind], r.take(struct.calcsize("<" + COMPOSITE[kind])))))


def decode(data: bytes) -> Database:
    r = Reader(data)
    if r.take(5) != MAGIC:
        raise ValueError("bad magic")
    db = Database(edition=r.unpack("B"), strings=[])
    for _ in range(r.unpack("I")):
        db.strings.append(r.take(r.unpack("B")).decode("utf-8", "surrogateescape"))

    def name(index: int):
        return db.strings[index] if index < len(db.strings) else None

    for _ in range(r.unpack("I")):
        cid, cname, base, server_only, count = r.unpack("IIIBB")
        cls = Class(cid, name(cname), base, server_only != 0)
        for _ in range(count):
            fhash, fname, flags, f_server_only, type_id = r.unpack("IIIBB")
            kind = KIND_OF_ID[type_id]
            payload = r.unpack(PAYLOAD[kind]) if kind in PAYLOAD else ()
            ftype = (kind, *payload) if isinstance(payload, tuple) else (kind, payload)
            container, storage, present = r.unpack("BBB")
            default = _decode_default(r, kind) if present else None
            cls.fields.append(
                Field(name(fname), fhash, flags, ftype, container, storage, default, f_server_only != 0)
            )
        db.classes.append(cls)

    def definition_body():
        kind, value, count = r.unpack("BIH")
        options = []
        for _ in range(count):
            oname, ovalue = r.unpack("II")
            options.append((name(oname), _narrow(kind, ovalue)))
        return kind, _narrow(kind, value), options

    for _ in range(r.unpack("I")):
        eid, ename = r.unpack("II")
        db.enums.append(Enum(eid, name(ename), *definition_body()))
    for _ in range(r.unpack("I")):
        db.bit_flags.append(BitFlags(*definition_body()))
    if r.pos != len(data):
        raise ValueError(f"{len(data) - r.pos} bytes after the last section")
    return db


def read(path) -> Database:
    return decode(Path(path).read_bytes())


# ------------------------------------------------------------------ encoding


def _names_in_use(db: Database) -> list[str]:
    seen: dict[str, None] = {}

    def use(name):
        if isinstance(name, str):
            seen.setdefault(name)

    for c in db.classes:
        use(c.name)
        for f in c.fields:
            use(f.name)
    for e in db.enums:
        use(e.name)
        for o in e.options:
            use(o[0])
    for b in db.bit_flags:
        for o in b.options:
            use(o[0])
    return list(seen)


def _encode_default(kind: str, default) -> bytes:
    variant, value = default
    if kind == "Bool":
        return struct.pack("<B", 1 if value else 0)
    if kind == "String":
        data = value.encode("utf-8")
        return struct.pack("<B", len(data)) + data
    if kind == "WString":
        data = value.encode("utf-16-le")
        return struct.pack("<B", len(data) // 2) + data
    if kind == "UUniqueID":
        return bytes(value)
    if kind in SCALAR:
        return struct.pack("<" + SCALAR[kind], value)
    if kind in COMPOSITE:
        return struct.pack("<" + COMPOSITE[kind], *value)
    raise ValueError(f"no default encoding for {kind}")


def encode(db: Database) -> bytes:
    strings = list(db.strings or [])
    strings += [name for name in _names_in_use(db) if name not in strings]

    def index(name) -> int:
        if name is None:
            return NO_NAME
        if isinstance(name, int):
            return name
        return strings.index(name)

    out = bytearray(db.magic)
    out += struct.pack("<B", db.edition)
    out += struct.pack("<I", len(strings))
    for s in strings:
        data = s.encode("utf-8")
        out += struct.pack("<B", len(data)) + data
    out += struct.pack("<I", len(db.classes))
    for c in db.classes:
        out += struct.pack("<IIIBB", c.id, index(c.name), c.base, int(c.server_only), len(c.fields))
        for f in c.fields:
            kind, *payload = f.type
            type_id = kind if isinstance(kind, int) else FILE_ID[kind]
            kind_name = KIND_OF_ID.get(type_id, "")
            out += struct.pack("<IIIBB", f.hash, index(f.name), f.flags, int(f.server_only), type_id)
            if kind_name in PAYLOAD:
                out += struct.pack("<" + PAYLOAD[kind_name], *payload)
            present = f.present if f.present is not None else int(f.default is not None)
            out += struct.pack("<BBB", f.container, f.storage, present)
            if isinstance(f.default, (bytes, bytearray)):
                out += f.default
            elif f.default is not None:
                out += _encode_default(kind_name, f.default)

    def body(kind, value, options):
        fmt = INT_KIND[kind] if kind < len(INT_KIND) else "I"
        widen = lambda v: struct.unpack("<I", struct.pack("<i" if fmt.islower() else "<I", v))[0]
        out.extend(struct.pack("<BIH", kind, widen(value), len(options)))
        for oname, ovalue in options:
            out.extend(struct.pack("<II", index(oname), widen(ovalue)))

    out += struct.pack("<I", len(db.enums))
    for e in db.enums:
        out += struct.pack("<II", e.id, index(e.name))
        body(e.kind, e.value, e.options)
    out += struct.pack("<I", len(db.bit_flags))
    for b in db.bit_flags:
        body(b.kind, b.value, b.options)
    return bytes(out)


def write(path, db: Database) -> Path:
    Path(path).write_bytes(encode(db))
    return Path(path)
