"""What changed between two objects (zuclass.diff_objects) and between two
versions of a folder of object files (zuclass diff --classes)."""

import json

import pytest

import zuclass
from support.class_xml import document, enum, klass, prop, write
from support.object_stream import Bits, bind_file, obj, prop as sprop, stream
from support.tables import from_xml
from support.workspace import run_command as run

SAVE = "8"


def field(name, type_text, container=None):
    return prop(name, type_text, Flags=SAVE, Container=container)


CLASSES = (
    enum("enum Kind", ("A", "1"), ("B", "2")),
    klass("class Item", field("m_damage", "int"), field("m_name", "std::string")),
    klass("class Sword", field("m_damage", "int"), field("m_name", "std::string"), base="class Item"),
    klass("class Bag", field("m_count", "int"), field("m_label", "std::string"), field("m_kind", "enum Kind"),
          field("m_main", "class Item*"), field("m_items", "class Item*", "Vector"),
          field("m_nums", "int", "Vector"), field("m_ratio", "float")),
)


@pytest.fixture(scope="module")
def table(tmp_path_factory):
    return from_xml(tmp_path_factory.mktemp("t"), *CLASSES)


def make(table, name="class Item", **values):
    o = table.create_class(name)
    for key, value in values.items():
        setattr(o, key, value)
    return o


def bag(table, **values):
    base = dict(m_count=3, m_label="x", m_kind="A", m_main=None, m_nums=[1, 2, 3, 4], m_ratio=0.5,
                m_items=[make(table, m_damage=d, m_name=n) for d, n in ((1, "a"), (2, "b"), (3, "c"))])
    base.update(values)
    return make(table, "class Bag", **base)


ITEM = {"__class__": "class Item", "m_damage": 9, "m_name": "x"}


@pytest.mark.parametrize("change, expected", [
    (dict(m_count=4), [{"field": "m_count", "old": 3, "new": 4}]),
    (dict(m_label="y"), [{"field": "m_label", "old": "x", "new": "y"}]),
    (dict(m_kind="B"), [{"field": "m_kind", "old": "A", "new": "B"}]),
    (dict(m_ratio=0.25), [{"field": "m_ratio", "old": 0.5, "new": 0.25}]),
    # nested: only the field that changed, at its path
    ("m_items[2].m_damage=7", [{"field": "m_items[2].m_damage", "old": 3, "new": 7}]),
    # an item inserted in the middle is one added item, not a change of every later one
    ("insert", [{"field": "m_items[1]", "new": ITEM}]),
    ("remove", [{"field": "m_items[1]", "old": {"__class__": "class Item", "m_damage": 2, "m_name": "b"}}]),
    # moved: removed where it was, added where it is
    (dict(m_nums=[1, 3, 2, 4]), [{"field": "m_nums[1]", "old": 2}, {"field": "m_nums[2]", "new": 2}]),
    (dict(m_nums=[1, 2, 3, 4, 5]), [{"field": "m_nums[4]", "new": 5}]),
    ("appear", [{"field": "m_main", "old": None, "new": ITEM}]),
    ("class", [{"field": "m_items[0]", "old_class": "class Item", "new_class": "class Sword",
                "old": {"__class__": "class Item", "m_damage": 1, "m_name": "a"},
                "new": {"__class__": "class Sword", "m_damage": 1, "m_name": "a"}}]),
    ("unknown", [{"field": "m_items[0].__unknownfields__[0x0000abcd]", "new": "0102ff"},
                 {"field": "__unknownfields__[0x00000007]", "old": "aa", "new": "ab"}]),
    ({}, []),
])
def test_each_kind_of_change(table, change, expected):
    old = bag(table)
    new = bag(table)
    if isinstance(change, dict):
        for key, value in change.items():
            setattr(new, key, value)
    elif change == "m_items[2].m_damage=7":
        new.m_items[2].m_damage = 7
    elif change == "insert":
        new.m_items = [new.m_items[0], make(table, m_damage=9, m_name="x"), *new.m_items[1:]]
    elif change == "remove":
        new.m_items = [new.m_items[0], new.m_items[2]]
    elif change == "appear":
        new.m_main = make(table, m_damage=9, m_name="x")
    elif change == "class":
        new.m_items = [make(table, "class Sword", m_damage=1, m_name="a"), *new.m_items[1:]]
    elif change == "unknown":
        old.__unknownfields__ = {7: b"\xaa"}
        new.__unknownfields__ = {7: b"\xab"}
        new.m_items[0].__unknownfields__ = {0xABCD: b"\x01\x02\xff"}
    assert zuclass.diff_objects(old, new) == expected
    # and back the other way
    flipped = zuclass.diff_objects(new, old)
    assert len(flipped) == len(expected)


