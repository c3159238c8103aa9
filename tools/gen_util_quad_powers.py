#!/usr/bin/env python3
"""Generates the quadruple-precision powers of ten of the numeric informat
(util/generated/quad_powers.cpp): entry k is the IEEE binary128 value
nearest to 10^k, k = 0 to 308, ties to the even significand.

Each entry is rounded from the exact integer 10^k to 113 significant bits,
then checked with the decimal module: neither neighbouring binary128 value
lies closer to 10^k. The entries are written as the two 64-bit halves of the
image (sign, 15-bit exponent and the top 48 fraction bits; the low 64
fraction bits), which the code turns into the platform's quadruple type
bit for bit.

Usage: gen_util_quad_powers.py [--check] [output]
"""
import decimal
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_output  # noqa: E402

SCRIPT = os.path.basename(__file__)
DEFAULT_OUTPUT = os.path.join(generated_output.ROOT, "util", "generated", "quad_powers.cpp")
COUNT = 309
PRECISION = 113  # significant bits of binary128, the hidden one included
BIAS = 16383


def rounded(n):
    """(significand, exponent): n ~ significand x 2^(exponent - 112), 2^112 <= significand < 2^113."""
    e = n.bit_length() - 1
    if e < PRECISION:
        return n << (PRECISION - 1 - e), e
    shift = e - (PRECISION - 1)
    q, r = divmod(n, 1 << shift)
    half = 1 << (shift - 1)
    if r > half or (r == half and q & 1):
        q += 1
        if q == 1 << PRECISION:
            q >>= 1
            e += 1
    return q, e


def value(significand, exponent):
    return decimal.Decimal(significand) * decimal.Decimal(2) ** (exponent - (PRECISION - 1))


def checked(k):
    exact = decimal.Decimal(10) ** k
    q, e = rounded(10 ** k)
    dist = abs(value(q, e) - exact)
    below = value(q - 1, e) if q > 1 << (PRECISION - 1) else value((1 << PRECISION) - 1, e - 1)
    above = value(q + 1, e)
    for other in (below, above):
        d = abs(other - exact)
        if d < dist or (d == dist and q & 1):
            sys.exit(f"10^{k}: binary128 rounding is not the nearest, ties to even")
    return q, e


def main(argv):
    check, rest = generated_output.split_check(argv)
    output = rest[0] if rest else DEFAULT_OUTPUT
    decimal.getcontext().prec = 1000
    lines = generated_output.head(SCRIPT, "exact powers of ten, checked with Python's decimal module")
    lines += [
        '#include "util_quad.h"',
        "",
        "// Entry k: the binary128 value nearest to 10^k, as (high, low) halves.",
        'extern "C" {',
        "const zyn_quad vvzldpow10[309] = {",
    ]
    for k in range(COUNT):
        q, e = checked(k)
        hi = ((e + BIAS) << 48) | ((q >> 64) & ((1 << 48) - 1))
        lo = q & ((1 << 64) - 1)
        lines.append(f"    zyn::util::quad_from_halves(0x{hi:016x}u, 0x{lo:016x}u),  // 1e{k}")
    lines += ["};", "}", ""]
    return generated_output.finish(output, "\n".join(lines), check, SCRIPT)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
