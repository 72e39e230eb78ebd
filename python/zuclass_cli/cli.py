"""`zuclass`: the everyday jobs of the module from a shell."""

from __future__ import annotations

import argparse
import logging
import os
import sys
from pathlib import Path

MODES = ("velmor", "quorin")
AXES_CHOICES = ("xy", "xz", "yz")


def version() -> str:
    from importlib.metadata import PackageNotFoundError, version as package_version

    try:
        return package_version("zuclass")
    except PackageNotFoundError:
        return "unknown"


class Failed(Exception):
    """A job that ran and did not succeed; the message is printed."""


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


def class_count(path: str) -> int | None:
    """The number of classes the database at `path` holds (the module's
    summary of it, from a diff with itself); None when the output is not a
    regular file, such as a device."""
    import zuclass

    if not os.path.isfile(path):
        return None
    return zuclass.diff_cdb(path, path)["new"]["classes"]


# ------------------------------------------------------------------ commands


def convert(args: argparse.Namespace) -> int:
    import zuclass

    errors = CountErrors()
    logger = logging.getLogger("zuclass")
    logger.addHandler(errors)
    try:
        zuclass.convert_xml_to_cdb(args.defs, args.out, mode_of(args.mode))
    finally:
        logger.removeHandler(errors)
    classes = class_count(args.out)
    if errors.count:
        raise Failed(f"the document has errors ({errors.count} logged); {args.out} holds the classes read "
                     "before them")
    if classes == 0:
        raise Failed(f"the document gave no classes; {args.out} is empty")
    if classes is not None:
        print(f"{args.out}: {classes} classes", file=sys.stderr)
    return 0


def merge(args: argparse.Namespace) -> int:
    import zuclass

    zuclass.merge_cdb_defs(args.client, args.server, args.out)
    classes = class_count(args.out)
    if classes is not None:
        print(f"{args.out}: {classes} classes", file=sys.stderr)
    return 0


def dump(args: argparse.Namespace) -> int:
    from zuclass_cli.batch import Job, dump_file, dump_tree

    if args.options and not args.raw:
        raise Failed("--options applies to --raw streams only")
    if args.output is None:
        if args.format == "jsonl":
            raise Failed("give -o OUT.jsonl for --format jsonl")
        if len(args.paths) != 1 or Path(args.paths[0]).is_dir():
            raise Failed("give -o OUT_FOLDER to dump more than one file")
        text = dump_file(args.classes, args.paths[0], args.format, args.raw, args.options)
        if text is None:
            raise Failed(f"{args.paths[0]} is not an object file")
        sys.stdout.write(text + "\n")
        return 0
    for path in args.paths:
        if not os.path.exists(path):
            raise Failed(f"{path}: no such file or folder")
    if args.format == "jsonl":
        if os.path.isdir(args.output):
            raise Failed(f"{args.output} is a folder; with --format jsonl, -o names the file to write")
    job = Job(os.fspath(args.classes), os.fspath(args.output), args.format, args.raw, args.options)
    summary = dump_tree(job, args.paths, args.jobs, progress=sys.stderr.isatty() and not args.quiet)
    for failure in summary.failures:
        print(f"failed: {failure.path}: {failure.error}", file=sys.stderr)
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
        lines.extend(f"+ {d['name']}" for d in section["added"])
        lines.extend(f"- {d['name']}" for d in section["removed"])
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

    result = zuclass.diff_cdb(args.old, args.new)
    if args.format == "json":
        print(json.dumps(result, indent=2))
    else:
        print("\n".join(diff_lines(result, args.old, args.new)))
    return 0 if result["same"] else 1


def nav(args: argparse.Namespace) -> int:
    import json

    import zuclass
    from zuclass_cli.batch import write_text
    from zuclass_cli.pictures import nav_dot, nav_svg

    text = zuclass.parse_nav(args.file).to_json()
    if args.svg is None and args.dot is None:
        sys.stdout.write(text + "\n")
        return 0
    data = json.loads(text)
    if args.svg is not None:
        write_text(Path(args.svg), nav_svg(data, args.plane))
    if args.dot is not None:
        write_text(Path(args.dot), nav_dot(data))
    return 0


def poi(args: argparse.Namespace) -> int:
    import json

    import zuclass
    from zuclass_cli.batch import write_text
    from zuclass_cli.pictures import poi_svg

    text = zuclass.parse_poi(args.file).to_json()
    if args.svg is None:
        if args.zone is not None:
            raise Failed("--zone applies to --svg")
        sys.stdout.write(text + "\n")
        return 0
    write_text(Path(args.svg), poi_svg(json.loads(text), args.zone))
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


