"""The scripts in examples/ run against the built module, and the sample set
make_sample.py writes is what it claims: the database loads, the object
files read back as their classes, the damaged and foreign files behave as
such, and the game files parse."""

import importlib.util
import json
from pathlib import Path

import pytest

import zuclass
from support.workspace import run_command, run_script

EXAMPLES = Path(__file__).resolve().parents[1] / "examples"

# Every object file the sample holds, with its root class.
OBJECT_FILES = {
    "creatures/wolf.bin": "class Creature",
    "creatures/bear.bin": "class Creature",
    "creatures/spider.bin": "class Creature",
    "creatures/dragon.bin": "class Creature",
    "creatures/merchant.bin": "class Npc",
    "items/sword.bin": "class Weapon",
    "items/bow.bin": "class Weapon",
    "items/helmet.bin": "class Armor",
    "items/shield.bin": "class Armor",
    "items/potion.bin": "class Consumable",
    "items/elixir.bin": "class Consumable",
    "items/gem.bin": "class Item",
}
# In damaged/, beside objects/.
BROKEN = "broken.bin"
NOT_AN_OBJECT = "readme.txt"


def run_example(name, *args):
    """Runs a script of examples/ with the module under test importable."""
    return run_script(EXAMPLES / name, *args)


def files_in(folder: Path) -> dict[str, bytes]:
    return {p.relative_to(folder).as_posix(): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


@pytest.fixture(scope="module")
def sample(tmp_path_factory):
    out = tmp_path_factory.mktemp("sample") / "game"
    result = run_example("make_sample.py", out)
    assert (result.returncode, result.stderr) == (0, "")
    return out, result.stdout


@pytest.fixture(scope="module")
def table(sample):
    return zuclass.load_classes(str(sample[0] / "classes.cdb"))


def test_the_summary_names_every_file_written(sample):
    out, stdout = sample
    written = files_in(out)
    assert len(written) == len(OBJECT_FILES) + 6
    for name in written:
        assert name in stdout


def test_the_database_holds_the_class_hierarchy(table):
    bases = {
        "class Npc": ["class Creature", "class GameObject"],
        "class Weapon": ["class Item", "class GameObject"],
        "class PatrolBehavior": ["class Behavior"],
        "class DropTable": [],
    }
    for name, chain in bases.items():
        assert list(table.create_class(name).base_class_iter()) == chain
    assert hasattr(table.create_class("class Creature"), "m_dropTable")


def test_object_files_read_back_as_their_classes(sample, table):
    objects = sample[0] / "objects"
    reader, writer = zuclass.ZUBinaryFileReader(table), zuclass.ZUBinaryFileWriter(table)
    on_disk = {p.relative_to(objects).as_posix() for p in objects.rglob("*.bin")}
    assert on_disk == set(OBJECT_FILES)
    compressed = set()
    for name, class_name in OBJECT_FILES.items():
        data = (objects / name).read_bytes()
        obj = reader.read_file(str(objects / name))
        assert obj.class_name() == class_name, name
        # What the writer made reads back to the same bytes.
        assert writer.to_bytes(obj) == data, name
        if data[4] & 0x8:
            compressed.add(name)
    assert 0 < len(compressed) < len(OBJECT_FILES)


def test_objects_keep_what_was_set(sample, table):
    reader = zuclass.ZUBinaryFileReader(table)
    dragon = reader.read_file(str(sample[0] / "objects/creatures/dragon.bin"))
    assert (dragon.m_school, dragon.m_isBoss, dragon.m_dropTable.class_name()) == ("Storm", True, "class DropTable")
    assert [b.class_name() for b in dragon.m_behaviors] == ["class PatrolBehavior"]
    merchant = reader.read_file(str(sample[0] / "objects/creatures/merchant.bin"))
    assert merchant.m_dropTable is None
    assert [i.class_name() for i in merchant.m_shopInventory] == ["class Weapon", "class Consumable"]


def test_the_damaged_file_raises_and_the_text_file_is_no_object(sample, table):
    damaged = sample[0] / "damaged"
    reader = zuclass.ZUBinaryFileReader(table)
    with pytest.raises(OSError):
        reader.read_file(str(damaged / BROKEN))
    assert sorted(p.name for p in damaged.iterdir()) == [BROKEN, NOT_AN_OBJECT]
    assert reader.read_file(str(damaged / NOT_AN_OBJECT)) is None


def test_game_files_parse(sample):
    nav = zuclass.parse_nav(str(sample[0] / "zone.nav"))
    assert (nav.format, nav.node_count, nav.edge_count) == ("zone_nav", 30, 98)
    poi = zuclass.parse_poi(str(sample[0] / "poi.dat"))
    assert (poi.zone_count, poi.goal_count, poi.teleporter_zone_count, poi.zone_mob_count) == (3, 4, 2, 2)


def test_a_second_run_into_an_empty_folder_gives_the_same_files(sample, tmp_path):
    (tmp_path / "again").mkdir()
    assert run_example("make_sample.py", tmp_path / "again").returncode == 0
    assert files_in(tmp_path / "again") == files_in(sample[0])


def test_a_non_empty_folder_is_refused(sample):
    before = files_in(sample[0])
    result = run_example("make_sample.py", sample[0])
    assert result.returncode == 2
    assert result.stdout == ""
    assert len(result.stderr.splitlines()) == 1 and str(sample[0]) in result.stderr
    assert files_in(sample[0]) == before


def test_demo_runs():
    result = run_example("demo.py")
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout.splitlines()[-1] == "written back: Wolf health 7"


def test_a_pool_maps_the_per_file_function(sample):
    out, _ = sample
    result = run_example("pool.py", out / "classes.cdb", out / "objects")
    assert (result.returncode, result.stderr) == (0, "")
    assert sum(line.endswith("characters of JSON") for line in result.stdout.splitlines()) == len(OBJECT_FILES)
    result = run_example("pool.py", out / "classes.cdb", out / "damaged")
    assert result.returncode == 1 and result.stdout == ""
    [failure] = result.stderr.splitlines()
    assert failure.startswith(f"{out / 'damaged' / BROKEN}: ") and "stopped at" in failure


@pytest.mark.skipif(importlib.util.find_spec("distributed") is None, reason="Dask is not installed (pip install '.[dask]')")
def test_a_dask_cluster_maps_the_per_file_function(sample, tmp_path):
    out, _ = sample
    result = run_example("dask_dump.py", out / "classes.cdb", out / "objects", tmp_path / "json")
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines()[-1] == f"{len(OBJECT_FILES)} files written, 0 failed"
    command = run_command("dump", "--classes", out / "classes.cdb", out / "objects", "-o", tmp_path / "command")
    assert command.returncode == 0
    assert files_in(tmp_path / "json") == files_in(tmp_path / "command")


@pytest.mark.skipif(importlib.util.find_spec("duckdb") is None, reason="DuckDB is not installed (pip install '.[query]')")
def test_the_query_example_answers_over_a_dump(sample, tmp_path):
    out, _ = sample
    dump = tmp_path / "game.jsonl"
    run_command("dump", "--classes", out / "classes.cdb", out / "objects", out / "damaged", "--format", "jsonl",
                "-o", dump)
    result = run_example("query.py", dump)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    per_class = {}
    for line in lines[1:lines.index(next(l for l in lines if l.startswith("files whose")))]:
        count, name = line.split(maxsplit=1)
        per_class[name] = int(count)
    expected = {}
    for name in OBJECT_FILES.values():
        expected[name] = expected.get(name, 0) + 1
    assert per_class == expected
    reader = zuclass.ZUBinaryFileReader(zuclass.load_classes(out / "classes.cdb"))
    expected = sorted(str(out / "objects" / f) for f in OBJECT_FILES
                      if getattr(reader.read_file(out / "objects" / f), "m_dropTable", None) is not None)
    assert len(expected) == 2  # the others' drop tables are null
    holding = [l.strip() for l in lines[lines.index("files whose objects hold m_dropTable: 2") + 1:]
               if l.startswith("  ")]
    assert holding == expected
    assert lines[-1] == "(1 files failed to read; their rows carry the error)"


@pytest.mark.skipif(importlib.util.find_spec("duckdb") is None, reason="DuckDB is not installed (pip install '.[query]')")
def test_the_query_counts_values_not_nulls_or_text(tmp_path):
    rows = [
        {"path": "null", "class": "class X", "object": {"__class__": "class X", "m_dropTable": None}},
        {"path": "nested", "class": "class X", "object": {"m_child": {"m_dropTable": {"m_n": 1}}}},
        {"path": "in text", "class": "class X", "object": {"m_text": 'say "m_dropTable": 1'}},
        {"path": "empty list", "class": "class X", "object": {"m_dropTable": []}},
        {"path": "failed", "error": "cut short"},
    ]
    dump = tmp_path / "game.jsonl"
    dump.write_text("".join(json.dumps(row, separators=(",", ":")) + "\n" for row in rows))
    result = run_example("query.py", dump)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    start = lines.index("files whose objects hold m_dropTable: 2")
    assert lines[start + 1:start + 3] == ["  empty list", "  nested"]
