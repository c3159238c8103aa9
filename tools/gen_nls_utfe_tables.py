#!/usr/bin/env python3
"""Generates the UTF-EBCDIC byte tables of lxloc (nls/generated/utfe_tables.cpp).

UTF-EBCDIC (Unicode Technical Report #16) first writes a code point as a
sequence of I8 bytes, then maps each I8 byte to a byte through a fixed
permutation: the I8 values 0x00-0x9F (ASCII, C0 and C1 controls) go to the
byte that code page 1047 uses for that character, with its LF (0x25) and NL
(0x15) exchanged; the I8 values 0xA0-0xFF take the remaining 96 bytes in
ascending order. Code page 1047 is read from glibc's iconv (IBM1047) when
this script runs. When a Perl installation carries its own UTF-EBCDIC table,
the result is checked against it.

Usage: gen_nls_utfe_tables.py [output]
"""
import ctypes
import glob
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_output  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def iconv_decode_bytes(charset):
    """Maps each byte 0-255 of a single-byte charset to its code point (None when undefined)."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.iconv_open.restype = ctypes.c_void_p
    libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    libc.iconv.restype = ctypes.c_size_t
    libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                           ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
    libc.iconv_close.argtypes = [ctypes.c_void_p]
    cd = libc.iconv_open(b"UCS-4BE", charset.encode())
    if cd in (None, ctypes.c_void_p(-1).value):
        sys.exit(f"iconv does not know {charset}")
    out = []
    for b in range(256):
        src = ctypes.create_string_buffer(bytes([b]), 1)
        dst = ctypes.create_string_buffer(16)
        ps, pd = ctypes.c_char_p(ctypes.addressof(src)), ctypes.c_char_p(ctypes.addressof(dst))
        ns, nd = ctypes.c_size_t(1), ctypes.c_size_t(16)
        r = libc.iconv(cd, ctypes.byref(ps), ctypes.byref(ns), ctypes.byref(pd), ctypes.byref(nd))
        libc.iconv(cd, None, None, None, None)
        out.append(int.from_bytes(dst.raw[:4], "big") if r != ctypes.c_size_t(-1).value and nd.value == 12 else None)
    libc.iconv_close(cd)
    return out


def build():
    cp1047 = iconv_decode_bytes("IBM1047")
    byte_of = {}
    for b, cp in enumerate(cp1047):
        if cp is not None:
            byte_of[cp] = b
    i8_to_byte = [None] * 256
    for v in range(0xA0):
        b = byte_of[v]
        i8_to_byte[v] = {0x25: 0x15, 0x15: 0x25}.get(b, b)
    rest = sorted(set(range(256)) - set(i8_to_byte[:0xA0]))
    assert len(rest) == 96
    for v, b in zip(range(0xA0, 0x100), rest):
        i8_to_byte[v] = b
    byte_to_i8 = [0] * 256
    for v, b in enumerate(i8_to_byte):
        byte_to_i8[b] = v
    return i8_to_byte, byte_to_i8


def check_against_perl(i8_to_byte):
    for path in glob.glob("/usr/lib/*/perl*/*/CORE/ebcdic_tables.h"):
        text = open(path, encoding="latin-1").read()
        m = re.search(r"EBCDIC 1047 I8 byte; value is\s*\*\s*EBCDIC 1047 UTF-EBCDIC equivalent \*/.*?=\s*\{(.*?)\}",
                      text, re.S)
        if not m:
            continue
        values = [int(x, 16) for x in re.findall(r"0x([0-9A-Fa-f]{2})", re.sub(r"/\*.*?\*/", "", m.group(1)))]
        if values != i8_to_byte:
            sys.exit(f"the generated table differs from {path}")
        print(f"checked against {path}")
        return


def table(name, values):
    lines = [f"extern const uint8_t {name}[256] = {{"]
    for i in range(0, 256, 16):
        lines.append("    " + ", ".join(f"0x{v:02X}" for v in values[i:i + 16]) + ",")
    lines.append("};")
    return lines


def main():
    check, args = generated_output.split_check(sys.argv)
    out = args[0] if len(args) > 0 else os.path.join(ROOT, "nls/generated/utfe_tables.cpp")
    i8_to_byte, byte_to_i8 = build()
    check_against_perl(i8_to_byte)
    lines = generated_output.head("gen_nls_utfe_tables.py", "glibc's IBM1047 code page", [generated_output.glibc_version()])
    lines += ['#include "nls_unicode_forms.h"', "", "namespace zyn::nls {", "",
             "// UTF-EBCDIC byte to I8 byte."]
    lines += table("utfe_i8s", byte_to_i8)
    lines += ["", "// I8 byte to UTF-EBCDIC byte."]
    lines += table("i8s_utfe", i8_to_byte)
    lines += ["", "}  // namespace zyn::nls"]
    return generated_output.finish(out, "\n".join(lines) + "\n", check, "gen_nls_utfe_tables.py")


if __name__ == "__main__":
    sys.exit(main())
