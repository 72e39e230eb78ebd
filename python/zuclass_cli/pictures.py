"""Pictures of navigation graphs and points of interest, and navigation
graphs as Graphviz DOT text.

The pictures are drawn with matplotlib, an optional dependency (the
`pictures` extra): it is imported only when a picture is asked for, and
only its object-oriented interface is used (a `Figure` saved through its
own canvas), never pyplot, so a program that imports this module keeps its
own backend and settings.

Every function takes a file as plain data: the lists of its `to_json()`
under their JSON names, which `nav_data` and `poi_data` take from a parsed
file's views (a parsed `to_json()` is the same data). A picture has one
size whatever the data (1200 x 900 pixels, or
720 x 540 points in SVG): labels are drawn only where they are few enough
to read, and large graphs become a density view whose cost and file size
do not grow with the number of nodes beyond the lines of the edges, which
are drawn as one raster image inside an SVG. The same input gives the same
bytes.
"""

from __future__ import annotations

import argparse
import contextlib
import difflib
import io
import math
import os
from collections.abc import Iterator, Sequence
from pathlib import Path
from typing import Any

INSTALL = "pip install 'zuclass[pictures]'"
FIGSIZE = (10.0, 7.5)  # inches
DPI = 120  # PNG pixels (and raster parts of an SVG) per inch
FORMATS = ("png", "svg")
AXES = {"xy": ("x", "y"), "xz": ("x", "z"), "yz": ("y", "z")}

# Node indices are written beside the nodes up to this many nodes, zone
# names beside a zone map's zones up to this many zones.
LABELLED_NODES = 50
LABELLED_ZONES = 40
# Above this many nodes, nodes are drawn as a density of nodes per cell
# rather than as points, and edges as one path without per-line blending.
DENSE_NODES = 10_000
# Marks of this many or more in one artist are drawn as a raster image
# inside an SVG, so its size stays bounded.
RASTER_MARKS = 2_000
# Points of interest: at most this many zone panels, and labels in a panel
# of at most this many points (more in the view of a single zone).
POI_PANELS = 12
LABELLED_POINTS = 12
LABELLED_POINTS_ALONE = 40
MIN_SPAN = 10.0  # game units around a zone's points, at least

EDGE = "#7f93ab"
ONE_WAY = "#d9822b"
NODE = "#1f3b5c"
GOAL = "#c0392b"
TELEPORTER = "#2e86c1"

# Settings every picture is drawn with, over matplotlib's defaults rather
# than the user's own matplotlibrc, so the same input gives the same bytes.
STYLE: dict[str, Any] = {
    "svg.fonttype": "none",  # text stays text: searchable, selectable, small
    "svg.hashsalt": "zuclass",  # ids in the SVG from a fixed salt, not at random
    "font.size": 9,
    "axes.titlesize": 10,
    "figure.titlesize": 12,
    "axes.grid": True,
    "grid.color": "#e4e8ee",
    "grid.linewidth": 0.6,
    "axes.axisbelow": True,
    "axes.edgecolor": "#8892a0",
    "legend.frameon": False,
}


class Unavailable(Exception):
    """matplotlib is not installed; the message says how to install it."""


def require() -> None:
    """Raises Unavailable unless matplotlib can be imported."""
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        raise Unavailable(f"drawing pictures needs matplotlib: {INSTALL}") from None


def picture_format(path: str | os.PathLike[str]) -> str | None:
    """"png" or "svg" from the file name's extension; None for any other."""
    suffix = Path(path).suffix.lower().lstrip(".")
    return suffix if suffix in FORMATS else None


def picture_path(text: str) -> str:
    """An argparse type: a file name ending in .svg or .png."""
    if picture_format(text) is None:
        raise argparse.ArgumentTypeError(f"{text}: a picture is written as .svg or .png, by its extension")
    return text


def source_name(path: str | os.PathLike[str]) -> str:
    """A file as a title names it: its folder and name, since a game keeps
    one navigation graph per zone folder under one file name."""
    path = Path(path)
    return f"{path.parent.name}/{path.name}" if path.parent.name else path.name


def shorten(text: str, limit: int) -> str:
    return text if len(text) <= limit else text[: limit - 1] + "\u2026"


