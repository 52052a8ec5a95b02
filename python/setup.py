"""Builds the module fw3._fw3 with CMake, over the project one folder up
(the host library, the filter and the command's writers), and puts it in the
package with a copy of the filter library beside it."""

import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
PROJECT = HERE.parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        tree = pathlib.Path(self.build_temp).resolve() / "cmake"
        tree.mkdir(parents=True, exist_ok=True)
        subprocess.run(["cmake", "-S", str(PROJECT), "-B", str(tree), "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                        "-DFW3_BUILD_TESTS=OFF", "-DFW3_BUILD_PYTHON=ON", "-DPython_EXECUTABLE=" + sys.executable],
                       check=True)
        jobs = os.environ.get("FW3_JOBS", str(min(os.cpu_count() or 2, 4)))
        subprocess.run(["cmake", "--build", str(tree), "-j", jobs, "--target", "fw3_python", "fw3filter"], check=True)
        built = next((tree / "python" / "fw3").glob("_fw3*.so"))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)
        shutil.copyfile(tree / "libfw3filter.so", target.parent / "libfw3filter.so")
        # The office formats' module, where its libraries were found.
        office = tree / "python" / "fw3" / "fw3-office.so"
        if office.exists():
            shutil.copyfile(office, target.parent / office.name)


setup(ext_modules=[Extension("fw3._fw3", sources=[])], cmdclass={"build_ext": CMakeBuild})
