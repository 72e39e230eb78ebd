"""Builds the module's run-time documentation from the type stubs.

The docstrings of stubs/zuclass.pyi are the one text of the module's
documentation: editors and type checkers read the stubs, and the build
turns the same docstrings into a C++ header that registration looks up, so
`help(zuclass.load_classes)` says what the stubs say. The header holds

- the module docstring,
- the package version from pyproject.toml,
- a table from "Owner.name" (or "name" for a module function, "Owner" for
  a class) to the docstring body, sorted by key.

Bodies are cleaned as `inspect.getdoc` cleans them. Every function, class
and method of the stubs must have a docstring (one of a name's overloads
is enough), or the build fails; an attribute may have one, a string right
after its annotation. Registration in turn fails for a callable or class
the stubs do not document, so no entry ends up with an empty doc.

    python tools/stub_docs.py STUBS PYPROJECT OUTPUT

The output is rewritten only when its text changes, so an unchanged stub
rebuilds nothing.
"""

from __future__ import annotations

import argparse
import ast
import inspect
import re
import sys
import tomllib
from pathlib import Path

# pip records the version in its normal form (PEP 440); the module must say
# the same, so the version in pyproject.toml must already be written so.
NORMAL_VERSION = re.compile(r"^(\d+!)?\d+(\.\d+)*((a|b|rc)\d+)?(\.post\d+)?(\.dev\d+)?(\+[a-z0-9]+(\.[a-z0-9]+)*)?$")


class StubError(Exception):
    pass


def _where(path: Path, node: ast.AST) -> str:
    return f"{path}:{getattr(node, 'lineno', '?')}"


def _add(entries: dict[str, str], key: str, body: str, path: Path, node: ast.AST) -> None:
    # Overloads and version branches may repeat a name; they must agree.
    if key in entries and entries[key] != body:
        raise StubError(f"{_where(path, node)}: {key} has two different docstrings")
    entries[key] = body


def _statements(body: list[ast.stmt]):
    """The statements of a body, with those inside `if` blocks (version branches) inlined."""
    for stmt in body:
        if isinstance(stmt, ast.If):
            yield from _statements(stmt.body)
            yield from _statements(stmt.orelse)
        else:
            yield stmt


def _required_doc(node: ast.AST, key: str, path: Path) -> str:
    doc = ast.get_docstring(node, clean=True)  # type: ignore[arg-type]
    if not doc:
        raise StubError(f"{_where(path, node)}: {key} has no docstring")
    return doc


def _is_overload(node: ast.FunctionDef | ast.AsyncFunctionDef) -> bool:
    return any(
        (isinstance(d, ast.Name) and d.id == "overload") or (isinstance(d, ast.Attribute) and d.attr == "overload")
        for d in node.decorator_list
    )


def _collect(body: list[ast.stmt], owner: str | None, entries: dict[str, str], path: Path) -> None:
    stmts = list(_statements(body))
    for i, stmt in enumerate(stmts):
        if isinstance(stmt, (ast.FunctionDef, ast.AsyncFunctionDef)):
            key = f"{owner}.{stmt.name}" if owner else stmt.name
            if _is_overload(stmt):
                # One of the overloads carries the docstring.
                doc = ast.get_docstring(stmt, clean=True)
                if doc:
                    _add(entries, key, doc, path, stmt)
                elif key not in entries and not any(
                    isinstance(s, (ast.FunctionDef, ast.AsyncFunctionDef)) and s.name == stmt.name
                    and ast.get_docstring(s) for s in stmts
                ):
                    raise StubError(f"{_where(path, stmt)}: {key} has no docstring on any of its overloads")
                continue
            _add(entries, key, _required_doc(stmt, key, path), path, stmt)
        elif isinstance(stmt, ast.ClassDef):
            if owner is not None:
                raise StubError(f"{_where(path, stmt)}: nested class {owner}.{stmt.name} is not supported")
            _add(entries, stmt.name, _required_doc(stmt, stmt.name, path), path, stmt)
            _collect(stmt.body, stmt.name, entries, path)
        elif isinstance(stmt, ast.AnnAssign) and isinstance(stmt.target, ast.Name) and owner is not None:
            # An attribute's docstring: the string right after its annotation.
            nxt = stmts[i + 1] if i + 1 < len(stmts) else None
            if (
                isinstance(nxt, ast.Expr)
                and isinstance(nxt.value, ast.Constant)
                and isinstance(nxt.value.value, str)
            ):
                _add(entries, f"{owner}.{stmt.target.id}", inspect.cleandoc(nxt.value.value), path, nxt)