def test_roots_none_unknown_class_and_wrong_types(table):
    item = make(table, m_damage=1, m_name="a")
    appeared = zuclass.diff_objects(None, item)
    assert appeared == [{"field": "", "old": None, "new": {"__class__": "class Item", "m_damage": 1, "m_name": "a"}}]
    assert zuclass.diff_objects(None, None) == []
    with pytest.raises(TypeError, match="'int' object cannot be converted to 'PyZUDynamicClass'"):
        zuclass.diff_objects(item, 3)


def test_objects_of_two_databases_compare_by_field_name(tmp_path):
    old_table = from_xml(tmp_path, klass("class Item", field("m_damage", "int"), field("m_name", "std::string"),
                                         field("m_weight", "int")))
    new_table = from_xml(tmp_path, klass("class Item", field("m_title", "std::string"), field("m_damage", "__int64"),
                                         field("m_weight", "float")))
    old = make(old_table, m_damage=10, m_name="axe", m_weight=3)
    new = make(new_table, m_damage=12, m_title="axe", m_weight=3.0)
    assert zuclass.diff_objects(old, new) == [
        {"field": "m_damage", "old": 10, "new": 12},
        {"field": "m_name", "old": "axe"},
        {"field": "m_weight", "old": 3, "new": 3.0},  # retyped: compared as rendered
        {"field": "m_title", "new": "axe"},
    ]


def test_long_lists_align(table):
    nums = list(range(3000))
    old = bag(table, m_nums=nums)
    new = bag(table, m_nums=nums[:1500] + [-1] + nums[1500:])
    assert zuclass.diff_objects(old, new) == [{"field": "m_nums[1500]", "new": -1}]


# ------------------------------------------------------------------ the command

BOX = zuclass.vel_hash_string("class Box")
H_N = zuclass.hash_field_type("m_n", "unsigned int")


def box(n, compressed=False):
    data = stream(obj(BOX, sprop(H_N, Bits().u(n, 32))))
    return bind_file(data, flags=0x8, compressed=True) if compressed else bind_file(data)


@pytest.fixture(scope="module")
def db(tmp_path_factory):
    folder = tmp_path_factory.mktemp("db")
    result = run("convert", write(folder / "classes.xml", document(klass("class Box", prop("m_n", "unsigned int")))),
                 folder / "classes.cdb")
    assert result.returncode == 0, result.stderr
    return folder / "classes.cdb"


@pytest.fixture
def versions(tmp_path):
    """Two versions: one file the same, one changed, one compressed now
    (other bytes, same value), one added, one removed, one damaged."""
    old, new = tmp_path / "old", tmp_path / "new"
    for side in (old, new):
        (side / "sub").mkdir(parents=True)
        (side / "same.bin").write_bytes(box(1))
    (old / "sub" / "hp.bin").write_bytes(box(10))
    (new / "sub" / "hp.bin").write_bytes(box(12))
    (old / "packed.bin").write_bytes(box(5))
    (new / "packed.bin").write_bytes(box(5, compressed=True))
    (old / "gone.bin").write_bytes(box(2))
    (new / "new.bin").write_bytes(box(3))
    (old / "cut.bin").write_bytes(box(4))
    (new / "cut.bin").write_bytes(box(4)[:-6])
    return old, new


