"""Dumping many object files: the per-file work, the plan made before any
of it (which file goes where, each read once, no two to one output), and
the workers that run it."""

from __future__ import annotations

import contextlib
import json
import os
import sys
from collections.abc import Callable, Iterable, Iterator
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

import zuclass
from zuclass_cli import logs
from zuclass_cli.inputs import CannotStart
from zuclass_cli.outputs import lines_output, refuse_existing, temporary_name, write_output

FORMATS = ("json", "xml")  # of dump_file; batches also write "jsonl"

# One reader per process and database path: a worker loads the database
# once and reuses the reader for every file it is given. The command loads
# it before starting workers, which then share it.
_readers: dict[str, zuclass.ZUBinaryFileReader] = {}


def _reader(classes: str) -> zuclass.ZUBinaryFileReader:
    reader = _readers.get(classes)
    if reader is None:
        reader = _readers[classes] = zuclass.ZUBinaryFileReader(zuclass.load_classes(Path(classes)))
    return reader


def keep_reader(classes: str, table: zuclass.DynamicClassTable) -> None:
    """Makes `table` the one this process reads `classes` with."""
    _readers[classes] = zuclass.ZUBinaryFileReader(table)
    _tables[classes] = table


_tables: dict[str, zuclass.DynamicClassTable] = {}
_writers: dict[str, zuclass.ZUBinaryFileWriter] = {}


def _writer(classes: str) -> zuclass.ZUBinaryFileWriter:
    writer = _writers.get(classes)
    if writer is None:
        table = _tables.get(classes) or zuclass.load_classes(Path(classes))
        writer = _writers[classes] = zuclass.ZUBinaryFileWriter(table)
    return writer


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


def render_path(classes: str, path: str | os.PathLike[str], format: str, raw: bool = False,
                options: int = 0) -> str | None:
    """The object file as text of the format ("json", "xml", or "jsonl":
    compact JSON on one line), None when it is not an object file. Object
    files go straight from the file to the text (render_file); bare
    streams through the objects."""
    if not raw:
        # As a Path, a name that is not UTF-8 still opens its file.
        return _reader(classes).render_file(Path(path), format)
    obj = read_object(classes, path, raw, options)
    if obj is None:
        return None
    if format == "jsonl":
        return json.dumps(json.loads(render(obj, "json")), ensure_ascii=False, separators=(",", ":"))
    return render(obj, format)


# How the text of an object of a class the database lacks begins, by format.
_UNKNOWN_START = {"json": '{\n  "__unknown__": true', "jsonl": '{"__unknown__":true', "xml": "<Class ",
                  "document": '{\n  "$unknown_class"'}

DOCUMENT_SUFFIX = ".json"


def target_name(format: str, relative: str) -> str | None:
    """The output of an input, relative to the output folder: the rendering
    of a/b.bin is a/b.bin.json (or .xml), its document a/b.bin.json, and a
    document a/b.bin.json packs back to a/b.bin; None for a file that is
    not a document when packing."""
    if format == "pack":
        return relative[:-len(DOCUMENT_SUFFIX)] if relative.endswith(DOCUMENT_SUFFIX) else None
    if format == "document":
        return relative + DOCUMENT_SUFFIX
    return f"{relative}.{format}"


def is_object_file(path: str | os.PathLike[str]) -> bool:
    with open(path, "rb") as file:
        return file.read(4) == b"BINd"


def document_of(classes: str, path: str | os.PathLike[str]) -> str | None:
    """The editable document of the object file, None when it is not one."""
    obj = _reader(classes).read_file(Path(path))
    if obj is None and not is_object_file(path):
        return None
    return _writer(classes).to_document(obj)


def pack_document(classes: str, source: str, target: str) -> str:
    """Writes the object file of the document at `source` to `target`
    (nothing when the document is wrong); gives the kind of its root."""
    with open(source, encoding="utf-8") as file:
        text = file.read()
    writer = _writer(classes)
    obj = writer.from_document(text)
    _write(target, writer.to_bytes(obj))
    return "unknown" if isinstance(obj, zuclass.UnknownClass) else "object"