def read_stubs(path: Path) -> tuple[str, dict[str, str]]:
    tree = ast.parse(path.read_text(encoding="utf-8"), filename=str(path))
    module_doc = ast.get_docstring(tree, clean=True)
    if not module_doc:
        raise StubError(f"{path}: the module has no docstring")
    entries: dict[str, str] = {}
    _collect(tree.body, None, entries, path)
    return module_doc, entries


def read_version(path: Path) -> str:
    with path.open("rb") as f:
        project = tomllib.load(f).get("project", {})
    version = project.get("version")
    if not isinstance(version, str):
        raise StubError(f"{path}: [project] has no version")
    if not NORMAL_VERSION.match(version):
        raise StubError(f"{path}: write the version {version!r} in its normal form (as pip shows it)")
    return version


def cpp_literal(text: str, indent: str) -> str:
    """`text` as adjacent C++ string literals, one per line of text."""
    lines = text.split("\n")
    pieces = []
    for n, line in enumerate(lines):
        out = []
        for byte in (line + ("\n" if n + 1 < len(lines) else "")).encode("utf-8"):
            ch = chr(byte)
            if ch == "\n":
                out.append("\\n")
            elif ch in '"\\':
                out.append("\\" + ch)
            elif 0x20 <= byte < 0x7F:
                out.append(ch)
            else:
                out.append(f"\\{byte:03o}")  # octal escapes end after three digits
        pieces.append('"' + "".join(out) + '"')
    return ("\n" + indent).join(pieces)


def render(stubs: Path, module_doc: str, entries: dict[str, str], version: str) -> str:
    out = [
        f"// Generated by tools/stub_docs.py from {stubs.name} and pyproject.toml. Do not edit:",
        "// change the docstrings in the stubs.",
        "#pragma once",
        "",
        "#include <string_view>",
        "",
        "namespace zuclass::py::stub_docs {",
        "",
        "struct Entry {",
        "    std::string_view key;",
        "    const char* body;",
        "};",
        "",
        f"inline constexpr const char* kVersion = {cpp_literal(version, '    ')};",
        "",
        "inline constexpr const char* kModuleDoc =",
        "    " + cpp_literal(module_doc, "    ") + ";",
        "",
        "// Sorted by key.",
        "inline constexpr Entry kEntries[] = {",
    ]
    for key in sorted(entries):
        out.append(f"    {{{cpp_literal(key, '')},")
        out.append("     " + cpp_literal(entries[key], "     ") + "},")
    out += ["};", "", "}  // namespace zuclass::py::stub_docs", ""]
    return "\n".join(out)


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("stubs", type=Path)
    parser.add_argument("pyproject", type=Path)
    parser.add_argument("output", type=Path)
    args = parser.parse_args(argv)
    try:
        module_doc, entries = read_stubs(args.stubs)
        text = render(args.stubs, module_doc, entries, read_version(args.pyproject))
    except (StubError, SyntaxError, OSError, tomllib.TOMLDecodeError) as e:
        print(f"stub_docs: error: {e}", file=sys.stderr)
        return 1
    try:
        if args.output.read_text(encoding="utf-8") == text:
            return 0
    except FileNotFoundError:
        pass
    args.output.parent.mkdir(parents=True, exist_ok=True)
    tmp = args.output.with_name(args.output.name + ".tmp")
    tmp.write_text(text, encoding="utf-8")
    tmp.replace(args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
