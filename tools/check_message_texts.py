#!/usr/bin/env python3
"""Checks that every return code has a message text.

A code of include/rc_*.h in a set from 1 to 1023 is printed as text
<number> of its <set>, read from the message library that
tools/gen_message_library.py compiles from options/messages/texts.txt; a
code without a text prints "ERROR:  UNABLE TO ACCESS MESSAGE set.number"
instead. The supervisor's set 14 also holds the 63 built-in texts 1-63.

Usage: check_message_texts.py <source root>. Exit status 1 lists the codes
without a text.
"""
import pathlib
import re
import sys

CODE = re.compile(r"constexpr\s+rc_t\s+(\w+)\s*=\s*rc_code\(\s*0x[0-9A-Fa-f]+u?\s*,\s*(\d+)\s*,\s*(\d+)\s*\)")
BOOT_TEXTS = 63


def texts(source):
    """{(set, number)} of the texts in the source."""
    found = set()
    current = None
    for line in source.read_text(encoding="utf-8").split("\n"):
        words = line.split(" ", 1)
        if not line.strip() or line.lstrip().startswith("#") or words[0] == "file":
            continue
        if words[0] == "set":
            current = int(line.split()[1])
        elif words[0].isdigit() and current is not None:
            found.add((current, int(words[0])))
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[1])
    source = root / "options" / "messages" / "texts.txt"
    have = texts(source)
    missing = []
    for header in sorted((root / "include").glob("rc_*.h")):
        for name, set_no, number in CODE.findall(header.read_text(encoding="utf-8")):
            key = (int(set_no), int(number))
            if 1 <= key[0] <= 1023 and key not in have:
                missing.append(f"{header.name}: {name} ({key[0]}.{key[1]})")
    missing += [f"boot text 14.{n}" for n in range(1, BOOT_TEXTS + 1) if (14, n) not in have]
    if missing:
        print(f"These codes have no text in {source.relative_to(root)}; add one line '<number> <text>' under "
              "'set <set> ...' (a new set under a file line), then run python3 tools/gen_message_library.py:")
        for m in missing:
            print("  " + m)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
