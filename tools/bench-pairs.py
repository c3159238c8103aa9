#!/usr/bin/env python3
"""Runs the benchmark programs and prints, per pair, our figures, each
anchor's and the ratios (ours / anchor: below 1 is faster) of their
minimums and of their medians over the repetitions, so that the spread
shows beside the typical figure; then the same for processor time (CPU),
which a shared, loaded machine disturbs far less than real time. Each
program's table has a header line naming its columns, and a line
"[k/N] PROGRAM" says which program of how many is running.

Benchmark names are <pair>/<who>[/<arguments>]: a <who> that starts with
"ours" is this system's path, any other is an anchor. Every program runs
with repetitions (default 5) and the medians are compared, pinned to one
core with taskset when --cpu is given (the machine is shared, so single
runs are noise). The repetitions of all benchmarks of a program run
interleaved in random order, so that a slow spell of the machine falls on
ours and the anchor alike instead of on whichever ran during it.

A benchmark that ends with an error (one that found its two sides'
outputs differ says so with SkipWithError) is listed and fails the run.

    tools/bench-pairs.py [--cpu N] [--repetitions R] [--min-time S] [--filter REGEX] PROGRAM...
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile


def split_name(run_name):
    """(pair key, who) of a run name, or None when it is not a pair."""
    parts = run_name.split("/")
    if len(parts) < 2:
        return None
    pair = parts[0]
    rest = "/".join(parts[2:])
    return (pair + ("/" + rest if rest else ""), parts[1])


def min_median(ts):
    ts = sorted(ts)
    mid = len(ts) // 2
    return (ts[0], ts[mid] if len(ts) % 2 else (ts[mid - 1] + ts[mid]) / 2)


def medians(report):
    """{run name: ((min, median) real time, (min, median) CPU time, label)} of
    one program's JSON report, times in ns."""
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    # Interleaved runs report in random order; registration order reads better.
    runs = sorted(report.get("benchmarks", []),
                  key=lambda b: (b.get("family_index", 0), b.get("per_family_instance_index", 0)))
    real = {}
    cpu = {}
    labels = {}
    for b in runs:
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        unit = scale.get(b.get("time_unit", "ns"), 1.0)
        real.setdefault(name, []).append(b["real_time"] * unit)
        # A pair whose work spans processes counts them all (cpu_both_ns).
        both = b.get("cpu_both_ns")
        cpu.setdefault(name, []).append(both if both is not None else b.get("cpu_time", b["real_time"]) * unit)
        labels.setdefault(name, b.get("label", ""))
    return {name: (min_median(ts), min_median(cpu[name]), labels[name]) for name, ts in real.items()}


def errors(report):
    """[(run name, message)] of the benchmarks that ended with an error."""
    seen = {}
    for b in report.get("benchmarks", []):
        if b.get("error_occurred"):
            seen.setdefault(b.get("run_name", b["name"]), b.get("error_message", ""))
    return sorted(seen.items())


def pairs(times):
    """[(key, [(who, t, label)] ours, [(who, t, label)] anchors)] in first-seen
    order, t being ((min, median) real, (min, median) CPU)."""
    groups = {}
    order = []
    for name, (real, cpu, label) in times.items():
        t = (real, cpu)
        s = split_name(name)
        if not s:
            continue
        key, who = s
        if key not in groups:
            groups[key] = ([], [])
            order.append(key)
        groups[key][0 if who.startswith("ours") else 1].append((who, t, label))
    return [(k, groups[k][0], groups[k][1]) for k in order if groups[k][0] and groups[k][1]]


def fmt_time(ns):
    if ns >= 1e6:
        return "%.2f ms" % (ns / 1e6)
    if ns >= 1e3:
        return "%.2f us" % (ns / 1e3)
    return "%.1f ns" % ns


def who_text(who, label):
    return "%s (%s)" % (who, label) if label else who


def ratio(a, b):
    return a / b if b > 0 else float("nan")


ROW = "  %-34s %-30s %10s %10s %10s   %-30s %10s %10s %10s   %6s %6s %6s"
HEADER = ROW % ("pair", "ours", "min", "median", "cpu med", "anchor", "min", "median", "cpu med",
                "min", "median", "cpu")


def print_pairs(program, times):
    rows = pairs(times)
    if not rows:
        return
    print("== %s: times per iteration over the repetitions; ratios = ours / anchor (below 1: ours is faster),"
          " of the real minimums, the real medians and the CPU medians" % os.path.basename(program))
    print(HEADER)
    for key, ours, anchors in rows:
        for o_who, (o_real, o_cpu), o_label in ours:
            for a_who, (a_real, a_cpu), a_label in anchors:
                print(ROW % (
                    key, who_text(o_who, o_label), fmt_time(o_real[0]), fmt_time(o_real[1]), fmt_time(o_cpu[1]),
                    who_text(a_who, a_label), fmt_time(a_real[0]), fmt_time(a_real[1]), fmt_time(a_cpu[1]),
                    "%.2f" % ratio(o_real[0], a_real[0]), "%.2f" % ratio(o_real[1], a_real[1]),
                    "%.2f" % ratio(o_cpu[1], a_cpu[1])))


def report(program, data):
    """Prints the pairs of one program's report; 1 when a benchmark failed."""
    print_pairs(program, medians(data))
    failed = errors(data)
    for name, message in failed:
        print("  FAILED %s: %s" % (name, message))
    return 1 if failed else 0


def run(program, cpu, repetitions, bench_filter, min_time):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as f:
        out = f.name
    try:
        cmd = [program, "--benchmark_repetitions=%d" % repetitions, "--benchmark_display_aggregates_only=true",
               "--benchmark_enable_random_interleaving=true",
               "--benchmark_out=" + out, "--benchmark_out_format=json"]
        if min_time:
            cmd.append("--benchmark_min_time=%g" % min_time)
        if bench_filter:
            cmd.append("--benchmark_filter=" + bench_filter)
        if cpu is not None:
            cmd = ["taskset", "-c", str(cpu)] + cmd
        # The program's own console output goes to stderr so that stdout
        # holds the table; its notes (disagreement counts) stay visible.
        rc = subprocess.run(cmd, stdout=sys.stderr).returncode
        if rc != 0:
            return rc
        with open(out) as f:
            return report(program, json.load(f))
    finally:
        os.unlink(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cpu", type=int, help="pin each program to this core (taskset -c)")
    ap.add_argument("--repetitions", type=int, default=5)
    ap.add_argument("--filter", help="passed to --benchmark_filter")
    ap.add_argument("--min-time", type=float, help="seconds per repetition (--benchmark_min_time)")
    ap.add_argument("--from-json", action="store_true", help="read JSON reports instead of running programs")
    ap.add_argument("programs", nargs="+")
    a = ap.parse_args()
    if a.cpu is not None and not shutil.which("taskset"):
        a.cpu = None
    status = 0
    runnable = [p for p in a.programs if a.from_json or (os.path.isfile(p) and os.access(p, os.X_OK))]
    for k, p in enumerate(runnable, 1):
        print("[%d/%d] %s" % (k, len(runnable), os.path.basename(p)), flush=True)
        if a.from_json:
            with open(p) as f:
                status = report(p, json.load(f)) or status
            continue
        status = run(p, a.cpu, a.repetitions, a.filter, a.min_time) or status
    return status


if __name__ == "__main__":
    sys.exit(main())