_CLASS_KEY = '{"__class__":'
_decoder = json.JSONDecoder()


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
    return render_path(os.fspath(classes), path, format, raw, options)


# ------------------------------------------------------------------ batches


@dataclass
class Outcome:
    """What became of one file."""

    path: str
    kind: str  # "object", "unknown", "skipped" or "failed"
    error: str = ""
    line: str = ""  # the JSON-lines record, in that format
    records: list[str] = field(default_factory=list)  # log lines of its read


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

    def merge(self, other: Summary) -> None:
        self.read += other.read
        self.objects += other.objects
        self.unknown += other.unknown
        self.skipped += other.skipped
        self.failures.extend(other.failures)

    def text(self) -> str:
        return (f"{self.read} files read: {self.objects} objects ({self.unknown} of unknown classes), "
                f"{self.skipped} not object files, {len(self.failures)} failed")


@dataclass
class BatchResult(Summary):
    """What became of a batch of files, as one small message: the counts
    and failures, the log lines of each file that had any, and in the
    JSON-lines format the lines."""

    records: list[tuple[str, list[str]]] = field(default_factory=list)
    lines: list[str] = field(default_factory=list)


def error_text(error: BaseException) -> str:
    """An exception as one line, its notes after it."""
    text = str(error) or type(error).__name__
    notes = getattr(error, "__notes__", None)
    return f"{text} ({'; '.join(notes)})" if notes else text


def input_files(paths: Iterable[str], unreadable: list[OSError] | None = None,
                skip: str | None = None) -> Iterator[tuple[str, str]]:
    """Each file to read with its path relative to where it was found: a
    folder is walked recursively in sorted order, a file stands alone.
    Folders that cannot be listed go to `unreadable`; the file or folder
    `skip` (the run's own output) is left out."""
    skip_real = os.path.realpath(skip) if skip is not None else None
    for given in map(os.fspath, paths):
        if os.path.isdir(given):
            real = os.path.realpath(given)
            # Only an output inside this folder needs looking for.
            inside = skip_real is not None and skip_real.startswith(real.rstrip(os.sep) + os.sep)
            for root, dirs, files in os.walk(given, onerror=unreadable.append if unreadable is not None else None):
                if inside:
                    dirs[:] = [d for d in dirs if os.path.realpath(os.path.join(root, d)) != skip_real]
                    files = [f for f in files if os.path.realpath(os.path.join(root, f)) != skip_real]
                dirs.sort()
                where = os.path.relpath(root, given)
                for name in sorted(files):
                    yield os.path.join(root, name), name if where == os.curdir else os.path.join(where, name)
        else:
            yield given, os.path.basename(given)


@dataclass(frozen=True)
class Job:
    classes: str
    output: str  # a folder, the JSON-lines file, or "-" for standard output
    format: str
    raw: bool
    options: int
    force: bool = False


@dataclass
class Plan:
    """Every file to read (each once) and where its text goes."""

    items: list[tuple[str, str | None]]  # (source, target file or None for JSON lines)
    failures: list[Outcome]  # folders that could not be listed


