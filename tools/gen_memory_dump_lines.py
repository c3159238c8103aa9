#!/usr/bin/env python3
"""Generates the expected lines of the memory manager's allocation dump
(tests/memory/generated/dump_lines.h) for user lengths of 160, 161 and 20
bytes, rendered here independently of the C++ printer.

The bytes are byte(i) = (i * 29 + 7) mod 256. A storage line is the address
(filled in by the test: the line's offset from the user address is given),
then ":  ", four groups of eight upper-case hexadecimal digits separated by
blanks, two blanks and the bytes as characters between angle brackets; a
byte from 0x20 to 0x7E shows as itself (the character classes before the
tables in force exist), any other as "."; positions beyond a short line are
blanks. Up to 160 bytes print whole; longer allocations print their first
and last 64 bytes around a line naming the bytes left out.

Usage: gen_memory_dump_lines.py [--check] [output]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_output  # noqa: E402

SCRIPT = os.path.basename(__file__)
DEFAULT_OUTPUT = os.path.join(generated_output.ROOT, "tests", "memory", "generated", "dump_lines.h")
LENGTHS = (160, 161, 20)
WHOLE_UP_TO = 160
END_BYTES = 64


def byte(i):
    return (i * 29 + 7) % 256


def rest_of_line(data):
    digits = "".join(f"{b:02X}" for b in data).ljust(32)
    groups = " ".join(digits[k:k + 8] for k in range(0, 32, 8))
    chars = "".join(chr(b) if 0x20 <= b < 0x7F else "." for b in data).ljust(16)
    return f":  {groups}  <{chars}>"


def storage_lines(data, first_offset):
    return [(first_offset + k, rest_of_line(data[k:k + 16])) for k in range(0, len(data), 16)]


def dump(length):
    data = bytes(byte(i) for i in range(length))
    rows = [(-1, f"\nUser allocation ({length} bytes):")]
    if length <= WHOLE_UP_TO:
        rows += storage_lines(data, 0)
    else:
        rows += storage_lines(data[:END_BYTES], 0)
        rows.append((-1, f"   [{length - 2 * END_BYTES} bytes suppressed for sanity]"))
        rows += storage_lines(data[-END_BYTES:], length - END_BYTES)
    return rows


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def main(argv):
    check, rest = generated_output.split_check(argv)
    output = rest[0] if rest else DEFAULT_OUTPUT
    lines = generated_output.head(SCRIPT, "the dump rules in the generator's description")
    lines += [
        "#pragma once",
        "#include <cstddef>",
        "#include <cstdint>",
        "",
        "namespace memtest::dump_lines {",
        "",
        "// The byte at offset i of a dumped allocation.",
        "inline uint8_t byte(uint64_t i) { return static_cast<uint8_t>((i * 29 + 7) % 256); }",
        "",
        "// offset >= 0: a storage line whose address is the user address + offset,",
        "// followed by text; -1: text is the whole line.",
        "struct Line {",
        "  int64_t offset;",
        "  const char *text;",
        "};",
        "struct Case {",
        "  uint64_t length;",
        "  const Line *lines;",
        "  size_t count;",
        "};",
        "",
    ]
    for length in LENGTHS:
        rows = dump(length)
        lines.append(f"inline constexpr Line kLines{length}[] = {{")
        lines += [f"    {{{offset}, {c_string(text)}}}," for offset, text in rows]
        lines += ["};", ""]
    lines.append("inline constexpr Case kCases[] = {")
    lines += [f"    {{{n}, kLines{n}, sizeof kLines{n} / sizeof kLines{n}[0]}}," for n in LENGTHS]
    lines += ["};", "", "}  // namespace memtest::dump_lines", ""]
    return generated_output.finish(output, "\n".join(lines), check, SCRIPT)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
