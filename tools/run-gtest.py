#!/usr/bin/env python3
"""Runs a GoogleTest program for CTest and names what went wrong.

    run-gtest.py [--case-timeout S] [--shard I/N] [--per-case] [--log FILE] -- <command>...

The command is the test program (under the emulator when cross-built). It
runs whole in one process, or, with --per-case, one process per case. The
runner follows the program's "[ RUN ]" lines and gives every case, and what
comes before the first and after the last, at most --case-timeout seconds:
a case that takes longer is a hang, and the program's process group is
killed. The exit status is 0 only when the program ended with 0 after
GoogleTest's closing summary and no case failed.

On a failure the output names each case that failed, crashed (the case
running when the program died of a signal or ended early) or hung, with
the lines that case wrote, what the program wrote outside its cases, and
GoogleTest's summary; the whole output goes to --log when given. On a pass
one line sums the run up: cases, wall time, the processor time of the
program and of every process it started and waited for (under the
emulator, what the emulation cost), and the slowest cases.

--shard I/N runs shard I (from 0) of N: every Nth listed case, starting at
the Ith, named in a --gtest_filter of the one process (or one process each
with --per-case). GoogleTest's own sharding is not used: its environment
variables would reach the test programs a test starts, which would then
run only a shard of their own cases. GTEST_FILTER,
GTEST_SHUFFLE and GTEST_RANDOM_SEED in the environment reach the program
as usual (e.g. GTEST_SHUFFLE=1 ctest ...).
"""
import argparse
import os
import re
import resource
import select
import signal
import subprocess
import sys
import time

# GoogleTest's lines, also where a test's own output without a line end
# stands before them.
RUN = re.compile(r"\[ RUN      \] (\S+)$")
ENDED = re.compile(r"\[ +(OK|FAILED|SKIPPED) +\] (\S+?)(?:, where .*)? \(\d+ ms\)$")
SUMMARY = re.compile(r"\[==========\] \d+ tests? from \d+ test suites? ran\.")
# Lines of one case kept in the report, from its start and from its end.
HEAD_LINES = 150
TAIL_LINES = 150


class Case:
    def __init__(self, name, start):
        self.name = name
        self.lines = []
        self.start = start
        self.seconds = None
        self.outcome = None  # OK, FAILED, SKIPPED, or None while running


class Run:
    """One process of the program and what it wrote, case by case."""

    def __init__(self):
        self.preamble = []   # lines before the first case
        self.between = []    # lines after a case ended and before the next
        self.cases = []
        self.summary_seen = False
        self.status = None   # exit status (negative: the signal)
        self.hung = None     # the case (or "startup"/"ending") that timed out
        self.stray = []      # processes of the group that outlived the program

    def current(self):
        if self.cases and self.cases[-1].outcome is None:
            return self.cases[-1]
        return None

    def take(self, line, now):
        m = RUN.search(line)
        if m:
            self.cases.append(Case(m.group(1), now))
            self.cases[-1].lines.append(line)
            return
        case = self.current()
        if case:
            case.lines.append(line)
            m = ENDED.search(line)
            if m and m.group(2) == case.name:
                case.outcome = m.group(1)
                case.seconds = now - case.start
            return
        if SUMMARY.search(line):
            self.summary_seen = True
        (self.between if self.cases else self.preamble).append(line)


def group_members(pgid):
    """The command lines of the processes in the group."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            # pid (comm) state ppid pgrp ...
            if int(stat.rsplit(")", 1)[1].split()[2]) != pgid:
                continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                members.append(f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip() or stat.split()[1])
        except (OSError, ValueError, IndexError):
            continue
    return members


def kill_group(pgid):
    """Kills what is left of the group; the command lines of what was."""
    members = group_members(pgid)
    try:
        os.killpg(pgid, signal.SIGKILL)
    except ProcessLookupError:
        return []
    return members


def children_cpu():
    """Processor seconds (user and system) of every process the runner has
    waited for, and of the processes those waited for in turn."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_once(command, case_timeout, env, log):
    """Runs the command once and follows its cases."""
    run = Run()
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                            env=env, start_new_session=True)
    pgid = proc.pid
    fd = proc.stdout.fileno()
    pending = b""
    deadline = time.monotonic() + case_timeout
    last_state = (0, True)
    exited_at = None
    while True:
        now = time.monotonic()
        if exited_at is None and proc.poll() is not None:
            exited_at = now
        # Once the program has ended, what is still buffered is read; a
        # process it left behind holding the pipe does not keep the run open.
        wait = 0.2 if exited_at is None else 0.0
        if exited_at is None and now >= deadline:
            case = run.current()
            run.hung = case.name if case else ("ending" if run.cases else "startup")
            kill_group(pgid)
            proc.wait()
            exited_at = time.monotonic()
            continue
        ready, _, _ = select.select([fd], [], [], min(wait, max(0.0, deadline - now)))
        if not ready:
            if exited_at is not None:
                break
            continue
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        if log:
            log.write(chunk)
        pending += chunk
        *lines, pending = pending.split(b"\n")
        now = time.monotonic()
        for raw in lines:
            run.take(raw.decode("utf-8", "replace"), now)
        # Each case, and each stretch between cases, gets its own limit.
        state = (len(run.cases), run.current() is None)
        if state != last_state:
            deadline = now + case_timeout
            last_state = state
    if pending:
        run.take(pending.decode("utf-8", "replace"), time.monotonic())
    proc.stdout.close()
    run.status = proc.wait()
    run.stray = kill_group(pgid)
    return run


