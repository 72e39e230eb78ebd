"""Dumping a folder of object files with your own pool of processes.

    python examples/pool.py DB.cdb FOLDER

`zuclass_cli.dump_file` is a plain function (paths in, text out), so any
pool maps it over files as it is; each process loads the database once.
The `zuclass dump` command does the same with a progress bar and a summary.
"""

import sys
from concurrent.futures import ProcessPoolExecutor
from functools import partial
from pathlib import Path

from zuclass_cli import dump_file


def main(classes: str, folder: str) -> int:
    files = sorted(p for p in Path(folder).rglob("*") if p.is_file())
    failed = 0
    with ProcessPoolExecutor() as pool:
        futures = {path: pool.submit(partial(dump_file, classes), path) for path in files}
        for path, future in futures.items():
            try:
                text = future.result()
            except OSError as error:
                failed += 1
                print(f"{path}: {error} {getattr(error, '__notes__', [])}", file=sys.stderr)
                continue
            if text is not None:
                print(f"{path}: {len(text)} characters of JSON")
    return 1 if failed else 0


# On a Dask cluster the same function maps over the files: examples/dask_dump.py.

if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