def nav_data(nav) -> dict:
    """A parsed navigation graph (`zuclass.NavFile`) as the data the
    functions here take: `format`, `nodes` and `edges`."""
    return {"format": nav.format, "nodes": nav.nodes(), "edges": nav.edges()}


def poi_data(poi) -> dict:
    """A parsed poi.dat (`zuclass.PoiFile`) as the data the pictures draw
    from: its `zone_names`, `goals` and `teleporters`."""
    return {"zone_names": poi.zone_names(), "goals": poi.goals(), "teleporters": poi.teleporters()}


# ------------------------------------------------------------------ drawing


@contextlib.contextmanager
def style() -> Iterator[None]:
    import matplotlib.style

    with matplotlib.style.context(["default", STYLE]):
        yield


def new_figure():
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    figure = Figure(figsize=FIGSIZE, dpi=DPI, layout="constrained")
    FigureCanvasAgg(figure)
    return figure


def render(figure, fmt: str, title: str) -> bytes:
    """The figure as PNG or SVG bytes, without a date, so that the same
    figure gives the same bytes."""
    if fmt not in FORMATS:
        raise ValueError(f"pictures are {' or '.join(FORMATS)}, not {fmt!r}")
    out = io.BytesIO()
    metadata = {"Title": title, "Date": None} if fmt == "svg" else {"Title": title}
    with style():
        figure.savefig(out, format=fmt, dpi=DPI, metadata=metadata)
    return out.getvalue()


def legend(figure, handles: list) -> None:
    figure.legend(handles=handles, loc="outside lower center", ncols=len(handles))


def proxy(color: str, label: str, **kwargs):
    """A legend entry for an artist drawn without one."""
    from matplotlib.lines import Line2D

    return Line2D([], [], color=color, label=label, **kwargs)


def draw_lines(axes, points, pairs, color: str, width: float, alpha: float, blended: bool) -> None:
    """Lines between the points of each pair. Blended: one line each, so
    where many cross the colour deepens; otherwise one path broken by gaps,
    much faster for hundreds of thousands of lines."""
    import numpy as np
    from matplotlib.collections import LineCollection

    if not len(pairs):
        return
    raster = len(pairs) >= RASTER_MARKS
    if blended:
        segments = np.stack([points[pairs[:, 0]], points[pairs[:, 1]]], axis=1)
        axes.add_collection(LineCollection(segments, colors=color, linewidths=width, alpha=alpha, zorder=2,
                                           rasterized=raster), autolim=True)
        return
    gaps = np.full(len(pairs), np.nan)
    xs = np.column_stack([points[pairs[:, 0], 0], points[pairs[:, 1], 0], gaps]).ravel()
    ys = np.column_stack([points[pairs[:, 0], 1], points[pairs[:, 1], 1], gaps]).ravel()
    axes.plot(xs, ys, color=color, linewidth=width, alpha=alpha, zorder=2, rasterized=raster)


def draw_arrows(axes, points, pairs, color: str) -> None:
    """One-way edges of a small graph, an arrow head at the far end."""
    for i, j in pairs:
        axes.annotate("", xy=points[j], xytext=points[i], zorder=2,
                      arrowprops={"arrowstyle": "-|>", "color": color, "linewidth": 1.2, "shrinkA": 5,
                                  "shrinkB": 5, "mutation_scale": 12})


# ------------------------------------------------------- navigation graphs


def widest_plane(nodes: Sequence[dict]) -> str:
    """The plane of the two axes along which the nodes spread most. A
    coordinate that is not a finite number (null in the JSON) counts for
    nothing."""
    spread = {}
    for axis in "xyz":
        values = [v for n in nodes if (v := n[axis]) is not None and math.isfinite(v)]
        spread[axis] = max(values) - min(values) if values else 0.0
    return plane_of(spread)


def plane_of(spread: dict[str, float]) -> str:
    """The two axes of widest spread, in order; ties go to the first."""
    first, second = sorted(sorted("xyz", key=lambda a: -spread[a])[:2])
    return first + second


def positions_by_id(nodes: Sequence[dict], key: str) -> dict[int, int]:
    """Node number (as edges name it) to position in the list; of nodes
    that share a number, the last."""
    return {n.get(key, i): i for i, n in enumerate(nodes)}


