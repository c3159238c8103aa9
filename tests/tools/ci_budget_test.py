#!/usr/bin/env python3
# Tests of tools/ci-budget.sh on a small fixture tree with the same shape as
# ours (presets `native`, `sparc64` and `fuzz`, product folders, tests/,
# bench/, fuzz/):
# every stage is timed, a failure in any stage makes the exit status
# non-zero, stages that cannot run after a failed build are skipped, and the
# CPU time of the test programs is counted.
import os
import re
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "tools", "ci-budget.sh")

PRESETS = """{
  "version": 3,
  "configurePresets": [
    { "name": "native", "generator": "Ninja", "binaryDir": "${sourceDir}/build/${presetName}",
      "cacheVariables": { %(native)s } },
    { "name": "sparc64", "generator": "Ninja", "binaryDir": "${sourceDir}/build/${presetName}",
      "cacheVariables": { %(sparc64)s } },
    { "name": "fuzz", "generator": "Ninja", "binaryDir": "${sourceDir}/build/${presetName}",
      "cacheVariables": { "FX_FUZZ": "ON", "FX_TESTS": "OFF" %(fuzz)s } }
  ]
}
"""

TOP = """cmake_minimum_required(VERSION 3.25)
project(fixture CXX)
option(FX_BROKEN_TEST_CODE "" OFF)
option(FX_FAILING_TEST "" OFF)
option(FX_TESTS "" ON)
option(FX_FUZZ "" OFF)
option(FX_FAILING_FUZZ "" OFF)
option(FX_BROKEN_FUZZ "" OFF)
add_subdirectory(lib)
enable_testing()
if(FX_TESTS)
  add_subdirectory(tests)
endif()
add_subdirectory(bench EXCLUDE_FROM_ALL)
if(FX_FUZZ)
  add_subdirectory(fuzz)
endif()
"""

# The fuzz stage builds only the target zyn_fuzz_targets, as make fuzz does.
FUZZ = """add_executable(fxfuzz fuzz.cpp)
target_link_libraries(fxfuzz fxlib)
add_executable(fxunbuilt fuzz.cpp)
add_custom_target(zyn_fuzz_targets DEPENDS fxfuzz)
if(FX_BROKEN_FUZZ)
  target_compile_definitions(fxfuzz PRIVATE FX_BROKEN)
endif()
if(FX_FAILING_FUZZ)
  add_test(NAME fxfuzz_seeds COMMAND fxfuzz 1)
else()
  add_test(NAME fxfuzz_seeds COMMAND fxfuzz 0)
endif()
"""
FUZZ_SRC = """#ifdef FX_BROKEN
this does not compile;
#endif
int fx_answer();
int main(int argc, char **argv) { return (argc > 1 && argv[1][0] == '1') ? 1 : (fx_answer() == 42 ? 0 : 1); }
"""

LIB = "add_library(fxlib STATIC lib.cpp)\n"
LIB_SRC = "int fx_answer() { return 42; }\n"
BENCH = "add_executable(fxbench bench.cpp)\n"
BENCH_SRC = "int main() { return 0; }\n"

# The test program burns 0.6 s of its own CPU time when asked, so that the
# run stage's CPU figure can be checked against a known floor.
TESTS = """add_executable(fxtest t.cpp)
target_link_libraries(fxtest fxlib)
if(FX_BROKEN_TEST_CODE)
  target_compile_definitions(fxtest PRIVATE FX_BROKEN)
endif()
add_test(NAME answers COMMAND fxtest 0)
add_test(NAME burns_cpu COMMAND fxtest burn)
if(FX_FAILING_TEST)
  add_test(NAME fails COMMAND fxtest 1)
endif()
"""
TESTS_SRC = """#include <cstring>
#include <ctime>
int fx_answer();
#ifdef FX_BROKEN
this does not compile;
#endif
int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "burn") == 0) {
    volatile unsigned long n = 0;
    while (std::clock() < CLOCKS_PER_SEC * 6 / 10) n = n + 1;
    return fx_answer() == 42 ? 0 : 1;
  }
  return (argc > 1 && argv[1][0] == '1') ? 1 : (fx_answer() == 42 ? 0 : 1);
}
"""


