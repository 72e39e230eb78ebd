"""The `zuclass` command and the plain functions behind it.

The command (`zuclass --help`) converts, merges and compares class
databases, dumps object files to JSON, XML or one JSON-lines file in bulk,
and shows or draws navigation graphs and points of interest, and hashes. The per-file work is a plain function, `dump_file`,
that a process pool or a cluster scheduler can map over files as it is.
"""

from zuclass_cli.batch import dump_file

__all__ = ["dump_file"]