def plan(job: Job, paths: list[str]) -> Plan:
    """Decides every output before any work. Raises CannotStart when two
    inputs would be written to one output, and OutputExists (unless
    job.force) when outputs exist; a file reached through two of the given
    paths is read once."""
    unreadable: list[OSError] = []
    lines = job.format == "jsonl"
    skip = None if job.output == "-" else job.output
    seen: set[tuple[int, int]] = set()
    targets: dict[str, str] = {}
    collisions: list[str] = []
    items: list[tuple[str, str | None]] = []
    for source, relative in input_files(paths, unreadable, skip):
        if len(paths) > 1:
            try:
                status = os.stat(source)
            except OSError:
                pass  # reading it says what is wrong
            else:
                identity = (status.st_dev, status.st_ino)
                if identity in seen:
                    continue
                seen.add(identity)
        if lines:
            items.append((source, None))
            continue
        name = target_name(job.format, relative)
        if name is None:
            items.append((source, None))  # not a document: skipped
            continue
        target = os.path.join(job.output, name)
        earlier = targets.setdefault(target, source)
        if earlier != source:
            collisions.append(f"{earlier} and {source} would both be written to {target}")
        items.append((source, target))
    if collisions:
        more = f" (and {len(collisions) - 1} more such pairs)" if len(collisions) > 1 else ""
        raise CannotStart(f"{collisions[0]}{more}: give the inputs separately or to different outputs")
    if lines:
        if job.output != "-":
            refuse_existing([job.output], job.force)
    else:
        refuse_existing([t for _, t in items if t is not None], job.force)
    failures = [Outcome(str(e.filename), "failed", f"cannot list the folder: {e.strerror}") for e in unreadable]
    return Plan(items, failures)


_job: Job | None = None
_made: set[str] = set()  # output folders this process has made or found


def start_worker(job: Job, level: int) -> None:
    """Sets up a process (a worker, or the command itself) to dump files of
    `job`, showing records of `level` and above."""
    global _job
    _job = job
    if logs.router().level != level or logs.router().captured is not None:
        logs.install(level)
    if job.classes not in _readers:
        # A started (not forked) worker loads the database itself; the
        # command has shown that load's records already.
        with logs.router().capturing():
            _reader(job.classes)


def json_line(record: dict) -> str:
    # A path that is not UTF-8 keeps its undecodable bytes as \udcXX
    # escapes, which JSON reads back.
    return json.dumps(record, ensure_ascii=False, separators=(",", ":"))


def _write(target: str, text: str) -> None:
    """write_output with each output folder made once per process."""
    folder = os.path.dirname(target)
    if folder not in _made:
        os.makedirs(folder, exist_ok=True)
        _made.add(folder)
    write_output(target, text, make_parents=False)


def _dump_one(source: str, target: str | None, lines: bool, shown: str | None = None) -> Outcome:
    """One file of the job; `shown` is the path to report it under, when
    `source` is not the path the user gave."""
    assert _job is not None
    shown = source if shown is None else shown
    format = "jsonl" if lines else _job.format
    try:
        if format == "pack":
            if target is None:
                return Outcome(shown, "skipped")
            return Outcome(shown, pack_document(_job.classes, source, target))
        if format == "document":
            text = document_of(_job.classes, source)
        else:
            text = render_path(_job.classes, source, format, _job.raw, _job.options)
        if text is None:
            return Outcome(shown, "skipped", line=json_line({"path": shown, "class": None, "object": None})
                           if lines else "")
        unknown = text.startswith(_UNKNOWN_START[format])
        kind = "unknown" if unknown else "object"
        if lines:
            return Outcome(shown, kind, line=_object_line(shown, None if unknown else _class_of(text, source), text))
        assert target is not None
        _write(target, text)
        return Outcome(shown, kind)
    except (OSError, ValueError, TypeError, OverflowError, RuntimeError, zuclass.InternalError) as error:
        text = error_text(error)
        if shown != source:
            text = text.replace(source, shown)
        return Outcome(shown, "failed", text, json_line({"path": shown, "error": text}) if lines else "")


def _object_line(path: str, class_name: str | None, text: str) -> str:
    """The JSON line of an object file, its compact text spliced in as it is."""
    head = json_line({"path": path, "class": class_name})
    return f'{head[:-1]},"object":{text}}}'


def _class_of(text: str, source: str) -> str:
    """The class name an object's compact JSON begins with. (Only a class
    with a field of its own named "__class__" puts something else there;
    its name is then read from the object.)"""
    if text.startswith(_CLASS_KEY):
        name, _ = _decoder.raw_decode(text, len(_CLASS_KEY))
        if isinstance(name, str):
            return name
    return read_object(_job.classes, source, _job.raw, _job.options).class_name()


