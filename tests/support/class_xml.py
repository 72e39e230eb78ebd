"""Builds class-definition XML documents for the tests.

Elements keep their attributes in the order given (keyword order), and an
attribute whose value is None is left out, so a test states only what it
cares about:

    doc = document(
        klass("class A",
              prop("m_x", "unsigned int", Default="5"),
              prop("m_kind", "enum Kind", enum("enum Kind", ("A", "1"), ("B", "A")))),
    )

`element` writes any element with attributes in any order (a Property with
Type before Name, namespaced attributes, unknown elements).
"""

from __future__ import annotations

from pathlib import Path
from xml.sax.saxutils import escape


class Element:
    def __init__(self, tag: str, attrs: dict[str, str | None], children=()):
        self.tag = tag
        self.attrs = {k: v for k, v in attrs.items() if v is not None}
        self.children = list(children)

    def render(self, out: list[str], indent: int = 0) -> None:
        pad = "  " * indent
        attrs = "".join(f' {k}="{escape(str(v), {chr(34): "&quot;"})}"' for k, v in self.attrs.items())
        if not self.children:
            out.append(f"{pad}<{self.tag}{attrs}/>")
            return
        out.append(f"{pad}<{self.tag}{attrs}>")
        for child in self.children:
            if isinstance(child, str):
                out.append(pad + "  " + child)
            else:
                child.render(out, indent + 1)
        out.append(f"{pad}</{self.tag}>")

    def __str__(self) -> str:
        out: list[str] = []
        self.render(out)
        return "\n".join(out)


def element(tag: str, *children, **attrs) -> Element:
    """Any element; `attrs` in the order given. Names such as "a:Name" go in
    through a dict: element("Class", **{"a:Name": "x"})."""
    return Element(tag, attrs, children)


def klass(name: str | None = None, *children, base: str | None = None, **attrs) -> Element:
    return Element("Class", {"Name": name, "Base": base, **attrs}, children)


def prop(name: str | None = None, type: str | None = None, *children, **attrs) -> Element:
    """A Property with Name and Type first, then the other attributes."""
    return Element("Property", {"Name": name, "Type": type, **attrs}, children)


def option(name: str | None = None, value: str | None = None, **attrs) -> Element:
    return Element("Option", {"Name": name, "Value": value, **attrs})


def enum(name: str | None = None, *options, **attrs) -> Element:
    """An Enum element; options are Option elements or (name, value) pairs."""
    children = [o if isinstance(o, Element) else option(*o) for o in options]
    return Element("Enum", {"Name": name, **attrs}, children)


def document(*children, root: str = "Classes", **root_attrs) -> str:
    body = "\n".join(str(c) if isinstance(c, Element) else c for c in children)
    attrs = "".join(f' {k}="{v}"' for k, v in root_attrs.items())
    return f'<?xml version="1.0" encoding="UTF-8"?>\n<{root}{attrs}>\n{body}\n</{root}>\n'


def write(path: Path, text: str) -> Path:
    """Writes a document to `path` and returns the path."""
    Path(path).write_text(text, encoding="utf-8")
    return Path(path)
