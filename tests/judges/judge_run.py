# SPDX-License-Identifier: MIT
"""Runs a judge as its suite does: a separate python3 process with its own
arguments, so that the tests see the exit status and the lines a suite sees."""
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
FIXTURES = pathlib.Path(__file__).resolve().parent / "fixtures"


def run_judge(script, *arguments):
    """Gives the finished process of ROOT/script with the arguments."""
    return subprocess.run([sys.executable, str(ROOT / script), *map(str, arguments)],
                          capture_output=True, text=True, timeout=60, check=False)
