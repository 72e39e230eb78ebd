"""Dumping many object files: the per-file work and the pool that runs it."""

from __future__ import annotations

import json
import logging
import os
import sys
from collections.abc import Iterable, Iterator
from dataclasses import dataclass, field
from multiprocessing import Pool
from pathlib import Path

import zuclass

FORMATS = ("json", "xml")  # of dump_file; batches also write "jsonl"

# One reader per process and database path: a worker loads the database
# once and reuses the reader for every file it is given.
_readers: dict[str, zuclass.ZUBinaryFileReader] = {}


def _reader(classes: str) -> zuclass.ZUBinaryFileReader:
    reader = _readers.get(classes)
    if reader is None:
        reader = _readers[classes] = zuclass.ZUBinaryFileReader(zuclass.load_classes(Path(classes)))
    return reader


def unknown_class_json(obj: zuclass.UnknownClass) -> str:
    """An object of a class missing from the database, in the JSON form its
    nested occurrences take."""
    return json.dumps({"__unknown__": True, "__class__": obj.id(), "data": list(obj.data())}, indent=2)


def read_object(classes: str, path: str | os.PathLike[str], raw: bool = False, options: int = 0):
    """The object in the file: a dynamic object, an UnknownClass, or None
    when the file is not an object file."""
    reader = _reader(os.fspath(classes))
    # As a Path, a name that is not UTF-8 still opens its file.
    path = Path(path)
    return reader.read_raw_file(path, options) if raw else reader.read_file(path)


def render(obj, format: str = "json") -> str:
    """An object read by read_object as text of the format."""
    if isinstance(obj, zuclass.UnknownClass):
        if format == "json":
            return unknown_class_json(obj)
        return f'<Class Name="{obj.id()}" Unknown="true"/>'
    return obj.to_json() if format == "json" else obj.to_xml()


def dump_file(classes: str | os.PathLike[str], path: str | os.PathLike[str], format: str = "json",
              raw: bool = False, options: int = 0) -> str | None:
    """The object file at `path`, read against the class database `classes`,
    as JSON or XML text; None when the file is not an object file.

    Errors are those of `ZUBinaryFileReader.read_file` (an OSError with a
    note saying where decoding stopped). The database is loaded once per
    process and path.
    """
    if format not in FORMATS:
        raise ValueError(f"format must be one of {', '.join(FORMATS)}, not {format!r}")
    obj = read_object(os.fspath(classes), path, raw, options)
    return None if obj is None else render(obj, format)


# ------------------------------------------------------------------ batches


@dataclass
class Outcome:
    """What became of one file."""

    path: str
    kind: str  # "object", "unknown", "skipped" or "failed"
    error: str = ""
    line: str = ""  # the JSON-lines record, in that format


@dataclass
class Summary:
    read: int = 0
    objects: int = 0
    unknown: int = 0
    skipped: int = 0
    failures: list[Outcome] = field(default_factory=list)

    def add(self, outcome: Outcome) -> None:
        self.read += 1
        if outcome.kind == "failed":
            self.failures.append(outcome)
        elif outcome.kind == "skipped":
            self.skipped += 1
        else:
            self.objects += 1
            self.unknown += outcome.kind == "unknown"

    def text(self) -> str:
        return (f"{self.read} files read: {self.objects} objects ({self.unknown} of unknown classes), "
                f"{self.skipped} not object files, {len(self.failures)} failed")


def error_text(error: BaseException) -> str:
    """An exception as one line, its notes after it."""
    text = str(error) or type(error).__name__
    notes = getattr(error, "__notes__", None)
    return f"{text} ({'; '.join(notes)})" if notes else text


def input_files(paths: Iterable[str], unreadable: list[OSError] | None = None) -> Iterator[tuple[Path, Path]]:
    """Each file to read with its path relative to where it was found: a
    folder is walked recursively in sorted order, a file stands alone.
    Folders that cannot be listed go to `unreadable`."""
    for given in map(Path, paths):
        if given.is_dir():
            for root, dirs, files in os.walk(given, onerror=unreadable.append if unreadable is not None else None):
                dirs.sort()
                for name in sorted(files):
                    found = Path(root, name)
                    yield found, found.relative_to(given)
        else:
            yield given, Path(given.name)


