"""`zuclass diff --classes`: what changed between two versions of a game's
object files.

Files pair by their path relative to the two roots (or two files stand for
themselves). A pair whose bytes are identical is not decoded at all; the
others are read, each side with its own database, and compared with
`zuclass.diff_objects`. Batches of pairs go to worker processes as `dump`
sends its files, one message back per batch.
"""

from __future__ import annotations

import contextlib
import json
import os
import sys
from dataclasses import dataclass, field
from pathlib import Path

import zuclass
from zuclass_cli import logs
from zuclass_cli.batch import (
    RecordShower, _reader, balanced_batches, error_text, input_files, keep_reader, run_batches,
)
from zuclass_cli.cli import SHOWN_CHARACTERS
from zuclass_cli.inputs import CannotStart

CHUNK = 1 << 20  # bytes compared at a time


@dataclass(frozen=True)
class DiffJob:
    old_classes: str
    new_classes: str


@dataclass
class DiffSummary:
    compared: int = 0
    same: int = 0
    changed: int = 0
    added: int = 0
    removed: int = 0
    unreadable: int = 0

    def add(self, status: str | None) -> None:
        self.compared += 1
        if status is None:
            self.same += 1
        else:
            setattr(self, status, getattr(self, status) + 1)

    def merge(self, other: DiffSummary) -> None:
        for name in ("compared", "same", "changed", "added", "removed", "unreadable"):
            setattr(self, name, getattr(self, name) + getattr(other, name))

    @property
    def differ(self) -> bool:
        return self.compared != self.same

    def text(self) -> str:
        return (f"{self.compared} files compared: {self.same} same, {self.changed} changed, {self.added} added, "
                f"{self.removed} removed, {self.unreadable} unreadable")


@dataclass
class DiffBatchResult(DiffSummary):
    entries: list[dict] = field(default_factory=list)
    records: list[tuple[str, list[str]]] = field(default_factory=list)


# ------------------------------------------------------------------ pairing


def pairs(old_root: str, new_root: str) -> list[tuple[str, str | None, str | None]]:
    """(relative path with "/" separators, old file or None, new file or
    None) for every file under either root, sorted by path. Two files are
    one pair under the new file's name."""
    old_dir, new_dir = os.path.isdir(old_root), os.path.isdir(new_root)
    if not old_dir and not new_dir:
        return [(os.path.basename(new_root), old_root, new_root)]
    unreadable: list[OSError] = []

    def files(root: str) -> dict[str, str]:
        return {relative.replace(os.sep, "/"): path for path, relative in input_files([root], unreadable)}

    old, new = files(old_root), files(new_root)
    if unreadable:
        error = unreadable[0]
        raise CannotStart(f"cannot list the folder {error.filename}: {error.strerror}")
    return [(relative, old.get(relative), new.get(relative)) for relative in sorted(old.keys() | new.keys())]


def same_bytes(a: str, b: str) -> bool:
    if os.stat(a).st_size != os.stat(b).st_size:
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            chunk = fa.read(CHUNK)
            if chunk != fb.read(CHUNK):
                return False
            if not chunk:
                return True


# ------------------------------------------------------------------ the work

_job: DiffJob | None = None


def start_worker(job: DiffJob, level: int) -> None:
    """Sets up a process (a worker, or the command itself) for `job`."""
    global _job
    _job = job
    if logs.router().level != level or logs.router().captured is not None:
        logs.install(level)
    with logs.router().capturing():
        _reader(job.old_classes)
        _reader(job.new_classes)


def diff_pair(relative: str, old: str | None, new: str | None) -> dict | None:
    """The entry of one pair, None when the two are the same."""
    assert _job is not None
    if old is None:
        return {"path": relative, "status": "added"}
    if new is None:
        return {"path": relative, "status": "removed"}
    try:
        if same_bytes(old, new):
            return None
        # As Paths, names that are not UTF-8 still open their files.
        before = _reader(_job.old_classes).read_file(Path(old))
        after = _reader(_job.new_classes).read_file(Path(new))
        if before is None or after is None:
            sides = "neither is" if before is None and after is None else \
                "the old one is not" if before is None else "the new one is not"
            return {"path": relative, "status": "changed", "changes": [],
                    "note": f"the bytes differ; {sides} an object file"}
        changes = zuclass.diff_objects(before, after)
    except (OSError, ValueError, RecursionError, zuclass.InternalError) as error:
        return {"path": relative, "status": "unreadable", "error": error_text(error)}
    if not changes:
        return None  # the same values in other bytes
    return {"path": relative, "status": "changed", "changes": changes}


def diff_batch(batch: list[tuple[str, str | None, str | None]]) -> DiffBatchResult:
    result = DiffBatchResult()
    router = logs.router()
    for relative, old, new in batch:
        with router.capturing() as records:
            entry = diff_pair(relative, old, new)
        result.add(None if entry is None else entry["status"])
        if entry is not None:
            result.entries.append(entry)
        if records:
            result.records.append((relative, records))
    return result


def balanced(items: list, workers: int) -> list[list]:
    """The pairs in batches of about equal work, weighed by the new side's
    size (or the old one's)."""
    weighed = [(new or old, (relative, old, new)) for relative, old, new in items]
    return [[item for _, item in batch] for batch in balanced_batches(weighed, workers)]


