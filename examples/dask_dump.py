"""Dumping object files on a Dask cluster, from Python.

    python examples/dask_dump.py DB.cdb FOLDER OUT [SCHEDULER]

Without SCHEDULER (an address like tcp://10.0.0.5:8786) a local cluster is
started. `zuclass_cli.dump_file` is a plain function (paths in, text out):
the cluster maps it over the files, each worker process loads the database
once, and the texts come back to be written here. Every machine must see
the database and the files under the same paths (a shared file system).
`zuclass dump --dask ADDRESS` does the same with the workers writing the
files themselves, a progress bar and the summary.
"""

import sys
from pathlib import Path

from dask.distributed import Client, LocalCluster, as_completed

from zuclass_cli import dump_file


def main(classes: str, folder: str, out: str, scheduler: str | None = None) -> int:
    files = sorted(p.resolve() for p in Path(folder).rglob("*") if p.is_file())
    cluster = LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None) if scheduler is None else None
    failed = written = 0
    with Client(cluster if cluster is not None else scheduler) as client:
        futures = {client.submit(dump_file, str(Path(classes).resolve()), str(path), pure=False): path
                   for path in files}
        for future in as_completed(futures):
            path = futures[future]
            if future.status != "finished":
                failed += 1
                error = future.exception()
                print(f"{path}: {error} {getattr(error, '__notes__', [])}", file=sys.stderr)
                continue
            text = future.result()
            if text is not None:
                target = Path(out) / path.relative_to(Path(folder).resolve()).with_suffix(path.suffix + ".json")
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_text(text, encoding="utf-8")
                written += 1
    if cluster is not None:
        cluster.close()
    print(f"{written} files written, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