def make_fixture(root, native_vars="", sparc64_vars="", fuzz_vars=""):
    files = {
        "CMakePresets.json": PRESETS % {"native": native_vars, "sparc64": sparc64_vars,
                                        "fuzz": ", " + fuzz_vars if fuzz_vars else ""},
        "fuzz/CMakeLists.txt": FUZZ, "fuzz/fuzz.cpp": FUZZ_SRC,
        "CMakeLists.txt": TOP,
        "lib/CMakeLists.txt": LIB, "lib/lib.cpp": LIB_SRC,
        "tests/CMakeLists.txt": TESTS, "tests/t.cpp": TESTS_SRC,
        "bench/CMakeLists.txt": BENCH, "bench/bench.cpp": BENCH_SRC,
    }
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def run_budget(source, *args):
    env = dict(os.environ)
    env.pop("CCACHE_DISABLE", None)
    return subprocess.run(["bash", SCRIPT, "--source", source, "--jobs", "2", *args],
                          capture_output=True, text=True, env=env, timeout=240)


def table(stdout):
    """(stage, target) -> (wall, cpu, status) from the summary table."""
    rows = {}
    for line in stdout.splitlines():
        m = re.match(r"^(configure|compile \w+|run tests|run fuzz)\s+(native|sparc64|fuzz)\s+(\S+)\s+(\S+)\s+(\S+)$",
                     line)
        if m:
            rows[(m.group(1), m.group(2))] = (m.group(3), m.group(4), m.group(5))
    return rows