def edge_lines(data: dict, ids: dict[int, int]):
    """The edges as lines between node positions: (lines both ways, lines
    one way, the number of edges naming a missing node). An edge and its
    reverse are one line both ways; a repeated edge is one line."""
    import numpy as np

    pairs = np.array([(ids.get(e["from_node"], -1), ids.get(e["to_node"], -1)) for e in data["edges"]],
                     dtype=np.int64).reshape(-1, 2)
    known = (pairs >= 0).all(axis=1)
    missing = int(len(pairs) - known.sum())
    pairs = pairs[known]
    n = int(pairs.max(initial=0)) + 1
    directed = pairs[:, 0] * n + pairs[:, 1]
    both_ways = np.isin(pairs[:, 1] * n + pairs[:, 0], directed)
    undirected = pairs.min(axis=1) * n + pairs.max(axis=1)
    first = np.sort(np.unique(undirected, return_index=True)[1])
    return pairs[first][both_ways[first]], pairs[first][~both_ways[first]], missing


def zone_map_layout(count: int) -> list[tuple[float, float]]:
    """Zones on a circle in index order, the first at the top, clockwise."""
    return [(math.sin(2 * math.pi * i / count), math.cos(2 * math.pi * i / count)) if count > 1 else (0.0, 0.0)
            for i in range(count)]


def plural(count: int, noun: str) -> str:
    return f"{count:,} {noun}" + ("" if count == 1 else "s")


def nav_figure(data: dict, plane: str | None = None, source: str = "navigation graph"):
    """A zone graph seen from above in game units (the two axes of widest
    spread, or `plane`), or a zone map as its zones on a circle. `source`
    names the file in the title. Returns a matplotlib Figure."""
    with style():
        figure = new_figure()
        if data["format"] == "zone_map":
            draw_zone_map(figure, data, source)
        else:
            draw_zone_graph(figure, data, plane or widest_plane(data["nodes"]), source)
    return figure


def edge_notes(both, one_way, missing: int) -> list[str]:
    notes = []
    if len(one_way):
        notes.append(f"{len(one_way):,} one way")
    if missing:
        notes.append(f"{missing:,} to {'a missing node' if missing == 1 else 'missing nodes'}, not drawn")
    return notes


def draw_zone_graph(figure, data: dict, plane: str, source: str) -> None:
    import numpy as np

    nodes = data["nodes"]
    a, b = AXES[plane]
    # A coordinate the file holds as NaN or infinity comes as null: such a
    # node and its edges are left out of the drawing.
    points = np.array([(n[a], n[b]) for n in nodes], dtype=float).reshape(-1, 2)
    placed = np.isfinite(points).all(axis=1)
    both, one_way, missing = edge_lines(data, positions_by_id(nodes, "idx"))
    notes = edge_notes(both, one_way, missing)
    both, one_way = both[placed[both].all(axis=1)], one_way[placed[one_way].all(axis=1)]
    count = len(nodes)
    small, dense = count <= LABELLED_NODES, count > DENSE_NODES
    axes = figure.add_subplot()
    handles = []

    # Lines thin and fade as the graph grows, so its shape shows rather
    # than a solid block.
    width = 1.4 if small else 0.8 if count <= 1_000 else 0.4
    alpha = 0.9 if small else 0.6 if count <= 1_000 else 0.35
    draw_lines(axes, points, both, EDGE, width, alpha, blended=not dense)
    if len(both):
        handles.append(proxy(EDGE, "edge, both ways", linewidth=1.4))
    if small:
        draw_arrows(axes, points, one_way, ONE_WAY)
    else:
        draw_lines(axes, points, one_way, ONE_WAY, width, alpha, blended=not dense)
    if len(one_way):
        handles.append(proxy(ONE_WAY, "edge, one way", linewidth=1.4, marker=">" if small else None))

    if dense:
        # Over the edges, which then show through faintly where the nodes
        # are and plainly where a long edge crosses open ground.
        cells = axes.hexbin(points[placed, 0], points[placed, 1], gridsize=150, mincnt=1, bins="log", cmap="Blues",
                            linewidths=0, alpha=0.85, zorder=3, rasterized=True)
        figure.colorbar(cells, ax=axes, label="nodes per cell", shrink=0.8)
    elif count:
        size = 30 if small else 8 if count <= 1_000 else 2
        axes.scatter(points[placed, 0], points[placed, 1], s=size, color=NODE, alpha=1.0 if count <= 1_000 else 0.5,
                     linewidths=0, zorder=3, rasterized=count >= RASTER_MARKS)
        handles.insert(0, proxy(NODE, "node", linestyle="", marker="o", markersize=5))
    if small:
        for n, (x, y), here in zip(nodes, points, placed):
            if here:
                axes.annotate(str(n["idx"]), (x, y), xytext=(4, 4), textcoords="offset points", fontsize=8,
                              color=NODE, zorder=4)

    axes.set_xlabel(a)
    axes.set_ylabel(b)
    axes.set_aspect("equal", adjustable="datalim")
    if count:
        axes.autoscale_view()
    figure.suptitle(f"{source}: zone graph, {plural(count, 'node')}, {plural(len(data['edges']), 'edge')}")
    view = f"seen along {({'x', 'y', 'z'} - set(plane)).pop()} in game units"
    if dense:
        view += "; node density per cell"
    notes.insert(0, view)
    if not placed.all():
        notes.append(f"{plural(int(count - placed.sum()), 'node')} without a position, not drawn")
    axes.set_title("; ".join(notes), color="#555e6b")
    if handles:
        legend(figure, handles)