def write_text(target: Path, text: str) -> None:
    """Writes the file whole: a killed run leaves no half-written output."""
    target.parent.mkdir(parents=True, exist_ok=True)
    temporary = target.with_name(f".{target.name}.{os.getpid()}.tmp")
    try:
        temporary.write_text(text, encoding="utf-8")
        os.replace(temporary, target)
    except BaseException:
        temporary.unlink(missing_ok=True)
        raise


@dataclass(frozen=True)
class Job:
    classes: str
    output: str
    format: str
    raw: bool
    options: int


_job: Job | None = None


def _start_worker(job: Job, log_level: int) -> None:
    global _job
    _job = job
    logging.getLogger("zuclass").setLevel(log_level)


def json_line(record: dict) -> str:
    return json.dumps(record, ensure_ascii=False, separators=(",", ":"))


def _dump_one(item: tuple[str, str]) -> Outcome:
    source, relative = item
    assert _job is not None
    lines = _job.format == "jsonl"
    try:
        obj = read_object(_job.classes, source, _job.raw, _job.options)
        if obj is None:
            return Outcome(source, "skipped", line=json_line({"path": source, "class": None, "object": None})
                           if lines else "")
        unknown = isinstance(obj, zuclass.UnknownClass)
        kind = "unknown" if unknown else "object"
        if lines:
            record = {"path": source, "class": None if unknown else obj.class_name(),
                      "object": json.loads(render(obj, "json"))}
            return Outcome(source, kind, line=json_line(record))
        write_text(Path(_job.output, relative + "." + _job.format), render(obj, _job.format))
        return Outcome(source, kind)
    except (OSError, ValueError, zuclass.InternalError) as error:
        text = error_text(error)
        return Outcome(source, "failed", text, json_line({"path": source, "error": text}) if lines else "")


def dump_tree(job: Job, paths: Iterable[str], workers: int, progress: bool) -> Summary:
    """Dumps every file under `paths` with `workers` processes: into the
    folder `job.output`, mirroring the input tree, or with the "jsonl"
    format into the one file `job.output`, a line per file as workers
    finish, which takes its name only once complete."""
    from tqdm import tqdm

    unreadable: list[OSError] = []
    items = [(str(source), str(relative)) for source, relative in input_files(paths, unreadable)]
    summary = Summary()
    for error in unreadable:
        summary.failures.append(Outcome(str(error.filename), "failed", f"cannot list the folder: {error.strerror}"))
    bar = tqdm(total=len(items), unit="file", file=sys.stderr, disable=not progress, leave=False)
    level = logging.getLogger("zuclass").getEffectiveLevel()
    target = Path(job.output)
    lines = None
    if job.format == "jsonl":
        target.parent.mkdir(parents=True, exist_ok=True)
        temporary = target.with_name(f".{target.name}.{os.getpid()}.tmp")
        # A path that is not UTF-8 keeps its undecodable bytes as \udcXX
        # escapes, which JSON reads back.
        lines = open(temporary, "w", encoding="utf-8", errors="backslashreplace")

    def take(outcome: Outcome) -> None:
        summary.add(outcome)
        if lines is not None:
            lines.write(outcome.line + "\n")
        bar.update()

    try:
        if workers <= 1 or len(items) <= 1:
            _start_worker(job, level)
            for outcome in map(_dump_one, items):
                take(outcome)
        else:
            with Pool(workers, initializer=_start_worker, initargs=(job, level)) as pool:
                for outcome in pool.imap_unordered(_dump_one, items, chunksize=8):
                    take(outcome)
        if lines is not None:
            lines.close()
            os.replace(temporary, target)
    finally:
        bar.close()
        if lines is not None and not lines.closed:
            lines.close()
            temporary.unlink(missing_ok=True)
    summary.failures.sort(key=lambda o: o.path)
    return summary
