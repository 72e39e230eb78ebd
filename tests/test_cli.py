"""The `zuclass` command, end to end in child processes."""

import json
import shutil
import subprocess

import pytest

import zuclass
import zuclass_cli
from support.class_xml import document, klass, prop as xprop, write
from support.game_files import compress, goal, poi, zone_nav
from support.object_stream import Bits, bind_file, obj, prop, stream
from support.workspace import run_command
from zuclass import hash_field_type, vel_hash_string

BOX = vel_hash_string("class Box")
H_N = hash_field_type("m_n", "unsigned int")
SCHEMA = document(klass("class Box", xprop("m_n", "unsigned int")))


def box(n):
    return bind_file(stream(obj(BOX, prop(H_N, Bits().u(n, 32)))))


run = run_command


@pytest.fixture(scope="module")
def db(tmp_path_factory):
    folder = tmp_path_factory.mktemp("db")
    result = run("convert", write(folder / "classes.xml", SCHEMA), folder / "classes.cdb")
    assert result.returncode == 0, result.stderr
    return folder / "classes.cdb"


@pytest.fixture
def tree(tmp_path):
    """Good files in two levels, a compressed one, a text file, a cut file
    and one of a class the database lacks."""
    root = tmp_path / "objects"
    (root / "sub").mkdir(parents=True)
    (root / "a.bin").write_bytes(box(1))
    (root / "sub" / "b.bin").write_bytes(bind_file(stream(obj(BOX, prop(H_N, Bits().u(2, 32)))), flags=0x8,
                                                   compressed=True))
    (root / "notes.txt").write_text("not an object file")
    (root / "sub" / "broken.bin").write_bytes(box(3)[:-6])
    (root / "sub" / "other.bin").write_bytes(bind_file(stream(obj(vel_hash_string("class Gone"), size=32))))
    return root


@pytest.mark.parametrize("jobs", [1, 2])
def test_dump_a_folder(db, tree, tmp_path, jobs):
    out = tmp_path / "out"
    result = run("dump", "--classes", db, tree, "-o", out, "-j", jobs)
    assert result.returncode == 1
    written = sorted(str(p.relative_to(out)) for p in out.rglob("*") if p.is_file())
    assert written == ["a.bin.json", "sub/b.bin.json", "sub/other.bin.json"]
    assert json.loads((out / "a.bin.json").read_text()) == {"__class__": "class Box", "m_n": 1}
    assert json.loads((out / "sub" / "b.bin.json").read_text())["m_n"] == 2
    assert json.loads((out / "sub" / "other.bin.json").read_text())["__unknown__"] is True
    lines = result.stderr.strip().splitlines()
    assert lines[-1] == "5 files read: 3 objects (1 of unknown classes), 1 not object files, 1 failed"
    [failure] = [line for line in lines if line.startswith("failed: ")]
    assert failure.startswith(f"failed: {tree / 'sub' / 'broken.bin'}: failed to fill whole buffer (while reading ")
    assert "stopped at bit" in failure and "Traceback" not in result.stderr


def test_dump_one_file_to_stdout_and_xml(db, tree):
    result = run("dump", "--classes", db, tree / "a.bin")
    assert result.returncode == 0
    assert json.loads(result.stdout) == {"__class__": "class Box", "m_n": 1}
    result = run("dump", "--classes", db, tree / "a.bin", "--format", "xml")
    assert '<Class Name="class Box"' in result.stdout


@pytest.mark.parametrize(
    "args, message",
    [
        (["notes.txt"], "is not an object file"),
        (["sub/broken.bin"], "failed to fill whole buffer (while reading"),
        (["a.bin", "sub/b.bin"], "give -o OUT_FOLDER to dump more than one file"),
        (["missing.bin"], "No such file or directory (os error 2)"),
    ],
)
def test_dump_errors_are_one_line(db, tree, args, message):
    result = run("dump", "--classes", db, *args, cwd=tree)
    assert result.returncode == 1
    assert result.stdout == ""
    [line] = result.stderr.strip().splitlines()
    assert line.startswith("zuclass: ") and message in line


