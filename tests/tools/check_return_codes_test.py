#!/usr/bin/env python3
# Tests of tools/check_return_codes.py on small fixture trees: a raw error
# code in product or test code fails and names its line, while the same
# value in a comment, a string, a character-literal neighbourhood, a line
# marked "not a return code" or a file of raw words passes; a value or name
# defined twice in the headers fails.
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
CHECKER = os.path.join(ROOT, "tools", "check_return_codes.py")

HEADER = "constexpr rc_t RC_NOMEM = rc_code(0x80000803u, 1, 3);\n"


def run(files):
    with tempfile.TemporaryDirectory() as base:
        for name, text in dict({"include/rc_common.h": HEADER}, **files).items():
            path = os.path.join(base, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run([sys.executable, CHECKER, base], capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout


class ReturnCodeCheck(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = run({
            "util/a.cpp": "int f() { return RC_NOMEM; }  // 0x80000803 in a comment\n"
                          "/* 0x80000803\n   0x80001234 */\n"
                          "const char *s = \"0x80000803\";\nchar c = '\"'; const char *t = \"x\";\n"
                          "unsigned bit = 0x80000000u;\n",
            "tests/util/a_test.cpp": "const char *env = \"step=0x80001234\";\n"
                                     "unsigned flags = 0x80000001u;  // pool flags, not a return code\n",
            "tests/codegen/encoder_cases.cpp": "unsigned word = 0x81580000;\n",
        })
        self.assertEqual((code, out), (0, ""))

    def test_raw_codes_fail_with_their_lines(self):
        cases = {
            "product code": ("util/a.cpp", "int x;\nint f() { return 0x80000803; }\n", "util/a.cpp:2: raw return code 0x80000803"),
            "test code": ("tests/util/a_test.cpp", "\nint g() { return 0x80001234u; }\n",
                          "tests/util/a_test.cpp:2: raw return code 0x80001234"),
            "after a string": ("tests/x_test.cpp", "auto p = \"a\"; int v = 0x80006003;\n",
                               "tests/x_test.cpp:1: raw return code 0x80006003"),
            "cast form": ("tests/y_test.cpp", "int v = static_cast<int32_t>(0x80000803u);\n",
                          "tests/y_test.cpp:1: a return code defined outside include/rc_*.h"),
        }
        for label, (name, text, expected) in cases.items():
            with self.subTest(label):
                code, out = run({name: text})
                self.assertEqual(code, 1)
                self.assertIn(expected, out)

    def test_double_definitions_fail(self):
        code, out = run({"include/rc_more.h": "constexpr rc_t RC_NOMEM = rc_code(0x80000804u, 1, 4);\n"
                                              "constexpr rc_t RC_OTHER = rc_code(0x80000803u, 1, 3);\n"})
        self.assertEqual(code, 1)
        self.assertIn("RC_NOMEM defined in rc_common.h and rc_more.h", out)
        self.assertIn("0x80000803 named RC_NOMEM and RC_OTHER", out)


if __name__ == "__main__":
    unittest.main()