def list_cases(command, env, case_timeout):
    """The program's cases, as --gtest_list_tests gives them (filter applied)."""
    out = subprocess.run(command + ["--gtest_list_tests"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         stdin=subprocess.DEVNULL, env=env, timeout=case_timeout)
    if out.returncode != 0:
        sys.stdout.write(out.stdout.decode("utf-8", "replace"))
        raise SystemExit(f"run-gtest: listing the cases failed (exit status {out.returncode})")
    cases, suite = [], None
    for line in out.stdout.decode("utf-8", "replace").splitlines():
        text = line.split("#", 1)[0].rstrip()
        if not text:
            continue
        if not text.startswith(" "):
            suite = text.strip()
        elif suite:
            cases.append(suite + text.strip())
    return cases


def clipped(lines):
    if len(lines) <= HEAD_LINES + TAIL_LINES:
        return lines
    return lines[:HEAD_LINES] + [f"... {len(lines) - HEAD_LINES - TAIL_LINES} lines left out ..."] + lines[-TAIL_LINES:]


def describe_status(status):
    if status < 0:
        try:
            return f"killed by {signal.Signals(-status).name}"
        except ValueError:
            return f"killed by signal {-status}"
    return f"exit status {status}"


def judge(run, case_timeout):
    """The problems of one run: a list of (case or None, what)."""
    problems = []
    running = run.current()
    for case in run.cases:
        if case.outcome == "FAILED":
            problems.append((case, "FAILED"))
        elif case.outcome is None and case is not running:
            problems.append((case, "FAILED: the next case started before this one's end was seen"))
    if run.hung:
        problems.append((running, f"HUNG: no end within {case_timeout:g} s"
                                  + ("" if running else f" ({run.hung})")))
    elif running:
        problems.append((running, f"CRASHED: the program ended inside this case, {describe_status(run.status)}"))
    elif run.status != 0 and not any(case for case, _ in problems):
        problems.append((None, f"FAILED: the program ended with {describe_status(run.status)} outside any case"))
    elif run.status == 0 and not run.summary_seen:
        problems.append((None, "FAILED: the program ended with exit status 0 before GoogleTest's summary"))
    return problems


def report(label, runs, case_timeout, seconds, cpu, log_path):
    problems = [(run, case, what) for run in runs for case, what in judge(run, case_timeout)]
    cases = [c for run in runs for c in run.cases]
    passed = sum(1 for c in cases if c.outcome == "OK")
    skipped = sum(1 for c in cases if c.outcome == "SKIPPED")
    stray = sorted({member for run in runs for member in run.stray})
    if not problems:
        slow = sorted((c for c in cases if c.seconds is not None), key=lambda c: -c.seconds)[:3]
        slowest = ", ".join(f"{c.name} {c.seconds:.2f} s" for c in slow)
        print(f"{label}: {passed} cases passed" + (f", {skipped} skipped" if skipped else "")
              + f" in {len(runs)} process{'es' if len(runs) != 1 else ''}, {seconds:.1f} s, cpu {cpu:.1f} s"
              + (f"; slowest: {slowest}" if slowest else ""))
        if stray:
            print(f"{label}: note: processes the program started outlived it and were killed: {'; '.join(stray)}")
        return 0
    for run in runs:
        run_problems = [(case, what) for r, case, what in problems if r is run]
        if not run_problems:
            continue
        if run.preamble:
            print("---- output before the first case:")
            print("\n".join(clipped(run.preamble)))
        for case, what in run_problems:
            if case:
                print(f"---- {case.name}: {what}")
                print("\n".join(clipped(case.lines)))
            else:
                print(f"---- {what}")
        if run.between:
            print("---- output outside the cases:")
            print("\n".join(clipped(run.between)))
    print(f"==== {label}: {passed} passed, {len(problems)} failing:")
    for _, case, what in problems:
        print(f"  {case.name if case else '(outside any case)'}: {what.split(':')[0]}")
    if stray:
        print(f"{label}: processes the program started outlived it and were killed: {'; '.join(stray)}")
    if log_path:
        print(f"{label}: the whole output is in {log_path}")
    return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--case-timeout", type=float, default=180)
    parser.add_argument("--shard", default=None, help="I/N")
    parser.add_argument("--per-case", action="store_true")
    parser.add_argument("--log")
    parser.add_argument("--label")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    command = args.command
    label = args.label or os.path.basename(command[-1])
    gtest_flags = ["--gtest_color=no", "--gtest_brief=0", "--gtest_print_time=1"]
    env = dict(os.environ)
    shard = None
    if args.shard:
        index, total = (int(x) for x in args.shard.split("/"))
        if not 0 <= index < total:
            parser.error("--shard wants I/N with 0 <= I < N")
        shard = (index, total)
    log = open(args.log, "wb") if args.log else None
    started = time.monotonic()
    cpu_before = children_cpu()
    runs = []
    try:
        if args.per_case:
            cases = list_cases(command, env, args.case_timeout)
            if shard:
                cases = cases[shard[0]::shard[1]]
            env.pop("GTEST_FILTER", None)
            for name in cases:
                runs.append(run_once(command + gtest_flags + [f"--gtest_filter={name}"], args.case_timeout, env, log))
        else:
            selection = []
            if shard:
                cases = list_cases(command, env, args.case_timeout)[shard[0]::shard[1]]
                # "-*" selects nothing: a shard past the last case runs none.
                selection = [f"--gtest_filter={':'.join(cases) if cases else '-*'}"]
            runs.append(run_once(command + gtest_flags + selection, args.case_timeout, env, log))
    finally:
        if log:
            log.close()
    return report(label, runs, args.case_timeout, time.monotonic() - started, children_cpu() - cpu_before,
                  args.log)


if __name__ == "__main__":
    sys.exit(main())
