# SPDX-License-Identifier: MIT
"""The extension of the Python package dutyport, built by CMake: the tree's
own build of the module (python/CMakeLists.txt) with the library and the
flags every other build of the tree uses. pyproject.toml holds the rest."""
import os
import pathlib
import re
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

TREE = pathlib.Path(__file__).resolve().parent


def project_version():
    """The version of the CMake project() line, as `dutyport --version` says it."""
    text = (TREE / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"^project\(\S+ VERSION (\S+?)[ )]", text, re.MULTILINE).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class BuildWithCMake(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        # The interpreter pip runs is the one the module is for.
        subprocess.run(["cmake", "-S", str(TREE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DBOARDKIT_TESTS=OFF", "-DBOARDKIT_PYTHON=ON",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        jobs = os.environ.get("JOBS", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(build), "--target", "dutyport_python",
                        "--parallel", jobs], check=True)
        built = next((build / "python" / "dutyport").glob("_dutyport*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built), str(target))


setup(version=project_version(), ext_modules=[CMakeExtension("dutyport._dutyport")],
      cmdclass={"build_ext": BuildWithCMake})