@pytest.mark.parametrize("jobs", [1, 2])
def test_diff_folders_json(db, versions, jobs):
    result = run("diff", "--classes", db, *versions, "--format", "json", "-j", jobs)
    assert result.returncode == 1, result.stderr
    report = json.loads(result.stdout)
    assert report["same"] is False
    files = report["files"]
    assert [(f["path"], f["status"]) for f in files] == [
        ("cut.bin", "unreadable"), ("gone.bin", "removed"), ("new.bin", "added"), ("sub/hp.bin", "changed")]
    assert files[3]["changes"] == [{"field": "m_n", "old": 10, "new": 12}]
    assert "cut.bin" in files[0]["error"]
    assert "6 files compared: 2 same, 1 changed, 1 added, 1 removed, 1 unreadable" in result.stderr


def test_diff_text_markdown_and_jsonl(db, versions, tmp_path):
    text = run("diff", "--classes", db, *versions)
    lines = text.stdout.splitlines()
    assert lines[1:] == ["removed gone.bin", "added new.bin", "changed sub/hp.bin", "  m_n: 10 -> 12"]
    assert lines[0].startswith("unreadable cut.bin: ")
    markdown = run("diff", "--classes", db, *versions, "--format", "markdown").stdout
    assert "### sub/hp.bin (changed)\n\n| field | old | new |\n|---|---|---|\n| `m_n` | 10 | 12 |" in markdown
    out = tmp_path / "report.jsonl"
    assert run("diff", "--classes", db, *versions, "--format", "jsonl", "-o", out).returncode == 1
    entries = sorted((json.loads(line) for line in out.read_text().splitlines()), key=lambda e: e["path"])
    assert [e["status"] for e in entries] == ["unreadable", "removed", "added", "changed"]
    # The report is an output like any other: not replaced without --force.
    again = run("diff", "--classes", db, *versions, "--format", "jsonl", "-o", out)
    assert again.returncode == 2 and "exists" in again.stderr


def test_same_versions_exit_0_and_two_files(db, versions, tmp_path):
    old, new = versions
    result = run("diff", "--classes", db, old, old, "--format", "json")
    assert result.returncode == 0
    assert json.loads(result.stdout) == {"same": True, "files": []}
    pair = run("diff", "--classes", db, old / "sub" / "hp.bin", new / "sub" / "hp.bin", "--format", "jsonl")
    assert pair.returncode == 1
    assert json.loads(pair.stdout) == {"path": "hp.bin", "status": "changed",
                                       "changes": [{"field": "m_n", "old": 10, "new": 12}]}


def test_two_databases(db, tmp_path):
    renamed = tmp_path / "renamed.cdb"
    xml = write(tmp_path / "new.xml", document(klass("class Box", prop("m_count", "unsigned int"))))
    assert run("convert", xml, renamed).returncode == 0
    h_count = zuclass.hash_field_type("m_count", "unsigned int")
    (tmp_path / "old.bin").write_bytes(box(7))
    (tmp_path / "new.bin").write_bytes(bind_file(stream(obj(BOX, sprop(h_count, Bits().u(7, 32))))))
    result = run("diff", "--classes", db, "--new-classes", renamed, tmp_path / "old.bin", tmp_path / "new.bin",
                 "--format", "json")
    assert json.loads(result.stdout)["files"][0]["changes"] == [
        {"field": "m_n", "old": 7}, {"field": "m_count", "new": 7}]


@pytest.mark.parametrize("args, message", [
    (["--format", "jsonl"], "applies to object files"),
    (["-o", "x.txt"], "applies to object files"),
])
def test_class_database_diff_keeps_its_meaning(db, args, message):
    result = run("diff", db, db, *args)
    assert result.returncode == 2 and message in result.stderr
    assert run("diff", db, db).returncode == 0


def test_diff_usage_errors(db, versions, tmp_path):
    old, new = versions
    forgotten = run("diff", old, new)
    assert forgotten.returncode == 2 and "give --classes DB.cdb" in forgotten.stderr
    mixed = run("diff", "--classes", db, old, new / "same.bin")
    assert mixed.returncode == 2 and "two files or two folders" in mixed.stderr
    missing = run("diff", "--classes", db, old, tmp_path / "nowhere")
    assert missing.returncode == 2 and "nowhere: no such file or folder" in missing.stderr
    bad_db = run("diff", "--classes", tmp_path / "none.cdb", old, new)
    assert bad_db.returncode == 2
