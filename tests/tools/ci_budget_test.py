#!/usr/bin/env python3
# Tests of tools/ci-budget.sh on a small fixture tree with the same shape as
# ours (presets `native`, `sparc64` and `fuzz`, product folders, tests/,
# bench/, fuzz/):
# every stage is timed, a failure in any stage makes the exit status
# non-zero, stages that cannot run after a failed build are skipped, and the
# CPU time of the test programs is counted.
import concurrent.futures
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
      "cacheVariables": { "FX_FUZZ": "ON", "FX_TESTS": "OFF" } }
  ]
}
"""

# The fixture's build steps are small Python programs rather than compiles:
# the script only sees ninja's and ctest's outcomes, and a project without a
# compiler configures in a fraction of the time. A "program" is a copy of
# its script, with the library's answer beside it. The stages that fail are
# the stand-ins' (FAKE_TOOL below).
TOP = """cmake_minimum_required(VERSION 3.25)
project(fixture NONE)
option(FX_BURN "" OFF)
option(FX_TESTS "" ON)
option(FX_FUZZ "" OFF)
set(FX_PYTHON "%(python)s")
# fx_program(<name> <script> [DEPENDS <files>...]): <name> built from
# <script> in the current folder.
function(fx_program name script)
  cmake_parse_arguments(P "" "" "DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_custom_command(OUTPUT ${out} COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${script} ${out}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${script} ${P_DEPENDS} VERBATIM)
  add_custom_target(${name}_program ALL DEPENDS ${out})
endfunction()
set(FX_LIBRARY ${CMAKE_BINARY_DIR}/lib/libfxlib.a)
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
FUZZ = """fx_program(fxfuzz fuzz.py DEPENDS ${FX_LIBRARY})
fx_program(fxunbuilt fuzz.py)
add_custom_target(zyn_fuzz_targets DEPENDS fxfuzz_program)
add_test(NAME fxfuzz_seeds COMMAND ${FX_PYTHON} ${CMAKE_CURRENT_BINARY_DIR}/fxfuzz 0 ${FX_LIBRARY})
"""

LIB = """add_custom_command(OUTPUT ${FX_LIBRARY}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/answer.txt ${FX_LIBRARY}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/answer.txt VERBATIM)
add_custom_target(fxlib ALL DEPENDS ${FX_LIBRARY})
"""
LIB_SRC = "42\n"
BENCH = "fx_program(fxbench bench.py)\n"
BENCH_SRC = "raise SystemExit(0)\n"

# The test program burns 0.6 s of its own CPU time when asked (FX_BURN), so
# that the run stage's CPU figure can be checked against a known floor.
TESTS = """fx_program(fxtest t.py DEPENDS ${FX_LIBRARY})
add_test(NAME answers COMMAND ${FX_PYTHON} ${CMAKE_CURRENT_BINARY_DIR}/fxtest 0 ${FX_LIBRARY})
if(FX_BURN)
  add_test(NAME burns_cpu COMMAND ${FX_PYTHON} ${CMAKE_CURRENT_BINARY_DIR}/fxtest burn ${FX_LIBRARY})
endif()
"""
# argv: what to do ("0" pass, "burn"), the library's file.
# Burning, it closes with the suite runner's line, which names the processor
# time of the run.
PROGRAM_SRC = """import sys, time
answer = open(sys.argv[2]).read().strip()
if sys.argv[1] == "burn":
    while time.process_time() < 0.6:
        pass
    print("burns_cpu: 1 cases passed in 1 process, 0.6 s, cpu %.1f s" % time.process_time())
raise SystemExit(0 if answer == "42" else 1)
"""


def make_fixture(root, native_vars="", sparc64_vars=""):
    files = {
        "CMakePresets.json": PRESETS % {"native": native_vars, "sparc64": sparc64_vars},
        "fuzz/CMakeLists.txt": FUZZ, "fuzz/fuzz.py": PROGRAM_SRC,
        "CMakeLists.txt": TOP % {"python": sys.executable},
        "lib/CMakeLists.txt": LIB, "lib/answer.txt": LIB_SRC,
        "tests/CMakeLists.txt": TESTS, "tests/t.py": PROGRAM_SRC,
        "bench/CMakeLists.txt": BENCH, "bench/bench.py": BENCH_SRC,
    }
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


# The script starts `python3` from PATH: this interpreter, not a version
# manager's wrapper script that would take seconds per start.
HOST_BIN = tempfile.TemporaryDirectory(prefix="ci-budget-test-bin.")
os.symlink(sys.executable, os.path.join(HOST_BIN.name, "python3"))


# Stand-ins for cmake, ninja and ctest (by the name they are called by) for
# the cases about the script's own logic: which stage runs, fails or is
# skipped, and the exit status. A real configure, build and test run of the
# fixture costs seconds of processor time per preset; these answer at once.
# The source folder's "fake-plan" names the step that fails per preset, a
# line "<preset> <step>": configure, product, tests, bench, rest (the
# remaining default build), fuzz-build, test-run. The fixture of real tools
# is measured by test_times_the_stages_and_lists_the_slowest_tests.
FAKE_TOOL = r"""#!/bin/bash
# Shell builtins only: a process start is what these stand in to save.
tool="${0##*/}"
# in_plan <plan file> <preset> <step>: whether the plan makes this step fail.
in_plan() {
  local preset step
  while read -r preset step; do
    if [ "$preset" = "$2" ] && [ "$step" = "$3" ]; then return 0; fi
  done <"$1"
  return 1
}
# failing <build folder> <step>
failing() {
  local preset
  read -r preset <"$1/fake-preset" || exit 2
  in_plan "$1/fake-plan" "$preset" "$2"
}
case "$tool" in
cmake)
  if [ "$1" = --list-presets=configure ]; then
    printf 'Available configure presets:\n\n  "native"\n  "sparc64"\n  "fuzz"\n'
    exit 0
  fi
  if [ "$1" != --preset ] || [ "$3" != -B ] || [ -z "$4" ]; then echo "cmake: unexpected: $*" >&2; exit 2; fi
  case "$2" in native|sparc64|fuzz) ;; *) echo "cmake: no preset $2" >&2; exit 1 ;; esac
  if in_plan fake-plan "$2" configure; then echo "the fixture does not configure" >&2; exit 1; fi
  mkdir -p "$4" && echo "$2" >"$4/fake-preset" && echo "$(<fake-plan)" >"$4/fake-plan"
  ;;
ninja)
  if [ "$1" != -C ]; then echo "ninja: unexpected: $*" >&2; exit 2; fi
  b="$2"; shift 2
  if [ ! -f "$b/fake-preset" ]; then echo "ninja: fatal: chdir to '$b'" >&2; exit 1; fi
  if [ "$1" = -t ]; then
    read -r preset <"$b/fake-preset"
    echo "build.ninja: RERUN_CMAKE"
    echo "lib/all: phony"
    if [ "$preset" != fuzz ]; then echo "tests/all: phony"; fi
    echo "bench/all: phony"
    echo "all: phony"
    exit 0
  fi
  if [ "$1" = -j ]; then shift 2; fi
  for t in "$@"; do
    case "$t" in
      tests/all) step=tests ;; bench/all) step=bench ;; all) step=rest ;;
      zyn_fuzz_targets) step=fuzz-build ;; *) step=product ;;
    esac
    if failing "$b" "$step"; then echo "ninja: build stopped: $t failed" >&2; exit 1; fi
  done
  ;;
ctest)
  if [ "$1" != --test-dir ]; then echo "ctest: unexpected: $*" >&2; exit 2; fi
  if failing "$2" test-run; then echo "1 test failed" >&2; exit 8; fi
  ;;
esac
"""
FAKE_BIN = tempfile.TemporaryDirectory(prefix="ci-budget-test-fakes.")
for _tool in ("cmake", "ninja", "ctest"):
    with open(os.path.join(FAKE_BIN.name, _tool), "w") as _f:
        _f.write(FAKE_TOOL)
    os.chmod(os.path.join(FAKE_BIN.name, _tool), 0o755)


def run_budget(source, *args, fake_tools=False):
    env = dict(os.environ)
    env.pop("CCACHE_DISABLE", None)
    env["PATH"] = HOST_BIN.name + os.pathsep + env.get("PATH", "")
    if fake_tools:
        env["PATH"] = FAKE_BIN.name + os.pathsep + env["PATH"]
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
            # name, {target: its failing step (FAKE_TOOLS)}, expected exit
            # status, {(stage, target): status} beyond "ok"
            ("all pass", {}, 0, {}),
            ("a test fails under sparc64", {"sparc64": "test-run"}, 1, {("run tests", "sparc64"): "FAILED"}),
            ("test code does not compile", {"native": "tests"}, 1,
             {("compile tests", "native"): "FAILED", ("compile benchmarks", "native"): "skipped",
              ("compile rest", "native"): "skipped", ("run tests", "native"): "skipped"}),
            ("configure fails", {"native": "configure"}, 1,
             {("configure", "native"): "FAILED", ("compile product", "native"): "skipped",
              ("compile tests", "native"): "skipped", ("compile rest", "native"): "skipped",
              ("run tests", "native"): "skipped"}),
            ("a fuzz target fails", {"fuzz": "test-run"}, 1, {("run fuzz", "fuzz"): "FAILED"}),
            ("the fuzz build fails", {"fuzz": "fuzz-build"}, 1,
             {("compile fuzz", "fuzz"): "FAILED", ("run fuzz", "fuzz"): "skipped"}),
        ]
        fuzz_stages = [("configure", "fuzz"), ("compile fuzz", "fuzz"), ("run fuzz", "fuzz")]

        def run_case(case):
            name, failing = case[:2]
            src = os.path.join(self.tmp.name, name.replace(" ", "_"))
            os.makedirs(src)
            with open(os.path.join(src, "fake-plan"), "w") as f:
                f.writelines(f"{target} {step}\n" for target, step in failing.items())
            scratch = src + ".scratch"
            return scratch, run_budget(src, "--build-dir", scratch, fake_tools=True)

        # Every case is a fixture and a scratch folder of its own.
        with concurrent.futures.ThreadPoolExecutor(3) as pool:
            runs = list(pool.map(run_case, cases))
        for (name, _, want_rc, want_status), (scratch, r) in zip(cases, runs):
            with self.subTest(name):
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
        make_fixture(self.src, '"FX_BURN": "ON"', '"FX_BURN": "ON"')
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
        # With its processor time, as its closing line gave it.
        wall, cpu = slow[0].split()[:2]
        self.assertGreaterEqual(float(cpu), 0.6, r.stdout)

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
