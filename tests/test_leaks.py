"""Memory: repeating every entry point, failures included, does not grow the
process, and a class table with everything made from it is freed when its
last holder goes.

Native memory is measured with glibc's allocator statistics (bytes in use,
including large mapped blocks, or the sanitizer's when it replaces
the allocator), Python memory by the interpreter's count of
allocated blocks, and the resident size from /proc.
"""

import ctypes
import gc
import logging
import os
import sys

import pytest

import zuclass
from support import game_files as gf
from support.class_xml import document, enum, klass, prop as xprop, write
from support.object_stream import Bits, bind_file, null, obj, prop, stream
from support.workspace import SANITIZED
from zuclass import hash_field_type, vel_hash_string

pytestmark = pytest.mark.skipif(not sys.platform.startswith("linux"), reason="glibc allocator statistics")


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


_process = ctypes.CDLL(None)
_process.mallinfo2.restype = MallInfo2


def native_heap() -> int:
    # Under AddressSanitizer its allocator replaces glibc's and keeps its own count.
    sanitizer = getattr(_process, "__sanitizer_get_current_allocated_bytes", None)
    if sanitizer is not None:
        sanitizer.restype = ctypes.c_size_t
        return sanitizer()
    info = _process.mallinfo2()
    return info.uordblks + info.hblkhd


def resident() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


SCHEMA = document(
    klass("class Base", xprop("m_id.m_full", "u64", Default="7", Flags="7")),
    klass(
        "class Wolf",
        xprop("m_n", "unsigned int", Flags="7"),
        xprop("m_name", "std::string", Default="grey", Flags="7"),
        xprop("m_names", "std::wstring", Container="Vector", Flags="7"),
        xprop("m_kind", "enum Kind", enum("enum Kind", ("A", "1"), ("B", "2")), Flags="7"),
        xprop("m_pos", "class Vector3D", Flags="7"),
        xprop("m_child", "class Wolf*", Flags="7"),
        xprop("m_mask", "unsigned int", enum(None, ("X", "1"), ("Y", "2")), Flags=str(0x100000 | 7)),
        base="class Base",
    ),
    klass("class Loop", base="class Loop"),
    klass("class Broken", xprop("m_odd", "no such type")),
)
WOLF = vel_hash_string("class Wolf")


def wolf(child=None) -> Bits:
    return obj(
        WOLF,
        prop(hash_field_type("m_n", "unsigned int"), Bits().u(5, 32)),
        prop(hash_field_type("m_names", "std::wstring"), Bits().u(2, 32).wstring("a").wstring("b")),
        prop(hash_field_type("m_kind", "enum Kind"), Bits().u(2, 32)),
        prop(hash_field_type("m_child", "class Wolf*"), child if child is not None else null()),
        prop(0xDEADBEEF, Bits().u(1, 3)),
    )


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("leaks")
    paths = {"xml": write(folder / "defs.xml", SCHEMA), "cdb": folder / "defs.cdb"}
    zuclass.convert_xml_to_cdb(str(paths["xml"]), str(paths["cdb"]))
    body = stream(wolf(wolf()))
    contents = {
        "object": bind_file(body),
        "compressed": bind_file(body, flags=0x8, compressed=True, declared_size=len(body) + 50),
        "raw": body,
        "unknown": bind_file(stream(obj(0x1234, Bits().raw(b"abc")))),
        "cut": bind_file(body[:-5]),
        "bad_zlib": bind_file(body, flags=0x8, compressed=True, packed=b"not zlib"),
        "bad_cdb": b"zucdb\x00\xff",
        "bad_xml": b"<Classes><Class Name='a'><Property Name='m' Type='int' Flags='x'/></Class></Classes>",
        "nav": gf.compress(gf.zone_nav([(0.0, 1.0, 2.0, 0), (1.0, 1.0, 1.0, 1)], [(0, 1)])),
        "poi": gf.poi(zone_names=["Town"], goals=[gf.goal(1)], teleporters=[(1, [("Gate", (0.0, 0.0, 0.0))])]),
        "bad_poi": gf.poi(zone_names=["Town"])[:-2],
    }
    for name, data in contents.items():
        paths[name] = folder / name
        paths[name].write_bytes(data)
    paths["out"] = folder / "out.cdb"
    return paths


def expect_failure(call, *args, error=Exception):
    try:
        call(*args)
    except error:
        return
    raise AssertionError(f"{call} did not fail")


