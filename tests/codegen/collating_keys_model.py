#!/usr/bin/env python3
"""The collating keys of numbers, modelled with Python's struct: prints the
fixture table of runtime_moves_test.cpp, or with --check SOURCE verifies
that the table in SOURCE is what the model gives."""
import struct
import sys

CASES = [(1.0, 8), (-1.0, 8), (0.0, 8), (-0.0, 8), (2.5, 3), (-2.5, 3), (1e300, 8), (-1e-300, 8),
         (123456.789, 5), (-123456.789, 5), (float("inf"), 8), (-float("inf"), 8), (-5e-324, 6)]


def ascending(number: bytes) -> bytes:
    """Negative numbers complemented; others (-0 among them) with the sign bit set."""
    negative_zero = number[0] == 0x80 and not any(number[1:])
    if number[0] & 0x80 and not negative_zero:
        return bytes(~b & 0xFF for b in number)
    return bytes([number[0] | 0x80]) + number[1:]


def rows():
    out = []
    for value, n in CASES:
        number = struct.pack(">d", value)[:n]
        key = ascending(number)
        desc = bytes(~b & 0xFF for b in key)
        hexes = lambda bs: ", ".join(f"0x{b:02X}" for b in bs)
        out.append(f"    {{{{{hexes(number)}}}, {{{hexes(key)}}}, {{{hexes(desc)}}}}},  // {value!r}, {n} bytes")
    return out


def main():
    table = rows()
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2], encoding="utf-8") as f:
            source = f.read()
        missing = [r for r in table if r.strip() not in source]
        for r in missing:
            print("not in the test's table:", r.strip())
        return 1 if missing else 0
    print("\n".join(table))
    return 0


if __name__ == "__main__":
    sys.exit(main())
