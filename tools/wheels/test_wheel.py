"""Checks the zuclass installed in this Python (a wheel) and runs the whole
test suite against it, not against a source tree.

    python tools/wheels/test_wheel.py [PROJECT]

First what was installed: the module, the command and the stubs, no test
hooks, no libraries grafted in by a repair step, and no zlib or expat of the
system linked (the wheel carries its own). Then the suite. The suite's hooks module (_zuclass_testing), which no wheel carries, is
built apart from the same sources (CMake and a compiler are needed, and
zlib and expat where tools/wheels/build_deps.sh put them) and put on the
path for this run only. The tests run from a copy of the files they read
(tests, examples, stubs, tools, pyproject.toml) in a temporary folder, with
no sources beside them, so every import is of the installed package. The
exit status is pytest's. The local wheel script and every job of the hosted
workflow run this.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

WHAT_TESTS_READ = ["tests", "examples", "stubs", "tools", "pyproject.toml"]


def check_installed() -> None:
    import importlib.metadata

    import zuclass

    files = [str(f).replace("\\", "/") for f in importlib.metadata.distribution("zuclass").files or ()]
    problems = []
    if any("_zuclass_testing" in f for f in files):
        problems.append("it holds the test hooks")
    grafted = [f for f in files if ".libs/" in f or ".dylibs/" in f or f.lower().endswith(".dll")]
    if grafted:
        problems.append(f"a repair step grafted libraries in: {grafted}")
    for needed in ("zuclass_cli/cli.py", "zuclass.pyi", "zuclass-stubs/__init__.pyi"):
        if needed not in files:
            problems.append(f"{needed} is missing")
    module = zuclass.__file__
    lister = ["ldd", module] if sys.platform.startswith("linux") else ["otool", "-L", module]
    if sys.platform != "win32" and shutil.which(lister[0]):
        linked = subprocess.run(lister, capture_output=True, text=True, check=True).stdout
        system_copies = [line.strip() for line in linked.splitlines() if "libz." in line or "libexpat" in line]
        if system_copies:
            problems.append(f"the module uses the system's zlib or expat: {system_copies}")
    if problems:
        raise SystemExit("test_wheel.py: the installed wheel is wrong: " + "; ".join(problems))
    print(f"test_wheel.py: {module}: {len(files)} files installed, as they should be", flush=True)


def tool(name: str) -> str:
    """A program installed beside this Python (test requirements), else
    the one on the PATH."""
    return shutil.which(name, path=str(Path(sys.executable).parent)) or shutil.which(name) or name


def build_hooks(project: Path, build: Path, into: Path) -> None:
    configure = [tool("cmake"), "-S", str(project), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                 "-DZUCLASS_TEST_HOOKS=ON", "-DZUCLASS_STATIC_DEPS=ON", f"-DPython_EXECUTABLE={sys.executable}"]
    if os.name != "nt" and tool("ninja") != "ninja":
        configure += ["-G", "Ninja", f"-DCMAKE_MAKE_PROGRAM={tool('ninja')}"]  # Windows keeps CMake's default, which finds Visual Studio itself
    subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
    subprocess.run([tool("cmake"), "--build", str(build), "--config", "Release", "--target", "_zuclass_testing"],
                   check=True, stdout=subprocess.DEVNULL)
    built = [p for p in build.rglob("_zuclass_testing*") if p.suffix in (".so", ".pyd")]
    if len(built) != 1:
        raise SystemExit(f"test_wheel.py: expected one hooks module in {build}, found {built}")
    into.mkdir()
    shutil.copy2(built[0], into)


def copy_tests(project: Path, tree: Path) -> None:
    ignore = shutil.ignore_patterns("__pycache__", ".pytest_cache", ".hypothesis", "*.pyc")
    tree.mkdir()
    for name in WHAT_TESTS_READ:
        source = project / name
        if source.is_dir():
            shutil.copytree(source, tree / name, ignore=ignore)
        else:
            shutil.copy2(source, tree / name)


def main() -> int:
    project = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2]).resolve()
    check_installed()
    with tempfile.TemporaryDirectory(prefix="zuclass-wheel-test-") as scratch:
        scratch_path = Path(scratch)
        build_hooks(project, scratch_path / "build", scratch_path / "hooks")
        copy_tests(project, scratch_path / "tree")
        env = dict(os.environ, PYTHONPATH=str(scratch_path / "hooks"))
        return subprocess.call([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider"],
                               cwd=scratch_path / "tree", env=env)


if __name__ == "__main__":
    sys.exit(main())
