#!/usr/bin/env bash
# The CI budget, measured: builds both targets from a clean state in a scratch
# build folder, runs every test on both, then builds and runs the fuzz
# targets as `make fuzz` does (when the tree has the fuzz preset), and prints
# the wall time and the CPU time (user+sys of everything the stage started)
# of each stage. The CPU
# figure is the one to compare: wall time depends on what else the machine
# is doing. ccache is off unless --ccache is given, so a warm cache does not
# flatter the figure. The libraries built from source packages once per
# machine (tools/machine-cache.sh) are taken from the machine's cache, as
# CI on a used machine takes them: their stage ("machine cache") then only
# copies them. --fresh-machine-cache builds them into an empty cache of the
# run's own, as on a machine that CI meets for the first time.
#
#   tools/ci-budget.sh [--cores N] [--jobs N] [--rev REV] [--source DIR]
#                      [--build-dir DIR] [--ccache] [--fresh-machine-cache]
#                      [--keep] [--slowest N]
#
#   --cores N      pin every stage to cores 0..N-1 with taskset (CI has 2);
#                  the job count defaults to N
#   --jobs N       parallel compile jobs (default: the cores allowed); the
#                  tests run 2N at once, as make check runs them
#   --rev REV      measure a fresh clone of this repository at REV instead of
#                  the working tree (uncommitted changes are then left out)
#   --source DIR   measure the tree at DIR (default: the one holding this
#                  script); with --rev, the repository to clone
#   --build-dir D  the scratch folder (must not exist or be empty); default a
#                  new folder under ${TMPDIR:-/tmp}, removed at the end
#   --ccache       let ccache serve the compiles (measures the cached path)
#   --fresh-machine-cache
#                  build the machine cache's libraries (about 400 CPU s)
#   --keep         keep the scratch folder
#   --slowest N    how many of the slowest sparc64 tests to list (default 15),
#                  with the processor time of each (the suite runner's
#                  figure: the emulator's processes and what they started)
#
# The exit status is non-zero when any stage fails; stages after a failed
# build of the same target are reported as skipped.
set -u
# The whole script is one compound command, read before it runs: editing or
# checking out another version of this file during a run does not change it.
{

cores=""
jobs=""
rev=""
scratch=""
use_ccache=0
fresh_cache=0
keep=0
slowest=15
source_dir="$(cd "$(dirname "$0")/.." && pwd)"

# The header above, up to its first line that is not a comment: on standard
# output with status 0 when asked for, else on standard error with status 2.
header() { sed -n '2,/^[^#]/{/^#/p}' "$0" | sed 's/^# \{0,1\}//'; }
usage() { header >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores="${2:?}"; shift 2 ;;
    --jobs) jobs="${2:?}"; shift 2 ;;
    --rev) rev="${2:?}"; shift 2 ;;
    --source) source_dir="$(cd "${2:?}" && pwd)" || exit 2; shift 2 ;;
    --build-dir) scratch="${2:?}"; shift 2 ;;
    --ccache) use_ccache=1; shift ;;
    --fresh-machine-cache) fresh_cache=1; shift ;;
    --keep) keep=1; shift ;;
    --slowest) slowest="${2:?}"; shift 2 ;;
    -h|--help) header; exit 0 ;;
    *) echo "ci-budget: unknown argument '$1'" >&2; usage ;;
  esac
done

is_count() { [[ "$1" =~ ^[1-9][0-9]*$ ]]; }
if [ -n "$cores" ] && ! is_count "$cores"; then echo "ci-budget: --cores wants a positive count" >&2; exit 2; fi
if [ -n "$jobs" ] && ! is_count "$jobs"; then echo "ci-budget: --jobs wants a positive count" >&2; exit 2; fi
if ! [[ "$slowest" =~ ^[0-9]+$ ]]; then echo "ci-budget: --slowest wants a count" >&2; exit 2; fi

pin=()
if [ -n "$cores" ]; then
  if [ "$cores" -gt "$(nproc --all)" ]; then
    echo "ci-budget: --cores $cores but the machine has $(nproc --all)" >&2; exit 2
  fi
  pin=(taskset -c "0-$((cores - 1))")
  : "${jobs:=$cores}"
fi
: "${jobs:=$(nproc)}"

if [ -z "$scratch" ]; then
  scratch="$(mktemp -d "${TMPDIR:-/tmp}/zyn-ci-budget.XXXXXX")" || exit 2
  # mktemp makes it 0700: the tests that run as another user, and the WebDAV
  # server, must be able to search the tree below it.
  chmod 755 "$scratch" || exit 2