def exercise(p) -> None:
    """Every entry point once, with its usual failures."""
    s = {name: str(path) for name, path in p.items()}
    zuclass.convert_xml_to_cdb(s["xml"], s["out"], zuclass.Mode.Quorin)
    expect_failure(zuclass.convert_xml_to_cdb, s["xml"], s["out"], error=FileExistsError)
    os.unlink(s["out"])
    expect_failure(zuclass.convert_xml_to_cdb, s["bad_xml"], s["out"], error=OSError)
    zuclass.merge_cdb_defs(s["cdb"], s["cdb"], s["out"])
    os.unlink(s["out"])
    expect_failure(zuclass.merge_cdb_defs, s["cdb"], s["bad_cdb"], s["out"], error=OSError)
    expect_failure(zuclass.load_classes, s["bad_cdb"], error=OSError)
    expect_failure(zuclass.load_classes, 5, error=TypeError)

    table = zuclass.DynamicClassTable(s["cdb"])
    created = table.create_class("class Wolf")
    created.to_json(), created.to_xml(), str(created), repr(created), list(created)
    table.create_class("class Base").to_json()
    assert table.create_class_by_id(1) is None
    expect_failure(table.create_class, "class Broken", error=zuclass.InternalError)
    loop = table.create_class("class Loop")
    list(loop.base_class_iter()), loop.into_base(), loop.base_name()

    reader = zuclass.ZUBinaryFileReader(table)
    for name in ("object", "compressed"):
        o = reader.read_file(s[name])
        o.to_json(), o.to_xml(), o.class_name(), o.base_name(), list(o.base_class_iter())
        o.field_flags("m_n"), o.field_flags_by_index(0), o.has_unknown_fields(), o.unknown_fields()
        o.m_child.to_json()
        setattr(o, "m_id.m_full", 1)
        o.into_base().to_json()
        del o.m_n
        expect_failure(o.to_json, error=zuclass.InternalError)
    reader.read_raw_file(s["raw"], 0).to_xml()
    unknown = reader.read_file(s["unknown"])
    str(unknown), repr(unknown), unknown.data(), unknown.id()
    for name in ("cut", "bad_zlib", "missing"):
        expect_failure(reader.read_file, s.get(name, s["xml"] + ".missing"), error=OSError)
    assert reader.read_file(s["xml"]) is None
    for name in ("object", "compressed", "unknown"):
        reader.render_file(s[name]), reader.render_file(s[name], "jsonl"), reader.render_file(s[name], "xml")
    reader.render_bytes(p["object"].read_bytes(), "xml")
    for name in ("cut", "bad_zlib", "missing"):
        expect_failure(reader.render_file, s.get(name, s["xml"] + ".missing"), error=OSError)
    expect_failure(reader.render_bytes, b"", "yaml", error=ValueError)
    assert reader.render_file(s["xml"]) is None

    nav, poi = zuclass.parse_nav(s["nav"]), zuclass.parse_poi(s["poi"])
    nav.to_json(), poi.to_json(), nav.node_count, poi.goal_count
    expect_failure(zuclass.parse_poi, s["bad_poi"], error=OSError)
    expect_failure(zuclass.parse_nav, s["poi"], error=OSError)

    flags = zuclass.FieldFlags("SAVE | COPY")
    str(flags | zuclass.FieldFlags(8)), repr(flags), int(flags & 1)
    expect_failure(zuclass.FieldFlags, "NOT_A_FLAG", error=RuntimeError)
    zuclass.vel_hash_string("class Wolf"), zuclass.light_hash_string("x")
    zuclass.hash_field_type("m_n", "int", zuclass.Mode.Quorin)
    v = zuclass.Vector3D(1, 2, 3)
    v.x = 4.0
    str(v), repr(v), v == zuclass.Vector3D(4, 2, 3), str(zuclass.UUniqueID(bytes(16))), zuclass.Color(1, 2, 3, 4).r
    expect_failure(zuclass.Color, 1, 2, 3, 256, error=Exception)


@pytest.fixture
def quiet():
    # Records are built and handled (that path is exercised too) but kept
    # out of the test's output.
    logger = logging.getLogger("zuclass")
    handler = logging.NullHandler()
    logger.addHandler(handler)
    old = logger.propagate
    logger.propagate = False
    yield
    logger.propagate = old
    logger.removeHandler(handler)


def test_repeated_calls_do_not_grow_memory(files, quiet):
    def measure():
        gc.collect()
        return sys.getallocatedblocks(), native_heap(), resident()

    # Warm-up until every cache has its size: read buffers, interned keys,
    # the logging bridge's lookups, the interpreter's own tables.
    for _ in range(2000):
        exercise(files)
    before = measure()
    for _ in range(2000):
        exercise(files)
    grown = [after - start for after, start in zip(measure(), before)]
    # One leaked Python object per round would add 2000 blocks, one leaked
    # 32-byte native allocation 64 KiB.
    assert grown[0] < 500, grown
    assert grown[1] < 16 * 1024, grown
    assert grown[2] < 1024 * 1024 or SANITIZED, grown


# ------------------------------------------------------ last holders


@pytest.fixture(scope="module")
def big_table(tmp_path_factory):
    # Big enough that its native memory stands out from the noise.
    folder = tmp_path_factory.mktemp("big")
    classes = [klass(f"class C{i}", *(xprop(f"m_field{j}", "int", Flags="7") for j in range(20)),
                     base=f"class C{i - 1}" if i else None) for i in range(2000)]
    xml = write(folder / "big.xml", document(*classes))
    zuclass.convert_xml_to_cdb(str(xml), str(folder / "big.cdb"))
    target = folder / "c5.bin"
    target.write_bytes(bind_file(stream(obj(vel_hash_string("class C5")))))
    return str(folder / "big.cdb"), str(target)


HOLDERS = {
    "table": lambda table, reader, path: table,
    "reader": lambda table, reader, path: reader,
    "created object": lambda table, reader, path: table.create_class("class C1999"),
    "decoded object": lambda table, reader, path: reader.read_file(path),
    "base object": lambda table, reader, path: table.create_class("class C1").into_base(),
    "base iterator": lambda table, reader, path: table.create_class("class C1999").base_class_iter(),
}


@pytest.mark.parametrize("holder", HOLDERS)
def test_a_table_is_freed_with_its_last_holder(big_table, quiet, holder):
    cdb_path, object_path = big_table
    gc.collect()
    before = native_heap()
    table = zuclass.load_classes(cdb_path)
    reader = zuclass.ZUBinaryFileReader(table)
    last = HOLDERS[holder](table, reader, object_path)
    del table, reader
    gc.collect()
    loaded = native_heap() - before
    assert loaded > 1024 * 1024  # the table is still held
    del last
    gc.collect()
    assert native_heap() - before < loaded / 20
