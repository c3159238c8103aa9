#!/usr/bin/env python3
"""Checks the return-code contract over the source tree.

Every code is named once, in include/rc_<area>.h, in the form
`constexpr rc_t NAME = rc_code(0x...u, set, number);` (the compiler checks
set and number against the value). This script checks what the compiler
cannot see:
  - no value and no name is defined twice across the headers;
  - no product source outside those headers writes an error code as a raw
    hexadecimal literal (0x80xxxxxx other than the bare error bit); comments
    may quote values.
Usage: check_return_codes.py <source root>. Exit status 1 lists the faults.
"""
import pathlib
import re
import sys

PRODUCT = ["boot", "kernelhelp", "memory", "tasks", "util", "sort", "programs", "children", "options", "extio", "libio", "codegen",
           "fileext", "nls", "xlat", "rlink", "dirsweep", "outside", "include", "fuzz"]
DEFINITION = re.compile(r"constexpr\s+rc_t\s+(\w+)\s*=\s*(rc_code\(\s*0x([0-9A-Fa-f]+)u?\s*,|0\s*;)")
OTHER_FORM = re.compile(r"(#define\s+\w+\s+\(\(TKStatus\)0x|static_cast<int32_t>\(0x8|=\s*rc\(0x)")
RAW_CODE = re.compile(r"\b0x(8[0-9A-Fa-f]{7})u?\b")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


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
            code = strip_comments(path.read_text(errors="replace"))
            rel = path.relative_to(root)
            for lineno, line in enumerate(code.split("\n"), 1):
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
