"""`zuclass`: the everyday jobs of the module from a shell."""

from __future__ import annotations

import argparse
import logging
import os
import sys
from pathlib import Path

MODES = ("velmor", "quorin")
SHOWN_CHARACTERS = 200  # of a value in the text and markdown reports of object diffs
AXES_CHOICES = ("xy", "xz", "yz")


def version() -> str:
    from importlib.metadata import PackageNotFoundError, version as package_version

    try:
        return package_version("zuclass")
    except PackageNotFoundError:
        return "unknown"


class ShowVersion(argparse.Action):
    """--version, looked up only when asked for (the package metadata is
    slow to import for every run)."""

    def __init__(self, option_strings: list[str], dest: str = argparse.SUPPRESS, **kwargs) -> None:
        super().__init__(option_strings, dest, default=argparse.SUPPRESS, nargs=0,
                         help="show the program's version number and exit")

    def __call__(self, parser, namespace, values, option_string=None) -> None:
        print(f"zuclass {version()}")
        parser.exit()


class Failed(Exception):
    """A job that ran and did not succeed; the message is printed and the
    exit status is 1 (2 where 1 means "differ")."""


class Usage(Exception):
    """The command line asks for something that cannot be done: the
    subcommand's usage is shown, exit status 2."""


def mode_of(name: str):
    import zuclass

    return zuclass.Mode.Velmor if name == "velmor" else zuclass.Mode.Quorin


class CountErrors(logging.Handler):
    """Counts the error records a call logs."""

    def __init__(self) -> None:
        super().__init__(logging.ERROR)
        self.count = 0

    def emit(self, record: logging.LogRecord) -> None:
        self.count += 1


def class_count(path: str | os.PathLike[str]) -> int:
    """The number of classes the database at `path` holds, as the module
    loads it; its load's records are not shown again."""
    import zuclass
    from zuclass_cli import logs

    with logs.router().capturing():
        return zuclass.load_classes(path).class_count


def output_folder_ready(out: str) -> None:
    """Raises CannotStart, naming the output, when its folder cannot take it."""
    from zuclass_cli.inputs import CannotStart

    folder = os.path.dirname(os.path.abspath(out))
    if not os.path.isdir(folder):
        raise CannotStart(f"{out}: the folder {folder} does not exist")
    if not os.access(folder, os.W_OK | os.X_OK):
        raise CannotStart(f"{out}: cannot write into the folder {folder} (permission denied)")


def build_database(out: str, force: bool, make) -> tuple[int, int]:
    """Runs make(path) to write a database into a temporary file beside
    `out`, then gives it its name; returns (classes, error records). On any
    failure nothing is left behind and an existing `out` is untouched."""
    from zuclass_cli.outputs import publish, refuse_existing, temporary_name

    refuse_existing([out], force)
    output_folder_ready(out)
    temporary = temporary_name(Path(out))
    errors = CountErrors()
    logger = logging.getLogger("zuclass")
    logger.addHandler(errors)
    try:
        try:
            make(temporary)
        except OSError as error:
            # The module names the input in its note; a problem with the
            # output file is the output's.
            if error.filename is not None and os.fspath(error.filename) == os.fspath(temporary):
                error.filename = out
            raise
        finally:
            logger.removeHandler(errors)
        classes = class_count(temporary)
        if errors.count:
            raise Failed(f"the document has errors ({errors.count} logged); {out} was not written")
        if classes == 0:
            raise Failed(f"the input gave no classes; {out} was not written")
        refuse_existing([out], force)  # made while we worked?
        publish(temporary, out)
    finally:
        temporary.unlink(missing_ok=True)
    return classes, errors.count


# ------------------------------------------------------------------ commands


def convert(args: argparse.Namespace) -> int:
    import zuclass
    from zuclass_cli.inputs import expect_class_xml

    expect_class_xml(args.defs)
    classes, _ = build_database(args.out, args.force,
                                lambda path: zuclass.convert_xml_to_cdb(args.defs, path, mode_of(args.mode)))
    print(f"{args.out}: {classes} classes", file=sys.stderr)
    return 0


def merge(args: argparse.Namespace) -> int:
    import zuclass
    from zuclass_cli.inputs import expect_database

    expect_database(args.client)
    expect_database(args.server)
    classes, _ = build_database(args.out, args.force,
                                lambda path: zuclass.merge_cdb_defs(args.client, args.server, path))
    print(f"{args.out}: {classes} classes", file=sys.stderr)
    return 0


