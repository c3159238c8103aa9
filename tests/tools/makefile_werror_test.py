#!/usr/bin/env python3
# The Makefile's WERROR on a fixture tree with the real cmake and ninja:
# given with another value than an existing build tree holds (on the
# command line or in the environment), it configures that tree again, for
# `make build-<preset>` and `make run` alike; not given, or given with the
# tree's own value, it configures nothing, so a build of a configured tree
# starts no configure step.
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
MAKEFILE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "Makefile")

PRESETS = """{ "version": 3,
  "configurePresets": [
    { "name": "native", "generator": "Ninja", "binaryDir": "${sourceDir}/build/${presetName}" } ],
  "buildPresets": [ { "name": "native", "configurePreset": "native" } ] }
"""

# No compiler: each configure appends the value it saw to a file of the
# tree, and the installation root's "zyn" is a script.
TOP = """cmake_minimum_required(VERSION 3.25)
project(fixture NONE)
option(ZYN_WARNINGS_AS_ERRORS "" OFF)
file(APPEND ${CMAKE_BINARY_DIR}/configured "${ZYN_WARNINGS_AS_ERRORS}\\n")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/root/zyn
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/zyn.sh ${CMAKE_BINARY_DIR}/root/zyn VERBATIM)
add_custom_target(zyn_root ALL DEPENDS ${CMAKE_BINARY_DIR}/root/zyn)
"""


class MakefileWerror(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.tree = self.scratch.name
        shutil.copy(MAKEFILE, os.path.join(self.tree, "Makefile"))
        os.makedirs(os.path.join(self.tree, "tools"))
        self.write("tools/setup-debian.sh", "#!/bin/sh\nexit 0\n", 0o755)
        self.write("CMakePresets.json", PRESETS)
        self.write("CMakeLists.txt", TOP)
        self.write("zyn.sh", "#!/bin/sh\nexit 0\n", 0o755)

    def tearDown(self):
        self.scratch.cleanup()

    def write(self, relative, text, mode=0o644):
        path = os.path.join(self.tree, relative)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        os.chmod(path, mode)

    def make(self, *args, werror_env=None):
        env = {k: v for k, v in os.environ.items() if k not in ("WERROR", "MAKEFLAGS", "MAKELEVEL", "MFLAGS")}
        if werror_env is not None:
            env["WERROR"] = werror_env
        result = subprocess.run(["make", "JOBS=1", *args], cwd=self.tree, env=env, capture_output=True,
                                text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def configured(self):
        """The values each configure step of the tree saw, in order."""
        with open(os.path.join(self.tree, "build", "native", "configured"), encoding="utf-8") as seen:
            return seen.read().split()

    def cached(self):
        with open(os.path.join(self.tree, "build", "native", "CMakeCache.txt"), encoding="utf-8") as cache:
            return [line.strip() for line in cache if line.startswith("ZYN_WARNINGS_AS_ERRORS:")]

    def test_a_given_value_reaches_an_existing_tree(self):
        self.make("build-native")
        self.assertEqual(self.configured(), ["OFF"])
        self.make("build-native", "WERROR=ON")
        self.assertEqual(self.configured(), ["OFF", "ON"])
        self.assertEqual(self.cached(), ["ZYN_WARNINGS_AS_ERRORS:BOOL=ON"])
        # The same value again, or none: nothing is configured.
        self.make("build-native", "WERROR=ON")
        self.make("build-native")
        self.make("run")
        self.assertEqual(self.configured(), ["OFF", "ON"])
        self.assertEqual(self.cached(), ["ZYN_WARNINGS_AS_ERRORS:BOOL=ON"])
        # From the environment, and through `make run`, the same.
        self.make("build-native", werror_env="OFF")
        self.assertEqual(self.configured(), ["OFF", "ON", "OFF"])
        self.make("run", "WERROR=ON")
        self.assertEqual(self.configured(), ["OFF", "ON", "OFF", "ON"])
        self.assertEqual(self.cached(), ["ZYN_WARNINGS_AS_ERRORS:BOOL=ON"])

    def test_a_fresh_tree_takes_the_given_value_once(self):
        self.make("build-native", "WERROR=ON")
        self.assertEqual(self.configured(), ["ON"])
        self.make("build-native", "WERROR=ON")
        self.assertEqual(self.configured(), ["ON"])


if __name__ == "__main__":
    unittest.main()
