"""The class-definition XML of the object fuzz targets' table.

One class, "class Node", with a field of every kind in both container
forms, an enum, a bit-flag field, nested and self-referencing classes and a
class the table lacks. It is the same document fuzz_object.cpp builds, so
the native and the Python-facing targets read objects against one table and
share their seeds.
"""

from __future__ import annotations

from xml.sax.saxutils import quoteattr

TYPES = [
    "u8", "s8", "u16", "s16", "u32", "s32", "u64", "s64", "float", "double", "bool", "std::string",
    "std::wstring", "gid", "bui5", "u24", "class Vector3D", "class Point<float>", "class Point<int>",
    "class Point<unsigned int>", "class Rect<float>", "class Rect<int>", "class Rect<unsigned int>",
    "class Matrix3x3", "class Size<int>", "class Size<float>", "class Size<unsigned int>",
    "class UUniqueID", "class Color", "enum Kind", "class Node", "class Node*",
    "class SharedPointer<class Node>", "class Missing", "SerializeMap<int, int>",
    "SerializePair<int, int>", "QuorinNameIndices", "bf4",
]

CLASS = "class Node"


def fields() -> list[tuple[str, str, str]]:
    """(name, type, container) of every field but the last, in order."""
    out = []
    for type_name in TYPES:
        for container in ("Static", "Vector"):
            out.append((f"f{len(out)}", type_name, container))
    return out


def xml() -> str:
    parts = ['<Objects><Class Name="class Node">']
    for name, type_name, container in fields():
        parts.append(f'<Property Name="{name}" Type={quoteattr(type_name)} Container="{container}" Flags="7"')
        if type_name == "enum Kind":
            parts.append('><Enum Name="enum Kind"><Option Name="A" Value="1"/><Option Name="B" Value="A"/>'
                         "</Enum></Property>")
        else:
            parts.append("/>")
    parts.append('<Property Name="bits" Type="u16" Flags="1048576"><Enum><Option Name="A" Value="1"/>'
                 "</Enum></Property></Class></Objects>")
    return "".join(parts)