class CiBudget(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="ci-budget-test.")
        self.src = os.path.join(self.tmp.name, "src")
        os.makedirs(self.src)

    def tearDown(self):
        self.tmp.cleanup()

    def test_outcomes(self):
        stages = ["configure", "compile product", "compile tests", "compile benchmarks",
                  "compile rest", "run tests"]
        cases = [
            # name, native cache variables, sparc64 cache variables, fuzz
            # cache variables, expected exit status, {(stage, target):
            # status} beyond "ok"
            ("all pass", "", "", "", 0, {}),
            ("a test fails under sparc64", "", '"FX_FAILING_TEST": "ON"', "", 1,
             {("run tests", "sparc64"): "FAILED"}),
            ("test code does not compile", '"FX_BROKEN_TEST_CODE": "ON"', "", "", 1,
             {("compile tests", "native"): "FAILED", ("compile benchmarks", "native"): "skipped",
              ("compile rest", "native"): "skipped", ("run tests", "native"): "skipped"}),
            ("configure fails", '"CMAKE_CXX_COMPILER": "/nonexistent/c++"', "", "", 1,
             {("configure", "native"): "FAILED", ("compile product", "native"): "skipped",
              ("compile tests", "native"): "skipped", ("compile rest", "native"): "skipped",
              ("run tests", "native"): "skipped"}),
            ("a fuzz target fails", "", "", '"FX_FAILING_FUZZ": "ON"', 1, {("run fuzz", "fuzz"): "FAILED"}),
            ("the fuzz build fails", "", "", '"FX_BROKEN_FUZZ": "ON"', 1,
             {("compile fuzz", "fuzz"): "FAILED", ("run fuzz", "fuzz"): "skipped"}),
        ]
        fuzz_stages = [("configure", "fuzz"), ("compile fuzz", "fuzz"), ("run fuzz", "fuzz")]
        for name, native_vars, sparc64_vars, fuzz_vars, want_rc, want_status in cases:
            with self.subTest(name):
                src = os.path.join(self.tmp.name, name.replace(" ", "_"))
                make_fixture(src, native_vars, sparc64_vars, fuzz_vars)
                scratch = src + ".scratch"
                r = run_budget(src, "--build-dir", scratch)
                self.assertEqual(r.returncode, want_rc, r.stdout + r.stderr)
                # The scratch folder goes unless --keep was given.
                self.assertFalse(os.path.exists(scratch))
                rows = table(r.stdout)
                for target in ("native", "sparc64"):
                    for stage in stages:
                        want = want_status.get((stage, target), "ok")
                        if stage == "compile benchmarks" and ("configure", target) in want_status:
                            continue  # no build tree to look for benchmarks in
                        self.assertIn((stage, target), rows, r.stdout)
                        self.assertEqual(rows[(stage, target)][2], want, f"{stage} {target}\n{r.stdout}")
                for key in fuzz_stages:
                    self.assertIn(key, rows, r.stdout)
                    self.assertEqual(rows[key][2], want_status.get(key, "ok"), f"{key}\n{r.stdout}")

    def test_times_the_stages_and_lists_the_slowest_tests(self):
        make_fixture(self.src)
        build = os.path.join(self.tmp.name, "scratch")
        r = run_budget(self.src, "--cores", "1", "--build-dir", build, "--keep", "--slowest", "1")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("pinned to 1 cores", r.stderr)
        rows = table(r.stdout)
        # The test programs' CPU is counted, not only ctest's own.
        self.assertGreaterEqual(float(rows[("run tests", "native")][1]), 0.4, r.stdout)
        self.assertGreaterEqual(float(rows[("run tests", "sparc64")][1]), 0.4, r.stdout)
        # The product is built in its own stage, before the tests.
        with open(os.path.join(build, "native", ".ninja_log")) as f:
            outputs = [line.split("\t")[3] for line in f if not line.startswith("#")]
        self.assertLess(outputs.index("lib/libfxlib.a"), outputs.index("tests/fxtest"))
        self.assertTrue(os.path.exists(os.path.join(build, "native", "bench", "fxbench")))
        # The fuzz stage builds the fuzz targets alone and runs their tests.
        self.assertTrue(os.path.exists(os.path.join(build, "fuzz", "fuzz", "fxfuzz")))
        self.assertFalse(os.path.exists(os.path.join(build, "fuzz", "fuzz", "fxunbuilt")))
        self.assertGreaterEqual(float(rows[("run fuzz", "fuzz")][0]), 0.0, r.stdout)
        # The total is that of .ci/run, which builds no benchmark.
        total = re.search(r"^total of \.ci/run\s+(\S+)\s+(\S+)$", r.stdout, re.M)
        self.assertIsNotNone(total, r.stdout)
        ci_rows = [v for k, v in rows.items() if k[0] != "compile benchmarks"]
        self.assertAlmostEqual(float(total.group(1)), sum(float(v[0]) for v in ci_rows), delta=0.2)
        self.assertAlmostEqual(float(total.group(2)), sum(float(v[1]) for v in ci_rows), delta=0.2)
        # The slowest test is named, and only as many as asked.
        slow = r.stdout.split("slowest sparc64 tests", 1)[1].splitlines()[1:]
        slow = [line for line in slow if line.strip()]
        self.assertEqual(len(slow), 1, r.stdout)
        self.assertIn("burns_cpu", slow[0])

    def test_refuses_bad_arguments_and_dirty_folders(self):
        make_fixture(self.src)
        dirty = os.path.join(self.tmp.name, "dirty")
        os.makedirs(dirty)
        keep = os.path.join(dirty, "precious")
        open(keep, "w").close()
        for args in (["--cores", "0"], ["--cores", "x"], ["--jobs", "-3"], ["--slowest", "many"],
                     ["--bogus"], ["--cores", "100000"], ["--build-dir", dirty]):
            with self.subTest(args=args):
                r = run_budget(self.src, *args)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertTrue(os.path.exists(keep))


if __name__ == "__main__":
    unittest.main()
