#!/usr/bin/env python3
"""Writes what Python's codecs decode each byte of the single-byte pages to
(tests/util/generated/python_pages.inc), the expectations the encoding tests
compare the supervisor's Unicode pages with on both targets.

Usage: gen_transcoding_python_expected.py [--check]
"""
import codecs
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_output  # noqa: E402

OUTPUT = os.path.join(generated_output.ROOT, "tests", "util", "generated", "python_pages.inc")

# encoding id -> Python codec of the same published page
PAGES = {
    29: "latin_1", 30: "iso8859_2", 31: "iso8859_3", 32: "iso8859_4", 33: "iso8859_5", 34: "iso8859_6",
    35: "iso8859_7", 36: "iso8859_8", 37: "iso8859_9", 38: "iso8859_10", 39: "iso8859_11", 40: "iso8859_15",
    41: "cp437", 42: "cp850", 43: "cp852", 44: "cp857", 45: "cp858", 46: "cp862", 47: "cp864", 48: "cp865",
    49: "cp866", 50: "cp869", 51: "cp874", 55: "cp720", 56: "cp737", 57: "cp775", 58: "cp860", 59: "cp863",
    60: "cp1250", 61: "cp1251", 62: "cp1252", 63: "cp1253", 64: "cp1254", 65: "cp1255", 66: "cp1256",
    67: "cp1257", 68: "cp1258", 69: "mac_roman", 70: "mac_arabic", 72: "mac_greek", 74: "mac_latin2",
    75: "mac_turkish", 78: "cp037", 79: "cp273", 88: "cp500", 91: "cp875", 96: "cp1026", 114: "hp_roman8",
    163: "mac_iceland", 183: "cp1140",
}


def decode(name, b):
    try:
        s = codecs.decode(bytes([b]), name)
    except UnicodeDecodeError:
        return 0xFFFD
    return ord(s) if len(s) == 1 and ord(s) < 0xFFFF else 0xFFFD


def main():
    check, _ = generated_output.split_check(sys.argv)
    lines = generated_output.head("gen_transcoding_python_expected.py", "Python's codecs",
                                  ["Python " + ".".join(sys.version.split()[0].split(".")[:2])])
    lines.append("// {encoding id, codec, the code point of each byte (0xFFFD: undefined)}")
    for e, name in sorted(PAGES.items()):
        cps = [decode(name, b) for b in range(256)]
        lines.append(f'{{{e}, "{name}", {{')
        for i in range(0, 256, 16):
            lines.append("    " + ", ".join(f"0x{v:04X}" for v in cps[i:i + 16]) + ",")
        lines.append("}},")
    return generated_output.finish(OUTPUT, "\n".join(lines) + "\n", check, "gen_transcoding_python_expected.py")


if __name__ == "__main__":
    sys.exit(main())
