"""What every generator in tools/ shares: the head of its output (the
command that regenerates it first, then what it was made from and the
versions of the libraries it read) and the --check mode that a test runs.

In --check mode the generator builds its output in memory and compares it
with the committed file: 0 when they are the same, 1 when the file is stale.
When the file was made with library versions other than this machine's, the
comparison cannot be trusted either way: 77 (the test reports it skipped).
"""
import glob
import os
import re
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SKIPPED = 77


def split_check(argv):
    """(check mode?, the other arguments) of a command line."""
    rest = [a for a in argv[1:] if a != "--check"]
    return len(rest) != len(argv) - 1, rest


def glibc_version():
    return "glibc " + os.confstr("CS_GNU_LIBC_VERSION").split()[-1]


def icu_version():
    found = []
    for path in glob.glob("/usr/lib/*/libicuuc.so.*") + glob.glob("/usr/lib/libicuuc.so.*"):
        m = re.search(r"libicuuc\.so\.(\d+(?:\.\d+)*)$", path)
        if m:
            found.append(m.group(1))
    if not found:
        sys.exit("ICU's libicuuc is not installed")
    return "ICU " + max(found, key=lambda v: [int(x) for x in v.split(".")])


def debian_package_version(package):
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True)
    except OSError:
        return package + " (version unknown)"
    return f"{package} {out.stdout.strip()}" if out.returncode == 0 and out.stdout.strip() else package + " (version unknown)"


def head(script, made_from, libraries=()):
    """The first lines of a generated C++ file."""
    lines = [f"// Regenerate: python3 tools/{script}", f"// Made from {made_from}; do not edit."]
    if libraries:
        lines.append("// Libraries: " + ", ".join(libraries))
    return lines


def _libraries_line(text):
    for line in text.splitlines()[:4]:
        if line.startswith("// Libraries: "):
            return line
    return None


def finish(path, text, check, script):
    """Writes `text` to `path`, or in check mode compares; returns the exit status."""
    rel = os.path.relpath(path, ROOT)
    if not check:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return 0
    try:
        with open(path, encoding="utf-8") as f:
            committed = f.read()
    except OSError:
        print(f"{rel} is missing; generate it with: python3 tools/{script}")
        return 1
    if committed == text:
        return 0
    if _libraries_line(committed) != _libraries_line(text):
        print(f"{rel} was made with other library versions than this machine has "
              f"({_libraries_line(committed)} against {_libraries_line(text)}); it cannot be checked here")
        return SKIPPED
    print(f"{rel} is not what its generator makes from its sources; regenerate with: python3 tools/{script}")
    return 1


def main(argv, default_output, render, script):
    """The whole command line of a generator with one output: the optional
    path (else `default_output`) and --check; returns the exit status."""
    check, rest = split_check(argv)
    path = rest[0] if rest else default_output
    return finish(path, render(), check, script)