def parser() -> argparse.ArgumentParser:
    top = argparse.ArgumentParser(
        prog="zuclass",
        description="Class databases, object files, navigation graphs and points of interest of the game.")
    top.add_argument("--version", action="version", version=f"zuclass {version()}")
    levels = argparse.ArgumentParser(add_help=False)
    levels.add_argument("-v", "--verbose", action="count", default=0,
                        help="show more of the module's log records (-vv for all)")
    levels.add_argument("-q", "--quiet", action="count", default=0,
                        help="show fewer log records and no progress bar (-qq for none)")
    sub = top.add_subparsers(dest="command", required=True, metavar="COMMAND")

    p = sub.add_parser("convert", parents=[levels], help="class-definition XML to a class database",
                       description="Convert a class-definition XML dump into a class database. Fails when the "
                                   "document has errors or gives no classes.")
    p.add_argument("defs", metavar="DEFS.xml")
    p.add_argument("out", metavar="OUT.cdb", help="the database to create (never overwritten)")
    p.add_argument("--mode", choices=MODES, default="velmor", help="the game edition (default velmor)")
    p.set_defaults(run=convert)

    p = sub.add_parser("merge", parents=[levels], help="merge a client's and a server's databases",
                       description="Merge a client's and a server's class databases into one.")
    p.add_argument("client", metavar="CLIENT.cdb")
    p.add_argument("server", metavar="SERVER.cdb")
    p.add_argument("out", metavar="OUT.cdb", help="the database to create (never overwritten)")
    p.set_defaults(run=merge)

    p = sub.add_parser("dump", parents=[levels], help="object files to JSON or XML",
                       description="Read object files and write them as JSON or XML: one file to standard "
                                   "output, or files and whole folders (recursively) into an output folder "
                                   "that mirrors them, or all into one JSON-lines file. Files that are not "
                                   "object files are skipped; the exit status is 1 when any file failed.")
    p.add_argument("--classes", required=True, metavar="DB.cdb", help="the class database to read with")
    p.add_argument("paths", nargs="+", metavar="PATH", help="object files or folders of them")
    p.add_argument("--format", choices=("json", "xml", "jsonl"), default="json",
                   help="jsonl: one line per file, {path, class, object} or {path, error}, into the file -o names")
    p.add_argument("--raw", action="store_true", help="the files are bare object streams")
    p.add_argument("--options", type=int, default=0, metavar="N", help="read options of bare streams")
    p.add_argument("-o", "--output", metavar="OUT", help="the output folder (with --format jsonl, the file)")
    p.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1, metavar="N",
                   help="worker processes (default: the number of cores)")
    p.set_defaults(run=dump)

    p = sub.add_parser("diff", parents=[levels], help="what changed between two class databases",
                       description="Compare two class databases (of any editions): classes added and removed, "
                                   "fields added, removed, retyped and reflagged, enum and bit-flag options "
                                   "added, removed and renumbered. Exit status 0 when they are the same, 1 when "
                                   "they differ, 2 on an error.")
    p.add_argument("old", metavar="OLD.cdb")
    p.add_argument("new", metavar="NEW.cdb")
    p.add_argument("--format", choices=("text", "json"), default="text")
    p.set_defaults(run=diff, error_status=2)

    p = sub.add_parser("nav", parents=[levels], help="a navigation graph as JSON, SVG or DOT",
                       description="Print a navigation graph file as JSON, or draw it: --svg seen from above "
                                   "(a zone map as labelled zones on a circle), node indices on hover; --dot "
                                   "for Graphviz.")
    p.add_argument("file", metavar="FILE")
    p.add_argument("--svg", metavar="OUT.svg", help="draw the graph into this file")
    p.add_argument("--plane", choices=sorted(AXES_CHOICES),
                   help="the two axes to draw (default: the two of widest spread)")
    p.add_argument("--dot", metavar="OUT.dot", help="write the graph for Graphviz")
    p.set_defaults(run=nav)

    p = sub.add_parser("poi", parents=[levels], help="a poi.dat file as JSON or SVG",
                       description="Print a poi.dat file as JSON, or with --svg draw each zone's goals and "
                                   "teleporter destinations, labelled on hover.")
    p.add_argument("file", metavar="FILE")
    p.add_argument("--svg", metavar="OUT.svg", help="draw the points into this file")
    p.add_argument("--zone", metavar="NAME", help="draw this zone only")
    p.set_defaults(run=poi)

    p = sub.add_parser("hash", parents=[levels], help="the game's hash of a text",
                       description="Print the edition's hash of TEXT (a class or enum name), or with --field "
                                   "the hash of a field named TEXT of that type.")
    p.add_argument("text", metavar="TEXT")
    p.add_argument("--mode", choices=MODES, default="velmor")
    p.add_argument("--field", metavar="TYPE", help="hash TEXT as a field name of this type")
    p.set_defaults(run=hash_text)
    return top


def configure_logging(verbose: int, quiet: int) -> None:
    """The module's log records on standard error, at warning level unless
    -v or -q move it. Errors are always produced (convert counts them),
    only not shown."""
    level = {-2: logging.CRITICAL + 1, -1: logging.ERROR, 0: logging.WARNING, 1: logging.INFO}.get(
        max(-2, min(verbose - quiet, 2)), logging.DEBUG)
    handler = logging.StreamHandler(sys.stderr)
    handler.setFormatter(logging.Formatter("%(levelname)s %(name)s: %(message)s"))
    handler.setLevel(level)
    logger = logging.getLogger("zuclass")
    logger.addHandler(handler)
    logger.setLevel(min(level, logging.ERROR))
    logger.propagate = False


def main(argv: list[str] | None = None) -> int:
    args = parser().parse_args(argv)
    # Before the module's first record: it asks each logger's level once.
    configure_logging(args.verbose, args.quiet)
    import zuclass

    # Where 1 means "differ", an error is 2.
    error_status = getattr(args, "error_status", 1)
    try:
        return args.run(args)
    except Failed as failure:
        print(f"zuclass: {failure}", file=sys.stderr)
        return error_status
    except (OSError, ValueError, OverflowError, TypeError, zuclass.InternalError) as error:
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
