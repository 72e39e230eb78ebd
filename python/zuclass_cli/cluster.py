"""Running a dump's batches on a Dask cluster (`zuclass dump --dask`).

The per-file work is the same as with `-j`: each batch goes to a Dask
worker as one task (`run_batch`), which loads the database once per worker
process and writes its files itself, so the outputs, the summary, the
failures and the exit status are those of `-j`. Every machine must see
the database, the inputs and the output folder under the same paths (a
shared file system); paths are sent absolute, and each file is reported
under the path the user gave. Needs `dask.distributed`
(`pip install 'zuclass[dask]'`).
"""

from __future__ import annotations

import logging
import os
from collections.abc import Iterator
from contextlib import contextmanager
from typing import Any

from zuclass_cli.inputs import CannotStart

CONNECT_SECONDS = 10


def run_batch(job: Any, level: int, folder: str, batch: list[tuple[str, str | None]]) -> Any:
    """The task of one batch on a worker: the batch's paths are relative to
    `folder`, the command's working folder."""
    from zuclass_cli import batch as batches

    if batches._job != job:
        batches.start_worker(job, level)
    return batches.dump_batch(batch, folder)


@contextmanager
def connected(address: str, workers: int) -> Iterator[Any]:
    """A client of the scheduler at `address` (`tcp://host:port`, or a
    scheduler file), or of a cluster of `workers` local processes for
    "local"; the local cluster ends with the block."""
    if address != "local" and ":" not in address and not os.path.isfile(address):
        raise CannotStart(f"--dask {address}: give a scheduler's address (tcp://host:port), a scheduler file "
                          "or 'local'")
    try:
        from dask.distributed import Client, LocalCluster
    except ImportError:
        raise CannotStart("--dask needs Dask's distributed scheduler: pip install 'zuclass[dask]'") from None
    # Dask's own records (a cancelled task on Ctrl-C, a worker restarting)
    # are not the command's business unless they are errors.
    logging.getLogger("distributed").setLevel(logging.ERROR)
    cluster = None
    try:
        if address == "local":
            cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                   dashboard_address=None, silence_logs=logging.ERROR)
            client = Client(cluster)
        elif os.path.isfile(address):
            client = Client(scheduler_file=address, timeout=CONNECT_SECONDS)
        else:
            client = Client(address, timeout=CONNECT_SECONDS)
    except (OSError, TimeoutError, ValueError) as error:
        if cluster is not None:
            cluster.close()
        raise CannotStart(f"cannot reach the Dask scheduler at {address}: {error}") from None
    try:
        yield client
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


def run(client: Any, job: Any, level: int,
        batches: list[list[tuple[str, str | None]]]) -> Iterator[tuple[list, Any]]:
    """Each batch with its result, as the cluster finishes them; None for
    a batch whose task failed (its worker died). Leaving early (Ctrl-C)
    cancels what has not run."""
    from dask.distributed import as_completed

    folder = os.getcwd()
    futures = [client.submit(run_batch, job, level, folder, batch, pure=False) for batch in batches]
    batch_of = {future.key: batch for future, batch in zip(futures, batches)}
    try:
        for future in as_completed(futures):
            batch = batch_of[future.key]
            yield batch, future.result() if future.status == "finished" else None
    finally:
        client.cancel([f for f in futures if not f.done()])
