#!/usr/bin/env python3
"""Checks the return-code contract over the source tree.

Every code is named once, in include/rc_<area>.h, in the form
`constexpr rc_t NAME = rc_code(0x...u, set, number);` (the compiler checks
set and number against the value). This script checks what the compiler
cannot see:
  - no value and no name is defined twice across the headers;
  - no product or test source outside those headers writes an error code
    as a raw hexadecimal literal (0x80xxxxxx other than the bare error bit);
    comments and string literals may quote values (a log line, an option
    value, an expected message). Tests name a code no message set defines
    with `unnamed_error` (tests/support/unnamed_codes.h).
A test file whose 32-bit words are not return codes at all (instruction
words, kernel status words chosen because no message names them) is listed
in RAW_WORD_FILES with its reason; a single such word elsewhere carries the
comment "not a return code" on its line.
Usage: check_return_codes.py <source root>. Exit status 1 lists the faults.
"""
import pathlib
import re
import sys

PRODUCT = ["boot", "kernelhelp", "memory", "tasks", "util", "sort", "programs", "children", "options", "extio", "libio", "codegen",
           "fileext", "nls", "xlat", "rlink", "dirsweep", "outside", "include", "fuzz", "tests"]
RAW_WORD_FILES = {
    "tests/codegen/encoder_cases.cpp": "SPARC instruction words and their fields",
    "tests/codegen/encoder_test.cpp": "SPARC instruction words",
    "tests/codegen/encoder_run_test.cpp": "constants the generated code loads",
    "tests/nls/kernel_messages_test.cpp": "kernel status words chosen for the message module and number they carry",
    "tests/tree/rc_definition_probe.cpp": "the definition form itself, checked by the compiler",
    "tests/tree/rc_contract_test.cpp": "values beside their names, to check the names",
}
RAW_WORD_MARK = "not a return code"
DEFINITION = re.compile(r"constexpr\s+rc_t\s+(\w+)\s*=\s*(rc_code\(\s*0x([0-9A-Fa-f]+)u?\s*,|0\s*;)")
OTHER_FORM = re.compile(r"(#define\s+\w+\s+\(\(TKStatus\)0x|static_cast<int32_t>\(0x8|=\s*rc\(0x)")
RAW_CODE = re.compile(r"\b0x(8[0-9A-Fa-f]{7})u?\b")


# A comment or a string/character literal, whichever starts first; raw
# strings are rare enough in this tree to be read as plain ones.
TOKEN = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def strip_comments(text):
    """Comments and literals blanked; lines stay where they were."""
    def blank(m):
        token = m.group(0)
        if token.startswith(("//", "/*")):
            return "\n" * token.count("\n")
        return token[0] + token[-1]
    return TOKEN.sub(blank, text)


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    faults = []
    names, values = {}, {}
    for header in sorted((root / "include").glob("rc_*.h")):
        for m in DEFINITION.finditer(strip_comments(header.read_text())):
            name = m.group(1)
            value = int(m.group(3), 16) if m.group(3) else 0
            where = header.name
            if name in names:
                faults.append(f"{name} defined in {names[name]} and {where}")
            names[name] = where
            if value in values:
                faults.append(f"0x{value:08X} named {values[value]} and {name}")
            values[value] = name
    if not names:
        faults.append("no return codes found under include/rc_*.h")
    for folder in PRODUCT:
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in (".h", ".cpp", ".c", ".S") or "generated" in path.parts:
                continue
            if path.parent.name == "include" and path.name.startswith("rc") :
                continue
            rel = path.relative_to(root)
            if rel.as_posix() in RAW_WORD_FILES:
                continue
            text = path.read_text(errors="replace")
            raw_lines = text.split("\n")
            code = strip_comments(text)
            for lineno, line in enumerate(code.split("\n"), 1):
                if RAW_WORD_MARK in raw_lines[lineno - 1]:
                    continue
                if OTHER_FORM.search(line):
                    faults.append(f"{rel}:{lineno}: a return code defined outside include/rc_*.h")
                for m in RAW_CODE.finditer(line):
                    if int(m.group(1), 16) != 0x80000000:
                        faults.append(f"{rel}:{lineno}: raw return code 0x{m.group(1).upper()}; use its name")
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