def dump_batch(batch: list[tuple[str, str | None]], folder: str | None = None) -> BatchResult:
    """Reads each file of a batch of the job and writes its text (or keeps
    its JSON line), summed up in one BatchResult; never raises for a bad
    file. With `folder`, relative paths are taken from it (on another
    machine of a cluster), and files are still reported as given."""
    assert _job is not None
    lines = _job.format == "jsonl"
    router = logs.router()
    result = BatchResult()
    for source, target in batch:
        with router.capturing() as records:
            if folder is None:
                outcome = _dump_one(source, target, lines)
            else:
                where = os.path.join(folder, target) if target is not None else None
                outcome = _dump_one(os.path.join(folder, source), where, lines, shown=source)
        result.add(outcome)
        if records:
            result.records.append((source, records))
        if lines:
            result.lines.append(outcome.line)
    return result


FILE_WEIGHT = 1024  # what a file costs beyond its bytes, counted as bytes
BATCHES_PER_WORKER = 16
MAX_BATCH = 256  # files


def balanced_batches(items: list, workers: int) -> list[list]:
    """The items in batches of about equal work (bytes to read, plus a
    little per file), in their order: enough batches that the workers
    finish together, few enough that handing them out costs nothing next
    to the work. One worker takes batches of 64 files, which is what the
    progress bar moves by."""
    if workers <= 1:
        return [items[i:i + 64] for i in range(0, len(items), 64)]
    weights = []
    for source, _ in items:
        try:
            weights.append(os.stat(source).st_size + FILE_WEIGHT)
        except OSError:
            weights.append(FILE_WEIGHT)
    share = sum(weights) / min(len(items), workers * BATCHES_PER_WORKER)
    batches: list[list] = [[]]
    load = 0
    for item, weight in zip(items, weights):
        if batches[-1] and (load + weight / 2 > share or len(batches[-1]) >= MAX_BATCH):
            batches.append([])
            load = 0
        batches[-1].append(item)
        load += weight
    return batches


def lost_batch(batch: list[tuple[str, str | None]]) -> BatchResult:
    """The result of a batch whose worker ended before finishing it."""
    result = BatchResult()
    lines = _job is not None and _job.format == "jsonl"
    for source, _ in batch:
        error = "the worker reading it ended unexpectedly"
        result.add(Outcome(source, "failed", error))
        if lines:
            result.lines.append(json_line({"path": source, "error": error}))
    return result


def remove_temporaries(pid: int, batch: list[tuple[str, str | None]]) -> None:
    """The temporary files a stopped worker may have left for its batch."""
    for _, target in batch:
        if target is not None:
            temporary_name(Path(target), pid).unlink(missing_ok=True)


def dump_tree(job: Job, paths: list[str], workers: int, progress: bool, cluster: str | None = None) -> Summary:
    """Dumps every file under `paths` with `workers` processes (or on the
    Dask cluster at `cluster`, see cluster.py): into the
    folder `job.output`, mirroring the input tree, or with the "jsonl"
    format into the one file `job.output` (or standard output for "-"), a
    line per file as workers finish; the file takes its name only once
    complete. Every output is decided and checked before any work."""
    the_plan = plan(job, paths)
    with contextlib.ExitStack() as connection:
        client = None
        if cluster is not None:
            from zuclass_cli import cluster as dask_cluster

            # Reaching the cluster is part of starting: nothing is made before.
            client = connection.enter_context(dask_cluster.connected(cluster, workers))
        return _dump_planned(job, the_plan, workers, progress, client)


