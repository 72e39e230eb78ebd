"""Pictures of navigation graphs and points of interest: SVG written
directly (a small fixed format) and Graphviz DOT.

Every function takes the data the module's `to_json()` gives, as parsed
JSON, and returns text. Output is deterministic: the same input gives the
same bytes.
"""

from __future__ import annotations

import math
from collections.abc import Iterable, Sequence
from xml.sax.saxutils import escape, quoteattr

SIZE = 1000.0  # the longer side of the drawing area, in SVG units
MARGIN = 20.0
# Above this many nodes a graph's nodes are drawn as one path, without a
# hover title each, so the file stays a few megabytes.
TITLED_NODES = 20_000
AXES = {"xy": ("x", "y"), "xz": ("x", "z"), "yz": ("y", "z")}


def number(value: float) -> str:
    """A coordinate with one decimal, without a trailing ".0"."""
    text = f"{value:.1f}"
    return text[:-2] if text.endswith(".0") else text


def whole(value: float) -> str:
    """A coordinate to the unit, for graphs too big for finer ones."""
    return str(round(value))


class Frame:
    """Fits points into the drawing area, keeping their proportions; the
    second axis grows upwards, as on a map."""

    def __init__(self, points: Sequence[tuple[float, float]], size: float = SIZE, centred: bool = False,
                 fine: bool = True):
        self.format = number if fine else whole
        xs = [p[0] for p in points] or [0.0]
        ys = [p[1] for p in points] or [0.0]
        self.x0, self.y1 = min(xs), max(ys)
        span = max(max(xs) - self.x0, self.y1 - min(ys)) or 1.0
        self.scale = (size - 2 * MARGIN) / span
        self.width = (max(xs) - self.x0) * self.scale + 2 * MARGIN
        self.height = (self.y1 - min(ys)) * self.scale + 2 * MARGIN
        # In a fixed square, the drawing sits in its middle.
        self.dx = (size - self.width) / 2 if centred else 0.0
        self.dy = (size - self.height) / 2 if centred else 0.0

    def __call__(self, x: float, y: float) -> tuple[str, str]:
        return (self.format(self.dx + MARGIN + (x - self.x0) * self.scale),
                self.format(self.dy + MARGIN + (self.y1 - y) * self.scale))


def svg(width: float, height: float, body: Iterable[str], title: str) -> str:
    return "\n".join([
        f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {number(width)} {number(height)}" '
        f'width="{number(width)}" height="{number(height)}" font-family="sans-serif" font-size="12">',
        f"<title>{escape(title)}</title>",
        '<rect width="100%" height="100%" fill="white"/>',
        *body,
        "</svg>",
        "",
    ])


def widest_plane(nodes: Sequence[dict]) -> str:
    """The plane of the two axes along which the nodes spread most."""
    spread = {axis: (max(n[axis] for n in nodes) - min(n[axis] for n in nodes)) if nodes else 0.0
              for axis in "xyz"}
    first, second = sorted(sorted("xyz", key=lambda a: -spread[a])[:2])
    return first + second


def positions_by_id(nodes: Sequence[dict], key: str) -> dict[int, int]:
    """Node number (as edges name it) to position in the list."""
    return {n.get(key, i): i for i, n in enumerate(nodes)}


def edge_pairs(data: dict, ids: dict[int, int]) -> list[tuple[int, int]]:
    """The edges between known nodes as positions, each drawn line once
    (an edge and its reverse are one line)."""
    seen: set[tuple[int, int]] = set()
    pairs = []
    for e in data["edges"]:
        if e["from_node"] in ids and e["to_node"] in ids:
            i, j = ids[e["from_node"]], ids[e["to_node"]]
            if (min(i, j), max(i, j)) not in seen:
                seen.add((min(i, j), max(i, j)))
                pairs.append((i, j))
    return pairs


def zone_map_layout(count: int) -> list[tuple[float, float]]:
    """Zones on a circle in index order, the first at the top."""
    return [(math.sin(2 * math.pi * i / count), math.cos(2 * math.pi * i / count)) if count > 1 else (0.0, 0.0)
            for i in range(count)]