elif [ -e "$scratch" ] && [ -n "$(ls -A "$scratch" 2>/dev/null)" ]; then
  echo "ci-budget: $scratch is not empty; a budget starts from a clean state" >&2; exit 2
else
  mkdir -p "$scratch" || exit 2
fi
scratch="$(cd "$scratch" && pwd)"
cleanup() { if [ "$keep" = 0 ]; then rm -rf "$scratch"; fi; }
trap cleanup EXIT

if [ -n "$rev" ]; then
  git clone --quiet --no-checkout "$source_dir" "$scratch/src" &&
    git -C "$scratch/src" checkout --quiet --detach "$rev" || {
      echo "ci-budget: cannot check out $rev" >&2; exit 2; }
  source_dir="$scratch/src"
fi

if [ "$use_ccache" = 1 ]; then unset CCACHE_DISABLE; else export CCACHE_DISABLE=1; fi
if [ "$fresh_cache" = 1 ]; then export ZYN_MACHINE_CACHE="$scratch/machine-cache"; fi

logs="$scratch/logs"
mkdir -p "$logs"
results=()     # "stage|target|wall|cpu|status"
failed=0

# The sums are kept in thousandths, in the shell's own integers: the times
# come with three decimals (TIMEFORMAT's default precision), and a process
# per figure (awk) cost as much as the small stages it measured.
# to_milli <var> <seconds>: <var> = <seconds> in thousandths.
to_milli() {
  local whole="${2%%.*}" frac=""
  [ "$whole" != "$2" ] && frac="${2#*.}"
  frac="${frac}000"
  printf -v "$1" '%d' "$(( 10#${whole:-0} * 1000 + 10#${frac:0:3} ))"
}
# tenths <var> <thousandths>: <var> = the figure in seconds, to one decimal.
tenths() {
  local n=$(( ($2 + 50) / 100 ))
  printf -v "$1" '%d.%d' "$(( n / 10 ))" "$(( n % 10 ))"
}

# run_stage <stage> <target> <log> <command...>: runs the command pinned,
# appends its output to the log and records its times and status.
run_stage() {
  local stage="$1" target="$2" log="$3"; shift 3
  local tf="$logs/.time" rc wall user sys user_ms sys_ms
  TIMEFORMAT='%R %U %S'
  { time "${pin[@]}" "$@" >>"$log" 2>&1; } 2>"$tf"
  rc=$?
  read -r wall user sys <"$tf"
  local cpu status=ok
  to_milli user_ms "$user"
  to_milli sys_ms "$sys"
  tenths cpu "$(( user_ms + sys_ms ))"
  if [ "$rc" -ne 0 ]; then
    status="FAILED"; failed=1
    echo "ci-budget: $stage ($target) failed, exit $rc; last lines of $log:" >&2
    tail -n 30 "$log" >&2
  fi
  results+=("$stage|$target|$wall|$cpu|$status")
  printf '%-28s %-8s %9.1f s wall %9s s cpu  %s\n' "$stage" "$target" "$wall" "$cpu" "$status" >&2
  return "$rc"
}
skip_stage() { results+=("$1|$2|-|-|skipped"); }

# The product's directories: every top-level build folder but the tests',
# the benchmarks' and GoogleTest's.
product_targets() {
  ninja -C "$1" -t targets all 2>/dev/null |
    sed -n 's|^\([A-Za-z0-9_.-]*\)/all: phony$|\1/all|p' |
    grep -v -E '^(tests|bench|googletest)/all$' | sort -u
}
has_target() { ninja -C "$1" -t targets all 2>/dev/null | grep -q "^$2: "; }

echo "ci-budget: source $source_dir${rev:+ at $rev}, scratch $scratch, jobs $jobs${cores:+, pinned to $cores cores}, ccache $([ "$use_ccache" = 1 ] && echo on || echo off), machine cache $([ "$fresh_cache" = 1 ] && echo "fresh" || echo "the machine's")" >&2
cd "$source_dir" || exit 2