class RecordShower:
    """Shows the log records of the files of a run. A record met again in
    another file (a field of unknown type is logged in every file of its
    class) is shown once and then counted."""

    def __init__(self, doing: str) -> None:
        self.doing = doing
        self.repeats: dict[str, int] = {}

    def show(self, records: list[tuple[str, list[str]]]) -> None:
        for path, lines in records:
            for line in lines:
                if line in self.repeats:
                    self.repeats[line] += 1
                else:
                    self.repeats[line] = 0
                    logs.router().show(f"{line} ({self.doing} {path})")

    def finish(self) -> None:
        repeated = sum(self.repeats.values())
        if repeated:
            logs.router().show(f"({repeated:,} more log records repeating those above, from other files, not shown)")


class _NoBar:
    def update(self, n: int = 1) -> None:
        pass

    def close(self) -> None:
        pass


def _progress_bar(total: int):
    from tqdm import tqdm  # only when a bar is shown: importing it takes a while

    return tqdm(total=total, unit="file", file=sys.stderr, leave=False)


def run_batches(items: list, workers: int, progress: bool, work: Callable[[list], Any],
                start: Callable[..., None], start_args: tuple, take: Callable[[Any], None],
                lost: Callable[[list], Any], *, batches: Callable[[list, int], list[list]] | None = None,
                on_abort: Callable[[int, list], None] | None = None,
                remote: Callable[[list], Iterable[tuple[list, Any]]] | None = None) -> None:
    """Runs `work` over `items` in batches (made by `batches`, by default
    balanced_batches): in this process, in `workers` processes each set up
    by start(*start_args), or through `remote` (items -> (batch, result)
    pairs as they finish; a Dask cluster). Each result goes to take(), or
    lost(batch) for a batch whose worker died; a progress bar counts the
    items when asked for."""
    batches = batches or balanced_batches
    router = logs.router()
    start(*start_args)
    # Workers start before the progress bar, whose monitor is a thread.
    pool = None
    if remote is None and workers > 1 and len(items) > 1:
        from zuclass_cli.workers import Pool

        workers = min(workers, len(items))
        pool = Pool(workers, work, start, start_args, on_abort=on_abort)
    bar = _progress_bar(len(items)) if progress else _NoBar()
    router.bar = bar if progress else None
    try:
        with pool if pool is not None else contextlib.nullcontext():
            if remote is not None:
                results = remote(items)
            elif pool is None:
                results = ((batch, work(batch)) for batch in batches(items, 1))
            else:
                results = pool.run(batches(items, workers))
            for batch, result in results:
                take(result if result is not None else lost(batch))
                bar.update(len(batch))
    finally:
        router.bar = None
        bar.close()


def _dump_planned(job: Job, the_plan: Plan, workers: int, progress: bool, client) -> Summary:
    if job.output != "-":
        # A folder that cannot be made would fail every file; say it once.
        folder = job.output if job.format != "jsonl" else os.path.dirname(os.path.abspath(job.output))
        try:
            os.makedirs(folder, exist_ok=True)
        except OSError as error:
            reason = "it is a file" if os.path.exists(folder) else error.strerror
            raise CannotStart(f"{job.output}: cannot make the output folder {folder} ({reason})") from None
    summary = Summary()
    summary.failures.extend(the_plan.failures)
    level = logs.router().level
    records = RecordShower("while reading")

    def on_cluster(items: list) -> Iterable[tuple[list, Any]]:
        from zuclass_cli import cluster as dask_cluster

        cores = sum(client.nthreads().values()) or workers
        return dask_cluster.run(client, job, level, balanced_batches(items, max(2, cores)))

    lines = lines_output(job.output) if job.format == "jsonl" else contextlib.nullcontext()
    with lines as out:
        def take(result: BatchResult) -> None:
            records.show(result.records)
            summary.merge(result)
            if out is not None and result.lines:
                out.write("\n".join(result.lines) + "\n")

        run_batches(the_plan.items, workers, progress, dump_batch, start_worker, (job, level), take, lost_batch,
                    on_abort=remove_temporaries, remote=on_cluster if client is not None else None)
    records.finish()
    summary.failures.sort(key=lambda o: o.path)
    return summary
