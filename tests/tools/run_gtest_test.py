#!/usr/bin/env python3
# Tests of tools/run-gtest.py's shards on a stand-in test program that
# writes GoogleTest's lines: the shards of a program together run each of
# its cases exactly once, a shard past the last case runs none and passes,
# and nothing of the sharding reaches the programs a test starts (a test
# program a test starts runs all of its own cases). The pass line counts
# the processor time of the processes the program started.
import os
import re
import subprocess
import sys
import tempfile
import unittest

RUNNER = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "tools", "run-gtest.py")

# Lists, or runs, its cases as GoogleTest does (--gtest_filter with exact
# names, or "-*" for none); each case writes what a program it started
# would see of GoogleTest's sharding variables.
PROGRAM = r'''
import os, sys
CASES = ["Alpha.One", "Alpha.Two", "Beta/Typed.Two/0"]
args = sys.argv[1:]
if "--gtest_list_tests" in args:
    suite = None
    for case in CASES:
        s, name = case.rsplit(".", 1)
        if s != suite:
            print(s + ".")
            suite = s
        print("  " + name)
    raise SystemExit(0)
chosen = CASES
for a in args:
    if a.startswith("--gtest_filter="):
        text = a.split("=", 1)[1]
        chosen = [] if text == "-*" else [c for c in CASES if c in text.split(":")]
if os.environ.get("BURN_CPU"):
    # A child of the program spends the processor time, as the emulator's
    # processes do for a test program under it.
    import subprocess
    subprocess.run([sys.executable, "-c", "import time\nwhile time.process_time() < %s: pass" % os.environ["BURN_CPU"]],
                   check=True)
if os.environ.get("GTEST_TOTAL_SHARDS"):
    n, i = int(os.environ["GTEST_TOTAL_SHARDS"]), int(os.environ["GTEST_SHARD_INDEX"])
    chosen = chosen[i::n]
for case in chosen:
    print("[ RUN      ] " + case)
    print("child sees shards=" + os.environ.get("GTEST_TOTAL_SHARDS", "none"))
    print("[       OK ] " + case + " (0 ms)")
print("[==========] %d tests from 2 test suites ran. (0 ms total)" % len(chosen))
'''
ALL = ["Alpha.One", "Alpha.Two", "Beta/Typed.Two/0"]


class Shards(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="run-gtest-test.")
        self.program = os.path.join(self.tmp.name, "program.py")
        with open(self.program, "w") as f:
            f.write(PROGRAM)

    def tearDown(self):
        self.tmp.cleanup()

    def run_shard(self, index, total):
        log = os.path.join(self.tmp.name, f"shard{index}.log")
        env = {k: v for k, v in os.environ.items() if not k.startswith("GTEST_")}
        r = subprocess.run([sys.executable, RUNNER, "--case-timeout", "60", "--shard", f"{index}/{total}",
                            "--log", log, "--", sys.executable, self.program],
                           capture_output=True, text=True, env=env, timeout=120)
        with open(log) as f:
            out = f.read()
        return r, out

    def test_shards_run_every_case_once_and_keep_to_themselves(self):
        # Four shards of three cases: the last runs none.
        for total in (2, 4):
            with self.subTest(total=total):
                ran = []
                for index in range(total):
                    r, out = self.run_shard(index, total)
                    self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                    ran += re.findall(r"^\[       OK \] (\S+) ", out, re.M)
                    self.assertNotRegex(out, r"shards=(?!none)", "a started program would see the sharding")
                self.assertEqual(sorted(ran), sorted(ALL))

    def test_the_pass_line_counts_the_processor_time_of_what_the_program_started(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("GTEST_")}
        env["BURN_CPU"] = "0.4"
        r = subprocess.run([sys.executable, RUNNER, "--label", "burner", "--", sys.executable, self.program],
                           capture_output=True, text=True, env=env, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        m = re.search(r"^burner: 3 cases passed in 1 process, [0-9.]+ s, cpu ([0-9.]+) s", r.stdout, re.M)
        self.assertIsNotNone(m, r.stdout)
        self.assertGreaterEqual(float(m.group(1)), 0.4)

    def test_a_bad_shard_is_refused(self):
        for shard in ("2/2", "0/0"):
            with self.subTest(shard=shard):
                r = subprocess.run([sys.executable, RUNNER, "--shard", shard, "--", sys.executable, self.program],
                                   capture_output=True, text=True, timeout=60)
                self.assertNotEqual(r.returncode, 0)


if __name__ == "__main__":
    unittest.main()
