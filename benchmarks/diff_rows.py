"""The object diff as users run it: `zuclass diff --classes` over the
benchmark's 2,000 object files and a copy of them with a few hundred
planted changes, against `zuclass dump` of the changed files only (the
files a diff has to decode), and the cost per unchanged file.

    python benchmarks/diff_rows.py [--repeat N]

Before timing, the planted changes are checked to be found exactly: each
changed file reports its one planted change and nothing else does.
"""

from __future__ import annotations

import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
PLANTED = 300
SEED = 21


def plant(folder: Path) -> tuple[Path, dict[str, tuple[str, int, int]]]:
    """A copy of the data set's small files with PLANTED of them changed in
    one integer field each (made once); the planted changes by path."""
    import zuclass

    old = folder / "small"
    new = folder / "small-patched"
    record = folder / "small-patched.json"
    if record.exists() and new.is_dir():
        planted = json.loads(record.read_text())
        return new, {path: tuple(change) for path, change in planted.items()}
    table = zuclass.load_classes(str(folder / "classes.cdb"))
    reader, writer = zuclass.ZUBinaryFileReader(table), zuclass.ZUBinaryFileWriter(table)
    shutil.rmtree(new, ignore_errors=True)
    shutil.copytree(old, new)
    rng = random.Random(SEED)
    names = sorted(os.listdir(old))
    rng.shuffle(names)
    planted: dict[str, tuple[str, int, int]] = {}
    for name in names:
        if len(planted) == PLANTED:
            break
        obj = reader.read_file(str(old / name))
        if obj is None or isinstance(obj, zuclass.UnknownClass):
            continue
        rendered = json.loads(obj.to_json())
        fields = [k for k, v in rendered.items() if type(v) is int and k != "__class__"]
        if not fields:
            continue
        field = rng.choice(fields)
        before = rendered[field]
        after = before ^ 1  # stays within any integer kind's range
        setattr(obj, field, after)
        writer.write_file(obj, str(new / name))
        if json.loads(reader.read_file(str(new / name)).to_json())[field] != after:
            shutil.copyfile(old / name, new / name)
            continue
        planted[name] = (field, before, after)
    record.write_text(json.dumps(planted))
    return new, planted


def command(*args: str) -> list[str]:
    return [sys.executable, "-m", "zuclass_cli", *args]


def timed(cmd: list[str], before=None) -> float:
    if before is not None:
        before()
    start = time.perf_counter()
    subprocess.run(cmd, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def check(folder: Path, new: Path, planted: dict) -> None:
    result = subprocess.run(command("diff", "--classes", str(folder / "classes.cdb"), str(folder / "small"),
                                    str(new), "--format", "json", "-q"),
                            capture_output=True, text=True)
    assert result.returncode == 1, result.stderr
    report = json.loads(result.stdout)
    found = {}
    for entry in report["files"]:
        assert entry["status"] == "changed", entry
        assert len(entry["changes"]) == 1, entry
        change = entry["changes"][0]
        found[entry["path"]] = (change["field"], change["old"], change["new"])
    expected = {path: tuple(change) for path, change in planted.items()}
    assert found == expected, (len(found), len(expected))


def rows(folder: Path, row, repeat: int) -> None:
    """The diff rows, through run.py's `row`."""
    new, planted = plant(folder)
    check(folder, new, planted)
    classes = str(folder / "classes.cdb")
    changed = [str(new / name) for name in sorted(planted)]
    with tempfile.TemporaryDirectory(prefix="zuclass-diff-bench-") as scratch:
        runs = iter(range(1_000_000))
        report = str(Path(scratch) / "report.txt")
        diff_cmd = command("diff", "--classes", classes, str(folder / "small"), str(new), "-j", "1", "-q",
                           "-o", report, "--force")
        same_cmd = command("diff", "--classes", classes, str(folder / "small"), str(folder / "small"), "-j", "1",
                           "-q", "-o", report, "--force")
        nothing = Path(scratch) / "nothing"
        for side in ("a", "b"):
            (nothing / side).mkdir(parents=True)
        empty_cmd = command("diff", "--classes", classes, str(nothing / "a"), str(nothing / "b"), "-j", "1", "-q")
        diffs, dumps, sames, empties = [], [], [], []
        for _ in range(repeat + 1):  # the first round warms the caches
            diffs.append(timed(diff_cmd))
            dumps.append(timed(command("dump", "--classes", classes, *changed, "-j", "1", "-q", "-o",
                                       str(Path(scratch) / f"dump{next(runs)}"))))
            sames.append(timed(same_cmd))
            empties.append(timed(empty_cmd))
    row(f"diff -j 1, {len(planted)} of 2,000 changed", "dump of the changed files",
        statistics.median(diffs[1:]), statistics.median(dumps[1:]), "<= 1.5")
    same_t, empty_t = statistics.median(sames[1:]), statistics.median(empties[1:])
    print(f"  {'diff, per unchanged file':34s} {(same_t - empty_t) / 2000 * 1e6:9.1f} µs (beyond a run over empty "
          f"folders, {empty_t * 1000:.0f} ms)", flush=True)


if __name__ == "__main__":
    sys.path.insert(0, str(HERE))
    from dataset import run_alone

    run_alone(rows)
