"""Random and mutated object streams: the reader returns an object, an
UnknownClass or None, or raises OSError; it never crashes or hangs."""


import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import zuclass
from support.class_xml import document, klass, prop as xprop
from support.object_stream import Bits, bind_file, obj, prop, stream

TYPES = [
    "u8", "s16", "unsigned int", "s64", "float", "double", "bool", "std::string", "std::wstring", "gid",
    "bui5", "class Vector3D", "class Rect<int>", "class Matrix3x3", "class UUniqueID", "class Color",
    "class Node*", "class Node", "class Missing", "SerializeMap<int, int>", "bf4",
]


def field_name(i, container):
    return f"m_{i}{'_list' if container else ''}"


@pytest.fixture(scope="module")
def reader(tmp_path_factory):
    folder = tmp_path_factory.mktemp("robust")
    props = [
        xprop(field_name(i, c), t, Container="Vector" if c else "Static") for i, t in enumerate(TYPES) for c in (0, 1)
    ]
    (folder / "c.xml").write_text(document(klass("class Node", *props)))
    zuclass.convert_xml_to_cdb(str(folder / "c.xml"), str(folder / "c.cdb"))
    return zuclass.ZUBinaryFileReader(zuclass.load_classes(str(folder / "c.cdb"))), folder


def seed_stream():
    h = zuclass.hash_field_type
    node = zuclass.vel_hash_string("class Node")
    inner = obj(node, prop(h(field_name(0, 0), "u8"), Bits().u(3, 8)))
    return stream(
        obj(
            node,
            prop(h(field_name(0, 1), "u8"), Bits().u(2, 32).u(1, 8).u(2, 8)),
            prop(h(field_name(7, 0), "std::string"), Bits().string("abc")),
            prop(h(field_name(8, 0), "std::wstring"), Bits().wstring("hé")),
            prop(h(field_name(16, 1), "class Node*"), Bits().u(2, 32).extend(inner, inner)),
            prop(h(field_name(17, 0), "class Node"), Bits().u(0, 32)),
            prop(h(field_name(15, 0), "class Color"), Bits().raw(b"\x01\x02\x03\x04")),
            prop(0xDEADBEEF, Bits().raw(b"?")),
        )
    )


def read_all_ways(reader, folder, data):
    path = folder / "x.bin"
    for content, raw_options in [(data, 0), (data, 6), (bind_file(data, flags=8, compressed=True), None)]:
        path.write_bytes(content)
        try:
            if raw_options is None:
                result = reader.read_file(str(path))
            else:
                result = reader.read_raw_file(str(path), raw_options)
        except OSError:
            continue
        assert result is None or isinstance(result, zuclass.UnknownClass) or result.is_known()
        if result is not None and result.is_known():
            result.to_json()
            result.to_xml()


SETTINGS = settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])


@SETTINGS
@given(st.binary(max_size=300))
def test_random_bytes(reader, data):
    read_all_ways(*reader, data)


@SETTINGS
@given(st.data())
def test_mutated_streams(reader, data):
    seed = bytearray(seed_stream())
    for _ in range(data.draw(st.integers(1, 6))):
        at = data.draw(st.integers(0, len(seed) - 1))
        seed[at] = data.draw(st.integers(0, 255))
    cut = data.draw(st.integers(0, len(seed)))
    read_all_ways(*reader, bytes(seed[:cut] if data.draw(st.booleans()) else seed))


def test_the_seed_reads_in_full(reader):
    r, folder = reader
    (folder / "seed.bin").write_bytes(seed_stream())
    node = r.read_raw_file(str(folder / "seed.bin"))
    assert node.m_0_list == [1, 2]
    assert node.m_7 == "abc" and node.m_8 == "hé"
    assert [n.m_0 for n in node.m_16_list] == [3, 3]
    assert node.m_17.class_name() == "class Node"  # a null by-value child: a default object
    assert node.unknown_fields() == {0xDEADBEEF: b"?"}