def dump(args: argparse.Namespace) -> int:
    from zuclass_cli import logs
    from zuclass_cli.batch import Job, dump_file, dump_tree, keep_reader
    from zuclass_cli.inputs import load_database

    if args.options and not args.raw:
        raise Usage("--options applies to --raw streams only")
    stream = args.output in (None, "-")
    single = len(args.paths) == 1 and not Path(args.paths[0]).is_dir()
    if args.output is None and args.format == "jsonl":
        raise Usage("give -o OUT.jsonl (or -o - for standard output) for --format jsonl")
    if stream and args.format != "jsonl" and not single:
        raise Usage("give -o OUT_FOLDER to dump more than one file (standard output takes one file, or "
                    "--format jsonl)")
    if args.format == "jsonl" and not stream and os.path.isdir(args.output):
        raise Usage(f"{args.output} is a folder; with --format jsonl, -o names the file to write")
    for path in args.paths:
        if not os.path.lexists(path):
            raise Usage(f"{path}: no such file or folder")
    if args.dask is not None and stream and args.format != "jsonl":
        raise Usage("--dask applies to dumps into a folder or a JSON-lines file")
    database = load_database(args.classes)
    keep_reader(database.path, database.table)
    if stream and args.format != "jsonl":
        with logs.router().capturing() as records:
            try:
                text = dump_file(database.path, args.paths[0], args.format, args.raw, args.options)
            finally:
                for line in logs.about(records, f"while reading {args.paths[0]}"):
                    logs.router().show(line)
        if text is None:
            raise Failed(f"{args.paths[0]} is not an object file")
        sys.stdout.write(text + "\n")
        return 0
    job = Job(database.path, "-" if stream else os.fspath(args.output), args.format, args.raw, args.options,
              args.force)
    summary = dump_tree(job, args.paths, args.jobs, progress=sys.stderr.isatty() and args.quiet == 0,
                        cluster=args.dask)
    for failure in summary.failures:
        print(f"failed: {failure.path}: {failure.error}", file=sys.stderr)
    print(summary.text(), file=sys.stderr)
    return 1 if summary.failures else 0


def unpack_or_pack(args: argparse.Namespace) -> int:
    """unpack: object files to editable documents; pack: documents back to
    object files. Both into an output folder mirroring the inputs."""
    from zuclass_cli.batch import Job, dump_tree, keep_reader
    from zuclass_cli.inputs import load_database

    for path in args.paths:
        if not os.path.lexists(path):
            raise Usage(f"{path}: no such file or folder")
    if os.path.isfile(args.output):
        raise Usage(f"{args.output} is a file; -o names the output folder")
    database = load_database(args.classes)
    keep_reader(database.path, database.table)
    packing = args.command == "pack"
    job = Job(database.path, os.fspath(args.output), "pack" if packing else "document", False, 0, args.force)
    summary = dump_tree(job, args.paths, args.jobs, progress=sys.stderr.isatty() and args.quiet == 0)
    for failure in summary.failures:
        print(f"failed: {failure.path}: {failure.error}", file=sys.stderr)
    if packing:
        print(f"{summary.read} files read: {summary.objects} object files written, {summary.skipped} not documents "
              f"(*.json), {len(summary.failures)} failed", file=sys.stderr)
    else:
        print(summary.text(), file=sys.stderr)
    return 1 if summary.failures else 0


