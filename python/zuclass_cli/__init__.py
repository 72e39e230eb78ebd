"""The `zuclass` command and the plain functions behind it.

The command (`zuclass --help`) converts and merges class databases, dumps
object files to JSON or XML in bulk, and shows navigation graphs, points of
interest and hashes. The per-file work is a plain function, `dump_file`,
that a process pool or a cluster scheduler can map over files as it is.
"""

from zuclass_cli.batch import dump_file

__all__ = ["dump_file"]
