"""Editable documents on the benchmark data set: `zuclass unpack` and
`zuclass pack` over the 2,000 object files, against `zuclass dump` of
them. Before timing, every file packed from its unpacked document is
checked to be exactly the bytes the writer gives for the object read from
it (the 10 MB file too, through the module).

    python benchmarks/document_rows.py [--repeat N]
"""

from __future__ import annotations

import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent


def command(*args: str) -> list[str]:
    return [sys.executable, "-m", "zuclass_cli", *args]


def timed(cmd: list[str]) -> float:
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def check(folder: Path, scratch: Path) -> None:
    import zuclass

    classes = str(folder / "classes.cdb")
    subprocess.run(command("unpack", "-q", "--classes", classes, str(folder / "small"), "-o", str(scratch / "docs")),
                   check=True)
    subprocess.run(command("pack", "-q", "--classes", classes, str(scratch / "docs"), "-o", str(scratch / "bins")),
                   check=True)
    table = zuclass.load_classes(classes)
    reader, writer = zuclass.ZUBinaryFileReader(table), zuclass.ZUBinaryFileWriter(table)
    files = sorted((folder / "small").iterdir())
    differ = [f.name for f in files if (scratch / "bins" / f.name).read_bytes() != writer.to_bytes(reader.read_file(str(f)))]
    assert not differ, f"{len(differ)} files do not come back, e.g. {differ[:3]}"
    large = reader.read_file(str(folder / "large.bin"))
    assert writer.to_bytes(writer.from_document(writer.to_document(large))) == writer.to_bytes(large)


def rows(folder: Path, row, repeat: int) -> None:
    classes = str(folder / "classes.cdb")
    with tempfile.TemporaryDirectory(prefix="zuclass-document-bench-") as scratch:
        out = Path(scratch)
        check(folder, out)
        runs = iter(range(1_000_000))
        unpacks, packs, dumps = [], [], []
        for _ in range(repeat + 1):  # the first round warms the caches
            n = next(runs)
            unpacks.append(timed(command("unpack", "-q", "-j", "1", "--classes", classes, str(folder / "small"),
                                         "-o", str(out / f"docs{n}"))))
            packs.append(timed(command("pack", "-q", "-j", "1", "--classes", classes, str(out / f"docs{n}"),
                                       "-o", str(out / f"bins{n}"))))
            dumps.append(timed(command("dump", "-q", "-j", "1", "--classes", classes, str(folder / "small"),
                                       "-o", str(out / f"dump{n}"))))
    dump = statistics.median(dumps[1:])
    row("unpack -j 1, 2,000 files", "dump -j 1", statistics.median(unpacks[1:]), dump, "context")
    row("pack -j 1, 2,000 files", "dump -j 1", statistics.median(packs[1:]), dump, "context")


if __name__ == "__main__":
    sys.path.insert(0, str(HERE))
    from dataset import run_alone

    run_alone(rows)
