"""The type stubs in stubs/ against the module as built."""

import importlib.util
import os
import subprocess
import sys
from pathlib import Path

import pytest

import zuclass

STUBS = Path(__file__).parents[1] / "stubs"


@pytest.mark.skipif(importlib.util.find_spec("mypy") is None, reason="mypy is not installed (pip install mypy)")
def test_stubs_match_the_built_module(tmp_path):
    # stubtest imports the module itself: point it at the one these tests import.
    module_dir = str(Path(zuclass.__file__).parent)
    env = dict(os.environ, MYPYPATH=str(STUBS))
    env["PYTHONPATH"] = os.pathsep.join(p for p in (module_dir, env.get("PYTHONPATH")) if p)
    run = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "zuclass"],
        cwd=tmp_path,  # mypy's cache goes here, not into the checkout
        env=env,
        capture_output=True,
        text=True,
        timeout=600,
    )
    assert run.returncode == 0, run.stdout + run.stderr