def diff_lines(diff: dict, old: str, new: str) -> list[str]:
    """A diff of two class databases as short lines, like a unified diff:
    "+ class X", "- class X.m_old: I32", "~ class X.m_hp: I32 -> I64"."""
    o, n = diff["old"], diff["new"]
    lines = [f"--- {old} ({o['edition']}, {o['classes']} classes, {o['enums']} enums)",
             f"+++ {new} ({n['edition']}, {n['classes']} classes, {n['enums']} enums)"]

    def options(owner: str, changes: list[dict]) -> None:
        for c in changes:
            if c["change"] == "renumbered":
                lines.append(f"~ {owner}.{c['name']}: {c['old']} -> {c['new']}")
            else:
                lines.append(f"{'+' if c['change'] == 'added' else '-'} {owner}.{c['name']} = {c['value']}")

    def added_removed_moved(section: dict) -> None:
        for sign, side in (("+", "added"), ("-", "removed")):
            for d in section[side]:
                # A whole class comes with its base and its own fields.
                lines.append(f"{sign} {d['name']}" + (f" : {d['base']}" if d.get("base") else ""))
                lines.extend(f"{sign} {d['name']}.{f['name']}: {f['type']} [{f['flags']}]" for f in d.get("fields", ()))
        lines.extend(f"~ {d['name']}: id {d['old_id']:#010x} -> {d['id']:#010x}"
                     for d in section["changed"] if "old_id" in d)

    classes = diff["classes"]
    added_removed_moved(classes)
    for c in classes["changed"]:
        name = c["name"]
        if "base" in c:
            lines.append(f"~ {name}: base {c['base']['old'] or '(none)'} -> {c['base']['new'] or '(none)'}")
        for f in c["fields"]:
            change, field = f["change"], f"{name}.{f['name']}"
            if change == "added":
                lines.append(f"+ {field}: {f['type']} [{f['flags']}]")
            elif change == "removed":
                lines.append(f"- {field}: {f['type']} [{f['flags']}]")
            elif change == "retyped":
                lines.append(f"~ {field}: {f['old']} -> {f['new']}")
            else:
                lines.append(f"~ {field}: [{f['old']}] -> [{f['new']}]")
    enums = diff["enums"]
    added_removed_moved(enums)
    for e in enums["changed"]:
        options(e["name"], e["options"])
    for b in diff["bit_flags"]["changed"]:
        options(f"bit flags of {', '.join(b['fields'])}", b["options"])
    return lines


def diff(args: argparse.Namespace) -> int:
    import json

    import zuclass
    from zuclass_cli.inputs import expect_database

    if args.classes is not None:
        from zuclass_cli import object_diff

        return object_diff.command(args)
    given = [flag for flag, value in (("--new-classes", args.new_classes), ("-o", args.output),
                                      ("-j", args.jobs), ("--force", args.force or None)) if value is not None]
    if args.format in ("jsonl", "markdown"):
        given.append(f"--format {args.format}")
    if given:
        raise Usage(f"{', '.join(given)} applies to object files (give --classes DB.cdb); two class databases "
                    "compare as text or json")
    args.format = args.format or "text"
    if os.path.isdir(args.old) or os.path.isdir(args.new):
        raise Usage("to compare folders of object files, give --classes DB.cdb (and --new-classes for a second "
                    "database); without it diff compares two class databases")
    expect_database(args.old)
    expect_database(args.new)
    result = zuclass.diff_cdb(args.old, args.new)
    if args.format == "json":
        print(json.dumps(result, indent=2))
    else:
        print("\n".join(diff_lines(result, args.old, args.new)))
    return 0 if result["same"] else 1


def nav(args: argparse.Namespace) -> int:
    import zuclass
    from zuclass_cli import outputs, pictures
    from zuclass_cli.inputs import CannotStart

    targets = [target for target in (args.picture, args.dot) if target is not None]
    if len(targets) == 2 and os.path.abspath(args.picture) == os.path.abspath(args.dot):
        raise Usage("--picture and --dot name the same file")
    if args.picture is not None:
        try:
            pictures.require()
        except pictures.Unavailable as missing:
            raise CannotStart(str(missing)) from None
    outputs.refuse_existing(targets, args.force)
    graph = zuclass.parse_nav(args.file)
    if not targets:
        sys.stdout.write(graph.to_json() + "\n")
        return 0
    data = pictures.nav_data(graph)
    if args.picture is not None:
        picture = pictures.nav_picture(data, pictures.picture_format(args.picture), args.plane,
                                       pictures.source_name(args.file))
        outputs.write_output(args.picture, picture)
    if args.dot is not None:
        outputs.write_output(args.dot, pictures.nav_dot(data, args.plane))
    return 0


def poi(args: argparse.Namespace) -> int:
    import zuclass
    from zuclass_cli import outputs, pictures
    from zuclass_cli.inputs import CannotStart

    if args.picture is None:
        if args.zone is not None:
            raise Usage("--zone applies to --picture")
        sys.stdout.write(zuclass.parse_poi(args.file).to_json() + "\n")
        return 0
    try:
        pictures.require()
    except pictures.Unavailable as missing:
        raise CannotStart(str(missing)) from None
    outputs.refuse_existing([args.picture], args.force)
    data = pictures.poi_data(zuclass.parse_poi(args.file))
    picture = pictures.poi_picture(data, pictures.picture_format(args.picture), args.zone,
                                   pictures.source_name(args.file))
    outputs.write_output(args.picture, picture)
    return 0


