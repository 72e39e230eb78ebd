"""Encoders for navigation graph files and poi.dat.

Every list argument is written with its own length as the count, unless it
is wrapped with `miscount(items, n)`, which writes `n` instead; that builds
files whose counts disagree with the data that follows. Strings may be given
as `str` (written as UTF-8) or as raw `bytes`.
"""

from __future__ import annotations

import struct
import zlib


class Miscounted(list):
    """A list written with a count other than its length."""

    def __init__(self, items, count: int) -> None:
        super().__init__(items)
        self.count = count


def miscount(items, count: int) -> Miscounted:
    return Miscounted(items, count)


def _count(items) -> int:
    return items.count if isinstance(items, Miscounted) else len(items)


def _raw(text: str | bytes) -> bytes:
    return text.encode() if isinstance(text, str) else bytes(text)


def _f32x3(xyz) -> bytes:
    return struct.pack("<3f", *xyz)


# ------------------------------------------------------------ navigation


def zone_nav(nodes=(), edges=(), *, lead: int | None = None) -> bytes:
    """Inflated bytes of a zone navigation graph.

    nodes: (x, y, z, idx) tuples; edges: (from_node, to_node) pairs. `lead`
    is the leading u16 the reader ignores; by default it differs from the
    low half of the node count, which would otherwise make the data read as
    a zone map.
    """
    n = _count(nodes)
    if lead is None:
        lead = 0 if n & 0xFFFF else 0xFFFF
    out = struct.pack("<HI", lead, n)
    out += b"".join(struct.pack("<3fH", x, y, z, idx) for x, y, z, idx in nodes)
    out += struct.pack("<I", _count(edges))
    out += b"".join(struct.pack("<HH", a, b) for a, b in edges)
    return out


# Fillers for the bytes the reader skips; non-zero so a reader that
# interprets them shows it.
_NODE_FILL = bytes(range(0xA0, 0xAA))


def zone_map(nodes=(), edges=(), *, second: int | None = None, names=None) -> bytes:
    """Inflated bytes of a zone map.

    nodes: (zone_name_idx, name) pairs; edges: (from_node, to_node) pairs,
    written to-node first as the layout stores them. `second` overrides the
    u16 that repeats the node count. `names` replaces the name section with
    its own list of (length, bytes) entries; by default each node's name is
    written with its true length.
    """
    n = _count(nodes)
    out = struct.pack("<HH", n, n if second is None else second)
    out += b"".join(struct.pack("<I", idx) + _NODE_FILL for idx, _ in nodes)
    out += struct.pack("<HH", 0xBEEF, _count(edges))
    out += b"".join(struct.pack("<HH", to, frm) for frm, to in edges)
    out += struct.pack("<3H", 0xC0DE, 0xF00D, 0xFACE)
    if names is None:
        names = [(len(_raw(name)), _raw(name)) for _, name in nodes]
    out += b"".join(struct.pack("<I", length) + data for length, data in names)
    return out


def compress(inflated: bytes) -> bytes:
    """The file's bytes: one zlib stream."""
    return zlib.compress(inflated)


# ------------------------------------------------------------------- POI


def string(text: str | bytes) -> bytes:
    data = _raw(text)
    return struct.pack("<I", len(data)) + data


def goal(goal_id=0, no_quest_helper=0, zone_id=0, template_id=0, location=(0.0, 0.0, 0.0),
         interactable=0, collectable=0) -> bytes:
    """A 33-byte goal record; the flag bytes are written as given."""
    return (struct.pack("<QBHQ", goal_id, no_quest_helper, zone_id, template_id) + _f32x3(location)
            + struct.pack("<BB", interactable, collectable))


def poi(zone_names=(), goals=(), interactive_goals=(), teleporters=(), goal_adjectives=(),
        zone_mobs=()) -> bytes:
    """The bytes of a poi.dat.

    goals: records from `goal()`; interactive_goals: (zone_key,
    template_ids); teleporters: (zone_key, destinations) with destinations
    (text, (x, y, z)); goal_adjectives: (goal_id, adjectives); zone_mobs:
    (zone_key, mob_nif).
    """
    out = [struct.pack("<I", _count(zone_names))] + [string(s) for s in zone_names]
    out += [struct.pack("<I", _count(goals))] + list(goals)
    out.append(struct.pack("<I", _count(interactive_goals)))
    for key, ids in interactive_goals:
        out.append(struct.pack("<II", key, _count(ids)))
        out += [struct.pack("<Q", i) for i in ids]
    out.append(struct.pack("<I", _count(teleporters)))
    for key, destinations in teleporters:
        out.append(struct.pack("<II", key, _count(destinations)))
        out += [string(text) + _f32x3(xyz) for text, xyz in destinations]
    out.append(struct.pack("<I", _count(goal_adjectives)))
    for goal_id, adjectives in goal_adjectives:
        out.append(struct.pack("<QI", goal_id, _count(adjectives)))
        out += [struct.pack("<I", a) for a in adjectives]
    out.append(struct.pack("<I", _count(zone_mobs)))
    out += [struct.pack("<I", key) + string(nif) for key, nif in zone_mobs]
    return b"".join(out)
