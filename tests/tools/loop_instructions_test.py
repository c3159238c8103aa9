#!/usr/bin/env python3
"""The loop instruction counter (tools/loop-instructions.py) over a stand-in
emulator and symbol lister: only log lines whose pc lies in a loop's range
count (start included, end excluded), the C range is the printed entry
plus the symbol's size, and a loop with no counted line fails the run."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None

# Prints the ranges, then writes one trace line per pc of PCS to the -D log.
QEMU = r"""#!PYTHON
import os, sys
log = sys.argv[sys.argv.index("-D") + 1]
print("range generated_int 0x1000 0x1010")
print("entry c_int 0x5000")
print("range generated_double 0x2000 0x2008")
print("entry c_double 0x6000")
with open(log, "w") as f:
    f.write("some other line\n")
    for pc in os.environ["PCS"].split():
        f.write("Trace 0: 0x7f00 [%016x/%016x/82000000/00000201] \n" % (int(pc, 16) + 4, int(pc, 16)))
"""

# Symbol values are link-time; the sizes are what the counter takes.
NM = r"""#!/bin/sh
echo "0000000000000100 0000000000000008 T zyn_c_sum_loop"
echo "0000000000000200 0000000000000004 T zyn_c_double_loop"
"""


class LoopInstructions(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.tools = {}
        for name, text in (("qemu", QEMU), ("nm", NM)):
            path = os.path.join(self.dir.name, name)
            with open(path, "w") as f:
                # This interpreter, not whatever `env` finds first: a shim
                # in front of it may take long on a loaded machine.
                f.write(text.replace("#!PYTHON", "#!" + sys.executable, 1))
            os.chmod(path, 0o755)
            self.tools[name] = path

    def tearDown(self):
        self.dir.cleanup()

    def run_counter(self, pcs):
        env = dict(os.environ, PCS=" ".join(pcs))
        return subprocess.run([sys.executable, SCRIPT, "program", "--qemu", self.tools["qemu"], "--nm",
                               self.tools["nm"]], env=env, capture_output=True, text=True, timeout=300)

    def test_counts_only_lines_inside_each_range_and_prints_the_ratios(self):
        pcs = (["1000", "100c"] * 3 + ["1010", "0ffc"]  # generated int: 6 inside, the ends outside
               + ["5000", "5004", "5008"]  # c int: size 8, so 2
               + ["2000", "2004", "2008"]  # generated double: 2
               + ["6000", "6004"])  # c double: size 4, so 1
        out = self.run_counter(pcs)
        self.assertEqual(0, out.returncode, out.stderr)
        rows = {line.split()[0]: line.split()[1:] for line in out.stdout.splitlines()[1:]}
        self.assertEqual(["6", "2", "3.00", "3x"], rows["int"])
        self.assertEqual(["2", "1", "2.00", "4x"], rows["double"])

    def test_a_loop_with_no_counted_line_fails_the_run(self):
        out = self.run_counter(["1000", "5000", "2000"])
        self.assertNotEqual(0, out.returncode)
        self.assertIn("double: no instructions counted", out.stderr)


if __name__ == "__main__":
    SCRIPT = sys.argv.pop(1)
    unittest.main()
