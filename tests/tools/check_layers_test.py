#!/usr/bin/env python3
# Tests of tools/check_layers.py on small fixture trees of two layers, `low`
# (0) and `high` (1), built into real archives with the build's compiler, ar
# and nm: a clean tree passes, and each kind of violation (an upward include,
# an upward call by plain name, an upward call by a name the vector stubs
# also define weakly) fails and names itself. Comments and strings that look
# like includes, headers no layer owns and names only the stubs define are no
# violations.
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
CHECKER = os.path.join(ROOT, "tools", "check_layers.py")
CC, AR, NM = (sys.argv.pop(1), sys.argv.pop(1), sys.argv.pop(1)) if len(sys.argv) > 3 \
    else ("cc", "ar", "nm")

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


def write(base, relative, text):
    path = os.path.join(base, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)
    return path


def library(base, include, name, files):
    """An archive of the files compiled with `include`, made under `base`."""
    sources = [write(base, os.path.join(name, filename), text) for filename, text in files.items()]
    # One compiler run for all of them, in the folder the objects go to.
    os.makedirs(os.path.join(base, "objects"), exist_ok=True)
    subprocess.run([CC, "-c", "-I", include] + sources, check=True, cwd=os.path.join(base, "objects"))
    objects = [os.path.join(base, "objects", filename.rsplit(".", 1)[0] + ".o") for filename in files]
    archive = os.path.join(base, "lib" + name + ".a")
    subprocess.run([AR, "rcs", archive] + objects, check=True)
    return archive


class Tree:
    """A fixture tree: include/, low/, high/, their archives and a stub archive.
    The high layer and the stubs are the same in every case: built once. An
    archive depends only on its sources (headers hold declarations alone),
    so a low layer some case already built is taken from the shared folder."""

    shared = None
    shared_base = None
    archives = {}

    def __init__(self, base, low_files, rules="", headers=None):
        self.base = base
        self.include = os.path.join(base, "include")
        os.makedirs(self.include)
        for name, text in dict(HEADERS, **(headers or {})).items():
            self.write(os.path.join("include", name), text)
        self.rules = self.write("rules.txt", rules)
        for filename, text in low_files.items():
            self.write(os.path.join("low", filename), text)
        key = tuple(sorted(low_files.items()))
        if key not in Tree.archives:
            Tree.archives[key] = library(os.path.join(Tree.shared_base, "low%d" % len(Tree.archives)),
                                         os.path.join(Tree.shared_base, "include"), "low", low_files)
        self.low = Tree.archives[key]
        self.write(os.path.join("high", "high.c"), HIGH)
        self.high, self.stubs = Tree.shared

    @staticmethod
    def build_shared(base):
        include = os.path.join(base, "include")
        os.makedirs(include)
        for name, text in HEADERS.items():
            write(base, os.path.join("include", name), text)
        Tree.shared = (library(base, include, "high", {"high.c": HIGH}),
                       library(base, include, "stubs", {"stubs.c": STUBS}))
        Tree.shared_base = base
        Tree.archives = {}

    def write(self, relative, text):
        return write(self.base, relative, text)

    def check(self):
        return subprocess.run(
            [sys.executable, CHECKER, "--rules", self.rules, "--include-dir", self.include,
             "--root", self.base, "--nm", NM, "--stubs", self.stubs,
             "low=0=%s=%s" % (os.path.join(self.base, "low"), self.low),
             "high=1=%s=%s" % (os.path.join(self.base, "high"), self.high)],
            capture_output=True, text=True, timeout=60)


class CheckLayersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.shared_dir = tempfile.TemporaryDirectory()
        Tree.build_shared(cls.shared_dir.name)

    @classmethod
    def tearDownClass(cls):
        cls.shared_dir.cleanup()

    def run_tree(self, low_files, rules="", headers=None):
        with tempfile.TemporaryDirectory() as base:
            return Tree(base, low_files, rules, headers).check()

    def test_clean_tree_passes(self):
        result = self.run_tree({"low.c": CLEAN_LOW})
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "")

    def test_each_violation_fails_and_names_itself(self):
        cases = [
            ("upward include",
             {"low.c": CLEAN_LOW, "bad.c": '#include "low_api.h"\n\n#include "high_api.h"\n'},
             "bad.c:3: low (layer 0) includes high_api.h of high (layer 1)"),
            ("upward call by plain name",
             {"low.c": CLEAN_LOW,
              "bad.c": "int high_routine(void);\nint f(void) { return high_routine(); }\n"},
             "low (layer 0) calls high_routine, defined only above it in high (layer 1)"),
            ("upward call through a weak stub name",
             {"low.c": CLEAN_LOW, "bad.c": "int hsvc(void);\nint g(void) { return hsvc(); }\n"},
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
        result = self.run_tree({"low.c": CLEAN_LOW}, headers=headers)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertEqual(result.stdout.strip(),
                         "include/low_api.h:1: low (layer 0) includes high_api.h of high (layer 1)")

    def test_exception_allows_the_include_and_is_printed(self):
        files = {"low.c": CLEAN_LOW, "bad.c": '#include "high_api.h"\n'}
        result = self.run_tree(files, "exception low high_api.h the fixture needs it\n")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("exception: low includes high_api.h: the fixture needs it", result.stdout)

    def test_contract_of_a_lower_layer_allows_the_include(self):
        files = {"low.c": CLEAN_LOW, "bad.c": '#include "high_api.h"\n'}
        result = self.run_tree(files, "contract high_api.h low a record both layers read\n")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_an_exception_no_include_needs_fails(self):
        result = self.run_tree({"low.c": CLEAN_LOW}, "exception low high_api.h stale\n")
        self.assertEqual(result.returncode, 1)
        self.assertIn("exception no longer needed: low includes high_api.h", result.stdout)

    def test_owner_rule_moves_a_header_to_another_layer(self):
        # low_api.h named for low but owned by high: low including it is upward.
        result = self.run_tree({"low.c": CLEAN_LOW}, "owner low_api.h high\n")
        self.assertEqual(result.returncode, 1)
        self.assertIn("low/low.c:1: low (layer 0) includes low_api.h of high (layer 1)",
                      result.stdout)

    def test_a_rule_naming_an_unknown_library_is_refused(self):
        result = self.run_tree({"low.c": CLEAN_LOW}, "owner low_api.h nowhere\n")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("no library nowhere", result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
