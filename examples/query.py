"""Questions across a whole game, asked in SQL over one JSON-lines dump.

    zuclass dump --classes classes.cdb objects/ --format jsonl -o game.jsonl
    python examples/query.py game.jsonl [FIELD]

Prints the number of objects per class, and the files whose objects hold
a value (not null) in FIELD (default m_dropTable) at any depth. Needs
DuckDB (`pip install '.[query]'`), which reads the dump as a table: one
row per file, with
`path`, `class`, `object` (the object's JSON rendering) and `error`.
"""

import json
import re
import sys

import duckdb


def open_dump(path: str) -> duckdb.DuckDBPyConnection:
    db = duckdb.connect()
    # The objects stay JSON: one inferred column per field of every class
    # of a game would be a very wide table.
    db.read_json(path, format="newline_delimited",
                 columns={"path": "VARCHAR", "class": "VARCHAR", "object": "JSON", "error": "VARCHAR"}
                 ).create_view("dump")
    return db


def objects_per_class(db: duckdb.DuckDBPyConnection) -> list[tuple[str, int]]:
    return db.execute(
        "SELECT class, count(*) AS objects FROM dump WHERE class IS NOT NULL "
        "GROUP BY class ORDER BY objects DESC, class"
    ).fetchall()


def files_holding(db: duckdb.DuckDBPyConnection, field: str) -> list[str]:
    """Files whose object, or any object inside it, holds a value (not
    null) in the field."""
    # The dump's objects are compact JSON, where a key is its quoted name
    # right before a colon (inside a string a quote would be escaped), and
    # the only value that starts with "n" is null.
    pattern = re.escape(json.dumps(field)) + ":[^n]"
    return [row[0] for row in db.execute(
        "SELECT path FROM dump WHERE object IS NOT NULL AND regexp_matches(CAST(object AS VARCHAR), ?) ORDER BY path",
        [pattern],
    ).fetchall()]


def main(path: str, field: str = "m_dropTable") -> int:
    db = open_dump(path)
    print("objects per class:")
    for name, count in objects_per_class(db):
        print(f"  {count:6d}  {name}")
    holding = files_holding(db, field)
    print(f"files whose objects hold {field}: {len(holding)}")
    for file in holding:
        print(f"  {file}")
    failed = db.execute("SELECT count(*) FROM dump WHERE error IS NOT NULL").fetchone()[0]
    if failed:
        print(f"({failed} files failed to read; their rows carry the error)")
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[2].strip())
    sys.exit(main(*sys.argv[1:]))