def draw_zone_map(figure, data: dict, source: str) -> None:
    import numpy as np

    nodes = data["nodes"]
    count = len(nodes)
    points = np.array(zone_map_layout(count), dtype=float).reshape(-1, 2)
    both, one_way, missing = edge_lines(data, positions_by_id(nodes, "index"))
    labelled = count <= LABELLED_ZONES
    axes = figure.add_subplot()
    handles = []
    draw_lines(axes, points, both, EDGE, 1.2 if labelled else 0.5, 0.8 if labelled else 0.4, blended=True)
    if len(both):
        handles.append(proxy(EDGE, "link both ways", linewidth=1.4))
    if labelled:
        draw_arrows(axes, points, one_way, ONE_WAY)
    else:
        draw_lines(axes, points, one_way, ONE_WAY, 0.5, 0.4, blended=True)
    if len(one_way):
        handles.append(proxy(ONE_WAY, "link one way", linewidth=1.4, marker=">" if labelled else None))
    if count:
        axes.scatter(points[:, 0], points[:, 1], s=60 if labelled else 6, color=NODE, zorder=3, linewidths=0,
                     rasterized=count >= RASTER_MARKS)
        handles.insert(0, proxy(NODE, "zone", linestyle="", marker="o", markersize=6))
    if labelled:
        for n, (x, y) in zip(nodes, points):
            axes.annotate(shorten(n["zone_name"], 28), (x * 1.07, y * 1.07), zorder=4,
                          ha="left" if x > 0.05 else "right" if x < -0.05 else "center",
                          va="bottom" if y > 0.05 else "top" if y < -0.05 else "center")
    # Room around the circle for the names.
    axes.update_datalim([(-1.6, -1.25), (1.6, 1.25)])
    axes.margins(0)
    axes.autoscale_view()
    axes.set_aspect("equal", adjustable="datalim")
    axes.set_axis_off()
    figure.suptitle(f"{source}: zone map, {plural(count, 'zone')}, {plural(len(data['edges']), 'link')}")
    notes = ["zones in index order, clockwise from the top"] + edge_notes(both, one_way, missing)
    if not labelled:
        notes.append(f"names left out above {LABELLED_ZONES} zones (--dot keeps them)")
    axes.set_title("; ".join(notes), color="#555e6b")
    if handles:
        legend(figure, handles)


def nav_picture(data: dict, fmt: str, plane: str | None = None, source: str = "navigation graph") -> bytes:
    """nav_figure() as PNG or SVG bytes."""
    figure = nav_figure(data, plane, source)
    return render(figure, fmt, figure.get_suptitle())