def lost_batch(batch: list[tuple[str, str | None, str | None]]) -> DiffBatchResult:
    """The result of a batch whose worker ended before finishing it."""
    result = DiffBatchResult()
    for relative, _, _ in batch:
        result.add("unreadable")
        result.entries.append({"path": relative, "status": "unreadable",
                               "error": "the worker comparing it ended unexpectedly"})
    return result


def run(job: DiffJob, items: list, workers: int, progress: bool, on_entry) -> DiffSummary:
    """Compares every pair, calling on_entry(entry) for each that differs
    as workers finish; gives the counts."""
    summary = DiffSummary()
    records = RecordShower("while comparing")

    def take(result: DiffBatchResult) -> None:
        records.show(result.records)
        summary.merge(result)
        for entry in result.entries:
            on_entry(entry)

    run_batches(items, workers, progress, diff_batch, start_worker, (job, logs.router().level), take, lost_batch,
                batches=balanced)
    records.finish()
    return summary


# ------------------------------------------------------------------ formats


def value_text(value, limit: int | None = SHOWN_CHARACTERS) -> str:
    text = json.dumps(value, ensure_ascii=False)
    if limit is not None and len(text) > limit:
        text = text[:limit] + " …"
    return text


def change_text(change: dict) -> str:
    """"m_items[3].m_damage: 10 -> 12", "m_drops[2]: + {...}", "m_old: - 5"."""
    where = change["field"] or "(the object)"
    if "old_class" in change:
        return f"{where}: {change['old_class']} -> {change['new_class']}"
    if "old" not in change:
        return f"{where}: + {value_text(change['new'])}"
    if "new" not in change:
        return f"{where}: - {value_text(change['old'])}"
    return f"{where}: {value_text(change['old'])} -> {value_text(change['new'])}"


def text_report(entries: list[dict]) -> str:
    lines = []
    for entry in entries:
        status, path = entry["status"], entry["path"]
        if status == "unreadable":
            lines.append(f"unreadable {path}: {entry['error']}")
            continue
        lines.append(f"{status} {path}" + (f" ({entry['note']})" if "note" in entry else ""))
        lines.extend(f"  {change_text(c)}" for c in entry.get("changes", ()))
    return "\n".join(lines) + ("\n" if lines else "")


def _cell(text: str) -> str:
    return text.replace("\\", "\\\\").replace("|", "\\|").replace("\n", " ")


def markdown_report(entries: list[dict]) -> str:
    out = []
    for entry in entries:
        status, path = entry["status"], entry["path"]
        out.append(f"### {_cell(path)} ({status})\n")
        if status == "unreadable":
            out.append(f"{_cell(entry['error'])}\n")
            continue
        if "note" in entry:
            out.append(f"{_cell(entry['note'])}\n")
        changes = entry.get("changes")
        if changes:
            out.append("| field | old | new |\n|---|---|---|")
            for c in changes:
                if "old_class" in c:
                    old, new = c["old_class"], c["new_class"]
                else:
                    old = value_text(c["old"]) if "old" in c else ""
                    new = value_text(c["new"]) if "new" in c else ""
                out.append(f"| `{_cell(c['field'])}` | {_cell(old)} | {_cell(new)} |")
            out.append("")
    return "\n".join(out)


def report(format: str, entries: list[dict]) -> str:
    entries = sorted(entries, key=lambda e: e["path"])
    if format == "json":
        return json.dumps({"same": not entries, "files": entries}, indent=2, ensure_ascii=False) + "\n"
    if format == "markdown":
        return markdown_report(entries)
    return text_report(entries)


def json_line(entry: dict) -> str:
    return json.dumps(entry, ensure_ascii=False, separators=(",", ":"))


# ------------------------------------------------------------------ the command


def command(args) -> int:
    from zuclass_cli.cli import Usage
    from zuclass_cli.inputs import load_database
    from zuclass_cli.outputs import lines_output, refuse_existing, write_output

    for path in (args.old, args.new):
        if not os.path.lexists(path):
            raise Usage(f"{path}: no such file or folder")
    if os.path.isdir(args.old) != os.path.isdir(args.new):
        raise Usage("give two files or two folders to compare")
    stream = args.output in (None, "-")
    if not stream:
        if os.path.isdir(args.output):
            raise Usage(f"{args.output} is a folder; -o names the file to write")
        refuse_existing([args.output], args.force)
    old = load_database(args.classes)
    keep_reader(old.path, old.table)
    new_classes = old.path
    if args.new_classes is not None and os.path.realpath(args.new_classes) != os.path.realpath(old.path):
        new = load_database(args.new_classes)
        keep_reader(new.path, new.table)
        new_classes = new.path
    items = pairs(args.old, args.new)
    job = DiffJob(old.path, new_classes)
    entries: list[dict] = []
    args.format = args.format or "text"
    lines = lines_output(args.output or "-") if args.format == "jsonl" else contextlib.nullcontext()
    with lines as out:
        def on_entry(entry: dict) -> None:
            if out is not None:
                out.write(json_line(entry) + "\n")
            else:
                entries.append(entry)

        workers = args.jobs if args.jobs is not None else os.cpu_count() or 1
        summary = run(job, items, workers, sys.stderr.isatty() and args.quiet == 0, on_entry)
    if args.format != "jsonl":
        text = report(args.format, entries)
        if stream:
            sys.stdout.write(text)
        else:
            write_output(args.output, text)
    print(summary.text(), file=sys.stderr)
    return 1 if summary.differ else 0
