#!/usr/bin/env python3
# Tests of tools/check_layers.py on small fixture trees of two layers, `low`
# (0) and `high` (1), whose archives hold objects of the build's compiler,
# read by the build's nm: a clean tree passes, and each kind of violation
# (an upward include, an upward call by plain name, an upward call by a
# name the vector stubs also define weakly) fails and names itself.
# Comments and strings that look like includes, headers no layer owns and
# names only the stubs define are no violations.
#
# Every fixture source is compiled once, by one compiler run, and the
# archives are written here; the checker runs in this process. So a case
# starts one process, the checker's nm, and a loaded machine cannot stretch
# the test past its limit.
import contextlib
import io
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools"))
import check_layers  # noqa: E402

CC, NM = (sys.argv.pop(1), sys.argv.pop(1)) if len(sys.argv) > 2 else ("cc", "nm")

HEADERS = {
    "low_api.h": "int low_routine(void);\n",
    "high_api.h": "int high_routine(void);\nint hsvc(void);\n",
    "kernel_contract.h": "int kernel_call(void);\n",
}

CLEAN_LOW = '''#include "low_api.h"
#include "kernel_contract.h"
/* An old note:
#include "high_api.h"
*/
// #include "high_api.h"
static const char text[] = "#include \\"high_api.h\\"";
int vector_only(void);
int low_routine(void) { return text[0] + vector_only(); }
'''

HIGH = '''#include "high_api.h"
#include "low_api.h"
int high_routine(void) { return low_routine(); }
int hsvc(void) { return 1; }
'''

STUBS = '''__attribute__((weak)) int hsvc(void) { return 0; }
__attribute__((weak)) int vector_only(void) { return 0; }
'''


BAD_INCLUDE = '#include "low_api.h"\n\n#include "high_api.h"\n'
BAD_INCLUDE_ONLY = '#include "high_api.h"\n'
BAD_CALL = "int high_routine(void);\nint f(void) { return high_routine(); }\n"
BAD_STUB_CALL = "int hsvc(void);\nint g(void) { return hsvc(); }\n"
# Every source that defines or calls something: the archives are built from
# their objects. A source of includes alone would add an object without
# symbols, which changes nothing the checker reads, so it adds none.
SOURCES = [CLEAN_LOW, BAD_CALL, BAD_STUB_CALL, HIGH, STUBS]


def write(base, relative, text):
    path = os.path.join(base, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)
    return path


def compile_all(base):
    """The object of every source of SOURCES, by its text, from one run of
    the compiler."""
    include = os.path.join(base, "include")
    for name, text in HEADERS.items():
        write(base, os.path.join("include", name), text)
    objects = os.path.join(base, "objects")
    sources = [write(base, os.path.join("objects", "s%d.c" % n), text) for n, text in enumerate(SOURCES)]
    subprocess.run([CC, "-c", "-I", include] + sources, check=True, cwd=objects, timeout=120)
    return {text: os.path.join(objects, "s%d.o" % n) for n, text in enumerate(SOURCES)}


def archive(path, objects):
    """An ar archive of the objects (members named m<n>.o; no symbol index,
    which nm does not need)."""
    with open(path, "wb") as out:
        out.write(b"!<arch>\n")
        for n, obj in enumerate(objects):
            with open(obj, "rb") as member:
                data = member.read()
            name = ("m%d.o/" % n).ljust(16)
            header = "%s%-12d%-6d%-6d%-8o%-10d`\n" % (name, 0, 0, 0, 0o644, len(data))
            out.write(header.encode("ascii") + data + (b"\n" if len(data) % 2 else b""))
    return path


class Result:
    def __init__(self, returncode, stdout, stderr):
        self.returncode, self.stdout, self.stderr = returncode, stdout, stderr