def nav_svg(data: dict, plane: str | None = None) -> str:
    """A navigation graph seen from above (a zone graph), or a zone map as
    labelled zones on a circle. Edges are one path; nodes carry their index
    (and zone name) as a hover title."""
    nodes = data["nodes"]
    if data["format"] == "zone_map":
        points = zone_map_layout(len(nodes))
        ids = positions_by_id(nodes, "index")
        labels = [f"{n['index']}: {n['zone_name']}" for n in nodes]
        names = [n["zone_name"] for n in nodes]
    else:
        a, b = AXES[plane or widest_plane(nodes)]
        points = [(n[a], n[b]) for n in nodes]
        ids = positions_by_id(nodes, "idx")
        labels = [str(n["idx"]) for n in nodes]
        names = None
    titled = names is not None or len(nodes) <= TITLED_NODES
    frame = Frame(points, fine=titled)
    at = [frame(x, y) for x, y in points]
    body = []
    edges = edge_pairs(data, ids)
    if edges:
        d = "".join(f"M{at[i][0]} {at[i][1]}L{at[j][0]} {at[j][1]}" for i, j in edges)
        body.append(f'<path d="{d}" stroke="#8a9bb0" stroke-width="1" fill="none"/>')
    if not titled:
        d = "".join(f"M{x} {y}h0" for x, y in at)
        body.append(f'<path d="{d}" stroke="#1f3b5c" stroke-width="3" stroke-linecap="round"/>')
    else:
        radius = 6 if names is not None else 2.5
        body.append('<g fill="#1f3b5c">')
        body += [f'<circle cx="{x}" cy="{y}" r="{radius}"><title>{escape(label)}</title></circle>'
                 for (x, y), label in zip(at, labels)]
        body.append("</g>")
    if names is not None:
        body.append('<g text-anchor="middle">')
        body += [f'<text x="{x}" y="{number(float(y) - 10)}">{escape(name)}</text>'
                 for (x, y), name in zip(at, names)]
        body.append("</g>")
    return svg(frame.width, frame.height, body, f"{data['format']}: {len(nodes)} nodes, {len(data['edges'])} edges")


def nav_dot(data: dict) -> str:
    """The graph for Graphviz: zone graphs with their positions (neato -n),
    zone maps with their zone names as labels."""
    nodes = data["nodes"]
    lines = ["digraph nav {"]
    if data["format"] == "zone_map":
        lines.append("  node [shape=box];")
        lines += [f"  n{n['index']} [label={quoteattr(n['zone_name'])}];" for n in nodes]
    else:
        a, b = AXES[widest_plane(nodes)]
        lines.append("  node [shape=point];")
        lines += [f'  n{n["idx"]} [pos="{n[a]},{n[b]}!"];' for n in nodes]
    lines += [f"  n{e['from_node']} -> n{e['to_node']};" for e in data["edges"]]
    lines.append("}")
    return "\n".join(lines) + "\n"


def poi_svg(data: dict, zone: str | None = None) -> str:
    """Each zone's goals (circles) and teleporter destinations (squares)
    seen from above, one panel per zone, labelled on hover. `zone` keeps
    one zone; an unknown name raises ValueError."""
    zones: dict[str, list[tuple[str, str, Sequence[float]]]] = {name: [] for name in data["zone_names"]}
    # A zone the file does not name is shown by its number or key.
    for goal in data["goals"]:
        zones.setdefault(goal["zone_name"] or f"zone {goal['zone_id']}", []).append(
            ("goal", f"goal {goal['goal_id']} (template {goal['template_id']})", goal["location"]))
    for group in data["teleporters"]:
        for t in group["teleporters"]:
            zones.setdefault(group["zone_object"] or f"zone key {group['zone_key']}", []).append(
                ("teleporter", f"teleporter to {t['destination']}", t["position"]))
    if zone is not None:
        if zone not in zones:
            raise ValueError(f"no zone named {zone!r} (there are: {', '.join(zones) or 'none'})")
        zones = {zone: zones[zone]}
    panel, columns = 400.0, min(3, max(1, len(zones)))
    rows = math.ceil(len(zones) / columns) if zones else 1
    body = []
    for n, (name, marks) in enumerate(zones.items()):
        left, top = (n % columns) * panel, (n // columns) * panel
        body.append(f'<g transform="translate({number(left)} {number(top)})">')
        body.append(f'<rect x="4" y="4" width="{number(panel - 8)}" height="{number(panel - 8)}" '
                    f'fill="none" stroke="#ccd"/>')
        body.append(f'<text x="12" y="22">{escape(name)} ({len(marks)})</text>')
        # x and the horizontal of y/z with the wider spread, seen from above.
        points = [(p[0], p[1]) for _, _, p in marks]
        if marks and (max(p[2] for _, _, p in marks) - min(p[2] for _, _, p in marks)
                      > max(p[1] for _, _, p in marks) - min(p[1] for _, _, p in marks)):
            points = [(p[0], p[2]) for _, _, p in marks]
        frame = Frame(points, panel - 50, centred=True)
        body.append('<g transform="translate(25 30)">')
        for (kind, label, _), (x, y) in zip(marks, points):
            cx, cy = frame(x, y)
            title = f"<title>{escape(label)}</title>"
            if kind == "goal":
                body.append(f'<circle cx="{cx}" cy="{cy}" r="5" fill="#c0392b">{title}</circle>')
            else:
                body.append(f'<rect x="{number(float(cx) - 5)}" y="{number(float(cy) - 5)}" width="10" height="10" '
                            f'fill="#2e86c1">{title}</rect>')
        body.append("</g></g>")
    return svg(columns * panel, rows * panel, body, "points of interest")