for target in native sparc64; do
  b="$scratch/$target"
  log="$logs/$target.log"
  if ! run_stage configure "$target" "$log" cmake --preset "$target" -B "$b"; then
    for s in "compile product" "compile tests" "compile rest" "run tests"; do skip_stage "$s" "$target"; done
    continue
  fi
  mapfile -t product < <(product_targets "$b")
  built=1
  # The libraries of the machine cache, before the product that links them.
  cached=()
  for t in zyn_xcrypt_build zyn_neon_build zyn_openssl_build; do
    if has_target "$b" "$t"; then cached+=("$t"); fi
  done
  if [ "${#cached[@]}" -gt 0 ]; then
    run_stage "machine cache" "$target" "$log" ninja -C "$b" -j "$jobs" "${cached[@]}" || built=0
  fi
  if [ "$built" = 1 ]; then
    run_stage "compile product" "$target" "$log" ninja -C "$b" -j "$jobs" "${product[@]}" || built=0
  else
    skip_stage "compile product" "$target"
  fi
  if [ "$built" = 1 ]; then
    run_stage "compile tests" "$target" "$log" ninja -C "$b" -j "$jobs" tests/all || built=0
  else
    skip_stage "compile tests" "$target"
  fi
  if has_target "$b" bench/all; then
    if [ "$built" = 1 ]; then
      run_stage "compile benchmarks" "$target" "$log" ninja -C "$b" -j "$jobs" bench/all
    else
      skip_stage "compile benchmarks" "$target"
    fi
  fi
  # Whatever the default build still lacks; nothing, while every folder is
  # either product, tests or benchmarks.
  if [ "$built" = 1 ]; then
    run_stage "compile rest" "$target" "$log" ninja -C "$b" -j "$jobs" all || built=0
  else
    skip_stage "compile rest" "$target"
  fi
  if [ "$built" = 1 ]; then
    # --timeout is the presets' limit for tests that set none of their own;
    # twice as many tests at once as jobs, as make check runs them.
    run_stage "run tests" "$target" "$log" ctest --test-dir "$b" -j "$((jobs * 2))" --output-on-failure \
      --no-tests=error --timeout 300 --output-junit "$logs/$target-tests.xml"
  else
    skip_stage "run tests" "$target"
  fi
done

# The fuzz stage of .ci/run (make fuzz): the fuzz targets and what they link,
# each run over its seeds and then fuzzing for a few seconds.
if cmake --list-presets=configure 2>/dev/null | grep -q '"fuzz"'; then
  b="$scratch/fuzz"
  log="$logs/fuzz.log"
  if run_stage configure fuzz "$log" cmake --preset fuzz -B "$b"; then
    if run_stage "compile fuzz" fuzz "$log" ninja -C "$b" -j "$jobs" zyn_fuzz_targets; then
      run_stage "run fuzz" fuzz "$log" ctest --test-dir "$b" -j "$jobs" --output-on-failure --no-tests=error \
        --timeout 300
    else
      skip_stage "run fuzz" fuzz
    fi
  else
    skip_stage "compile fuzz" fuzz
    skip_stage "run fuzz" fuzz
  fi
fi

echo
printf '%-20s %-8s %12s %12s  %s\n' stage target "wall (s)" "cpu (s)" status
total_wall_ms=0; total_cpu_ms=0
for r in "${results[@]}"; do
  IFS='|' read -r stage target wall cpu status <<<"$r"
  printf '%-20s %-8s %12s %12s  %s\n' "$stage" "$target" "$wall" "$cpu" "$status"
  # .ci/run builds no benchmark (make check leaves them out): they are
  # shown, and left out of the total.
  if [ "$wall" != "-" ] && [ "$stage" != "compile benchmarks" ]; then
    # Summed as shown, rounded once at the end: rounding every step would
    # let the total drift from its rows.
    to_milli wall_ms "$wall"
    to_milli cpu_ms "$cpu"
    total_wall_ms=$(( total_wall_ms + wall_ms ))
    total_cpu_ms=$(( total_cpu_ms + cpu_ms ))
  fi
done
tenths total_wall "$total_wall_ms"
tenths total_cpu "$total_cpu_ms"
printf '%-20s %-8s %12s %12s\n' "total of .ci/run" "" "$total_wall" "$total_cpu"

# The slowest tests under the emulator, so that a slow arrival is seen.
junit="$logs/sparc64-tests.xml"
if [ "$slowest" -gt 0 ] && [ -s "$junit" ]; then
  echo
  echo "slowest sparc64 tests (wall seconds under qemu-sparc64, $((jobs * 2)) at once; processor seconds):"
  python3 - "$junit" "$slowest" <<'EOF'
import re
import sys
import xml.etree.ElementTree as ET
cases = []
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    status = case.get("status", "run")
    # The suite runner's closing line holds the processor time of the run.
    out = case.findtext("system-out") or ""
    m = re.search(r"\bcpu ([0-9.]+) s\b", out)
    cpu = f"{float(m.group(1)):8.2f}" if m else "       -"
    cases.append((float(case.get("time", "0")), cpu, case.get("name", "?"), status))
cases.sort(reverse=True)
for t, cpu, name, status in cases[: int(sys.argv[2])]:
    print(f"  {t:8.2f}  {cpu}  {name}" + ("" if status == "run" else f"  [{status}]"))
EOF
fi

if [ "$keep" = 1 ]; then echo "ci-budget: build trees and logs kept in $scratch" >&2; fi
exit "$failed"
}