def nav_dot(data: dict, plane: str | None = None) -> str:
    """The graph for Graphviz: zone graphs with their positions (neato -n),
    zone maps with their zone names as labels."""
    nodes = data["nodes"]
    lines = ["digraph nav {"]
    if data["format"] == "zone_map":
        lines.append("  node [shape=box];")
        from xml.sax.saxutils import quoteattr

        lines += [f"  n{n['index']} [label={quoteattr(n['zone_name'])}];" for n in nodes]
    else:
        a, b = AXES[plane or widest_plane(nodes)]
        lines.append("  node [shape=point];")
        # A node without a finite position (null) is left for the layout to place.
        lines += [f'  n{n["idx"]} [pos="{n[a]},{n[b]}!"];' if n[a] is not None and n[b] is not None
                  else f"  n{n['idx']};" for n in nodes]
    lines += [f"  n{e['from_node']} -> n{e['to_node']};" for e in data["edges"]]
    lines.append("}")
    return "\n".join(lines) + "\n"


# ------------------------------------------------------ points of interest


Point = tuple[Sequence[float], str]  # (x, y, z) and the label


class Zone:
    """The points of one zone: goals and teleporter destinations."""

    __slots__ = ("goals", "teleporters")

    def __init__(self) -> None:
        self.goals: list[Point] = []
        self.teleporters: list[Point] = []

    def __len__(self) -> int:
        return len(self.goals) + len(self.teleporters)


def poi_zones(data: dict) -> dict[str, Zone]:
    """Zones by name, in the file's order; a zone the file does not name
    is known by its number (goals) or key (teleporters)."""
    zones = {name: Zone() for name in data["zone_names"]}

    def zone(name: str) -> Zone:
        found = zones.get(name)
        if found is None:
            found = zones[name] = Zone()
        return found

    for goal in data["goals"]:
        zone(goal["zone_name"] or f"zone {goal['zone_id']}").goals.append((goal["location"], str(goal["goal_id"])))
    for group in data["teleporters"]:
        zone(group["zone_object"] or f"zone key {group['zone_key']}").teleporters.extend(
            (t["position"], f"\u2192 {shorten(t['destination'], 24)}") for t in group["teleporters"])
    return zones


def unknown_zone(name: str, zones: Sequence[str]) -> str:
    """The message for a zone name the file lacks: a few close names, not
    all of them (a game has tens of thousands)."""
    folded: dict[str, list[str]] = {}
    for zone in zones:
        folded.setdefault(zone.casefold(), []).append(zone)
    close = list(folded.get(name.casefold(), []))
    close += [zone for zone in difflib.get_close_matches(name, zones, n=5, cutoff=0.6) if zone not in close]
    text = f"no zone named {name!r} among the file's {plural(len(zones), 'zone')}"
    if close:
        return text + "; close names: " + ", ".join(repr(zone) for zone in close[:5])
    return text + " (the file as JSON, without --picture, lists them)"


def grid_shape(panels: int) -> tuple[int, int]:
    """(rows, columns) for this many panels in the landscape figure, each
    panel as near to square as the count allows."""
    columns = 1 if panels == 1 else 2 if panels <= 4 else 3 if panels <= 9 else 4
    return math.ceil(panels / columns), columns


def poi_figure(data: dict, zone: str | None = None, source: str = "points of interest"):
    """Each zone's goals and teleporter destinations seen from above, a
    panel per zone: all zones when they fit in POI_PANELS panels, otherwise
    the zones with the most points; or the zone named `zone` alone (an
    unknown name raises ValueError naming close ones). Returns a matplotlib
    Figure."""
    zones = poi_zones(data)
    if zone is not None:
        if zone not in zones:
            raise ValueError(unknown_zone(zone, list(zones)))
        shown = [zone]
    elif len(zones) <= POI_PANELS:
        shown = list(zones)
    else:
        order = {name: i for i, name in enumerate(zones)}
        busiest = sorted(zones, key=lambda name: (-len(zones[name]), order[name]))[:POI_PANELS]
        shown = sorted(busiest, key=order.__getitem__)
    with style():
        figure = new_figure()
        rows, columns = grid_shape(max(1, len(shown)))
        panels = figure.subplots(rows, columns, squeeze=False).ravel()
        for axes in panels[len(shown):]:
            axes.set_visible(False)
        limit = LABELLED_POINTS_ALONE if zone is not None else LABELLED_POINTS
        for axes, name in zip(panels, shown):
            draw_zone_points(axes, name if zone is None else None, zones[name], limit, small=len(shown) > 4)
        goals = len(data["goals"])
        teleporters = sum(len(group["teleporters"]) for group in data["teleporters"])
        if zone is not None:
            here = zones[zone]
            title = (f"{source}: {shorten(zone, 60)}, {plural(len(here.goals), 'goal')}, "
                     f"{plural(len(here.teleporters), 'teleporter')}")
        else:
            title = (f"{source}: {plural(len(zones), 'zone')}, {plural(goals, 'goal')}, "
                     f"{plural(teleporters, 'teleporter')}")
            if len(shown) < len(zones):
                title += (f"\nthe {len(shown)} zones with the most points; {len(zones) - len(shown):,} more left "
                          f"out: draw one with --zone NAME")
        figure.suptitle(title)
        if not shown:
            panels[0].set_visible(True)
            panels[0].set_axis_off()
            panels[0].text(0.5, 0.5, "no zones", ha="center", va="center", transform=panels[0].transAxes)
        legend(figure, [proxy(GOAL, "goal", linestyle="", marker="o", markersize=6),
                        proxy(TELEPORTER, "teleporter destination", linestyle="", marker="s", markersize=6)])
    return figure


