"""The `zuclass` command, end to end in child processes."""

import json
import re
import shutil
import subprocess
import sys

import pytest

import zuclass
import zuclass_cli
from support.class_xml import document, klass, prop as xprop, write
from support.game_files import compress, goal, poi, zone_nav
from support.object_stream import Bits, bind_file, obj, prop, stream
from support.workspace import command_env, posix_only, run_command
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


@pytest.fixture(scope="module")
def scheduler(tmp_path_factory):
    """A Dask scheduler and two workers, each a process of its own on the
    loopback interface; the scheduler's address."""
    distributed = pytest.importorskip("distributed")
    file = tmp_path_factory.mktemp("dask") / "scheduler.json"
    quiet = {"env": command_env(), "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    processes = [subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                   "--port", "0", "--no-dashboard", "--scheduler-file", str(file)], **quiet)]
    try:
        processes += [subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", "--scheduler-file",
                                        str(file), "--host", "127.0.0.1", "--nworkers", "1", "--nthreads", "1",
                                        "--no-dashboard"], **quiet) for _ in range(2)]
        with distributed.Client(scheduler_file=str(file), timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
            yield client.scheduler.address
    finally:
        for process in processes:
            process.terminate()
        for process in processes:
            process.wait(30)


def outputs(folder):
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


def test_dump_on_a_dask_cluster_gives_what_workers_give(db, tree, tmp_path, scheduler):
    here = run("dump", "--classes", db, tree, "-o", tmp_path / "here", "-j", "2")
    there = run("dump", "--classes", db, tree, "-o", tmp_path / "there", "--dask", scheduler)
    assert there.returncode == here.returncode == 1
    assert outputs(tmp_path / "there") == outputs(tmp_path / "here")
    assert there.stderr == here.stderr  # the failure, where it stopped, and the summary

    lines = {}
    for way in (["-j", "2"], ["--dask", scheduler]):
        out = tmp_path / f"{way[0]}.jsonl"
        assert run("dump", "--classes", db, tree, "--format", "jsonl", "-o", out, *way).returncode == 1
        lines[way[0]] = sorted(out.read_text().splitlines())
    assert lines["--dask"] == lines["-j"] and len(lines["-j"]) == 5


def test_dump_on_a_local_dask_cluster_and_errors_of_the_address(db, tree, tmp_path):
    pytest.importorskip("distributed")
    local = run("dump", "--classes", db, tree, "-o", tmp_path / "local", "--dask", "local", "-j", "2")
    assert local.returncode == 1 and local.stderr.strip().endswith(
        "5 files read: 3 objects (1 of unknown classes), 1 not object files, 1 failed")
    assert len(outputs(tmp_path / "local")) == 3

    nobody = run("dump", "--classes", db, tree, "-o", tmp_path / "none", "--dask", "tcp://127.0.0.1:9")
    assert nobody.returncode == 2
    assert nobody.stderr.startswith("zuclass: cannot reach the Dask scheduler at tcp://127.0.0.1:9: ")
    assert len(nobody.stderr.strip().splitlines()) == 1 and not (tmp_path / "none").exists()
    typo = run("dump", "--classes", db, tree, "-o", tmp_path / "none", "--dask", "lcoal")
    assert (typo.returncode, typo.stderr) == (2, "zuclass: --dask lcoal: give a scheduler's address "
                                                 "(tcp://host:port), a scheduler file or 'local'\n")


def test_dump_one_file_to_stdout_and_xml(db, tree):
    result = run("dump", "--classes", db, tree / "a.bin")
    assert result.returncode == 0
    assert json.loads(result.stdout) == {"__class__": "class Box", "m_n": 1}
    result = run("dump", "--classes", db, tree / "a.bin", "--format", "xml")
    assert '<Class Name="class Box"' in result.stdout


@pytest.mark.parametrize(
    "args, status, message",
    [
        (["notes.txt"], 1, "zuclass: notes.txt is not an object file"),
        (["sub/broken.bin"], 1, "zuclass: failed to fill whole buffer (while reading"),
        (["a.bin", "sub/b.bin"], 2, "zuclass dump: error: give -o OUT_FOLDER to dump more than one file"),
        (["missing.bin"], 2, "zuclass dump: error: missing.bin: no such file or folder"),
    ],
)
def test_dump_errors(db, tree, args, status, message):
    result = run("dump", "--classes", db, *args, cwd=tree)
    assert result.returncode == status and result.stdout == ""
    lines = result.stderr.strip().splitlines()
    if status == 1:  # one line
        assert len(lines) == 1
    else:  # the subcommand's usage, then the error
        assert lines[0].startswith("usage: zuclass dump")
    assert lines[-1].startswith(message)


def test_dump_bare_streams(db, tmp_path):
    (tmp_path / "s.raw").write_bytes(stream(obj(BOX, prop(H_N, Bits().u(9, 32)))))
    result = run("dump", "--classes", db, "--raw", tmp_path / "s.raw")
    assert json.loads(result.stdout)["m_n"] == 9


def test_a_failed_convert_writes_nothing_and_can_be_retried(tmp_path):
    cut = tmp_path / "cut.xml"
    cut.write_text(SCHEMA[: SCHEMA.index("</Class>")])
    out = tmp_path / "classes.cdb"
    result = run("convert", cut, out)
    assert result.returncode == 1
    assert "ERROR zuclass.classes.xml" in result.stderr
    assert result.stderr.strip().splitlines()[-1] == f"zuclass: the document has errors (1 logged); {out} was not written"
    # Silenced, the errors still count.
    result = run("convert", "-qq", cut, out)
    assert result.returncode == 1 and "ERROR" not in result.stderr

    empty = write(tmp_path / "empty.xml", "<Objects/>")
    result = run("convert", empty, out)
    assert result.returncode == 1
    assert result.stderr.strip() == f"zuclass: the input gave no classes; {out} was not written"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cut.xml", "empty.xml"]  # no debris

    fixed = write(tmp_path / "fixed.xml", SCHEMA)
    assert run("convert", fixed, out).returncode == 0 and zuclass.load_classes(out).create_class("class Box")


def test_convert_and_merge_name_the_output_for_output_problems(db, tmp_path):
    xml = write(tmp_path / "defs.xml", SCHEMA)
    missing = tmp_path / "no" / "such" / "out.cdb"
    for args in (["convert", xml, missing], ["merge", db, db, missing]):
        result = run(*args)
        assert result.returncode == 2
        assert result.stderr == f"zuclass: {missing}: the folder {missing.parent} does not exist\n"


@posix_only
@pytest.mark.parametrize("command", ["convert", "dump", "diff"])
def test_a_device_or_pipe_is_written_into_not_replaced(db, tree, tmp_path, command):
    """-o /dev/null or a named pipe: the output goes into it, without
    --force, and it stays what it was (it used to be renamed over)."""
    import os
    import stat
    import threading

    pipe = tmp_path / "pipe"
    os.mkfifo(pipe)
    received = []
    reader = threading.Thread(target=lambda: received.append(pipe.read_bytes()))
    reader.start()
    args = {"convert": ["convert", write(tmp_path / "c.xml", SCHEMA), pipe],
            "dump": ["dump", "--classes", db, tree / "a.bin", "--format", "jsonl", "-o", pipe],
            "diff": ["diff", "--classes", db, tree, tree, "--format", "json", "-o", pipe]}[command]
    result = run(*args)
    reader.join(10)
    assert result.returncode == 0, result.stderr
    assert stat.S_ISFIFO(os.stat(pipe).st_mode)
    assert received and received[0]
    # and no temporary file is left beside it
    assert [p.name for p in tmp_path.iterdir() if p.name.startswith(".")] == []


def test_one_overwrite_rule(db, tree, tmp_path):
    """No command replaces an existing file without --force, and refuses
    before doing any work."""
    xml = write(tmp_path / "defs.xml", SCHEMA)
    taken = tmp_path / "taken.cdb"
    taken.write_bytes(b"mine")
    for args in (["convert", xml, taken], ["merge", db, db, taken]):
        result = run(*args)
        assert result.returncode == 2 and result.stderr == f"zuclass: {taken} already exists: give --force to replace\n"
        assert taken.read_bytes() == b"mine"
        assert run(*args, "--force").returncode == 0 and taken.read_bytes().startswith(b"zucdb")
        taken.write_bytes(b"mine")

    out = tmp_path / "out"
    assert run("dump", "--classes", db, tree, "-o", out).returncode == 1  # a broken file in the tree
    (out / "a.bin.json").write_text("edited by hand")
    again = run("dump", "--classes", db, tree, "-o", out)
    assert again.returncode == 2 and "already exist (3 of this run's outputs): give --force" in again.stderr
    assert (out / "a.bin.json").read_text() == "edited by hand"
    assert run("dump", "--classes", db, tree, "-o", out, "--force").returncode == 1
    assert json.loads((out / "a.bin.json").read_text())["m_n"] == 1

    lines = tmp_path / "all.jsonl"
    lines.write_text("mine")
    assert run("dump", "--classes", db, tree, "--format", "jsonl", "-o", lines).returncode == 2
    assert lines.read_text() == "mine"

    # A folder where an output goes is not replaced, even with --force.
    (tmp_path / "in_the_way" / "a.bin.json").mkdir(parents=True)
    blocked = run("dump", "--classes", db, tree / "a.bin", "-o", tmp_path / "in_the_way", "--force")
    assert blocked.returncode == 2
    assert blocked.stderr == f"zuclass: {tmp_path / 'in_the_way' / 'a.bin.json'} is a folder, not a file to write\n"


def test_colliding_and_overlapping_inputs(db, tmp_path):
    for side, n in (("one", 1), ("two", 2)):
        (tmp_path / side / "items").mkdir(parents=True)
        (tmp_path / side / "items" / "x.bin").write_bytes(box(n))
    out = tmp_path / "out"
    result = run("dump", "--classes", db, tmp_path / "one", tmp_path / "two", "-o", out)
    assert result.returncode == 2 and not out.exists()
    assert result.stderr == (f"zuclass: {tmp_path / 'one/items/x.bin'} and {tmp_path / 'two/items/x.bin'} would both "
                             f"be written to {out / 'items/x.bin.json'}: give the inputs separately or to different "
                             "outputs\n")
    # A file reached through two given paths is read once; the output
    # folder inside an input is not read as input.
    inner = tmp_path / "one" / "json"
    result = run("dump", "--classes", db, tmp_path / "one", tmp_path / "one" / "items", "-o", inner)
    assert result.returncode == 0 and result.stderr.strip() == "1 files read: 1 objects (0 of unknown classes), " \
        "0 not object files, 0 failed"
    again = run("dump", "--classes", db, tmp_path / "one", "-o", inner, "--force")
    assert again.returncode == 0 and again.stderr.startswith("1 files read")


def test_an_output_folder_that_cannot_be_made_is_said_once(db, tree, tmp_path):
    taken = tmp_path / "taken"
    taken.write_text("a file")
    for args in (["-o", taken], ["-o", taken / "sub"], ["--format", "jsonl", "-o", taken / "all.jsonl"]):
        result = run("dump", "--classes", db, tree, *args)
        assert result.returncode == 2
        [line] = result.stderr.splitlines()
        assert line.startswith(f"zuclass: {args[-1]}: cannot make the output folder")


def test_standard_output_takes_one_file_or_json_lines(db, tree):
    one = run("dump", "--classes", db, tree / "a.bin", "-o", "-")
    assert json.loads(one.stdout)["m_n"] == 1
    lines = run("dump", "--classes", db, tree, "--format", "jsonl", "-o", "-", "-j", "2")
    assert lines.returncode == 1
    records = [json.loads(line) for line in lines.stdout.splitlines()]
    assert sorted(r["path"] for r in records) == sorted(str(p) for p in tree.rglob("*") if p.is_file())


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


# ------------------------------------------------- mistakes people make

@pytest.fixture
def odd_db(tmp_path):
    """A database of one class with 50 fields of unknown type (each logged
    as a warning when loaded) beside a known one."""
    from support import cdb

    fields = [cdb.Field(f"m_odd{i}", 1000 + i, 0) for i in range(50)]
    fields.append(cdb.Field("m_n", H_N, 0, ("U32",)))
    return cdb.write(tmp_path / "odd.cdb", cdb.Database(classes=[cdb.Class(BOX, "class Box", fields=fields)]))


@pytest.mark.parametrize("make, message", [
    (lambda d: d / "missing.cdb", "missing.cdb: no such file (a class database expected)"),
    (lambda d: d, "is a folder, not a class database"),
    (lambda d: write(d / "classes.xml", SCHEMA), "classes.xml is a class-definition XML, not a class database: "
                                                 "run `zuclass convert` first"),
    (lambda d: write(d / "e.cdb", ""), "e.cdb is not a class database (it is an empty file)"),
    (lambda d: write(d / "o.cdb", "BINd...."), "o.cdb is not a class database (it is an object file)"),
    (lambda d: write(d / "c.cdb", "zucdb\x00\xff"), "c.cdb is not a readable class database: "),
    (lambda d: cdb_without_classes(d), "holds no classes: every object would be of an unknown class"),
])
def test_a_bad_database_stops_the_dump_before_any_work(tree, tmp_path, make, message):
    (tmp_path / "given").mkdir()
    classes = make(tmp_path / "given")
    out = tmp_path / "out"
    for jobs in ("1", "2"):
        result = run("dump", "--classes", classes, tree, "-o", out, "-j", jobs)
        assert result.returncode == 2 and not out.exists()
        [line] = result.stderr.splitlines()
        assert line.startswith("zuclass: ") and message in line


def cdb_without_classes(folder):
    from support import cdb

    return cdb.write(folder / "none.cdb", cdb.Database())


def test_load_records_are_summed_up_once(odd_db, tree):
    # By default one line for the 50 warnings, in the command only, not once per worker.
    result = run("dump", "--classes", odd_db, tree / "a.bin", "-j", "2")
    loading = [line for line in result.stderr.splitlines() if "while loading" in line]
    assert len(loading) == 1 and re.fullmatch(
        f"WARNING zuclass.classes.xml: Found a field with unknown type at offset: \\d+ \\(and 49 more like it, "
        f"while loading {re.escape(str(odd_db))}\\)", loading[0])
    assert json.loads(result.stdout)["m_n"] == 1
    assert run("dump", "-q", "--classes", odd_db, tree / "a.bin").stderr == ""
    # Debug records of the load are summed up too, not one line per field.
    loud = run("dump", "-vv", "--classes", odd_db, tree, "-o", tree.parent / "out", "-j", "2")
    load = [line for line in loud.stderr.splitlines() if "zuclass.classes.xml" in line]
    assert loud.returncode == 1 and len(load) == 2 and "more debug records, while loading" in load[0]
    # A record of a read that repeats in other files is shown once.
    assert loud.stderr.count("Unknown value: Some(\"m_odd0\")") == 1
    assert "log records repeating those above, from other files, not shown" in loud.stderr


@pytest.mark.parametrize("jobs", ["1", "2"])
def test_warnings_of_a_read_name_their_file(db, tmp_path, jobs):
    short = tmp_path / "in" / "short.bin"
    short.parent.mkdir()
    short.write_bytes(bind_file(stream(obj(BOX, prop(H_N, Bits().u(2, 32)))), flags=0x8, compressed=True,
                                declared_size=400))
    (tmp_path / "in" / "fine.bin").write_bytes(box(1))
    result = run("dump", "--classes", db, tmp_path / "in", "-o", tmp_path / "out", "-j", jobs)
    assert result.returncode == 0
    [warning] = [line for line in result.stderr.splitlines() if line.startswith("WARNING")]
    assert warning.endswith(f"(while reading {short})") and "400" in warning


@posix_only
def test_ctrl_c_stops_the_workers_at_once(db, tmp_path):
    """A worker stuck reading a pipe that never ends: Ctrl-C still ends the
    run within moments, with one line, exit 130 and no temporaries left."""
    import os
    import signal
    import sys
    import time

    root = tmp_path / "in"
    root.mkdir()
    for i in range(40):
        (root / f"f{i:02}.bin").write_bytes(box(i))
    fifo = root / "pipe.bin"
    os.mkfifo(fifo)
    out = tmp_path / "out"

    child = subprocess.Popen([sys.executable, "-m", "zuclass_cli", "dump", "--classes", str(db), str(root), "-o",
                              str(out), "-j", "2"], env=command_env(), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, start_new_session=True)
    writer = None
    try:
        deadline = time.monotonic() + 60
        while writer is None:  # until a worker has the pipe open
            try:
                writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                assert time.monotonic() < deadline and child.poll() is None
                time.sleep(0.02)
        os.write(writer, b"BINd")  # and is waiting for the rest
        time.sleep(0.2)
        started = time.monotonic()
        os.killpg(child.pid, signal.SIGINT)  # as a terminal's Ctrl-C does
        _, stderr = child.communicate(timeout=30)
        assert time.monotonic() - started < 10
    finally:
        if writer is not None:
            os.close(writer)
        if child.poll() is None:
            os.killpg(child.pid, signal.SIGKILL)
    assert child.returncode == 130
    assert stderr == "zuclass: interrupted\n"
    assert not [p for p in tmp_path.rglob("*.tmp")]


@pytest.mark.parametrize("args, message", [
    (["-j", "0"], "argument -j/--jobs: must be 1 or more, not 0"),
    (["-j", "-3"], "argument -j/--jobs: must be 1 or more, not -3"),
    (["--raw", "--options", "0xz"], "argument --options: not a number: '0xz' (give e.g. 4 or 0x4)"),
    (["--bogus"], "unrecognized arguments: --bogus"),
    (["--options", "4"], "--options applies to --raw streams only"),
])
def test_usage_errors_show_the_subcommands_usage(db, tree, args, message):
    result = run("dump", "--classes", db, tree / "a.bin", *args)
    assert result.returncode == 2
    lines = result.stderr.splitlines()
    assert lines[0].startswith("usage: zuclass dump") and lines[-1] == f"zuclass dump: error: {message}"


def test_options_in_hex(db, tmp_path):
    (tmp_path / "s.raw").write_bytes(stream(obj(BOX, prop(H_N, Bits().u(9, 32)))))
    for word in ("0x8", "8"):
        assert json.loads(run("dump", "--classes", db, "--raw", "--options", word, tmp_path / "s.raw").stdout)["m_n"] == 9


def test_only_dump_advertises_a_progress_bar():
    assert "progress bar" in run("dump", "--help").stdout
    assert "progress bar" not in run("convert", "--help").stdout


def test_workers_started_afresh_give_the_same_dump(odd_db, tree, tmp_path):
    """Where processes cannot fork (Windows, macOS), workers start afresh
    and load the database themselves, quietly."""
    from support.workspace import run_script

    script = """
import sys
from zuclass_cli import cli, workers
workers.start_method = lambda: "spawn"
sys.exit(cli.main(sys.argv[1:]))
"""
    result = run_script("-c", script, "dump", "--classes", odd_db, tree, "-o", tmp_path / "out", "-j", "2")
    assert result.returncode == 1
    assert result.stderr.count("while loading") == 1 and "broken.bin" in result.stderr
    assert json.loads((tmp_path / "out" / "a.bin.json").read_text())["m_n"] == 1