def test_dump_bare_streams(db, tmp_path):
    (tmp_path / "s.raw").write_bytes(stream(obj(BOX, prop(H_N, Bits().u(9, 32)))))
    result = run("dump", "--classes", db, "--raw", tmp_path / "s.raw")
    assert json.loads(result.stdout)["m_n"] == 9


def test_convert_fails_on_a_damaged_or_empty_document(tmp_path):
    cut = tmp_path / "cut.xml"
    cut.write_text(SCHEMA[: SCHEMA.index("</Class>")])
    result = run("convert", cut, tmp_path / "cut.cdb")
    assert result.returncode == 1
    assert "ERROR zuclass.classes.xml" in result.stderr
    assert result.stderr.strip().splitlines()[-1].startswith("zuclass: the document has errors")
    # Silenced, the errors still count.
    result = run("convert", "-qq", cut, tmp_path / "cut2.cdb")
    assert result.returncode == 1 and "ERROR" not in result.stderr

    empty = tmp_path / "empty.xml"
    empty.write_text("<Objects/>")
    result = run("convert", empty, tmp_path / "empty.cdb")
    assert result.returncode == 1
    assert result.stderr.strip() == f"zuclass: the document gave no classes; {tmp_path / 'empty.cdb'} is empty"

    result = run("convert", empty, tmp_path / "empty.cdb")  # never overwritten
    assert result.returncode == 1 and "entity already exists" in result.stderr


def test_merge_and_log_levels(db, tmp_path):
    result = run("merge", db, db, tmp_path / "m.cdb")
    assert result.returncode == 0 and result.stderr.strip() == f"{tmp_path / 'm.cdb'}: 1 classes"

    # An unhandled type is a warning: shown by default, hidden by -q.
    odd = write(tmp_path / "odd.xml", document(klass("class Odd", xprop("m_x", "strange"))))
    shown = run("convert", odd, tmp_path / "odd1.cdb")
    quiet = run("convert", "-q", odd, tmp_path / "odd2.cdb")
    assert "WARNING zuclass.classes.xml: Have not yet handled: strange" in shown.stderr
    assert "WARNING" not in quiet.stderr and quiet.returncode == 0


def test_nav_poi_and_hash(tmp_path):
    nav = tmp_path / "zone.nav"
    nav.write_bytes(compress(zone_nav([(1, 2, 3, 0), (4, 5, 6, 1)], [(0, 1)])))
    assert json.loads(run("nav", nav).stdout) == json.loads(zuclass.parse_nav(nav).to_json())
    dat = tmp_path / "poi.dat"
    dat.write_bytes(poi(zone_names=["Town"], goals=[goal(goal_id=5)]))
    assert json.loads(run("poi", dat).stdout) == json.loads(zuclass.parse_poi(dat).to_json())

    assert run("hash", "class Box").stdout == f"{BOX}\n"
    assert run("hash", "Box", "--mode", "quorin").stdout == f"{zuclass.light_hash_string('Box')}\n"
    assert run("hash", "m_n", "--field", "unsigned int").stdout == f"{H_N}\n"

    result = run("nav", tmp_path / "missing.nav")
    assert result.returncode == 1 and result.stderr.startswith("zuclass: ") and "Traceback" not in result.stderr


@pytest.mark.parametrize("args", [["--help"], ["dump", "--help"], ["convert", "--help"], ["--version"]])
def test_help_and_version(args):
    result = run(*args)
    assert result.returncode == 0 and result.stdout


def test_usage_errors_exit_2():
    result = run("dump", "x.bin")  # no --classes
    assert result.returncode == 2 and "--classes" in result.stderr


@pytest.mark.skipif(shutil.which("zuclass") is None, reason="the package is not installed")
def test_the_installed_command():
    result = subprocess.run(["zuclass", "--version"], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0 and result.stdout.startswith("zuclass ")


def test_dump_file_is_a_plain_function(db, tree):
    assert json.loads(zuclass_cli.dump_file(db, tree / "a.bin"))["m_n"] == 1
    assert zuclass_cli.dump_file(db, tree / "notes.txt") is None
    with pytest.raises(ValueError):
        zuclass_cli.dump_file(db, tree / "a.bin", format="yaml")
