"""Rows of the benchmark table for the main job, `zuclass dump`, run as
users run it (a process per run, outputs written to a folder):

- `dump -j 1` over the 2,000 small files against the floor: reading the
  same inputs and writing the same bytes of output from Python;
- `-j 2` against `-j 1`, on the 2,000 files and on 20,000 (the 2,000 ten
  times over, made once beside them);
- `--format jsonl` against json;
- `render_file` against `read_file` + `to_json`.

    python benchmarks/dump_rows.py [--repeat N]      (run.py runs them too)
"""

from __future__ import annotations

import argparse
import json
import logging
import pickle
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path[:0] = [str(Path(__file__).resolve().parent)]

import zuclass  # noqa: E402
from dataset import DEFAULT_FOLDER, build  # noqa: E402


def many_files(folder: Path, copies: int = 10) -> Path:
    """The small files `copies` times over, in a folder each."""
    many = folder / f"many-{copies}"
    stamp = folder / f"many-{copies}.complete"
    if not stamp.exists():
        shutil.rmtree(many, ignore_errors=True)
        for k in range(copies):
            shutil.copytree(folder / "small", many / f"copy{k:02}")
        stamp.write_text("complete\n")
    return many


def command(*args: str) -> list[str]:
    return [sys.executable, "-m", "zuclass_cli", *args]


def dump_runner(classes: Path, inputs: Path, out: Path, *extra: str):
    """Each run writes into a new output (as a first dump of a game does:
    replacing files costs the file system more, and how much depends on
    what it still has to write back)."""
    runs = iter(range(1_000_000))

    def run() -> None:
        target = out.with_name(f"{out.stem}-{next(runs)}{out.suffix}")
        argv = command("dump", "-q", "--classes", str(classes), str(inputs), "-o", str(target), *extra)
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    return run


FLOOR = """
import os, pickle, sys
inputs, outputs = pickle.load(open(sys.argv[1], "rb"))
for path in inputs:
    with open(path, "rb") as f:
        f.read()
out = sys.argv[2]
os.makedirs(out)
for name, data in outputs:
    target = os.path.join(out, name)
    temporary = os.path.join(out, "." + name + ".tmp")
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, target)
"""


def floor_runner(scratch: Path, inputs: list[Path], outputs: list[tuple[str, bytes]]):
    """A Python program that reads every input and writes every output's
    bytes whole (into a temporary file, then renamed, as the command does)
    into a new folder, the bytes at hand: what any dump costs at least,
    started as the command is."""
    job = scratch / "floor.pickle"
    job.write_bytes(pickle.dumps(([str(p) for p in inputs], outputs)))
    runs = iter(range(1_000_000))

    def run() -> None:
        subprocess.run([sys.executable, "-c", FLOOR, str(job), str(scratch / f"floor-{next(runs)}")], check=True)

    return run


def clear(folder: Path) -> None:
    for entry in folder.iterdir():
        if entry.is_dir():
            shutil.rmtree(entry)
        else:
            entry.unlink()


def rows(folder: Path, timed, row, repeat: int) -> None:
    classes = folder / "classes.cdb"
    small = folder / "small"
    many = many_files(folder)
    with tempfile.TemporaryDirectory(prefix="zuclass-dump-bench-") as scratch:
        out = Path(scratch)
        j1 = dump_runner(classes, small, out / "json", "-j", "1")
        j1()
        outputs = sorted(p for p in (out / "json-0").rglob("*.json"))
        inputs = sorted(small.iterdir())
        assert len(outputs) == len(inputs)
        floor = floor_runner(out, inputs, [(p.name, p.read_bytes()) for p in outputs])
        row("dump -j 1, 2,000 files", "read + write them from Python", *timed(j1, floor, repeat), "<= 2.0")

        j2 = dump_runner(classes, small, out / "json2", "-j", "2")
        row("dump -j 2, 2,000 files", "dump -j 1", *timed(j2, j1, repeat), "<= 0.59")
        clear(out)
        m1 = dump_runner(classes, many, out / "many1", "-j", "1")
        m2 = dump_runner(classes, many, out / "many2", "-j", "2")
        row("dump -j 2, 20,000 files", "dump -j 1", *timed(m2, m1, max(3, repeat // 2)), "<= 0.59")
        clear(out)

        lines = dump_runner(classes, small, out / "all.jsonl", "-j", "1", "--format", "jsonl")
        row("dump --format jsonl, 2,000 files", "dump (json)", *timed(lines, j1, repeat), "<= 1.0")

        table = zuclass.load_classes(str(classes))
        reader = zuclass.ZUBinaryFileReader(table)
        paths = [str(p) for p in inputs]
        # The native road gives what the Python road gives, on every file of
        # the data set and in every format. (The XML renderings warn about
        # every UUID they skip; those records are not the benchmark's.)
        quiet = logging.getLogger("zuclass")
        quiet.addHandler(logging.NullHandler())
        quiet.propagate = False
        for p in [*paths, str(folder / "large.bin")]:
            obj = reader.read_file(p)
            assert reader.render_file(p) == obj.to_json(), p
            assert reader.render_file(p, "xml") == obj.to_xml(), p
            assert json.loads(reader.render_file(p, "jsonl")) == json.loads(obj.to_json()), p
        row("render_file, 2,000 files", "read_file + to_json",
            *timed(lambda: [reader.render_file(p) for p in paths],
                   lambda: [reader.read_file(p).to_json() for p in paths], repeat), "<= 0.5")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--folder", type=Path, default=DEFAULT_FOLDER)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    from run import row, timed

    rows(build(args.folder), timed, row, args.repeat)


if __name__ == "__main__":
    main()