def hash_text(args: argparse.Namespace) -> int:
    import zuclass

    if args.field is not None:
        value = zuclass.hash_field_type(args.text, args.field, mode_of(args.mode))
    elif args.mode == "velmor":
        value = zuclass.vel_hash_string(args.text)
    else:
        value = zuclass.light_hash_string(args.text)
    print(value)
    return 0


# -------------------------------------------------------------------- parser


OVERWRITE_RULE = ("Outputs are written whole (into a temporary file, then renamed); a file that exists is "
                  "never replaced without --force.")
EXIT_STATUS = ("Exit status: 0 on success, 1 when the work ran and something failed (for diff: the two "
               "differ), 2 when the command could not start (a usage error, a wrong or unreadable database, "
               "outputs that exist or collide).")


def positive(text: str) -> int:
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be 1 or more, not {value}")
    return value


def option_word(text: str) -> int:
    """An option word: decimal, or 0x (hex), 0o, 0b."""
    try:
        value = int(text, 0)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r} (give e.g. 4 or 0x4)") from None
    if not 0 <= value <= 0xFFFFFFFF:
        raise argparse.ArgumentTypeError(f"{text} is not an unsigned 32-bit option word")
    return value


def parser() -> argparse.ArgumentParser:
    top = argparse.ArgumentParser(
        prog="zuclass",
        description="Class databases, object files, navigation graphs and points of interest of the game.",
        epilog=f"{OVERWRITE_RULE} {EXIT_STATUS}")
    top.add_argument("--version", action=ShowVersion)

    def levels(progress: bool = False) -> argparse.ArgumentParser:
        parent = argparse.ArgumentParser(add_help=False)
        parent.add_argument("-v", "--verbose", action="count", default=0,
                            help="show more of the module's log records: -v information, -vv debug")
        parent.add_argument("-q", "--quiet", action="count", default=0,
                            help="show fewer log records (-qq none)" + (" and no progress bar" if progress else ""))
        return parent

    sub = top.add_subparsers(dest="command", required=True, metavar="COMMAND")

    p = sub.add_parser("convert", parents=[levels()], help="class-definition XML to a class database",
                       description="Convert a class-definition XML dump into a class database. Fails, writing "
                                   "nothing, when the document has errors or gives no classes.",
                       epilog=OVERWRITE_RULE)
    p.add_argument("defs", metavar="DEFS.xml")
    p.add_argument("out", metavar="OUT.cdb", help="the database to write")
    p.add_argument("--mode", choices=MODES, default="velmor", help="the game edition (default velmor)")
    p.add_argument("--force", action="store_true", help="replace OUT.cdb if it exists")
    p.set_defaults(run=convert)

    p = sub.add_parser("merge", parents=[levels()], help="merge a client's and a server's databases",
                       description="Merge a client's and a server's class databases into one.",
                       epilog=OVERWRITE_RULE)
    p.add_argument("client", metavar="CLIENT.cdb")
    p.add_argument("server", metavar="SERVER.cdb")
    p.add_argument("out", metavar="OUT.cdb", help="the database to write")
    p.add_argument("--force", action="store_true", help="replace OUT.cdb if it exists")
    p.set_defaults(run=merge)

    p = sub.add_parser("dump", parents=[levels(progress=True)], help="object files to JSON or XML",
                       description="Read object files and write them as JSON or XML: one file to standard "
                                   "output, or files and whole folders (recursively) into an output folder "
                                   "that mirrors them (a/b.bin to OUT/a/b.bin.json), or all into one JSON-lines "
                                   "file. The database is loaded before any work; every output is decided "
                                   "before any work too: two inputs that would write one output are refused, "
                                   "and a file reached through two given paths is read once. Files that are "
                                   "not object files are skipped. A progress bar shows on a terminal.",
                       epilog=f"{OVERWRITE_RULE} {EXIT_STATUS}")
    p.add_argument("--classes", required=True, metavar="DB.cdb", help="the class database to read with")
    p.add_argument("paths", nargs="+", metavar="PATH", help="object files or folders of them")
    p.add_argument("--format", choices=("json", "xml", "jsonl"), default="json",
                   help="jsonl: one line per file, {path, class, object} or {path, error}, into the file -o names")
    p.add_argument("--raw", action="store_true", help="the files are bare object streams")
    p.add_argument("--options", type=option_word, default=0, metavar="N",
                   help="read options of bare streams (decimal or 0x hex)")
    p.add_argument("-o", "--output", metavar="OUT",
                   help="the output folder (with --format jsonl, the file); - for standard output")
    p.add_argument("-j", "--jobs", type=positive, default=os.cpu_count() or 1, metavar="N",
                   help="worker processes (default: the number of cores; with --dask local, the local cluster's)")
    p.add_argument("--dask", metavar="ADDRESS",
                   help="run the work on a Dask cluster: a scheduler's address (tcp://host:port) or scheduler "
                        "file, or 'local' to start one on this machine; every machine must see the same paths "
                        "(pip install 'zuclass[dask]')")
    p.add_argument("--force", action="store_true", help="replace output files that exist")
    p.set_defaults(run=dump)

    documents = {
        "unpack": ("object files to editable JSON documents",
                   "Write each object file as a JSON document to edit in a text editor and pack again: its fields "
                   "by name with their values, plus what writing it back needs ($file, $class, $unknown). Folders "
                   "are walked recursively and mirrored into the output folder (a/b.bin becomes OUT/a/b.bin.json); "
                   "files that are not object files are skipped. Workers, progress bar and summary as dump has "
                   "them.", "read with", "object files or folders of them"),
        "pack": ("editable JSON documents back to object files",
                 "Write each document that unpack made (and you edited) back as an object file: OUT/a/b.bin from "
                 "a/b.bin.json, each whole. A document with a mistake is named with the field, line and column and "
                 "what was expected; nothing is written for it, and the exit status is 1. Files not ending in "
                 ".json are skipped.", "write with", "documents (*.json) or folders of them"),
    }
    for name, (summary, description, use, inputs) in documents.items():
        p = sub.add_parser(name, parents=[levels(progress=True)], help=summary, description=description,
                           epilog=f"{OVERWRITE_RULE} {EXIT_STATUS}")
        p.add_argument("--classes", required=True, metavar="DB.cdb", help=f"the class database to {use}")
        p.add_argument("paths", nargs="+", metavar="PATH", help=inputs)
        p.add_argument("-o", "--output", required=True, metavar="OUT", help="the output folder")
        p.add_argument("-j", "--jobs", type=positive, default=os.cpu_count() or 1, metavar="N",
                       help="worker processes (default: the number of cores)")
        p.add_argument("--force", action="store_true", help="replace output files that exist")
        p.set_defaults(run=unpack_or_pack)

    p = sub.add_parser("diff", parents=[levels(progress=True)],
                       help="what changed between two class databases, or two versions of object files",
                       description="Compare two class databases (of any editions): classes added and removed "
                                   "(with their base and fields), fields added, removed, retyped and reflagged, "
                                   "enum and bit-flag options added, removed and renumbered. With --classes, "
                                   "compare object files instead: two files, or two folders whose files pair by "
                                   "their relative paths; every value that changed is listed by its field path "
                                   "(m_items[3].m_damage: 10 -> 12), with files added, removed and unreadable. "
                                   "Files of identical bytes are not read. Values longer than "
                                   f"{SHOWN_CHARACTERS} characters are cut in the text and markdown formats. "
                                   "Exit status 0 when they are the same, 1 when they differ, 2 on an error.",
                       epilog=OVERWRITE_RULE)
    p.add_argument("old", metavar="OLD", help="the earlier class database, object file or folder")
    p.add_argument("new", metavar="NEW", help="the later one")
    p.add_argument("--format", choices=("text", "json", "jsonl", "markdown"),
                   help="text (default), json, or for object files also jsonl (a line per file that differs, "
                        "as workers finish) and markdown (a table per file)")
    p.add_argument("--classes", metavar="OLD.cdb", help="compare object files, the old ones read with this database")
    p.add_argument("--new-classes", metavar="NEW.cdb", help="the database of the new files (default: --classes)")
    p.add_argument("-j", "--jobs", type=positive, metavar="N",
                   help="worker processes for object files (default: the number of cores)")
    p.add_argument("-o", "--output", metavar="OUT", help="write the report into this file (default: standard output)")
    p.add_argument("--force", action="store_true", help="replace OUT if it exists")
    p.set_defaults(run=diff, error_status=2)

    from zuclass_cli.pictures import POI_PANELS, picture_path

    p = sub.add_parser("nav", parents=[levels()], help="a navigation graph as JSON, a picture or DOT",
                       description="Print a navigation graph file as JSON, or draw it: --picture as PNG or SVG "
                                   "(by the file's extension), a zone graph seen from above in game units, a "
                                   "zone map as its zones on a circle; --dot for Graphviz. Pictures need "
                                   "matplotlib (pip install 'zuclass[pictures]'). Existing files are replaced "
                                   "only with --force.")
    p.add_argument("file", metavar="FILE")
    p.add_argument("--picture", "--svg", dest="picture", type=picture_path, metavar="OUT.png|OUT.svg",
                   help="draw the graph into this file, PNG or SVG by its extension (--svg is the older name)")
    p.add_argument("--plane", choices=sorted(AXES_CHOICES),
                   help="the two axes to draw (default: the two of widest spread)")
    p.add_argument("--dot", metavar="OUT.dot", help="write the graph for Graphviz")
    p.add_argument("--force", action="store_true", help="replace output files that exist")
    p.set_defaults(run=nav)

    p = sub.add_parser("poi", parents=[levels()], help="a poi.dat file as JSON or a picture",
                       description="Print a poi.dat file as JSON, or with --picture draw its zones' goals and "
                                   "teleporter destinations as PNG or SVG (by the file's extension): a panel per "
                                   f"zone, at most {POI_PANELS} (those with the most points), or one zone with "
                                   "--zone. Pictures need matplotlib (pip install 'zuclass[pictures]'). Existing "
                                   "files are replaced only with --force.")
    p.add_argument("file", metavar="FILE")
    p.add_argument("--picture", "--svg", dest="picture", type=picture_path, metavar="OUT.png|OUT.svg",
                   help="draw the points into this file, PNG or SVG by its extension (--svg is the older name)")
    p.add_argument("--zone", metavar="NAME", help="draw this zone alone")
    p.add_argument("--force", action="store_true", help="replace an output file that exists")
    p.set_defaults(run=poi)

    p = sub.add_parser("hash", parents=[levels()], help="the game's hash of a text",
                       description="Print the edition's hash of TEXT (a class or enum name), or with --field "
                                   "the hash of a field named TEXT of that type.")
    p.add_argument("text", metavar="TEXT")
    p.add_argument("--mode", choices=MODES, default="velmor")
    p.add_argument("--field", metavar="TYPE", help="hash TEXT as a field name of this type")
    p.set_defaults(run=hash_text)
    for command in sub.choices.values():
        command.set_defaults(parser=command)
    return top


