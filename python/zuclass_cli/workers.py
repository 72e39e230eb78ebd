"""Worker processes that take batches of work and stop promptly.

Each worker has its own pipe: the command sends it a batch, the worker
sends back the results of the whole batch, and two batches are kept in
flight per worker so it never waits. There is no queue or lock shared
between processes, so a worker that dies or is stopped cannot leave the
others (or the command) waiting: Ctrl-C reaches only the command (workers
ignore it), which then stops every worker, kills any that do not stop
within a moment, and hands back the batches they held so their temporary
files can be removed. A worker that dies of itself gives its batches back
as lost, and a new one takes its place.
"""

from __future__ import annotations

import multiprocessing
import signal
import sys
from collections import deque
from collections.abc import Callable, Iterable, Iterator
from dataclasses import dataclass, field
from multiprocessing.connection import Connection, wait
from typing import Any

IN_FLIGHT = 2  # batches per worker
STOP_SECONDS = 2.0  # how long a stopped worker may take before it is killed


def start_method() -> str:
    """fork where it is safe (Linux and the like): workers then share what
    the command loaded; spawn elsewhere."""
    methods = multiprocessing.get_all_start_methods()
    return "fork" if "fork" in methods and sys.platform != "darwin" else "spawn"


def _stop_on_terminate(signum: int, frame: Any) -> None:
    # Unwinds the worker, so a file it was writing is removed on the way.
    sys.exit(128 + signum)


def _serve(conn: Connection, work: Callable[[Any], Any], initializer: Callable[..., None] | None,
           initargs: tuple) -> None:
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, _stop_on_terminate)
    if initializer is not None:
        initializer(*initargs)
    while True:
        try:
            batch = conn.recv()
        except EOFError:
            return
        if batch is None:
            return
        conn.send(work(batch))


@dataclass
class _Worker:
    process: Any
    conn: Connection
    batches: deque = field(default_factory=deque)


class Pool:
    """`workers` processes applying `work` to the batches given to `run`
    (one call, and one message back, per batch). Use as a context manager: leaving the block stops the
    workers, at once when it is left by an exception (Ctrl-C), in which
    case `on_abort(pid, batch)` is called for every batch a worker held."""

    def __init__(self, workers: int, work: Callable[[Any], Any], initializer: Callable[..., None] | None = None,
                 initargs: tuple = (), on_abort: Callable[[int, list], None] | None = None) -> None:
        self._context = multiprocessing.get_context(start_method())
        self._work, self._initializer, self._initargs = work, initializer, initargs
        self._on_abort = on_abort
        self._workers: list[_Worker] = []
        for _ in range(workers):
            self._workers.append(self._start())

    def _start(self) -> _Worker:
        ours, theirs = self._context.Pipe()
        process = self._context.Process(target=_serve, args=(theirs, self._work, self._initializer, self._initargs),
                                        daemon=True)
        process.start()
        theirs.close()
        return _Worker(process, ours)

    def run(self, batches: Iterable[list]) -> Iterator[tuple[list, Any]]:
        """Each batch with its results, as workers finish them; None for
        the results of a batch whose worker died."""
        pending = deque(batches)

        def feed(worker: _Worker) -> None:
            while pending and len(worker.batches) < IN_FLIGHT:
                batch = pending.popleft()
                worker.conn.send(batch)
                worker.batches.append(batch)

        for worker in self._workers:
            feed(worker)
        while any(w.batches for w in self._workers):
            busy = {w.conn: w for w in self._workers if w.batches}
            for conn in wait(list(busy)):
                worker = busy[conn]
                try:
                    results = conn.recv()
                except (EOFError, OSError):
                    # The worker died: its batches are lost; a new one goes on.
                    lost = list(worker.batches)
                    worker.batches.clear()
                    self._retire(worker)
                    replacement = self._start()
                    self._workers[self._workers.index(worker)] = replacement
                    for batch in lost:
                        yield batch, None
                    feed(replacement)
                    continue
                yield worker.batches.popleft(), results
                feed(worker)

    def _retire(self, worker: _Worker) -> None:
        worker.conn.close()
        worker.process.join(STOP_SECONDS)
        if worker.process.is_alive():
            worker.process.kill()
            worker.process.join()

    def close(self) -> None:
        for worker in self._workers:
            try:
                worker.conn.send(None)
            except OSError:
                pass
        for worker in self._workers:
            self._retire(worker)

    def abort(self) -> None:
        """Stops every worker now; their batches go to on_abort."""
        for worker in self._workers:
            if worker.process.is_alive():
                worker.process.terminate()
        for worker in self._workers:
            worker.process.join(STOP_SECONDS)
            if worker.process.is_alive():
                worker.process.kill()
                worker.process.join()
            worker.conn.close()
            if self._on_abort is not None:
                for batch in worker.batches:
                    self._on_abort(worker.process.pid, batch)
            worker.batches.clear()

    def __enter__(self) -> Pool:
        return self

    def __exit__(self, kind: Any, error: Any, trace: Any) -> None:
        if kind is None:
            self.close()
        else:
            self.abort()