class Tree:
    """A fixture tree: include/, low/, high/, their archives and a stub archive."""

    objects = {}

    def __init__(self, base, low_files, rules="", headers=None):
        self.base = base
        self.include = os.path.join(base, "include")
        os.makedirs(self.include)
        for name, text in dict(HEADERS, **(headers or {})).items():
            self.write(os.path.join("include", name), text)
        self.rules = self.write("rules.txt", rules)
        for filename, text in low_files.items():
            self.write(os.path.join("low", filename), text)
        self.write(os.path.join("high", "high.c"), HIGH)
        self.low = archive(os.path.join(base, "liblow.a"),
                           [Tree.objects[t] for t in low_files.values() if t in Tree.objects])
        self.high = archive(os.path.join(base, "libhigh.a"), [Tree.objects[HIGH]])
        self.stubs = archive(os.path.join(base, "libstubs.a"), [Tree.objects[STUBS]])

    def write(self, relative, text):
        return write(self.base, relative, text)

    def check(self, symbols=True):
        """The checker's run over the tree; without `symbols` only the
        includes are checked (no nm run), for the cases about the rules file."""
        out, err = io.StringIO(), io.StringIO()
        nm = ["--nm", NM, "--stubs", self.stubs] if symbols else []
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            try:
                code = check_layers.main(
                    ["--rules", self.rules, "--include-dir", self.include, "--root", self.base] + nm +
                    ["low=0=%s=%s" % (os.path.join(self.base, "low"), self.low),
                     "high=1=%s=%s" % (os.path.join(self.base, "high"), self.high)])
            except SystemExit as stop:
                code = stop.code if isinstance(stop.code, int) else 1
                if not isinstance(stop.code, int):
                    print(stop.code, file=err)
        return Result(code, out.getvalue(), err.getvalue())


class CheckLayersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.shared_dir = tempfile.TemporaryDirectory()
        Tree.objects = compile_all(cls.shared_dir.name)

    @classmethod
    def tearDownClass(cls):
        cls.shared_dir.cleanup()

    def run_tree(self, low_files, rules="", headers=None, symbols=True):
        with tempfile.TemporaryDirectory() as base:
            return Tree(base, low_files, rules, headers).check(symbols)

    def test_clean_tree_passes(self):
        result = self.run_tree({"low.c": CLEAN_LOW})
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "")

    def test_each_violation_fails_and_names_itself(self):
        cases = [
            ("upward include",
             {"low.c": CLEAN_LOW, "bad.c": BAD_INCLUDE},
             "bad.c:3: low (layer 0) includes high_api.h of high (layer 1)"),
            ("upward call by plain name",
             {"low.c": CLEAN_LOW, "bad.c": BAD_CALL},
             "low (layer 0) calls high_routine, defined only above it in high (layer 1)"),
            ("upward call through a weak stub name",
             {"low.c": CLEAN_LOW, "bad.c": BAD_STUB_CALL},
             "low (layer 0) calls hsvc (by the name its vector stub also has),"
             " defined only above it in high (layer 1)"),
        ]
        for what, files, expected in cases:
            with self.subTest(what):
                result = self.run_tree(files)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(expected, result.stdout)
                self.assertEqual(len(result.stdout.splitlines()), 1, result.stdout)

    def test_a_lower_layers_public_header_including_upward_fails(self):
        # include/low_api.h is the low layer's: its includes obey the rule too.
        headers = {"low_api.h": '#include "high_api.h"\nint low_routine(void);\n'}
        result = self.run_tree({"low.c": CLEAN_LOW}, headers=headers, symbols=False)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertEqual(result.stdout.strip(),
                         "include/low_api.h:1: low (layer 0) includes high_api.h of high (layer 1)")

    def test_exception_allows_the_include_and_is_printed(self):
        files = {"low.c": CLEAN_LOW, "bad.c": BAD_INCLUDE_ONLY}
        result = self.run_tree(files, "exception low high_api.h the fixture needs it\n", symbols=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("exception: low includes high_api.h: the fixture needs it", result.stdout)

    def test_contract_of_a_lower_layer_allows_the_include(self):
        files = {"low.c": CLEAN_LOW, "bad.c": BAD_INCLUDE_ONLY}
        result = self.run_tree(files, "contract high_api.h low a record both layers read\n", symbols=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_an_exception_no_include_needs_fails(self):
        result = self.run_tree({"low.c": CLEAN_LOW}, "exception low high_api.h stale\n", symbols=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn("exception no longer needed: low includes high_api.h", result.stdout)

    def test_owner_rule_moves_a_header_to_another_layer(self):
        # low_api.h named for low but owned by high: low including it is upward.
        result = self.run_tree({"low.c": CLEAN_LOW}, "owner low_api.h high\n", symbols=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn("low/low.c:1: low (layer 0) includes low_api.h of high (layer 1)",
                      result.stdout)

    def test_a_rule_naming_an_unknown_library_is_refused(self):
        result = self.run_tree({"low.c": CLEAN_LOW}, "owner low_api.h nowhere\n", symbols=False)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("no library nowhere", result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