def draw_zone_points(axes, name: str | None, zone: Zone, limit: int, small: bool) -> None:
    """One zone's panel, titled with `name` and its counts unless None."""
    import numpy as np

    marks = zone.goals + zone.teleporters
    if name is not None:
        axes.set_title(f"{shorten(name, 36)}\n{plural(len(zone.goals), 'goal')}, "
                       f"{plural(len(zone.teleporters), 'teleporter')}", fontsize=8 if small else 10)
    if not marks:
        axes.set_xticks([])
        axes.set_yticks([])
        axes.text(0.5, 0.5, "no points", ha="center", va="center", color="#8892a0", transform=axes.transAxes)
        return
    every = np.array([xyz for xyz, _ in marks], dtype=float).reshape(-1, 3)
    # A coordinate the file holds as NaN or infinity comes as null: such a
    # point is counted in the title and not drawn.
    placed = np.isfinite(every).all(axis=1)
    if not placed.any():
        axes.set_xticks([])
        axes.set_yticks([])
        axes.text(0.5, 0.5, "no point with a position", ha="center", va="center", color="#8892a0",
                  transform=axes.transAxes)
        return
    low, high = every[placed].min(axis=0), every[placed].max(axis=0)
    plane = plane_of(dict(zip("xyz", high - low)))
    a, b = ("xyz".index(axis) for axis in plane)
    size = 36 if len(marks) <= 100 else 12 if len(marks) <= 1_000 else 3
    for points, color, shape in ((zone.goals, GOAL, "o"), (zone.teleporters, TELEPORTER, "s")):
        if points:
            at = np.array([xyz for xyz, _ in points], dtype=float).reshape(-1, 3)
            at = at[np.isfinite(at).all(axis=1)]
            axes.scatter(at[:, a], at[:, b], s=size, color=color, marker=shape, linewidths=0, zorder=3,
                         alpha=1.0 if len(points) <= 1_000 else 0.5, rasterized=len(points) >= RASTER_MARKS)
    if len(marks) <= limit:
        for (xyz, label), here in zip(marks, placed):
            if here:
                axes.annotate(label, (xyz[a], xyz[b]), xytext=(4, 4), textcoords="offset points",
                              fontsize=7 if small else 8, zorder=4)
    # A lone point, or points in a row, get a span of a few game units
    # rather than one of fractions around them.
    pad = np.maximum((high - low) * 0.15, MIN_SPAN / 2)
    axes.update_datalim([(low[a] - pad[a], low[b] - pad[b]), (high[a] + pad[a], high[b] + pad[b])])
    axes.margins(0)
    axes.autoscale_view()
    axes.set_xlabel(plane[0])
    axes.set_ylabel(plane[1])
    axes.set_aspect("equal", adjustable="datalim")
    if small:
        axes.tick_params(labelsize=7)


def poi_picture(data: dict, fmt: str, zone: str | None = None, source: str = "points of interest") -> bytes:
    """poi_figure() as PNG or SVG bytes."""
    figure = poi_figure(data, zone, source)
    return render(figure, fmt, figure.get_suptitle())