def main(argv: list[str] | None = None) -> int:
    from zuclass_cli import logs
    from zuclass_cli.inputs import CannotStart
    from zuclass_cli.outputs import OutputExists

    top = parser()
    args, unknown = top.parse_known_args(argv)
    if unknown:
        args.parser.error(f"unrecognized arguments: {' '.join(unknown)}")
    # Before the module's first record: it asks each logger's level once.
    logs.install(logs.level_of(args.verbose, args.quiet))
    import zuclass

    # Where 1 means "differ", an error is 2.
    error_status = getattr(args, "error_status", 1)
    try:
        return args.run(args)
    except Usage as usage:
        args.parser.error(str(usage))
    except (CannotStart, OutputExists) as refused:
        print(f"zuclass: {refused}", file=sys.stderr)
        return 2
    except Failed as failure:
        print(f"zuclass: {failure}", file=sys.stderr)
        return error_status
    except (OSError, ValueError, OverflowError, TypeError, zuclass.InternalError) as error:
        if isinstance(error, BrokenPipeError):
            return quiet_broken_pipe()
        from zuclass_cli.batch import error_text

        print(f"zuclass: {error_text(error)}", file=sys.stderr)
        return error_status
    except KeyboardInterrupt:
        print("zuclass: interrupted", file=sys.stderr)
        return 130
    except Exception as error:  # a fault of the command itself
        if args.verbose >= 2:
            raise
        print(f"zuclass: unexpected {type(error).__name__}: {error} (run with -vv for the traceback)",
              file=sys.stderr)
        return error_status
    return 2  # not reached: parser.error exits


def quiet_broken_pipe() -> int:
    """Standard output was closed by its reader (`| head`): stop quietly, as
    other tools do, without a second error when Python flushes it."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, sys.stdout.fileno())
    return 141
