#!/usr/bin/env python3
"""Executed instructions of generated loops beside the same loops in C (-O2).

Runs the sparc64 counting program under qemu-sparc64 with its per-instruction
log (-singlestep -d exec,nochain: one line per executed instruction) and
counts only the lines whose pc lies in each loop's range: the generated
code's range as the program prints it, the C function's from its entry
address and its size in the symbol table. Prints both counts and the ratio
per loop, beside its goal.
"""
import argparse
import re
import subprocess
import sys
import tempfile
from pathlib import Path

GOALS = {"int": 3.0, "double": 4.0}
C_SYMBOLS = {"int": "zyn_c_sum_loop", "double": "zyn_c_double_loop"}
TRACE = re.compile(rb"^Trace \d+: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/")


def symbol_sizes(program, nm):
    out = subprocess.run([nm, "-S", "--defined-only", program], check=True, capture_output=True, text=True).stdout
    sizes = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4:
            sizes[parts[3]] = (int(parts[0], 16), int(parts[1], 16))
    return sizes


def ranges_from(stdout, sizes):
    ranges = {}
    for line in stdout.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[0] == "range":
            kind = parts[1].removeprefix("generated_")
            ranges[("generated", kind)] = (int(parts[2], 16), int(parts[3], 16))
        elif len(parts) == 3 and parts[0] == "entry":
            kind = parts[1].removeprefix("c_")
            start = int(parts[2], 16)
            _, size = sizes[C_SYMBOLS[kind]]
            ranges[("c", kind)] = (start, start + size)
    return ranges


def count(log, ranges):
    counts = dict.fromkeys(ranges, 0)
    bounds = list(ranges.items())
    with open(log, "rb") as f:
        for line in f:
            m = TRACE.match(line)
            if not m:
                continue
            pc = int(m.group(1), 16)
            for key, (lo, hi) in bounds:
                if lo <= pc < hi:
                    counts[key] += 1
    return counts


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("program", help="build/sparc64/tests/codegen/codegen_loop_instructions")
    ap.add_argument("--qemu", default="qemu-sparc64")
    ap.add_argument("--sysroot", default="/usr/sparc64-linux-gnu")
    ap.add_argument("--nm", default="sparc64-linux-gnu-nm")
    args = ap.parse_args()
    sizes = symbol_sizes(args.program, args.nm)
    failed = False
    with tempfile.TemporaryDirectory() as tmp:
        log = Path(tmp) / "exec.log"
        run = subprocess.run([args.qemu, "-L", args.sysroot, "-singlestep", "-d", "exec,nochain", "-D", str(log),
                              args.program], capture_output=True, text=True, timeout=600)
        if run.returncode != 0:
            sys.stderr.write(run.stdout + run.stderr)
            return 1
        ranges = ranges_from(run.stdout, sizes)
        counts = count(log, ranges)
    print(f"{'loop (10^4 iterations)':<24}{'generated':>12}{'g++ -O2':>12}{'ratio':>8}{'goal':>8}")
    for kind, goal in GOALS.items():
        ours, theirs = counts.get(("generated", kind), 0), counts.get(("c", kind), 0)
        if not theirs or not ours:
            print(f"{kind}: no instructions counted", file=sys.stderr)
            failed = True
            continue
        ratio = ours / theirs
        print(f"{kind:<24}{ours:>12}{theirs:>12}{ratio:>8.2f}{goal:>7.0f}x")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
