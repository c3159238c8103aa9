#!/usr/bin/env python3
"""Generates the table of powers of ten of lxloc's number readers and
writers (nls/generated/powten_table.cpp): entry k is the double nearest to
10^k, k = 0 to 308.

Each entry is Python's correctly rounded conversion of the integer 10^k,
and is checked exact with the decimal module: no neighbouring double lies
closer to 10^k (a tie goes to the even significand). The entries are
written as hexadecimal literals, so the compiler reads back the same bits.

Usage: gen_nls_powten.py [--check] [output]
"""
import decimal
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_output  # noqa: E402

SCRIPT = os.path.basename(__file__)
DEFAULT_OUTPUT = os.path.join(generated_output.ROOT, "nls", "generated", "powten_table.cpp")
COUNT = 309


def nearest_double(k):
    """The double nearest to 10^k, verified against the exact decimal value."""
    exact = decimal.Decimal(10) ** k
    d = float(10 ** k)
    dist = abs(decimal.Decimal(d) - exact)
    for neighbour in (math.nextafter(d, math.inf), math.nextafter(d, 0.0)):
        if math.isinf(neighbour):
            continue
        other = abs(decimal.Decimal(neighbour) - exact)
        if other < dist:
            sys.exit(f"10^{k}: {neighbour.hex()} lies closer than {d.hex()}")
        if other == dist and (int(d.hex().split("p")[0][-1], 16) & 1):
            sys.exit(f"10^{k}: a tie not resolved to the even significand")
    return d


def render():
    decimal.getcontext().prec = 1000
    lines = generated_output.head(SCRIPT, "Python's decimal module (exact powers of ten)")
    lines += [
        "#include \"number_locale.h\"",
        "",
        "// Entry k: the double nearest to 10^k.",
        f"extern \"C\" const double TKPOWTENTABLE[{COUNT}] = {{",
    ]
    for k in range(COUNT):
        lines.append(f"    {nearest_double(k).hex()},  // 1e{k}")
    lines.append("};")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    sys.exit(generated_output.main(sys.argv, DEFAULT_OUTPUT, render, SCRIPT))
